#include "IssueListPrintout.h"

#include "AppLocale.h"
#include "FlexGrid.h"
#include "Money.h"
#include "PrintSurface.h"

#include <QDate>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace {

const QString kTitle = QStringLiteral("票据领用清单");
const QString kDepartmentLabel = QStringLiteral("领用部门：");
const QString kLabelLine =
    QStringLiteral("领用部门：                                领用人：         领用日期：               编号：");
const QString kTotalLabel = QStringLiteral("合计             ");

const PrintFont kTitleFont{QStringLiteral("宋体"), 18.0, false};
const PrintFont kBodyFont{QStringLiteral("宋体"), 10.5, false};
// The table's font shrinks down to this size where its columns would not fit the paper's width.
constexpr double kSmallestTableFontSize = 6.0;

// To a whole unit, halves to the even neighbour.
double whole(double v)
{
    return std::nearbyint(v);
}

double titleTop(IssueListLayout layout)
{
    switch (layout) {
    case IssueListLayout::Issue: return 10;
    case IssueListLayout::Reprint: return 500;
    case IssueListLayout::Preview: return 0;
    }
    return 0;
}

std::optional<Money> cellAmount(const QString &cell)
{
    const QString t = cell.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    if (auto m = Money::parse(t))
        return m;
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (ok && std::isfinite(d) && std::abs(d) < 1e14)
        return Money::fromDouble(d);
    return std::nullopt;
}

} // namespace

double LaidOutWidth(const PrintSurface &surface, const QString &text)
{
    const qsizetype blanks = text.count(QLatin1Char(' '));
    QString rest = text;
    rest.remove(QLatin1Char(' '));
    return surface.TextWidth(rest) + double(blanks) * surface.TextWidth(QStringLiteral("中")) / 2;
}

QString IssueListHeading(IssueListLayout layout)
{
    switch (layout) {
    case IssueListLayout::Issue:
        return QStringLiteral(
            "序  票据类型       入库编号   入库时间   编号范围            份数  可用票据起始号           金额");
    case IssueListLayout::Reprint:
        return QStringLiteral(
            "序  票据类型       入库编号        入库时间     编号范围            份数  可用票据起始号        金额");
    case IssueListLayout::Preview:
        return QStringLiteral(
            "序  票据类型       入库编号      入库时间      编号范围         份数     可用票据起始号        金额");
    }
    return {};
}

QString IssueListDepartmentFromBox(const QString &departmentBox)
{
    const qsizetype blank = departmentBox.indexOf(QLatin1Char(' '));
    return blank < 0 ? QString() : departmentBox.mid(blank);
}

QString IssueListAmountText(const QString &cell)
{
    const auto amount = cellAmount(cell);
    return amount ? amount->format(2) : cell;
}

QString IssueListReprintTotal(const QList<QStringList> &rows)
{
    Money sum;
    for (const QStringList &row : rows)
        if (row.size() > 7)
            if (const auto amount = cellAmount(row.at(7)))
                sum += amount->rounded(2);
    return sum.format(2);
}

QList<QStringList> IssueListRowsFromGrid(const FlexGridModel &grid)
{
    QList<QStringList> rows;
    for (int r = grid.FixedRows(); r < grid.Rows(); ++r) {
        QStringList cells;
        for (int c = 0; c < 8; ++c)
            cells << grid.TextMatrix(r, c);
        rows << cells;
    }
    return rows;
}

QString IssueListPrintDate()
{
    return ShortDateText(QDate::currentDate());
}

namespace {

// The layout was drawn for a font whose blank is half a Chinese character wide: a label or heading stands
// after its run of blanks, a value after its label. The printing fonts' blanks are much narrower, and a value
// can be wider than the blanks leave room for. So each piece is placed where the layout means it, with every
// blank counted as half the width of "中", and is moved to the right where the piece before it would
// otherwise run into it: one such half-character always stays free between two pieces (see LaidOutWidth).
double gapWidth(const PrintSurface &surface)
{
    return surface.TextWidth(QStringLiteral("中")) / 2;
}

// One column of the table: its heading in the heading line, the grid cell it prints and its alignment.
struct IssueListColumn {
    QString heading;
    int cell;
    bool rightAligned;
    double left = 0;  // where its left-aligned texts start
    double right = 0; // where its right-aligned texts end; for left-aligned columns its widest text's end
};

} // namespace

