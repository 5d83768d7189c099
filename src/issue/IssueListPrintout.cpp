#include "IssueListPrintout.h"

#include "FlexGrid.h"
#include "Money.h"
#include "PrintSurface.h"

#include <QDate>
#include <QLocale>
#include <cmath>

namespace {

const QString kTitle = QStringLiteral("票据领用清单");
const QString kDepartmentLabel = QStringLiteral("领用部门：");
const QString kRecipientLabel = QStringLiteral("领用部门：                                领用人：");
const QString kDateLabel = QStringLiteral("领用部门：                                领用人：         领用日期：");
const QString kLabelLine =
    QStringLiteral("领用部门：                                领用人：         领用日期：               编号：");
const QString kTotalLabel = QStringLiteral("合计             ");

const PrintFont kTitleFont{QStringLiteral("宋体"), 18.0, false};
const PrintFont kBodyFont{QStringLiteral("宋体"), 10.5, false};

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
    return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
}

bool DrawIssueListPrintout(PrintSurface &surface, IssueListLayout layout, const IssueListData &data,
                           const QString &printDate)
{
    if (layout == IssueListLayout::Issue && data.rows.isEmpty())
        return false;
    surface.setScaleMode(ScaleMode::Twips);
    const QString heading = IssueListHeading(layout);
    const double width = surface.ScaleWidth();

    // Title, then one empty title line.
    surface.setFont(kTitleFont);
    surface.setCurrentX((width - surface.TextWidth(kTitle)) / 2);
    surface.setCurrentY(titleTop(layout));
    surface.Print(kTitle);
    surface.Print();
    const double y0 = whole(surface.CurrentY());

    // Labels, and each value right after its label's colon.
    surface.setFont(kBodyFont);
    surface.setCurrentX(0);
    surface.Print(kLabelLine);
    const auto value = [&](const QString &label, const QString &text) {
        if (!text.isEmpty())
            surface.PrintAt(surface.TextWidth(label), y0, text);
    };
    value(kDepartmentLabel, data.department);
    value(kRecipientLabel, data.recipient);
    value(kDateLabel, data.issueDate);
    value(kLabelLine, data.recordNumber);
    const double cy = y0 + surface.TextHeight(kLabelLine);

    // First rule, the headings, second rule.
    double y = cy + surface.TextHeight(kLabelLine) / 3;
    surface.Line(0, y, width, y);
    const double headingHeight = surface.TextHeight(heading);
    double h = whole(headingHeight);
    surface.setCurrentX(0);
    surface.setCurrentY(surface.CurrentY() + h / 3);
    surface.Print(heading);
    y = surface.CurrentY() + h / 3;
    surface.Line(0, y, width, y);

    // Where the cells stand: those that start under a heading at the width of the heading line before it, the
    // count and the amount ending where their heading ends.
    const auto startUnder = [&](const QString &title) {
        return surface.TextWidth(heading.left(heading.indexOf(title)));
    };
    const auto endUnder = [&](const QString &title) {
        return surface.TextWidth(heading.left(heading.indexOf(title) + title.size()));
    };
    const double xType = startUnder(QStringLiteral("票据类型"));
    const double xBook = startUnder(QStringLiteral("入库编号"));
    const double xTime = startUnder(QStringLiteral("入库时间"));
    const double xRange = startUnder(QStringLiteral("编号范围"));
    const double xCountEnd = endUnder(QStringLiteral("份数"));
    const double xFirst = startUnder(QStringLiteral("可用票据起始号"));
    const double xAmountEnd = surface.TextWidth(heading);

    const bool pageBreaks = layout != IssueListLayout::Preview;
    for (qsizetype i = 0; i < data.rows.size(); ++i) {
        const QStringList &row = data.rows.at(i);
        const auto cell = [&row](int k) { return k < row.size() ? row.at(k) : QString(); };
        const double top = whole(surface.CurrentY() + headingHeight / 4);
        const QString count = cell(5);
        const QString amount = IssueListAmountText(cell(7));
        surface.PrintAt(0, top, cell(0));
        surface.PrintAt(xType, top, cell(1));
        surface.PrintAt(xBook, top, cell(2));
        surface.PrintAt(xTime, top, cell(3));
        surface.PrintAt(xRange, top, cell(4));
        surface.PrintAt(xCountEnd - surface.TextWidth(count), top, count);
        surface.PrintAt(xFirst, top, cell(6));
        surface.PrintAt(xAmountEnd - surface.TextWidth(amount), top, amount);
        if (pageBreaks && (i + 1) % kIssueListRowsPerPage == 0)
            surface.NewPage();
    }

    // Third rule, the total ending where the heading line ends, fourth rule, the footer.
    y = surface.CurrentY() + headingHeight / 4;
    surface.Line(0, y, width, y);
    const QString total =
        kTotalLabel + (layout == IssueListLayout::Reprint ? IssueListReprintTotal(data.rows) : data.total);
    surface.PrintAt(xAmountEnd - surface.TextWidth(total), whole(surface.CurrentY() + headingHeight / 4), total);
    h = whole(headingHeight);
    y = surface.CurrentY() + h / 3;
    surface.Line(0, y, width, y);
    surface.PrintAt((width - xAmountEnd) / 2, whole(surface.CurrentY() + headingHeight / 4),
                    QStringLiteral("打印日期 ") + printDate + QStringLiteral("                        签字："));

    if (layout == IssueListLayout::Preview)
        return true;
    const bool ended = surface.EndDoc();
    return ended && !surface.failed();
}
