// Filling the flex grid with 100,000 rows of 16 columns, with a grid view showing it (offscreen), in one model
// reset. Prints "FlexGrid fill 100000x16: X s" for the cell-by-cell fill that windows use, then runs the
// Google Benchmark cases for both ways of filling.

#include "FlexGridView.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cstdio>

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
                                            : (c % 4 == 1) ? QStringLiteral("2024-%1-%2").arg(r % 12 + 1).arg(r % 28 + 1)
                                            : (c % 4 == 2) ? QStringLiteral("PL-%1").arg(r, 8, 10, QLatin1Char('0'))
                                                           : QStringLiteral("%1.00").arg(r % 1000);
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

void fillAtOnce(FlexGridModel &grid) { grid.setContents(kRows, kCols, sourceTexts()); }

double secondsFor(void (*fill)(FlexGridModel &))
{
    ShownGrid shown;
    QElapsedTimer timer;
    timer.start();
    fill(*shown.view.grid());
    QCoreApplication::processEvents(); // the view takes the reset and repaints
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
    const double cellByCell = secondsFor(fillCellByCell);
    const double atOnce = secondsFor(fillAtOnce);
    std::printf("FlexGrid fill %dx%d: %.3f s (cell by cell in one reset; target under 0.5 s)\n", kRows, kCols,
                cellByCell);
    std::printf("FlexGrid fill %dx%d with setContents: %.3f s\n", kRows, kCols, atOnce);
    std::fflush(stdout);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
