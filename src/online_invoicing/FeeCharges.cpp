/*
 * Loads an office's fee-item tax settings and looks up a fee item's rate, reads the
 * not-yet-invoiced fee charges of one online order, turns them into invoice charges and fills the
 * fee-charge and bill-item grids. MarkAndCheckOrder joins the steps that come before issuing. It
 * first takes the order's mark, or retakes it through an InvoiceGuard. It then reloads the order's
 * open charges and compares them with the charges the panel showed. On a read failure or any
 * change, the mark is released, or restored as it stood, before returning. Only a Ready result
 * leaves the mark held for the caller.
 */
#include "FeeCharges.h"

#include "Database.h"
#include "FlexGrid.h"
#include "OnlineOrders.h"
#include "RowReader.h"

#include <QHash>
#include <QSet>

#include <cmath>

// ---------------------------------------------------------------------------------------------------------------
// Fee-item tax settings

void FeeItemTaxList::reset()
{
    // One default-constructed entry stays in the list, so it is never empty; load overwrites this
    // entry with the first row instead of appending after it.
    m_entries = {FeeItemTaxEntry()};
}

void FeeItemTaxList::load(const QSqlDatabase &db, const QString &officeCode)
{
    // Reset first, so an empty office code, or an office with no rows, leaves just the default
    // entry.
    reset();
    if (officeCode.isEmpty())
        return;
    // Read each time an office is chosen, with its order list: through the list reader.
    RowReader q(db, QStringLiteral("SELECT SETUPSFXM.DH, SETUPSFXM.XM, SETUPSFXM.对应科目, SETUPSFXM.收费类别,"
                                   " 税控盘收费项目设置.税率, 税控盘收费项目设置.应税科目, 税控盘收费项目设置.SKDH,"
                                   " 税控盘收费项目设置.SKXM"
                                   " FROM SETUPSFXM"
                                   " LEFT JOIN (SELECT DH, SKDH, SKXM, 税率, 应税科目 FROM 税控盘收费项目设置"
                                   " WHERE 管理处 = ?) AS 税控盘收费项目设置 ON SETUPSFXM.DH = 税控盘收费项目设置.DH"
                                   " WHERE SETUPSFXM.终止日期 IS NULL"
                                   " ORDER BY SETUPSFXM.收费类别, SETUPSFXM.DH"));
    // The only placeholder sits in the subquery, so tax settings come from this office alone. The
    // left join still returns fee items that have no setting there.
    q.bind(officeCode);
    q.exec();
    int n = 0;
    while (q.next()) {
        FeeItemTaxEntry e;
        e.code = q.text(0);
        e.name = q.text(1);
        e.subject = q.text(2);
        e.category = q.text(3);
        e.ratePercent = Money::fromVariant(q.value(4));
        e.taxableSubject = q.text(5);
        e.taxItemCode = q.text(6);
        e.taxItemName = q.text(7);
        // The first row replaces the default entry and later rows are appended. After a load with
        // rows, the list holds exactly those rows.
        if (n == 0)
            m_entries[0] = e;
        else
            m_entries << e;
        ++n;
    }
}

Money FeeItemTaxList::lookup(const QString &feeItemCode, TaxCodes &remembered) const
{
    for (const FeeItemTaxEntry &e : m_entries) {
        // The first entry whose code matches exactly, case included, wins, and its tax codes are
        // handed back through remembered.
        if (e.code.compare(feeItemCode, Qt::CaseSensitive) != 0)
            continue;
        remembered = {e.taxableSubject, e.taxItemCode, e.taxItemName};
        // The rate has always been worked out in single precision, then held with four decimals.
        const float rate = float(e.ratePercent.toDouble()) / 100.0f;
        // With four decimals, a rate of 13 percent becomes 0.13f, about 0.1299999952. Its scaled
        // value is about 1299.99995, and llrint rounds that back to 0.1300.
        return Money::fromUnits(std::llrint(double(rate) * Money::Scale));
    }
    // With no match, remembered is cleared and a zero Money is returned.
    remembered = {};
    return Money();
}

FeeItemTaxLookup FeeItemTaxList::lookupFunction() const
{
    // The function captures this. It is valid only while this list lives, and it sees any later
    // reload.
    return [this](const QString &code, TaxCodes &remembered) { return lookup(code, remembered); };
}

// ---------------------------------------------------------------------------------------------------------------
// Charges

