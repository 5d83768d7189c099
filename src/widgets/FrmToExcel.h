#pragma once
// The Excel export dialog through which the working windows export a grid to a sheet of a workbook.
//
// A caller takes the one dialog (ExcelExportFormInstance), hands over the grid, the sheet name, the title and
// optionally the second title line with Config, and shows the dialog, modeless or modal. The user ticks the
// columns to export in the column picker, chooses the workbook file, may edit the title and the sheet name, and
// exports with the toolbar's 输出. A successful export closes the dialog; the next use opens it afresh.

#include <QDialog>
#include <QPointer>

class FlexGridModel;
class FlexGridView;
class QCheckBox;
class QLabel;
class QLineEdit;
class QStatusBar;
class QToolBar;
class QToolButton;

class FrmToExcel : public QDialog {
    Q_OBJECT
public:
    explicit FrmToExcel(QWidget *parent = nullptr);

    // The second title line of the sheet. Callers set it before or after Config; it lasts while the dialog is
    // open and is cleared when the dialog is closed.
    QString Tag;
    // The grid to export, read at the moment of the export. It stays the caller's.
    QPointer<FlexGridModel> Grid;

    // Keeps the grid, lists its columns in the picker (all ticked but those without a header, which are hidden),
    // and fills the title and the sheet name. The Tag and the file name stay.
    void Config(FlexGridModel *MGrid, const QString &TableName, const QString &Title);
    void Config(FlexGridView *MGrid, const QString &TableName, const QString &Title);

    // Writes the workbook from Text1(0), Text1(1), Text1(2) and the ticked columns; true when it was saved.
    // Caption and ExName are not used. On false, ExportError holds the reason (empty when the user was told
    // already).
    bool To_Execl(FlexGridModel *Grid, const QString &Caption, const QString &ExName);
    QString ExportError;

    void Form_Load();
    void Command1_Click();
    void Grid1_Click();
    void Grid1_DblClick();
    void Toolbar1_ButtonClick(const QString &key);
    // Closes the dialog; the next use of ExcelExportFormInstance() makes a new one.
    void Unload();

    QLineEdit *Text1[3] = {};
    QLabel *Label1[3] = {};
    QToolButton *Command1 = nullptr;
    QCheckBox *Check1 = nullptr;
    FlexGridView *Grid1 = nullptr;
    QToolBar *Toolbar1 = nullptr;
    QStatusBar *StatusBar1 = nullptr;

public slots:
    void done(int result) override;
};

// The one export dialog of the process, created on first use.
FrmToExcel *ExcelExportFormInstance();
// The dialog when it is open, without creating it.
FrmToExcel *ExistingExcelExportForm();

// What both export dialogs share: the folder their file dialogs open in (the program's folder, or the user's
// documents where the program's folder cannot be written).
QString ExcelDialogStartFolder();
// The column pickers of both dialogs: a click ticks the current column ("√" in row 1), a double click unticks it.
void TickPickerColumn(FlexGridModel *picker);
void UntickPickerColumn(FlexGridModel *picker);
// False, after telling the user, when no file has been chosen.
bool ExcelFileNameGiven(const QString &fileName);
// The file dialog of both export dialogs: the chosen workbook, existing or new (".xlsx" added to a name without a
// suffix), or empty when the user cancelled. Choosing an existing workbook asks nothing, as the export keeps its
// other sheets.
QString AskExcelFileName(QWidget *parent);
// Tells the user which file a successful export wrote when it is not the one typed (".xlsx" for ".xls"), and
// hands the file to the desktop when asked to.
void ExcelExportWritten(QWidget *parent, const QString &typed, const QString &written, bool open);
