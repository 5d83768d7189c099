/*
 * Runs the online-invoicing window: an office is chosen, its order list is loaded, clicked orders
 * are ticked into the buyer list, and one run issues bills for all ticked orders. A run takes one
 * of four roads by the chosen method. The e-invoice road is a background EInvoiceRun reporting by
 * signals. The paper road goes through PanelRun::paperRun and the VAT print dialog. The unprinted
 * and custom roads step through orders on the floating invoice panel, one button press per order.
 * An InvoiceGuard, built on first use, backs every GuardDesk made per call; a timer records
 * waiting journal entries. runActive() gates every handler, and setRunLocked() disables the panes
 * while a run works.
 */
#include "FrmOnlineInvoicing.h"
#include "MdiWorkArea.h"

#include "BillLists.h"
#include "DateEntry.h"
#include "EInvoiceService.h"
#include "FlexGridView.h"
#include "FrmCustomBillPrint.h"
#include "FrmVatInvoicePrint.h"
#include "GridFit.h"
#include "OnlineOrders.h"
#include "Prompter.h"
#include "Session.h"
#include "VatBills.h"
#include "WidgetHelpers.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <optional>

namespace {

namespace T = OnlineInvoicingTexts;
namespace W = FrmOnlineInvoicingTexts;
namespace R = InvoicingRunTexts;

QFrame *pane(QWidget *parent, const QString &name)
{
    // A borderless frame carrying the given object name, used as a layout pane.
    auto *f = named(new QFrame(parent), name);
    f->setFrameShape(QFrame::NoFrame);
    return f;
}

void info(const QString &text, QWidget *parent)
{
    // A modal information box with the system title and a single OK button.
    prompt(text, PromptIcon::Information, T::SystemTitle, PromptButtons::Ok, parent);
}

bool confirm(const QString &text, QWidget *parent)
{
    // True only for Yes; closing the box or answering No gives false.
    return prompt(text, PromptIcon::Question, {}, PromptButtons::YesNo, parent) == PromptAnswer::Yes;
}

// The hourglass around a step that writes.
void hourglass(const std::function<void()> &step)
{
    // The cursor object lives exactly as long as the call of step, so the wait pointer covers that
    // step alone.
    const WaitCursor wait;
    step();
}

} // namespace

QString FrmOnlineInvoicingTexts::OrdersNotLoaded(const QString &officeItem)
{
    // The office item is trimmed so padding in the combo text does not show in the message.
    return QStringLiteral("小区【%1】的订单列表没有载入。请稍后在“选择小区”中再次选择该小区，重新载入。")
        .arg(officeItem.trimmed());
}

FrmOnlineInvoicing::FrmOnlineInvoicing(QWidget *parent) : WorkingWindow(parent)
{
    setObjectName(T::WindowName);
    setWindowTitle(T::Caption);
    setFont(QFont(QStringLiteral("微软雅黑"), 9));
    resize(1150, 720);
    buildControls();
    // Runs report through these two hooks: a writing step is wrapped in the hourglass, and each
    // note appears as a box with the note's own icon.
    m_run.roads().speakThrough({hourglass, [this](const RoadNote &note) {
                                    prompt(note.text, note.icon, T::SystemTitle, PromptButtons::Ok, this);
                                }});
}

FrmOnlineInvoicing::~FrmOnlineInvoicing() = default;

FlexGridModel *FrmOnlineInvoicing::orderGrid() const
{
    // Roles of the five views: 1 order list, 4 buyer list, 2 bill lines on the invoice panel, 3
    // hidden fee-charge grid, 5 detail panel.
    return MSFlexGrid1->grid();
}
FlexGridModel *FrmOnlineInvoicing::buyerGrid() const
{
    return MSFlexGrid4->grid();
}
FlexGridModel *FrmOnlineInvoicing::itemGrid() const
{
    return MSFlexGrid2->grid();
}
FlexGridModel *FrmOnlineInvoicing::chargeGrid() const
{
    return MSFlexGrid3->grid();
}
FlexGridModel *FrmOnlineInvoicing::detailGrid() const
{
    return MSFlexGrid5->grid();
}

InvoiceGuard &FrmOnlineInvoicing::invoiceGuard()
{
    // The guard is created once, with JournalFile or the default journal path. Later calls only
    // re-point it at sharedDb(), so its state persists for the window's life.
    if (!m_guard)
        m_guard = std::make_unique<InvoiceGuard>(
            sharedDb(),
            IssuedInvoiceJournal(JournalFile.isEmpty() ? IssuedInvoiceJournal::defaultPath() : JournalFile));
    else
        m_guard->setDatabase(sharedDb());
    // What the login's offices hold, and only that, is recorded, shown and offered to settle.
    QStringList offices;
    // Every item of the office combo, not just the chosen one, so a reloaded office list takes
    // effect on the next call.
    for (int i = 0; i < Combo1->count(); ++i)
        offices << ChosenOfficeCode(Combo1->itemText(i));
    m_guard->setOffices(offices);
    // The marks of the chosen office are recorded here; the journal's entries of any of the login's offices.
    m_guard->setChosenOffice(chosenOfficeCode());
    return *m_guard;
}

bool FrmOnlineInvoicing::runActive() const
{
    // True during an e-invoice run, while the invoice panel holds a run, or during a paper run.
    // Handlers return early on it.
    return (m_eRun && m_eRun->isRunning()) || m_panelRun || m_run.paperRunning();
}

QString FrmOnlineInvoicing::chosenOfficeCode() const
{
    // Derived from the combo text each time. Before any choice the text is empty.
    return ChosenOfficeCode(Combo1->currentText());
}

// ---------------------------------------------------------------------------------------------------------------
// Controls

