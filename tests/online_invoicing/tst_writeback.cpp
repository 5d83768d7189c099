// Writing an issued bill back into the fee charges of its order: the shares of each line's income, the mapping
// of charges to lines, and the update that touches only charges not yet invoiced, all or nothing.

#include "Database.h"
#include "FeeWriteBack.h"
#include "TestDatabase.h"

#include <QTest>

namespace {

InvoiceCharge charge(int id, const QString &item, const QString &amount, const QString &month)
{
    InvoiceCharge c;
    c.chargeId = QString::number(id);
    c.itemName = item;
    c.amountText = amount;
    c.month = month;
    c.itemCode = QStringLiteral("WYF");
    return c;
}

Money sixPercent(const QString &, TaxCodes &)
{
    return *Money::parse(QStringLiteral("0.06"));
}

// Charges 1-3 物业费 100.00 (one line, income 283.02), 4 水费 25.00 (a second line).
QList<InvoiceCharge> orderCharges()
{
    return {charge(1, QStringLiteral("物业费"), "100.00", "202403"),
            charge(2, QStringLiteral("物业费"), "100.00", "202404"),
            charge(4, QStringLiteral("水费"), "25.00", "202405"),
            charge(3, QStringLiteral("物业费"), "100.00", "202405")};
}

void seedCharges(TestDatabase &db, const QList<InvoiceCharge> &charges)
{
    for (const InvoiceCharge &c : charges) {
        db.exec(QStringLiteral("INSERT INTO WYZJ (ZJ_ID, ZH_ID, ZJ_LX, ZJ_CNY, ZJ_JE, ZJ_SKRQ, 收款人, 交易订单号) "
                               "VALUES (?, 7, 'WYF', ?, ?, '2024-05-10 08:30:00', '网上支付', 'WX1')"),
                {c.chargeId.toInt(), c.month, c.amountText});
    }
}

// The write-back as the recording runs it: the updates built, then written in one transaction that commits only
// when every charge took its update. The refusal, empty when it committed.
QString writeBack(TestDatabase &db, const QList<InvoiceCharge> &charges, const QList<BillItemLine> &lines,
                  const FeeWriteBackTarget &target)
{
    QString refusal;
    const auto updates = BuildFeeChargeUpdates(charges, lines, &refusal);
    if (!updates)
        return refusal;
    Transaction transaction(db.db());
    refusal = WriteFeeChargeUpdates(db.db(), *updates, target);
    if (refusal.isEmpty())
        transaction.commit();
    return refusal;
}

} // namespace

class TestWriteBack : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { UseIsolatedSettings(); }

    void shares_data();
    void shares();
    void lineOfCharge();
    void updatesComeLineByLine();
    void refusals();
    void writesEveryChargeOfTheOrder();
    void withoutBookWritesNoNumbers();
    void skipsChargesAlreadyInvoiced();
};

void TestWriteBack::shares_data()
{
    QTest::addColumn<QString>("amount");
    QTest::addColumn<int>("n");
    QTest::addColumn<QStringList>("shares");
    QTest::newRow("100.00 over three") << "100.00" << 3 << QStringList{"33.33", "33.33", "33.34"};
    QTest::newRow("25.00 over two") << "25.00" << 2 << QStringList{"12.5", "12.50"};
    QTest::newRow("single") << "94.34" << 1 << QStringList{"94.34"};
    QTest::newRow("whole shares") << "30.00" << 3 << QStringList{"10", "10", "10.00"};
    QTest::newRow("cent over three") << "0.01" << 3 << QStringList{"0", "0", "0.01"};
    QTest::newRow("two cents over three: half a cent rounds up") << "0.02" << 3 << QStringList{"0.01", "0.01", "0.00"};
    QTest::newRow("negative") << "-100.00" << 3 << QStringList{"-33.33", "-33.33", "-33.34"};
    QTest::newRow("283.02 over three") << "283.02" << 3 << QStringList{"94.34", "94.34", "94.34"};
}

void TestWriteBack::shares()
{
    QFETCH(QString, amount);
    QFETCH(int, n);
    QFETCH(QStringList, shares);
    QCOMPARE(AllocateBillItemIncome(amount, n), shares);
}

void TestWriteBack::lineOfCharge()
{
    TaxCodes codes;
    const BillItemLines lines = BuildOrderBillItems(orderCharges(), sixPercent, codes);
    QCOMPARE(确定对应Row(lines.lines(), QStringLiteral("物业费"), QStringLiteral("100")), 1);
    QCOMPARE(确定对应Row(lines.lines(), QStringLiteral("水费"), QStringLiteral("25.0")), 2);
    QCOMPARE(确定对应Row(lines.lines(), QStringLiteral("水费"), QStringLiteral("26.00")), 0);
    QCOMPARE(确定对应Row(lines.lines(), QStringLiteral("物业"), QStringLiteral("100.00")), 0);
}

