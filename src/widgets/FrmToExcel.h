#pragma once
// The Excel export dialog through which the working windows export a grid to a sheet of a workbook.
//
// A caller takes the one dialog (ExcelExportFormInstance), hands over the grid, the sheet name, the title and
// optionally the second title line with Config, and shows the dialog, modeless or modal. The user ticks the
// columns to export in the column picker, chooses the workbook file, may edit the title and the sheet name, and
// exports with the toolbar's 输出. A successful export closes the dialog; the next use opens it afresh.

#include <QDialog>
#include <QPointer>
#include <functional>

class FlexGridModel;
class FlexGridView;
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QStatusBar;
class QToolBar;
class QToolButton;

// What both export dialogs share: the button beside the file name that chooses the workbook (in the folder
// ExcelDialogStartFolder names; ".xlsx" added to a name without a suffix; an existing workbook is chosen without a
// question, as the export keeps its other sheets), the box that hands the written workbook to the desktop, the
// column picker (a click ticks the current column with "√", a double click unticks it) and the status bar.
class ExcelExportDialog : public QDialog {
public:
    using QDialog::QDialog;

    void Command1_Click();
    void Grid1_Click();
    void Grid1_DblClick();

    // Why the last export failed; empty when it did not, or when the user was told already.
    QString ExportError;
    QToolButton *Command1 = nullptr;
    QCheckBox *Check1 = nullptr;
    FlexGridView *Grid1 = nullptr;
    QStatusBar *StatusBar1 = nullptr;

protected:
    // Makes the shared controls after the dialog's text boxes, so that the focus passes through them in that order;
    // Command1 goes beside fileName in the form's first row, Check1 (ticked) is for the dialog to place.
    void makeSharedControls(QLineEdit *fileName, QGridLayout *form, const QString &checkCaption);
    // Lays the dialog out: top (or nothing) over form, the column picker and below (or nothing), over the status
    // bar; bodyTop is the room above the form.
    void layOut(QWidget *top, QGridLayout *form, QLayout *below, int bodyTop);
    // The export: false after telling the user when no file has been chosen; else write(fileName, &written) under
    // the wait cursor and, when it saved the workbook, ExcelExportWritten.
    bool exportWorkbook(const std::function<bool(const QString &fileName, QString *written)> &write);

private:
    QLineEdit *m_fileName = nullptr;
};

class FrmToExcel : public ExcelExportDialog {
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

    void Form_Load();
    void Toolbar1_ButtonClick(const QString &key);
    // Closes the dialog; the next use of ExcelExportFormInstance() makes a new one.
    void Unload();

    QLineEdit *Text1[3] = {};
    QLabel *Label1[3] = {};
    QToolBar *Toolbar1 = nullptr;

public slots:
    void done(int result) override;
};

// The one export dialog of the process, created on first use.
FrmToExcel *ExcelExportFormInstance();
// The dialog when it is open, without creating it.
FrmToExcel *ExistingExcelExportForm();

// The folder the export dialogs' file dialogs open in (the program's folder, or the user's documents where the
// program's folder cannot be written).
QString ExcelDialogStartFolder();
// Tells the user which file a successful export wrote when it is not the one typed (".xlsx" for ".xls"), and
// hands the file to the desktop when asked to.
void ExcelExportWritten(QWidget *parent, const QString &typed, const QString &written, bool open);