void FrmOnlineInvoicing::buildControls()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(2);

    Picture5 = pane(this, QStringLiteral("Picture5"));
    auto *top = new QHBoxLayout(Picture5);
    Label1[9] = named(new QLabel(T::Caption, Picture5), QStringLiteral("Label1_9"));
    QFont titleFont = font();
    titleFont.setPointSize(14);
    titleFont.setBold(true);
    Label1[9]->setFont(titleFont);
    top->addWidget(Label1[9]);
    top->addSpacing(40);
    Label1[3] = named(new QLabel(QStringLiteral("选择小区"), Picture5), QStringLiteral("Label1_3"));
    top->addWidget(Label1[3]);
    Combo1 = named(new QComboBox(Picture5), QStringLiteral("Combo1"));
    Combo1->setMinimumWidth(260);
    top->addWidget(Combo1);
    top->addStretch(1);
    root->addWidget(Picture5);

    auto *middle = new QHBoxLayout;
    middle->setSpacing(2);
    Picture1 = pane(this, QStringLiteral("Picture1"));
    Picture1->setFixedWidth(14);
    middle->addWidget(Picture1);
    auto *panes = new QVBoxLayout;

    Picture2 = pane(this, QStringLiteral("Picture2"));
    auto *orders = new QVBoxLayout(Picture2);
    orders->setContentsMargins(2, 2, 4, 1);
    auto *ordersHead = new QHBoxLayout;
    Picture4 = pane(Picture2, QStringLiteral("Picture4"));
    auto *p4 = new QHBoxLayout(Picture4);
    Label1[7] = named(new QLabel(QStringLiteral("线上收费未开票据列表"), Picture4), QStringLiteral("Label1_7"));
    p4->addWidget(Label1[7]);
    Label1[5] =
        named(new QLabel(QStringLiteral("提示：鼠标点击开票网格选择开票"), Picture2), QStringLiteral("Label1_5"));
    ordersHead->addWidget(Label1[5]);
    ordersHead->addStretch(1);
    ordersHead->addWidget(Picture4);
    ordersHead->addStretch(1);
    orders->addLayout(ordersHead);
    MSFlexGrid1 = named(new FlexGridView(Picture2), QStringLiteral("MSFlexGrid1"));
    orders->addWidget(MSFlexGrid1, 1);
    panes->addWidget(Picture2, 1);

    Picture7 = pane(this, QStringLiteral("Picture7"));
    auto *buyers = new QVBoxLayout(Picture7);
    buyers->setContentsMargins(2, 2, 4, 1);
    auto *buyersHead = new QHBoxLayout;
    Label1[1] = named(new QLabel(QStringLiteral("开票方式"), Picture7), QStringLiteral("Label1_1"));
    buyersHead->addWidget(Label1[1]);
    Option3Group = new QButtonGroup(this);
    const char *methods[4] = {"电子发票", "纸质发票", "不打印票据", "打印自定义票据"};
    for (int i = 0; i < 4; ++i) {
        Option3[i] =
            named(new QRadioButton(QString::fromUtf8(methods[i]), Picture7), QStringLiteral("Option3_%1").arg(i));
        Option3Group->addButton(Option3[i], i);
        buyersHead->addWidget(Option3[i]);
    }
    // The default method is button 2, so method() gives Unprinted until the clerk picks another.
    Option3[2]->setChecked(true);
    buyersHead->addSpacing(20);
    Label1[2] = named(new QLabel(QStringLiteral("待开发票"), Picture7), QStringLiteral("Label1_2"));
    // Holds the buyer count written by setCount(). Command3_Click reads it back as the number of
    // orders to confirm.
    Text4 = named(new QLineEdit(QStringLiteral("0"), Picture7), QStringLiteral("Text4"));
    Text4->setReadOnly(true);
    Text4->setFixedWidth(50);
    Label1[8] = named(new QLabel(QStringLiteral("张"), Picture7), QStringLiteral("Label1_8"));
    buyersHead->addWidget(Label1[2]);
    buyersHead->addWidget(Text4);
    buyersHead->addWidget(Label1[8]);
    buyersHead->addStretch(1);
    Picture8 = pane(Picture7, QStringLiteral("Picture8"));
    auto *p8 = new QHBoxLayout(Picture8);
    Label1[0] = named(new QLabel(QStringLiteral("待开票交易订单列表"), Picture8), QStringLiteral("Label1_0"));
    p8->addWidget(Label1[0]);
    buyersHead->addWidget(Picture8);
    buyersHead->addStretch(1);
    buyers->addLayout(buyersHead);
    MSFlexGrid4 = named(new FlexGridView(Picture7), QStringLiteral("MSFlexGrid4"));
    buyers->addWidget(MSFlexGrid4, 1);
    // A floating cell editor over the buyer grid. The event filter catches Enter on it, and
    // placeEditor positions it over the current cell.
    Text3 = named(new QLineEdit(Picture7), QStringLiteral("Text3"));
    Text3->setStyleSheet(QStringLiteral("background-color: rgb(192, 192, 255);"));
    Text3->hide();
    Text3->installEventFilter(this);
    panes->addWidget(Picture7, 1);

    Picture3 = pane(this, QStringLiteral("Picture3"));
    auto *buttons = new QHBoxLayout(Picture3);
    Command3 = named(new QPushButton(QStringLiteral("开票处理"), Picture3), QStringLiteral("Command3"));
    Command1 = named(new QPushButton(QStringLiteral("退出"), Picture3), QStringLiteral("Command1"));
    buttons->addWidget(Command3);
    CommandSettle = named(new QPushButton(W::SettleCaption, Picture3), QStringLiteral("CommandSettle"));
    // Hidden until showSettleButton() finds something to settle.
    CommandSettle->hide();
    buttons->addWidget(CommandSettle);
    LabelSettle = named(new QLabel(W::SettleForManager, Picture3), QStringLiteral("LabelSettle"));
    LabelSettle->setStyleSheet(QStringLiteral("color: rgb(192, 0, 0);"));
    LabelSettle->hide();
    buttons->addWidget(LabelSettle);
    buttons->addStretch(1);
    buttons->addWidget(Command1);
    panes->addWidget(Picture3);
    middle->addLayout(panes, 1);
    root->addLayout(middle, 1);

    StatusBar1 = MakeStatusBar(
        this, QStringLiteral("StatusBar1"), 9, QStringLiteral("Panel"), [](int n) { return n == 7 ? 1 : 0; }, Panels);
    Panels[6]->setText(QStringLiteral("线上收费开票"));
    root->addWidget(StatusBar1);

    // Never shown. showPrepared() fills it with the prepared order's charges, one grid row each.
    MSFlexGrid3 = named(new FlexGridView(this), QStringLiteral("MSFlexGrid3"));
    MSFlexGrid3->hide();
    InitFeeChargeGrid(*chargeGrid());

    buildInvoicePanel();
    buildDetailPanel();

    // The wait banner shown only during an e-invoice run, centred on resize.
    Picture10 = named(new QFrame(this), QStringLiteral("Picture10"));
    Picture10->setAutoFillBackground(true);
    Picture10->setStyleSheet(QStringLiteral("QFrame#Picture10 { background-color: rgb(255, 192, 192); }"));
    Picture10->setFixedSize(408, 35);
    auto *wait = new QHBoxLayout(Picture10);
    Label1[11] =
        named(new QLabel(QStringLiteral("正在开具发票，请稍等......"), Picture10), QStringLiteral("Label1_11"));
    wait->addWidget(Label1[11]);
    Picture10->hide();

    // Installed after both panel builders have run, since Picture6 and Picture9 are created there.
    // Only the panel frames themselves are watched, so only their background starts a drag.
    for (QWidget *w : {static_cast<QWidget *>(Picture6), static_cast<QWidget *>(Picture9)})
        w->installEventFilter(this);

    connect(Combo1, &QComboBox::activated, this, [this] { Combo1_Click(); });
    connect(MSFlexGrid1, &FlexGridView::Click, this, [this] { MSFlexGrid1_Click(); });
    connect(MSFlexGrid4, &FlexGridView::Click, this, [this] { MSFlexGrid4_Click(); });
    connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    // A settle started mid-run could change marks the run is relying on, so the button does
    // nothing then.
    connect(CommandSettle, &QPushButton::clicked, this, [this] {
        if (!runActive())
            settleIssued();
    });
    // Created here but started only in Form_Load, so nothing is retried before the lists have been
    // read.
    m_journalTimer = new QTimer(this);
    connect(m_journalTimer, &QTimer::timeout, this, [this] { retryJournal(); });

    StartPanelClock(Panels[7], Panels[8], QStringLiteral("HH:mm:ss"));
}

QFrame *FrmOnlineInvoicing::floatingPanel(const QString &name)
{
    // The panel is a direct child of the window and belongs to no layout. It floats above the
    // panes and is placed only by centre() or by dragging.
    auto *panel = named(new QFrame(this), name);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setAutoFillBackground(true);
    return panel;
}

