/*
 * A work-area window for stocking bill books in: choosing a manager group loads its bill types
 * into the tree and its tax machines into both machine boxes, and choosing a type fills the editor
 * with that type's default count. 新增 then 确定 stores a new book (or 确定 alone updates the book a row
 * click loaded) and shows the stored row in the list; the query panel refills the whole list. A
 * row click loads the editor, toggles the deletion tick, or opens the bill browser, and deletion,
 * the batch window and the Excel export are reached from the editor's buttons. The tree's nodes
 * and the lists TypeNodeCodes, TypeNodeBookSizes and TypeNodeFaceValues stay in step, with slot 0
 * of each list an empty placeholder, and Command1's caption records whether a new book is being
 * entered. Form_Load has to run after construction, since the constructor builds the controls but
 * loads no data.
 */
#include "FrmBillStockIn.h"
#include "MdiWorkArea.h"

#include "DateEntry.h"
#include "FlexGridView.h"
#include "FrmToExcel.h"
#include "GridHelpers.h"
#include "Prompter.h"
#include "Session.h"
#include "StockIn.h"
#include "WidgetHelpers.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSet>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

namespace Col = BookListColumns;

// Command1's caption doubles as the editor's mode: 新增 means no new book is being entered, and 取消新增
// means 确定 stores a new book, which Command2_Click decides by comparing the caption with
// kCancelNew.
const QString kNew = QStringLiteral("新增");
const QString kCancelNew = QStringLiteral("取消新增");
const QString kChooseType = QStringLiteral("请选择票据类型！");
// Object names looked up among the open top-level windows and in the window registry, for the bill
// browser and the batch window.
const QString kBrowser = QStringLiteral("frm票据详细");
const QString kBatch = QStringLiteral("frm批量生成票据");
// The tree keeps no other record of a tax-control type: Combo4_Click paints the node in this
// colour and isTaxControlNode reads the colour back, so both must use this same value.
const QColor kTaxControlColor(0, 0, 255);

// The two pictures of the type tree: an ordinary type and a tax-control type.
QIcon typeIcon(bool taxControl)
{
    // Drawn at run time on a transparent 16×16 pixmap: the same framed sheet with two lines, told
    // apart only by its fill colour.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::darkGray);
    p.setBrush(taxControl ? QColor(70, 110, 230) : QColor(245, 230, 170));
    p.drawRect(2, 1, 11, 13);
    p.drawLine(4, 5, 11, 5);
    p.drawLine(4, 8, 11, 8);
    return QIcon(pm);
}

// Quits a modal loop when the window it watches is hidden or closed.
class HideWatcher : public QObject {
public:
    // Holds the loop without owning it; the loop lives on runModal's stack and outlives the
    // watcher.
    explicit HideWatcher(QEventLoop *loop) : m_loop(loop) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Closing a widget hides it, so both a close and a plain hide end the wait.
        if (event->type() == QEvent::Hide)
            m_loop->quit();
        // Returning false lets the watched window still receive the event.
        return false;
    }

private:
    QEventLoop *m_loop;
};

// Shows a window that another window opens modally and waits until it is closed: a dialog through the prompter,
// any other window with a loop of its own.
void runModal(QWidget *window)
{
    // A dialog is run by the prompter's execDialog, which returns when the dialog is closed; other
    // windows get a local event loop instead.
    if (auto *dialog = qobject_cast<QDialog *>(window)) {
        Prompter::instance().execDialog(dialog);
        return;
    }
    // The window may be destroyed while the loop runs (the destroyed signal also quits it); the
    // guard then turns null and the cleanup below is skipped.
    QPointer<QWidget> guard(window);
    QEventLoop loop;
    HideWatcher watcher(&loop);
    // Application modality keeps the other windows from taking input while this one is open.
    window->setWindowModality(Qt::ApplicationModal);
    window->installEventFilter(&watcher);
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    window->show();
    window->raise();
    window->activateWindow();
    // Blocks until the watched window is hidden, closed or destroyed.
    loop.exec();
    if (guard) {
        guard->removeEventFilter(&watcher);
        // The modality is reset so that the window, shown again later as an ordinary window, does
        // not block the rest of the application.
        if (guard->isHidden())
            guard->setWindowModality(Qt::NonModal);
    }
}

// The open bill browser (the menu opens it as a separate window), or nullptr.
QWidget *openTopLevel(const QString &objectName)
{
    // The first visible top-level widget with that object name; a hidden one is not taken, so a
    // new window is made instead.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == objectName && w->isVisible())
            return w;
    return nullptr;
}

// Stores the label in slot[index], so later code can reach it as Label1[index], as
// TreeView1_NodeClick does with Label1[16].
QLabel *makeLabel(QWidget *parent, QLabel **slot, int index, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("Label1_%1").arg(index));
    slot[index] = label;
    return label;
}

} // namespace

// Builds the controls only; the groups, dates and column widths are set in Form_Load.
FrmBillStockIn::FrmBillStockIn(QWidget *parent) : WorkingWindow(parent)
{
    setObjectName(QStringLiteral("frm票据入库"));
    setWindowTitle(QStringLiteral("票据入库"));
    resize(1100, 680);
    buildControls();
}

FrmBillStockIn::~FrmBillStockIn()
{
    // The wheel hook is removed here as well, because the grid may still be hooked when the window
    // goes away without its focus-out having run.
    if (WheelHooked)
        UnhookMouseWheel(MSFlexGrid1);
}

// The model behind MSFlexGrid1; every read and write of the book list goes through it.
FlexGridModel *FrmBillStockIn::grid() const
{
    return MSFlexGrid1->grid();
}

