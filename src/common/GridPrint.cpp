#include "GridPrint.h"

#include "FlexGrid.h"
#include "PrintSurface.h"
#include "Prompter.h"
#include "Session.h"

#include <QDate>
#include <QFont>
#include <algorithm>
#include <cmath>
#include <vector>

const QString kGridPrintWidthQuestion =
    QStringLiteral("纸张宽度不够，请设置更宽的纸张或把纸张改成横向打印\n是否要修改打印设置？");
const QString kGridPrintPageTooSmall =
    QStringLiteral("纸张高度不够，一页放不下表头和一行数据。\n请设置更高的纸张，或减小表格的字体和行高后再打印。");

namespace {

const QString kHeadingFont = QStringLiteral("宋体");
constexpr double kHeadingFontSize = 16;
constexpr double kCellInset = 45;     // text inset from a cell's edge
constexpr double kLineAllowance = 45; // allowance per line in the page capacity

const QString kZhong = QStringLiteral("中");
const QString kDe = QStringLiteral("的");
const QString kSignOff = QStringLiteral("审核                制单              ");

struct GridFont {
    QString name;
    double size;
};

GridFont gridFont(const FlexGridModel &grid)
{
    const QFont f = grid.Font();
    double size = f.pointSizeF();
    if (size <= 0)
        size = f.pixelSize() > 0 ? f.pixelSize() * 72.0 / 96.0 : 9.0;
    return GridFont{f.family(), size};
}

int printedColumns(const FlexGridModel &grid, int hiddenTrailingCols)
{
    const int cols = grid.Cols();
    return qBound(0, cols - qMax(0, hiddenTrailingCols), cols);
}

} // namespace

int GridPageCapacity(double printableHeight, double headerHeight, double footerHeight, double lineHeight,
                     double rowHeight)
{
    // Both operands are whole numbers before the division (halves to even); the quotient drops its remainder.
    const long long room = std::llrint(std::nearbyint(printableHeight - headerHeight - footerHeight - 4 * lineHeight));
    const long long perLine = std::llrint(std::nearbyint(rowHeight + kLineAllowance));
    if (perLine <= 0)
        return 0;
    const long long capacity = room / perLine;
    return int(std::clamp<long long>(capacity, -1000000, 1000000));
}

int GridPageCount(int bodyRows, int capacity)
{
    if (capacity < 2)
        return 0;
    if (bodyRows <= 0)
        return 1;
    const int perPage = capacity - 1;
    return bodyRows / perPage + (bodyRows % perPage > 0 ? 1 : 0);
}

double GridReportHeaderHeight(PrintSurface &printer, bool hasSubtitle, const QString &fontName, double fontSize)
{
    printer.setFont(kHeadingFont, kHeadingFontSize, true);
    double height = 1.5 * printer.TextHeight(kZhong);
    printer.setFontBold(false);
    height += printer.TextHeight(kZhong);
    if (hasSubtitle) {
        printer.setFont(fontName, fontSize, false);
        height += 2 * printer.TextHeight(kZhong);
    }
    return height;
}

double GridReportFooterHeight(PrintSurface &printer, bool withSignatures, const QString &fontName, double fontSize)
{
    printer.setFont(fontName, fontSize, false);
    return (withSignatures ? 3 : 2) * printer.TextHeight(kZhong);
}

double PrintGridPageHeader(PrintSurface &printer, const QString &title, const QString &subtitle,
                           const QString &fontName, double fontSize, FlexGridModel &grid, int hiddenTrailingCols,
                           double leftMargin)
{
    const double pageWidth = printer.ScaleWidth();
    const QString &company = session().CompanyTitle;

    printer.setFont(kHeadingFont, kHeadingFontSize, true);
    printer.PrintAt((pageWidth - printer.TextWidth(company)) / 2, 0, company);

    printer.setFontBold(false);
    printer.PrintAt((pageWidth - printer.TextWidth(title)) / 2, printer.CurrentY() + printer.TextHeight(kZhong) / 2,
                    title);
    printer.Print();

    printer.setFont(fontName, fontSize, false);
    if (!subtitle.isEmpty())
        printer.PrintAt((pageWidth - printer.TextWidth(subtitle)) / 2, printer.CurrentY(), subtitle);

    const double top = printer.CurrentY() + printer.TextHeight(kZhong);
    const double rowHeight = grid.RowHeight(0);
    const double lineHeight = printer.TextHeight(kDe);
    const int n = printedColumns(grid, hiddenTrailingCols);
    double x = 0;
    for (int c = 0; c < n; ++c) {
        const double cx = leftMargin + x;
        const double w = grid.ColWidth(c);
        printer.Line(cx, top, cx + w, top);
        if (c == n - 1)
            printer.Line(cx + w, top, cx + w, top + rowHeight);
        printer.Line(cx, top, cx, top + rowHeight);
        // A column of width 0 is hidden in the grid and prints no text either.
        const QString text = grid.TextMatrix(0, c);
        if (w > 0)
            printer.PrintAt(cx + (w - printer.TextWidth(text)) / 2, top + (rowHeight - lineHeight) / 2, text);
        x += w;
    }
    return top + rowHeight;
}

