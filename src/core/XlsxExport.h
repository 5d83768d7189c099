#pragma once
// The Excel workbooks that the export dialogs write, as .xlsx files through libxlsxwriter.
//
// Both exports put their sheet into a workbook file of the user's choice: a missing file is created as a new
// workbook (with its own first sheet "Sheet1"); an existing one is read and written again with all its other
// sheets. The named sheet is found by its exact name or added after the last sheet, and its old content is
// cleared over the size of the cells it held, counted from A1. Nothing is saved unless the whole export
// succeeds: the new workbook is written beside the file and then takes its place.
//
// What the other sheets keep: cell values, formulas that stand on their own (with their last values), fonts,
// fills, borders, alignments, number formats and protection flags of cells, rows and columns, column widths,
// custom row heights, hidden rows, columns and sheets, and merged ranges. The cells of shared and array formulas
// keep their values only. Not carried: charts, pictures and drawings, chart sheets, comments, hyperlinks, data
// validation, conditional formats, filters, frozen panes, page setup and print areas, defined names, sheet
// protection, tab colours, default row heights, rich-text runs inside a cell (the text stays) and gradient
// fills. The cleared sheet keeps its column widths, custom row heights and the cells outside the cleared area.
//
// Cell texts are written as Excel takes typed texts: a plain decimal number ("12", "-3.50") becomes a number
// that shows as many decimals as the text had; texts with leading zeros ("0012"), blanks, signs other than a
// leading minus, more than 15 digits or any other character stay text.

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

class FlexGridModel;

// The sheet of the Excel export dialog: title, second title and print date over the grid's ticked columns.
struct GridExportWorkbookRequest {
    QString fileName;
    QString sheetName;
    QString title;       // A1
    QString secondTitle; // A2
    QDate printDate;     // A3: "打印日期：" and the date as yyyy年MM月dd日
    QList<int> columns;  // the grid columns to write, in this order
};

// Writes the sheet and saves the workbook. False with the reason in *error; the file is then left as it was,
// except that a missing file has been created as a new, empty workbook.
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
};

// The character with code 255 of the program's ANSI code page (936), which the maintenance-items list puts
// behind the texts of its second column.
inline constexpr char16_t kMaintenanceItemsMark = 0xF8F5;

// Writes every cell of the grid and saves the workbook; moves the grid's current cell to its last cell. A
// missing grid, or a grid without rows or columns, fails after the sheet was prepared (nothing is saved).
bool WriteCellGridWorkbook(FlexGridModel *grid, const CellGridWorkbookRequest &request, QString *error);

// The typed value of a cell text: true and the number with the count of its decimals when the text is a plain
// decimal number as described above.
bool XlsxPlainNumber(const QString &text, double *value, int *decimals);

// Excel's rules for a new sheet name among the existing names; empty when the name is acceptable, else the
// reason it is refused. Names are compared without regard to case.
QString XlsxSheetNameProblem(const QString &name, const QStringList &existingNames);
