/*
 * Drives a window that issues stock bill books to a department and recipient. Choosing a group in
 * Combo4 loads its bill types, tax-control machines and departments. Choosing a type, and for
 * tax-control types also a machine, loads the in-stock books into the left grid. The user marks
 * books there, moves them with > into the issue list on the right and moves single rows back with
 * <. Books, marks and the issue list live in m_lists, and showBooks, showMarks and showIssueList
 * redraw the grids from it. Command2 validates the choices and saves through IssueBooks, keeps the
 * saved list in m_savedIssue for printing and empties the issue list.
 */
#include "FrmBillIssue.h"

#include "DateEntry.h"
#include "FlexGridView.h"
#include "FrmIssueRecords.h"
#include "FrmReceiptLookup.h"
#include "GridHelpers.h"
#include "IssueDepartments.h"
#include "IssueListPrintout.h"
#include "MdiWorkArea.h"
#include "PrinterSurface.h"
#include "Prompter.h"
#include "Session.h"
#include "WidgetHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Shown in the record-number box while Check1 is checked; Command2 then asks IssueBooks for
// automatic numbering.
const QString kAutoNumber = QStringLiteral("<保存时自动生成>");
// The two captions of Command5 also hold the mode: newIssueMode compares the caption with
// kCancelNew, so the mode changes only through these texts.
const QString kNewIssue = QStringLiteral("新增领用");
const QString kCancelNew = QStringLiteral("取消新增");
// Appended after the loaded types, so its index equals m_types.size(); every check of the form
// index < m_types.size() treats it as no particular type.
const QString kAllTypes = QStringLiteral("全部");
// Colours and text of a marked row's 选择 cell (column 1), written and cleared only by showMarks.
const QColor kMarkBack(187, 204, 250);
const QColor kMarkFore(237, 28, 36);
const QString kMark = QStringLiteral("√");
// Must match the number of |-separated headings in each grid's format string: 9 for the book grid,
// 8 for the issue list.
constexpr int kBookCols = 9;
constexpr int kIssueCols = 8;
} // namespace

FrmBillIssue::FrmBillIssue(QWidget *parent) : WorkingWindow(parent)
{
    setObjectName(QStringLiteral("frm票据领用"));
    setWindowTitle(QStringLiteral("票据领用"));
    buildControls();
    resize(1100, 680);
}

FrmBillIssue::~FrmBillIssue() = default;

