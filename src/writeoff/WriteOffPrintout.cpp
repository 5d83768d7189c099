/*
 * Draws both write-off printouts with one pattern. First a fitting loop measures every column at a
 * trial body size, lets each column start after the one before it, and shrinks the size when the
 * table is too wide. Then it prints the title, a label line from printLabelLine, and rules around
 * a heading. The rows follow, with a page check before each one, and last a block of rule, totals,
 * rule and footer that is moved to a new page when it would not fit. Rows are placed at whole
 * twips through whole().
 */
#include "WriteOffPrintout.h"

#include "AppLocale.h"
#include "FlexGrid.h"
#include "IssueListPrintout.h"
#include "Money.h"
#include "PrintSurface.h"

#include <QDate>
#include <algorithm>
#include <cmath>

namespace {

const QString kTitle = QStringLiteral("票据核销清单");
const QString kPreviewTitle = QStringLiteral("票据核销记录");
const QString kFont = QStringLiteral("宋体");
constexpr double kTitleSize = 18.0;
constexpr double kSheetBody = 9.0;
constexpr double kListBody = 12.0;

// Rounds with the current rounding mode, which by default is to nearest with ties to even; row and
// label positions are kept on whole twips.
double whole(double v)
{
    return std::nearbyint(v);
}

// The date, 24 blanks, then the signature label; each caller places the whole string as one text.
QString footerText(const QString &printDate)
{
    return QStringLiteral("打印日期 ") + printDate + QString(24, QLatin1Char(' ')) + QStringLiteral("签字：");
}

// Labels and their values on one line: each label stands at its place in the fixed label line, or further right
// when the value before it would run into it.
void printLabelLine(PrintSurface &s, double y, const QStringList &labels, const QStringList &spacing,
                    const QStringList &values)
{
    // Each label's fixed place is the width of the spacing and labels before it, without the
    // values. minX pushes a label right when the previous value plus two blanks ends past that
    // place; an empty value still adds its zero width and the gap.
    const double gap = s.TextWidth(QStringLiteral("  "));
    QString line;
    double minX = 0;
    for (int i = 0; i < labels.size(); ++i) {
        line += spacing.at(i);
        const double fixedX = s.TextWidth(line);
        const double x = std::max(fixedX, minX);
        s.PrintAt(x, y, labels.at(i));
        line += labels.at(i);
        const double valueX = x + s.TextWidth(labels.at(i));
        if (!values.at(i).isEmpty())
            s.PrintAt(valueX, y, values.at(i));
        minX = valueX + s.TextWidth(values.at(i)) + gap;
    }
}

// In the sheet a right-aligned column ends with its heading; in the list it ends with its widest
// text.
struct Column {
    double x = 0;   // left edge of the heading
    double end = 0; // right edge of the widest text
    bool right = false;
};

// The room kept between two columns: two blanks of the font the layouts were drawn for, one "中". The printing
// fonts' blanks are much narrower; counted as they are, a right-aligned count and the next column's count would
// print as "5 4".
double columnGap(const PrintSurface &s)
{
    return s.TextWidth(QStringLiteral("中"));
}

} // namespace

QString WriteOffPrintDate()
{
    return ShortDateText(QDate::currentDate());
}

// Headings and cells come from grid columns 2 to 13; columnLeft is the sum of the widths of the
// columns before. For example, widths 300 and 500 for columns 0 and 1 give column 2 a left edge of
// 800.
WriteOffSheetData WriteOffSheetFromGrid(const FlexGridModel &grid, const QString &department, const QString &date,
                                        const QString &number, const QStringList &totals)
{
    WriteOffSheetData d;
    d.department = department;
    d.date = date;
    d.number = number;
    d.totals = totals;
    double left = 0;
    for (int c = 0; c < std::min(grid.Cols(), 14); ++c) {
        if (c >= 2) {
            d.headings << grid.TextMatrix(0, c);
            d.columnLeft << left;
        }
        left += grid.ColWidth(c);
    }
    // Only rows below the fixed rows that have text in column 1 are taken; their cells keep grid
    // order.
    for (int r = grid.FixedRows(); r < grid.Rows(); ++r) {
        if (grid.TextMatrix(r, 1).isEmpty())
            continue;
        QStringList cells;
        for (int c = 2; c <= 13; ++c)
            cells << grid.TextMatrix(r, c);
        d.rows << cells;
    }
    return d;
}

