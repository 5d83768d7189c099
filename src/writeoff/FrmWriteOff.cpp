#include "FrmWriteOff.h"

#include "BillBooks.h"
#include "DateEntry.h"
#include "FlexGridView.h"
#include "FrmBillBrowser.h"
#include "FrmWriteOffRecords.h"
#include "GridFit.h"
#include "MdiWorkArea.h"
#include "PrinterSurface.h"
#include "Prompter.h"
#include "Session.h"
#include "WidgetHelpers.h"
#include "WriteOffPrintout.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString kTitle = QStringLiteral("系统提示");
const QString kAll = QStringLiteral("全部");
const QString kTick = QStringLiteral("√");
const QColor kUnusedColor(43, 141, 201);
const QColor kApprovedColor(0, 128, 0);
const QColor kTickedColor(187, 204, 250);
constexpr int kCols = 18;
constexpr int kViewCol = 16;

QLineEdit *legend(const QString &text, const QColor &back, QWidget *parent, const QString &name)
{
    auto *e = named(new QLineEdit(text, parent), name);
    e->setReadOnly(true);
    e->setAlignment(Qt::AlignCenter);
    e->setFocusPolicy(Qt::NoFocus);
    e->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: white; }").arg(back.name()));
    e->setFixedWidth(QFontMetrics(e->font()).horizontalAdvance(text) + 24);
    return e;
}

} // namespace

FrmWriteOff::FrmWriteOff(QWidget *parent) : WorkingWindow(parent)
{
    setObjectName(QStringLiteral("frm票据核销"));
    setWindowTitle(QStringLiteral("票据核销"));
    buildControls();
    resize(1180, 700);
}

FrmWriteOff::~FrmWriteOff() = default;

