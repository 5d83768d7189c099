#include "FrmIssueRecords.h"

#include "BillBooks.h"
#include "DateEntry.h"
#include "FlexGridView.h"
#include "FrmToExcel.h"
#include "GridHelpers.h"
#include "IssueDepartments.h"
#include "IssueRecordsQuery.h"
#include "IssueUndo.h"
#include "MdiWorkArea.h"
#include "PrinterSurface.h"
#include "Prompter.h"
#include "Session.h"
#include "WidgetHelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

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

// ---------------------------------------------------------------------------------------------------------------
// ListPreviewWindow

ListPreviewWindow::ListPreviewWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("ListPreviewWindow"));
    setWindowTitle(QStringLiteral("票据领用清单"));
    auto *scroll = new QScrollArea(this);
    Picture2 = new PrintPreviewCanvas;
    Picture2->setObjectName(QStringLiteral("Picture2"));
    scroll->setWidget(Picture2);
    scroll->setBackgroundRole(QPalette::Dark);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    resize(820, 640);
}

void ListPreviewWindow::showList(const IssueListData &data)
{
    // An A4 page less its margins, growing downwards so that the whole list stands on one sheet.
    ImageSurface surface(QSizeF(10772, 15704), 96.0, true);
    DrawIssueListPrintout(surface, IssueListLayout::Preview, data);
    Picture2->setPages(surface);
    Picture2->resize(Picture2->sizeHint());
    show();
    raise();
    activateWindow();
    Tag = QStringLiteral("票据领用记录");
}

// ---------------------------------------------------------------------------------------------------------------
// FrmIssueRecords