// ---------------------------------------------------------------------------------------------------------------
// Processing sheet.

bool DrawWriteOffSheet(PrintSurface &s, const WriteOffSheetData &data, const QString &printDate)
{
    s.setScaleMode(ScaleMode::Twips);
    s.setOrientation(QPageLayout::Landscape);
    const double pageWidth = s.ScaleWidth();
    const double pageHeight = s.ScaleHeight();
    // Both lists are indexed by the same i, so only columns present in both are drawn.
    const int columns = int(std::min(data.headings.size(), data.columnLeft.size()));
    const QString seq = QStringLiteral("  序 ");
    // A row with fewer cells prints the missing ones empty.
    const auto cell = [](const QStringList &row, int i) { return i < row.size() ? row.at(i) : QString(); };

    // Column places at a body size; the size shrinks until the table fits the paper's width.
    double body = kSheetBody;
    QList<Column> cols;
    double right = 0;
    // At most four attempts; it stops once the right edge is on the paper or the size falls below
    // 3. For example, body 9 with a right edge of 18000 on a 15000 page gives 9 × 15000 / 18000 ×
    // 0.98 = 7.35.
    for (int attempt = 0; attempt < 4; ++attempt) {
        s.setFont(kFont, body);
        const double scale = body / kSheetBody;
        const double gap = columnGap(s);
        cols.clear();
        double minX = s.TextWidth(seq) + gap;
        for (int i = 0; i < columns; ++i) {
            Column c;
            // Columns 5 onward hold counts and amounts and are right-aligned; totals belong to
            // columns 6 onward.
            c.right = i >= 5;
            const double heading = s.TextWidth(data.headings.at(i));
            double widest = heading;
            for (const QStringList &row : data.rows)
                widest = std::max(widest, s.TextWidth(cell(row, i)));
            if (c.right && i >= 6 && i - 6 < data.totals.size())
                widest = std::max(widest, s.TextWidth(data.totals.at(i - 6)));
            // The grid's left edge plus 100 and 95 per column index, scaled with the font. For
            // example, i = 2 and a left edge of 2000 give 2290 at size 9 and about 1870 at 7.35.
            const double wanted = (data.columnLeft.at(i) + 100 + 95 * i) * scale;
            // A right-aligned column's values end where its heading ends and may reach left of the heading.
            const double reachLeft = c.right ? widest - heading : 0;
            c.x = std::max(wanted, minX + reachLeft);
            // The right edge used for the next column's minimum is the heading's end, because
            // right-aligned values end there too.
            c.end = c.right ? c.x + heading : c.x + widest;
            minX = c.end + gap;
            cols << c;
        }
        right = cols.isEmpty() ? s.TextWidth(seq) : cols.last().end;
        if (right <= pageWidth || body < 3)
            break;
        body = body * pageWidth / right * 0.98;
    }
    // The rules start two blanks in and end at the table's right edge, not the page's.
    const double lineStart = s.TextWidth(QStringLiteral("  "));
    // The line height comes from the body font of the last fitting attempt, before the title font
    // is set.
    const double h = s.TextHeight();

    // Title over the table, then an empty title line.
    s.setFont(kFont, kTitleSize);
    // The title is centred over the table's width and never starts left of 0.
    s.setCurrentX(std::max(0.0, (right - s.TextWidth(kTitle)) / 2));
    s.setCurrentY(0);
    s.Print(kTitle);
    s.Print();
    const double y0 = whole(s.CurrentY());

    s.setFont(kFont, body);
    printLabelLine(s, y0, {QStringLiteral("核销部门："), QStringLiteral("日期："), QStringLiteral("编号：")},
                   {QStringLiteral("  "), QString(76, QLatin1Char(' ')), QString(34, QLatin1Char(' '))},
                   {data.department, data.date, data.number});

    const auto rule = [&](double y) { s.Line(lineStart, y, right, y); };
    // The text's right edge is aligned with the right edge of the column's heading.
    const auto printRight = [&](int i, double y, const QString &text) {
        if (!text.isEmpty())
            s.PrintAt(cols.at(i).x + s.TextWidth(data.headings.at(i)) - s.TextWidth(text), y, text);
    };
    // The heading row and the rule under it, from the rule above it; returns the lower rule's y.
    const auto heading = [&](double above) {
        // The heading row has a third of a line above it and below it; on a new page it is called
        // with -h/3 so that it prints at the top.
        const double yH = above + h / 3;
        s.PrintAt(0, yH, seq);
        for (int i = 0; i < columns; ++i)
            s.PrintAt(cols.at(i).x, yH, data.headings.at(i));
        const double below = yH + h + h / 3;
        rule(below);
        return below;
    };

    double line1 = y0 + h + h / 3;
    rule(line1);
    double line2 = heading(line1);
    double next = line2; // where the next row's quarter-line gap starts
    bool anyRow = false;
    double lastRowY = 0;
    // A row that would end below the printable height moves to a new page under a repeated
    // heading.
    for (int n = 1; n <= data.rows.size(); ++n) {
        double y = whole(next + h / 4);
        if (y + h > pageHeight) {
            s.NewPage();
            line2 = heading(-h / 3);
            y = whole(line2 + h / 4);
        }
        const QStringList &row = data.rows.at(n - 1);
        // The sequence number counts from 1 in grid order and is printed one blank in.
        s.PrintAt(s.TextWidth(QStringLiteral(" ")), y, QStringLiteral(" ") + QString::number(n));
        for (int i = 0; i < columns; ++i) {
            if (i < 5)
                s.PrintAt(cols.at(i).x, y, cell(row, i));
            else
                printRight(i, y, cell(row, i));
        }
        anyRow = true;
        lastRowY = y;
        next = y + h;
    }

    // Rule, totals, rule, footer: together on one page.
    double line3 = anyRow ? lastRowY + h + h / 3 : line2 + h / 3;
    // Height of the closing block: gap, totals row, gap, gap, footer. It is kept on one page with
    // a repeated heading.
    const double block = h / 4 + h + h / 3 + h / 4 + h;
    if (line3 + block > pageHeight) {
        s.NewPage();
        line2 = heading(-h / 3);
        line3 = line2 + h / 3;
    }
    rule(line3);
    const double yT = whole(line3 + h / 4);
    // Totals that have no matching column are not printed.
    for (int k = 0; k < data.totals.size() && 6 + k < columns; ++k)
        printRight(6 + k, yT, data.totals.at(k));
    const double line4 = yT + h + h / 3;
    rule(line4);
    const QString footer = footerText(printDate);
    // The footer starts half the page width left of the sequence width, pulled left so it ends on
    // the page and never starts before 0.
    const double footerX = std::min((pageWidth - s.TextWidth(seq)) / 2, pageWidth - s.TextWidth(footer));
    s.PrintAt(std::max(0.0, footerX), whole(line4 + h / 4), footer);
    // EndDoc is called even when the surface has already failed; either way the result is false.
    const bool ended = s.EndDoc();
    return ended && !s.failed();
}