void FrmOnlineInvoicing::buildInvoicePanel()
{
    Picture6 = floatingPanel(QStringLiteral("Picture6"));
    auto *grid = new QGridLayout(Picture6);
    Label7_1 = named(new QLabel(QStringLiteral("票据详细信息"), Picture6), QStringLiteral("Label7_1"));
    grid->addWidget(Label7_1, 0, 0, 1, 5);
    Image1[0] = named(new QToolButton(Picture6), QStringLiteral("Image1_0"));
    Image1[0]->setText(QStringLiteral("×"));
    grid->addWidget(Image1[0], 0, 5, Qt::AlignRight);

    Combo3 = named(new QComboBox(Picture6), QStringLiteral("Combo3"));
    Combo5 = named(new QComboBox(Picture6), QStringLiteral("Combo5"));
    Combo8 = named(new QComboBox(Picture6), QStringLiteral("Combo8"));
    Combo5->setEnabled(false);
    Combo8->setEnabled(false);
    Label3 = named(new QLabel(Picture6), QStringLiteral("Label3"));
    Label3->hide();
    for (int i = 0; i < 5; ++i)
        Text5[i] = named(new QLineEdit(Picture6), QStringLiteral("Text5_%1").arg(i));
    MSFlexGrid2 = named(new FlexGridView(Picture6), QStringLiteral("MSFlexGrid2"));
    MSFlexGrid2->setMinimumHeight(160);
    for (int i = 1; i <= 5; ++i)
        Text1[i] = named(new QLineEdit(Picture6), QStringLiteral("Text1_%1").arg(i));
    for (int i = 1; i <= 3; ++i) {
        Text1[i]->setText(QStringLiteral("0.00"));
        Text1[i]->setReadOnly(true);
    }
    for (int i = 0; i < 2; ++i)
        Text2[i] = named(new QLineEdit(Picture6), QStringLiteral("Text2_%1").arg(i));
    DTPicker3 = named(new QDateEdit(Picture6), QStringLiteral("DTPicker3"));
    MakeDateTypeable(DTPicker3);
    DTPicker3->setCalendarPopup(true);
    DTPicker3->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    Option2Group = new QButtonGroup(this);
    Option2[0] = named(new QRadioButton(QStringLiteral("电子发票"), Picture6), QStringLiteral("Option2_0"));
    Option2[1] = named(new QRadioButton(QStringLiteral("纸质发票"), Picture6), QStringLiteral("Option2_1"));
    for (int i = 0; i < 2; ++i) {
        Option2Group->addButton(Option2[i], i);
        Option2[i]->setEnabled(false);
    }
    Option2[1]->setChecked(true);
    Check6 = named(new QCheckBox(QStringLiteral("无需打印票据"), Picture6), QStringLiteral("Check6"));
    Check6->setEnabled(false);
    Combo6 = named(new QComboBox(Picture6), QStringLiteral("Combo6"));
    Combo7 = named(new QComboBox(Picture6), QStringLiteral("Combo7"));
    Command16 = named(new QPushButton(QStringLiteral("票据打印"), Picture6), QStringLiteral("Command16"));
    Command4 = named(new QPushButton(QStringLiteral("取消开票"), Picture6), QStringLiteral("Command4"));

    // The panel's rows below its title, each cell a control with its caption to the left (none: the control alone,
    // no control: columns left empty), spanning the columns given, from the left.
    struct Cell {
        const char *caption;
        QWidget *control;
        // A caption without a control still takes one grid column; a cell with neither caption nor
        // control just skips span columns.
        int span = 1;
    };
    const QList<QList<Cell>> rows = {
        {{"票据类型", Combo3}, {"票据簿", Combo5}, {"票据", Combo8}},
        {{nullptr, Label3, 6}},
        {{"付款人", Text5[0]}, {"税   号", Text5[1], 3}},
        {{"地   址", Text5[2]}, {"账   号", Text5[3], 3}},
        {{nullptr, MSFlexGrid2, 6}},
        {{"备注", Text5[4], 5}},
        {{"合计", Text1[1]}, {"合计收入", Text1[2]}, {"合计税额", Text1[3]}},
        {{"收款日期", Text2[0]}, {"收款方式", Text2[1]}, {"开票日期", DTPicker3}},
        {{nullptr, Option2[0]}, {nullptr, Option2[1]}, {"电子发票附加信息：", nullptr}},
        {{"移动电话号码", Text1[4]}, {"邮箱地址", Text1[5], 3}},
        {{nullptr, Check6}, {"开票人", Combo6}, {"收款人", Combo7}},
        {{nullptr, nullptr, 4}, {nullptr, Command16}, {nullptr, Command4}},
    };
    // Row index + 1 because row 0 holds the title and close button. Example: the first row puts
    // captions in columns 0, 2, 4 and the three combos in columns 1, 3, 5.
    for (int row = 0; row < rows.size(); ++row) {
        int col = 0;
        for (const Cell &cell : rows[row]) {
            if (cell.caption)
                grid->addWidget(new QLabel(QString::fromUtf8(cell.caption), Picture6), row + 1, col++);
            if (cell.control)
                grid->addWidget(cell.control, row + 1, col, 1, cell.span);
            // Advance past the control's span, or past the empty span of a cell without caption
            // and control. A caption-only cell has already advanced by one. So {nullptr, nullptr,
            // 4} leaves columns 0 to 3 empty, and Command16 lands in 4 and Command4 in 5.
            col += cell.control || !cell.caption ? cell.span : 0;
        }
    }
    // The size is set explicitly because no layout sizes a floating panel.
    Picture6->resize(900, 560);
    Picture6->hide();

    connect(Image1[0], &QToolButton::clicked, this, [this] { Image1_Click(0); });
    connect(Command16, &QPushButton::clicked, this, [this] { Command16_Click(); });
    connect(Command4, &QPushButton::clicked, this, [this] { Command4_Click(); });
    connect(Check6, &QCheckBox::toggled, this, [this] { Check6_Click(); });
    connect(Option2Group, &QButtonGroup::idClicked, this, [this](int id) { Option2_Click(id); });
    connect(Combo3, &QComboBox::activated, this, [this] { Combo3_Click(); });
    connect(Combo5, &QComboBox::activated, this, [this] { Combo5_Click(); });
}

void FrmOnlineInvoicing::buildDetailPanel()
{
    Picture9 = floatingPanel(QStringLiteral("Picture9"));
    Picture9->resize(900, 374);
    auto *layout = new QVBoxLayout(Picture9);
    auto *head = new QHBoxLayout;
    Label2 = named(new QLabel(QStringLiteral("线上交易明细"), Picture9), QStringLiteral("Label2"));
    head->addWidget(Label2);
    head->addStretch(1);
    Image1[1] = named(new QToolButton(Picture9), QStringLiteral("Image1_1"));
    Image1[1]->setText(QStringLiteral("×"));
    head->addWidget(Image1[1]);
    layout->addLayout(head);
    MSFlexGrid5 = named(new FlexGridView(Picture9), QStringLiteral("MSFlexGrid5"));
    layout->addWidget(MSFlexGrid5, 1);
    InitDetailGrid(*detailGrid());
    Picture9->hide();
    connect(Image1[1], &QToolButton::clicked, this, [this] { Image1_Click(1); });
}

bool FrmOnlineInvoicing::tried(const std::function<void()> &step)
{
    // Any std::exception from step is shown with the error number and turns into false. Callers
    // stop at that point, so no half-done step goes on.
    try {
        step();
        return true;
    } catch (const std::exception &e) {
        info(R::ErrorText(R::ErrorNumber, e), this);
        return false;
    }
}

void FrmOnlineInvoicing::centre(QWidget *panel)
{
    // Clamped at zero, so a panel larger than the window sits at its top-left corner rather than
    // off-screen.
    panel->move(qMax(0, (width() - panel->width()) / 2), qMax(0, (height() - panel->height()) / 2));
}

void FrmOnlineInvoicing::resizeEvent(QResizeEvent *event)
{
    WorkingWindow::resizeEvent(event);
    // Only the detail panel and the wait banner are recentred. The invoice panel is centred when
    // it opens and otherwise keeps where it was dragged.
    centre(Picture9);
    centre(Picture10);
}

// ---------------------------------------------------------------------------------------------------------------
// Loading

void FrmOnlineInvoicing::Form_Load()
{
    // One wait cursor covers every list read below.
    WaitCursor wait;
    ShowLoginInPanels(StatusBar1, QStringLiteral("Panel"));
    DTPicker3->setDate(QDate::currentDate());

    // Each list is read in turn; at the first busy refusal the rest is left, so that the window waits once, and
    // the clerk reads what did not load and how to load it.
    LoadOnlineManagementOffices();
    LoadOnlineBillTypes();
    LoadOnlineStaffNames();
    LoadEInvoiceUrl();
    // The grids are set up even when a list failed, so the window is usable and the office can be
    // chosen again.
    InitOrderListGrid(*orderGrid());
    InitBuyerGrid(*buyerGrid());
    InitBillItemGrid(*itemGrid());
    // While the window is open, what waits in the journal is recorded as soon as the database is free.
    m_journalTimer->start(JournalRetryMs);
    const bool officesLeft = m_loadSteps.left(W::OfficeList);
    if (const QString notLoaded = m_loadSteps.finish(); !notLoaded.isEmpty()) {
        // The settle button is offered even with lists missing, so an issued invoice can still be
        // settled.
        showSettleButton();
        // With the office list missing, the combo shows how to load it instead of an empty choice.
        if (officesLeft) {
            Combo1->setPlaceholderText(W::OfficesNotLoaded);
            FitComboToPlaceholder(Combo1);
        }
        info(notLoaded, this);
        return;
    }
    // Invoices issued earlier and not yet recorded are recorded now.
    completeJournal();
}

