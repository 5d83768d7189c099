#pragma once
// The invoicing run of the online invoicing window, without widgets: the buyer rows it works through, the invoice
// panel of one order (buyer, receipt date and payment method, the bill lines with their totals), the checks of
// the no-print road, the electronic run that issues, records and writes back one order after the other, and what
// the hand-off to the printing dialogs would pass on.

#include "BillRecording.h"
#include "Database.h"
#include "FeeCharges.h"
#include "InvoiceGuard.h"
#include "InvoiceLines.h"

#include <QDate>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <memory>

class FlexGridModel;

namespace InvoicingRunTexts {
inline const QString ChooseOrder = QStringLiteral("请选择要开具发票的交易订单号!");
inline const QString CustomOneOrder =
    QStringLiteral("选择打印自定义票据时，\r\n一次只允许对一个交易订单进行开票处理！");
inline const QString EInvoiceWaiting = QStringLiteral("正在开具电子发票，请稍等......");
inline const QString EInvoiceDone = QStringLiteral("电子发票开具成功！");
inline const QString EInvoiceFailed = QStringLiteral("电子发票开具失败，请检查原因！");
// An electronic run that ended at an order whose invoice was issued and kept, not recorded.
inline const QString EInvoiceIssuedNotRecorded = QStringLiteral("电子发票已经开具，但没有记录完整！");
// An electronic run that ended at an order whose outcome the service did not tell.
inline const QString EInvoiceUnknown = QStringLiteral("电子发票开具结果不明，请先在开票平台查询！");
// A database failure of the run: the program's own text for a busy or full database and a lost connection,
// otherwise "错误号: N 错误描述: …".
QString DbErrorText(const DbError &error);
// The leads of an error as the window says it.
inline const QString ErrorNumber = QStringLiteral("错误号");
inline const QString ErrorCode = QStringLiteral("错误码");
// An error as the window says it: `lead` (ErrorNumber or ErrorCode), ": ", the number, " 错误描述: " and the
// description; the program's own texts (the database busy or full, the connection lost) alone.
QString ErrorText(const QString &lead, const std::exception &e);
// An electronic run that went through its orders but left some of them out.
inline const QString EInvoiceNotAll = QStringLiteral("电子发票没有全部开具！");
inline const QString ChooseType = QStringLiteral("请选择票据类型！");
inline const QString ChooseBook = QStringLiteral("请选择票据簿！");
inline const QString ChooseNumber = QStringLiteral("请选择票据！");
inline const QString TooFewNumbers = QStringLiteral("所选择的票据簿中票据数量小于要开票的张数，请重新选择票据簿！");
inline const QString UnprintedDone = QStringLiteral("不打印发票开具成功！");
// A no-print run that left out an order (marked meanwhile by another window or workstation).
inline const QString UnprintedNotAll = QStringLiteral("不打印发票没有全部开具！");
inline const QString PaperDone = QStringLiteral("纸质发票开具成功！");
inline const QString PaperCancelled = QStringLiteral("您取消了纸质发票开具！");
inline const QString PaperFailed = QStringLiteral("纸质发票开具失败，请检查原因！");
inline const QString PaperTypeMissing = QStringLiteral("没有选择纸质发票的票据类型，无法开具纸质发票。\r\n"
                                                       "请先在开票面板的“票据类型”中选择增值税发票的票据类型。");
QString PaperTypeRefused(const QString &typeItem);
inline const QString CustomPrinted = QStringLiteral("自定义票据打印成功！");
// A custom bill printed and recorded whose charges were not written back.
inline const QString CustomNotRecorded = QStringLiteral("自定义票据已经打印，但没有记录完整！");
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
// What the closing message of a run adds when not every order was invoiced: how many invoices were issued, then
// the orders sorted by what became of them, each group on lines of its own, each order named (with its invoice
// where it is known). `issuedNotRecorded` and `unknown` hold the names as they are shown.
// The road decides the words: a custom bill is no invoice, and only an e-invoice is looked up on the platform.
QString NotInvoicedSummary(int issued, const QStringList &issuedNotRecorded, const QStringList &unknown,
                           const QStringList &notIssued, InvoiceRoad road = InvoiceRoad::EInvoice);
// An order whose paper invoice the tax software printed, the bill not handed back.
QString VatPrintedNamed(const QString &order, const QString &invoiceNumber);
// An order whose paper invoice may have been printed: the order and the tax software's document.
QString VatDocumentNamed(const QString &order, const QString &documentNumber);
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
    QString amount;  // 收费金额 as the order list showed it: the account's open charges of the order then
};
QList<BuyerOrder> ReadBuyerOrders(const FlexGridModel &buyers);

// How one order of a run ended.
enum class OrderEnd {
    NotIssued,         // nothing was issued for it: not reached, refused, skipped or cancelled
    Invoiced,          // issued, its bill recorded and written back into its charges
    IssuedNotRecorded, // issued, but its bill not recorded, or recorded and not written back
    Unknown,           // whether it was issued cannot be told: the service or the tax software did not say
};

