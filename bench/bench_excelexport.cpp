// The Excel export of a large grid (100,000 rows of 16 columns) through the export's workbook writer, against
// libxlsxwriter writing the same cells directly in its constant-memory mode. Both write a new file per run; the
// run prints both times and their ratio.

#include "FlexGrid.h"
#include "XlsxExport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int kRows = 100000;
constexpr int kCols = 16;

FlexGridModel &bigGrid()
{
    static FlexGridModel *grid = [] {
        auto *g = new FlexGridModel;
        static const char *const names[] = {"保洁服务费", "绿化养护费", "车位管理费", "水费", "电费", "公摊费"};
        QList<QString> texts;
        texts.reserve(qsizetype(kRows) * kCols);
        for (int c = 0; c < kCols; ++c)
            texts << QStringLiteral("列%1").arg(c + 1);
        for (int r = 1; r < kRows; ++r) {
            texts << QStringLiteral("%1").arg(r, 8, 10, QLatin1Char('0'));                   // bill number
            texts << QStringLiteral("2019-%1").arg(r % 9999 + 1, 8, 10, QLatin1Char('0')); // book number
            texts << QString::fromUtf8(names[r % 6]);
            texts << QString::number(r % 1000 + 0.25 * (r % 4), 'f', 2); // amount
            texts << QStringLiteral("2019-03-%1").arg(r % 28 + 1, 2, 10, QLatin1Char('0'));
            texts << QStringLiteral("张三%1").arg(r % 50);
            texts << (r % 7 == 0 ? QStringLiteral("已作废") : QStringLiteral("已使用"));
            texts << QString::number(r % 12 + 1);
            for (int c = 8; c < kCols; ++c)
                texts << (c % 2 ? QStringLiteral("物业管理处%1号楼").arg(r % 30) : QString::number(r * 3 + c));
        }
        g->setContents(kRows, kCols, texts);
        g->setFixedRows(1);
        g->setFixedCols(0);
        for (int c = 0; c < kCols; ++c)
            g->setColWidth(c, 1200);
        return g;
    }();
    return *grid;
}

QString outputPath(const char *name)
{
    static QTemporaryDir dir;
    return dir.filePath(QString::fromLatin1(name));
}

void BM_GridExportWorkbook(benchmark::State &state)
{
    const FlexGridModel &grid = bigGrid();
    GridExportWorkbookRequest request;
    request.fileName = outputPath("export.xlsx");
    request.sheetName = QStringLiteral("票据清单");
    request.title = QStringLiteral("票据清单");
    request.printDate = QDate(2019, 3, 5);
    for (int c = 0; c < kCols; ++c)
        request.columns << c;
    for (auto _ : state) {
        QFile::remove(request.fileName);
        QString error;
        if (!WriteGridExportWorkbook(grid, request, &error)) {
            state.SkipWithError(error.toUtf8().constData());
            break;
        }
    }
}

void BM_LibxlsxwriterDirect(benchmark::State &state)
{
    const FlexGridModel &grid = bigGrid();
    const QByteArray path = QFile::encodeName(outputPath("direct.xlsx"));
    for (auto _ : state) {
        QFile::remove(QString::fromLocal8Bit(path));
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        lxw_workbook *wb = workbook_new_opt(path.constData(), &options);
        workbook_add_worksheet(wb, "Sheet1");
        lxw_worksheet *ws = workbook_add_worksheet(wb, "票据清单");
        lxw_format *cell = workbook_add_format(wb);
        format_set_border(cell, LXW_BORDER_THIN);
        format_set_font_size(cell, 10.5);
        worksheet_write_string(ws, 0, 0, "票据清单", nullptr);
        worksheet_write_string(ws, 2, 0, "打印日期：2019年03月05日", nullptr);
        for (int r = 0; r < grid.Rows(); ++r) {
            for (int c = 0; c < kCols; ++c)
                worksheet_write_string(ws, lxw_row_t(r + 3), lxw_col_t(c), grid.TextMatrix(r, c).toUtf8().constData(),
                                       cell);
        }
        if (workbook_close(wb) != LXW_NO_ERROR) {
            state.SkipWithError("workbook_close failed");
            break;
        }
    }
}

BENCHMARK(BM_GridExportWorkbook)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LibxlsxwriterDirect)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                times[r.run_name.function_name] = r.GetAdjustedRealTime();
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bigGrid(); // built once, outside the timed runs
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.times.find("BM_GridExportWorkbook");
    const auto direct = reporter.times.find("BM_LibxlsxwriterDirect");
    if (ours != reporter.times.end() && direct != reporter.times.end() && direct->second > 0) {
        std::printf("%d x %d grid to .xlsx: export %.0f ms, libxlsxwriter directly %.0f ms, ratio %.2f (target <= 1.30)\n",
                    kRows, kCols, ours->second, direct->second, ours->second / direct->second);
    }
    benchmark::Shutdown();
    return 0;
}
