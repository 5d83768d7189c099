/*
 * Writes bills issued from the online invoicing panel: 票据 rows, their item lines in 票据开票数据 and,
 * for bills recorded without printing, the fee charges written back. A newly inserted bill's ID is
 * read back by book and number, and that ID keys its item lines. InsertEInvoiceBill adds the book
 * row when the invoice's code has none. RecordUnprintedBill either fills an existing unused bill
 * or inserts a new one, then writes the charges back and clears the order's mark; it commits only
 * when every step succeeded and shows any refusal in a prompt.
 */
#include "BillRecording.h"

#include "Database.h"
#include "InvoiceGuard.h"
#include "Prompter.h"

#include <QDateTime>

namespace {

const QString Title = QStringLiteral("系统提示");

QVariant nullText()
{
    // A Null that carries the string type, for columns bound as text.
    return QVariant(QMetaType::fromType<QString>());
}

// Text that the statement writes quoted: an empty text stays an empty text, never Null.
QVariant quoted(const QString &text)
{
    return text.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(text);
}

QVariant textOrNull(const QString &text)
{
    // Unlike quoted(), an empty text here becomes Null, so the columns bound this way hold Null
    // rather than an empty text.
    return text.isEmpty() ? nullText() : QVariant(text);
}

// A number cell as the statement takes it: its leading number, exactly, as decimal text.
QVariant numberOf(const QString &cell)
{
    return ValText(cell);
}

QVariant moneyOf(const QString &text)
{
    return Money::fromUnits(InvoiceMath::leadingUnits(text, 4)).toDb();
}

// The order's owner account (ZH_ID): a whole number, else Null.
QVariant ownerAccount(const QString &text)
{
    bool ok = false;
    // Blanks are trimmed first: " 42 " gives 42, while an empty text or "42a" fails to parse and
    // gives a Null of integer type.
    const qlonglong id = text.trimmed().toLongLong(&ok);
    return ok ? QVariant(id) : QVariant(QMetaType::fromType<qlonglong>());
}

// The bill of an issued invoice: an electronic invoice (with its addresses and the buyer's contacts, printed by
// the service) or a bill recorded without printing.
QString issuedBillInsert(bool electronic)
{
    // The two forms differ in PDFURL, SPURL, 手机号码 and 邮箱地址, which only the electronic form has,
    // and in 无需打印票据, which is 0 for electronic and 1 otherwise. In both forms 预开 is 0 and DJ_ID,
    // 合同编号 and CW_ID are Null.
    return electronic ? QStringLiteral(
               "INSERT INTO 票据 (入库单编号, 票据编号, 开票部门编号, 开票日期, 付款人, 金额, 预开, 收款日期, 开票人, "
               "收款人, 收款方式, 管理处, 地址, DJ_ID, ZH_ID, 合同编号, CW_ID, 无需打印票据, 税额, 税号, 账号, 备注, "
               "PDFURL, SPURL, 手机号码, 邮箱地址) "
               "VALUES (?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, NULL, ?, NULL, NULL, 0, ?, ?, ?, ?, ?, ?, ?, ?)")
                      : QStringLiteral(
                          "INSERT INTO 票据 (入库单编号, 票据编号, 开票部门编号, 开票日期, 付款人, 金额, 预开, "
                          "收款日期, 开票人, "
                          "收款人, 收款方式, 管理处, 地址, DJ_ID, ZH_ID, 合同编号, CW_ID, 无需打印票据, 税额, 税号, "
                          "账号, 备注) "
                          "VALUES (?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, NULL, ?, NULL, NULL, 1, ?, ?, ?, ?)");
}

// Binds the values both forms share, up to 备注; the electronic form binds its four more after them.
void bindIssuedBill(SqlQuery &q, const QString &bookNumber, const QString &billNumber, const InvoicePanel &panel,
                    const QDateTime &invoiceDate, const InvoiceTotals &totals)
{
    // The binds follow the placeholders of issuedBillInsert exactly. The invoice date fills both
    // 开票日期 and 收款日期, and among the texts only the payment method goes Null when empty.
    q.bind(bookNumber).bind(billNumber).bind(quoted(panel.issuingDepartment)).bind(invoiceDate);
    q.bind(quoted(panel.buyerName)).bind(moneyOf(totals.withTax)).bind(invoiceDate).bind(quoted(panel.issuer));
    q.bind(quoted(panel.payee)).bind(textOrNull(panel.paymentMethod)).bind(quoted(panel.officeCode));
    q.bind(quoted(panel.buyerAddressPhone)).bind(ownerAccount(panel.ownerAccountId)).bind(moneyOf(totals.tax));
    q.bind(quoted(panel.buyerTaxId)).bind(quoted(panel.buyerBankAccount)).bind(quoted(panel.remark));
}

} // namespace