QString IssueListDateText(const QString &cell)
{
    // "2026-01-05 00:00:00", "2026/1/5 9:30", "2026-01-05T09:30:00.000": the date part as it is written.
    static const QRegularExpression dateTime(
        QStringLiteral(R"(^\s*(\d{4}[-/.]\d{1,2}[-/.]\d{1,2})[ T]\d{1,2}:\d{2}(:\d{2}(\.\d+)?)?\s*$)"));
    const QRegularExpressionMatch m = dateTime.match(cell);
    return m.hasMatch() ? m.captured(1) : cell;
}

// Places the columns in the surface's current font and returns where the table ends (the end of the amount
// column). A heading and the cells under it start where the heading line puts the heading (the count and the
// amount end where theirs ends), moved right where the widest text of the column before would run into them.
template <std::size_t N>
static double placeColumns(const PrintSurface &surface, const QString &heading, const QList<QStringList> &rows,
                           IssueListColumn (&columns)[N])
{
    const double gap = gapWidth(surface);
    double taken = 0;
    bool first = true;
    for (IssueListColumn &column : columns) {
        double widest = surface.TextWidth(column.heading);
        for (const QStringList &row : rows)
            widest = std::max(widest, surface.TextWidth(row.at(column.cell)));
        const qsizetype at = heading.indexOf(column.heading);
        const double earliest = first ? 0 : taken + gap;
        if (column.rightAligned) {
            const double nominalEnd = LaidOutWidth(surface, heading.left(at + column.heading.size()));
            column.right = std::max(nominalEnd, earliest + widest);
            column.left = column.right - widest;
        } else {
            const double nominalStart = first ? 0 : LaidOutWidth(surface, heading.left(at));
            column.left = std::max(nominalStart, earliest);
            column.right = column.left + widest;
        }
        taken = column.right;
        first = false;
    }
    return taken;
}

// The cells of one row as the list prints them: columns 0 to 7, the stock-in time as a date, the amount
// "#0.00".
static QStringList printedCells(const QStringList &row)
{
    QStringList cells;
    for (int k = 0; k < 8; ++k)
        cells << (k < row.size() ? row.at(k) : QString());
    cells[3] = IssueListDateText(cells.at(3));
    cells[7] = IssueListAmountText(cells.at(7));
    return cells;
}