void FrmOnlineInvoicing::Form_Activate()
{
    ShowMaximizedInFrame(this);
}

bool FrmOnlineInvoicing::loadStep(const QString &what, const QString &lead, const std::function<void()> &load)
{
    // Any error text from the step is shown here; whether the list counts as loaded is returned
    // separately.
    QString error;
    const bool loaded = m_loadSteps.step(what, lead, load, &error);
    if (!error.isEmpty())
        info(error, this);
    return loaded;
}

void FrmOnlineInvoicing::LoadOnlineManagementOffices()
{
    Combo1->clear();
    // An earlier OfficesNotLoaded placeholder must not stay on a successful reload.
    Combo1->setPlaceholderText(QString());
    loadStep(W::OfficeList, R::ErrorCode, [this] {
        Combo1->addItems(::LoadOnlineManagementOffices(sharedDb(), session().ProjectAuditRight,
                                                       session().loginContext.LoginEmployeeCode));
    });
    // No office is chosen at start; Combo1_Click ignores the empty text until the clerk picks one.
    Combo1->setCurrentIndex(-1);
}

void FrmOnlineInvoicing::LoadOnlineStaffNames()
{
    loadStep(W::StaffLists, R::ErrorCode, [this] {
        const QStringList names = ::LoadOnlineStaffNames(sharedDb(), session().loginContext.LoginDepartmentCode);
        Combo7->addItems(names);
        Combo6->addItems(names);
    });
    QStringList all;
    // Runs even after a failed load; with no names, both combos get StaffNameIndex's answer for an
    // empty list.
    for (int i = 0; i < Combo6->count(); ++i)
        all << Combo6->itemText(i);
    const int index = StaffNameIndex(all, session().loginContext.LoginEmployeeName);
    // Issuer and payee both start at the same index, chosen from the login employee's name.
    Combo6->setCurrentIndex(index);
    Combo7->setCurrentIndex(index);
}

void FrmOnlineInvoicing::LoadOnlineBillTypes()
{
    Combo3->clear();
    loadStep(W::BillTypeList, R::ErrorNumber, [this] {
        for (const OnlineBillTypeItem &item :
             ::LoadOnlineBillTypes(sharedDb(), session().loginContext.LoginDepartmentCode))
            Combo3->addItem(item.text, int(item.kind));
    });
    Combo3->setCurrentIndex(-1);
}

void FrmOnlineInvoicing::LoadEInvoiceUrl()
{
    loadStep(W::EInvoiceSetting, R::ErrorNumber, [this] {
        // The electronic and paper choice on the panel is enabled only when a service address is
        // configured. Otherwise both stay disabled with paper checked.
        if (const std::optional<QString> url = ::LoadEInvoiceUrl(sharedDb())) {
            EInvoiceServiceUrl = *url;
            Option2[0]->setEnabled(true);
            Option2[1]->setEnabled(true);
        }
    });
}

// ---------------------------------------------------------------------------------------------------------------
// Office, orders, buyer list

void FrmOnlineInvoicing::setCount()
{
    Text4->setText(QString::number(BuyerCount(*buyerGrid())));
}

void FrmOnlineInvoicing::Combo1_Click()
{
    // Combo activation is ignored during a run, since reloading would rebuild the grids the run
    // reads.
    if (runActive() || Combo1->currentText().isEmpty())
        return;
    const QString office = chosenOfficeCode();
    WaitCursor wait;
    // The ticks go with the rebuilt list, so the buyer list goes too: it never holds orders of another office.
    Text3->hide();
    // The buyer list is emptied before the reload is tried, so even a failed reload leaves no
    // ticks of the previous office.
    ClearBuyerGrid(*buyerGrid());
    setCount();
    // A refusal ends the reload with an empty list, and the clerk reads how to load it again.
    try {
        desk().showOffice(*orderGrid(), office, FeeItemTaxes);
    } catch (const std::exception &e) {
        ordersNotLoaded(e);
        return;
    }
    // After a run too: an invoice it left to settle is offered at once.
    showSettleButton();
}

GuardDesk FrmOnlineInvoicing::desk()
{
    // A new desk each call, wired to this window's boxes. Questions default to No, so a stray
    // Enter does not agree.
    ClerkVoice voice;
    voice.say = [this](const QString &text) { info(text, this); };
    voice.ask = [this](const QString &text) {
        return prompt(text, PromptIcon::Question, {}, PromptButtons::YesNoDefaultNo, this) == PromptAnswer::Yes;
    };
    voice.wait = hourglass;
    return GuardDesk(invoiceGuard(), sharedDb(), std::move(voice));
}

void FrmOnlineInvoicing::showRecorded(bool recorded)
{
    // The recorded orders leave the list; ticks already made are kept, the states brought up to date.
    if (recorded && BuyerCount(*buyerGrid()) == 0 && !Combo1->currentText().isEmpty())
        Combo1_Click();
    else
        showOrderStates();
}

InvoiceGuard::Completion FrmOnlineInvoicing::completeJournal(const QString &whenStopped)
{
    // The full, waiting attempt, whose result is used without checking. retryJournal uses the
    // short attempt instead.
    const InvoiceGuard::Completion completion = *desk().record(false);
    // A mark of the chosen office recorded here leaves the list too.
    showCompletion(completion.recorded > 0 && orderGrid()->Rows() > orderGrid()->FixedRows(),
                   completion.message(whenStopped));
    return completion;
}

void FrmOnlineInvoicing::showCompletion(bool recorded, const QString &message)
{
    if (recorded)
        showRecorded(true);
    showSettleButton();
    if (!message.isEmpty())
        info(message, this);
}

void FrmOnlineInvoicing::retryJournal()
{
    // Never in the middle of a run, nor while a dialog, a message box or a menu is open: the box it may bring would
    // come on top of theirs, and the list would be reloaded under a menu that acts on one of its rows.
    if (runActive() || QApplication::activeModalWidget() || QApplication::activePopupWidget() || !isVisible())
        return;
    // A short try: a database still busy costs the window no wait, and the next tick tries again.
    if (const std::optional<InvoiceGuard::Completion> completion = desk().record(true))
        showCompletion(completion->recorded > 0, completion->message({}, true));
}

void FrmOnlineInvoicing::showSettleButton()
{
    // Button and warning line are shown independently, as the desk decides.
    const SettleShown shown = desk().settleShown();
    CommandSettle->setVisible(shown.button);
    LabelSettle->setVisible(shown.line);
}

void FrmOnlineInvoicing::settleIssued(const QString &entryId)
{
    bool recorded = false;
    // The dialog's choice, or nothing when the clerk cancels it.
    const auto choose = [this](const QList<IssuedInvoice> &entries, int shown) -> std::optional<SettleChoice> {
        SettleIssuedDialog dialog(entries, shown, this);
        if (Prompter::instance().execDialog(&dialog) != QDialog::Accepted)
            return std::nullopt;
        return SettleChoice{dialog.chosen(), dialog.recordAgain(), dialog.way()};
    };
    switch (desk().settle(entryId, choose, &recorded)) {
    // Nothing happened, so the settle button's visibility is left as it is.
    case GuardDesk::SettleEnd::Nothing: return;
    case GuardDesk::SettleEnd::NothingToSettle: break;
    case GuardDesk::SettleEnd::RecordedAgain: showRecorded(recorded); break;
    case GuardDesk::SettleEnd::Settled: showOrderStates(); break;
    }
    showSettleButton();
}