// What became of every order of a run, for the run's closing message.
class RunTally {
public:
    RunTally() = default;
    // road: what the run issues (the words of its closing message)
    explicit RunTally(const QList<BuyerOrder> &orders, InvoiceRoad road = InvoiceRoad::EInvoice);
    // index into the run's orders; `named` is how the order is shown (the order and its invoice), by default the
    // order alone
    void markInvoiced(int index);
    // `why`: why its bill was not recorded and what becomes of it (InvoiceGuardText::NotRecordedWhy), said beside
    // its name.
    void markIssuedNotRecorded(int index, const QString &named = {}, const QString &why = {});
    void markUnknown(int index, const QString &named = {});
    OrderEnd end(int index) const;
    // The order as the message names it: its number, or its buyer row when it has none.
    QString orderName(int index) const { return m_orders.value(index); }
    int invoicedCount() const;
    // allDone when every order was invoiced; otherwise the headline followed by the summary of the others.
    QString closingMessage(const QString &allDone, const QString &headline) const;

private:
    void mark(int index, OrderEnd end, const QString &named);

    InvoiceRoad m_road = InvoiceRoad::EInvoice;
    QStringList m_orders;
    QList<OrderEnd> m_ends;
    QStringList m_named;
};

// What every order's panel shares: the invoice date, issuer and payee, the office and the issuing department.
struct PanelDefaults {
    QDate invoiceDate;
    QString issuer;
    QString payee;
    QString officeCode;
    QString issuingDepartment;
    // Writes them into the panel of an order.
    void applyTo(InvoicePanel &panel) const;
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
// Whether the chosen bill-type item may go to the VAT invoice dialog: a numbered bill type that is not the
// electronic-invoice type (a custom format or an empty choice never does).
bool IsPaperVatBillType(int itemKind, const QString &typeItem);

struct VatInvoiceHandOff {
    QString billType; // the chosen bill-type item
    QList<QStringList> items;
    QStringList buyer;
    QString totalsLabel;
};
VatInvoiceHandOff BuildVatInvoiceHandOff(const InvoicePanel &panel, const QString &billTypeItem);

// The electronic run: for each buyer order in turn the panel is prepared, the order marked and its open charges
// compared with the panel's (MarkAndCheckOrder, FeeCharges.h), the request posted, the issued invoice kept in the
// journal and recorded with its write-back in one transaction that clears the mark; the next order starts after a
// pause that leaves the window's event loop running and lasts at least pauseMs by the monotonic clock. An order
// whose invoice waits in the journal or that carries a mark is never posted: it is skipped with a message; so is an
// order whose charges changed since the list was read. The first failure ends the run with its message. Runs on
// the thread that owns it.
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
        // The window's guard (marks, journal, unknown outcomes); none: one of the run's own on db with the journal
        // in the user's data folder.
        InvoiceGuard *guard = nullptr;
        // Orders whose outcome was unknown and that the clerk, asked InvoiceGuardText::ConfirmUnknownOutcome, said
        // to post again: each goes on its standing mark (InvoiceGuard::retakeUnknown).
        QSet<QString> unknownConfirmed;
    };

    EInvoiceRun(Setup setup, QList<BuyerOrder> orders, QObject *parent = nullptr);

    // Starts with the first order; finished() comes once, after the last step.
    void start();
    bool isRunning() const { return m_running; }
    const TaxCodes &remembered() const { return m_setup.remembered; }
    const RunTally &tally() const { return m_tally; }
    // The run ended at a refusal of the database that passes by itself (busy, full, the connection lost): in the
    // preparation, the mark, the check or the recording.
    bool stoppedBusy() const { return m_stoppedBusy; }
    // The message that closes the run: "电子发票开具成功！" when every order was invoiced; otherwise headed by what
    // stopped the run (an invoice issued and kept: "电子发票已经开具，但没有记录完整！"; an unknown outcome:
    // "电子发票开具结果不明，请先在开票平台查询！"; a failure: "电子发票开具失败，请检查原因！"), or "电子发票没有
    // 全部开具！" when it went through with orders left out, each followed by how many were invoiced and which were
    // not.
    QString closingMessage() const;

signals:
    // The order at `index` has its panel; the window shows it.
    void orderPrepared(int index, const PreparedOrder &order);
    // The order at `index` is done with: invoiced (recorded and written back), or skipped or failed.
    void orderFinished(int index, bool invoiced);
    // Once, after the last step: whether the order it ended at was invoiced.
    void finished(bool lastInvoiceSucceeded);

private:
    void step();
    void afterPause();
    void finish(bool stopped);
    // Goes on with the next order at once (this one left out).
    void skip();

    Setup m_setup;
    std::unique_ptr<InvoiceGuard> m_ownGuard;
    QList<BuyerOrder> m_orders;
    RunTally m_tally;
    QElapsedTimer m_pause; // since the last invoiced order was done
    int m_index = 0;
    bool m_running = false;
    bool m_lastSucceeded = false;
    bool m_stopped = false; // a failure ended the run before its last order
    bool m_stoppedBusy = false;
};
