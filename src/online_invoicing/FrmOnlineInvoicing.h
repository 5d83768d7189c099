#pragma once
// The online invoicing window 线上收费开票处理: an office's uninvoiced online orders, the buyer list of the ticked
// orders, the order details, the invoice panel and the invoicing run by method. The work itself is in
// OnlineOrders.h, FeeCharges.h, BillLists.h and InvoicingRun.h; this class turns events into calls and keeps the
// window's state.
//
// While a run is under way every control that could start another run, change the office or tick orders is
// locked; the electronic run waits between orders without blocking the window.

#include "CustomBillData.h"
#include "FeeCharges.h"
#include "FrmSettleIssued.h"
#include "GuardDesk.h"
#include "InvoiceGuard.h"
#include "InvoicingForm.h"
#include "InvoicingRoads.h"
#include "InvoicingRun.h"
#include "WorkingWindow.h"

#include <QPoint>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class FlexGridModel;
class FlexGridView;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTimer;
class QToolButton;

namespace FrmOnlineInvoicingTexts {
// The lists the window loads, as a message names those that did not load.
inline const QString OfficeList = QStringLiteral("“选择小区”的小区列表");
inline const QString BillTypeList = QStringLiteral("票据类型列表");
inline const QString StaffLists = QStringLiteral("开票人和收款人列表");
inline const QString EInvoiceSetting = QStringLiteral("电子发票接口设置");
// The office list when it could not be loaded.
inline const QString OfficesNotLoaded = QStringLiteral("没有载入，请在数据库空闲后重新打开本窗口");
// 开票处理 stopped before its run by a busy database.
inline const QString RunNotStarted = QStringLiteral("数据库正忙，本次开票没有开始。请稍后再按“开票处理”。");
// After a run that met a busy database the order list is not loaded again at once.
inline const QString ListNotReloaded =
    QStringLiteral("订单列表没有重新载入（数据库暂时不可用）。请稍后在“选择小区”中再次选择该小区，重新载入。");
// What a login that may not settle reads while there is an invoice to settle.
inline const QString SettleForManager =
    QStringLiteral("有已开具但无法记录的发票，需由财务经理（有票据核销权限的岗位）处置");
// An entry settled, and an error as the window says it (InvoiceGuard.h, InvoicingRun.h).
using InvoiceGuardText::Settled;
using InvoicingRunTexts::ErrorText;
// The order list of the office could not be loaded: how to load it again.
QString OrdersNotLoaded(const QString &officeItem);
} // namespace FrmOnlineInvoicingTexts

class FrmOnlineInvoicing : public WorkingWindow {
    Q_OBJECT
public:
    explicit FrmOnlineInvoicing(QWidget *parent = nullptr);
    ~FrmOnlineInvoicing() override;

    // --- window state
    FeeItemTaxList FeeItemTaxes;
    QString EInvoiceServiceUrl;
    // The pause between two electronic invoices.
    int EInvoicePauseMs = 2000;
    // How often, while the window is open, what waits in the journal is tried again. Set before the window loads.
    int JournalRetryMs = 15000;
    // The journal of issued invoices not yet recorded; empty: IssuedInvoiceJournal::defaultPath(). Set before the
    // window loads (tests).
    QString JournalFile;

    // The guard against invoicing an order twice, on the shared connection: marks, journal, order states.
    InvoiceGuard &invoiceGuard();

    // A run is under way (electronic, or one on the invoice panel).
    bool runActive() const;
    // The run on the invoice panel: the order it is at and how the last order ended.
    const PanelRun &panelRun() const { return m_run; }
    // The office code of the chosen office item.
    QString chosenOfficeCode() const;

    // --- procedures and handlers
    void Form_Load() override;
    void Form_Activate() override;
    void LoadOnlineManagementOffices();
    void LoadOnlineStaffNames();
    void LoadOnlineBillTypes();
    void LoadEInvoiceUrl();
    void Combo1_Click();
    void Image1_Click(int index);
    void MSFlexGrid1_Click();
    void MSFlexGrid4_Click();
    void Text3_KeyPress(int keyAscii);
    void Command1_Click();
    void Command3_Click();
    void Command16_Click();
    void Command4_Click();
    void Check6_Click();
    void Option2_Click(int index);
    void Combo3_Click();
    void Combo5_Click();
    // A finance manager settles an issued invoice that can never be recorded as it stands (`entryId` is the one
    // shown first): the way chosen in SettleIssuedDialog, then the question (default 否).
    void settleIssued(const QString &entryId = {});

    FlexGridModel *orderGrid() const;
    FlexGridModel *buyerGrid() const;
    FlexGridModel *itemGrid() const;
    FlexGridModel *chargeGrid() const;
    FlexGridModel *detailGrid() const;

    // --- controls (objectName as the field name; control arrays as Name_i)
    QFrame *Picture5 = nullptr, *Picture1 = nullptr, *Picture2 = nullptr, *Picture4 = nullptr, *Picture7 = nullptr,
           *Picture8 = nullptr, *Picture3 = nullptr, *Picture6 = nullptr, *Picture9 = nullptr, *Picture10 = nullptr;
    QLabel *Label1[12] = {};
    QComboBox *Combo1 = nullptr;
    FlexGridView *MSFlexGrid1 = nullptr;
    QRadioButton *Option3[4] = {};
    QButtonGroup *Option3Group = nullptr;
    QLineEdit *Text4 = nullptr;
    FlexGridView *MSFlexGrid4 = nullptr;
    QLineEdit *Text3 = nullptr;
    QPushButton *Command3 = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *CommandSettle = nullptr; // "处置无法记录的发票", shown while there is one and the login may settle
    QLabel *LabelSettle = nullptr;        // W::SettleForManager, shown instead to a login that may not
    QStatusBar *StatusBar1 = nullptr;
    QLabel *Panels[9] = {}; // StatusBar1's panels 1..9 as 0..8
    FlexGridView *MSFlexGrid3 = nullptr;