// ---------------------------------------------------------------------------------------------------------------
// Record list.

bool DrawWriteOffList(PrintSurface &s, WriteOffListLayout layout, const WriteOffListData &data,
                      const QString &printDate)
{
    // Preview keeps the surface's orientation, never breaks the page and does not end the
    // document.
    const bool preview = layout == WriteOffListLayout::Preview;
    s.setScaleMode(ScaleMode::Twips);
    if (!preview)
        s.setOrientation(QPageLayout::Portrait);
    const double pageWidth = s.ScaleWidth();
    const double pageHeight = s.ScaleHeight();
    // The fixed heading: where each heading word stands at the least.
    const QString T =
        QStringLiteral("序  票据类型       入库编号   入库时间   编号范围            核销份数  开票份数         金额");
    const QStringList words = {QStringLiteral("序"),       QStringLiteral("票据类型"), QStringLiteral("入库编号"),
                               QStringLiteral("入库时间"), QStringLiteral("编号范围"), QStringLiteral("核销份数"),
                               QStringLiteral("开票份数"), QStringLiteral("金额")};
    // Only 核销份数 and 金额 are right-aligned.
    const QList<bool> rightAligned = {false, false, false, false, false, true, false, true};
    const auto cell = [](const QStringList &row, int i) {
        QString t = i < row.size() ? row.at(i) : QString();
        // An amount that parses as Money is printed with two decimals; any other text prints as it
        // stands.
        if (i == 7 && !t.trimmed().isEmpty())
            if (const auto m = Money::parse(ValText(t)))
                t = m->format(2);
        return t;
    };

    double body = kListBody;
    QList<Column> cols;
    double right = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        s.setFont(kFont, body);
        const double gap = columnGap(s);
        cols.clear();
        double minX = 0;
        for (int i = 0; i < words.size(); ++i) {
            Column c;
            c.right = rightAligned.at(i);
            const double heading = s.TextWidth(words.at(i));
            double widest = heading;
            for (const QStringList &row : data.rows)
                widest = std::max(widest, s.TextWidth(cell(row, i)));
            // Unlike the sheet, these places are not scaled when the font shrinks; only the gaps
            // and text widths follow the font.
            const double wanted = LaidOutWidth(s, T.left(T.indexOf(words.at(i))));
            // A right-aligned column: its texts end where the column ends.
            c.x = std::max(wanted, minX);
            c.end = c.x + widest;
            minX = c.end + gap;
            cols << c;
        }
        // words is never empty, so the last column always exists.
        right = cols.last().end;
        if (right <= pageWidth || body < 3)
            break;
        body = body * pageWidth / right * 0.98;
    }
    s.setFont(kFont, body);
    const double h = s.TextHeight();

    const auto titleAndHeader = [&] {
        s.setFont(kFont, kTitleSize);
        const QString title = preview ? kPreviewTitle : kTitle;
        s.setCurrentX((pageWidth - s.TextWidth(title)) / 2);
        // The printed list starts 500 twips down; the preview starts at the top.
        s.setCurrentY(preview ? 0 : 500);
        s.Print(title);
        s.Print();
        const double y0 = whole(s.CurrentY());
        s.setFont(kFont, body);
        printLabelLine(
            s, y0,
            {QStringLiteral("核销部门："), QStringLiteral("核销人："), QStringLiteral("核销日期："),
             QStringLiteral("编号：")},
            {QString(), QString(32, QLatin1Char(' ')), QString(9, QLatin1Char(' ')), QString(15, QLatin1Char(' '))},
            {data.department, data.operatorName, data.date, data.number});
        // Returns the rule's place, a third of a line under the label line.
        return y0 + h + h / 3;
    };
    // The heading row between two rules and the empty line under it; returns where the rows begin.
    const auto heading = [&](double above) {
        const double yH = above + h / 3;
        for (int i = 0; i < words.size(); ++i) {
            const Column &c = cols.at(i);
            s.PrintAt(c.right ? c.end - s.TextWidth(words.at(i)) : c.x, yH, words.at(i));
        }
        const double below = yH + h + h / 3;
        s.Line(0, below, pageWidth, below);
        return below + h;
    };

    const double line1 = titleAndHeader();
    s.Line(0, line1, pageWidth, line1);
    double next = heading(line1);
    for (int k = 0; k < data.rows.size(); ++k) {
        double y = whole(next + h / 4);
        // In preview rows run on past the page height.
        if (!preview && y + h > pageHeight) {
            s.NewPage();
            next = heading(-h / 3);
            y = whole(next + h / 4);
        }
        const QStringList &row = data.rows.at(k);
        for (int i = 0; i < words.size(); ++i) {
            const QString text = cell(row, i);
            // Empty cells are skipped, so an empty amount prints nothing.
            if (text.isEmpty())
                continue;
            const Column &c = cols.at(i);
            s.PrintAt(c.right ? c.end - s.TextWidth(text) : c.x, y, text);
        }
        next = y + h;
    }

    // Height of the closing block: the gap to the rule, the totals row, and the footer with their
    // gaps.
    const double block = h / 4 + h / 4 + h + h / 3 + h / 4 + h;
    if (!preview && next + block > pageHeight) {
        s.NewPage();
        next = heading(-h / 3);
    }
    const double line3 = next + h / 4;
    s.Line(0, line3, pageWidth, line3);
    const double yT = whole(line3 + h / 4);
    // 合计 and the amount end together at the table's right edge, clamped at 0.
    const QString total = QStringLiteral("合计") + QString(13, QLatin1Char(' ')) + data.amount;
    s.PrintAt(std::max(0.0, right - s.TextWidth(total)), yT, total);
    const double line4 = yT + h + h / 3;
    s.Line(0, line4, pageWidth, line4);
    const QString footer = footerText(printDate);
    // The footer starts halfway across the room right of the table, or further left so it ends on
    // the page.
    const double footerX = std::min((pageWidth - right) / 2, pageWidth - s.TextWidth(footer));
    s.PrintAt(std::max(0.0, footerX), whole(line4 + h / 4), footer);
    // The preview reports success without ending the document, so the caller keeps it open.
    if (preview)
        return true;
    const bool ended = s.EndDoc();
    return ended && !s.failed();
}