void FrmBillIssue::buildControls()
{
    auto *root = new QVBoxLayout(this);

    auto *top = new QHBoxLayout;
    // Combo4 holds the management groups with their ids as item data, Combo1 the bill types and
    // Combo2 the tax-control machines; Combo2 stays disabled until Combo1_Click picks a
    // tax-control type.
    Combo4 = named(new QComboBox(this), QStringLiteral("Combo4"));
    Combo4->setEditable(true);
    Combo1 = named(new QComboBox(this), QStringLiteral("Combo1"));
    Combo1->setEditable(true);
    Combo2 = named(new QComboBox(this), QStringLiteral("Combo2"));
    Combo2->setEnabled(false);
    for (QComboBox *c : {Combo4, Combo1, Combo2})
        c->setMinimumWidth(160);
    top->addWidget(named(new QLabel(QStringLiteral("票据管理组"), this), QStringLiteral("Label1_10")));
    top->addWidget(Combo4);
    top->addWidget(named(new QLabel(QStringLiteral("票据类型"), this), QStringLiteral("Label1_0")));
    top->addWidget(Combo1);
    top->addWidget(named(new QLabel(QStringLiteral("请选择税控机编号"), this), QStringLiteral("Label1_8")));
    top->addWidget(Combo2);
    top->addStretch();
    root->addLayout(top);

    root->addWidget(named(new QLabel(QStringLiteral("在库票据清单（本）"), this), QStringLiteral("Label1_7")));
    auto *lists = new QHBoxLayout;
    MSFlexGrid1 = named(new FlexGridView(this), QStringLiteral("MSFlexGrid1"));
    MSFlexGrid2 = named(new FlexGridView(this), QStringLiteral("MSFlexGrid2"));
    auto *moveButtons = new QVBoxLayout;
    Command6 = named(new QPushButton(QStringLiteral(">"), this), QStringLiteral("Command6"));
    Command7 = named(new QPushButton(QStringLiteral("<"), this), QStringLiteral("Command7"));
    // > and < stay disabled until startNewIssue enables them; < also needs a non-empty issue list.
    Command6->setEnabled(false);
    Command7->setEnabled(false);
    moveButtons->addStretch();
    moveButtons->addWidget(Command6);
    moveButtons->addWidget(Command7);
    moveButtons->addStretch();
    lists->addWidget(MSFlexGrid1, 3);
    lists->addLayout(moveButtons);
    lists->addWidget(MSFlexGrid2, 2);
    root->addLayout(lists, 1);
    root->addWidget(named(
        new QLabel(QStringLiteral(
                       "按住[Shift]按钮，然后在列表中单击鼠标左键，可以选定多条数据。如果鼠标右键，则会清除所有选择。"),
                   this),
        QStringLiteral("Label1_9")));

    Frame1 = named(new QFrame(this), QStringLiteral("Frame1"));
    Frame1->setFrameShape(QFrame::StyledPanel);
    auto *f = new QGridLayout(Frame1);
    DTPicker1 = named(new QDateEdit(Frame1), QStringLiteral("DTPicker1"));
    MakeDateTypeable(DTPicker1);
    DTPicker1->setCalendarPopup(true);
    DTPicker1->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    Text5 = named(new QLineEdit(Frame1), QStringLiteral("Text5"));
    Command8 = named(new QToolButton(Frame1), QStringLiteral("Command8"));
    Command8->setArrowType(Qt::DownArrow);
    Combo3 = named(new QComboBox(Frame1), QStringLiteral("Combo3"));
    Combo3->setEditable(true);
    Text1 = named(new QLineEdit(Frame1), QStringLiteral("Text1"));
    Text2 = named(new QLineEdit(Frame1), QStringLiteral("Text2"));
    Text3 = named(new QLineEdit(Frame1), QStringLiteral("Text3"));
    // Starts read-only with the auto-number text, matching Check1, which starts checked.
    Text3->setText(kAutoNumber);
    Text3->setReadOnly(true);
    Check1 = named(new QCheckBox(QStringLiteral("自动生成编号"), Frame1), QStringLiteral("Check1"));
    Check1->setChecked(true);
    Option1_0 = named(new QRadioButton(QStringLiteral("领用时核销"), Frame1), QStringLiteral("Option1_0"));
    Option1_1 = named(new QRadioButton(QStringLiteral("领用时不核销"), Frame1), QStringLiteral("Option1_1"));
    // Not writing off at issue is the default; Command2 reads only Option1_0.
    Option1_1->setChecked(true);
    auto *department = new QHBoxLayout;
    department->setSpacing(0);
    department->addWidget(Text5);
    department->addWidget(Command8);
    f->addWidget(named(new QLabel(QStringLiteral("领用日期"), Frame1), QStringLiteral("Label1_1")), 0, 0);
    f->addWidget(DTPicker1, 0, 1);
    f->addWidget(named(new QLabel(QStringLiteral("领用部门"), Frame1), QStringLiteral("Label1_2")), 0, 2);
    f->addLayout(department, 0, 3);
    f->addWidget(named(new QLabel(QStringLiteral("领用人"), Frame1), QStringLiteral("Label1_3")), 0, 4);
    f->addWidget(Combo3, 0, 5);
    f->addWidget(named(new QLabel(QStringLiteral("领用数量"), Frame1), QStringLiteral("Label1_4")), 1, 0);
    f->addWidget(Text1, 1, 1);
    f->addWidget(named(new QLabel(QStringLiteral("领用票面金额合计"), Frame1), QStringLiteral("Label1_5")), 1, 2);
    f->addWidget(Text2, 1, 3);
    f->addWidget(named(new QLabel(QStringLiteral("记录编号"), Frame1), QStringLiteral("Label1_6")), 1, 4);
    f->addWidget(Text3, 1, 5);
    f->addWidget(Check1, 1, 6);
    f->addWidget(Option1_0, 2, 0);
    f->addWidget(Option1_1, 2, 1);
    f->addWidget(named(new QLabel(QStringLiteral("(只对定额票据有效）"), Frame1), QStringLiteral("Label1_11")), 2, 2);
    auto *buttons = new QHBoxLayout;
    Command5 = named(new QPushButton(kNewIssue, Frame1), QStringLiteral("Command5"));
    Command2 = named(new QPushButton(QStringLiteral("领用确认"), Frame1), QStringLiteral("Command2"));
    Command1 = named(new QPushButton(QStringLiteral("领用清单打印"), Frame1), QStringLiteral("Command1"));
    Command3 = named(new QPushButton(QStringLiteral("领用记录查询"), Frame1), QStringLiteral("Command3"));
    Command9 = named(new QPushButton(QStringLiteral("票据查询"), Frame1), QStringLiteral("Command9"));
    Command4 = named(new QPushButton(QStringLiteral("退出"), Frame1), QStringLiteral("Command4"));
    // Confirm and print are enabled only by startNewIssue.
    Command2->setEnabled(false);
    Command1->setEnabled(false);
    for (QPushButton *b : {Command5, Command2, Command1, Command3, Command9, Command4})
        buttons->addWidget(b);
    buttons->addStretch();
    f->addLayout(buttons, 3, 0, 1, 7);
    // The issue panel and the bill lookup share the place along the bottom; 票据查询 shows the lookup there.
    auto *lower = named(new QStackedWidget(this), QStringLiteral("LowerPanels"));
    lower->addWidget(Frame1);
    root->addWidget(lower);

    // Nine panels are made into m_panels. The lines below index panels 6, 7 and 8, so the count
    // must stay at least nine.
    StatusBar2 = MakeStatusBar(
        this, QStringLiteral("StatusBar2"), 9, QStringLiteral("StatusBar2_Panel"), [](int n) { return n == 7 ? 1 : 0; },
        m_panels);
    m_panels[6]->setText(QStringLiteral("票据领用"));
    root->addWidget(StatusBar2);
    // The last two panels are the status bar's own date and time: they follow the clock.
    StartPanelClock(m_panels[7], m_panels[8], QStringLiteral("HH:mm"));

    // The department tree drops down above the department box.
    TreeView1 = named(new QTreeWidget(this), QStringLiteral("TreeView1"));
    // The tree is a direct child of the window and sits in no layout: placeTree moves it by hand
    // over Text5, and it stays hidden until Text5_Change or Command8_Click shows it.
    TreeView1->setHeaderHidden(true);
    TreeView1->setRootIsDecorated(false);
    TreeView1->resize(320, 240);
    TreeView1->hide();

    // Grids.
    FlexGridModel *g1 = MSFlexGrid1->grid();
    // Each grid starts with only its heading row. Column 0 is fixed, so data rows begin at row 1
    // and book i sits in row i+1.
    g1->setRows(1);
    g1->setCols(kBookCols);
    g1->setFixedCols(1);
    g1->setFormatString(QStringLiteral("<序   |^选择|<票据类型              |<票据本编号       |<入库时间      "
                                       "|<编号范围                      |>份数 |<可用票据起始号|>金额     "));
    FlexGridModel *g2 = MSFlexGrid2->grid();
    g2->setRows(1);
    g2->setCols(kIssueCols);
    g2->setFixedCols(1);
    g2->setFormatString(
        QStringLiteral("序   |<票据类型         |<票据本编号           |<入库时间     |<票据号码范围              "
                       "|>份数   |<领用票据起始号码|>金额      "));

    // The lookup panel shares the stacked widget with Frame1. Its groupId callback reads m_groupId
    // when it is called, so it follows later group changes, and it gives no group while Combo4 has
    // no selection.
    Frame2 = new ReceiptLookupPanel(lower);
    lower->addWidget(Frame2);
    lower->setCurrentWidget(Frame1);
    Frame2->groupId = [this] { return Combo4->currentIndex() < 0 ? std::nullopt : std::optional<qint64>(m_groupId); };
    connect(Command9, &QPushButton::clicked, this, [this] { Frame2->Command9_Click(Frame1); });

    // activated is emitted only for a choice made by the user, not for setCurrentIndex, so code
    // that selects an item itself calls the matching _Click method directly.
    connect(Combo4, &QComboBox::activated, this, [this] { Combo4_Click(); });
    connect(Combo1, &QComboBox::activated, this, [this] { Combo1_Click(); });
    connect(Combo2, &QComboBox::activated, this, [this] { Combo2_Click(); });
    connect(Check1, &QCheckBox::clicked, this, [this] { Check1_Click(); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
    connect(Command4, &QPushButton::clicked, this, [this] { Command4_Click(); });
    connect(Command5, &QPushButton::clicked, this, [this] { Command5_Click(); });
    connect(Command6, &QPushButton::clicked, this, [this] { Command6_Click(); });
    connect(Command7, &QPushButton::clicked, this, [this] { Command7_Click(); });
    connect(Command8, &QToolButton::clicked, this, [this] { Command8_Click(); });
    // textChanged also fires on setText, so filling Text5 from code refilters the tree.
    connect(Text5, &QLineEdit::textChanged, this, [this] { Text5_Change(); });
    connect(TreeView1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) { TreeView1_NodeClick(item); });
    connect(MSFlexGrid1, &FlexGridView::MouseUp, this,
            [this](int button, int shift, double, double) { MSFlexGrid1_MouseUp(button, shift); });
    // The mouse-wheel hook lives only while the book grid has focus.
    connect(MSFlexGrid1, &FlexGridView::GotFocus, this, [this] {
        HookMouseWheel(MSFlexGrid1);
        setWheelTargetGrid(MSFlexGrid1);
    });
    connect(MSFlexGrid1, &FlexGridView::LostFocus, this, [this] { UnhookMouseWheel(MSFlexGrid1); });
    connect(MSFlexGrid2, &FlexGridView::Click, this, [this] { MSFlexGrid2_Click(); });
}

void FrmBillIssue::reportDbError(const DbError &e)
{
    // Shared by every load that can throw DbError; it only reports, and the caller decides whether
    // to stop.
    prompt(QStringLiteral("数据库操作失败：") + e.description(), PromptIcon::Critical, QStringLiteral("系统提示"),
           PromptButtons::Ok, this);
}

// ---------------------------------------------------------------------------------------------------------------
// Start, activation, closing

void FrmBillIssue::Form_Load()
{
    // Fills the status bar, sets today's date and loads the groups. With exactly one group, it is
    // selected and loaded, since setCurrentIndex alone does not emit activated.
    ShowLoginInPanels(StatusBar2, QStringLiteral("StatusBar2_Panel"));
    DTPicker1->setDate(QDate::currentDate());
    获取管理人ID();
    if (Combo4->count() == 1) {
        Combo4->setCurrentIndex(0);
        Combo4_Click();
    }
}

void FrmBillIssue::Form_Activate()
{
    // Each activation empties the book list and its grid, so the user must pick the type again to
    // reload books; the issue list is kept.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()); sub && !sub->isMaximized())
        sub->showMaximized();
    m_lists.clearBooks();
    showBooks();
}

void FrmBillIssue::Command4_Click()
{
    CloseWindowFrame(this);
}

// ---------------------------------------------------------------------------------------------------------------
// Group, type, machine

void FrmBillIssue::获取管理人ID()
{
    // On a database error the box keeps the groups added before the failure. The index is set to
    // -1 in every case, so nothing is loaded until a group is chosen.
    Combo4->clear();
    try {
        for (const ManagerGroup &g :
             LoadManagerGroups(sharedDb(), session().loginContext.LoginPostCode, ManagerRight::Issue))
            Combo4->addItem(g.name, g.id);
    } catch (const DbError &e) {
        reportDbError(e);
    }
    Combo4->setCurrentIndex(-1);
}

void FrmBillIssue::Combo4_Click()
{
    // All three loads run before any state changes, so a DbError leaves m_groupId, m_types and
    // both combos as they were and returns early.
    if (Combo4->currentIndex() < 0)
        return;
    try {
        const QList<CombinedBillType> types = LoadCombinedBillTypes(sharedDb(), Combo4->currentData().toLongLong());
        const QList<TaxControlMachine> machines =
            LoadValidMachinesForGroup(sharedDb(), Combo4->currentData().toLongLong(), QDateTime::currentDateTime());
        QHash<QString, QString> names;
        for (const IssueDepartment &d : LoadIssueDepartments(sharedDb(), Combo4->currentData().toLongLong()))
            names.insert(d.code, d.name);
        m_groupId = Combo4->currentData().toLongLong();
        m_types = types;
        Combo1->clear();
        for (const CombinedBillType &t : m_types)
            Combo1->addItem(t.name);
        Combo1->addItem(kAllTypes);
        Combo1->setCurrentIndex(-1);
        Combo2->clear();
        // Each entry is the machine code, a space, then the department name. Combo2_Click and
        // 发票本列表 take the text up to the first space as the code, so a code containing a space
        // would be cut short: "M1 Sales" gives "M1".
        for (const TaxControlMachine &m : machines) {
            // A machine whose department is not in the department table shows "无使用单位".
            const auto name = names.constFind(m.department);
            Combo2->addItem(m.code + QLatin1Char(' ')
                            + (name == names.constEnd() || name->isEmpty() ? QStringLiteral("无使用单位") : *name));
        }
        Combo2->setCurrentIndex(-1);
    } catch (const DbError &e) {
        reportDbError(e);
        return;
    }
    // Reached only after a successful load. A new group resets the totals and date, reloads the
    // department tree and empties both lists.
    Text1->setText(QStringLiteral("0"));
    Text2->setText(QStringLiteral("0"));
    DTPicker1->setDate(QDate::currentDate());
    LoadIssueDepartmentTree();
    m_lists.clearBooks();
    m_lists.clearIssueList();
    showBooks();
    showIssueList();
}

void FrmBillIssue::Combo1_Click()
{
    const int index = Combo1->currentIndex();
    // An index of -1 is ignored. The index may equal m_types.size(), which is the 全部 entry.
    if (index < 0)
        return;
    m_lists.clearBooks();
    showBooks();
    // In new-issue mode the issue list is kept, so books already chosen under another type survive
    // the type change.
    if (!newIssueMode()) {
        m_lists.clearIssueList();
        showIssueList();
    }
    const bool taxControl = index < m_types.size() && m_types.at(index).taxControl;
    // A tax-control type enables the machine box, disables the department arrow and clears the
    // department box; the books load later, from Combo2_Click.
    if (taxControl) {
        Combo2->setEnabled(true);
        Combo2->setCurrentIndex(-1);
        Command8->setEnabled(false);
        Text5->clear();
        prompt(QStringLiteral("请选择税控机"), PromptIcon::None, {}, PromptButtons::Ok, this);
        return;
    }
    // For other types, including 全部, the machine box is reset to -1, so 发票本列表 takes an empty
    // machine code. If books are found, new-issue mode starts without emptying the issue list.
    Combo2->setCurrentIndex(-1);
    Combo2->setEnabled(false);
    Command8->setEnabled(true);
    发票本列表();
    if (m_lists.books().isEmpty())
        return;
    startNewIssue(false);
}

void FrmBillIssue::Combo2_Click()
{
    if (Combo2->currentIndex() < 0)
        return;
    // The department box is cleared first: if no tree node matches the machine's department, it
    // stays empty, and Command2 will ask for a department.
    Text5->clear();
    const QString machine = Combo2->currentText().section(QLatin1Char(' '), 0, 0);
    std::optional<TaxControlMachine> found;
    try {
        found = FindValidMachine(sharedDb(), machine, QDateTime::currentDateTime());
    } catch (const DbError &e) {
        reportDbError(e);
        return;
    }
    // Without a valid machine or its department, the books are not loaded.
    if (!found || found->department.isEmpty()) {
        prompt(QStringLiteral("没有设置使用单位，不能作领用处理？"), PromptIcon::None, {}, PromptButtons::Ok, this);
        return;
    }
    // Tree nodes carry their key in Qt::UserRole; the machine's department is matched as "$" plus
    // its code. Selecting the node as if clicked fills the department box and the recipient list.
    const QString key = QStringLiteral("$") + found->department;
    for (int i = 0; i < TreeView1->topLevelItemCount(); ++i) {
        QTreeWidgetItem *node = TreeView1->topLevelItem(i);
        if (node->data(0, Qt::UserRole).toString() == key) {
            TreeView1->setCurrentItem(node);
            TreeView1_NodeClick(node);
            break;
        }
    }
    发票本列表();
}

void FrmBillIssue::发票本列表()
{
    IssueBookFilter filter;
    filter.groupId = m_groupId;
    const int index = Combo1->currentIndex();
    // With no type selected or 全部 selected, the filter carries only the group; type, tax-control
    // flag and machine keep their defaults.
    if (index >= 0 && index < m_types.size()) {
        filter.typeCode = m_types.at(index).code;
        filter.taxControl = m_types.at(index).taxControl;
        filter.machineCode = Combo2->currentText().section(QLatin1Char(' '), 0, 0);
    }
    setCursor(Qt::WaitCursor);
    try {
        m_lists.setBooks(LoadIssueBooks(sharedDb(), filter, m_types));
    } catch (const DbError &e) {
        // The cursor is restored before the prompt so the message box does not show the wait
        // cursor.
        unsetCursor();
        reportDbError(e); // the list keeps what it showed
        return;
    }
    showBooks();
    unsetCursor();
}

// ---------------------------------------------------------------------------------------------------------------
// New-issue mode

bool FrmBillIssue::newIssueMode() const
{
    // The mode has no flag of its own; it is the caption set by startNewIssue and put back by
    // Command5_Click and Command2_Click.
    return Command5->text() == kCancelNew;
}

void FrmBillIssue::startNewIssue(bool emptyIssueList)
{
    // Check1 decides the record number box: the auto-number text, read-only; or empty and editable
    // for a typed number.
    if (Check1->isChecked()) {
        Text3->setText(kAutoNumber);
        Text3->setReadOnly(true);
    } else {
        Text3->clear();
        Text3->setReadOnly(false);
    }
    // Dropping the saved issue means printing with an empty issue list no longer falls back to the
    // previous save.
    m_savedIssue.reset();
    m_lists.clearMarks();
    showMarks();
    // Combo1_Click passes false so books chosen earlier stay; Command5_Click passes true to start
    // from an empty list.
    if (emptyIssueList) {
        m_lists.clearIssueList();
        showIssueList();
    }
    Command5->setText(kCancelNew);
    Command2->setEnabled(true);
    Command6->setEnabled(true);
    Command1->setEnabled(true);
    // Command8 is enabled only for non-tax-control types. For tax-control types the department
    // comes from the machine and is kept.
    if (Command8->isEnabled())
        Text5->clear();
    // The boxes show the issue list's count and total; < is enabled only when that list has rows.
    showIssueTotals();
    Command7->setEnabled(m_lists.issueCount() > 0);
}

void FrmBillIssue::Command5_Click()
{
    // Cancelling only disables confirm and print and restores the caption; both lists, the marks
    // and the > and < buttons are left as they are.
    if (newIssueMode()) {
        Command1->setEnabled(false);
        Command2->setEnabled(false);
        Command5->setText(kNewIssue);
        return;
    }
    startNewIssue(true);
}

void FrmBillIssue::Check1_Click()
{
    // Unchecking makes the box editable but keeps its current text; it is emptied only when
    // startNewIssue runs with Check1 unchecked.
    if (Check1->isChecked()) {
        Text3->setReadOnly(true);
        Text3->setText(kAutoNumber);
    } else {
        Text3->setReadOnly(false);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The two lists

void FrmBillIssue::fillBookGrid(FlexGridView *grid, const IssueBookList &books, bool withMark)
{
    // Columns grow to their texts (plus a margin) and never narrow. A row's texts are made when it is painted.
    FlexGridModel *g = grid->grid();
    // Widths are measured from the first non-fixed row, rounded down, and empty cells are measured
    // too. widen runs before bulk goes out of scope.
    GridWidening how;
    how.firstRow = g->FixedRows();
    how.rounding = GridWidening::Rounding::Down;
    how.skipEmpty = false;
    ListWidths widths(*g, how);
    FlexGridModel::BulkUpdate bulk(*g);
    FillGridRows(*g, IssueBookGridRows(books, withMark, &widths));
    // Row r holds book r-1 because row 0 is the heading; each row keeps its book's
    // fixedDenomination as row data.
    for (int r = 1; r <= books.size(); ++r)
        g->setRowData(r, books.fixedDenomination(r - 1));
    // The heading row is re-centred on every fill.
    for (int c = 0; c < g->Cols(); ++c)
        g->setCellAlignment(0, c, flexAlignCenterCenter);
    widths.widen(*g);
}

void FrmBillIssue::showBooks()
{
    fillBookGrid(MSFlexGrid1, m_lists.books(), true);
    // The refill made new rows without marks, so showMarks must treat every marked row as new.
    m_shownMarks.clear(); // the rows are new
    showMarks();
}

void FrmBillIssue::showMarks()
{
    // Only the rows whose mark changes are written: the others keep their texts unmade until painted.
    FlexGridModel *g = MSFlexGrid1->grid();
    // marked is built in ascending row order and becomes m_shownMarks, so both lists are sorted,
    // as std::binary_search needs. Example: shown {2, 5} and now marked {5, 7}: row 2 is cleared,
    // row 7 is marked and row 5 is left alone.
    FlexGridModel::BulkUpdate bulk(*g);
    QList<int> marked;
    for (int r = 1; r < g->Rows(); ++r)
        if (m_lists.isMarked(r))
            marked << r;
    for (const int r : std::as_const(m_shownMarks)) {
        // Rows past the end are skipped because the grid may have fewer rows than when the marks
        // were drawn.
        if (r < g->Rows() && !std::binary_search(marked.cbegin(), marked.cend(), r)) {
            g->setTextMatrix(r, 1, QString());
            g->setCellBackColor(r, 1, QColor());
            g->setCellForeColor(r, 1, QColor());
        }
    }
    for (const int r : std::as_const(marked)) {
        if (!std::binary_search(m_shownMarks.cbegin(), m_shownMarks.cend(), r)) {
            g->setTextMatrix(r, 1, kMark);
            g->setCellBackColor(r, 1, kMarkBack);
            g->setCellForeColor(r, 1, kMarkFore);
            g->setCellAlignment(r, 1, flexAlignCenterCenter);
        }
    }
    m_shownMarks = std::move(marked);
}

void FrmBillIssue::showIssueList()
{
    // The issue grid gets the same columns-and-rows fill as the book grid, without the mark
    // column.
    fillBookGrid(MSFlexGrid2, m_lists.issueList(), false);
}

void FrmBillIssue::showIssueTotals()
{
    // Count and total of the issue list; 合计 writes the marked books' count and total into the same
    // two boxes.
    Text1->setText(QString::number(m_lists.issueCount()));
    Text2->setText(m_lists.issueTotal().format(2));
}

void FrmBillIssue::合计()
{
    Text1->setText(QString::number(m_lists.markedCount()));
    Text2->setText(m_lists.markedTotal().format(2));
}

void FrmBillIssue::MSFlexGrid1_MouseUp(int button, int shift)
{
    FlexGridModel *g = MSFlexGrid1->grid();
    // The current row and the selection end go to m_lists.mouseUp, which sets the marks and
    // reports whether the totals need recounting; the grid then shows the new marks.
    const bool recount = m_lists.mouseUp(button, shift, g->Row(), g->RowSel());
    showMarks();
    // After a right click or a click with Shift, focus is put back on the book grid.
    if (button == IssueRightButton || shift != 0)
        MSFlexGrid1->setFocus();
    if (recount)
        合计();
}

void FrmBillIssue::Command6_Click()
{
    // When m_lists.moveMarked reports false, nothing is redrawn.
    if (!m_lists.moveMarked())
        return;
    Command7->setEnabled(true);
    showBooks();
    showIssueList();
    // The issue list's last row becomes current; Rows() counts the heading row, so Rows() - 1 is
    // the last book.
    MSFlexGrid2->grid()->setRow(MSFlexGrid2->grid()->Rows() - 1);
    showIssueTotals();
}

void FrmBillIssue::Command7_Click()
{
    FlexGridModel *g = MSFlexGrid2->grid();
    // A grid with only its heading row has nothing to move back.
    if (g->Rows() <= 1)
        return;
    const int row = g->Row();
    if (!m_lists.moveBack(row))
        return;
    showBooks();
    showIssueList();
    // The cursor stays at the same place, clamped to the new length: with 3 books and row 3 moved
    // back, 2 remain and row 2 becomes current.
    if (m_lists.issueCount() == 0)
        Command7->setEnabled(false);
    else
        g->setRow(std::min(row, m_lists.issueCount()));
    showIssueTotals();
}

void FrmBillIssue::MSFlexGrid2_Click()
{
    FlexGridModel *g = MSFlexGrid2->grid();
    if (g->Rows() <= 1)
        return;
    // Selecting every column of the current row highlights the whole row that < would move back.
    g->setCol(0);
    g->setColSel(g->Cols() - 1);
}

// ---------------------------------------------------------------------------------------------------------------
// Department and recipient

static void fillTree(QTreeWidget *tree, const QList<IssueDepartment> &departments)
{
    // Each department becomes a top-level node whose key sits in Qt::UserRole; Combo2_Click and
    // TreeView1_NodeClick read it from there.
    tree->clear();
    for (const IssueDepartment &d : departments) {
        auto *node = new QTreeWidgetItem(tree, QStringList{d.text()});
        node->setData(0, Qt::UserRole, d.key());
    }
}

void FrmBillIssue::LoadIssueDepartmentTree()
{
    try {
        // On a database error the tree stays empty, since fillTree clears it before adding nodes.
        fillTree(TreeView1, LoadIssueDepartments(sharedDb(), m_groupId));
    } catch (const DbError &e) {
        reportDbError(e);
    }
}

void FrmBillIssue::FilterIssueDepartmentTree()
{
    try {
        fillTree(TreeView1, FilterIssueDepartments(sharedDb(), m_groupId, Text5->text()));
    } catch (const DbError &e) {
        reportDbError(e);
    }
}

void FrmBillIssue::placeTree()
{
    // The tree's bottom edge is put at the top of Text5, clamped at 0. With Text5 at y 500 and the
    // tree 240 high, the top lands at 260; at y 100 it lands at 0 and covers the box.
    const QPoint at = Text5->mapTo(this, QPoint(0, 0));
    TreeView1->move(at.x(), std::max(0, at.y() - TreeView1->height()));
    TreeView1->raise();
}

void FrmBillIssue::Text5_Change()
{
    // An empty box reloads the full tree without showing it; typed text filters the tree and shows
    // it only when something matches.
    if (Text5->text().isEmpty()) {
        LoadIssueDepartmentTree();
        return;
    }
    FilterIssueDepartmentTree();
    if (TreeView1->topLevelItemCount() > 0) {
        placeTree();
        TreeView1->show();
    } else {
        TreeView1->hide();
    }
}

void FrmBillIssue::Command8_Click()
{
    // Clearing the box reloads the tree through Text5_Change when it had text; the reload here
    // covers an already empty box. The button then toggles the tree.
    Text5->clear();
    LoadIssueDepartmentTree();
    TreeView1->setHidden(!TreeView1->isHidden());
    placeTree();
}

void FrmBillIssue::TreeView1_NodeClick(QTreeWidgetItem *node)
{
    // Key and text are copied first, because setting Text5 deletes the clicked node.
    if (!node)
        return;
    const QString key = node->data(0, Qt::UserRole).toString();
    const QString text = node->text(0);
    Text5->setText(text); // refills the tree: the node is gone from here on
    TreeView1->hide();
    Combo3->clear();
    // IssueRecipientCodes runs parallel to Combo3: item i is code i, and Command2 reads the code
    // at Combo3's index. On a database error the recipients loaded so far stay. Index -1 makes the
    // user choose.
    IssueRecipientCodes.clear();
    try {
        for (const IssueRecipient &r : LoadDepartmentStaff(sharedDb(), IssueDepartmentCodeFromKey(key))) {
            Combo3->addItem(r.listText());
            IssueRecipientCodes << r.code;
        }
    } catch (const DbError &e) {
        reportDbError(e);
    }
    Combo3->setCurrentIndex(-1);
}

// ---------------------------------------------------------------------------------------------------------------
// Saving, printing, the records window

void FrmBillIssue::Command2_Click()
{
    // Checks run in this order: department text, a whole department code, a recipient index inside
    // the parallel list, the user's confirmation, then a non-empty issue list; each failure
    // returns before anything is saved.
    if (Text5->text().isEmpty()) {
        prompt(QStringLiteral("请确定领用部门"), PromptIcon::None, {}, PromptButtons::Ok, this);
        return;
    }
    const std::optional<QString> department = IssueDepartmentCodeFromBox(Text5->text());
    if (!department) {
        prompt(QStringLiteral("不是完整的领用部门,请重新选择!"), PromptIcon::Information, QStringLiteral("系统提示"),
               PromptButtons::Ok, this);
        return;
    }
    const int recipient = Combo3->currentIndex();
    if (recipient < 0 || recipient >= IssueRecipientCodes.size()) {
        prompt(QStringLiteral("请确定领用人"), PromptIcon::None, {}, PromptButtons::Ok, this);
        return;
    }
    const bool writeOff = Option1_0->isChecked();
    const QString question = writeOff ? QStringLiteral("您已选择【领用票据时核销】，是否确定进行此操作？ ")
                                      : QStringLiteral("您已选择【领用票据时不核销】，是否确定进行此操作？ ");
    if (prompt(question, PromptIcon::Information, QStringLiteral("提示！"), PromptButtons::YesNo, this)
        != PromptAnswer::Yes)
        return;
    // Stored once the user confirms, before the empty-list check.
    m_lastDepartment = *department;
    if (IssuedBooks(m_lists.issueList().books()).isEmpty()) {
        prompt(QStringLiteral("您没有选择任何的票据本！"), PromptIcon::None, {}, PromptButtons::Ok, this);
        return;
    }

    IssueRequest request;
    request.groupId = m_groupId;
    // The issue date is the picked day at midnight.
    request.issueDate = QDateTime(DTPicker1->date(), QTime(0, 0));
    request.departmentCode = *department;
    request.recipientCode = IssueRecipientCodes.at(recipient);
    request.writeOffAtIssue = writeOff;
    request.numbering = Check1->isChecked() ? IssueNumbering::Automatic : IssueNumbering::Typed;
    request.typedNumber = Text3->text();
    request.books = m_lists.issueList().books();
    request.today = QDate::currentDate();
    IssueRecord stored;
    try {
        // The wait cursor lasts only as long as the save call, so it is gone before any prompt.
        const WaitCursor wait;
        stored = IssueBooks(sharedDb(), request);
    } catch (const IssueRecordNumberTaken &) {
        prompt(QStringLiteral("领用记录编号已经存在，请输入新的编号"), PromptIcon::None, {}, PromptButtons::Ok, this);
        Text3->setFocus();
        return;
    } catch (const IssueBookNotInStock &e) {
        prompt(IssueBookNotInStockMessage(e.book()), PromptIcon::Warning, QStringLiteral("系统提示"), PromptButtons::Ok,
               this);
        return;
    } catch (const DbError &e) {
        prompt(QStringLiteral("票据领用没有保存：") + e.description(), PromptIcon::Critical, QStringLiteral("系统提示"),
               PromptButtons::Ok, this);
        return;
    }
    Text3->setText(stored.number);
    Text1->setText(QString::number(stored.bookCount));
    // The boxes now show what was stored. A missing face-value total is formatted from a default
    // Money.
    Text2->setText(stored.faceValueTotal.value_or(Money()).format(2));
    // The list of the issue just saved stays printable: the save empties the issue list below.
    m_savedIssue = issueListData();
    prompt(QStringLiteral("票据领用处理完成！"), PromptIcon::Information, QStringLiteral("提醒"), PromptButtons::Ok,
           this);
    // The mode is left and confirm is disabled, while print stays enabled so the saved list can
    // still be printed.
    Command7->setEnabled(false);
    Command5->setText(kNewIssue);
    m_lists.clearIssueList();
    showIssueList();
    Command2->setEnabled(false);
}

IssueListData FrmBillIssue::issueListData() const
{
    IssueListData data;
    // Everything is read from the widgets and the issue grid, so the data matches what the window
    // shows at call time.
    data.department = IssueListDepartmentFromBox(Text5->text());
    data.recipient = Combo3->currentText();
    data.issueDate = DTPicker1->date().toString(QStringLiteral("yyyy-MM-dd"));
    data.recordNumber = Text3->text();
    data.rows = IssueListRowsFromGrid(*MSFlexGrid2->grid());
    // The total of the books printed (the amount box may show the marked books after a marking click).
    data.total = m_lists.issueTotal().format(2);
    return data;
}

void FrmBillIssue::Command1_Click()
{
    // The issue being prepared; with none, the issue saved last (its list was emptied by the save).
    IssueListData data = issueListData();
    // m_savedIssue is set by a save and dropped by startNewIssue.
    if (data.rows.isEmpty() && m_savedIssue)
        data = *m_savedIssue;
    if (data.rows.isEmpty()) {
        prompt(QStringLiteral("领用清单中没有票据本，没有可打印的内容。请先把要领用的票据本加入领用清单。"),
               PromptIcon::Information, QStringLiteral("系统提示"), PromptButtons::Ok, this);
        return;
    }
    PrinterSurface surface(QStringLiteral("票据领用清单"));
    // DrawIssueListPrintout returning false gives a warning; nothing else changes.
    if (!DrawIssueListPrintout(surface, IssueListLayout::Issue, data))
        prompt(QStringLiteral("领用清单没有打印出来，请检查打印机。"), PromptIcon::Warning, QStringLiteral("系统提示"),
               PromptButtons::Ok, this);
}

void FrmBillIssue::Command3_Click()
{
    // The records window gets the group, and the department chosen in the box; a box without a whole
    // department hands none over.
    const std::optional<QString> department = IssueDepartmentCodeFromBox(Text5->text());
    // The flag tells whether a department was parsed; the code is empty when it was not.
    OpenIssueRecordsWindow(m_groupId, department.has_value(), department.value_or(QString()));
}
