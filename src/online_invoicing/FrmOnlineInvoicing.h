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
#include "InvoiceGuard.h"
#include "InvoicingRun.h"
#include "WorkingWindow.h"

#include <QPoint>
#include <QPointer>
#include <QStringList>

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
class QToolButton;

class FrmOnlineInvoicing : public WorkingWindow {
    Q_OBJECT
public:
    explicit FrmOnlineInvoicing(QWidget *parent = nullptr);
    ~FrmOnlineInvoicing() override;

    // --- window state
    FeeItemTaxList FeeItemTaxes;
    TaxCodes RememberedTaxCodes;
    Money CurrentTaxRate;
    int CurrentOrderRow = 0;
    bool LastInvoiceSucceeded = false;
    QString EInvoiceServiceUrl;
    QStringList IssuedBillRef;
    QString ChosenBillNumber;
    // The pause between two electronic invoices.
    int EInvoicePauseMs = 2000;
    // The journal of issued invoices not yet recorded; empty: IssuedInvoiceJournal::defaultPath(). Set before the
    // window loads (tests).
    QString JournalFile;

    // The guard against invoicing an order twice, on the shared connection: marks, journal, order states.
    InvoiceGuard &invoiceGuard();

    // A run is under way (electronic, or one on the invoice panel).
    bool runActive() const;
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
    void buildInvoicePanel();
    void buildDetailPanel();
    void setStatus(int panel, const QString &text);
    void showError(const QString &lead, const std::exception &e);
    void setRunLocked(bool locked);
    // Moves the focus from a part of the window that is about to be hidden or disabled (leaving) to preferred,
    // or to the window itself, so that the focus stays in this window.
    void keepFocusInWindow(QWidget *leaving, QWidget *preferred);
    void centre(QWidget *panel);
    InvoiceMethod method() const;
    void setCount();
    PanelDefaults panelDefaults() const;
    bool prepareOrder(int row, bool wholeNumberTag);
    void showPrepared(const PreparedOrder &prepared);
    InvoicePanel panelFromControls() const;
    void placeEditor(int row, int col);
    void resetAfterRun();
    void endPanelRun();
    void startEInvoiceRun();
    void NextUnprintedBillOrder();
    void NextVatInvoiceOrder();
    // The paper road for the order the invoice panel holds.
    void issuePreparedVatInvoice();
    // The paper run over the buyer rows; with firstShown its first order is the one the panel holds.
    void runPaperInvoices(bool firstShown);
    // Empty when a paper VAT bill type is chosen in the panel's 票据类型, else the message that asks for one.
    QString paperTypeProblem() const;
    // Opens the panel on the first order so that the clerk chooses the bill type there; its button starts the run.
    void askForPaperType(const QString &problem);
    void startPaperRunFromPanel();
    void NextCustomBillOrder();
    void PrepareInvoicePanelForOrder();
    // Hands the order to the VAT invoice dialog and records the bill it hands back; true when recorded and written
    // back.
    bool PrintVatInvoiceForOrder();
    void unprintedRoad();
    void customRoad();
    // The guard against invoicing an order twice: what waits in the journal recorded (its message shown), the
    // order list's states, a click on an order that shows one, and the orders 开票处理 leaves out (false when no
    // order is left to invoice).
    void completeJournal();
    void showOrderStates();
    void guardedOrderClicked(const QString &orderNumber);
    bool leaveOutGuardedOrders();
    // What the custom bill dialog reads of the invoice panel for the order on it.
    CustomBillSource customBillSourceOf(const InvoicePanel &panel, const QString &typeItem) const;

    // --- the paper, no-print and custom roads' guard against a second bill
    // Marks the order before its bill is made; false (the message shown) when it is marked already or the mark
    // cannot be written: the order must not be handed on then.
    bool markForRoad(const QString &orderNumber, InvoiceRoad road);
    // Releases the mark of an order for which nothing was issued (a failure leaves it for a clerk).
    void releaseRoadMark(const QString &orderNumber);
    // The bill issued for the order on `panel`, as the journal keeps it.
    IssuedInvoice issuedBill(InvoiceRoad road, const InvoicePanel &panel, const QString &book, const QString &number,
                             qint64 billId) const;
    // Keeps the issued bill and records it; its message is shown unless it was recorded.
    InvoiceGuard::Kept keepIssued(const IssuedInvoice &invoice);

    std::unique_ptr<InvoiceGuard> m_guard;
    QPointer<EInvoiceRun> m_run;
    bool m_panelRun = false;
    bool m_paperRun = false;
    bool m_paperTypeChoice = false; // the panel is open for the paper run's bill type
    bool m_paperTypeRefused = false;
    bool m_paperOrderRefused = false; // the paper run ended at an order it could not prepare or had nothing to invoice
    RunTally m_paperTally;
    RunTally m_unprintedTally;
    PreparedOrder m_current;
    bool m_dragging = false;
    QPoint m_grab;
};