void FrmOnlineInvoicing::showOrderStates()
{
    try {
        // The guard's state texts are laid over the current order rows.
        ShowOrderStates(*orderGrid(), desk().stateTexts(*orderGrid()));
    } catch (const std::exception &e) {
        // Without the states the list would offer orders that are being invoiced.
        ordersNotLoaded(e);
    }
}

void FrmOnlineInvoicing::ordersNotLoaded(const std::exception &e)
{
    // Only the header row stays, so no click acts on orders whose states are unknown.
    orderGrid()->setRows(1);
    info(R::ErrorText(R::ErrorNumber, e) + QStringLiteral("\r\n") + W::OrdersNotLoaded(Combo1->currentText()), this);
}

bool FrmOnlineInvoicing::leaveOutGuardedOrders()
{
    // False when the desk call threw or every ticked order was left out. True when nothing was
    // left out.
    QStringList named;
    if (!tried([&] { named = desk().leaveOut(*buyerGrid(), *orderGrid(), run().roads().unknownConfirmed()); }))
        return false;
    if (named.isEmpty())
        return true;
    // The buyer grid shrank, so the count and the order states are refreshed before the clerk is
    // told which orders went.
    setCount();
    showOrderStates();
    info(InvoiceGuardText::LeftOut(named), this);
    return BuyerCount(*buyerGrid()) > 0;
}

void FrmOnlineInvoicing::MSFlexGrid1_Click()
{
    if (runActive())
        return;
    FlexGridModel *orders = orderGrid();
    const int row = orders->Row();
    const int col = orders->Col();
    OrderClick click = OrderClick::Nothing;
    // A failed click handler shows its error and does nothing more.
    if (!tried([&] { click = OrderListClick(*orders, *buyerGrid(), sharedDb(), row, col); }))
        return;
    switch (click) {
    case OrderClick::Ticked:
    case OrderClick::Unticked:
        Text3->hide();
        setCount();
        break;
    case OrderClick::Refused: info(T::AlreadyInBuyerList, this); break;
    case OrderClick::Guarded:
        // The desk may settle through the callback; the states are refreshed only when it reports
        // a change.
        if (desk().orderClicked(orders->TextMatrix(row, OrderListColumns::OrderNumber),
                                [this](const QString &entryId) { settleIssued(entryId); }))
            showOrderStates();
        break;
    case OrderClick::Details:
        if (!tried([&] {
                ShowOrderFeeChargeDetails(*detailGrid(), sharedDb(), chosenOfficeCode(),
                                          orders->TextMatrix(row, OrderListColumns::OrderNumber));
            }))
            return;
        centre(Picture9);
        // The detail grid is refilled first and then the panel toggles, so a second Details click
        // closes it.
        Picture9->setVisible(!Picture9->isVisible());
        Picture9->raise();
        break;
    case OrderClick::Nothing: break;
    }
}

void FrmOnlineInvoicing::placeEditor(int row, int col)
{
    FlexGridModel *g = buyerGrid();
    g->setRow(row);
    g->setCol(col);
    // The cell rectangle is in grid coordinates, but Text3's parent is Picture7, so the corner is
    // mapped before placing.
    const QRect cell = MSFlexGrid4->cellRect();
    Text3->setGeometry(QRect(MSFlexGrid4->mapTo(Picture7, cell.topLeft()), cell.size()));
    Text3->setText(g->TextMatrix(row, col));
    Text3->show();
    Text3->raise();
    Text3->setFocus();
    Text3->selectAll();
}

void FrmOnlineInvoicing::MSFlexGrid4_Click()
{
    FlexGridModel *g = buyerGrid();
    if (runActive() || g->Rows() <= g->FixedRows())
        return;
    const int col = g->Col();
    // Clicks outside the editable columns close the editor instead of moving it.
    if (col < BuyerColumns::FirstEditable || col > BuyerColumns::LastEditable) {
        Text3->hide();
        return;
    }
    placeEditor(g->Row(), col);
}

void FrmOnlineInvoicing::Text3_KeyPress(int keyAscii)
{
    // The buyer rows are the run's input: no cell changes while a run works through them.
    if (keyAscii != 13 || runActive())
        return;
    FlexGridModel *g = buyerGrid();
    const int row = g->Row();
    const int col = g->Col();
    // A current row outside the data rows means there is no cell to write to.
    if (row < g->FixedRows() || row >= g->Rows())
        return;
    g->setTextMatrix(row, col, Text3->text());
    // The address check applies only to the e-invoice method and the email column; the editor
    // stays on the cell for correction.
    if (method() == InvoiceMethod::EInvoice && col == BuyerColumns::Email && !EmailAcceptable(Text3->text())) {
        info(T::BadEmail, this);
        Text3->setFocus();
        return;
    }
    const EditorCell next = NextEditorCell(*g, row, col);
    // A negative row means there is no editable cell left, and the editor closes.
    if (next.row < 0) {
        Text3->hide();
        return;
    }
    placeEditor(next.row, next.col);
}

bool FrmOnlineInvoicing::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Text3 && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Text3_KeyPress(13);
            // Consumed here so the line edit does not also handle the key.
            return true;
        }
    } else if (watched == Picture6 || watched == Picture9) {
        auto *panel = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            // The press point within the panel is kept; each move shifts the panel by how far the
            // pointer has moved from it.
            m_grab = static_cast<QMouseEvent *>(event)->position().toPoint();
            m_dragging = true;
            return true;
        case QEvent::MouseMove:
            if (m_dragging)
                panel->move(panel->pos() + static_cast<QMouseEvent *>(event)->position().toPoint() - m_grab);
            return m_dragging;
        // Both panels share m_dragging; a release over either ends any drag.
        case QEvent::MouseButtonRelease: m_dragging = false; return true;
        default: break;
        }
    }
    return WorkingWindow::eventFilter(watched, event);
}

void FrmOnlineInvoicing::Image1_Click(int index)
{
    if (index == 0) {
        // Closing the invoice panel also ends a pending paper-type choice, so Command16 no longer
        // starts a run from it.
        m_run.paperTypeChoice = false;
        // Focus leaves the panel before it hides; otherwise Qt would hand focus along the chain,
        // possibly to another child window.
        keepFocusInWindow(Picture6, nullptr);
        Picture6->hide();
        // A panel run unlocks the window; m_panelRun is cleared first so runActive() is false when
        // handlers run again.
        if (m_panelRun) {
            m_panelRun = false;
            setRunLocked(false);
        }
        // These three are re-enabled even outside a panel run; Picture5 and Picture7 are left as
        // they were.
        for (QWidget *w : {Picture1, Picture2, Picture3})
            w->setEnabled(true);
    } else {
        Picture9->hide();
    }
}

void FrmOnlineInvoicing::Command1_Click()
{
    if (runActive())
        return;
    // No exit during a run; closeEvent keeps the same rule for other ways of closing.
    CloseWindowFrame(this);
}

void FrmOnlineInvoicing::closeEvent(QCloseEvent *event)
{
    // An order half way through its bill must not lose its window.
    if (runActive()) {
        event->ignore();
        return;
    }
    WorkingWindow::closeEvent(event);
}

// ---------------------------------------------------------------------------------------------------------------
// The run

InvoiceMethod FrmOnlineInvoicing::method() const
{
    const int id = Option3Group->checkedId();
    // Button ids 0 to 3 are cast straight to the enum, so its order must follow the buttons:
    // e-invoice, paper, unprinted, custom.
    return id < 0 ? InvoiceMethod::Unprinted : InvoiceMethod(id);
}

