#include "FrmToExcel.h"
#include "DesktopOpener.h"

#include "FlexGridView.h"
#include "GridHelpers.h"
#include "MdiWorkArea.h"
#include "Prompter.h"
#include "WidgetHelpers.h"
#include "XlsxExport.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString kTick = QStringLiteral("√");

QPointer<FrmToExcel> g_instance;

// Blanks at both ends removed, other white space kept.
QStringView trimBlanks(QStringView s)
{
    while (!s.isEmpty() && s.front() == QLatin1Char(' '))
        s = s.mid(1);
    while (!s.isEmpty() && s.back() == QLatin1Char(' '))
        s.chop(1);
    return s;
}

// A file's path as a message shows it, on a line of its own: a word joiner after every hyphen, so that a path too
// long for its line is broken between folders, never inside a name such as "收款日报表-2024-05".
QString pathLine(const QString &path)
{
    QString shown = QDir::toNativeSeparators(path);
    shown.replace(QLatin1Char('-'), QStringLiteral("-\u2060"));
    return QLatin1Char('\n') + shown;
}

} // namespace

QString ExcelDialogStartFolder()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    if (QFileInfo(programFolder).isWritable())
        return programFolder;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void ExcelExportDialog::makeSharedControls(QLineEdit *fileName, QGridLayout *form, const QString &checkCaption)
{
    m_fileName = fileName;
    Command1 = new QToolButton(this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setIcon(StandardIcon(QStyle::SP_DirOpenIcon));
    form->addWidget(Command1, 0, 2);
    Check1 = new QCheckBox(checkCaption, this);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setChecked(true);

    Grid1 = new FlexGridView(this);
    Grid1->setObjectName(QStringLiteral("Grid1"));
    FlexGridModel *picker = Grid1->grid();
    picker->setRows(2);
    picker->setFixedRows(1);
    picker->setFixedCols(0);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);

    connect(Command1, &QToolButton::clicked, this, &ExcelExportDialog::Command1_Click);
    connect(Grid1, &FlexGridView::Click, this, &ExcelExportDialog::Grid1_Click);
    connect(Grid1, &FlexGridView::DblClick, this, &ExcelExportDialog::Grid1_DblClick);
}

void ExcelExportDialog::layOut(QWidget *top, QGridLayout *form, QLayout *below, int bodyTop)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (top)
        layout->addWidget(top);
    auto *body = new QVBoxLayout;
    body->setContentsMargins(9, bodyTop, 9, 6);
    body->addLayout(form);
    body->addWidget(Grid1, 1);
    if (below)
        body->addLayout(below);
    layout->addLayout(body, 1);
    layout->addWidget(StatusBar1);
}

void ExcelExportDialog::Command1_Click()
{
    // The export adds its sheet to a workbook that exists and keeps the other sheets, so choosing an existing
    // file asks nothing; a new name may be typed as well.
    QString name = Prompter::instance().saveFileName(this, QString(), ExcelDialogStartFolder(),
                                                     QStringLiteral("Excel Flie (*.xlsx);;All flie (*)"), false);
    if (name.isEmpty())
        return;
    // A name typed without a suffix is a workbook.
    const QString base = QFileInfo(name).fileName();
    if (base.endsWith(QLatin1Char('.')))
        name += QStringLiteral("xlsx");
    else if (!base.contains(QLatin1Char('.')))
        name += QStringLiteral(".xlsx");
    m_fileName->setText(name);
}

void ExcelExportDialog::Grid1_Click()
{
    FlexGridModel *picker = Grid1->grid();
    const int col = picker->Col();
    picker->setTextMatrix(1, col, kTick);
    picker->setCellAlignment(1, col, flexAlignCenterCenter);
}

void ExcelExportDialog::Grid1_DblClick()
{
    Grid1->grid()->setTextMatrix(1, Grid1->grid()->Col(), QString());
}

