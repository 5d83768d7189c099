// Printing a grid report of 10,000 rows to a PDF file (the path taken where the machine has no printer): the
// whole document per iteration, reported as time per page.

#include "FlexGrid.h"
#include "GridPrint.h"
#include "PrintSurface.h"
#include "PrinterSurface.h"
#include "Prompter.h"
#include "ScriptedPrompter.h"
#include "Session.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>

static constexpr int kRows = 10000;

static void fillReport(FlexGridModel &grid)
{
    const QStringList items{QStringLiteral("物业服务费"), QStringLiteral("停车费"), QStringLiteral("水费"),
                            QStringLiteral("电费")};
    QList<QString> texts{QStringLiteral("序号"),     QStringLiteral("收费日期"), QStringLiteral("住户"),
                         QStringLiteral("收费项目"), QStringLiteral("票据号码"), QStringLiteral("金额")};
    texts.reserve((kRows + 1) * 6);
    for (int i = 1; i <= kRows; ++i) {
        texts << QString::number(i) << QStringLiteral("2024-01-%1").arg(i % 28 + 1, 2, 10, QLatin1Char('0'))
              << QStringLiteral("%1栋%2室住户").arg(i % 40 + 1).arg(i % 900 + 101) << items.at(i / 5 % items.size())
              << QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')) << QStringLiteral("%1.50").arg(i % 997 * 3);
    }
    grid.setContents(kRows + 1, 6, texts);
    grid.setFixedCols(0);
    const int widths[] = {800, 1300, 2200, 1500, 1300, 1200};
    for (int c = 0; c < 6; ++c)
        grid.setColWidth(c, widths[c]);
    QFont font(QStringLiteral("宋体"));
    font.setPointSizeF(9);
    grid.setFont(font);
    grid.setRowHeight(0, 300);
    grid.setMergeCol(3, true);
    grid.setColAlignment(5, flexAlignRightCenter);
}

static void BM_PrintGridToPdf(benchmark::State &state)
{
    FlexGridModel grid;
    fillReport(grid);
    ScriptedPrompter prompter;
    int pages = 0;
    for (auto _ : state) {
        PrinterSurface printer(QStringLiteral("收费日报"));
        PrintGrid(printer, grid, 1, QStringLiteral("收费日报"), QStringLiteral("2024年1月"), true, 0);
        pages = printer.Page();
        state.PauseTiming();
        QFile::remove(printer.pdfFile());
        prompter.clear();
        state.ResumeTiming();
    }
    state.counters["pages"] = pages;
    // Seconds per page, shown with the unit's prefix (ms, us).
    state.counters["time_per_page"] =
        benchmark::Counter(double(pages), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PrintGridToPdf)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // Settings and output in a private folder; always to PDF, never to a real printer.
    QTemporaryDir dir;
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath(QStringLiteral("settings")));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath(QStringLiteral("settings")));
    {
        QSettings s(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
        s.setValue(QStringLiteral("Printing/PdfOnly"), true);
        s.setValue(QStringLiteral("Printing/PdfFolder"), dir.filePath(QStringLiteral("pdf")));
    }
    session().CompanyTitle = QStringLiteral("测试物业管理有限公司");

    // One timed run first, said plainly.
    {
        FlexGridModel grid;
        fillReport(grid);
        ScriptedPrompter prompter;
        QElapsedTimer timer;
        timer.start();
        PrinterSurface printer(QStringLiteral("收费日报"));
        PrintGrid(printer, grid, 1, QStringLiteral("收费日报"), QStringLiteral("2024年1月"), true, 0);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        const int pages = printer.Page();
        std::printf("PrintGrid to PDF: %d rows, %d pages, %.0f ms in all, %.2f ms per page, %.1f KiB\n", kRows, pages,
                    ms, ms / pages, double(QFileInfo(printer.pdfFile()).size()) / 1024.0);
        std::fflush(stdout);
        QFile::remove(printer.pdfFile());
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