void FrmOnlineInvoicing::keepFocusInWindow(QWidget *leaving, QWidget *preferred)
{
    // Only while this window is the one the clerk works in: a window in front meanwhile keeps its focus.
    // The main window's focus control, also while a message box has the activation.
    QWidget *focus = window()->focusWidget();
    if (focus && !isAncestorOf(focus) && focus != this)
        return;
    auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget());
    if (sub && sub->mdiArea() && sub->mdiArea()->activeSubWindow() != sub)
        return;
    // Focus is elsewhere in this window, outside the widget going away, and enabled: nothing to
    // rescue.
    if (focus && focus != leaving && !leaving->isAncestorOf(focus) && focus->isEnabled())
        return;
    // A control that is disabled or hidden with the focus hands it to the next one in the main window's chain,
    // which may lie in another child window; that window would come to the front.
    QWidget *target = preferred && preferred->isVisible() && preferred->isEnabled() ? preferred : this;
    // Falls back to the window itself when the preferred widget is missing, hidden or disabled.
    target->setFocus(Qt::OtherFocusReason);
}

void FrmOnlineInvoicing::setRunLocked(bool locked)
{
    if (locked) {
        // Focus is moved before the panes are disabled, so a disabled focused control cannot pass
        // it to another window.
        for (QWidget *w : {Picture5, Picture1, Picture2, Picture3, Picture7})
            keepFocusInWindow(w, Picture6->isVisible() ? Picture6 : nullptr);
    }
    for (QWidget *w : {Picture5, Picture1, Picture2, Picture3, Picture7})
        w->setEnabled(!locked);
    // The buyer-cell editor is locked in its own right, wherever it sits.
    Text3->setEnabled(!locked);
    if (locked) {
        Text3->hide();
    } else if (window()->focusWidget() == this) {
        Command3->setFocus(Qt::OtherFocusReason);
    }
}

PanelDefaults FrmOnlineInvoicing::panelDefaults() const
{
    PanelDefaults d;
    // Values the panel controls supply when a prepared order leaves them open; prepare and
    // CompletedPanel both take them.
    d.invoiceDate = DTPicker3->date();
    d.issuer = Combo6->currentText();
    d.payee = Combo7->currentText();
    d.officeCode = chosenOfficeCode();
    d.issuingDepartment = session().loginContext.LoginDepartmentCode;
    return d;
}

std::array<QLineEdit *, PanelTextFields.size()> FrmOnlineInvoicing::panelBoxes() const
{
    // Order must match PanelTextFields: showPrepared and panelFromControls pair boxes and fields
    // by index.
    return {Text5[0], Text5[1], Text5[2], Text5[3], Text5[4], Text1[4], Text1[5], Text2[0], Text2[1]};
}

void FrmOnlineInvoicing::showPrepared(const PreparedOrder &prepared)
{
    // Kept as the order being shown; panelFromControls completes this panel with the clerk's
    // edits.
    m_run.current = prepared;
    // The hidden charge grid is refilled for every order, so it holds only the current order's
    // charges.
    FillFeeChargeGrid(*chargeGrid(), prepared.rows);
    const InvoicePanel &p = prepared.panel;
    const auto boxes = panelBoxes();
    for (size_t i = 0; i < boxes.size(); ++i)
        boxes[i]->setText(p.*PanelTextFields[i]);
    const BillItemLines &lines = p.items;
    FlexGridModel *items = itemGrid();
    FillBillItemGrid(*items, lines);
    // The design's widths hold short amounts only: a column grows to its widest text (1260.00 shows whole).
    GridWidening how;
    // Only columns up to 9 are widened, and hidden columns stay hidden.
    how.lastCol = 9;
    how.keepHidden = true;
    WidenGridColumnsToText(*items, gridTextWidthMeasure(*items), how);
    Text1[1]->setText(lines.totals().withTax);
    Text1[2]->setText(lines.totals().withoutTax);
    Text1[3]->setText(lines.totals().tax);
}

InvoicePanel FrmOnlineInvoicing::panelFromControls() const
{
    QStringList texts;
    for (const QLineEdit *box : panelBoxes())
        texts << box->text();
    // The prepared panel, the box texts in PanelTextFields order, and the current defaults make
    // the panel issued.
    return CompletedPanel(m_run.current.panel, texts, panelDefaults());
}

// Selects the buyer row of the run's order and prepares its panel; false when there is no such row or it could not
// be read.
bool FrmOnlineInvoicing::prepareOrder(bool wholeNumberAccount)
{
    if (!m_run.hasOrder()
        || !tried([&] { showPrepared(run().prepare(panelDefaults(), FeeItemTaxes, wholeNumberAccount)); }))
        return false;
    // The buyer row is selected only after prepare succeeded, so a failure leaves the selection
    // alone.
    buyerGrid()->setRow(m_run.row);
    return true;
}

void FrmOnlineInvoicing::Command3_Click()
{
    if (runActive())
        return;
    FlexGridModel *orders = orderGrid();
    if (orders->Rows() <= orders->FixedRows())
        return;
    Text3->hide();
    bool ticked = false;
    // Stops at the first row with a non-empty tick cell.
    for (int r = orders->FixedRows(); r < orders->Rows() && !ticked; ++r)
        ticked = !orders->cellText(r, OrderListColumns::Tick).isEmpty();
    // A tick counts only if the buyer list also holds orders.
    ticked = ticked && BuyerCount(*buyerGrid()) > 0;
    // What waits in the journal is recorded first, orders ticked or not. A database that refuses it for now (busy)
    // stops the run here: it would wait for it again.
    run().roads().clearPassingRefusal();
    // The stop text is passed only when ticked. With nothing ticked a busy database does not stop
    // anything, and the clerk is told to choose an order.
    if (completeJournal(ticked ? W::RunNotStarted : QString()).stoppedBusy && ticked)
        return;
    if (!ticked) {
        info(R::ChooseOrder, this);
        return;
    }
    // An order being invoiced, or whose invoice waits, is left out whatever was ticked; one whose outcome is
    // unknown goes only after the clerk's answer.
    if (!leaveOutGuardedOrders())
        return;
    // Read after leaveOutGuardedOrders, which updates the count whenever it leaves orders out.
    const int n = Text4->text().toInt();
    const InvoiceMethod m = method();
    // A custom bill is printed for one order at a time.
    if (m == InvoiceMethod::Custom && BuyerCount(*buyerGrid()) > 1) {
        info(R::CustomOneOrder, this);
        return;
    }
    const QString question = m == InvoiceMethod::EInvoice ? R::ConfirmEInvoice(n)
                             : m == InvoiceMethod::Paper  ? R::ConfirmPaper(n)
                             : m == InvoiceMethod::Custom ? R::ConfirmCustom(n)
                                                          : R::ConfirmUnprinted(n);
    if (!confirm(question, this))
        return;
    // The e-invoice run reads the buyer orders itself, so m_run.start is not called for it.
    if (m == InvoiceMethod::EInvoice) {
        startEInvoiceRun();
        return;
    }
    m_run.start(ReadBuyerOrders(*buyerGrid()));
    if (m != InvoiceMethod::Paper) {
        // Unprinted opens the panel on the first order with the no-print box ticked; Custom opens
        // it with the custom caption.
        NextPanelOrder(m == InvoiceMethod::Unprinted);
    } else if (const QString problem = paperTypeProblem(T::ChoosePaperType); !problem.isEmpty()) {
        // The paper invoices' bill type is chosen in the invoice panel: without one the panel opens on the first
        // order for it, and its button starts the run.
        askForPaperType(problem);
    } else {
        runPaperInvoices(false);
    }
}

void FrmOnlineInvoicing::runPaperInvoices(bool firstShown)
{
    // Locked for the whole paper run; each prepare shows the paper panel and fills it for the next
    // order.
    setRunLocked(true);
    const auto prepare = [this] {
        showPaperPanel();
        return prepareOrder(false);
    };
    // firstShown tells the run the panel already holds its first order, completed by the clerk.
    const PanelNext end = run().paperRun(ReadBuyerOrders(*buyerGrid()), firstShown, prepare,
                                         [this] { return PrintVatInvoiceForOrder(); });
    setRunLocked(false);
    // The panel is not open here, so the run ends through resetAfterRun rather than cancelRun.
    endRun(end, false);
}