FrmIssueRecords::FrmIssueRecords(QWidget *parent) : WorkingWindow(parent)
{
    setObjectName(kWindowName);
    setWindowTitle(QStringLiteral("票据领用记录"));

    const auto named = [](QWidget *w, const char *name) {
        w->setObjectName(QString::fromUtf8(name));
        return w;
    };
    Label1[0] = new QLabel(QStringLiteral("领用记录"), this);
    Label1[1] = new QLabel(QStringLiteral("日期范围  从"), this);
    Label1[2] = new QLabel(QStringLiteral("到"), this);
    Label1[3] = new QLabel(QStringLiteral("领用记录明细"), this);
    for (int i = 0; i < 4; ++i)
        Label1[i]->setObjectName(QStringLiteral("Label1_%1").arg(i));
    MSFlexGrid1 = new FlexGridView(this);
    named(MSFlexGrid1, "MSFlexGrid1");
    MSFlexGrid2 = new FlexGridView(this);
    named(MSFlexGrid2, "MSFlexGrid2");

    Picture2 = named(new QWidget(this), "Picture2");
    for (int i = 0; i < 2; ++i) {
        DTPicker1[i] = new QDateEdit(Picture2);
        MakeDateTypeable(DTPicker1[i]);
        DTPicker1[i]->setObjectName(QStringLiteral("DTPicker1_%1").arg(i));
        DTPicker1[i]->setCalendarPopup(true);
        DTPicker1[i]->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    }
    Command1 = new QPushButton(QStringLiteral("刷新列表"), Picture2);
    named(Command1, "Command1");
    Check1 = new QCheckBox(QStringLiteral("选择部门"), Picture2);
    named(Check1, "Check1");
    Text1 = new QLineEdit(Picture2);
    named(Text1, "Text1");
    Text1->setReadOnly(true);
    Command5 = new QToolButton(Picture2);
    named(Command5, "Command5");
    Command5->setIcon(StandardIcon(QStyle::SP_ArrowUp));
    Command5->setEnabled(false);
    LabelGroup = new QLabel(QStringLiteral("票据管理人"), Picture2);
    named(LabelGroup, "LabelGroup");
    Combo1 = new QComboBox(Picture2);
    named(Combo1, "Combo1");
    Combo1->setMinimumContentsLength(10);

    auto *query = new QVBoxLayout(Picture2);
    query->setContentsMargins(0, 0, 0, 0);
    auto *dates = new QHBoxLayout;
    dates->addWidget(Label1[1]);
    dates->addWidget(DTPicker1[0]);
    dates->addWidget(Label1[2]);
    dates->addWidget(DTPicker1[1]);
    dates->addWidget(Command1);
    dates->addStretch();
    auto *department = new QHBoxLayout;
    department->addWidget(LabelGroup);
    department->addWidget(Combo1);
    department->addWidget(Check1);
    department->addWidget(Text1, 1);
    department->addWidget(Command5);
    query->addLayout(dates);
    query->addLayout(department);

    TreeView1 = new QTreeWidget(this);
    named(TreeView1, "TreeView1");
    TreeView1->setHeaderHidden(true);
    TreeView1->setRootIsDecorated(false);
    TreeView1->resize(300, 220);
    TreeView1->hide();

    Picture1 = named(new QWidget(this), "Picture1");
    Command7 = new QPushButton(QStringLiteral("撤销领用"), Picture1);
    named(Command7, "Command7");
    Command4 = new QPushButton(QStringLiteral("导出至Excel"), Picture1);
    named(Command4, "Command4");
    Command6 = new QPushButton(QStringLiteral("打印预览"), Picture1);
    named(Command6, "Command6");
    Command2 = new QPushButton(QStringLiteral("打印领用清单"), Picture1);
    named(Command2, "Command2");
    Command3 = new QPushButton(QStringLiteral("退出"), Picture1);
    named(Command3, "Command3");
    Command6->setEnabled(false);
    Command2->setEnabled(false);
    auto *actions = new QHBoxLayout(Picture1);
    actions->setContentsMargins(0, 0, 0, 0);
    for (QPushButton *b : {Command7, Command4, Command6, Command2, Command3})
        actions->addWidget(b);

    StatusBar2 = MakeStatusBar(this, QStringLiteral("StatusBar2"), 6, QStringLiteral("StatusBar2_Panel"),
                               [](int n) { return n % 2 == 0 ? 1 : 0; });

    auto *left = new QVBoxLayout;
    left->addWidget(Label1[0]);
    left->addWidget(MSFlexGrid1, 1);
    left->addWidget(Picture2);
    auto *right = new QVBoxLayout;
    right->addWidget(Label1[3]);
    right->addWidget(MSFlexGrid2, 1);
    right->addWidget(Picture1, 0, Qt::AlignHCenter);
    auto *grids = new QHBoxLayout;
    grids->addLayout(left, 2);
    grids->addLayout(right, 3);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(3, 3, 3, 0);
    outer->addLayout(grids, 1);
    outer->addWidget(StatusBar2);

    const TextWidthTwips width = textWidthMeasure(this);
    SetupIssueRecordGrid(*MSFlexGrid1->grid(), width);
    SetupIssueBookGrid(*MSFlexGrid2->grid(), width);
    resize(1100, 600);

    connect(Combo1, &QComboBox::activated, this, [this] { Combo1_Click(); });
    connect(Check1, &QCheckBox::toggled, this, [this] { Check1_Click(); });
    connect(Command5, &QToolButton::clicked, this, [this] { Command5_Click(); });
    connect(TreeView1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) { TreeView1_NodeClick(item); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(MSFlexGrid1, &FlexGridView::Click, this, [this] { MSFlexGrid1_Click(); });
    // The books always belong to the current record, also when the keyboard moves the current row.
    connect(MSFlexGrid1->grid(), &FlexGridModel::cursorChanged, this, [this] {
        const FlexGridModel &g = *MSFlexGrid1->grid();
        if (m_detailsRow >= 0 && g.Row() >= g.FixedRows() && g.Row() != m_detailsRow)
            MSFlexGrid1_Click();
    });
    connect(Command4, &QPushButton::clicked, this, [this] { Command4_Click(); });
    connect(Command7, &QPushButton::clicked, this, [this] { Command7_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(Command6, &QPushButton::clicked, this, [this] { Command6_Click(); });
    connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
}

FrmIssueRecords::~FrmIssueRecords() = default;

void FrmIssueRecords::set管理人ID(qint64 groupId)
{
    m_groupId = groupId;
    if (!m_loaded)
        return; // the loading keeps it
    selectGroupInList(groupId);
    LoadIssueRecordDepartmentTree();
}

void FrmIssueRecords::setHandedOverDepartment(const QString &departmentCode)
{
    MSFlexGrid1->setTag(departmentCode);
}

void FrmIssueRecords::Form_Load()
{
    ShowLoginInPanels(StatusBar2, QStringLiteral("StatusBar2_Panel"));

    const int year = QDate::currentDate().year();
    DTPicker1[0]->setDate(QDate(year, 1, 1));
    DTPicker1[1]->setDate(QDate(year, 12, 31));

    LoadManagerGroupList();
    if (m_groupId)
        selectGroupInList(*m_groupId);
    else if (Combo1->count() > 0)
        m_groupId = Combo1->itemData(0).toLongLong();
    else
        prompt(QStringLiteral("您的岗位不是任何票据管理人组的领用成员，没有可查询的领用记录。"),
               PromptIcon::Information, kPromptTitle, PromptButtons::Ok, this);
    LoadIssueRecordDepartmentTree();

    for (FlexGridView *g : {MSFlexGrid1, MSFlexGrid2})
        for (int c = 0; c < g->grid()->Cols(); ++c)
            g->grid()->setFixedAlignment(c, flexAlignCenterCenter);
    m_loaded = true;
}

void FrmIssueRecords::LoadManagerGroupList()
{
    Combo1->clear();
    for (const ManagerGroup &g :
         LoadManagerGroups(sharedDb(), session().loginContext.LoginPostCode, ManagerRight::Issue))
        Combo1->addItem(g.shown(), g.id);
}

void FrmIssueRecords::selectGroupInList(qint64 groupId)
{
    // A group the issue window handed over may be one this post does not list (its membership ended meanwhile).
    SelectComboData(Combo1, groupId, [&] { return LoadManagerGroup(sharedDb(), groupId).shown(); });
}

void FrmIssueRecords::Combo1_Click()
{
    if (Combo1->currentIndex() < 0)
        return;
    const qint64 chosen = Combo1->currentData().toLongLong();
    if (m_groupId == chosen)
        return;
    m_groupId = chosen;
    try {
        LoadIssueRecordDepartmentTree();
    } catch (const DbError &e) {
        prompt(e.description(), PromptIcon::Critical, kPromptTitle, PromptButtons::Ok, this);
        return;
    }
    Command1_Click();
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
    FlexGridModel &books = *MSFlexGrid2->grid();
    const TextWidthTwips width = textWidthMeasure(this);
    FillIssueBookGrid(books, {}, width);
    if (Check1->isChecked() && Text1->text().isEmpty()) {
        prompt(QStringLiteral("请选择部门"), PromptIcon::None, QString(), PromptButtons::Ok, this);
        return;
    }
    if (RefuseReversedDateRange(DTPicker1[0]->date(), DTPicker1[1]->date(), this))
        return;
    IssueRecordFilter filter;
    filter.from = DTPicker1[0]->date();
    filter.to = DTPicker1[1]->date();
    if (Check1->isChecked())
        filter.departmentCode = chosenDepartmentCode();
    ListWidths widths = IssueRecordListWidths(width);
    GridRows rows(IssueRecordColumns::Count_);
    if (m_groupId) {
        filter.groupId = *m_groupId;
        try {
            rows = ReadIssueRecordList(sharedDb(), filter, &widths);
        } catch (const DbError &e) {
            prompt(e.description(), PromptIcon::Critical, kPromptTitle, PromptButtons::Ok, this);
            return;
        }
    }
    m_detailsRow = -1;
    const bool any = rows.rows() > 0;
    FillIssueRecordGrid(records, std::move(rows), widths);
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
    m_detailsRow = row;
    records.setRow(row);
    records.setCol(0);
    records.setColSel(records.Cols() - 1);
    Command2->setEnabled(true);
    Command6->setEnabled(true);
    QList<IssueBookRow> rows;
    try {
        rows = QueryIssueRecordBooks(sharedDb(), records.TextMatrix(row, 1));
    } catch (const DbError &e) {
        prompt(e.description(), PromptIcon::Critical, kPromptTitle, PromptButtons::Ok, this);
    }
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
    std::unique_ptr<PrintSurface> surface = createPrinterSurface
                                                ? createPrinterSurface()
                                                : std::make_unique<PrinterSurface>(QStringLiteral("票据领用清单"));
    DrawIssueListPrintout(*surface, IssueListLayout::Reprint, issueListData(IssueListLayout::Reprint));
}

void FrmIssueRecords::Command6_Click()
{
    if (!m_preview)
        m_preview = new ListPreviewWindow(this);
    m_preview->showList(issueListData(IssueListLayout::Preview));
}

void FrmIssueRecords::Command3_Click()
{
    CloseWindowFrame(this);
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
    FrmIssueRecords *window = OpenChildWindow<FrmIssueRecords>();
    QMdiSubWindow *sub = window ? qobject_cast<QMdiSubWindow *>(window->parentWidget()) : nullptr;
    const bool created = !window;
    try {
        if (window) {
            if (withGroup)
                window->set管理人ID(groupId);
        } else {
            window = MakeRegisteredWindow<FrmIssueRecords>(kWindowName);
            window->setAttribute(Qt::WA_DeleteOnClose);
            if (withGroup)
                window->set管理人ID(groupId);
            sub = AddToWorkArea(window);
            // Loaded before it is shown: its first activation finds the tree and the handed-over department.
            window->Form_Load();
        }
    } catch (const DbError &e) {
        prompt(QStringLiteral("打开窗口“票据领用记录”失败：") + e.description(), PromptIcon::Critical, kPromptTitle);
        if (window)
            (sub ? static_cast<QWidget *>(sub) : window)->close();
        return nullptr;
    }
    if (withDepartment && withGroup) {
        window->setHandedOverDepartment(departmentCode);
        window->Check1->setChecked(true);
    }
    if (created)
        ShowInWorkArea(sub);
    BringWindowToFront(window);
    return window;
}