    // invoice panel
    QLabel *Label7_1 = nullptr;
    QToolButton *Image1[2] = {};
    QComboBox *Combo3 = nullptr, *Combo5 = nullptr, *Combo8 = nullptr;
    QLabel *Label3 = nullptr;
    QLineEdit *Text5[5] = {};
    FlexGridView *MSFlexGrid2 = nullptr;
    QLineEdit *Text1[6] = {}; // 1..5 used
    QLineEdit *Text2[2] = {};
    QRadioButton *Option2[2] = {};
    QButtonGroup *Option2Group = nullptr;
    QDateEdit *DTPicker3 = nullptr;
    QCheckBox *Check6 = nullptr;
    QComboBox *Combo6 = nullptr, *Combo7 = nullptr;
    QPushButton *Command16 = nullptr;
    QPushButton *Command4 = nullptr;

    // detail panel
    QLabel *Label2 = nullptr;
    FlexGridView *MSFlexGrid5 = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildControls();
    // A panel that floats over the window, hidden until shown: raised, its background filled.
    QFrame *floatingPanel(const QString &name);
    void buildInvoicePanel();
    void buildDetailPanel();
    // One list of the window's loading (LoadingSteps): an error other than a passing refusal is shown as the
    // list's own. true when it loaded.
    bool loadStep(const QString &what, const QString &lead, const std::function<void()> &load);
    // Runs `step`; an error it throws is shown (错误号) and false returned.
    bool tried(const std::function<void()> &step);
    void setRunLocked(bool locked);
    // Moves the focus from a part of the window that is about to be hidden or disabled (leaving) to preferred,
    // or to the window itself, so that the focus stays in this window.
    void keepFocusInWindow(QWidget *leaving, QWidget *preferred);
    void centre(QWidget *panel);
    InvoiceMethod method() const;
    void setCount();
    PanelDefaults panelDefaults() const;
    bool prepareOrder(bool wholeNumberAccount);
    void showPrepared(const PreparedOrder &prepared);
    // The panel's text boxes in the order of PanelTextFields.
    std::array<QLineEdit *, PanelTextFields.size()> panelBoxes() const;
    InvoicePanel panelFromControls() const;
    void placeEditor(int row, int col);
    // The lists emptied after a run; the office's order list loaded again unless `reload` is false (then the
    // settling button is shown at once, as the loading would show it).
    void resetAfterRun(bool reload = true);
    // After a step of a run (`onPanel`: on the invoice panel): at the end its closing message, if any, with the word
    // that the list was not loaded again when it was not, then as cancelRun or resetAfterRun.
    void endRun(const PanelNext &end, bool onPanel);
    // The order list emptied after a refusal, and how to load it again.
    void ordersNotLoaded(const std::exception &e);
    // The panel set for a paper invoice: its button, 纸质发票, no 无需打印票据.
    void showPaperPanel();
    // 取消开票, and the end of a run on the panel: the panel closed, then as resetAfterRun.
    void cancelRun(bool reload);
    void startEInvoiceRun();
    // The panel on the run's order of the no-print road (`unprinted`) or the custom road.
    void NextPanelOrder(bool unprinted);
    // The paper run over the buyer rows; with firstShown its first order is the one the panel holds.
    void runPaperInvoices(bool firstShown);
    // Empty when a paper VAT bill type is chosen in the panel's 票据类型, else why not: `missing` when none is.
    QString paperTypeProblem(const QString &missing) const;
    // Opens the panel on the first order so that the clerk chooses the bill type there; its button starts the run.
    void askForPaperType(const QString &problem);
    void startPaperRunFromPanel();
    void PrepareInvoicePanelForOrder();
    // Hands the order on the panel to the VAT invoice dialog and keeps and records what it printed.
    PaperEnd PrintVatInvoiceForOrder();
    void unprintedRoad();
    void customRoad();
    // The guard against invoicing an order twice (GuardDesk.h) on the window's guard, speaking in its boxes.
    GuardDesk desk();
    // What waits in the journal recorded (its message shown, with `whenStopped` added when a busy database stopped
    // it), the order list's states, and the orders 开票处理 leaves out (false when no order is left to invoice).
    InvoiceGuard::Completion completeJournal(const QString &whenStopped = {});
    // After a recording of what waited: the list brought up to date (`recorded`: something left it), the settling
    // button shown, then what the recording says.
    void showCompletion(bool recorded, const QString &message);
    // The timer's quiet try at what waits in the journal (never during a run or behind a dialog).
    void retryJournal();
    // The settling button shows while the journal holds invoices that can never be recorded as they stand.
    void showSettleButton();
    void showOrderStates();
    // After a recording: the order list loaded again when something was recorded and nothing is ticked, otherwise
    // its states brought up to date.
    void showRecorded(bool recorded);
    bool leaveOutGuardedOrders();
    // What the custom bill dialog reads of the invoice panel for the order on it.
    CustomBillSource customBillSourceOf(const InvoicePanel &panel, const QString &typeItem) const;

    // The run of the invoice panel on the window's guard and office; what its roads have to say is said.
    PanelRun &run();

    std::unique_ptr<InvoiceGuard> m_guard;
    QTimer *m_journalTimer = nullptr;
    LoadingSteps m_loadSteps;
    QPointer<EInvoiceRun> m_eRun;
    bool m_panelRun = false;
    PanelRun m_run;
    bool m_dragging = false;
    QPoint m_grab;
};