QString FrmOnlineInvoicing::paperTypeProblem(const QString &missing) const
{
    // Without a choice the text is empty and the kind 0.
    const QString typeItem = Combo3->currentText();
    // Empty means a paper VAT type is chosen. Otherwise the problem is the given missing text, or
    // a refusal naming the chosen type.
    if (IsPaperVatBillType(Combo3->currentData().toInt(), typeItem))
        return {};
    return typeItem.isEmpty() ? missing : R::PaperTypeRefused(typeItem);
}

void FrmOnlineInvoicing::askForPaperType(const QString &problem)
{
    // The panel opens and locks the window, as a panel run does.
    PrepareInvoicePanelForOrder();
    // From now on Command16 starts the paper run instead of printing.
    m_run.paperTypeChoice = true;
    // No progress line while only a type is being chosen.
    Label3->hide();
    showPaperPanel();
    prepareOrder(false);
    info(problem, this);
    Combo3->setFocus();
}

void FrmOnlineInvoicing::showPaperPanel()
{
    Command16->setText(R::CaptionPaper);
    Option2[1]->setChecked(true);
    Check6->setChecked(false);
    // Called explicitly because setChecked(false) on an unchecked box emits no toggle; the caption
    // and book combos are reset either way.
    Check6_Click();
}

void FrmOnlineInvoicing::startPaperRunFromPanel()
{
    // The panel's paper option must still be checked to start the paper run from it.
    if (!Option2[1]->isChecked())
        return;
    if (const QString problem = paperTypeProblem(T::ChoosePaperType); !problem.isEmpty()) {
        info(problem, this);
        Combo3->setFocus();
        return;
    }
    // The panel closes; the order it holds, with what the clerk completed there, is the run's first.
    Image1_Click(0);
    runPaperInvoices(true);
}

void FrmOnlineInvoicing::startEInvoiceRun()
{
    Option2[0]->setChecked(true);
    Check6->setChecked(false);
    EInvoiceRun::Setup setup;
    setup.db = sharedDb();
    setup.url = EInvoiceServiceUrl;
    setup.defaults = panelDefaults();
    for (int i = 0; i < Combo3->count(); ++i)
        setup.billTypeItems << Combo3->itemText(i);
    setup.taxes = FeeItemTaxes;
    setup.remembered = m_run.remembered;
    setup.pauseMs = EInvoicePauseMs;
    setup.guard = &invoiceGuard();
    // The clerk's answers on unknown outcomes move into this run; the road's own copy is left
    // empty for later runs.
    setup.unknownConfirmed = std::exchange(run().roads().unknownConfirmed(), {});
    // Parented to the window and freed by deleteLater once it has finished.
    auto *eRun = new EInvoiceRun(std::move(setup), ReadBuyerOrders(*buyerGrid()), this);
    // Kept so runActive() sees the run while it works.
    m_eRun = eRun;
    m_run.lastSucceeded = false;
    Label1[11]->setText(R::EInvoiceWaiting);
    centre(Picture10);
    Picture10->show();
    Picture10->raise();
    setRunLocked(true);
    // The hourglass stands for the whole run, its saves included; a message box meanwhile shows the pointer.
    auto wait = std::make_shared<std::optional<WaitCursor>>(std::in_place);
    connect(eRun, &EInvoiceRun::orderPrepared, this, [this](int index, const PreparedOrder &prepared) {
        // Order indexes start at 0, while buyer row 0 is the fixed header, hence + 1.
        m_run.row = index + 1;
        showPrepared(prepared);
        buyerGrid()->setRow(m_run.row);
    });
    connect(eRun, &EInvoiceRun::finished, this, [this, eRun, wait](bool succeeded) {
        // The cursor is restored before the closing boxes appear.
        wait->reset();
        keepFocusInWindow(Picture10, nullptr);
        Picture10->hide();
        setRunLocked(false);
        eRun->deleteLater();
        endRun(m_run.eInvoiceEnded(*eRun, succeeded), false);
    });
    eRun->start();
}

void FrmOnlineInvoicing::endRun(const PanelNext &end, bool onPanel)
{
    // Any step other than End leaves the run going and the window as it is.
    if (end.step != PanelNext::End)
        return;
    // After a passing refusal the list is not loaded again now: that would wait for the database once more.
    if (!end.closing.isEmpty())
        info(end.closing + (end.reload ? QString() : QStringLiteral("\r\n") + W::ListNotReloaded), this);
    // A run ended on the panel closes the panel too; otherwise only the grids are reset.
    if (onPanel)
        cancelRun(end.reload);
    else
        resetAfterRun(end.reload);
}

void FrmOnlineInvoicing::resetAfterRun(bool reload)
{
    // Only header rows stay, so no order of the finished run can be clicked again before the
    // reload.
    orderGrid()->setRows(1);
    chargeGrid()->setRows(1);
    ClearBuyerGrid(*buyerGrid());
    Text4->setText(QStringLiteral("0"));
    if (reload)
        Combo1_Click();
    else
        showSettleButton();
}

void FrmOnlineInvoicing::PrepareInvoicePanelForOrder()
{
    centre(Picture6);
    Picture6->show();
    Picture6->raise();
    // Set before locking, so runActive() already holds during the lock.
    m_panelRun = true;
    setRunLocked(true);
}

void FrmOnlineInvoicing::NextPanelOrder(bool unprinted)
{
    const bool any = m_run.hasOrder();
    if (any) {
        PrepareInvoicePanelForOrder();
        // The progress line shows which buyer row is on the panel.
        Label3->setText(R::Progress(m_run.row));
        Label3->show();
    }
    // The no-print road records a number of a held book; the custom road's dialog prints the bill.
    if (any || !unprinted) {
        Check6->setChecked(unprinted);
        Check6_Click();
    }
    if (!unprinted)
        Command16->setText(R::CaptionCustom);
    // Panel roads prepare with wholeNumberAccount set. An order without open charges is reported
    // but stays on the panel.
    if (any && prepareOrder(true) && !m_run.current.hasLines())
        info(R::NoOpenCharges(m_run.current.panel.orderNumber), this);
}

PaperEnd FrmOnlineInvoicing::PrintVatInvoiceForOrder()
{
    // One bill type for the whole exchange: only a paper VAT type goes to the dialog.
    if (const QString problem = paperTypeProblem(R::PaperTypeMissing); !problem.isEmpty()) {
        info(problem, this);
        return PaperEnd::TypeRefused;
    }
    const QString typeItem = Combo3->currentText();
    const InvoicePanel panel = panelFromControls();
    // Marked and checked before anything goes to the tax software: no other window or workstation prints it
    // meanwhile, and what goes is what the order still owes.
    if (run().markAndCheck(InvoiceRoad::PaperVat) != MarkCheck::Ready)
        return PaperEnd::Refused;
    const VatInvoiceHandOff handOff = BuildVatInvoiceHandOff(panel, typeItem);
    FrmVatInvoicePrint dialog(this);
    dialog.FillFromOpener(handOff.billType, handOff.items, handOff.buyer, handOff.totalsLabel);
    Prompter::instance().execDialog(&dialog);
    VatPrint print;
    // Hand-back items arrive as comma-separated text.
    if (!dialog.HandBack.isEmpty())
        print.handBack = dialog.HandBack.split(QLatin1Char(','));
    print.sent = dialog.sent() == FrmVatInvoicePrint::Sent::Printed          ? VatPrint::Printed
                 : dialog.sent() == FrmVatInvoicePrint::Sent::MayHavePrinted ? VatPrint::MayHavePrinted
                                                                             : VatPrint::Nothing;
    print.printedNumber = dialog.printedNumber();
    print.documentNumber = dialog.documentNumber();
    // The printed bill is looked up only when the dialog handed nothing back and reports printing
    // for sure.
    if (print.handBack.isEmpty() && print.sent == VatPrint::Printed) {
        try {
            if (const std::optional<LocatedVatBill> bill = LocatePrintedVatBill(
                    sharedDb(), session().loginContext.LoginDepartmentCode, ItemWord(typeItem, 0), print.printedNumber))
                print.located = std::pair(bill->book, bill->id);
        } catch (const DbError &) {
        }
    }
    return run().paperPrinted(print, panel);
}