void TestWriteBack::updatesComeLineByLine()
{
    TaxCodes codes;
    const QList<InvoiceCharge> charges = orderCharges();
    const BillItemLines lines = BuildOrderBillItems(charges, sixPercent, codes);
    QString refusal;
    const auto updates = BuildFeeChargeUpdates(charges, lines.lines(), &refusal);
    QVERIFY(updates);
    QStringList got;
    for (const FeeChargeUpdate &u : *updates)
        got << u.chargeId + QLatin1Char('=') + u.share;
    // 283.02 over charges 1, 2, 3, then 23.58 (25.00 / 1.06) for charge 4.
    QCOMPARE(got, (QStringList{"1=94.34", "2=94.34", "3=94.34", "4=23.58"}));
    QVERIFY(refusal.isEmpty());
}

void TestWriteBack::refusals()
{
    TaxCodes codes;
    const QList<InvoiceCharge> charges = orderCharges();
    BillItemLines lines = BuildOrderBillItems(charges, sixPercent, codes);
    QString refusal;

    // A charge no line holds.
    QList<InvoiceCharge> more = charges;
    more << charge(9, QStringLiteral("停车费"), "150.00", "202405");
    QVERIFY(!BuildFeeChargeUpdates(more, lines.lines(), &refusal));
    QCOMPARE(refusal, FeeWriteBackText::NoMatchingLine);

    // A marked line no charge fell into.
    QVERIFY(!BuildFeeChargeUpdates(charges.mid(0, 2), lines.lines(), &refusal));
    QCOMPARE(refusal, FeeWriteBackText::NoCharges);

    // No marked line: nothing to write.
    for (BillItemLine &l : lines.lines())
        l.rowMark = 0;
    const auto none = BuildFeeChargeUpdates(charges, lines.lines(), &refusal);
    QVERIFY(none && none->isEmpty());
}

void TestWriteBack::writesEveryChargeOfTheOrder()
{
    TestDatabase db;
    const QList<InvoiceCharge> charges = orderCharges();
    seedCharges(db, charges);
    TaxCodes codes;
    const BillItemLines lines = BuildOrderBillItems(charges, sixPercent, codes);
    const FeeWriteBackTarget target{QStringLiteral("044031900111"), QStringLiteral("12000002"), QDate(2024, 5, 20),
                                    QStringLiteral("李娜")};
    QCOMPARE(writeBack(db, charges, lines.lines(), target), QString());

    QSqlQuery q(db.db());
    QVERIFY(q.exec(QStringLiteral(
        "SELECT ZJ_ID, 发票号码, 票据入库单编号, 收款人, ZJ_SKRQ, updatedate, 收入 FROM WYZJ ORDER BY ZJ_ID")));
    QStringList rows;
    while (q.next()) {
        rows << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                            q.value(3).toString(), q.value(4).toString(), Money::fromVariant(q.value(6)).format(2)}
                    .join(QLatin1Char('|'));
        QCOMPARE(q.value(5).toString(), Db::dateTimeText(QDateTime(QDate::currentDate(), QTime(0, 0))));
    }
    const QString tail = QStringLiteral("|12000002|044031900111|李娜|2024-05-20 00:00:00|");
    QCOMPARE(rows,
             (QStringList{"1" + tail + "94.34", "2" + tail + "94.34", "3" + tail + "94.34", "4" + tail + "23.58"}));
}

void TestWriteBack::withoutBookWritesNoNumbers()
{
    TestDatabase db;
    const QList<InvoiceCharge> charges = orderCharges();
    seedCharges(db, charges);
    TaxCodes codes;
    const BillItemLines lines = BuildOrderBillItems(charges, sixPercent, codes);
    QCOMPARE(writeBack(db, charges, lines.lines(),
                       {QString(), QStringLiteral("00000001"), QDate(2024, 5, 21), QStringLiteral("王强")}),
             QString());
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 发票号码 IS NULL AND 票据入库单编号 IS NULL "
                                      "AND 收款人 = '王强' AND ZJ_SKRQ = '2024-05-21 00:00:00' AND 收入 IS NOT NULL"))
                 .toInt(),
             4);
}

void TestWriteBack::skipsChargesAlreadyInvoiced()
{
    TestDatabase db;
    const QList<InvoiceCharge> charges = orderCharges();
    seedCharges(db, charges);
    // Charge 2 was invoiced by someone else meanwhile.
    db.exec(QStringLiteral("UPDATE WYZJ SET 发票号码 = '00000077', 票据入库单编号 = 'PJ-1', 收入 = 1 WHERE ZJ_ID = 2"));
    TaxCodes codes;
    const BillItemLines lines = BuildOrderBillItems(charges, sixPercent, codes);
    const QString refusal = writeBack(
        db, charges, lines.lines(),
        {QStringLiteral("044031900111"), QStringLiteral("12000002"), QDate(2024, 5, 20), QStringLiteral("李娜")});
    QVERIFY2(refusal.contains(QStringLiteral("ZJ_ID：2")), qPrintable(refusal));
    // Nothing half-written: the other charges are still open, charge 2 keeps its own bill.
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM WYZJ WHERE 发票号码 IS NULL AND 收入 IS NULL "
                                      "AND ZJ_SKRQ = '2024-05-10 08:30:00'"))
                 .toInt(),
             3);
    QCOMPARE(db.scalar(QStringLiteral("SELECT 发票号码 || '/' || 票据入库单编号 FROM WYZJ WHERE ZJ_ID = 2")).toString(),
             QStringLiteral("00000077/PJ-1"));
}

QTEST_GUILESS_MAIN(TestWriteBack)
#include "tst_writeback.moc"