void FrmWriteOff::buildControls()
{
    const auto label = [](const QString &text, QWidget *parent) { return new QLabel(text, parent); };
    Combo3 = named(new QComboBox(this), QStringLiteral("Combo3"));
    Combo3->setMinimumContentsLength(10);
    Combo1 = named(new QComboBox(this), QStringLiteral("Combo1"));
    Combo1->setMinimumContentsLength(10);
    Text10 = named(new QLineEdit(this), QStringLiteral("Text10"));
    Text10->setMinimumWidth(200);
    Command6 = named(new QToolButton(this), QStringLiteral("Command6"));
    Command6->setIcon(StandardIcon(QStyle::SP_ArrowDown));
    Check4 = named(new QCheckBox(QStringLiteral("已使用完"), this), QStringLiteral("Check4"));
    Check4->setChecked(true);
    Check5 = named(new QCheckBox(QStringLiteral("全选"), this), QStringLiteral("Check5"));
    auto *top = new QHBoxLayout;
    top->addWidget(label(QStringLiteral("票据管理组"), this));
    top->addWidget(Combo3);
    top->addWidget(label(QStringLiteral("票据类型"), this));
    top->addWidget(Combo1);
    top->addWidget(label(QStringLiteral("部门"), this));
    top->addWidget(Text10, 1);
    top->addWidget(Command6);
    top->addWidget(Check4);
    top->addStretch();

    MSFlexGrid1 = named(new FlexGridView(this), QStringLiteral("MSFlexGrid1"));
    Text11 = legend(QStringLiteral("票据未使用数"), kUnusedColor, this, QStringLiteral("Text11"));
    Text12 = legend(QStringLiteral("凭证审核通过数"), kApprovedColor, this, QStringLiteral("Text12"));
    auto *gridTop = new QHBoxLayout;
    gridTop->addWidget(label(QStringLiteral("领用的票据（本）"), this));
    gridTop->addWidget(Check5);
    gridTop->addStretch();
    gridTop->addWidget(Text11);
    gridTop->addWidget(Text12);

    Frame1 = named(new QFrame(this), QStringLiteral("Frame1"));
    Frame1->setFrameShape(QFrame::StyledPanel);
    auto *f = new QGridLayout(Frame1);
    DTPicker1 = named(new QDateEdit(Frame1), QStringLiteral("DTPicker1"));
    DTPicker1->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    DTPicker1->setCalendarPopup(true);
    MakeDateTypeable(DTPicker1);
    const QStringList totals = {QString(),
                                QStringLiteral("核销数量"),
                                QStringLiteral("开票数量合计"),
                                QStringLiteral("作废数量合计"),
                                QStringLiteral("未用数量合计"),
                                QStringLiteral("未收款数量合计"),
                                QStringLiteral("开票金额合计"),
                                QStringLiteral("未收款金额合计")};
    f->addWidget(label(QStringLiteral("核销日期"), Frame1), 0, 0);
    f->addWidget(DTPicker1, 0, 1);
    for (int i = 1; i <= 7; ++i) {
        Text[i] = named(new QLineEdit(Frame1), QStringLiteral("Text%1").arg(i));
        Text[i]->setReadOnly(true);
        Text[i]->setAlignment(Qt::AlignRight);
        Text[i]->setMinimumWidth(90);
        const int cell = i; // 1..7 after the date
        f->addWidget(label(totals.at(i), Frame1), cell / 4, (cell % 4) * 2);
        f->addWidget(Text[i], cell / 4, (cell % 4) * 2 + 1);
    }
    Combo2 = named(new QComboBox(Frame1), QStringLiteral("Combo2"));
    Combo2->setEditable(true);
    Combo2->addItems(
        {QStringLiteral("已用完"), QStringLiteral("不再使用归还"), QStringLiteral("审计"), QStringLiteral("部门撤销")});
    Combo2->setCurrentText(QStringLiteral("已用完"));
    Text8 = named(new QLineEdit(Frame1), QStringLiteral("Text8"));
    Text8->setMinimumWidth(120);
    Command5 = named(new QPushButton(QStringLiteral("编辑字"), Frame1), QStringLiteral("Command5"));
    Picture1 = named(new QFrame(Frame1), QStringLiteral("Picture1"));
    Text9 = named(new QLineEdit(Picture1), QStringLiteral("Text9"));
    Text9->setMinimumWidth(80);
    Command7 = named(new QPushButton(QStringLiteral("确定"), Picture1), QStringLiteral("Command7"));
    auto *prefix = new QHBoxLayout(Picture1);
    prefix->setContentsMargins(0, 0, 0, 0);
    prefix->addWidget(Text9);
    prefix->addWidget(Command7);
    Picture1->hide();
    auto *number = new QHBoxLayout;
    number->addWidget(Text8, 1);
    number->addWidget(Command5);
    number->addWidget(Picture1);
    f->addWidget(label(QStringLiteral("核销原因"), Frame1), 2, 0);
    f->addWidget(Combo2, 2, 1);
    f->addWidget(label(QStringLiteral("核销记录编号"), Frame1), 2, 2);
    f->addLayout(number, 2, 3, 1, 3);
    Check1 = named(new QCheckBox(QStringLiteral("剩余票据做作废处理"), Frame1), QStringLiteral("Check1"));
    Check2 = named(new QCheckBox(QStringLiteral("未收款票据做作废处理"), Frame1), QStringLiteral("Check2"));
    Check3 = named(new QCheckBox(QStringLiteral("做归还处理"), Frame1), QStringLiteral("Check3"));
    Check3->setChecked(true);
    for (QCheckBox *c : {Check1, Check2})
        c->setStyleSheet(QStringLiteral("QCheckBox { color: blue; }"));
    auto *options = new QHBoxLayout;
    options->addWidget(Check1);
    options->addWidget(Check2);
    options->addWidget(Check3);
    options->addStretch();
    f->addLayout(options, 3, 0, 1, 8);

    Picture2 = named(new QWidget(this), QStringLiteral("Picture2"));
    Command1 = named(new QPushButton(QStringLiteral("打印核销处理单"), Picture2), QStringLiteral("Command1"));
    Command2 = named(new QPushButton(QStringLiteral("核销处理确认"), Picture2), QStringLiteral("Command2"));
    Command3 = named(new QPushButton(QStringLiteral("核销记录查询"), Picture2), QStringLiteral("Command3"));
    Command4 = named(new QPushButton(QStringLiteral("退出"), Picture2), QStringLiteral("Command4"));
    auto *buttons = new QHBoxLayout(Picture2);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch();
    for (QPushButton *b : {Command1, Command2, Command3, Command4})
        buttons->addWidget(b);

    StatusBar1 = MakeStatusBar(this, QStringLiteral("StatusBar1"), 6, QStringLiteral("StatusBar1_Panel"),
                               [](int n) { return n % 2 == 0 ? 1 : 0; });

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 4, 0);
    root->addLayout(top);
    root->addLayout(gridTop);
    root->addWidget(MSFlexGrid1, 1);
    root->addWidget(Frame1);
    root->addWidget(Picture2);
    root->addWidget(StatusBar1);

    // The department drop-down, laid over the window below the department box.
    Picture3 = named(new QFrame(this), QStringLiteral("Picture3"));
    Picture3->setFrameShape(QFrame::Box);
    Picture3->setAutoFillBackground(true);
    TreeView1 = named(new QTreeWidget(Picture3), QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setRootIsDecorated(false);
    Command8 = named(new QPushButton(QStringLiteral("确定"), Picture3), QStringLiteral("Command8"));
    Command9 = named(new QPushButton(QStringLiteral("关闭"), Picture3), QStringLiteral("Command9"));
    auto *drop = new QVBoxLayout(Picture3);
    drop->setContentsMargins(2, 2, 2, 2);
    drop->addWidget(TreeView1, 1);
    auto *dropButtons = new QHBoxLayout;
    dropButtons->addStretch();
    dropButtons->addWidget(Command8);
    dropButtons->addWidget(Command9);
    drop->addLayout(dropButtons);
    Picture3->resize(320, 260);
    Picture3->hide();

    connect(Combo3, &QComboBox::activated, this, [this] { Combo3_Click(); });
    connect(Combo1, &QComboBox::activated, this, [this] { Combo1_Click(); });
    connect(Check4, &QCheckBox::clicked, this, [this] { Check4_Click(); });
    connect(Check5, &QCheckBox::clicked, this, [this] { Check5_Click(); });
    connect(Command6, &QToolButton::clicked, this, [this] { Command6_Click(); });
    connect(Text10, &QLineEdit::textChanged, this, [this] { Text10_Change(); });
    connect(TreeView1, &QTreeWidget::itemDoubleClicked, this, [this] { TreeView1_DblClick(); });
    connect(Command8, &QPushButton::clicked, this, [this] { Command8_Click(); });
    connect(Command9, &QPushButton::clicked, this, [this] { Command9_Click(); });
    connect(MSFlexGrid1, &FlexGridView::MouseUp, this, [this](int button, int shift, double, double) {
        if (button == 1)
            MSFlexGrid1_MouseUp(shift);
    });
    connect(MSFlexGrid1, &FlexGridView::Click, this, [this] { MSFlexGrid1_Click(); });
    connect(Command5, &QPushButton::clicked, this, [this] { Command5_Click(); });
    connect(Command7, &QPushButton::clicked, this, [this] { Command7_Click(); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
    connect(Command4, &QPushButton::clicked, this, [this] { Command4_Click(); });
}

void FrmWriteOff::reportDbError(const DbError &e)
{
    prompt(e.description(), PromptIcon::Critical, kTitle, PromptButtons::Ok, this);
}

void FrmWriteOff::Form_Load()
{
    ShowLoginInPanels(StatusBar1, QStringLiteral("StatusBar1_Panel"));
    DTPicker1->setDate(QDate::currentDate());

    FlexGridModel &g = *MSFlexGrid1->grid();
    g.setFormatString(
        QStringLiteral("序  |^选择|<票据本（箱）编号|<票据类型|<领用日期|<票据起始号码|<票据终止号码|>份数|"
                       ">已开票数|>作废数|>未用数|>开票金额合计|>未收款数|>未收款金额合计|>核销数|>通过数|"
                       "^查看|"));
    g.setCols(kCols);
    g.setFixedRows(1);
    g.setFixedCols(1);
    g.setRows(1);
    for (int c = 0; c < kCols; ++c)
        g.setFixedAlignment(c, flexAlignCenterCenter);
    g.setColWidth(kCols - 1, 0);
    获取管理人ID();
    Combo3->setCurrentIndex(-1);
}

void FrmWriteOff::Form_Activate()
{
    // In the main window's work area the window fills it, as the other working windows do.
    if (qobject_cast<QMdiSubWindow *>(parentWidget()))
        ShowMaximizedInFrame(this);
}

void FrmWriteOff::获取管理人ID()
{
    Combo3->clear();
    try {
        for (const ManagerGroup &group :
             LoadManagerGroups(sharedDb(), session().loginContext.LoginPostCode, ManagerRight::WriteOff))
            Combo3->addItem(group.shown(), group.id);
    } catch (const DbError &e) {
        reportDbError(e);
    }
    // A post that belongs to no group with the write-off right finds the list empty: the list says why.
    const bool none = Combo3->count() == 0;
    const QString why = QStringLiteral("本岗位没有可核销的票据管理组");
    Combo3->setPlaceholderText(none ? why : QString());
    // The list is wide enough for the reason, which its own size does not count.
    Combo3->setMinimumWidth(0);
    if (none)
        FitComboToPlaceholder(Combo3);
    Combo3->setToolTip(none ? QStringLiteral("您的岗位不属于任何有核销权限的票据管理组，不能核销票据。") : QString());
}

void FrmWriteOff::Combo3_Click()
{
    if (Combo3->currentIndex() < 0)
        return;
    const qint64 chosen = Combo3->currentData().toLongLong();
    Combo1->clear();
    Combo1->addItem(kAll);
    try {
        for (const WriteOffBillType &t : LoadWriteOffBillTypes(sharedDb(), chosen))
            Combo1->addItem(t.name, t.code);
    } catch (const DbError &e) {
        reportDbError(e);
    }
    Combo1->setCurrentIndex(0);
    m_groupId = chosen;
    // The new group's departments first, and nothing of the old group's pick kept: its department, the text in
    // the department box and the books it listed. Combo1_Click then finds no department to query again.
    LoadWriteOffDepartmentTree();
    forgetPick();
    Combo1_Click();
}

void FrmWriteOff::forgetPick()
{
    m_departmentCode.clear();
    m_pickMarker.clear();
    {
        const QSignalBlocker block(Text10);
        Text10->clear();
    }
    Picture3->hide();
    m_selection.setBooks({});
    showBooks();
}

void FrmWriteOff::Combo1_Click()
{
    // Re-runs the pick while a department node is selected in the tree.
    if (TreeView1->currentItem() && !m_departmentCode.isEmpty())
        pick(TreeView1->currentItem());
}

void FrmWriteOff::Check4_Click()
{
    Combo1_Click();
}

void FrmWriteOff::fillTree(const QList<IssueDepartment> &departments)
{
    const QSignalBlocker block(TreeView1);
    TreeView1->clear();
    const QIcon icon = StandardIcon(QStyle::SP_DirIcon);
    for (const IssueDepartment &d : departments) {
        auto *node = new QTreeWidgetItem(TreeView1, QStringList{d.text()});
        node->setData(0, Qt::UserRole, d.key());
        node->setIcon(0, icon);
    }
}

void FrmWriteOff::LoadWriteOffDepartmentTree()
{
    try {
        fillTree(LoadIssueDepartments(sharedDb(), m_groupId));
    } catch (const DbError &e) {
        reportDbError(e);
    }
}

void FrmWriteOff::FilterWriteOffDepartmentTree()
{
    try {
        fillTree(FilterIssueDepartments(sharedDb(), m_groupId, Text10->text()));
    } catch (const DbError &e) {
        reportDbError(e);
    }
}

void FrmWriteOff::placeDropDown()
{
    const QPoint at = Text10->mapTo(this, QPoint(0, Text10->height() + 1));
    const int width = std::max(Text10->width() + Command6->width(), 320);
    Picture3->setGeometry(std::min(at.x(), std::max(0, this->width() - width)), at.y(), width,
                          std::min(260, std::max(120, height() - at.y() - 4)));
    Picture3->raise();
}

void FrmWriteOff::Command6_Click()
{
    if (m_groupId == 0) {
        prompt(QStringLiteral("请先选择票据管理组！"), PromptIcon::Information, kTitle, PromptButtons::Ok, this);
        Combo3->setFocus();
        return;
    }
    Text10->clear();
    m_pickMarker.clear();
    LoadWriteOffDepartmentTree();
    placeDropDown();
    Picture3->setVisible(!Picture3->isVisible());
    Picture3->raise();
}

void FrmWriteOff::Text10_Change()
{
    if (Text10->text().isEmpty()) {
        m_pickMarker.clear();
        LoadWriteOffDepartmentTree();
        return;
    }
    if (!m_pickMarker.isEmpty())
        return;
    FilterWriteOffDepartmentTree();
    if (TreeView1->topLevelItemCount() > 0) {
        placeDropDown();
        Picture3->show();
    } else {
        Picture3->hide();
    }
}

void FrmWriteOff::pick(QTreeWidgetItem *node)
{
    if (!node)
        return;
    m_pickMarker = node->text(0);
    Text10->setText(node->text(0));
    m_departmentCode = IssueDepartmentCodeFromKey(node->data(0, Qt::UserRole).toString());
    QueryWriteOffBooks();
    Picture3->hide();
}

void FrmWriteOff::TreeView1_DblClick()
{
    pick(TreeView1->currentItem());
}

void FrmWriteOff::Command8_Click()
{
    pick(TreeView1->currentItem());
}

void FrmWriteOff::Command9_Click()
{
    Picture3->hide();
}

void FrmWriteOff::QueryWriteOffBooks()
{
    WriteOffBookFilter filter;
    filter.groupId = m_groupId;
    filter.departmentCode = m_departmentCode;
    if (Combo1->currentIndex() > 0)
        filter.typeName = Combo1->currentText();
    filter.usedUpOnly = Check4->isChecked();
    QList<WriteOffBook> books;
    {
        const WaitCursor wait;
        try {
            books = ::QueryWriteOffBooks(sharedDb(), filter);
        } catch (const DbError &e) {
            books.clear();
            reportDbError(e);
        }
    }
    m_usedUpOnly = filter.usedUpOnly;
    m_selection.setBooks(books);
    showBooks();
    proposeNumber();
}

void FrmWriteOff::proposeNumber()
{
    try {
        m_proposal = ProposeWriteOffNumber(sharedDb(), Text9->text(), m_firstProposal);
    } catch (const DbError &e) {
        reportDbError(e);
        return;
    }
    m_firstProposal = false;
    Text9->setText(m_proposal.prefix);
    showProposal();
}

void FrmWriteOff::showProposal()
{
    Text8->setText(m_proposal.number());
    Text8->setProperty("Tag", QString::number(m_proposal.serial));
}

void FrmWriteOff::showBooks()
{
    Check5->setChecked(false);
    for (int i = 1; i <= 7; ++i)
        Text[i]->clear();
    FlexGridModel &g = *MSFlexGrid1->grid();
    const QList<WriteOffBook> &books = m_selection.books();
    // Columns grow to their widest text in the window's font, the heading's among them (each distinct text measured
    // once); they never narrow here. A row's texts are made when it is painted.
    GridWidening how;
    how.lastCol = kCols - 2;
    how.rounding = GridWidening::Rounding::Down;
    how.skipEmpty = false;
    ListWidths widths(textWidthMeasure(font()), how);
    FlexGridModel::BulkUpdate bulk(g);
    QList<QString> heading;
    for (int c = 0; c < kCols; ++c)
        heading << g.cellText(0, c);
    widths.note(heading.constData(), 1, kCols);
    FillGridRows(g, WriteOffBookGridRows(books, &widths));
    for (int i = 0; i < books.size(); ++i) {
        const WriteOffBook &b = books.at(i);
        const int r = i + 1;
        if (b.unused != 0) {
            g.setCellBackColor(r, 10, kUnusedColor);
            g.setCellForeColor(r, 10, Qt::white);
        }
        if (b.approvedVouchers != 0) {
            g.setCellBackColor(r, 15, kApprovedColor);
            g.setCellForeColor(r, 15, Qt::white);
        }
        if (m_selection.isTicked(r)) {
            g.setTextMatrix(r, 1, kTick);
            g.setCellBackColor(r, 1, kTickedColor);
        }
    }
    widths.widen(g);
}

void FrmWriteOff::showTick(int row)
{
    FlexGridModel &g = *MSFlexGrid1->grid();
    const bool ticked = m_selection.isTicked(row);
    g.setTextMatrix(row, 1, ticked ? kTick : QString());
    g.setCellBackColor(row, 1, ticked ? kTickedColor : QColor());
}

void FrmWriteOff::showTotals()
{
    const WriteOffTotals &t = m_selection.totals();
    Text[1]->setText(QString::number(t.books));
    Text[2]->setText(QString::number(t.issued));
    Text[3]->setText(QString::number(t.voided));
    Text[4]->setText(QString::number(t.unused));
    Text[5]->setText(QString::number(t.unpaid));
    Text[6]->setText(WriteOffAmountText(t.issuedAmount));
    Text[7]->setText(WriteOffAmountText(t.unpaidAmount));
}

void FrmWriteOff::MSFlexGrid1_Click()
{
    if (m_ignoreNextClick) {
        m_ignoreNextClick = false;
        return;
    }
    FlexGridModel &g = *MSFlexGrid1->grid();
    if (g.Rows() <= 1 || g.Row() < 1)
        return;
    if (g.Col() == kViewCol) {
        查询();
        return;
    }
    if (g.Col() > kViewCol)
        return;
    const int row = g.Row();
    m_selection.toggle(row);
    showTick(row);
    g.setCol(1);
    showTotals();
}

void FrmWriteOff::MSFlexGrid1_MouseUp(int shift)
{
    if (shift == 0)
        return;
    m_ignoreNextClick = true;
    FlexGridModel &g = *MSFlexGrid1->grid();
    if (g.RowSel() <= g.Row())
        return;
    FlexGridModel::BulkUpdate bulk(g);
    for (int row : m_selection.tickRange(g.Row() + 1, g.RowSel()))
        showTick(row);
    showTotals();
}

void FrmWriteOff::Check5_Click()
{
    FlexGridModel &g = *MSFlexGrid1->grid();
    m_selection.tickAll(Check5->isChecked());
    {
        FlexGridModel::BulkUpdate bulk(g);
        for (int r = 1; r < g.Rows(); ++r)
            g.setTextMatrix(r, 1, m_selection.isTicked(r) ? kTick : QString());
    }
    showTotals();
}

void FrmWriteOff::查询()
{
    FlexGridModel &g = *MSFlexGrid1->grid();
    const QString book = g.TextMatrix(g.Row(), 2);
    if (book.isEmpty())
        return;
    FrmBillBrowser::ShowForBook(book, true);
}

void FrmWriteOff::Command5_Click()
{
    Picture1->show();
    Text9->setFocus();
    Text9->selectAll();
}

void FrmWriteOff::Command7_Click()
{
    // The box's prefix with the next serial of that prefix.
    try {
        m_proposal = ProposeWriteOffNumber(sharedDb(), Text9->text(), false);
    } catch (const DbError &e) {
        reportDbError(e);
    }
    showProposal();
    Picture1->hide();
}

void FrmWriteOff::Command1_Click()
{
    const WaitCursor wait;
    QStringList totals;
    for (int i : {2, 3, 4, 6, 5, 7})
        totals << Text[i]->text();
    const WriteOffSheetData data =
        WriteOffSheetFromGrid(*MSFlexGrid1->grid(), Text10->text(),
                              DTPicker1->date().toString(QStringLiteral("yyyy/MM/dd")), Text8->text(), totals);
    std::unique_ptr<PrintSurface> surface = createPrinterSurface
                                                ? createPrinterSurface()
                                                : std::make_unique<PrinterSurface>(QStringLiteral("票据核销清单"));
    if (!DrawWriteOffSheet(*surface, data))
        prompt(QStringLiteral("打印没有完成，请检查打印机。"), PromptIcon::Warning, kTitle, PromptButtons::Ok, this);
}

void FrmWriteOff::Command2_Click()
{
    const QList<WriteOffBook> books = m_selection.tickedBooks();
    if (books.isEmpty())
        return;
    if (Check1->isChecked()
        && prompt(QStringLiteral("是否确认剩余票据做作废处理？"), PromptIcon::Warning, kTitle, PromptButtons::YesNo,
                  this)
               != PromptAnswer::Yes)
        return;
    if (Check2->isChecked()) {
        if (prompt(QStringLiteral("是否确认未收款票据做作废处理？"), PromptIcon::Warning, kTitle, PromptButtons::YesNo,
                   this)
            != PromptAnswer::Yes)
            return;
    } else if (const int first = FirstBookWithUnpaid(books); first >= 0) {
        FlexGridModel &g = *MSFlexGrid1->grid();
        g.setRow(m_selection.tickedRows().at(first));
        g.setCol(0);
        g.setColSel(kCols - 1);
        prompt(QStringLiteral("存在未收款的预开票据，不能核销，请核对!"), PromptIcon::Information, kTitle,
               PromptButtons::Ok, this);
        return;
    }

    WriteOffRequest request;
    request.groupId = m_groupId;
    request.departmentCode = m_departmentCode;
    request.date = DTPicker1->date();
    request.reason = Combo2->currentText();
    request.operatorCode = session().loginContext.LoginEmployeeCode;
    request.options.voidUnused = Check1->isChecked();
    request.options.voidUnpaid = Check2->isChecked();
    request.options.returnBooks = Check3->isChecked();
    request.options.usedUpOnly = m_usedUpOnly;
    request.numberBox = Text8->text().trimmed();
    request.proposal = m_proposal;
    request.books = books;
    WriteOffResult result;
    try {
        const WaitCursor wait;
        result = ExecuteWriteOff(sharedDb(), request);
    } catch (const WriteOffRefused &e) {
        prompt(e.message(), PromptIcon::Information, kTitle, PromptButtons::Ok, this);
        return;
    } catch (const DbError &e) {
        prompt(QStringLiteral("票据核销没有完成，数据未作任何改动：") + e.description(), PromptIcon::Critical, kTitle,
               PromptButtons::Ok, this);
        return;
    }
    m_selection.removeTicked();
    showBooks();
    // The next number: the serial just used + 1 with the same prefix.
    m_proposal.prefix = result.prefix;
    m_proposal.serial = result.serial + 1;
    Text9->setText(result.prefix);
    showProposal();
    prompt(QStringLiteral("票据核销处理完成！"), PromptIcon::Information, QStringLiteral("提醒"), PromptButtons::Ok,
           this);
}

void FrmWriteOff::Command3_Click()
{
    OpenWriteOffRecordsWindow(m_groupId, !m_departmentCode.isEmpty(), m_departmentCode);
}

void FrmWriteOff::Command4_Click()
{
    if (auto *sub = qobject_cast<QWidget *>(parentWidget()); sub && sub->inherits("QMdiSubWindow"))
        sub->close();
    else
        close();
}

void FrmWriteOff::resizeEvent(QResizeEvent *event)
{
    WorkingWindow::resizeEvent(event);
    if (Picture3 && Picture3->isVisible())
        placeDropDown();
}