PanelRun &FrmOnlineInvoicing::run()
{
    // The run is bound each time to the current guard, database and office.
    return m_run.use(invoiceGuard(), sharedDb(), chosenOfficeCode());
}

void FrmOnlineInvoicing::Command16_Click()
{
    // While a paper type is being chosen, the button starts the run and prints nothing itself.
    if (m_run.paperTypeChoice) {
        startPaperRunFromPanel();
        return;
    }
    // Only the header row means no bill lines, so nothing is issued.
    if (itemGrid()->Rows() <= 1)
        return;
    if (Check6->isChecked()) {
        unprintedRoad();
        return;
    }
    if (Command16->text() != R::CaptionCustom) {
        // With e-invoice chosen the button does nothing here; e-invoices go only through a run.
        if (!Option2[1]->isChecked())
            return;
        // The paper road for the order on the panel (a paper run goes through its orders in runPaperInvoices).
        m_run.paperOnPanel(PrintVatInvoiceForOrder());
        return;
    }
    customRoad();
}

void FrmOnlineInvoicing::unprintedRoad()
{
    if (!confirm(R::ConfirmPanelButton(Command16->text()), this))
        return;
    // The book must hold a number for this order and every order after it.
    const UnprintedChoice choice =
        CheckUnprintedChoice(Combo3->currentIndex() >= 0, Combo5->currentIndex() >= 0, Combo8->currentIndex() >= 0,
                             Combo8->count(), m_run.ordersLeft());
    if (choice != UnprintedChoice::Ok) {
        info(UnprintedChoiceMessage(choice), this);
        // Focus goes to the combo the refusal is about.
        QComboBox *focus = choice == UnprintedChoice::NoType     ? Combo3
                           : choice == UnprintedChoice::NoNumber ? Combo8
                                                                 : Combo5;
        focus->setFocus();
        return;
    }
    const PanelNext next =
        run().unprinted(panelFromControls(), ItemWord(Combo5->currentText(), 0).trimmed(), Combo8->currentText());
    // A refused recording: the clerk picks another number (the list shows what is still unused) or leaves the run.
    if (next.step == PanelNext::Retry) {
        Combo5_Click();
        return;
    }
    // The lines and the used number are cleared before the next order fills the panel.
    itemGrid()->setRows(1);
    Combo8->clear();
    if (next.step == PanelNext::NextOrder)
        NextPanelOrder(true);
    endRun(next, true);
}

void FrmOnlineInvoicing::customRoad()
{
    if (!confirm(R::ConfirmPanelButton(R::CaptionCustom), this))
        return;
    if (Combo3->currentIndex() < 0) {
        info(R::ChooseType, this);
        Combo3->setFocus();
        return;
    }
    // The dialog hands its result back through Command16's Tag property, so that property is
    // cleared before it opens.
    Command16->setProperty("Tag", QString());
    const auto kind = OnlineBillKind(Combo3->currentData().toInt());
    // Bill kinds other than these two do nothing on this road.
    if (kind != OnlineBillKind::DialogNumbered && kind != OnlineBillKind::PreNumbered)
        return;
    const InvoicePanel panel = panelFromControls();
    // Marked and checked before the dialog prints: no other window or workstation prints the order meanwhile, and
    // the bill shows what the order still owes. A panel that no longer holds the order's charges closes, and the
    // list is loaded again.
    if (const MarkCheck::Result check = run().markAndCheck(InvoiceRoad::Custom); check != MarkCheck::Ready) {
        // Only a changed order closes the panel and reloads; a taken mark or a failure leaves the
        // panel for another try.
        if (check == MarkCheck::Changed)
            Command4_Click();
        return;
    }
    FrmCustomBillPrint dialog(this);
    dialog.Tag = FrmCustomBillPrint::sourceWordOnline();
    dialog.source = customBillSourceOf(panel, Combo3->currentText());
    dialog.handBackTo = Command16;
    if (kind == OnlineBillKind::PreNumbered) {
        dialog.setPanel6(Combo3->currentText());
        dialog.Command4->setVisible(true);
        dialog.Command4->setEnabled(true);
        dialog.Command1->setEnabled(false);
    } else {
        dialog.setPanel6(QString());
    }
    Prompter::instance().execDialog(&dialog);
    // Without a bill the panel stays for another try.
    endRun(run().customPrinted(panel, Command16->property("Tag").toString().split(u',')), true);
}

CustomBillSource FrmOnlineInvoicing::customBillSourceOf(const InvoicePanel &panel, const QString &typeItem) const
{
    CustomBillSource s;
    s.typeItem = typeItem;
    s.receiptDate = panel.receiptDate;
    s.paymentMethod = panel.paymentMethod;
    s.payer = panel.buyerName;
    s.address = panel.buyerAddressPhone;
    s.remark = panel.remark;
    // The total tax comes from the box shown on the panel, not from the panel data.
    s.totalTax = Text1[3]->text();
    s.invoiceDate = panel.invoiceDate;
    s.ownerAccount = panel.ownerAccountId;
    s.officeCode = panel.officeCode;
    for (const BillItemLine &line : panel.items.lines()) {
        CustomBillSourceRow row;
        for (int c = 0; c < BillItemLine::ColumnCount; ++c)
            row.cells << line.cell(c);
        // Each row carries every cell of its line and the line's row mark, as the bill line grid
        // does.
        row.rowData = line.rowMark;
        s.rows << row;
    }
    return s;
}

void FrmOnlineInvoicing::Command4_Click()
{
    cancelRun(true);
}

void FrmOnlineInvoicing::cancelRun(bool reload)
{
    // Closing the panel first ends the panel run and unlocks the window.
    Image1_Click(0);
    Label3->hide();
    itemGrid()->setRows(1);
    resetAfterRun(reload);
}

void FrmOnlineInvoicing::Check6_Click()
{
    if (Check6->isChecked()) {
        // No-print bills need a held book and number, so those combos open.
        Command16->setText(R::CaptionUnprinted);
        Combo5->setEnabled(true);
        Combo8->setEnabled(true);
    } else {
        Command16->setText(Option2[0]->isChecked() ? R::CaptionEInvoice : R::CaptionPaper);
        // Leaving no-print mode clears the chosen book and number, so none survives into a printed
        // road.
        Combo5->clear();
        Combo8->clear();
        Combo5->setEnabled(false);
        Combo8->setEnabled(false);
    }
}

void FrmOnlineInvoicing::Option2_Click(int index)
{
    // While no-print is ticked the caption stays unprinted, whatever option is clicked.
    if (Check6->isChecked())
        return;
    Command16->setText(index == 0 ? R::CaptionEInvoice : R::CaptionPaper);
}

void FrmOnlineInvoicing::Combo3_Click()
{
    // Books are listed only in no-print mode; otherwise both combos stay disabled.
    if (!Check6->isChecked()) {
        Combo5->setEnabled(false);
        Combo8->setEnabled(false);
        return;
    }
    Combo5->clear();
    Combo8->clear();
    Combo5->setEnabled(true);
    Combo8->setEnabled(true);
    tried([this] {
        // A failed read leaves the book list empty after its error box.
        Combo5->addItems(
            LoadOnlineHeldBillBooks(sharedDb(), session().loginContext.LoginDepartmentCode, Combo3->currentText()));
    });
    Combo5->setCurrentIndex(-1);
}

void FrmOnlineInvoicing::Combo5_Click()
{
    Combo8->clear();
    // Without a book there are no numbers.
    if (Combo5->currentIndex() < 0)
        return;
    WaitCursor wait;
    tried([this] {
        for (const BillNumberItem &n : LoadOnlineBillNumbers(sharedDb(), Combo5->currentText()))
            Combo8->addItem(n.number, n.id);
    });
    // The first number is preselected so the clerk can record at once.
    Combo8->setCurrentIndex(Combo8->count() > 0 ? 0 : -1);
}
