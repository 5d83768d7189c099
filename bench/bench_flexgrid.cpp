// Filling the flex grid with 100,000 rows of 16 columns, with a grid view showing it (offscreen), in one model
// reset. Prints "FlexGrid fill 100000x16: X s" for the cell-by-cell fill, then the fill with the texts handed over
// whole (setContents), each as the first fill of a new grid and as the median of refills of the same grid (a
// window's next query), then the fill of a list as windows show them followed by fitting its columns to the texts,
// with the ratio fit / fill, then runs the Google Benchmark cases.
//
// Why a first fill costs more than a refill: a new grid's cells (1.6 million texts, 38 MB) and its rows' and the
// view's bookkeeping take memory the process has not touched before, and each fresh page costs the kernel a fault
// and a page of zeros (on a shared virtual machine, tens of microseconds a page). The run prints that cost alone,
// measured on as much fresh memory, beside each first fill; a refill of the same grid uses the memory it already
// has, which is what a harness that fills the same grid again and again measures.

#include "BenchSupport.h"
#include "FlexGridView.h"
#include "GridHelpers.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kRows = 100000;
constexpr int kCols = 16;

// The values a query would hand over: one text per cell, the heading row included.
const QList<QString> &sourceTexts()
{
    static const QList<QString> texts = [] {
        QList<QString> t(qsizetype(kRows) * kCols);
        for (int c = 0; c < kCols; ++c)
            t[c] = QStringLiteral("列%1").arg(c);
        for (int r = 1; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c)
                t[qsizetype(r) * kCols + c] = (c % 4 == 0) ? QString::number(r)
                                              : (c % 4 == 1)
                                                  ? QStringLiteral("2024-%1-%2").arg(r % 12 + 1).arg(r % 28 + 1)
                                              : (c % 4 == 2) ? QStringLiteral("PL-%1").arg(r, 8, 10, QLatin1Char('0'))
                                                             : QStringLiteral("%1.00").arg(r % 1000);
        return t;
    }();
    return texts;
}

// A list as the bill windows show it: one column of unique bill numbers, the others with the repeats of real
// data (dates, bill types, books, rooms, residents, fee items, amounts, operators, states, a mostly empty remark).
const QList<QString> &listTexts()
{
    static const QList<QString> texts = [] {
        static const char16_t *const headings[kCols] = {
            u"票据号码", u"票据类型", u"本号", u"开票日期", u"楼栋",   u"房号", u"住户",     u"收费项目",
            u"所属期间", u"金额",     u"实收", u"收款方式", u"开票人", u"状态", u"核销日期", u"备注"};
        static const char16_t *const types[] = {u"收据", u"增值税普通发票", u"增值税专用发票", u"定额发票",
                                                u"停车收据"};
        static const char16_t *const items[] = {u"物业服务费", u"停车费",   u"水费",       u"电费",
                                                u"公摊水电费", u"装修押金", u"垃圾清运费", u"租金"};
        static const char16_t *const payments[] = {u"现金", u"刷卡", u"转账", u"微信"};
        static const char16_t *const states[] = {u"已开", u"作废", u"已核销", u"未核销"};
        static const char16_t *const surnames[] = {u"王", u"李", u"张", u"刘", u"陈", u"杨", u"黄", u"赵",
                                                   u"吴", u"周", u"徐", u"孙", u"马", u"朱", u"胡", u"郭"};
        static const char16_t *const given[] = {u"伟", u"芳", u"娜", u"秀英", u"敏",   u"静", u"丽",
                                                u"强", u"磊", u"军", u"洋",   u"勇",   u"艳", u"杰",
                                                u"娟", u"涛", u"明", u"超",   u"秀兰", u"霞"};
        auto s = [](const char16_t *t) { return QString::fromUtf16(t); };
        QList<QString> t(qsizetype(kRows) * kCols);
        for (int c = 0; c < kCols; ++c)
            t[c] = s(headings[c]);
        for (int r = 1; r < kRows; ++r) {
            QString *row = t.data() + qsizetype(r) * kCols;
            const int room = (r * 7919) % 3000; // about 3,000 households, each billed many times
            const int day = r / 300;            // about 300 bills a day
            const QDate date = QDate(2023, 1, 1).addDays(day);
            row[0] = QStringLiteral("%1").arg(10000000 + r, 8, 10, QLatin1Char('0'));
            row[1] = s(types[(r / 50) % 5]);
            row[2] = QStringLiteral("B%1").arg(r / 50, 5, 10, QLatin1Char('0'));
            row[3] = date.toString(QStringLiteral("yyyy-MM-dd"));
            row[4] = QStringLiteral("%1栋").arg(room / 200 + 1);
            row[5] = QStringLiteral("%1-%2").arg(room / 200 + 1).arg(room % 200 + 101);
            row[6] = s(surnames[room % 16]) + s(given[(room / 16) % 20]);
            row[7] = s(items[(r * 31) % 8]);
            row[8] = QStringLiteral("%1年%2月").arg(date.year()).arg((r / 9000) % 12 + 1);
            row[9] = QString::number(((room % 97) + 1) * 12.5, 'f', 2);
            row[10] = (r % 10 == 0) ? QStringLiteral("0.00") : row[9];
            row[11] = s(payments[r % 4]);
            row[12] = QStringLiteral("操作员%1").arg(r % 12 + 1);
            row[13] = s(states[(r / 7) % 4]);
            row[14] = (r % 3 == 0) ? QString() : date.addDays(r % 40).toString(QStringLiteral("yyyy-MM-dd"));
            row[15] = (r % 50 == 0) ? QStringLiteral("补开") : QString();
        }
        return t;
    }();
    return texts;
}

