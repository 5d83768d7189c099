/*
 * Turns an order's fee charges and the bill lines they were invoiced on into income shares per
 * charge, and writes those shares into WYZJ together with the bill's numbers and dates.
 * BuildFeeChargeUpdates matches each charge to a line through 确定对应Row and splits the amount
 * without tax of each marked line with AllocateBillItemIncome. WriteFeeChargeUpdates then runs one
 * guarded UPDATE per share, binding the key through FeeChargeKey. Building has no side effects.
 * Writing stops at the first charge that no longer matches exactly one open row.
 */
#include "FeeWriteBack.h"

#include "Database.h"

QVariant FeeChargeKey(const QString &chargeId)
{
    // Surrounding spaces are dropped before parsing, so " 42 " binds as the number 42, while "A7"
    // fails to parse and binds as the original text.
    bool ok = false;
    const qlonglong id = chargeId.trimmed().toLongLong(&ok);
    return ok ? QVariant(id) : QVariant(chargeId);
}

int 确定对应Row(const QList<BillItemLine> &lines, const QString &XM, const QString &DJ)
{
    // Both prices are read to eight decimals, so "12.5" and "12.50000" match. The loop returns the
    // first matching line, so a later line with the same item and price never receives charges.
    const qint64 price = InvoiceMath::leadingUnits(DJ, 8);
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].item == XM && InvoiceMath::leadingUnits(lines[i].unitPrice, 8) == price)
            return i + 1;
    }
    return 0;
}

QStringList AllocateBillItemIncome(const QString &amountExTax, int n)
{
    QStringList shares;
    // A count of zero or less yields an empty list. BuildFeeChargeUpdates never asks for that,
    // because it refuses a marked line without charges first.
    if (n <= 0)
        return shares;
    const Money amount = Money::fromUnits(InvoiceMath::leadingUnits(amountExTax, 4));
    // amount / n to cents, half away from zero, in one rounding.
    const qint64 den = qint64(n) * 100;
    const qint64 units = amount.units() < 0 ? -amount.units() : amount.units();
    // Units are ten-thousandths. For 100.00 over 3: 1000000 units and den 300 give 3333 cents with
    // remainder 100. Since 200 < 300 there is no round-up, and the share is 33.33.
    qint64 cents = units / den;
    if ((units % den) * 2 >= den)
        ++cents;
    // The magnitude is rounded and then the sign is put back, so -100.00 over 3 gives -33.33 and
    // halves round away from zero.
    const Money share = Money::fromUnits((amount.units() < 0 ? -cents : cents) * 100);
    // The rest is what the n rounded shares miss: 100.00 - 3 × 33.33 = 0.01, so the last share
    // becomes 33.34.
    const Money rest = (amount - share * n).rounded(2);
    for (int i = 0; i < n - 1; ++i)
        shares << share.formatTrimmed(2);
    // Only the last share uses format(2) and keeps both decimals: 25.00 over 2 gives "12.5", then
    // "12.50".
    shares << (share + rest).format(2);
    return shares;
}

std::optional<QList<FeeChargeUpdate>> BuildFeeChargeUpdates(const QList<InvoiceCharge> &charges,
                                                            const QList<BillItemLine> &lines, QString *refusal)
{
    // The charges of each line (by line index), in charge order.
    QList<QList<int>> chargesOfLine(lines.size());
    // Each charge's amount text is compared with a line's unit price. A single unmatched charge
    // refuses the whole order before any update is built.
    for (int i = 0; i < charges.size(); ++i) {
        const int k = 确定对应Row(lines, charges[i].itemName, charges[i].amountText);
        if (k == 0) {
            if (refusal)
                *refusal = FeeWriteBackText::NoMatchingLine;
            return std::nullopt;
        }
        chargesOfLine[k - 1].append(i);
    }

    QList<FeeChargeUpdate> updates;
    for (int r = 0; r < lines.size(); ++r) {
        // Lines without row mark 1 are skipped. Charges matched to such a line get no update at
        // all.
        if (lines[r].rowMark != 1)
            continue;
        const QList<int> &mine = chargesOfLine[r];
        if (mine.isEmpty()) {
            if (refusal)
                *refusal = FeeWriteBackText::NoCharges;
            return std::nullopt;
        }
        // One share per charge of the line, so shares[m] is always in range in the loop below.
        const QStringList shares = AllocateBillItemIncome(lines[r].amountExTax, int(mine.size()));
        for (int m = 0; m < mine.size(); ++m)
            updates.append({charges[mine[m]].chargeId, shares[m]});
    }
    return updates;
}

QString WriteFeeChargeUpdates(const QSqlDatabase &db, const QList<FeeChargeUpdate> &updates,
                              const FeeWriteBackTarget &target)
{
    // An empty book number chooses the statement that leaves both number columns untouched.
    const bool withNumbers = !target.bookNumber.isEmpty();
    SqlQuery q(db);
    // The WHERE clause also requires 发票号码 to be empty. A charge invoiced since it was read
    // therefore changes no row and is caught by the row count below.
    q.prepare(withNumbers
                  ? QStringLiteral("UPDATE WYZJ SET ZJ_SKRQ = ?, 收款人 = ?, 发票号码 = ?, 票据入库单编号 = ?, "
                                   "updatedate = ?, 收入 = ? WHERE ZJ_ID = ? AND (发票号码 IS NULL OR 发票号码 = '')")
                  : QStringLiteral("UPDATE WYZJ SET ZJ_SKRQ = ?, 收款人 = ?, updatedate = ?, 收入 = ? "
                                   "WHERE ZJ_ID = ? AND (发票号码 IS NULL OR 发票号码 = '')"));
    const QDateTime invoiceDate = Dialect::dayStart(target.invoiceDate);
    const QDateTime today = Dialect::dayStart(QDate::currentDate());
    for (const FeeChargeUpdate &u : updates) {
        // Values are bound in placeholder order: invoice date, payee, the two numbers only when
        // present, today, share, key. A null payee is bound as empty text rather than NULL.
        q.bind(invoiceDate).bind(target.payee.isNull() ? QString(QLatin1String("")) : target.payee);
        if (withNumbers)
            q.bind(target.billNumber).bind(target.bookNumber);
        q.bind(today)
            .bind(Money::fromUnits(InvoiceMath::leadingUnits(u.share, 4)).toDb())
            .bind(FeeChargeKey(u.chargeId));
        q.exec();
        // Zero rows (already invoiced or gone) or several rows end the loop at once; the updates
        // after this one are never run.
        if (q.numRowsAffected() != 1)
            return QStringLiteral("收费记录（ZJ_ID：%1）已经开过票或已不存在，收费记录没有回写。").arg(u.chargeId);
    }
    return {};
}
