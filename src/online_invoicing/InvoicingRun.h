#pragma once
// The invoicing run of the online invoicing window, without widgets: the buyer rows it works through, the invoice
// panel of one order (buyer, receipt date and payment method, the bill lines with their totals), the checks of
// the no-print road, the electronic run that issues, records and writes back one order after the other, and what
// the hand-off to the printing dialogs would pass on.

#include "BillRecording.h"
#include "FeeCharges.h"
#include "InvoiceLines.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class FlexGridModel;

namespace InvoicingRunTexts {
inline const QString ChooseOrder = QStringLiteral("请选择要开具发票的交易订单号!");
inline const QString CustomOneOrder =
    QStringLiteral("选择打印自定义票据时，\r\n一次只允许对一个交易订单进行开票处理！");
inline const QString EInvoiceWaiting = QStringLiteral("正在开具电子发票，请稍等......");
inline const QString EInvoiceDone = QStringLiteral("电子发票开具成功！");
inline const QString EInvoiceFailed = QStringLiteral("电子发票开具失败，请检查原因！");
inline const QString ChooseType = QStringLiteral("请选择票据类型！");
inline const QString ChooseBook = QStringLiteral("请选择票据簿！");
inline const QString ChooseNumber = QStringLiteral("请选择票据！");
inline const QString TooFewNumbers = QStringLiteral("所选择的票据簿中票据数量小于要开票的张数，请重新选择票据簿！");
inline const QString UnprintedDone = QStringLiteral("不打印发票开具成功！");
inline const QString PaperDialogMissing =
    QStringLiteral("纸质发票（增值税发票）打印窗口尚未提供，无法开具纸质发票；本次没有开具也没有记录任何票据。");
inline const QString CustomPrinted = QStringLiteral("自定义票据打印成功！");
// Panel button captions.
inline const QString CaptionUnprinted = QStringLiteral("不打印票据");
inline const QString CaptionEInvoice = QStringLiteral("开具电子发票");
inline const QString CaptionPaper = QStringLiteral("开具纸质发票");
inline const QString CaptionCustom = QStringLiteral("打印自定义票据");

QString ConfirmEInvoice(int n);
QString ConfirmUnprinted(int n);
QString ConfirmPaper(int n);
QString ConfirmCustom(int n);
QString ConfirmPanelButton(const QString &caption);
QString Progress(int row);
// An order whose charges were all invoiced meanwhile (or that has none in the office any more).
QString NoOpenCharges(const QString &orderNumber);
} // namespace InvoicingRunTexts

// The invoice methods, as the option group numbers them.
enum class InvoiceMethod { EInvoice = 0, Paper = 1, Unprinted = 2, Custom = 3 };

// One buyer row as the run reads it.
struct BuyerOrder {
    int row = 0; // buyer grid row, from 1
    QString address;
    QString name;
    QString orderNumber;
    QString mobile;
    QString email;
    QString bankAccount;
    QString taxNumber;
    QString remark;
    QString account; // ZH_ID as the cell holds it
};
QList<BuyerOrder> ReadBuyerOrders(const FlexGridModel &buyers);

// What every order's panel shares: the invoice date, issuer and payee, the office and the issuing department.
struct PanelDefaults {
    QDate invoiceDate;
    QString issuer;
    QString payee;
    QString officeCode;
    QString issuingDepartment;
};

// One order made ready for its bill: the open charges (for the fee-charge grid and the write-back) and the panel
// with its bill lines and totals, made afresh for this order.
struct PreparedOrder {
    QList<OrderFeeCharge> rows;
    QList<InvoiceCharge> charges;
    InvoicePanel panel;
    bool hasLines() const { return panel.items.rowCount() > 0; }
};

// Fills the panel of one order: the buyer row, the receipt date and payment method of the first charge that has
// one, and the bill lines built charge by charge with the office's tax list; `remembered` carries the remembered
// tax codes in and out. Throws DbError.
PreparedOrder PrepareOrder(const QSqlDatabase &db, const BuyerOrder &order, const PanelDefaults &defaults,
                           const FeeItemTaxList &taxes, TaxCodes &remembered);

// The checks of the no-print road before a bill is recorded. ordersLeft counts the order on the panel and every
// order after it: a book must hold that many numbers not yet used.
enum class UnprintedChoice { Ok, NoType, NoBook, NoNumber, TooFewNumbers };
UnprintedChoice CheckUnprintedChoice(bool typeChosen, bool bookChosen, bool numberChosen, int numbersListed,
                                     int ordersLeft);
QString UnprintedChoiceMessage(UnprintedChoice choice);

// What the VAT invoice dialog would be handed for the order on the panel: its item rows (goods name, 规格型号,
// unit, quantity, unit price and amount without tax, rate, tax, goods tax code), the five buyer rows and the
// line of totals.
struct VatInvoiceHandOff {
    QString billType; // the chosen bill-type item
    QList<QStringList> items;
    QStringList buyer;
    QString totalsLabel;
};
VatInvoiceHandOff BuildVatInvoiceHandOff(const InvoicePanel &panel, const QString &billTypeItem);

// The electronic run: for each buyer order in turn the panel is prepared, the request posted, the invoice
// recorded and written back; the next order starts after a pause that leaves the window's event loop running.
// The first failure ends the run with its message. Runs on the thread that owns it.
class EInvoiceRun : public QObject {
    Q_OBJECT
public:
    struct Setup {
        QSqlDatabase db;
        QString url;
        PanelDefaults defaults;
        QStringList billTypeItems; // the bill-type list (to find the e-invoice type)
        FeeItemTaxList taxes;
        TaxCodes remembered;
        int pauseMs = 2000; // between two orders
    };

    EInvoiceRun(Setup setup, QList<BuyerOrder> orders, QObject *parent = nullptr);

    // Starts with the first order; finished() comes once, after the last step.
    void start();
    bool isRunning() const { return m_running; }
    // The outcome of the last order a step finished; false at the start of the run and of every order.
    bool lastInvoiceSucceeded() const { return m_lastSucceeded; }
    // Index of the order being worked on (or the one that stopped the run).
    int currentIndex() const { return m_index; }
    const QList<RecordedBill> &recorded() const { return m_recorded; }
    const TaxCodes &remembered() const { return m_setup.remembered; }

signals:
    // The order at `index` has its panel; the window shows it.
    void orderPrepared(int index, const PreparedOrder &order);
    void finished(bool lastInvoiceSucceeded);

private:
    void step();
    void finish();

    Setup m_setup;
    QList<BuyerOrder> m_orders;
    QList<RecordedBill> m_recorded;
    int m_index = 0;
    bool m_running = false;
    bool m_lastSucceeded = false;
};
