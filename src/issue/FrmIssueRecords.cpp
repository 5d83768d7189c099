#include "FrmIssueRecords.h"

#include "FlexGridView.h"
#include "FrmToExcel.h"
#include "GridHelpers.h"
#include "IssueDepartments.h"
#include "IssueUndo.h"
#include "MdiWorkArea.h"
#include "PrintSurface.h"
#include "Prompter.h"
#include "Session.h"
#include "WidgetHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>

namespace {

const QString kWindowName = QStringLiteral("Frm票据领用记录");
const QString kPromptTitle = QStringLiteral("系统提示");
const QString kExportName = QStringLiteral("票据领用记录列表");
constexpr int kKeyRole = Qt::UserRole;

QString recordCell(const FlexGridModel &grid, int col)
{
    return grid.Row() >= grid.FixedRows() ? grid.TextMatrix(grid.Row(), col) : QString();
}

} // namespace

FrmIssueRecords::FrmIssueRecords(QWidget *parent)
    : RecordsWindow({kWindowName, QStringLiteral("票据领用记录"), QStringLiteral("领用记录"),
                     QStringLiteral("领用记录明细"), QStringLiteral("日期范围  从"), QStringLiteral("DTPicker1_"),
                     QStringLiteral("票据管理人"), QStringLiteral("Combo1"), true, true, ManagerRight::Issue},
                    parent)
{
    Text1 = named(new QLineEdit(Picture2), QStringLiteral("Text1"));
    Text1->setReadOnly(true);
    Command5 = named(new QToolButton(Picture2), QStringLiteral("Command5"));
    Command5->setIcon(StandardIcon(QStyle::SP_ArrowUp));
    Command5->setEnabled(false);
    m_dateRow->addWidget(Command1);
    m_dateRow->addStretch();
    m_departmentRow->addWidget(Text1, 1);
    m_departmentRow->addWidget(Command5);

    TreeView1 = named(new QTreeWidget(this), QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setRootIsDecorated(false);
    TreeView1->resize(300, 220);
    TreeView1->hide();

    Command7 = named(new QPushButton(QStringLiteral("撤销领用"), Picture1), QStringLiteral("Command7"));
    Command4 = named(new QPushButton(QStringLiteral("导出至Excel"), Picture1), QStringLiteral("Command4"));
    Command6 = named(new QPushButton(QStringLiteral("打印预览"), Picture1), QStringLiteral("Command6"));
    Command2 = named(new QPushButton(QStringLiteral("打印领用清单"), Picture1), QStringLiteral("Command2"));
    Command6->setEnabled(false);
    Command2->setEnabled(false);
    for (QPushButton *b : {Command7, Command4, Command6, Command2, Command3})
        m_buttonRow->addWidget(b);

    const TextWidthTwips width = textWidthMeasure(this);
    SetupIssueRecordGrid(*MSFlexGrid1->grid(), width);
    SetupIssueBookGrid(*MSFlexGrid2->grid(), width);
    resize(1100, 600);

    connect(Check1, &QCheckBox::toggled, this, [this] { Check1_Click(); });
    connect(Command5, &QToolButton::clicked, this, [this] { Command5_Click(); });
    connect(TreeView1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) { TreeView1_NodeClick(item); });
    connect(Command4, &QPushButton::clicked, this, [this] { Command4_Click(); });
    connect(Command7, &QPushButton::clicked, this, [this] { Command7_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(Command6, &QPushButton::clicked, this, [this] { Command6_Click(); });
}

FrmIssueRecords::~FrmIssueRecords() = default;

void FrmIssueRecords::Form_Load()
{
    loadGroups();
    if (!m_groupId)
        prompt(QStringLiteral("您的岗位不是任何票据管理人组的领用成员，没有可查询的领用记录。"),
               PromptIcon::Information, kPromptTitle, PromptButtons::Ok, this);
    LoadIssueRecordDepartmentTree();
    m_loaded = true;
}

void FrmIssueRecords::LoadIssueRecordDepartmentTree()
{
    const QString before = chosenDepartmentCode();
    TreeView1->clear();
    QTreeWidgetItem *keep = nullptr;
    if (m_groupId) {
        const QIcon icon = StandardIcon(QStyle::SP_DirIcon);
        for (const IssueDepartment &d : LoadIssueDepartments(sharedDb(), *m_groupId)) {
            auto *item = new QTreeWidgetItem(TreeView1, QStringList{d.text()});
            item->setData(0, kKeyRole, d.key());
            item->setIcon(0, icon);
            if (!before.isEmpty() && d.code == before && !keep)
                keep = item;
        }
    }
    // The chosen department stays chosen when the new group serves it too.
    if (keep) {
        TreeView1->setCurrentItem(keep);
        Text1->setText(keep->text(0));
    } else {
        TreeView1->setCurrentItem(nullptr);
        Text1->clear();
    }
}

QString FrmIssueRecords::chosenDepartmentCode() const
{
    const QTreeWidgetItem *node = TreeView1->currentItem();
    return node ? IssueDepartmentCodeFromKey(node->data(0, kKeyRole).toString()) : QString();
}

void FrmIssueRecords::Form_Activate()
{
    const QString handed = MSFlexGrid1->Tag();
    if (!handed.isEmpty()) {
        const QString key = QStringLiteral("$") + handed;
        for (int i = 0; i < TreeView1->topLevelItemCount(); ++i) {
            QTreeWidgetItem *node = TreeView1->topLevelItem(i);
            if (node->data(0, kKeyRole).toString() == key) {
                TreeView1->setCurrentItem(node);
                Text1->setText(node->text(0));
                break;
            }
        }
        Check1->setChecked(true);
    }
    Command1_Click();
}

void FrmIssueRecords::Check1_Click()
{
    Command5->setEnabled(Check1->isChecked());
}

void FrmIssueRecords::Command5_Click()
{
    if (TreeView1->isVisible()) {
        TreeView1->hide();
        return;
    }
    Form_Resize();
    TreeView1->show();
    TreeView1->raise();
}

void FrmIssueRecords::TreeView1_NodeClick(QTreeWidgetItem *node)
{
    if (!node)
        return;
    TreeView1->setCurrentItem(node);
    Text1->setText(node->text(0));
    TreeView1->hide();
}

void FrmIssueRecords::Command1_Click()
{
    FlexGridModel &records = *MSFlexGrid1->grid();
    const TextWidthTwips width = textWidthMeasure(this);
    FillIssueBookGrid(*MSFlexGrid2->grid(), {}, width);
    const std::optional<RecordListFilter> filter = chosenFilter(!Text1->text().isEmpty(), chosenDepartmentCode());
    if (!filter)
        return;
    ListWidths widths = IssueRecordListWidths(width);
    GridRows rows(IssueRecordColumns::Count_);
    if (m_groupId && !readOrTell([&] { rows = ReadIssueRecordList(sharedDb(), *filter, &widths); }))
        return;
    m_chosenRow = -1;
    const bool any = rows.rows() > 0;
    FillRecordListGrid(records, std::move(rows), widths);
    if (any) {
        records.setRow(1);
        MSFlexGrid1_Click();
    }
}

void FrmIssueRecords::MSFlexGrid1_Click()
{
    FlexGridModel &records = *MSFlexGrid1->grid();
    if (records.Rows() <= records.FixedRows())
        return;
    const int row = qMax(records.Row(), records.FixedRows());
    m_chosenRow = row;
    records.setRow(row);
    records.setCol(0);
    records.setColSel(records.Cols() - 1);
    Command2->setEnabled(true);
    Command6->setEnabled(true);
    QList<IssueBookRow> rows;
    readOrTell([&] { rows = QueryIssueRecordBooks(sharedDb(), records.TextMatrix(row, 1)); });
    FillIssueBookGrid(*MSFlexGrid2->grid(), rows, textWidthMeasure(this));
}

void FrmIssueRecords::Command4_Click()
{
    try {
        FrmToExcel *dialog = ExcelExportFormInstance();
        dialog->Text1[1]->setText(kExportName);
        dialog->Text1[2]->setText(kExportName);
        dialog->Config(MSFlexGrid2, kExportName, kExportName);
        dialog->show();
        dialog->raise();
    } catch (const std::exception &e) {
        prompt(QStringLiteral("%1 %2").arg(0).arg(QString::fromUtf8(e.what())), PromptIcon::Information, {},
               PromptButtons::Ok, this);
    }
}

void FrmIssueRecords::Command7_Click()
{
    const FlexGridModel &records = *MSFlexGrid1->grid();
    const QString question = IssueUndoQuestion(recordCell(records, 3), recordCell(records, 4), recordCell(records, 2),
                                               recordCell(records, 5));
    if (prompt(question, PromptIcon::Question, kPromptTitle, PromptButtons::YesNo, this) != PromptAnswer::Yes)
        return;
    const QString number = recordCell(records, 1);
    if (number.isEmpty())
        return; // no record listed: nothing to undo
    IssueUndoResult result;
    try {
        const WaitCursor wait;
        result = UndoIssue(sharedDb(), number);
    } catch (const DbError &e) {
        prompt(QStringLiteral("撤销领用没有完成，数据未作任何改动：") + e.description(), PromptIcon::Critical,
               kPromptTitle, PromptButtons::Ok, this);
        return;
    }
    if (result.outcome == IssueUndoOutcome::NoBooks)
        return;
    prompt(result.message, PromptIcon::Information, kPromptTitle, PromptButtons::Ok, this);
    if (result.outcome == IssueUndoOutcome::Undone || result.outcome == IssueUndoOutcome::RecordMissing) {
        FillIssueBookGrid(*MSFlexGrid2->grid(), {}, textWidthMeasure(this));
        Command1_Click();
    }
}

IssueListData FrmIssueRecords::issueListData(IssueListLayout layout) const
{
    const FlexGridModel &records = *MSFlexGrid1->grid();
    IssueListData data;
    data.recordNumber = recordCell(records, 1);
    data.issueDate = recordCell(records, 2);
    data.department = recordCell(records, 3);
    data.recipient = recordCell(records, 4);
    data.rows = IssueListRowsFromGrid(*MSFlexGrid2->grid());
    data.total = layout == IssueListLayout::Reprint ? IssueListReprintTotal(data.rows) : recordCell(records, 6);
    return data;
}

void FrmIssueRecords::Command2_Click()
{
    const WaitCursor wait;
    DrawIssueListPrintout(*printer(QStringLiteral("票据领用清单")), IssueListLayout::Reprint,
                          issueListData(IssueListLayout::Reprint));
}

void FrmIssueRecords::Command6_Click()
{
    const IssueListData data = issueListData(IssueListLayout::Preview);
    showPreview(QStringLiteral("ListPreviewWindow"), QStringLiteral("票据领用清单"),
                [&](PrintSurface &surface) { DrawIssueListPrintout(surface, IssueListLayout::Preview, data); });
}

void FrmIssueRecords::resizeEvent(QResizeEvent *event)
{
    WorkingWindow::resizeEvent(event);
    Form_Resize();
}

// The layouts place the grids and panels; the department tree opens upwards from the department box.
void FrmIssueRecords::Form_Resize()
{
    if (!TreeView1 || !Text1)
        return;
    const QPoint at = Text1->mapTo(this, QPoint(0, 0));
    TreeView1->resize(qMax(Text1->width() + Command5->width(), 240), TreeView1->height());
    TreeView1->move(at.x(), qMax(0, at.y() - TreeView1->height()));
}

// ---------------------------------------------------------------------------------------------------------------

FrmIssueRecords *OpenIssueRecordsWindow(qint64 groupId, bool withDepartment, const QString &departmentCode)
{
    // An issue window without a chosen group (0) hands none over: the records window keeps its own choice, or
    // offers the groups of the post as it does from the menu.
    const bool withGroup = groupId > 0;
    return static_cast<FrmIssueRecords *>(OpenRecordsWindow(
        OpenChildWindow<FrmIssueRecords>(), [] { return MakeRegisteredWindow<FrmIssueRecords>(kWindowName); },
        [&](RecordsWindow &window, bool) {
            if (withGroup)
                window.set管理人ID(groupId);
            if (withDepartment && withGroup) {
                window.setHandedOverDepartment(departmentCode);
                window.Check1->setChecked(true);
            }
        }));
}