bool ExcelExportDialog::exportWorkbook(const std::function<bool(const QString &, QString *)> &write)
{
    ExportError.clear();
    const QString fileName = m_fileName->text();
    if (fileName.isEmpty()) {
        // The user is told here; no second message follows.
        prompt(QStringLiteral("请确定输出的文件名"), PromptIcon::None);
        return false;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString written;
    const bool saved = write(fileName, &written);
    QApplication::restoreOverrideCursor();
    if (saved)
        ExcelExportWritten(this, fileName, written, Check1->isChecked());
    return saved;
}

void ExcelExportWritten(QWidget *parent, const QString &typed, const QString &written, bool open)
{
    if (written != typed) {
        const QString text = QStringLiteral("已保存为Excel工作簿：") + pathLine(written);
        prompt(text, PromptIcon::Information, QString(), PromptButtons::Ok, parent);
    }
    if (!open)
        return;
    // With no program for workbooks the clerk learns where it is, rather than waiting for a window that never comes.
    const QString path = QFileInfo(written).absoluteFilePath();
    const QPointer<QWidget> owner(parent);
    OpenWithDesktop(QUrl::fromLocalFile(path), QCoreApplication::instance(), [owner, path] {
        prompt(QStringLiteral("没有能打开工作簿的表格程序，工作簿已保存在：") + pathLine(path), PromptIcon::Information,
               QString(), PromptButtons::Ok, owner.data());
    });
}

FrmToExcel *ExcelExportFormInstance()
{
    if (!g_instance) {
        g_instance = new FrmToExcel;
        g_instance->Form_Load();
    }
    return g_instance;
}

FrmToExcel *ExistingExcelExportForm()
{
    return g_instance;
}

FrmToExcel::FrmToExcel(QWidget *parent) : ExcelExportDialog(parent)
{
    setObjectName(QStringLiteral("frmToExcel"));
    setWindowTitle(QStringLiteral("输出到Excel表"));
    resize(560, 330);

    Toolbar1 = new QToolBar(this);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const struct {
        const char *key;
        const char *caption;
        QStyle::StandardPixmap icon;
    } buttons[] = {{"输出", " 输  出 ", QStyle::SP_DialogSaveButton},
                   {"退出", " 退  出 ", QStyle::SP_DialogCloseButton}};
    for (const auto &b : buttons) {
        const QString key = QString::fromUtf8(b.key);
        QAction *action = Toolbar1->addAction(StandardIcon(b.icon), QString::fromUtf8(b.caption));
        action->setObjectName(key);
        connect(action, &QAction::triggered, this, [this, key] { Toolbar1_ButtonClick(key); });
    }

    auto *form = new QGridLayout;
    const char *labels[] = {"Excel文件路径和名称", "文档标题", "工作表名称"};
    for (int i = 0; i < 3; ++i) {
        Label1[i] = new QLabel(QString::fromUtf8(labels[i]), this);
        Text1[i] = new QLineEdit(this);
        Text1[i]->setObjectName(QStringLiteral("Text1(%1)").arg(i));
        Label1[i]->setBuddy(Text1[i]);
        form->addWidget(Label1[i], i, 0);
        form->addWidget(Text1[i], i, 1);
    }
    makeSharedControls(Text1[0], form, QStringLiteral("输出时启动Microsoft Excel程序"));
    // The caption names the program of the offices this dialog was first made for; here the workbook opens in the
    // program the desktop opens workbooks with.
    Check1->setToolTip(QStringLiteral("输出后用%1打开工作簿").arg(SpreadsheetProgramName()));
    form->addWidget(Check1, 3, 1, 1, 2);
    StatusBar1->addWidget(new QLabel(QStringLiteral("提示: 打“√”表示要输出的列，双击可取消选择。"), StatusBar1), 1);
    layOut(Toolbar1, form, nullptr, 6);
}

void FrmToExcel::Form_Load()
{
    CenterFormInMdi(this);
}

void FrmToExcel::Config(FlexGridView *MGrid, const QString &TableName, const QString &Title)
{
    Config(MGrid ? MGrid->grid() : nullptr, TableName, Title);
}

void FrmToExcel::Config(FlexGridModel *MGrid, const QString &TableName, const QString &Title)
{
    if (!MGrid) {
        prompt(QStringLiteral("91 对象变量或 With 块变量未设置"), PromptIcon::Information);
        return;
    }
    Grid = MGrid;
    FlexGridModel &picker = *Grid1->grid();
    {
        FlexGridModel::BulkUpdate bulk(picker);
        const int cols = MGrid->Cols();
        picker.setCols(cols);
        const bool twoHeaderRows = MGrid->FixedRows() == 2;
        for (int c = 0; c < cols; ++c) {
            // Every column starts from the default width, so that a column hidden for an earlier grid shows again.
            picker.setColWidth(c, -1);
            QString header = MGrid->TextMatrix(0, c);
            picker.setFixedAlignment(c, MGrid->FixedAlignment(c));
            picker.setTextMatrix(1, c, kTick);
            if (twoHeaderRows) {
                const QString second = MGrid->TextMatrix(1, c);
                if (trimBlanks(second) != trimBlanks(header))
                    header += QLatin1Char('(') + second + QLatin1Char(')');
            }
            picker.setTextMatrix(0, c, header);
        }
        FitGridColumnsToTextKeepWidth(picker, this);
        // A column without a header can be neither seen nor exported.
        for (int c = 0; c < cols; ++c) {
            if (picker.TextMatrix(0, c).isEmpty()) {
                picker.setColWidth(c, 0);
                picker.setTextMatrix(1, c, QString());
            }
        }
    }
    Text1[1]->setText(Title);
    Text1[2]->setText(TableName);
}

void FrmToExcel::Toolbar1_ButtonClick(const QString &key)
{
    if (key == QStringLiteral("输出")) {
        if (Text1[1]->text().isEmpty() || Text1[2]->text().isEmpty()) {
            prompt(QStringLiteral("请输入标题内容"));
            return;
        }
        if (To_Execl(Grid, Text1[1]->text(), Text1[2]->text()))
            done(QDialog::Accepted);
        else if (!ExportError.isEmpty())
            prompt(QStringLiteral("输出到Execl失败: ") + ExportError, PromptIcon::Information);
    } else if (key == QStringLiteral("退出")) {
        Unload();
    }
}

bool FrmToExcel::To_Execl(FlexGridModel *grid, const QString &, const QString &)
{
    GridExportWorkbookRequest request;
    request.sheetName = Text1[2]->text();
    request.title = Text1[1]->text();
    request.secondTitle = Tag;
    request.printDate = QDate::currentDate();
    const FlexGridModel *picker = Grid1->grid();
    for (int c = 0; grid && c < grid->Cols(); ++c) {
        if (c < picker->Cols() && !picker->TextMatrix(1, c).isEmpty())
            request.columns << c;
    }
    return exportWorkbook([&](const QString &fileName, QString *written) {
        if (!grid) {
            ExportError = QStringLiteral("没有指定要输出的表格");
            return false;
        }
        request.fileName = fileName;
        return WriteGridExportWorkbook(*grid, request, &ExportError, written);
    });
}

void FrmToExcel::Unload()
{
    done(QDialog::Rejected);
}

void FrmToExcel::done(int result)
{
    // The Tag lasts while the dialog is open: the next use starts without one.
    Tag.clear();
    QDialog::done(result);
    if (g_instance == this)
        g_instance = nullptr;
    deleteLater();
}