struct ShownGrid {
    FlexGridView view;
    ShownGrid()
    {
        view.resize(1000, 600);
        view.show();
        QCoreApplication::processEvents();
    }
};

// The way a window fills a list: a bulk update, the row count, then every cell.
void fillCellByCell(FlexGridModel &grid)
{
    const QList<QString> &texts = sourceTexts();
    FlexGridModel::BulkUpdate bulk(grid);
    grid.setRows(1);
    grid.setCols(kCols);
    grid.setRows(kRows);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c)
            grid.setTextMatrix(r, c, texts.at(qsizetype(r) * kCols + c));
}

void fillAtOnce(FlexGridModel &grid)
{
    grid.setContents(kRows, kCols, sourceTexts());
}

// A window filling its list cell by cell, with its column headings aligned so that they are measured.
void fillList(FlexGridModel &grid)
{
    const QList<QString> &texts = listTexts();
    FlexGridModel::BulkUpdate bulk(grid);
    grid.setRows(1);
    grid.setCols(kCols);
    grid.setRows(kRows);
    for (int c = 0; c < kCols; ++c)
        grid.setFixedAlignment(c, flexAlignCenterCenter);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c)
            grid.setTextMatrix(r, c, texts.at(qsizetype(r) * kCols + c));
}

struct FillFit {
    double fill = 0;
    double fit = 0;
};

// The list filled, shown, then its columns fitted in the view's font, as the report windows do.
FillFit fillThenFit()
{
    ShownGrid shown;
    FillFit t;
    QElapsedTimer timer;
    timer.start();
    fillList(*shown.view.grid());
    QCoreApplication::processEvents();
    t.fill = timer.nsecsElapsed() / 1e9;
    timer.restart();
    FitGridColumnsToText(*shown.view.grid(), &shown.view);
    QCoreApplication::processEvents();
    t.fit = timer.nsecsElapsed() / 1e9;
    return t;
}

// The grid of mostly unique texts (numbers, days, book numbers, amounts) filled cell by cell, its headings aligned so
// that every column is measured, then its columns fitted in the view's font.
FillFit fillUniqueThenFit()
{
    ShownGrid shown;
    FillFit t;
    QElapsedTimer timer;
    timer.start();
    fillCellByCell(*shown.view.grid());
    QCoreApplication::processEvents();
    t.fill = timer.nsecsElapsed() / 1e9;
    for (int c = 0; c < kCols; ++c)
        shown.view.grid()->setFixedAlignment(c, flexAlignCenterCenter);
    timer.restart();
    FitGridColumnsToText(*shown.view.grid(), &shown.view);
    QCoreApplication::processEvents();
    t.fit = timer.nsecsElapsed() / 1e9;
    return t;
}

double secondsFor(void (*fill)(FlexGridModel &))
{
    ShownGrid shown;
    QElapsedTimer timer;
    timer.start();
    fill(*shown.view.grid());
    QCoreApplication::processEvents(); // the view takes the reset and repaints
    return timer.nsecsElapsed() / 1e9;
}

struct FirstAndRefills {
    double first = 0;   // the first fill of a new grid
    double refills = 0; // the median of the refills of the same grid
};

// The first fill of a new shown grid, then refills of the same grid.
FirstAndRefills firstAndRefills(void (*fill)(FlexGridModel &), int refills = 5)
{
    ShownGrid shown;
    FirstAndRefills t;
    std::vector<double> times;
    for (int i = 0; i <= refills; ++i) {
        QElapsedTimer timer;
        timer.start();
        fill(*shown.view.grid());
        QCoreApplication::processEvents(); // the view takes the reset and repaints
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (i == 0)
            t.first = seconds;
        else
            times.push_back(seconds);
    }
    t.refills = MedianOf(times);
    return t;
}

