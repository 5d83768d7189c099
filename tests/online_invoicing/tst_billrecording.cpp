// Recording an issued bill: the e-invoice's book, bill, item lines and write-back in one transaction; refusals and
// failures that leave nothing half-recorded; the no-print bill of a held book.

#include "BillRecording.h"
#include "Database.h"
#include "InvoiceGuard.h"
#include "Prompter.h"
#include "ScriptedPrompter.h"
#include "TestDatabase.h"

#include <QTest>

namespace {

// Entries are "code name". With two electronic-invoice types listed, EInvoiceBillTypeCode is
// expected to give the first, DZ01.
const QStringList BillTypes{QStringLiteral("PJ01 通用收款收据"), QStringLiteral("DZ01 增值税电子发票"),
                            QStringLiteral("DZ02 另一种电子发票")};

// Every charge shares item code WYF and subject 6001. These come back as 收费项目代号 and 科目代号 on the
// recorded item line.
InvoiceCharge charge(int id, const QString &item, const QString &amount, const QString &month)
{
    InvoiceCharge c;
    c.chargeId = QString::number(id);
    c.itemName = item;
    c.amountText = amount;
    c.month = month;
    c.itemCode = QStringLiteral("WYF");
    c.subject = QStringLiteral("6001");
    return c;
}

// Tax lookup handed to BuildOrderBillItems. Whatever the code, it fills the same tax codes and
// returns a 6 % rate; YS01 reappears as the item line's 应税科目.
Money sixPercent(const QString &, TaxCodes &codes)
{
    codes = {QStringLiteral("YS01"), QStringLiteral("304"), QStringLiteral("物业管理服务")};
    return *Money::parse(QStringLiteral("0.06"));
}

struct Order {
    QList<InvoiceCharge> charges;
    InvoicePanel panel;
};

// An order of `n` charges of 100.00 starting at charge id `firstId`, seeded as open charges.
Order makeOrder(TestDatabase &db, int firstId, int n, const QString &orderNumber)
{
    Order o;
    for (int i = 0; i < n; ++i) {
        const int id = firstId + i;
        // Months count up from 202401, so three charges cover 202401-202403, the range the
        // recorded item's 摘要 shows.
        o.charges << charge(id, QStringLiteral("物业费"), "100.00", QStringLiteral("20240%1").arg(i + 1));
        // Each charge is also seeded in WYZJ on account 7 with no 发票号码, so openCharges counts it
        // until a write-back fills the number.
        db.exec(QStringLiteral("INSERT INTO WYZJ (ZJ_ID, ZH_ID, ZJ_LX, ZJ_CNY, ZJ_JE, ZJ_SKRQ, 交易订单号) "
                               "VALUES (?, 7, 'WYF', ?, 100, '2024-05-10 08:30:00', ?)"),
                {id, o.charges.last().month, orderNumber});
    }
    o.panel.orderNumber = orderNumber;
    // The quote, ampersand and SQL-looking remark are expected back unchanged in the bill row,
    // which shows values are stored exactly as typed.
    o.panel.buyerName = QStringLiteral("O'Brien & 张三");
    o.panel.buyerAddressPhone = QStringLiteral("阳光花园1栋101室");
    o.panel.remark = QStringLiteral("备注'; DROP TABLE 票据; --");
    o.panel.buyerMobile = QStringLiteral("13800138000");
    o.panel.buyerEmail = QStringLiteral("a@b.cn");
    o.panel.invoiceDate = QDate(2024, 5, 20);
    o.panel.issuer = QStringLiteral("张敏");
    o.panel.payee = QStringLiteral("李娜");
    o.panel.officeCode = QStringLiteral("YG");
    // Account 7 matches the seeded charges and comes back as the bill's ZH_ID.
    o.panel.ownerAccountId = QStringLiteral("7");
    o.panel.issuingDepartment = QStringLiteral("CW");
    TaxCodes codes;
    // Charges of one item merge into one bill line. Three charges of 100.00 give one line of
    // quantity 3 worth 300.
    o.panel.items = BuildOrderBillItems(o.charges, sixPercent, codes);
    return o;
}

EInvoiceResult invoice(const QString &number)
{
    // Fields in order are the book code (FP_DM), the bill number (FP_HM), the PDF link and the
    // view link. Only the number varies between calls.
    return {QStringLiteral("044031900111"), number, QStringLiteral("http://h/pdf?n=") + number,
            QStringLiteral("http://h/view?n=") + number};
}

// Records the e-invoice of that number for the order as the runs do (RecordIssuedInvoice).
IssuedRecordResult recordEInvoice(TestDatabase &db, const Order &o, const QString &number, qint64 *billId = nullptr,
                                  QString *why = nullptr)
{
    // The book number comes from the service's FP_DM and the bill number from FP_HM, as a run
    // fills them. The bill type comes from BillTypes, that is DZ01.
    const EInvoiceResult issued = invoice(number);
    IssuedInvoice inv;
    inv.road = InvoiceRoad::EInvoice;
    inv.orderNumber = o.panel.orderNumber;
    inv.bookNumber = issued.FP_DM;
    inv.billNumber = issued.FP_HM;
    inv.pdfUrl = issued.PDF_URL;
    inv.viewUrl = issued.SP_URL;
    inv.billTypeCode = EInvoiceBillTypeCode(BillTypes);
    inv.panel = o.panel;
    inv.charges = o.charges;
    return RecordIssuedInvoice(db.db(), inv, why, billId);
}

int count(TestDatabase &db, const QString &table)
{
    // Only ever called with literal table names from these tests.
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt();
}

int openCharges(TestDatabase &db)
{
    // An open charge is one whose invoice number is still NULL.
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 发票号码 IS NULL")).toInt();
}

} // namespace

