#pragma once
// Grid report printing: a flex grid printed as a paged, ruled table. Every page carries the company name, the
// title and an optional subtitle, the grid's row 0 as a boxed column-header row, the body rows that fit, and a
// footer with the closing rule, the print date, an optional sign-off line and "第N页 共P页". In merge-enabled
// columns a run of equal, non-empty texts in consecutive rows is printed once in one box (never across a page).
//
// Positions are in the unit of the scale mode given; the grid's column widths and row height are twips and are
// used as they stand.

#include <QString>

class FlexGridModel;
class PrintSurface;

enum class GridPrintResult {
    Printed,
    WidthDeclined, // the table is wider than the paper, the user chose to change the page set-up and cancelled it
    PageTooSmall,  // a page cannot hold the column-header row and one body row; the user was told
    Failed,        // the printer or the PDF file failed; the user was told
};

// The question asked when the table is wider than the printable width, and the message for a page that cannot
// hold a body row.
extern const QString kGridPrintWidthQuestion;
extern const QString kGridPrintPageTooSmall;

// Lines per page, the column-header row counted as one: (printableHeight - headerHeight - footerHeight -
// 4 * lineHeight, rounded to the nearest whole number with halves to the even neighbour) divided by
// (rowHeight + 45), the remainder dropped. A page holds capacity - 1 body rows; below 2 it holds none.
int GridPageCapacity(double printableHeight, double headerHeight, double footerHeight, double lineHeight,
                     double rowHeight);
// Pages for bodyRows body rows at the given capacity (at least 2): bodyRows / (capacity - 1), a remainder
// counting as one more page. A grid without body rows prints one page (heading, column-header row, footer).
int GridPageCount(int bodyRows, int capacity);

// Estimated heights of a page's heading and footer; both leave the surface's font as last set.
double GridReportHeaderHeight(PrintSurface &printer, bool hasSubtitle, const QString &fontName, double fontSize);
double GridReportFooterHeight(PrintSurface &printer, bool withSignatures, const QString &fontName, double fontSize);
// Prints a page's heading and column-header row; returns the top of body line 1.
double PrintGridPageHeader(PrintSurface &printer, const QString &title, const QString &subtitle,
                           const QString &fontName, double fontSize, FlexGridModel &grid, int hiddenTrailingCols,
                           double leftMargin);
// Prints the footer of the current page under a table whose last printed line ends at y.
void PrintGridPageFooter(PrintSurface &printer, double tableWidth, double leftMargin, bool withSignatures,
                         int pageNumber, int pageTotal, double y);

// Prints the grid on the surface as one document and ends it. scaleMode is the old numbering (1 twips, 6
// millimetres, ...). A table wider than the paper is scaled to the paper's width where the surface's page set-up
// asks for it; otherwise the user is asked whether to change the page set-up, which the Prompter then offers.
// Leaves the grid's current cell on the last cell read.
GridPrintResult PrintGrid(PrintSurface &printer, FlexGridModel &grid, int scaleMode, const QString &title,
                          const QString &subtitle, bool withSignatures, int hiddenTrailingCols);