void PrintGridPageFooter(PrintSurface &printer, double tableWidth, double leftMargin, bool withSignatures,
                         int pageNumber, int pageTotal, double y)
{
    printer.Line(leftMargin, y, leftMargin + tableWidth, y);

    const QString date = QStringLiteral("打印日期 ") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    const double dateX = leftMargin + tableWidth - printer.TextWidth(date);
    printer.PrintAt(dateX, y + printer.TextHeight(kDe), date);

    if (withSignatures) {
        // Under a narrow table the print date, at the table's right edge, reaches the sign-off line's place:
        // the sign-off then moves left so that half a character stays free before the date.
        double x = (printer.ScaleWidth() - printer.TextWidth(kSignOff)) / 2.5;
        const double signOffEnd = x + printer.TextWidth(kSignOff.trimmed());
        const double latestEnd = dateX - printer.TextWidth(kZhong) / 2;
        if (signOffEnd > latestEnd)
            x = std::max(0.0, x - (signOffEnd - latestEnd));
        printer.PrintAt(x, y + printer.TextHeight(kDe), kSignOff);
    }

    const QString page = QStringLiteral("第%1页 共%2页").arg(pageNumber).arg(pageTotal);
    printer.PrintAt((printer.ScaleWidth() - printer.TextWidth(page)) / 2,
                    printer.ScaleHeight() - printer.TextHeight(kDe), page);
}

