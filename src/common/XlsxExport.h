#pragma once
// The Excel workbooks that the export dialogs write, as .xlsx files through libxlsxwriter.
//
// Both exports put their sheet into a workbook file of the user's choice: a missing file is created as a new
// workbook (with its own first sheet "Sheet1"); an existing one is read and written again with all its other
// sheets. The named sheet is found by its exact name or added after the last sheet, and its old content is
// cleared over the size of the cells it held, counted from A1. Nothing is saved unless the whole export
// succeeds: the new workbook is written beside the file and then takes its place. Only plain workbooks are
// written again; a macro-enabled workbook, a template or an add-in is refused.
//
// What the sheets keep: cell values and formulas (with their last values; shared formulas are written out for
// each of their cells, array formulas keep their range), fonts, fills, borders, alignments, number formats and
// protection flags of cells, rows and columns, column widths (also the sheet's default width), custom row heights
// (also the default), hidden rows, columns and sheets, outline levels and settings, merged ranges, frozen panes,
// gridlines, zero display, zoom, right-to-left, tab colours, the page setup with margins, headers and footers,
// manual page breaks, print area and print titles, and the defined names of the workbook and its sheets. What
// cannot be written again (charts, pictures, comments, hyperlinks, data validation, conditional formats, filters,
// pivot tables, protection, rich-text runs inside a cell, ...) is named to the confirmation before anything is
// written, and the export goes on only when it agrees. The view state (selection, scroll position, split panes),
// the calculation settings, the document properties, the printer's own settings and suppressed error markers are
// not kept and not asked about. The cleared sheet keeps its settings, column widths, custom row heights and the
// cells outside the cleared area; an array formula that lies only partly in the cleared area fails the export,
// as part of an array cannot be cleared.
//
// Cell texts are written as Excel takes typed texts: a plain decimal number ("12", "-3.50") becomes a number
// that shows as many decimals as the text had; texts with leading zeros ("0012"), blanks, signs other than a
// leading minus, more than 15 digits or any other character stay text.

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class FlexGridModel;

// Asked before an existing workbook is written again when it holds content that would be lost, with a short name
// for each kind of it; true lets the export go on. Without one such a workbook is refused.
using XlsxLossConfirmation = std::function<bool(const QStringList &unkept)>;

// The sheet of the Excel export dialog: title, second title and print date over the grid's ticked columns.
struct GridExportWorkbookRequest {
    QString fileName;
    QString sheetName;
    QString title;       // A1
    QString secondTitle; // A2
    QDate printDate;     // A3: "打印日期：" and the date as yyyy年MM月dd日
    QList<int> columns;  // the grid columns to write, in this order
    XlsxLossConfirmation confirmLoss;
};

// Writes the sheet and saves the workbook. False with the reason in *error (empty when the confirmation refused);
// the file is then left as it was, except that a missing file has been created as a new, empty workbook.
bool WriteGridExportWorkbook(const FlexGridModel &grid, const GridExportWorkbookRequest &request, QString *error);

// The sheet of the second export dialog: two title lines over every cell of the grid with its italics and
// background colour, column widths fitted to the texts.
struct CellGridWorkbookRequest {
    QString fileName;
    QString sheetName;
    QString title;       // A1
    QString secondTitle; // A2
    // Appends kMaintenanceItemsMark to every text of the grid's column 1.
    bool markSecondColumn = false;
    XlsxLossConfirmation confirmLoss;
};

// The character with code 255 of the program's ANSI code page (936), which the maintenance-items list puts
// behind the texts of its second column.
inline constexpr char16_t kMaintenanceItemsMark = 0xF8F5;

// Writes every cell of the grid and saves the workbook; moves the grid's current cell to its last cell. A
// missing grid, or a grid without rows or columns, fails after the sheet was prepared (nothing is saved). Fails
// like WriteGridExportWorkbook.
bool WriteCellGridWorkbook(FlexGridModel *grid, const CellGridWorkbookRequest &request, QString *error);

// The typed value of a cell text: true and the number with the count of its decimals when the text is a plain
// decimal number as described above.
bool XlsxPlainNumber(const QString &text, double *value, int *decimals);

// Excel's rules for a new sheet name among the existing names; empty when the name is acceptable, else the
// reason it is refused. Names are compared without regard to case.
QString XlsxSheetNameProblem(const QString &name, const QStringList &existingNames);
