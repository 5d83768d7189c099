#pragma once
// The Excel workbooks that the export dialogs write, as .xlsx files through libxlsxwriter.
//
// Both exports put their sheet into a workbook file of the user's choice. A missing file is created as a new
// workbook with its own first sheet "Sheet1" and the export's sheet after it (a new file typed with ".xls" is
// written as ".xlsx"). Into an existing workbook only the export's sheet goes: the sheet with exactly its name is
// cleared over the rectangle from A1 as large as its used range (contents and formats; its other cells, its
// column widths, row settings and page setup stay) and written over, or a new sheet is added after the last one.
// Every other part of the workbook (other sheets, charts, pictures, comments, pivot tables, macros) is kept byte
// for byte. Nothing is saved unless the whole export succeeds: the new file is written beside the real one and
// then takes its place. A workbook in the old binary format, a damaged one or one over the size limits, a
// read-only or locked file is refused with a message and left as it was.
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

// Writes the sheet and saves the workbook. *writtenFile gets the file written (the typed name, or ".xlsx" in place
// of ".xls" for a new file). False with the reason in *error; the file is then left as it was, except that a
// missing file has been created as a new workbook with one empty sheet when the export failed after that step.
bool WriteGridExportWorkbook(const FlexGridModel &grid, const GridExportWorkbookRequest &request, QString *error,
                             QString *writtenFile = nullptr);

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
// missing grid, or a grid without rows or columns, fails after the sheet was prepared (nothing is saved). Fails
// like WriteGridExportWorkbook.
bool WriteCellGridWorkbook(FlexGridModel *grid, const CellGridWorkbookRequest &request, QString *error,
                           QString *writtenFile = nullptr);

// The typed value of a cell text: true and the number with the count of its decimals when the text is a plain
// decimal number as described above.
bool XlsxPlainNumber(const QString &text, double *value, int *decimals);

// Excel's rules for a new sheet name among the existing names; empty when the name is acceptable, else the
// reason it is refused. Names are compared without regard to case.
QString XlsxSheetNameProblem(const QString &name, const QStringList &existingNames);
