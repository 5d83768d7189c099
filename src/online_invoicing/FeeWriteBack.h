#pragma once
// Writing an issued bill back into the fee charges of its order (host table WYZJ): bill and book number,
// payee, invoice date, today as updatedate, and each charge's share of its line's amount without tax.
//
// The charges are mapped to the bill lines they fell into (same item name, same unit price), each line's amount
// without tax is split over its charges (the last one takes the rounding), and every update runs in one
// transaction. An update touches only a charge not yet invoiced (发票号码 Null or empty); when any charge is not
// changed the whole write-back is undone.

#include "InvoiceLines.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// The grid row (from 1) of the first line whose item equals XM exactly and whose unit price, read as a number,
// equals DJ read as a number; 0 when there is none.
int 确定对应Row(const QList<BillItemLine> &lines, const QString &XM, const QString &DJ);

// The income shares of a line's amount without tax over n charges: the first n - 1 get the amount / n rounded
// to cents (written shortest: "33.33", "12.5", "10"), the last gets the rest ("33.34", "12.50").
QStringList AllocateBillItemIncome(const QString &amountExTax, int n);

// A charge's ZJ_ID as the statements bind it: a whole number, else its text.
QVariant FeeChargeKey(const QString &chargeId);

// One update of the write-back.
struct FeeChargeUpdate {
    QString chargeId; // ZJ_ID
    QString share;    // 收入, as the share text
};

// The updates of an order, line by line in line order and within a line in charge order. Nothing when a charge
// matches no line ("票据记录与所选择收费项目不符，请核对") or a marked line has no charge ("您没有选择任何应收，
// 不需要做收费！"): *refusal holds that text. An empty list when no line carries the row mark.
std::optional<QList<FeeChargeUpdate>> BuildFeeChargeUpdates(const QList<InvoiceCharge> &charges,
                                                            const QList<BillItemLine> &lines, QString *refusal);

// Where the write-back goes and what it writes besides the shares.
struct FeeWriteBackTarget {
    QString bookNumber; // 票据入库单编号 (an e-invoice: its code); empty: neither number is written
    QString billNumber; // 发票号码
    QDate invoiceDate;  // ZJ_Skrq
    QString payee;      // 收款人
};

// Runs the updates on the connection, inside the caller's transaction, each checked to change exactly its still
// open charge. Empty when every charge was written; otherwise the refusal (the caller must not commit). Shows
// nothing; a database failure throws DbError.
QString WriteFeeChargeUpdates(const QSqlDatabase &db, const QList<FeeChargeUpdate> &updates,
                              const FeeWriteBackTarget &target);

namespace FeeWriteBackText {
inline const QString NoMatchingLine = QStringLiteral("票据记录与所选择收费项目不符，请核对");
inline const QString NoCharges = QStringLiteral("您没有选择任何应收，不需要做收费！");
} // namespace FeeWriteBackText