class TestBillRecording : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { UseIsolatedSettings(); }

    void eInvoiceTypeCode();
    void recordsEInvoiceAndWritesBack();
    void existingCodeAddsNoBook();
    void duplicateInvoiceNumberIsRefused();
    void failingInsertLeavesNothing_data();
    void failingInsertLeavesNothing();
    void eInvoiceWriteBackFailureRecordsNothing();
    void lineWithoutItemIsNotRecorded();
    void unprintedFillsUnusedBill();
    void unprintedInsertsMissingBill();
    void unprintedRefusesUsedOrVoidBill_data();
    void unprintedRefusesUsedOrVoidBill();
};

void TestBillRecording::eInvoiceTypeCode()
{
    QCOMPARE(EInvoiceBillTypeCode(BillTypes), QStringLiteral("DZ01"));
    // With no electronic-invoice type in the list, the code is empty.
    QCOMPARE(EInvoiceBillTypeCode({QStringLiteral("PJ01 通用收款收据")}), QString());
}

void TestBillRecording::recordsEInvoiceAndWritesBack()
{
    TestDatabase db;
    Order o = makeOrder(db, 1, 3, QStringLiteral("WX1"));
    qint64 billId = 0;
    QString why;
    QCOMPARE(recordEInvoice(db, o, QStringLiteral("12000002"), &billId, &why), IssuedRecordResult::Recorded);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY(billId > 0);

    // The book row of a new code: type and time only.
    QSqlQuery q(db.db());
    // A new book code inserts a book row holding only its type and entry time. Status, manager,
    // start number and serial stay NULL.
    QVERIFY(q.exec(
        QStringLiteral("SELECT 票据类型编号, 入库时间 IS NOT NULL, 状态, 管理人ID, 起始编号, 流水号 FROM 票据入库单")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("DZ01"));
    QVERIFY(q.value(1).toBool());
    QVERIFY(q.value(2).isNull() && q.value(3).isNull() && q.value(4).isNull() && q.value(5).isNull());

    // The bill, its values exactly as typed.
    QVERIFY(q.exec(
        QStringLiteral("SELECT ID, 付款人, 备注, 金额, 税额, 开票日期, 收款日期, 预开, 无需打印票据, 收款方式, 税号, "
                       "PDFURL, SPURL, 手机号码, 邮箱地址, ZH_ID, 管理处, 开票部门编号, 开票人, 收款人 FROM 票据")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toLongLong(), billId);
    QCOMPARE(q.value(1).toString(), o.panel.buyerName);
    QCOMPARE(q.value(2).toString(), o.panel.remark);
    // The gross 300.00 includes 6 % tax. 300 / 1.06 = 283.0188, rounded to 283.02, leaves tax of
    // 300 − 283.02 = 16.98.
    QCOMPARE(Money::fromVariant(q.value(3)).format(2), QStringLiteral("300.00"));
    QCOMPARE(Money::fromVariant(q.value(4)).format(2), QStringLiteral("16.98"));
    // The invoice date, at midnight, fills both the invoicing date and the payment date.
    QCOMPARE(q.value(5).toString(), QStringLiteral("2024-05-20 00:00:00"));
    QCOMPARE(q.value(6).toString(), QStringLiteral("2024-05-20 00:00:00"));
    QCOMPARE(q.value(7).toInt(), 0);
    QCOMPARE(q.value(8).toInt(), 0);
    // An empty payment method is stored as NULL. The empty taxpayer id is stored as empty text, as
    // the next two checks show.
    QVERIFY(q.value(9).isNull());                // empty payment method
    QCOMPARE(q.value(10).toString(), QString()); // empty taxpayer id: empty text
    QVERIFY(!q.value(10).isNull());
    QCOMPARE(q.value(11).toString(), QStringLiteral("http://h/pdf?n=12000002"));
    QCOMPARE(q.value(12).toString(), QStringLiteral("http://h/view?n=12000002"));
    QCOMPARE(q.value(13).toString(), o.panel.buyerMobile);
    QCOMPARE(q.value(14).toString(), o.panel.buyerEmail);
    QCOMPARE(q.value(15).toInt(), 7);
    QCOMPARE(q.value(16).toString(), QStringLiteral("YG"));
    QCOMPARE(q.value(17).toString(), QStringLiteral("CW"));
    QCOMPARE(q.value(18).toString(), QStringLiteral("张敏"));
    QCOMPARE(q.value(19).toString(), QStringLiteral("李娜"));

    // One item line, found both by 票据ID and by (book, number).
    QVERIFY(q.exec(
        QStringLiteral("SELECT 票据ID, 入库单编号, 票据编号, 项目, 摘要, 单位, 数量, 单价, 金额, 税率, 税额, 科目代号, "
                       "收费项目代号, 应税科目, 不含税单价, 不含税金额, 非日常 FROM 票据开票数据")));
    QVERIFY(q.next());
    QStringList line;
    // All 17 columns are compared as text in one list.
    for (int i = 0; i < 17; ++i)
        line << q.value(i).toString();
    // Unit price is 100 / 1.06 = 94.339623 to six decimals. Net 283.02 and tax 16.98 match the
    // bill. Code, subject and tax code come from the charges and the lookup.
    QCOMPARE(line,
             (QStringList{QString::number(billId), "044031900111", "12000002", "物业费", "202401-202403", "月", "3",
                          "100", "300", "0.06", "16.98", "6001", "WYF", "YS01", "94.339623", "283.02", "0"}));
    // Three charges of one item make exactly one stored line.
    QVERIFY(!q.next());

    // Written back: every charge of the order.
    QCOMPARE(db.scalar(QStringLiteral(
                           "SELECT COUNT(*) FROM WYZJ WHERE 发票号码 = '12000002' AND 票据入库单编号 = '044031900111'"))
                 .toInt(),
             3);
    // The three charges' 收入 add up to the bill's net amount, 283.02.
    QCOMPARE(db.scalar(QStringLiteral("SELECT SUM(收入) FROM WYZJ")).toDouble(), 283.02);
}

void TestBillRecording::existingCodeAddsNoBook()
{
    TestDatabase db;
    // A book row for the code already exists, with its own entry time.
    db.exec(QStringLiteral("INSERT INTO 票据入库单 (入库单编号, 票据类型编号, 入库时间) VALUES ('044031900111', "
                           "'DZ01', '2024-01-01 00:00:00')"));
    Order o = makeOrder(db, 1, 1, QStringLiteral("WX1"));
    QCOMPARE(recordEInvoice(db, o, QStringLiteral("12000002")), IssuedRecordResult::Recorded);
    QCOMPARE(count(db, QStringLiteral("票据入库单")), 1);
    // The existing row keeps its time. Recording adds a bill but no second book row.
    QCOMPARE(db.scalar(QStringLiteral("SELECT 入库时间 FROM 票据入库单")).toString(),
             QStringLiteral("2024-01-01 00:00:00"));
    QCOMPARE(count(db, QStringLiteral("票据")), 1);
}

void TestBillRecording::duplicateInvoiceNumberIsRefused()
{
    // A service that hands out the same number twice (or a run repeated after a lost reply).
    TestDatabase db;
    Order first = makeOrder(db, 1, 2, QStringLiteral("WX1"));
    Order second = makeOrder(db, 11, 1, QStringLiteral("WX2"));
    // The first order records first; the second order then arrives with the same number.
    QCOMPARE(recordEInvoice(db, first, QStringLiteral("12000002")), IssuedRecordResult::Recorded);
    QString why;
    // Same book and number for a different order gives Conflict, and the reason names the other
    // order's bill.
    QCOMPARE(recordEInvoice(db, second, QStringLiteral("12000002"), nullptr, &why), IssuedRecordResult::Conflict);
    QVERIFY2(why.contains(QStringLiteral("其他订单的票据")), qPrintable(why));
    // Nothing of the second attempt remains: still one bill, one item line and one book row.
    QCOMPARE(count(db, QStringLiteral("票据")), 1);
    QCOMPARE(count(db, QStringLiteral("票据开票数据")), 1);
    QCOMPARE(count(db, QStringLiteral("票据入库单")), 1);
    QCOMPARE(openCharges(db), 1); // the second order's charge is still open
}

void TestBillRecording::failingInsertLeavesNothing_data()
{
    QTest::addColumn<QString>("table");
    QTest::newRow("item lines") << "票据开票数据";
    QTest::newRow("bill") << "票据";
}

void TestBillRecording::failingInsertLeavesNothing()
{
    QFETCH(QString, table);
    TestDatabase db;
    // The trigger aborts any insert into the chosen table with the message 磁盘已满, failing recording
    // at that step.
    db.exec(QStringLiteral("CREATE TRIGGER fail_insert BEFORE INSERT ON ") + table
            + QStringLiteral(" BEGIN SELECT RAISE(ABORT, '磁盘已满'); END"));
    Order o = makeOrder(db, 1, 2, QStringLiteral("WX1"));
    // A refusal of no known cause (tried again later), and nothing is left half-recorded.
    QString why;
    // A database failure of no known kind comes back as Refused, with the database's message
    // passed through in why.
    QCOMPARE(recordEInvoice(db, o, QStringLiteral("12000005"), nullptr, &why), IssuedRecordResult::Refused);
    QVERIFY2(why.contains(QStringLiteral("磁盘已满")), qPrintable(why));
    // The book row is gone too, although its insert ran first, so book, bill and lines are undone
    // together.
    QCOMPARE(count(db, QStringLiteral("票据入库单")), 0);
    QCOMPARE(count(db, QStringLiteral("票据")), 0);
    QCOMPARE(count(db, QStringLiteral("票据开票数据")), 0);
    QCOMPARE(openCharges(db), 2);
}

void TestBillRecording::eInvoiceWriteBackFailureRecordsNothing()
{
    // The e-invoice, its lines and its write-back are one transaction: a charge invoiced meanwhile undoes it all.
    TestDatabase db;
    Order o = makeOrder(db, 1, 3, QStringLiteral("WX1"));
    // Charge 3 already has an invoice number before recording, so the write-back can't cover all
    // three charges.
    db.exec(QStringLiteral("UPDATE WYZJ SET 发票号码 = '1' WHERE ZJ_ID = 3"));
    QString why;
    // This failure is Lasting, and why names the charge with a full-width colon: ZJ_ID：3.
    QCOMPARE(recordEInvoice(db, o, QStringLiteral("12000002"), nullptr, &why), IssuedRecordResult::Lasting);
    QVERIFY2(why.contains(QStringLiteral("ZJ_ID：3")), qPrintable(why));
    QCOMPARE(count(db, QStringLiteral("票据入库单")), 0);
    QCOMPARE(count(db, QStringLiteral("票据")), 0);
    QCOMPARE(count(db, QStringLiteral("票据开票数据")), 0);
    // Charges 1 and 2 stay open, since nothing was written back.
    QCOMPARE(openCharges(db), 2);
}

void TestBillRecording::lineWithoutItemIsNotRecorded()
{
    TestDatabase db;
    Order o = makeOrder(db, 1, 1, QStringLiteral("WX1"));
    // A default line with rowMark 0 is appended after the real line; it must not be stored.
    BillItemLine blank;
    blank.rowMark = 0;
    o.panel.items.lines().append(blank);
    QCOMPARE(recordEInvoice(db, o, QStringLiteral("12000002")), IssuedRecordResult::Recorded);
    QCOMPARE(count(db, QStringLiteral("票据开票数据")), 1);
}

void TestBillRecording::unprintedFillsUnusedBill()
{
    TestDatabase db;
    // An unused bill is a row that exists with 金额 NULL.
    db.exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号, 金额) VALUES ('2024-00000003', '00000010', NULL)"));
    Order o = makeOrder(db, 1, 2, QStringLiteral("WX1"));
    o.panel.paymentMethod = QStringLiteral("微信");
    // Prompts raised during the call are collected in prompter.records.
    ScriptedPrompter prompter;
    RecordedBill recorded;
    // An unprinted bill takes its book and number from the caller, and the new bill's id is
    // reported in recorded.
    QCOMPARE(RecordUnprintedBill(db.db(), o.panel, QStringLiteral("2024-00000003"), QStringLiteral("00000010"),
                                 o.charges, &recorded),
             RecordOutcome::Done);
    // Filling an unused bill asks nothing.
    QVERIFY(prompter.records.isEmpty());
    // The existing row is updated, and no second row appears.
    QCOMPARE(count(db, QStringLiteral("票据")), 1);
    QSqlQuery q(db.db());
    QVERIFY(q.exec(QStringLiteral("SELECT ID, 开票日期, 无需打印票据, 税号, 收款方式, 付款人, 金额 FROM 票据")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toLongLong(), recorded.billId);
    QCOMPARE(q.value(1).toString(), QStringLiteral("2024-05-20 00:00:00"));
    // 无需打印票据 keeps its old value 0 when an existing row is filled.
    QCOMPARE(q.value(2).toInt(), 0); // kept
    QVERIFY(q.value(3).isNull());    // empty taxpayer id: Null in the update
    QCOMPARE(q.value(4).toString(), QStringLiteral("微信"));
    QCOMPARE(q.value(5).toString(), o.panel.buyerName);
    // Two charges of 100.00 give 200.00.
    QCOMPARE(Money::fromVariant(q.value(6)).format(2), QStringLiteral("200.00"));
    // Releases the open result before the scalar queries that follow.
    q.finish();
    // The item line is tied to the bill both by the bill's id and by the book number.
    QCOMPARE(
        db.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据开票数据 WHERE 票据ID = ? AND 入库单编号 = '2024-00000003'"),
                  {recorded.billId})
            .toInt(),
        1);
    // Both charges carry the bill number and book after the write-back.
    QCOMPARE(
        db.scalar(QStringLiteral(
                      "SELECT COUNT(*) FROM WYZJ WHERE 发票号码 = '00000010' AND 票据入库单编号 = '2024-00000003'"))
            .toInt(),
        2);
}

void TestBillRecording::unprintedInsertsMissingBill()
{
    TestDatabase db;
    Order o = makeOrder(db, 1, 1, QStringLiteral("WX1"));
    ScriptedPrompter prompter;
    // No bill row exists for 00000011, so one is inserted.
    QCOMPARE(
        RecordUnprintedBill(db.db(), o.panel, QStringLiteral("2024-00000003"), QStringLiteral("00000011"), o.charges),
        RecordOutcome::Done);
    // An inserted bill is marked 无需打印票据 = 1, unlike a filled row, which keeps 0.
    QCOMPARE(db.scalar(QStringLiteral("SELECT 无需打印票据 FROM 票据 WHERE 票据编号 = '00000011'")).toInt(), 1);
    // The taxpayer id reads back empty.
    QCOMPARE(db.scalar(QStringLiteral("SELECT 税号 FROM 票据")).toString(), QString());
}

void TestBillRecording::unprintedRefusesUsedOrVoidBill_data()
{
    QTest::addColumn<QString>("state");
    // Each state makes the bill unusable: already filled with dates and another payer, voided with
    // a reason, or written off.
    QTest::newRow("used") << "开票日期 = '2024-05-01 00:00:00', 收款日期 = '2024-05-01 00:00:00', 付款人 = '别人'";
    QTest::newRow("void") << "作废日期 = '2024-05-01 00:00:00', 作废原因 = '填错'";
    QTest::newRow("written off") << "核销日期 = '2024-05-01 00:00:00'";
}

void TestBillRecording::unprintedRefusesUsedOrVoidBill()
{
    QFETCH(QString, state);
    TestDatabase db;
    db.exec(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号) VALUES ('2024-00000003', '00000010')"));
    // The fragment applies to the only bill row.
    db.exec(QStringLiteral("UPDATE 票据 SET ") + state);
    Order o = makeOrder(db, 1, 1, QStringLiteral("WX1"));
    ScriptedPrompter prompter;
    QCOMPARE(
        RecordUnprintedBill(db.db(), o.panel, QStringLiteral("2024-00000003"), QStringLiteral("00000010"), o.charges),
        RecordOutcome::NotRecorded);
    // The refusal is a single prompt that names the bill number.
    QCOMPARE(prompter.records.size(), 1);
    QVERIFY(prompter.records.first().text.contains(QStringLiteral("00000010")));
    QCOMPARE(count(db, QStringLiteral("票据开票数据")), 0);
    // The bill isn't given the buyer's name, no line is stored and the charge stays open.
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 付款人 = ?"), {o.panel.buyerName}).toInt(), 0);
    QCOMPARE(openCharges(db), 1);
}

QTEST_GUILESS_MAIN(TestBillRecording)
#include "tst_billrecording.moc"