void FrmBillStockIn::buildControls()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(3, 3, 3, 0);
    root->setSpacing(4);

    // Top line: the manager group and 退出.
    auto *top = new QHBoxLayout;
    top->addWidget(makeLabel(this, Label1, 17, QStringLiteral("票据管理组")));
    Combo4 = named(new QComboBox(this), QStringLiteral("Combo4"));
    Combo4->setMinimumWidth(220);
    top->addWidget(Combo4);
    top->addStretch(1);
    Command4 = named(new QPushButton(QStringLiteral("退出"), this), QStringLiteral("Command4"));
    top->addWidget(Command4);
    root->addLayout(top);

    // Middle: the type tree left, the list right, the editor below the list.
    auto *middle = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    left->addWidget(makeLabel(this, Label1, 1, QStringLiteral("票据类型")));
    TreeView1 = named(new QTreeWidget(this), QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setRootIsDecorated(false);
    TreeView1->setFixedWidth(210);
    left->addWidget(TreeView1, 1);
    middle->addLayout(left);

    auto *right = new QVBoxLayout;
    right->addWidget(makeLabel(this, Label1, 8, QStringLiteral("票据")));
    MSFlexGrid1 = named(new FlexGridView(this), QStringLiteral("MSFlexGrid1"));
    right->addWidget(MSFlexGrid1, 1);

    Frame1 = named(new QFrame(this), QStringLiteral("Frame1"));
    Frame1->setFrameShape(QFrame::StyledPanel);
    auto *editor = new QVBoxLayout(Frame1);
    auto *line1 = new QHBoxLayout;
    line1->addWidget(makeLabel(Frame1, Label1, 0, QStringLiteral("票据本编号")));
    Text1 = named(new QLineEdit(Frame1), QStringLiteral("Text1"));
    Text1->setMaxLength(50);
    line1->addWidget(Text1);
    Check1 = named(new QCheckBox(QStringLiteral("自动生成编号"), Frame1), QStringLiteral("Check1"));
    // Ticked by default, so a new book gets an automatic number unless the user unticks the box.
    Check1->setChecked(true);
    line1->addWidget(Check1);
    line1->addWidget(makeLabel(Frame1, Label1, 7, QStringLiteral("税控机")));
    Combo2 = named(new QComboBox(Frame1), QStringLiteral("Combo2"));
    line1->addWidget(Combo2, 1);
    line1->addWidget(makeLabel(Frame1, Label1, 2, QStringLiteral("每本份数")));
    Text2 = named(new QLineEdit(Frame1), QStringLiteral("Text2"));
    // Read-only until a row click makes it writable; a type click or 新增 fills it with the type's
    // default count.
    Text2->setReadOnly(true);
    Text2->setMaxLength(10);
    Text2->setFixedWidth(70);
    line1->addWidget(Text2);
    line1->addWidget(makeLabel(Frame1, Label1, 5, QStringLiteral("入库时间")));
    dtDate = named(new QDateEdit(Frame1), QStringLiteral("dtDate"));
    MakeDateTypeable(dtDate);
    dtDate->setCalendarPopup(true);
    dtDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    line1->addWidget(dtDate);
    editor->addLayout(line1);

    auto *line2 = new QHBoxLayout;
    line2->addWidget(makeLabel(Frame1, Label1, 3, QStringLiteral("票据起始号码")));
    Text3 = named(new QLineEdit(Frame1), QStringLiteral("Text3"));
    Text3->setMaxLength(40);
    line2->addWidget(Text3);
    line2->addWidget(makeLabel(Frame1, Label1, 4, QStringLiteral("终止号码")));
    Text4 = named(new QLineEdit(Frame1), QStringLiteral("Text4"));
    Text4->setMaxLength(40);
    line2->addWidget(Text4);
    line2->addWidget(makeLabel(Frame1, Label1, 6, QStringLiteral("备注")));
    Text5 = named(new QLineEdit(Frame1), QStringLiteral("Text5"));
    Text5->setMaxLength(200);
    line2->addWidget(Text5, 1);
    editor->addLayout(line2);

    auto *buttons = new QHBoxLayout;
    // Creates each editor button inside Frame1, stores it in its member and adds it to the button
    // row in call order.
    auto button = [&](QPushButton *&slot, const QString &name, const QString &caption) {
        slot = named(new QPushButton(caption, Frame1), name);
        buttons->addWidget(slot);
    };
    button(Command5, QStringLiteral("Command5"), QStringLiteral("批量生成"));
    button(Command1, QStringLiteral("Command1"), kNew);
    button(Command2, QStringLiteral("Command2"), QStringLiteral("确定"));
    button(Command3, QStringLiteral("Command3"), QStringLiteral("删除"));
    button(Command9, QStringLiteral("Command9"), QStringLiteral("输出EXCEL"));
    button(Command7, QStringLiteral("Command7"), QStringLiteral("票据查询"));
    button(Command10, QStringLiteral("Command10"), QStringLiteral("批量删除"));
    buttons->addStretch(1);
    editor->addLayout(buttons);
    right->addWidget(Frame1);
    middle->addLayout(right, 1);
    root->addLayout(middle, 1);

    // Every button but 退出 and 批量删除 starts disabled; Combo4_Click enables 新增, 批量生成, 票据查询 and
    // 输出EXCEL, a type click enables 新增 and 批量生成, and 确定 and 删除 follow the editor's state.
    for (QPushButton *b : {Command1, Command2, Command3, Command5, Command7, Command9})
        b->setEnabled(false);

    setTabOrder(Text1, Text2);
    setTabOrder(Text2, Text3);
    setTabOrder(Text3, Text4);
    setTabOrder(Text4, dtDate);
    setTabOrder(dtDate, Text5);
    setTabOrder(Text5, Combo2);

    StatusBar2 = named(new QStatusBar(this), QStringLiteral("StatusBar2"));
    StatusBar2->setSizeGripEnabled(false);
    // Eight panels, the first stretching; setStatus numbers them from 1, so setStatus(1, …) writes
    // Panels[0]. Panels[5] keeps a fixed caption and Panels[6] and Panels[7] take the clock.
    for (int i = 0; i < 8; ++i) {
        Panels[i] = named(new QLabel(StatusBar2), QStringLiteral("Panel%1").arg(i + 1));
        Panels[i]->setMinimumWidth(i == 0 ? 160 : 80);
        StatusBar2->addWidget(Panels[i], i == 0 ? 1 : 0);
    }
    Panels[5]->setText(QStringLiteral("票据入库"));
    root->addWidget(StatusBar2);

    // The query panel, in front of the list when asked for.
    Picture1 = named(new QFrame(this), QStringLiteral("Picture1"));
    Picture1->setFrameShape(QFrame::Panel);
    Picture1->setFrameShadow(QFrame::Raised);
    Picture1->setAutoFillBackground(true);
    auto *panel = new QVBoxLayout(Picture1);
    Frame2 = named(new QGroupBox(QStringLiteral("票据查询条件"), Picture1), QStringLiteral("Frame2"));
    auto *filters = new QGridLayout(Frame2);
    // The order matters: RunStockInQuery reads Check2[0] as the date filter, [1] as the machine,
    // [2] as the number range, [3] as the bill number and [4] as the state.
    const char *checks[5] = {"按入库时间", "按税控机", "按票据号码范围", "按票据号码", "按票据本状态"};
    for (int i = 0; i < 5; ++i) {
        Check2[i] = named(new QCheckBox(QString::fromUtf8(checks[i]), Frame2), QStringLiteral("Check2_%1").arg(i));
        filters->addWidget(Check2[i], i, 0);
    }
    DTPicker1 = named(new QDateEdit(Frame2), QStringLiteral("DTPicker1"));
    MakeDateTypeable(DTPicker1);
    DTPicker2 = named(new QDateEdit(Frame2), QStringLiteral("DTPicker2"));
    MakeDateTypeable(DTPicker2);
    for (QDateEdit *d : {DTPicker1, DTPicker2}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    // A filter's caption and its box, the box spanning that many of the grid's columns.
    auto filter = [&](int label, const QString &caption, QWidget *box, int row, int col, int span) {
        filters->addWidget(makeLabel(Frame2, Label1, label, caption), row, col);
        filters->addWidget(box, row, col + 1, 1, span);
    };
    filter(9, QStringLiteral("入库时间"), DTPicker1, 0, 1, 1);
    filter(10, QStringLiteral("入库时间"), DTPicker2, 0, 3, 1);
    filter(11, QStringLiteral("税控机"), Combo1 = named(new QComboBox(Frame2), QStringLiteral("Combo1")), 1, 1, 3);
    filter(12, QStringLiteral("起始号码"), Text6 = named(new QLineEdit(Frame2), QStringLiteral("Text6")), 2, 1, 1);
    filter(13, QStringLiteral("终止号码"), Text7 = named(new QLineEdit(Frame2), QStringLiteral("Text7")), 2, 3, 1);
    filter(14, QStringLiteral("票据号码"), Text8 = named(new QLineEdit(Frame2), QStringLiteral("Text8")), 3, 1, 3);
    Combo3 = named(new QComboBox(Frame2), QStringLiteral("Combo3"));
    Combo3->addItems(
        {StockInTexts::InStock, StockInTexts::Issued, StockInTexts::WrittenOff, StockInTexts::TaxCancelled});
    // Nothing chosen, so with 按票据本状态 ticked and no state picked the query receives an empty state
    // text.
    Combo3->setCurrentIndex(-1);
    filter(15, QStringLiteral("票据本状态"), Combo3, 4, 1, 3);
    for (QLineEdit *e : {Text6, Text7, Text8})
        e->setMaxLength(50);
    panel->addWidget(Frame2);

    Frame3 = named(new QGroupBox(QStringLiteral("排序"), Picture1), QStringLiteral("Frame3"));
    auto *sorts = new QHBoxLayout(Frame3);
    Option1Group = new QButtonGroup(this);
    // The button ids 0 to 3 become query.sortOption through checkedId in RunStockInQuery.
    const char *options[4] = {"按票据本编号", "按入库时间", "按领用时间", "按核销时间"};
    for (int i = 0; i < 4; ++i) {
        Option1[i] =
            named(new QRadioButton(QString::fromUtf8(options[i]), Frame3), QStringLiteral("Option1_%1").arg(i));
        Option1Group->addButton(Option1[i], i);
        sorts->addWidget(Option1[i]);
    }
    Option1[0]->setChecked(true);
    panel->addWidget(Frame3);

    auto *panelButtons = new QHBoxLayout;
    panelButtons->addWidget(makeLabel(Picture1, Label1, 16, QStringLiteral("票据")), 1);
    Command6 = named(new QPushButton(QStringLiteral("查询确定"), Picture1), QStringLiteral("Command6"));
    Command8 = named(new QPushButton(QStringLiteral("关闭"), Picture1), QStringLiteral("Command8"));
    panelButtons->addWidget(Command6);
    panelButtons->addWidget(Command8);
    panel->addLayout(panelButtons);
    // Sized now so that Command7_Click can centre the panel by its size.
    Picture1->adjustSize();
    Picture1->hide();

    // The list: one fixed row and column, 19 columns, the last five hidden.
    FlexGridModel *g = grid();
    g->setCols(Col::Count_);
    g->setFixedCols(1);
    g->setFixedRows(1);
    g->setFormatString(Col::FormatString);

    // activated fires only on the user's choice, not on setCurrentIndex, which is why Form_Load
    // calls Combo4_Click itself when it picks the only group.
    connect(Combo4, &QComboBox::activated, this, [this] { Combo4_Click(); });
    connect(Command4, &QPushButton::clicked, this, [this] { Command4_Click(); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
    connect(Command5, &QPushButton::clicked, this, [this] { Command5_Click(); });
    connect(Command6, &QPushButton::clicked, this, [this] { Command6_Click(); });
    connect(Command7, &QPushButton::clicked, this, [this] { Command7_Click(); });
    connect(Command8, &QPushButton::clicked, this, [this] { Command8_Click(); });
    connect(Command9, &QPushButton::clicked, this, [this] { Command9_Click(); });
    connect(Command10, &QPushButton::clicked, this, [this] { Command10_Click(); });
    connect(TreeView1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) { TreeView1_NodeClick(item); });
    connect(MSFlexGrid1, &FlexGridView::Click, this, [this] { MSFlexGrid1_Click(); });
    connect(MSFlexGrid1, &FlexGridView::LostFocus, this, [this] { MSFlexGrid1_LostFocus(); });
    // Text2 and Text3 are watched for losing focus, Text3 and Text4 for key presses; eventFilter
    // handles both.
    for (QLineEdit *e : {Text2, Text3, Text4})
        e->installEventFilter(this);
    // The number boxes take digits only, also when text comes in otherwise than by a typed key (the context menu's
    // paste, the middle button, a drop): the box refuses it and says so.
    for (QLineEdit *e : {Text3, Text4}) {
        // The validator refuses any text with a non-digit; a refused insertion emits
        // inputRejected.
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
        connect(e, &QLineEdit::inputRejected, this, [this, e] {
            // inputRejected also fires when a box already at its maximum length refuses another
            // character, so the digits-only message is given only while the box still has room.
            if (e->text().size() < e->maxLength())
                sayDigitsOnly();
        });
    }

    // Shows the time in the last two panels.
    StartPanelClock(Panels[6], Panels[7], QStringLiteral("HH:mm:ss"));
}

bool FrmBillStockIn::eventFilter(QObject *watched, QEvent *event)
{
    // Leaving either the count or the start box recomputes the end number.
    if (event->type() == QEvent::FocusOut) {
        if (watched == Text2)
            Text2_LostFocus();
        else if (watched == Text3)
            Text3_LostFocus();
    } else if (event->type() == QEvent::KeyPress && (watched == Text3 || watched == Text4)) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Tab and Shift+Tab go through untouched, so focus moves and the focus-out recompute runs.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            return false;
        // A paste shortcut is judged by the clipboard text: digits only (or nothing) lets the box
        // paste, anything else is refused with the message and the key is eaten.
        if (key->matches(QKeySequence::Paste)) {
            // What the paste would put in is checked as typed characters are.
            const QString pasted = QGuiApplication::clipboard()->text();
            if (std::all_of(pasted.cbegin(), pasted.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
                return false;
            sayDigitsOnly();
            return true;
        }
        // The key's first character code, with Enter mapped to 13 and Backspace to 8, the codes
        // numberKey looks for.
        int ascii = key->text().isEmpty() ? 0 : key->text().at(0).unicode();
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            ascii = 13;
        else if (key->key() == Qt::Key_Backspace)
            ascii = 8;
        // Editing keys and the box's own shortcuts (select all, copy, cut, undo, the arrows, Delete) are no
        // characters typed: they pass.
        else if (ascii < 0x20 || ascii == 0x7f
                 || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            return false;
        // The KeyPress handlers return whether the key may reach the box; the event is eaten when
        // refused, and also on Enter, whose move of the focus numberKey has already made. For
        // example '5' in Text3 passes, 'a' shows the message and is eaten, Enter moves the focus
        // to Text4 and is eaten.
        const bool pass = watched == Text3 ? Text3_KeyPress(ascii) : Text4_KeyPress(ascii);
        return !pass || ascii == 13;
    }
    // Every other event goes to the base class.
    return WorkingWindow::eventFilter(watched, event);
}

// panel runs from 1 to 8 and picks Panels[panel - 1].
void FrmBillStockIn::setStatus(int panel, const QString &text)
{
    Panels[panel - 1]->setText(text);
}

// A DbError is shown with its numbered text and the icon DbErrorIcon chooses (Information unless
// it says otherwise); any other exception shows its what() read as UTF-8.
void FrmBillStockIn::showDbError(const std::exception &e)
{
    if (const auto *db = dynamic_cast<const DbError *>(&e))
        prompt(NumberedDbErrorText(*db), DbErrorIcon(*db, PromptIcon::Information), {}, PromptButtons::Ok, this);
    else
        prompt(QString::fromUtf8(e.what()), PromptIcon::Information, {}, PromptButtons::Ok, this);
}

// ---------------------------------------------------------------------------------------------------------------
// Opening, groups, types, machines

void FrmBillStockIn::Form_Load()
{
    // Panels 2 and 4 show the login's department and post, each after a leading space.
    const LoginContext &login = session().loginContext;
    setStatus(2, QStringLiteral(" ") + login.LoginDepartmentName);
    setStatus(4, QStringLiteral(" ") + login.LoginPostName);
    FlexGridModel *g = grid();
    // With the list's 19 columns, columns 18 down to 14 get width 0, which hides them, and only
    // columns 0 to 13 get centred header alignment.
    for (int c = g->Cols() - 1; c >= g->Cols() - 5; --c)
        g->setColWidth(c, 0);
    for (int c = 0; c <= g->Cols() - 6; ++c)
        g->setFixedAlignment(c, flexAlignCenterCenter);
    // Only the header row stays until a query or a stored book adds rows.
    g->setRows(1);
    const QDate today = QDate::currentDate();
    dtDate->setDate(today);
    DTPicker1->setDate(today);
    DTPicker2->setDate(today);

    // Loads the groups with no group chosen afterwards.
    获取管理人ID();
    // With a single group it is chosen and loaded at once; setCurrentIndex fires no activated, so
    // Combo4_Click is called directly.
    if (Combo4->count() == 1) {
        Combo4->setCurrentIndex(0);
        Combo4_Click();
    }
}

void FrmBillStockIn::Form_Activate()
{
    ShowMaximizedInFrame(this);
}

void FrmBillStockIn::获取管理人ID()
{
    // Cleared first; when loading fails the error is shown and the groups added before the failure
    // stay in the box.
    Combo4->clear();
    try {
        for (const ManagerGroup &g :
             LoadManagerGroups(sharedDb(), session().loginContext.LoginPostCode, ManagerRight::StockIn))
            Combo4->addItem(g.name, g.id);
    } catch (const std::exception &e) {
        showDbError(e);
    }
    // Leaves nothing chosen, so the user has to pick a group (Form_Load picks the only one).
    Combo4->setCurrentIndex(-1);
}

// A null node counts as not tax-control.
bool FrmBillStockIn::isTaxControlNode(const QTreeWidgetItem *node)
{
    return node && node->foreground(0).color() == kTaxControlColor;
}

QTreeWidgetItem *FrmBillStockIn::selectedNode() const
{
    // A current item may be unselected (after setCurrentItem(nullptr) or a deselect), so only a
    // current item that is also selected counts as the chosen type.
    QTreeWidgetItem *item = TreeView1->currentItem();
    return item && item->isSelected() ? item : nullptr;
}

int FrmBillStockIn::selectedNodeIndex() const
{
    QTreeWidgetItem *item = selectedNode();
    // The index into the parallel lists: the node's top-level position plus 1, because slot 0 is
    // the placeholder; 0 means no type is chosen. The third node gives 3 and reads
    // TypeNodeCodes.value(3).
    return item ? TreeView1->indexOfTopLevelItem(item) + 1 : 0;
}

void FrmBillStockIn::Combo4_Click()
{
    // No group chosen: nothing is loaded and no button is enabled.
    if (Combo4->currentIndex() < 0)
        return;
    ChosenManagerGroupId = Combo4->currentData().toInt();
    for (QPushButton *b : {Command1, Command5, Command7, Command9})
        b->setEnabled(true);
    try {
        // Types and machines are both read before any widget is cleared, so a failing read leaves
        // the previous tree and machine boxes as they were.
        const QList<CombinedBillType> types = LoadCombinedBillTypes(sharedDb(), qint64(ChosenManagerGroupId));
        const QStringList machines =
            MachineItemsForGroup(sharedDb(), ChosenManagerGroupId, QDateTime::currentDateTime());

        // The placeholders at index 0 make a node's list index equal to its top-level position
        // plus 1.
        TypeNodeCodes = {QString()};
        TypeNodeBookSizes = {0};
        TypeNodeFaceValues = {Money()};
        TreeView1->clear();
        QTreeWidgetItem *selected = nullptr;
        for (const CombinedBillType &t : types) {
            // A code the list holds twice is shown once: the tree's keys are the codes.
            if (TypeNodeCodes.contains(t.code, Qt::CaseInsensitive))
                continue;
            auto *node = new QTreeWidgetItem(TreeView1, {t.code + u' ' + t.name});
            node->setIcon(0, typeIcon(t.taxControl));
            TypeNodeCodes << t.code;
            TypeNodeBookSizes << t.defaultCount;
            TypeNodeFaceValues << t.faceValue;
            // Each tax-control type is painted in the marker colour, and the last one in list
            // order becomes the preselected node.
            if (t.taxControl) {
                node->setForeground(0, kTaxControlColor);
                selected = node;
            }
        }
        // Selecting the node here does not run TreeView1_NodeClick (itemClicked comes from user
        // clicks), so the editor's count and the query panel's caption stay as they were.
        if (selected) {
            TreeView1->setCurrentItem(selected);
            selected->setSelected(true);
        } else {
            TreeView1->setCurrentItem(nullptr);
        }

        Combo2->clear();
        // Item 0 of Combo2 is the no-machine entry, so elsewhere currentIndex() > 0 means a real
        // machine was picked; Combo1 has no such entry and starts with nothing chosen.
        Combo2->addItem(StockInTexts::NoMachineItem);
        Combo2->addItems(machines);
        Combo1->clear();
        Combo1->addItems(machines);
        Combo1->setCurrentIndex(-1);
        Combo2->setCurrentIndex(0);
    } catch (const std::exception &e) {
        showDbError(e);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The query panel and the book list

void FrmBillStockIn::Command7_Click()
{
    Picture1->adjustSize();
    // Centres the panel across the list and vertically in the window, clamped at 0. With the list
    // at x 220 and 800 wide and the panel 500 wide, left is 220 + 150 = 370.
    const int left = MSFlexGrid1->x() + (MSFlexGrid1->width() - Picture1->width()) / 2;
    const int top = (height() - Picture1->height()) / 2;
    Picture1->move(qMax(0, left), qMax(0, top));
    Picture1->show();
    Picture1->raise();
}

void FrmBillStockIn::Command8_Click()
{
    Picture1->hide();
}

void FrmBillStockIn::Command6_Click()
{
    // The panel is hidden after the query whether it filled the list, was refused or failed.
    RunStockInQuery();
    Picture1->hide();
}

namespace {
// Columns 0 to 8 only ever widen, to their widest text plus 90 twips.
GridWidening listWidening(int firstRow, int lastRow)
{
    GridWidening how;
    how.lastCol = Col::WriteOffDate;
    how.firstRow = firstRow;
    how.lastRow = lastRow;
    how.rounding = GridWidening::Rounding::Down;
    how.skipEmpty = false;
    return how;
}
} // namespace

// row equal to Rows() appends a new row, numbered by that row index; any other row is replaced in
// place and keeps the number it shows. If the stored book cannot be read, the list is left
// unchanged.
void FrmBillStockIn::showStoredBook(int row, const QString &bookNumber, const QString &typeName)
{
    FlexGridModel *g = grid();
    // With the header and three books Rows() is 4, so showStoredBook(4, …) appends row 4 numbered
    // 4.
    const bool added = row == g->Rows();
    const auto stored =
        LoadBookListRow(sharedDb(), bookNumber, typeName, added ? row : g->TextMatrix(row, Col::Number).toInt());
    if (!stored)
        return;
    QStringList cells = *stored;
    // A new row shows no issue, write-off or cancellation date and no tick; a row shown again keeps its own.
    for (int c : {int(Col::IssueDate), int(Col::WriteOffDate), int(Col::TaxCancelDate), int(Col::Select)})
        cells[c] = added ? QString() : g->TextMatrix(row, c);
    if (added)
        g->setRows(row + 1);
    // Copies no more cells than the grid has columns.
    for (int c = 0; c < cells.size() && c < g->Cols(); ++c)
        g->setTextMatrix(row, c, cells.at(c));
    // Widens the columns to this one row's texts only, then selects the row.
    WidenGridColumnsToText(*g, textWidthMeasure(this), listWidening(row, row));
    selectWholeRow(row);
}

// Selects the row from column 0 to the State column and makes it the current row.
void FrmBillStockIn::selectWholeRow(int row)
{
    FlexGridModel *g = grid();
    g->setRow(row);
    g->setCol(0);
    g->setRowSel(row);
    g->setColSel(Col::State);
}

void FrmBillStockIn::RunStockInQuery()
{
    // A type is required: the query takes its code and name from the chosen node.
    QTreeWidgetItem *node = selectedNode();
    if (!node) {
        prompt(kChooseType, PromptIcon::None, {}, PromptButtons::Ok, this);
        return;
    }
    // The date order is checked only when the date filter is ticked; RefuseReversedDateRange
    // answering true stops the query.
    if (Check2[0]->isChecked() && RefuseReversedDateRange(DTPicker1->date(), DTPicker2->date(), this))
        return;
    StockInQuery query;
    query.groupId = ChosenManagerGroupId;
    // The code comes through the parallel list; the name is the second space-separated word of the
    // node's text, so from "A01 增值税 发票" it takes "增值税".
    query.typeCode = TypeNodeCodes.value(selectedNodeIndex());
    query.typeName = node->text(0).section(u' ', 1, 1);
    query.byStockInDate = Check2[0]->isChecked();
    query.dateFrom = DTPicker1->date();
    query.dateTo = DTPicker2->date();
    query.byMachine = Check2[1]->isChecked();
    query.machineItem = Combo1->currentText();
    query.byRange = Check2[2]->isChecked();
    query.rangeStart = Text6->text();
    query.rangeEnd = Text7->text();
    query.byBillNumber = Check2[3]->isChecked();
    query.billNumber = Text8->text();
    query.byState = Check2[4]->isChecked();
    query.state = Combo3->currentText();
    query.sortOption = Option1Group->checkedId();

    StockInQueryResult result;
    // The list's columns are measured as its texts are made.
    ListWidths widths(font(), listWidening(1, -1));
    {
        // The wait cursor covers only the database call; its scope ends before any message is
        // shown.
        const WaitCursor wait;
        try {
            result = ::RunStockInQuery(sharedDb(), query, &widths);
        } catch (const std::exception &e) {
            showDbError(e);
            return;
        }
    }
    // A bill-number search with no number asks for one; a NoMachine result returns without a word
    // and leaves the list as it was.
    if (result.status == StockInQueryStatus::NoBillNumber) {
        prompt(QStringLiteral("请输入查询的票据编号"), PromptIcon::None, {}, PromptButtons::Ok, this);
        return;
    }
    if (result.status == StockInQueryStatus::NoMachine)
        return;

    const WaitCursor wait;
    FlexGridModel *g = grid();
    // Redraw stays off while the rows are filled and the columns widened; the bulk update ends
    // before redraw is turned back on.
    MSFlexGrid1->setRedraw(false);
    {
        FlexGridModel::BulkUpdate bulk(*g);
        FillGridRows(*g, std::move(result.rows));
        widths.widen(*g);
    }
    MSFlexGrid1->setRedraw(true);

    // After a query the editor is emptied and 新增, 删除 and 批量生成 are disabled, so entering a new book
    // needs a type click first; Combo2 at -1 means no machine.
    for (QPushButton *b : {Command1, Command3, Command5})
        b->setEnabled(false);
    for (QLineEdit *e : {Text1, Text2, Text3, Text4, Text5})
        if (!e->text().isEmpty())
            e->clear();
    if (Combo2->currentIndex() != -1)
        Combo2->setCurrentIndex(-1);
}

// The wheel hook made by a row click is removed when the grid loses focus, and WheelHooked lets
// the next click hook it again.
void FrmBillStockIn::MSFlexGrid1_LostFocus()
{
    if (WheelHooked) {
        UnhookMouseWheel(MSFlexGrid1);
        WheelHooked = false;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The book editor

void FrmBillStockIn::editorFocus(int field)
{
    // Machine focuses Combo2 only while it is enabled, i.e. for a tax-control type; None moves no
    // focus.
    QWidget *box = nullptr;
    switch (EditorField(field)) {
    case EditorField::BookNumber: box = Text1; break;
    case EditorField::Count: box = Text2; break;
    case EditorField::Start: box = Text3; break;
    case EditorField::End: box = Text4; break;
    case EditorField::Machine: box = Combo2->isEnabled() ? Combo2 : nullptr; break;
    case EditorField::None: break;
    }
    if (box)
        box->setFocus();
}

void FrmBillStockIn::Command1_Click()
{
    // With the caption at 取消新增 the click cancels: the caption goes back to 新增 and 确定 and 删除 are
    // disabled, and the boxes keep their text.
    if (Command1->text() != kNew) {
        Command1->setText(kNew);
        Command2->setEnabled(false);
        Command3->setEnabled(false);
        return;
    }
    Command1->setText(kCancelNew);
    Frame1->setEnabled(true);
    Command2->setEnabled(true);
    Command3->setEnabled(false);
    const int n = selectedNodeIndex();
    if (n == 0) {
        prompt(kChooseType, PromptIcon::Information, {}, PromptButtons::Ok, this);
        return;
    }
    // The chosen type's default book size.
    Text2->setText(QString::number(TypeNodeBookSizes.value(n)));
    // Automatic numbering shows the placeholder, read-only, and puts the focus on the machine box
    // if it is enabled, else on the count.
    if (Check1->isChecked()) {
        Text1->setText(StockInTexts::AutoNumberPlaceholder);
        Text1->setReadOnly(true);
        (Combo2->isEnabled() ? static_cast<QWidget *>(Combo2) : Text2)->setFocus();
    } else {
        try {
            // A typed number starts from the proposed number, all selected so typing replaces it.
            Text1->setText(ProposeTypedBookNumber(sharedDb()));
        } catch (const std::exception &e) {
            showDbError(e);
        }
        Text1->setReadOnly(false);
        Text1->setFocus();
        Text1->selectAll();
    }
    // The start is proposed from the previous end before Text4 is cleared; swapping these two
    // steps would propose from an empty end.
    Text3->setText(ProposeStartNumber(Text4->text()));
    Text4->clear();
    Text5->clear();
    dtDate->setDate(QDate::currentDate());
}

void FrmBillStockIn::TreeView1_NodeClick(QTreeWidgetItem *node)
{
    if (!node)
        return;
    // While 新增 is disabled (after a query or after the last row was deleted), a type click empties
    // the list to its header row.
    if (!Command1->isEnabled())
        grid()->setRows(1);
    if (Check1->isChecked()) {
        Text1->setText(StockInTexts::AutoNumberPlaceholder);
        Text1->setReadOnly(true);
    } else {
        Text1->clear();
        Text1->setReadOnly(false);
    }
    // The node's default count through the parallel lists, at its position plus 1.
    Text2->setText(QString::number(TypeNodeBookSizes.value(TreeView1->indexOfTopLevelItem(node) + 1)));
    Text3->clear();
    Text4->clear();
    Text5->clear();
    dtDate->setDate(QDate::currentDate());
    // A type click ends any new-book entry and enables 新增 and 批量生成.
    Command1->setText(kNew);
    Command1->setEnabled(true);
    Command2->setEnabled(false);
    Command3->setEnabled(false);
    Command5->setEnabled(true);
    // The machine box is usable only for a tax-control type; for any other it is locked on the
    // no-machine entry.
    if (isTaxControlNode(node)) {
        Combo2->setEnabled(true);
    } else {
        Combo2->setEnabled(false);
        Combo2->setCurrentIndex(0);
    }
    // The query panel's caption names the type the next query will use.
    Label1[16]->setText(QStringLiteral("查询票据类型：") + node->text(0));
}

void FrmBillStockIn::Text2_LostFocus()
{
    // ComputeEndNumber works from the count and the start; when it gives no value, the end box
    // keeps its text.
    if (const std::optional<QString> end = ComputeEndNumber(Text2->text(), Text3->text()))
        Text4->setText(*end);
}

void FrmBillStockIn::Text3_LostFocus()
{
    Text2_LostFocus();
}

// Enter moves the focus on and reports true, which eventFilter then eats; digits and Backspace
// pass; anything else shows the message and is refused.
bool FrmBillStockIn::numberKey(int keyAscii, QWidget *next)
{
    if (keyAscii == 13) {
        next->setFocus();
        return true;
    }
    if ((keyAscii >= '0' && keyAscii <= '9') || keyAscii == 8)
        return true;
    sayDigitsOnly();
    return false;
}

void FrmBillStockIn::sayDigitsOnly()
{
    prompt(QStringLiteral("只能输入数字"), PromptIcon::None, {}, PromptButtons::Ok, this);
}

bool FrmBillStockIn::Text3_KeyPress(int keyAscii)
{
    return numberKey(keyAscii, Text4);
}

bool FrmBillStockIn::Text4_KeyPress(int keyAscii)
{
    return numberKey(keyAscii, dtDate);
}

void FrmBillStockIn::Command2_Click()
{
    // exeTitle picks the Information icon over none; the focus goes to the field the refusal
    // names, and the book number is selected when asked for.
    auto refuse = [this](const StockInRefusal &r) {
        if (r.exeTitle)
            prompt(r.text, PromptIcon::Information, {}, PromptButtons::Ok, this);
        else
            prompt(r.text, PromptIcon::None, {}, PromptButtons::Ok, this);
        editorFocus(int(r.field));
        if (r.selectAll && r.field == EditorField::BookNumber)
            Text1->selectAll();
    };
    const bool newBook = Command1->text() == kCancelNew;
    // The first argument is false only when a new book with a typed number is being entered.
    if (const auto r =
            CheckEditorEntries(!newBook || Check1->isChecked(), Text1->text(), Text3->text(), Text4->text())) {
        refuse(*r);
        return;
    }
    QTreeWidgetItem *node = selectedNode();
    if (!node) {
        prompt(kChooseType, PromptIcon::Information, {}, PromptButtons::Ok, this);
        return;
    }
    const int n = selectedNodeIndex();
    // The type is rebuilt from the node and the parallel lists; here the name is everything after
    // the first space.
    CombinedBillType type;
    type.code = TypeNodeCodes.value(n);
    type.name = node->text(0).section(u' ', 1);
    type.taxControl = isTaxControlNode(node);
    type.faceValue = TypeNodeFaceValues.value(n);
    type.defaultCount = TypeNodeBookSizes.value(n);

    // Held in an optional so that the wait cursor can be dropped before any message; otherwise it
    // lasts to the end of the function.
    std::optional<WaitCursor> wait(std::in_place);
    FlexGridModel *g = grid();
    try {
        // Updating an existing book returns before the button reset at the end, so the buttons
        // keep the state the row click gave them.
        if (!newBook) {
            BookEdit edit;
            edit.bookNumber = Text1->text();
            edit.type = type;
            edit.countText = Text2->text();
            edit.start = Text3->text();
            edit.end = Text4->text();
            edit.stockInDate = dtDate->date();
            edit.remark = Text5->text();
            const StockInOutcome out = UpdateBook(sharedDb(), edit);
            if (out.refusal) {
                wait.reset();
                refuse(*out.refusal);
                return;
            }
            const int row = g->Row();
            // The list row is refreshed only if the current row still shows the book that was
            // saved.
            if (row >= g->FixedRows() && g->TextMatrix(row, Col::BookNumber) == edit.bookNumber)
                showStoredBook(row, edit.bookNumber, type.name);
            return;
        }

        NewBook book;
        book.groupId = ChosenManagerGroupId;
        book.type = type;
        book.automaticNumber = Check1->isChecked();
        book.typedNumber = Text1->text();
        book.countText = Text2->text();
        book.start = Text3->text();
        book.end = Text4->text();
        book.stockInDate = dtDate->date();
        book.remark = Text5->text();
        // A machine code is sent only when a real machine item (index > 0) is chosen.
        book.machineCode = Combo2->currentIndex() > 0 ? MachineCodeOfItem(Combo2->currentText()) : QString();
        // The progress text stays after a save, as the panel showed it; a save that stored nothing takes it back.
        const QString progress = QStringLiteral("正在生成票据...");
        // After one save the panel reads 正在生成票据..., so a refused second save clears it to empty
        // instead of restoring that text.
        const QString panelBefore = Panels[0]->text() == progress ? QString() : Panels[0]->text();
        setStatus(1, progress);
        StockInOutcome out;
        // A failure restores the panel and is rethrown to the outer catch, which shows the error.
        try {
            out = StockInBook(sharedDb(), book, QDateTime::currentDateTime());
        } catch (...) {
            setStatus(1, panelBefore);
            throw;
        }
        if (out.refusal) {
            setStatus(1, panelBefore);
            wait.reset();
            refuse(*out.refusal);
            return;
        }
        // The stored number (the automatic one, for instance) goes into Text1 before the row is
        // appended, and the direct issue below reads it from there.
        Text1->setText(out.bookNumber);
        showStoredBook(g->Rows(), out.bookNumber, type.name);
    } catch (const std::exception &e) {
        wait.reset();
        showDbError(e);
        return;
    }
    // A stored new book leaves the new-book mode: 确定 is disabled and 删除 enabled.
    Command1->setText(kNew);
    Command1->setEnabled(true);
    Command2->setEnabled(false);
    Command3->setEnabled(true);
    // For a tax-control type the user may issue the book at once; the wait cursor is dropped first
    // so the question is not shown under it.
    if (type.taxControl) {
        wait.reset();
        if (prompt(QStringLiteral("税控发票是否要立即做领用处理"), PromptIcon::Question, {}, PromptButtons::YesNo, this)
            == PromptAnswer::Yes)
            领用处理();
    }
}

void FrmBillStockIn::领用处理()
{
    // The issue is built from the editor's boxes, so it has to run after they hold the stored
    // book.
    DirectIssue issue;
    issue.bookNumber = Text1->text();
    issue.machineCode = Combo2->currentIndex() > 0 ? MachineCodeOfItem(Combo2->currentText()) : QString();
    issue.count = qint64(Val(Text2->text()));
    issue.start = Text3->text();
    issue.issueDate = dtDate->date();
    DirectIssueOutcome out;
    try {
        const WaitCursor wait;
        out = DirectIssueBook(sharedDb(), issue, QDateTime::currentDateTime());
    } catch (const std::exception &e) {
        showDbError(e);
        return;
    }
    // A refused issue shows the message it came with and changes nothing in the list.
    if (!out.issued) {
        prompt(out.message, PromptIcon::None, {}, PromptButtons::Ok, this);
        return;
    }
    FlexGridModel *g = grid();
    const int row = g->Row();
    // Only the State cell of the current row changes, and only if that row shows this book.
    if (row >= g->FixedRows() && g->TextMatrix(row, Col::BookNumber) == issue.bookNumber)
        g->setTextMatrix(row, Col::State, StockInTexts::Issued);
    prompt(QStringLiteral("直接领用处理完成"), PromptIcon::None, {}, PromptButtons::Ok, this);
}

// ---------------------------------------------------------------------------------------------------------------
// Row click, deletion, hand-offs

void FrmBillStockIn::MSFlexGrid1_Click()
{
    // Every click first leaves the new-book mode with 确定 and 删除 disabled; both are enabled again
    // at the end if the row can be deleted.
    Command3->setEnabled(false);
    Command2->setEnabled(false);
    Command1->setText(kNew);
    FlexGridModel *g = grid();
    if (g->Rows() <= g->FixedRows())
        return;
    const int row = g->Row();
    if (row < g->FixedRows())
        return;
    // The View column opens the browser first; after that modal wait the list may have fewer rows,
    // checked before the row is read.
    if (g->Col() == Col::View) {
        查询();
        if (g->Rows() <= row) // the list changed meanwhile
            return;
    }
    auto cell = [g, row](int c) { return g->TextMatrix(row, c); };
    // The Select column toggles the tick only on in-stock rows; a row with an issue date or Used
    // "True" is refused and its tick cleared.
    if (g->Col() == Col::Select && cell(Col::State) == StockInTexts::InStock) {
        if (!cell(Col::IssueDate).isEmpty() || cell(Col::Used) == QStringLiteral("True")) {
            prompt(QStringLiteral("票据本【") + cell(Col::BookNumber)
                       + QStringLiteral(" 】已领用或者已经使用，不能删除!"),
                   PromptIcon::Warning, {}, PromptButtons::Ok, this);
            g->setTextMatrix(row, Col::Select, QString());
            return;
        }
        g->setTextMatrix(row, Col::Select, cell(Col::Select).isEmpty() ? Col::SelectMark : QString());
    }

    Text1->setText(cell(Col::BookNumber));
    Text1->setReadOnly(true);
    const QString typeCode = cell(Col::TypeCode);
    // Finds the node whose code matches the row's type code without case, at list index n for node
    // n - 1, and selects it without the type-click resets.
    for (int n = 1; n <= TreeView1->topLevelItemCount(); ++n) {
        if (TypeNodeCodes.value(n).compare(typeCode, Qt::CaseInsensitive) != 0)
            continue;
        QTreeWidgetItem *node = TreeView1->topLevelItem(n - 1);
        TreeView1->setCurrentItem(node);
        node->setSelected(true);
        if (!isTaxControlNode(node)) {
            Combo2->setCurrentIndex(0);
        } else {
            // The machine is chosen by matching its code; when none matches, the previous machine
            // stays chosen.
            for (int i = 1; i < Combo2->count(); ++i)
                if (MachineCodeOfItem(Combo2->itemText(i)) == cell(Col::Machine)) {
                    Combo2->setCurrentIndex(i);
                    break;
                }
        }
        break;
    }
    // A clicked row's count becomes editable.
    Text2->setText(cell(Col::Count));
    Text2->setReadOnly(false);
    Text3->setText(cell(Col::Start));
    Text4->setText(cell(Col::End));
    // An unreadable stock-in date shows today instead.
    const QDateTime stockIn = Db::toDateTime(cell(Col::StockInDate));
    dtDate->setDate(stockIn.isValid() ? stockIn.date() : QDate::currentDate());
    Text5->setText(cell(Col::Remark));
    setStatus(1, cell(Col::State));

    // 确定 and 删除 are enabled together, both only for a row ListRowDeletable accepts.
    const bool deletable = ListRowDeletable(cell(Col::IssueDate), cell(Col::State), cell(Col::Used));
    Command2->setEnabled(deletable);
    Command3->setEnabled(deletable);
    selectWholeRow(row);

    // WheelHooked keeps the grid from being hooked twice; MSFlexGrid1_LostFocus removes the hook.
    if (!WheelHooked) {
        HookMouseWheel(MSFlexGrid1);
        WheelHooked = true;
    }
    setWheelTargetGrid(MSFlexGrid1);
}

void FrmBillStockIn::查询()
{
    FlexGridModel *g = grid();
    const QString book = g->TextMatrix(g->Row(), Col::BookNumber);
    // A header row or a row without a book number opens nothing.
    if (g->Row() < g->FixedRows() || book.isEmpty())
        return;
    // The browser open from the menu is reused: it shows this book, modal, until it is closed.
    QPointer<QWidget> window = openTopLevel(kBrowser);
    bool created = false;
    if (window) {
        // Hidden first because a change of modality takes effect on a visible window only after it
        // is hidden and shown again, which runModal does.
        window->hide();
    } else {
        // With no open browser a new one is made through the registry; a missing entry is reported
        // and nothing opens.
        const WindowFactory factory = RegisteredWindow(kBrowser);
        if (!factory) {
            prompt(QStringLiteral("票据详细窗口不可用"), PromptIcon::Information, {}, PromptButtons::Ok, this);
            return;
        }
        try {
            window = factory();
            created = true;
            // A window whose load fails is deleted and the error shown.
            RunFormLoad(window);
        } catch (const std::exception &e) {
            delete window;
            showDbError(e);
            return;
        }
    }
    // The book number reaches the browser only through its child line edit named Text1.
    if (auto *text1 = window->findChild<QLineEdit *>(QStringLiteral("Text1")))
        text1->setText(book);
    runModal(window);
    // Only a window made here is deleted; a reused browser stays, hidden, and a QPointer already
    // null means the window was deleted meanwhile.
    if (created && window)
        delete window;
}

void FrmBillStockIn::Command3_Click()
{
    FlexGridModel *g = grid();
    if (g->Rows() <= g->FixedRows())
        return;
    const int row = g->Row();
    if (row < g->FixedRows())
        return;
    const QString book = g->TextMatrix(row, Col::BookNumber);
    const QString issued = g->TextMatrix(row, Col::IssueDate);
    auto refuse = [this](const QString &issueDate) {
        prompt(QStringLiteral("已经") + issueDate + QStringLiteral("或者已经使用，不能删除"), PromptIcon::Warning, {},
               PromptButtons::Ok, this);
    };
    // The list's own cells are checked first; DeleteBooks can still refuse, giving the issue date
    // for the message.
    if (!ListRowDeletable(issued, g->TextMatrix(row, Col::State), g->TextMatrix(row, Col::Used))) {
        refuse(issued);
        return;
    }
    if (prompt(QStringLiteral("确认是否要删除") + book + QStringLiteral("票据本?"), PromptIcon::Information, {},
               PromptButtons::YesNo, this)
        != PromptAnswer::Yes)
        return;
    try {
        const DeletionOutcome out = DeleteBooks(sharedDb(), {book});
        if (!out.deleted) {
            refuse(out.refusedIssueDate);
            return;
        }
    } catch (const std::exception &e) {
        showDbError(e);
        return;
    }
    // Deleting the last row leaves only the header, disables 新增 with its caption at 取消新增, and
    // disables 删除.
    if (g->Rows() == g->FixedRows() + 1) {
        g->setRows(g->FixedRows());
        Command1->setText(kCancelNew);
        Command1->setEnabled(false);
        Command3->setEnabled(false);
        return;
    }
    // The rows after the deleted one are renumbered to their row index: deleting row 2 of 4 makes
    // the old rows 3 and 4 rows 2 and 3, numbered 2 and 3.
    g->RemoveItem(row);
    for (int r = row; r < g->Rows(); ++r)
        g->setTextMatrix(r, Col::Number, QString::number(r));
    // The same position, or the new last row, becomes current and is handled as a click, which
    // loads it into the editor.
    g->setRow(qMin(row, g->Rows() - 1));
    g->setCol(0);
    MSFlexGrid1_Click();
}

void FrmBillStockIn::Command10_Click()
{
    // The confirmation comes before the list is looked at, even when no row is ticked.
    if (prompt(QStringLiteral("您确定要批量删除已选择的票据本吗!"), PromptIcon::Warning, QStringLiteral("系统提示"),
               PromptButtons::YesNo, this)
        != PromptAnswer::Yes)
        return;
    FlexGridModel *g = grid();
    if (g->Rows() <= g->FixedRows())
        return;
    QStringList books;
    // Collects the book numbers of every row carrying the tick mark.
    for (int r = g->FixedRows(); r < g->Rows(); ++r)
        if (g->TextMatrix(r, Col::Select) == Col::SelectMark)
            books << g->TextMatrix(r, Col::BookNumber);
    try {
        const WaitCursor wait;
        const DeletionOutcome out = DeleteBooks(sharedDb(), books);
        // A refusal names the book it stopped at.
        if (!out.deleted)
            prompt(QStringLiteral("票据本【") + out.refusedBook + QStringLiteral(" 】已领用或者已经使用，不能删除!"),
                   PromptIcon::Warning, {}, PromptButtons::Ok, this);
    } catch (const std::exception &e) {
        showDbError(e);
    }
    // The query is run again in every case, which also hides the query panel; with no type chosen
    // it asks for one instead.
    Command6_Click();
}

void FrmBillStockIn::Command5_Click()
{
    // A new batch window is made for each click and deleted once it is closed.
    const WindowFactory factory = RegisteredWindow(kBatch);
    if (!factory) {
        prompt(QStringLiteral("批量生成票据窗口不可用"), PromptIcon::Information, {}, PromptButtons::Ok, this);
        return;
    }
    QPointer<QWidget> window;
    try {
        window = factory();
        RunFormLoad(window);
    } catch (const std::exception &e) {
        delete window;
        showDbError(e);
        return;
    }
    // The chosen group id is passed as the "Tag" property of the batch window's child named
    // Frame1.
    if (QObject *frame = window->findChild<QObject *>(QStringLiteral("Frame1")))
        frame->setProperty("Tag", QString::number(ChosenManagerGroupId));
    runModal(window);
    if (window)
        delete window;
}

void FrmBillStockIn::Command9_Click()
{
    // The shared export window is given this list and its titles and shown without waiting for it.
    FrmToExcel *excel = ExcelExportFormInstance();
    excel->Tag = QString();
    excel->Config(MSFlexGrid1, QStringLiteral("票据清单"), QStringLiteral("票据清单"));
    excel->show();
    excel->raise();
}

void FrmBillStockIn::Command4_Click()
{
    CloseWindowFrame(this);
}