GridPrintResult PrintGrid(PrintSurface &printer, FlexGridModel &grid, int scaleMode, const QString &title,
                          const QString &subtitle, bool withSignatures, int hiddenTrailingCols)
{
    if (!printer.setScaleMode(scaleMode))
        printer.setScaleMode(ScaleMode::Twips);

    const int n = printedColumns(grid, hiddenTrailingCols);
    std::vector<double> widths(size_t(qMax(0, n)));
    double tableWidth = 0;
    for (int c = 0; c < n; ++c) {
        widths[size_t(c)] = grid.ColWidth(c);
        tableWidth += widths[size_t(c)];
    }

    // The table on the paper of the page set-up in force. Where the set-up fits the page to the paper's width, a
    // table wider than the paper is scaled down to it. A table still wider than the paper asks whether the set-up
    // is to be changed: yes opens the printer's page set-up (and asks again while the table stays too wide), no
    // prints over both edges.
    double pageWidth = 0;
    double pageHeight = 0;
    double leftMargin = 0;
    for (;;) {
        printer.setZoom(1.0);
        if (printer.pageSetup().fitToWidth && tableWidth > printer.ScaleWidth())
            printer.setZoom(printer.ScaleWidth() / tableWidth);
        pageWidth = printer.ScaleWidth();
        pageHeight = printer.ScaleHeight();
        leftMargin = (pageWidth - tableWidth) / 2;
        if (leftMargin < 0 && leftMargin > -1e-9 * tableWidth)
            leftMargin = 0; // scaled to the paper's width: what is left is rounding
        if (leftMargin >= 0
            || prompt(kGridPrintWidthQuestion, PromptIcon::Question, QString(), PromptButtons::YesNo)
                   != PromptAnswer::Yes)
            break;
        PageSetup setup = printer.pageSetup();
        if (!printer.offersPageSetup()
            || !Prompter::instance().pageSetup(printer.deviceName(), printer.offeredPageSizes(), setup)
            || !printer.applyPageSetup(setup))
            return GridPrintResult::WidthDeclined;
    }

    const double rowHeight = grid.RowHeight(0);
    const GridFont font = gridFont(grid);
    const double headerHeight = GridReportHeaderHeight(printer, !subtitle.isEmpty(), font.name, font.size);
    const double footerHeight = GridReportFooterHeight(printer, withSignatures, font.name, font.size);
    printer.setFont(font.name, font.size, false);
    const double lineHeight = printer.TextHeight(kDe);

    const int capacity = GridPageCapacity(pageHeight, headerHeight, footerHeight, lineHeight, rowHeight);
    if (capacity < 2) {
        // Nothing fits under the heading: say so instead of dividing by zero or paging without end.
        prompt(kGridPrintPageTooSmall, PromptIcon::Warning, QStringLiteral("系统提示"));
        return GridPrintResult::PageTooSmall;
    }
    const int rows = grid.Rows();
    const int pageTotal = GridPageCount(rows - 1, capacity);

    struct Run {
        bool open = false;
        int start = 0;
    };
    std::vector<Run> runs(size_t(qMax(0, n)));
    int pageNumber = 0;
    int line = 0; // the line of the current page the current body row goes on
    double y0 = 0;
    auto top = [&](int k) { return y0 + rowHeight * (k - 1); };

    auto cellText = [&](double cx, int j, const QString &text, double y) {
        const double w = widths[size_t(j)];
        if (w <= 0)
            return; // a hidden column
        const double x = grid.ColAlignment(j) == flexAlignRightCenter ? cx + w - printer.TextWidth(text) - kCellInset
                                                                      : cx + kCellInset;
        printer.PrintAt(x, y, text);
    };
    // A box from line s to line e: top edge, left edge, and the right edge for the last printed column; no
    // bottom edge (the next line's top edges or the closing rule close it). The text stands in the middle.
    auto box = [&](double cx, int j, int s, int e, const QString &text) {
        const double w = widths[size_t(j)];
        const double y1 = top(s);
        const double y2 = top(e) + rowHeight;
        printer.Line(cx, y1, cx + w, y1);
        printer.Line(cx, y1, cx, y2);
        if (j == n - 1)
            printer.Line(cx + w, y1, cx + w, y2);
        cellText(cx, j, text, y1 + (rowHeight * (e - s + 1) - lineHeight) / 2);
    };

    if (rows <= 1) {
        // No body rows: the page still shows its heading, the column-header row and the footer.
        y0 = PrintGridPageHeader(printer, title, subtitle, font.name, font.size, grid, hiddenTrailingCols, leftMargin);
        PrintGridPageFooter(printer, tableWidth, leftMargin, withSignatures, 1, pageTotal, y0);
    }
    for (int i = 1; i < rows; ++i) {
        if (i == 1 || line == capacity) {
            y0 = PrintGridPageHeader(printer, title, subtitle, font.name, font.size, grid, hiddenTrailingCols,
                                     leftMargin);
            line = 1;
            ++pageNumber;
            for (Run &r : runs)
                r.open = false;
        }
        const bool lastLineOfPage = line + 1 >= capacity;
        double x = 0;
        for (int j = 0; j < n; ++j) {
            const double cx = leftMargin + x;
            const QString text = grid.TextMatrix(i, j);
            Run &run = runs[size_t(j)];
            if (!grid.MergeCol(j)) {
                box(cx, j, line, line, text);
            } else {
                // A run of equal texts is one box, ended by another text, the last row or the end of the page.
                const bool same = i < rows - 1 && !text.isEmpty() && grid.TextMatrix(i + 1, j) == text;
                if (same && !run.open) {
                    run.open = true;
                    run.start = line;
                }
                if (!same || lastLineOfPage) {
                    box(cx, j, run.open ? run.start : line, line, text);
                    run.open = false;
                }
            }
            x += widths[size_t(j)];
        }
        ++line;
        if (line == capacity) {
            PrintGridPageFooter(printer, tableWidth, leftMargin, withSignatures, pageNumber, pageTotal,
                                y0 + rowHeight * (line - 1));
            if (i < rows - 1)
                printer.NewPage();
        }
    }
    if (rows > 1 && line != capacity)
        PrintGridPageFooter(printer, tableWidth, leftMargin, withSignatures, pageNumber, pageTotal,
                            y0 + rowHeight * (line - 1));

    // The grid's current cell ends on the last cell read.
    if (n > 0) {
        grid.setRow(rows - 1);
        grid.setCol(n - 1);
    }
    return printer.EndDoc() ? GridPrintResult::Printed : GridPrintResult::Failed;
}
