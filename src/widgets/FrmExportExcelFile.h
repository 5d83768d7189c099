#pragma once
// The second grid export dialog: writes every cell of a grid, with its italics and background colour, into a
// sheet of a workbook under a title and a second title typed into the dialog. The grid is handed over through
// Grid; nothing of the program opens this dialog yet.

#include "FrmToExcel.h"

class QPushButton;

class FrmExportExcelFile : public ExcelExportDialog {
    Q_OBJECT
public:
    explicit FrmExportExcelFile(QWidget *parent = nullptr);

    // The grid to export. The export moves its current cell.
    QPointer<FlexGridModel> Grid;
    // "维修养护项目设置" marks the texts of the grid's second column (see kMaintenanceItemsMark).
    QString Tag;

    // Writes the workbook from the text boxes; true when it was saved. Caption and ExName are not used. On
    // false, ExportError holds the reason (empty when the user was told already).
    bool To_Execl(FlexGridModel *Grid, const QString &Caption, const QString &ExName);

    void Command2_Click();
    void Command3_Click();

    QLineEdit *Text1[4] = {};
    QLabel *Label1[4] = {};
    QPushButton *Command2 = nullptr;
    QPushButton *Command3 = nullptr;
};
