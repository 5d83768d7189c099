// A page paints as a page: a grid view of a list of 1,000, 10,000, 100,000 and 1,000,000 rows of 16 columns,
// offscreen, refilled in one model reset as the list windows refill theirs, then
// - the first paint after the refill (the view's pending layout work and one paint of it, the pictures the grids keep
//   of their cells let go first, as for a list never shown before: FirstPaintSeconds in BenchSupport.h),
// - a scroll step (one row down, as a wheel turn) and a page down, each with its paint,
// - a jump to the last page with its paint.
// Each figure is the median of the rounds with the smallest and the largest; the sizes take turns round by round so
// that a burst of outside load falls on all of them alike. What counts is that each figure stays the same from 1,000
// to 1,000,000 rows (within 2x) and under 10 ms: nothing in a paint or a scroll step walks every row.
//
//   bench_gridpaint [--rounds=N] [--min=ROWS] [--max=ROWS]

#include "BenchSupport.h"
#include "FlexGridView.h"

#include <QApplication>
#include <QDate>
#include <QScrollBar>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kCols = 16;

// A list's texts row by row, as the list windows' statements give them: a unique number, dates, names and amounts
// that come again.
QList<QString> listTexts(int rows)
{
    static const char16_t *const items[] = {u"物业服务费", u"停车费", u"水费", u"电费", u"公摊水电费", u"垃圾清运费"};
    static const char16_t *const states[] = {u"未使用", u"已使用", u"已作废", u"已核销"};
    QList<QString> t(qsizetype(rows) * kCols);
    for (int c = 0; c < kCols; ++c)
        t[c] = QStringLiteral("列%1").arg(c);
    const QDate first(2022, 1, 1);
    for (int r = 1; r < rows; ++r) {
        QString *row = t.data() + qsizetype(r) * kCols;
        const QDate date = first.addDays(r / 1000);
        row[0] = QString::number(r);
        row[1] = QStringLiteral("%1").arg(r, 8, 10, QLatin1Char('0'));
        row[2] = QStringLiteral("PJ01-%1").arg(r / 100, 8, 10, QLatin1Char('0'));
        row[3] = date.toString(QStringLiteral("yyyy-MM-dd"));
        row[4] = QString::fromUtf16(items[r % 6]);
        row[5] = QString::number((r % 97 + 1) * 12.5, 'f', 2);
        row[6] = QString::fromUtf16(states[(r / 7) % 4]);
        row[7] = QStringLiteral("阳光花园%1栋%2室").arg(r % 20 + 1).arg(r % 300 + 101);
        for (int c = 8; c < kCols; ++c)
            row[c] = (r + c) % 3 ? QString() : QStringLiteral("备注%1").arg(c);
    }
    return t;
}

// The lists measured: a plain one; the bill browser's bill list (a fixed column, the rows' IDs as row data, a legend
// colour on a third of the rows, the number column widened to its texts after the fill); its detailed list (two
// fixed columns, a minimum row height).
enum class Kind { Plain, BillList, DetailedList };

const char *kindName(Kind k)
{
    switch (k) {
    case Kind::Plain: return "plain list";
    case Kind::BillList: return "bill list (colours, row data, widths)";
    case Kind::DetailedList: return "detailed list (minimum row height)";
    }
    return "";
}

void prepare(FlexGridModel &g, Kind kind)
{
    g.setCols(kCols);
    if (kind == Kind::BillList)
        g.setFixedCols(1);
    if (kind == Kind::DetailedList) {
        g.setFixedCols(2);
        g.setRowHeightMin(300);
    }
}

