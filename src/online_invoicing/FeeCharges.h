#pragma once
// The fee charges of one online order and the tax settings of the fee items at a management office, as the
// online invoicing window holds them while it builds invoice lines: the fee-item tax list of the chosen office
// with its lookup and the tax codes that the last lookup found, and the open charges of an order in the hidden
// fee-charge grid, and the one check every road makes after marking an order: are its open charges still the ones
// the panel shows?

#include "InvoiceGuard.h"
#include "InvoiceLines.h"
#include "Money.h"

#include "Database.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class FlexGridModel;

// ---------------------------------------------------------------------------------------------------------------
// Fee-item tax settings

struct FeeItemTaxEntry {
    QString code;           // SETUPSFXM.DH
    QString name;           // XM
    QString subject;        // 对应科目
    QString category;       // 收费类别
    Money ratePercent;      // 税率 (6 is six per cent), 0 when the office has no setting
    QString taxableSubject; // 应税科目
    QString taxItemCode;    // SKDH
    QString taxItemName;    // SKXM
};

class FeeItemTaxList {
public:
    FeeItemTaxList() { reset(); }

    // Back to one empty entry (no office chosen).
    void reset();
    // Every active fee item once per tax setting row of the office, or once with empty tax columns when the office
    // has none for it; by fee category, then code. An empty office code only resets. Throws DbError; the entries
    // read until then stay.
    void load(const QSqlDatabase &db, const QString &officeCode);

    // The rate of the first entry with exactly this code, as a fraction rounded to four decimals (single
    // precision, as the settings have always been read); 0 when none matches. A match puts that entry's tax codes
    // into `remembered`; a code without an entry clears them, so no item takes another item's codes.
    Money lookup(const QString &feeItemCode, TaxCodes &remembered) const;
    // The lookup in the form the invoice lines take it.
    FeeItemTaxLookup lookupFunction() const;

    const QList<FeeItemTaxEntry> &entries() const { return m_entries; }

private:
    QList<FeeItemTaxEntry> m_entries;
};

// ---------------------------------------------------------------------------------------------------------------
// The open fee charges of an order

struct OrderFeeCharge {
    qint64 id = 0;         // ZJ_ID
    QString address;       // room address
    QString name;          // owner's name
    QDateTime paymentDate; // ZJ_SKRQ, invalid when Null
    QString itemName;      // SETUPSFXM.XM
    QString month;         // ZJ_CNY
    Money amount;          // ZJ_JE
    QString orderNumber;   // 交易订单号
    QString subject;       // SETUPSFXM.对应科目
    QString paymentMethod; // 收款方式, empty when Null
    QString itemCode;      // ZJ_LX
    QString account;       // ZH_ID, the owner account the charge belongs to

    // ZJ_SKRQ as "yyyy-MM-dd", empty when Null.
    QString paymentDateText() const;
};

// The charge as the invoice lines and the write-back read it (the cells of the fee-charge grid).
InvoiceCharge ToInvoiceCharge(const OrderFeeCharge &charge);
QList<InvoiceCharge> ToInvoiceCharges(const QList<OrderFeeCharge> &charges);

// The charges of the order in the office's buildings that carry no invoice yet (发票号码 Null), joined to their
// fee item, owner, room and building; by payment date, then month.
QList<OrderFeeCharge> LoadOrderFeeChargeRows(const QSqlDatabase &db, const QString &officeCode,
                                             const QString &orderNumber);

namespace FeeChargeColumns {
enum {
    Seq = 0,
    Address,
    Name,
    PayDate,
    Item,
    Month,
    Amount,
    OrderNumber,
    Subject,
    PaymentMethod,
    ItemCode,
    Account,
    Tax,
    ChargeId,
    Count_
};
inline const QString FormatString = QStringLiteral("^序|<地址|<姓名|<缴费日期|<缴费项目|<缴费年月|>缴费金额|<交易单号|"
                                                   "对应科目|收款方式|收费项目代号|ZH_ID|税额|WYZJ_ID");
} // namespace FeeChargeColumns