// Returns 0 when no bill of that book and number exists, and callers take 0 as "not there".
qint64 BillIdOf(const QSqlDatabase &db, const QString &book, const QString &number)
{
    SqlQuery q(db);
    q.exec(QStringLiteral("SELECT ID FROM 票据 WHERE 入库单编号 = ? AND 票据编号 = ?"), {book, number});
    return q.first() ? q.value(0).toLongLong() : 0;
}

QString EInvoiceBillTypeCode(const QStringList &billTypeItems)
{
    // The first item whose text contains 电子发票 gives its first word as the type code; with no such
    // item the code is empty.
    for (const QString &item : billTypeItems) {
        if (item.contains(QStringLiteral("电子发票")))
            return item.section(QLatin1Char(' '), 0, 0);
    }
    return {};
}

void InsertBillItems(const QSqlDatabase &db, const QString &bookNumber, const QString &billNumber, qint64 billId,
                     const QList<BillItemLine> &lines)
{
    SqlQuery q(db);
    // The insert is prepared only at the first line with an item, so a list of blank lines runs no
    // statement; lines with an empty item are skipped.
    bool prepared = false;
    for (const BillItemLine &line : lines) {
        if (line.item.isEmpty())
            continue;
        if (!prepared) {
            q.prepare(QStringLiteral("INSERT INTO 票据开票数据 (票据编号, 入库单编号, 票据ID, 项目, 摘要, 单位, 数量, "
                                     "单价, 金额, 税率, 税额, "
                                     "科目代号, 收费项目代号, 应税科目, 不含税单价, 不含税金额, 非日常) "
                                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)"));
            prepared = true;
        }
        // The binds follow the column order of the insert; 非日常 is fixed at 0 in the statement.
        q.bind(billNumber).bind(bookNumber).bind(billId);
        q.bind(textOrNull(line.item)).bind(textOrNull(line.summary)).bind(textOrNull(line.unit));
        q.bind(numberOf(line.quantity)).bind(numberOf(line.unitPrice)).bind(numberOf(line.amount));
        q.bind(numberOf(line.rate)).bind(numberOf(line.tax));
        q.bind(textOrNull(line.subject)).bind(textOrNull(line.itemCode)).bind(textOrNull(line.taxableSubject));
        q.bind(numberOf(line.unitPriceExTax)).bind(numberOf(line.amountExTax));
        q.exec();
    }
}

qint64 InsertEInvoiceBill(const QSqlDatabase &db, const InvoicePanel &panel, const QString &billTypeCode,
                          const EInvoiceResult &invoice)
{
    // The invoice's FP_DM serves as the book number and FP_HM as the bill number.
    const QString &code = invoice.FP_DM;
    const QString &number = invoice.FP_HM;
    SqlQuery q(db);
    q.exec(QStringLiteral("SELECT 入库单编号 FROM 票据入库单 WHERE 入库单编号 = ?"), {code});
    // A book row is added only when none with that number exists, typed by billTypeCode and
    // stamped with the current time.
    if (!q.first()) {
        q.exec(QStringLiteral("INSERT INTO 票据入库单 (入库单编号, 票据类型编号, 入库时间) VALUES (?, ?, ?)"),
               {code, billTypeCode, QDateTime::currentDateTime()});
    }
    const QDateTime invoiceDate = Dialect::dayStart(panel.invoiceDate);
    const InvoiceTotals &totals = panel.items.totals();
    q.prepare(issuedBillInsert(true));
    bindIssuedBill(q, code, number, panel, invoiceDate, totals);
    q.bind(quoted(invoice.PDF_URL)).bind(quoted(invoice.SP_URL)).bind(quoted(panel.buyerMobile));
    q.bind(quoted(panel.buyerEmail));
    q.exec();
    // The new bill's ID is read back by book and number and keys its item lines.
    const qint64 billId = BillIdOf(db, code, number);
    InsertBillItems(db, code, number, billId, panel.items.lines());
    return billId;
}

bool FillPrintedVatBill(const QSqlDatabase &db, const InvoicePanel &panel, const QString &bookNumber,
                        const QString &billNumber, qint64 billId)
{
    const QDateTime invoiceDate = Dialect::dayStart(panel.invoiceDate);
    const InvoiceTotals &totals = panel.items.totals();
    SqlQuery q(db);
    // The WHERE limits the update to a bill that still matches ID, book and number and is not yet
    // invoiced, voided or written off. Any other bill changes no row; then false is returned and
    // no item lines are added.
    q.prepare(QStringLiteral("UPDATE 票据 SET 开票部门编号 = ?, 管理处 = ?, ZH_ID = ?, 开票日期 = ?, 付款人 = ?, "
                             "税号 = ?, 地址 = ?, 账号 = ?, 备注 = ?, 开票人 = ?, 金额 = ?, 税额 = ?, 收款日期 = ?, "
                             "收款人 = ?, 收款方式 = ?, 预开 = 0 WHERE ID = ? AND 入库单编号 = ? AND 票据编号 = ? "
                             "AND 开票日期 IS NULL AND 作废日期 IS NULL AND 核销日期 IS NULL"));
    q.bind(quoted(panel.issuingDepartment)).bind(quoted(panel.officeCode)).bind(ownerAccount(panel.ownerAccountId));
    // Here the tax ID, address, account and remark go Null when empty, whereas the insert forms
    // write them as empty texts.
    q.bind(invoiceDate).bind(quoted(panel.buyerName)).bind(textOrNull(panel.buyerTaxId));
    q.bind(textOrNull(panel.buyerAddressPhone)).bind(textOrNull(panel.buyerBankAccount));
    q.bind(textOrNull(panel.remark)).bind(quoted(panel.issuer)).bind(moneyOf(totals.withTax));
    q.bind(moneyOf(totals.tax)).bind(invoiceDate).bind(quoted(panel.payee)).bind(textOrNull(panel.paymentMethod));
    q.bind(billId).bind(bookNumber).bind(billNumber);
    q.exec();
    if (q.numRowsAffected() != 1)
        return false;
    InsertBillItems(db, bookNumber, billNumber, billId, panel.items.lines());
    return true;
}

RecordOutcome RecordUnprintedBill(const QSqlDatabase &db, const InvoicePanel &panel, const QString &bookNumber,
                                  const QString &billNumber, const QList<InvoiceCharge> &charges,
                                  RecordedBill *recorded)
{
    qint64 billId = 0;
    QString refusal;
    // Every path sets refusal rather than returning, so the one prompt below reports a refusal, a
    // failed write-back or a DbError alike. commit() is reached only on the fully successful path.
    try {
        Transaction transaction(db);
        billId = BillIdOf(db, bookNumber, billNumber);
        // An existing bill (ID not 0) is filled in place; otherwise a new one is inserted without
        // printing.
        if (billId != 0) {
            // Filled with its item lines only while it is still unused and not void.
            if (!FillPrintedVatBill(db, panel, bookNumber, billNumber, billId))
                refusal = QStringLiteral("票据簿 %1 的票据 %2 已经使用或已作废，不能再记录，请重新选择票据！")
                              .arg(bookNumber, billNumber);
        } else {
            SqlQuery q(db);
            q.prepare(issuedBillInsert(false));
            bindIssuedBill(q, bookNumber, billNumber, panel, Dialect::dayStart(panel.invoiceDate),
                           panel.items.totals());
            q.exec();
            billId = BillIdOf(db, bookNumber, billNumber);
            InsertBillItems(db, bookNumber, billNumber, billId, panel.items.lines());
        }
        if (refusal.isEmpty()) {
            // The write-back and the clearing of the order's mark belong to the same transaction: a bill recorded
            // without printing is never left without its charges written back.
            QString why;
            const std::optional<QList<FeeChargeUpdate>> updates =
                BuildFeeChargeUpdates(charges, panel.items.lines(), &why);
            // No update list, or an empty one, is a refusal. Its text is the reason
            // BuildFeeChargeUpdates gave when it set one, else the standard no-charges text.
            if (!updates || updates->isEmpty()) {
                refusal = why.isEmpty() ? FeeWriteBackText::NoCharges : why;
            } else {
                // An empty text back from the write-back counts as success.
                refusal = WriteFeeChargeUpdates(
                    db, *updates, FeeWriteBackTarget{bookNumber, billNumber, panel.invoiceDate, panel.payee});
            }
            if (!refusal.isEmpty()) {
                refusal = QStringLiteral("票据簿 %1 的票据 %2 没有记录：%3").arg(bookNumber, billNumber, refusal);
            } else {
                ClearOrderMark(db, panel.orderNumber);
                transaction.commit();
            }
        }
    } catch (const DbError &e) {
        // A database error from any step ends up here, before commit(), and is reported with its
        // description.
        refusal = QStringLiteral("票据簿 %1 的票据 %2 记录失败，没有记录任何内容：%3")
                      .arg(bookNumber, billNumber, e.description());
    }
    if (!refusal.isEmpty()) {
        prompt(refusal, PromptIcon::Information, Title, PromptButtons::Ok);
        return RecordOutcome::NotRecorded;
    }
    // recorded may be null; it is filled only when the bill was recorded.
    if (recorded)
        *recorded = {bookNumber, billNumber, billId};
    return RecordOutcome::Done;
}
