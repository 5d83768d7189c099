#include "FrmExportExcelFile.h"

#include "FlexGridView.h"
#include "Prompter.h"
#include "XlsxExport.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

FrmExportExcelFile::FrmExportExcelFile(QWidget *parent) : ExcelExportDialog(parent)
{
    setObjectName(QStringLiteral("frm输出到Excel文件"));
    setWindowTitle(QStringLiteral("输出到Excel文件"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(520, 300);

    auto *form = new QGridLayout;
    const char *labels[] = {"Excel文件路径/文件名", "主标题", "Excel表名", "标题2"};
    for (int i = 0; i < 4; ++i) {
        Label1[i] = new QLabel(QString::fromUtf8(labels[i]), this);
        Text1[i] = new QLineEdit(i == 0 ? QString() : QStringLiteral("Text1"), this);
        Text1[i]->setObjectName(QStringLiteral("Text1(%1)").arg(i));
        Label1[i]->setBuddy(Text1[i]);
    }
    // File, then title and second title, then the sheet name.
    const int order[] = {0, 1, 3, 2};
    for (int row = 0; row < 4; ++row) {
        form->addWidget(Label1[order[row]], row, 0);
        form->addWidget(Text1[order[row]], row, 1);
    }
    makeSharedControls(Text1[0], form, QStringLiteral("启动Excel"));
    form->addWidget(Check1, 4, 1);

    Command2 = new QPushButton(QStringLiteral("输出"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command3 = new QPushButton(QStringLiteral("取消"), this);
    Command3->setObjectName(QStringLiteral("Command3"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Command2);
    buttons->addWidget(Command3);
    layOut(nullptr, form, buttons, 9);

    connect(Command2, &QPushButton::clicked, this, &FrmExportExcelFile::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &FrmExportExcelFile::Command3_Click);
}

void FrmExportExcelFile::Command2_Click()
{
    if (To_Execl(Grid, Text1[1]->text(), Text1[2]->text()))
        accept();
    else if (!ExportError.isEmpty())
        prompt(QStringLiteral("输出到Execl失败"), PromptIcon::None);
}

void FrmExportExcelFile::Command3_Click()
{
    reject();
}

bool FrmExportExcelFile::To_Execl(FlexGridModel *grid, const QString &, const QString &)
{
    CellGridWorkbookRequest request;
    request.sheetName = Text1[2]->text();
    request.title = Text1[1]->text();
    request.secondTitle = Text1[3]->text();
    request.markSecondColumn = Tag == QStringLiteral("维修养护项目设置");
    return exportWorkbook([&](const QString &fileName, QString *written) {
        request.fileName = fileName;
        return WriteCellGridWorkbook(grid, request, &ExportError, written);
    });
}