QString OrderFeeCharge::paymentDateText() const
{
    // A payment time that is not valid gives empty text rather than a placeholder date.
    return paymentDate.isValid() ? paymentDate.date().toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

InvoiceCharge ToInvoiceCharge(const OrderFeeCharge &c)
{
    InvoiceCharge i;
    i.paymentDate = c.paymentDateText();
    i.itemName = c.itemName;
    i.month = c.month;
    // The amount goes out as text with two decimals, and the charge's ID as decimal text.
    i.amountText = c.amount.format(2);
    i.subject = c.subject;
    i.paymentMethod = c.paymentMethod;
    i.itemCode = c.itemCode;
    i.chargeId = QString::number(c.id);
    return i;
}

QList<InvoiceCharge> ToInvoiceCharges(const QList<OrderFeeCharge> &charges)
{
    QList<InvoiceCharge> out;
    out.reserve(charges.size());
    for (const OrderFeeCharge &c : charges)
        out << ToInvoiceCharge(c);
    return out;
}

QList<OrderFeeCharge> LoadOrderFeeChargeRows(const QSqlDatabase &db, const QString &officeCode,
                                             const QString &orderNumber)
{
    const Dialect dialect = dialectOf(db);
    const QStringList parts = Db::buildingAddressParts(QStringLiteral("楼表."));
    SqlQuery q(db);
    // Only charges of this office and order that have no invoice number yet are read. Sorting by
    // payment date, month and ID keeps the list order stable between the panel's load and the
    // later check. Column 14, DZ, is the concatenated building address.
    q.exec(QStringLiteral("SELECT WYZJ.ZJ_ID, WYZJ.ZH_ID, WYZJ.ZJ_CNY, WYZJ.ZJ_SKRQ, WYZJ.ZJ_JE, WYZJ.ZJ_LX,"
                          " WYZJ.收款方式, WYZJ.交易订单号, SETUPSFXM.XM, SETUPSFXM.对应科目, 业主表.姓名,"
                          " 室表.室, 室表.字, 楼表.管理处, %1 AS DZ"
                          " FROM WYZJ"
                          " INNER JOIN SETUPSFXM ON WYZJ.ZJ_LX = SETUPSFXM.DH"
                          " INNER JOIN 业主表 ON WYZJ.ZH_ID = 业主表.ZH_ID"
                          " INNER JOIN 室表 ON 业主表.S_ID = 室表.S_ID"
                          " INNER JOIN 楼表 ON 室表.L_ID = 楼表.L_ID"
                          " WHERE 楼表.管理处 = ? AND WYZJ.交易订单号 = ? AND WYZJ.发票号码 IS NULL"
                          " ORDER BY WYZJ.ZJ_SKRQ, WYZJ.ZJ_CNY, WYZJ.ZJ_ID")
               .arg(dialect.concat(parts)),
           {officeCode, orderNumber});
    QList<OrderFeeCharge> charges;
    while (q.next()) {
        OrderFeeCharge c;
        c.id = q.value(0).toLongLong();
        c.account = q.text(1);
        c.month = q.text(2);
        c.paymentDate = Db::toDateTime(q.value(3));
        c.amount = Money::fromVariant(q.value(4));
        c.itemCode = q.text(5);
        c.paymentMethod = q.text(6);
        c.orderNumber = q.text(7);
        c.itemName = q.text(8);
        c.subject = q.text(9);
        c.name = q.text(10);
        // The room address combines the building address with the room's 室 and 字 columns.
        c.address = RoomAddress(q.text(14), q.text(11), q.value(12));
        charges << c;
    }
    return charges;
}

void InitFeeChargeGrid(FlexGridModel &grid)
{
    // The bulk update groups the changes. The grid is left with only its fixed header row, and
    // rows are added later by FillFeeChargeGrid.
    FlexGridModel::BulkUpdate bulk(grid);
    grid.setCols(FeeChargeColumns::Count_);
    grid.setFixedRows(1);
    grid.setFixedCols(1);
    grid.setFormatString(FeeChargeColumns::FormatString);
    grid.setRows(1);
}

void InitBillItemGrid(FlexGridModel &grid)
{
    grid.setCols(BillItemLine::ColumnCount);
    grid.setFixedCols(0);
    // Column 8 carries the red mark of a line made from the order's fee charges; its caption says so.
    grid.setFormatString(
        QStringLiteral("<项  目%1|<摘  要%2|^单位%3|>数量%4|>单价%5|>金额%6|>税率%7|>税额%8|^新增|<对应科目%9||||||")
            .arg(QString(19, u' '), QString(32, u' '), QString(3, u' '), QString(4, u' '), QString(6, u' '),
                 QString(5, u' '), QString(1, u' '), QString(6, u' '), QString(9, u' ')));
    // Columns 10 to 15 have empty captions and are hidden by width 0 below. They carry per-line
    // data without showing it.
    grid.setRows(1);
    grid.setRow(0);
    grid.setMergeCells(flexMergeFree);
    for (int c = 0; c < grid.Cols(); ++c)
        grid.setFixedAlignment(c, flexAlignCenterCenter);
    for (int c = 10; c < 16; ++c)
        grid.setColWidth(c, 0);
}

void FillBillItemGrid(FlexGridModel &grid, const BillItemLines &lines)
{
    FlexGridModel::BulkUpdate bulk(grid);
    // Shrinking to the header row first drops every old row, so nothing from an earlier order
    // survives the regrow to one row per line.
    grid.setRows(1);
    grid.setRows(1 + lines.rowCount());
    for (int i = 0; i < lines.rowCount(); ++i) {
        const BillItemLine &line = lines.lines()[i];
        for (int c = 0; c < BillItemLine::ColumnCount; ++c)
            grid.setTextMatrix(i + 1, c, line.cell(c));
        // Every line filled here is made from the order's fee charges, so each one gets the red
        // mark in column 8. Its row mark goes into the row data.
        grid.setCellBackColor(i + 1, 8, QColor(255, 0, 0));
        grid.setRowData(i + 1, qint64(line.rowMark));
    }
}

void FillFeeChargeGrid(FlexGridModel &grid, const QList<OrderFeeCharge> &charges)
{
    namespace C = FeeChargeColumns;
    FlexGridModel::BulkUpdate bulk(grid);
    grid.setRows(1);
    grid.setRows(1 + int(charges.size()));
    // The last column holds the charge's ID, which the write-back needs.
    const int last = grid.Cols() - 1;
    for (int i = 0; i < charges.size(); ++i) {
        const OrderFeeCharge &c = charges[i];
        const int r = i + 1;
        grid.setTextMatrix(r, C::Seq, QString::number(r));
        grid.setTextMatrix(r, C::Address, c.address);
        grid.setTextMatrix(r, C::Name, c.name);
        grid.setTextMatrix(r, C::PayDate, c.paymentDateText());
        grid.setTextMatrix(r, C::Item, c.itemName);
        grid.setTextMatrix(r, C::Month, c.month);
        grid.setTextMatrix(r, C::Amount, c.amount.format(2));
        grid.setTextMatrix(r, C::OrderNumber, c.orderNumber);
        // For a grid of fewer columns, the loop stops after the order number. setRow is then never
        // reached, and the current row is left where it was.
        if (grid.Cols() <= C::Subject) // the detail panel's grid shows these alone
            continue;
        grid.setTextMatrix(r, C::Subject, c.subject);
        grid.setTextMatrix(r, C::PaymentMethod, c.paymentMethod);
        grid.setTextMatrix(r, C::ItemCode, c.itemCode);
        grid.setTextMatrix(r, C::Account, QStringLiteral("0"));
        grid.setTextMatrix(r, C::Tax, QStringLiteral("0"));
        // The account and tax columns start at "0" for every charge.
        grid.setTextMatrix(r, last, QString::number(c.id));
        grid.setRow(r);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Mark, then check

namespace FeeChargeTexts {

QString ChargeNamed(const OrderFeeCharge &charge)
{
    return QStringLiteral("%1 %2 %3").arg(charge.month, charge.itemName, charge.amount.format(2));
}

QString ChargesChanged(const QString &orderNumber, const QStringList &reasons)
{
    return QStringLiteral("交易订单【%1】的收费在开票面板显示之后有了变化：\r\n%2\r\n"
                          "该订单没有开票，也没有打印任何票据。请在重新载入的订单列表中核对后再开票。")
        .arg(orderNumber, reasons.join(QStringLiteral("\r\n")));
}

QString CheckFailed(const QString &orderNumber, const QString &reason)
{
    return QStringLiteral("无法核对交易订单【%1】的收费，该订单没有开票，也没有打印任何票据。\r\n%2")
        .arg(orderNumber, reason);
}

} // namespace FeeChargeTexts

QStringList OrderChargesChange::reasons() const
{
    // Reasons come in a fixed order: charges invoiced meanwhile, charges added, charges altered,
    // then the shortfall against the listed amount.
    QStringList out;
    for (const QString &c : invoiced)
        out << QStringLiteral("收费 %1 已经开票（可能是其他工作站开具的）").arg(c);
    for (const QString &c : added)
        out << QStringLiteral("新增了未开票的收费 %1").arg(c);
    for (const QString &c : altered)
        out << QStringLiteral("收费已改为 %1").arg(c);
    if (listedShort)
        out << QStringLiteral("列表显示的收费金额为 %1，现在未开票的只有 %2").arg(listed.format(2), openNow.format(2));
    return out;
}

OrderChargesChange CompareOrderCharges(const QList<OrderFeeCharge> &shown, const QList<OrderFeeCharge> &now,
                                       const QString &account, const QString &listedAmount)
{
    OrderChargesChange change;
    QHash<qint64, const OrderFeeCharge *> open;
    // openNow sums only the given account's open charges, or every open charge when no account is
    // given.
    for (const OrderFeeCharge &c : now) {
        open.insert(c.id, &c);
        if (account.isEmpty() || c.account == account)
            change.openNow += c.amount;
    }
    QSet<qint64> seen;
    for (const OrderFeeCharge &c : shown) {
        seen.insert(c.id);
        const OrderFeeCharge *n = open.value(c.id);
        // A shown charge that is no longer open has since received an invoice number, because the
        // reload holds only uninvoiced charges.
        if (!n)
            change.invoiced << FeeChargeTexts::ChargeNamed(c);
        else if (n->amount != c.amount || n->itemCode != c.itemCode || n->month != c.month)
            change.altered << FeeChargeTexts::ChargeNamed(*n);
    }
    // Open charges the panel never showed count as added.
    for (const OrderFeeCharge &c : now)
        if (!seen.contains(c.id))
            change.added << FeeChargeTexts::ChargeNamed(c);
    // A listed amount that does not parse leaves listedShort false. For example, listed 100.00
    // with open charges of 80.00 sets listedShort and names both amounts.
    if (const std::optional<Money> listed = Money::parse(listedAmount.trimmed())) {
        change.listed = *listed;
        change.listedShort = change.openNow < *listed;
    }
    return change;
}

namespace {
bool sameOrderNumber(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

MarkCheck MarkAndCheckOrder(const QSqlDatabase &db, const QString &officeCode, InvoiceRoad road,
                            const QString &orderNumber, const QString &account, const QString &listedAmount,
                            const QList<OrderFeeCharge> &shown, InvoiceGuard *retakeWith)
{
    MarkCheck check;
    try {
        OrderMark standing;
        // With a guard, the mark is retaken through it. This can take over a mark left by an order
        // whose outcome was unknown.
        const MarkResult marked = retakeWith ? retakeWith->retakeUnknown(orderNumber, officeCode, road, &standing)
                                             : MarkOrder(db, orderNumber, officeCode, road, &standing);
        // Another holder has the mark. Nothing is released, because the mark was never ours, and
        // the message names the holder.
        if (marked == MarkResult::Taken) {
            check.result = MarkCheck::Taken;
            check.holder = standing;
            check.message = InvoiceGuardText::MarkedElsewhere(orderNumber, check.holder);
            return check;
        }
        // An earlier unknown-outcome mark is kept only when it belongs to this order, so a release
        // restores it instead of dropping it.
        if (retakeWith && standing.outcomeUnknown && sameOrderNumber(standing.orderNumber, orderNumber))
            check.retaken = standing;
    } catch (const DbError &e) {
        // If marking itself fails, nothing is released and the message reports the failure.
        check.error = e;
        check.message = InvoiceGuardText::MarkFailed(orderNumber, e.description());
        return check;
    }
    // Nothing was issued: the mark goes again, or, for an order whose outcome was unknown, stands again as it was
    // (whether the earlier post issued it is as unknown as before). Should that fail it stays, and the order shows
    // as being invoiced until a clerk releases it.
    const auto release = [&] { ReleaseOrRestoreMark(db, orderNumber, check.retaken); };
    try {
        // The reload happens after marking, so no other workstation can invoice the order between
        // this check and the issue.
        check.change =
            CompareOrderCharges(shown, LoadOrderFeeChargeRows(db, officeCode, orderNumber), account, listedAmount);
    } catch (const DbError &e) {
        release();
        check.error = e;
        check.message = FeeChargeTexts::CheckFailed(orderNumber, e.description());
        return check;
    }
    // Any change releases or restores the mark before returning, so the clerk can reload the list
    // and try again.
    if (check.change.any()) {
        release();
        check.result = MarkCheck::Changed;
        check.message = FeeChargeTexts::ChargesChanged(orderNumber, check.change.reasons());
        return check;
    }
    // On Ready, the mark stays held by this workstation; the caller must record the bill or
    // release the mark.
    check.result = MarkCheck::Ready;
    return check;
}