bool DrawIssueListPrintout(PrintSurface &surface, IssueListLayout layout, const IssueListData &data,
                           const QString &printDate)
{
    if (layout == IssueListLayout::Issue && data.rows.isEmpty())
        return false;
    surface.setScaleMode(ScaleMode::Twips);
    const QString heading = IssueListHeading(layout);
    const double width = surface.ScaleWidth();
    const double height = surface.ScaleHeight();

    // Title, then one empty title line.
    surface.setFont(kTitleFont);
    surface.setCurrentX((width - surface.TextWidth(kTitle)) / 2);
    surface.setCurrentY(titleTop(layout));
    surface.Print(kTitle);
    surface.Print();
    const double y0 = whole(surface.CurrentY());

    // The labels, each value right after its label's colon; a label moves right where the value before it is
    // wider than the blanks before the label, and to the start of a further line where label and value
    // would pass the right edge.
    surface.setFont(kBodyFont);
    const struct {
        QString label;
        QString value;
    } header[] = {
        {kDepartmentLabel, data.department},
        {QStringLiteral("领用人："), data.recipient},
        {QStringLiteral("领用日期："), IssueListDateText(data.issueDate)},
        {QStringLiteral("编号："), data.recordNumber},
    };
    double lineTop = y0;
    double taken = 0; // where the last piece on the line ends
    bool lineStart = true;
    for (const auto &item : header) {
        const double nominal = LaidOutWidth(surface, kLabelLine.left(kLabelLine.indexOf(item.label)));
        double x = lineStart ? nominal : std::max(nominal, taken + gapWidth(surface));
        const double needed = surface.TextWidth(item.label) + surface.TextWidth(item.value);
        if (!lineStart && x + needed > width) {
            lineTop += surface.TextHeight(kLabelLine);
            x = 0;
        }
        surface.PrintAt(x, lineTop, item.label);
        taken = x + surface.TextWidth(item.label);
        if (!item.value.isEmpty()) {
            surface.PrintAt(taken, lineTop, item.value);
            taken += surface.TextWidth(item.value);
        }
        lineStart = false;
    }
    const double cy = lineTop + surface.TextHeight(kLabelLine);
    const double labelHeight = surface.TextHeight(kLabelLine);

    // The table's font: the body font, or a smaller one where the columns would not fit the width otherwise.
    QList<QStringList> rows;
    rows.reserve(data.rows.size());
    for (const QStringList &row : data.rows)
        rows << printedCells(row);
    IssueListColumn columns[] = {
        {QStringLiteral("序"), 0, false},
        {QStringLiteral("票据类型"), 1, false},
        {QStringLiteral("入库编号"), 2, false},
        {QStringLiteral("入库时间"), 3, false},
        {QStringLiteral("编号范围"), 4, false},
        {QStringLiteral("份数"), 5, true},
        {QStringLiteral("可用票据起始号"), 6, false},
        {QStringLiteral("金额"), 7, true},
    };
    PrintFont tableFont = kBodyFont;
    double tableEnd = placeColumns(surface, heading, rows, columns);
    while (tableEnd > width && tableFont.size > kSmallestTableFontSize) {
        // Down in half points, in proportion to the excess; each step is at least half a point.
        tableFont.size = std::max(kSmallestTableFontSize, std::floor(tableFont.size * width / tableEnd * 2) / 2);
        surface.setFont(tableFont);
        tableEnd = placeColumns(surface, heading, rows, columns);
    }
    const auto drawCell = [&surface](const IssueListColumn &column, double top, const QString &text) {
        if (column.rightAligned)
            surface.PrintAt(column.right - surface.TextWidth(text), top, text);
        else
            surface.PrintAt(column.left, top, text);
    };

    // First rule, the headings, second rule.
    double y = cy + labelHeight / 3;
    surface.Line(0, y, width, y);
    const double headingHeight = surface.TextHeight(heading);
    double h = whole(headingHeight);
    const double headingTop = surface.CurrentY() + h / 3;
    for (const IssueListColumn &column : columns)
        drawCell(column, headingTop, column.heading);
    y = headingTop + headingHeight + h / 3;
    surface.Line(0, y, width, y);

    // The rows, fifty to a page (on the printer). A row that would pass the foot of the page starts a new
    // page before fifty as well: the printing fonts' lines are taller than the ones the fifty were counted for.
    const bool pageBreaks = layout != IssueListLayout::Preview;
    int rowsOnPage = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        double top = whole(surface.CurrentY() + headingHeight / 4);
        if (pageBreaks && rowsOnPage > 0 && top + headingHeight > height) {
            surface.NewPage();
            rowsOnPage = 0;
            top = whole(headingHeight / 4);
        }
        for (const IssueListColumn &column : columns)
            drawCell(column, top, rows.at(i).at(column.cell));
        if (pageBreaks && ++rowsOnPage == kIssueListRowsPerPage) {
            surface.NewPage();
            rowsOnPage = 0;
        }
    }

    // Third rule, the total ending where the table ends, fourth rule, the footer; on the next page when they
    // would pass the foot of this one.
    if (pageBreaks && surface.CurrentY() > 0 && surface.CurrentY() + 3 * headingHeight > height)
        surface.NewPage();
    y = surface.CurrentY() + headingHeight / 4;
    surface.Line(0, y, width, y);
    const QString total =
        kTotalLabel + (layout == IssueListLayout::Reprint ? IssueListReprintTotal(data.rows) : data.total);
    surface.PrintAt(tableEnd - surface.TextWidth(total), whole(surface.CurrentY() + headingHeight / 4), total);
    h = whole(headingHeight);
    y = surface.CurrentY() + h / 3;
    surface.Line(0, y, width, y);
    surface.setFont(kBodyFont);
    surface.PrintAt((width - tableEnd) / 2, whole(surface.CurrentY() + headingHeight / 4),
                    QStringLiteral("打印日期 ") + printDate + QStringLiteral("                        签字："));

    if (layout == IssueListLayout::Preview)
        return true;
    const bool ended = surface.EndDoc();
    return ended && !surface.failed();
}