// One refill as the list windows make it: one model reset with the texts, then what the kind sets on its rows.
void refill(FlexGridModel &g, Kind kind, int rows, const QList<QString> &texts)
{
    FlexGridModel::BulkUpdate bulk(g);
    if (g.Rows() > 0)
        g.setRow(0);
    g.setContents(rows + 1, kCols, texts);
    if (kind != Kind::BillList)
        return;
    g.reserveCellFormats(rows / 3 + 1);
    for (int r = 1; r <= rows; ++r) {
        g.setRowData(r, qint64(r) * 7);
        if (r % 3 == 0)
            g.setCellBackColor(r, 1, QColor(255, 224, 192));
    }
    g.setColWidth(1, 1500 + rows % 7);
}

struct Size {
    int rows = 0;
    QList<QString> texts; // handed to the grid at each refill, a copy shared with this one
    std::unique_ptr<FlexGridView> view;
    std::vector<double> refill, first, step, page, last;
};

double ms(double s)
{
    return s * 1e3;
}

void line(const char *what, const std::vector<Size> &sizes, std::vector<double> Size::*v)
{
    std::printf("  %-34s", what);
    for (const Size &s : sizes) {
        const std::vector<double> &x = s.*v;
        std::printf(" | %7.2f ms (%.2f-%.2f)", ms(MedianOf(x)), ms(*std::min_element(x.begin(), x.end())),
                    ms(*std::max_element(x.begin(), x.end())));
    }
    double lo = 1e9, hi = 0;
    for (const Size &s : sizes) {
        lo = std::min(lo, MedianOf(s.*v));
        hi = std::max(hi, MedianOf(s.*v));
    }
    std::printf(" | largest/smallest %.2f\n", lo > 0 ? hi / lo : 0);
}

void sweep(Kind kind, int rounds, int min, int max)
{
    std::vector<Size> sizes;
    for (int rows = min; rows <= max; rows *= 10) {
        Size s;
        s.rows = rows;
        s.texts = listTexts(rows + 1);
        s.view = std::make_unique<FlexGridView>();
        s.view->resize(1000, 600);
        prepare(*s.view->grid(), kind);
        s.view->show();
        QApplication::processEvents();
        sizes.push_back(std::move(s));
    }
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < sizes.size(); ++k) {
            Size &s = sizes[(k + size_t(round)) % sizes.size()];
            FlexGridView &v = *s.view;
            FlexGridModel &g = *v.grid();
            const auto t0 = std::chrono::steady_clock::now();
            refill(g, kind, s.rows, s.texts);
            s.refill.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            s.first.push_back(FirstPaintSeconds(v));
            s.step.push_back(ScrollPaintSeconds(v, [&v] { v.setTopRow(v.TopRow() + 1); }));
            s.page.push_back(ScrollPaintSeconds(
                v, [&v] { v.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd); }));
            s.last.push_back(ScrollPaintSeconds(v, [&v] { v.setTopRow(v.Rows() - 1); }));
        }
    }
    std::printf("%s, grid view 1000x600, %d columns, medians of %d rounds (smallest-largest):\n", kindName(kind), kCols,
                rounds);
    std::printf("  %-34s", "rows");
    for (const Size &s : sizes)
        std::printf(" | %28d", s.rows);
    std::printf("\n");
    line("refill (one model reset)", sizes, &Size::refill);
    line("first paint after the refill", sizes, &Size::first);
    line("one row down, with its paint", sizes, &Size::step);
    line("a page down, with its paint", sizes, &Size::page);
    line("to the last row, with its paint", sizes, &Size::last);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rounds = 9;
    int min = 1000, max = 1000000;
    for (int i = 1; i < argc; ++i) {
        if (qstrncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, atoi(argv[i] + 9));
        else if (qstrncmp(argv[i], "--max=", 6) == 0)
            max = std::max(1000, atoi(argv[i] + 6));
        else if (qstrncmp(argv[i], "--min=", 6) == 0)
            min = std::max(1000, atoi(argv[i] + 6));
    }
    for (const Kind kind : {Kind::Plain, Kind::BillList, Kind::DetailedList})
        sweep(kind, rounds, min, std::max(min, max));
    return 0;
}