// Seconds to take and touch that many bytes of memory the process has not used before (a block this size comes
// straight from the kernel and goes back to it when freed).
double freshMemorySeconds(qsizetype bytes)
{
    QElapsedTimer timer;
    timer.start();
    {
        std::unique_ptr<char[]> block(new char[size_t(bytes)]);
        for (qsizetype i = 0; i < bytes; i += 4096)
            block[size_t(i)] = 1;
        benchmark::DoNotOptimize(block.get());
    }
    return timer.nsecsElapsed() / 1e9;
}

void BM_FlexGridFillCellByCell(benchmark::State &state)
{
    sourceTexts();
    for (auto _ : state) {
        state.PauseTiming();
        auto shown = std::make_unique<ShownGrid>();
        state.ResumeTiming();
        fillCellByCell(*shown->view.grid());
        QCoreApplication::processEvents();
        state.PauseTiming();
        shown.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows * kCols);
}
BENCHMARK(BM_FlexGridFillCellByCell)->Unit(benchmark::kMillisecond);

void BM_FlexGridFillSetContents(benchmark::State &state)
{
    sourceTexts();
    for (auto _ : state) {
        state.PauseTiming();
        auto shown = std::make_unique<ShownGrid>();
        state.ResumeTiming();
        fillAtOnce(*shown->view.grid());
        QCoreApplication::processEvents();
        state.PauseTiming();
        shown.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows * kCols);
}
BENCHMARK(BM_FlexGridFillSetContents)->Unit(benchmark::kMillisecond);

void BM_FlexGridFitColumns(benchmark::State &state)
{
    ShownGrid shown;
    fillList(*shown.view.grid());
    QCoreApplication::processEvents();
    for (auto _ : state) {
        FitGridColumnsToText(*shown.view.grid(), &shown.view);
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * kRows * kCols);
}
BENCHMARK(BM_FlexGridFitColumns)->Unit(benchmark::kMillisecond);

// Scrolling through the filled grid by top row, as the mouse wheel does.
void BM_FlexGridTopRow(benchmark::State &state)
{
    ShownGrid shown;
    fillAtOnce(*shown.view.grid());
    QCoreApplication::processEvents();
    int row = 1;
    for (auto _ : state) {
        shown.view.setTopRow(row);
        benchmark::DoNotOptimize(shown.view.RowIsVisible(row + 5));
        row = row % (kRows - 100) + 97;
    }
}
BENCHMARK(BM_FlexGridTopRow);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    sourceTexts(); // the source values exist before any timing, as a query's results would
    const qsizetype cellBytes = qsizetype(kRows) * kCols * qsizetype(sizeof(QString));
    const FirstAndRefills cellByCell = firstAndRefills(fillCellByCell);
    const double cellsFresh = freshMemorySeconds(cellBytes);
    std::printf("FlexGrid fill %dx%d: %.3f s (cell by cell in one reset, refilling the grid, median of 5; target under"
                " 0.5 s)\n",
                kRows, kCols, cellByCell.refills);
    std::printf(
        "  the first fill of a new grid %.3f s, of which its cells' %.0f MB of fresh memory alone take %.3f s (the"
        " fill beyond them %.3f s)\n",
        cellByCell.first, cellBytes / 1048576.0, cellsFresh, std::max(0.0, cellByCell.first - cellsFresh));
    // The texts are the caller's, handed over shared: a new grid's fresh memory is only its rows' bookkeeping (8
    // bytes a row) and the view's.
    const FirstAndRefills atOnce = firstAndRefills(fillAtOnce);
    std::printf(
        "FlexGrid fill %dx%d with setContents: %.4f s (refilling the grid, median of 5); the first fill of a new"
        " grid %.4f s\n",
        kRows, kCols, atOnce.refills, atOnce.first);
    listTexts();
    FillFit best{1e9, 1e9};
    for (int i = 0; i < 3; ++i) { // the best of three runs of each, as timings on a busy machine vary
        const FillFit t = fillThenFit();
        best.fill = std::min(best.fill, t.fill);
        best.fit = std::min(best.fit, t.fit);
    }
    std::printf("FlexGrid fill + fit %dx%d (list with repeats and a unique column): fill %.3f s, fit %.3f s, "
                "fit/fill %.2f (target at most 1)\n",
                kRows, kCols, best.fill, best.fit, best.fit / best.fill);
    FillFit unique{1e9, 1e9};
    for (int i = 0; i < 3; ++i) {
        const FillFit t = fillUniqueThenFit();
        unique.fill = std::min(unique.fill, t.fill);
        unique.fit = std::min(unique.fit, t.fit);
    }
    std::printf("FlexGrid fill + fit %dx%d (texts mostly unique): fill cell by cell %.3f s, fit %.3f s, fit/fill %.2f "
                "(target at most 1)\n",
                kRows, kCols, unique.fill, unique.fit, unique.fit / unique.fill);
    std::fflush(stdout);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