void InitFeeChargeGrid(FlexGridModel &grid);
// Writes the charges into the fee-charge grid, one row each: the amount as "0.00", cells 11 and 12 "0", the
// charge key in the last column. A grid of the first eight columns alone (the detail panel's) takes those.
void FillFeeChargeGrid(FlexGridModel &grid, const QList<OrderFeeCharge> &charges);
// The bill line grid of the invoice panel: a column for each cell of a line, the last six hidden.
void InitBillItemGrid(FlexGridModel &grid);
// Writes the bill lines into it, one row each, the column of the red mark (a line made from the order's fee
// charges) red, the line's row mark as its row data.
void FillBillItemGrid(FlexGridModel &grid, const BillItemLines &lines);

// ---------------------------------------------------------------------------------------------------------------
// Mark, then check: the open charges read again right after the order was marked

// How the order's open charges differ from those the panel was filled with. Each list names charges as
// "202402 物业费 100.00".
struct OrderChargesChange {
    QStringList invoiced;     // shown, no longer open: invoiced meanwhile (at another workstation, say)
    QStringList added;        // open now, not shown
    QStringList altered;      // shown and still open, with another fee item, month or amount
    Money listed;             // what the order list showed for the account (listedShort)
    Money openNow;            // what is open for the account now (listedShort)
    bool listedShort = false; // the account's open charges add up to less than the order list showed
    bool any() const { return !invoiced.isEmpty() || !added.isEmpty() || !altered.isEmpty() || listedShort; }
    // The reasons, one a line.
    QStringList reasons() const;
};
// Compares the open charges read now with those shown. `account` (ZH_ID; empty: every account) and
// `listedAmount` (the order list's 收费金额 for that account; empty: not compared) are the buyer row's.
OrderChargesChange CompareOrderCharges(const QList<OrderFeeCharge> &shown, const QList<OrderFeeCharge> &now,
                                       const QString &account, const QString &listedAmount);

// The one routine every road goes through before anything is issued for an order: the order is marked (its own
// committed transaction), then its open charges are read again and compared with the ones shown. Ready: the mark
// stands and the charges are those shown; the road may issue. Otherwise nothing may be issued, `message` says
// which order and why, and a mark this call wrote has been released again.
struct MarkCheck {
    enum Result {
        Ready,
        Taken,   // a mark stands already (holder): another window or workstation is at work on it
        Changed, // its open charges differ from those shown (change)
        Failed,  // the database refused the mark or the read (error)
    };
    Result result = Failed;
    OrderMark holder;
    OrderChargesChange change;
    std::optional<DbError> error;
    QString message;
    // Ready, Changed or Failed after a retake: the mark of the unknown outcome as it stood, to be put back should
    // nothing be posted (RestoreOrderMark).
    std::optional<OrderMark> retaken;
    bool ready() const { return result == Ready; }
};
// `retakeWith`: the order's outcome was unknown and the clerk said to post it again: its standing mark is taken
// (InvoiceGuard::retakeUnknown) instead of a new one.
MarkCheck MarkAndCheckOrder(const QSqlDatabase &db, const QString &officeCode, InvoiceRoad road,
                            const QString &orderNumber, const QString &account, const QString &listedAmount,
                            const QList<OrderFeeCharge> &shown, InvoiceGuard *retakeWith = nullptr);

namespace FeeChargeTexts {
// "202402 物业费 100.00"
QString ChargeNamed(const OrderFeeCharge &charge);
// The order whose charges changed since the panel showed them: which, why, and that nothing was issued.
QString ChargesChanged(const QString &orderNumber, const QStringList &reasons);
// The charges could not be read again after the mark: nothing was issued.
QString CheckFailed(const QString &orderNumber, const QString &reason);
} // namespace FeeChargeTexts
