// The pieces every bill-book window shares: derived bill states, bill-number arithmetic, bill types, manager
// groups, machines in use, automatic book numbers and blank bills.

#include "BillBooks.h"
#include "BillListOracle.h"
#include "BillTypeLookup.h"
#include "TestDatabase.h"

#include <QtTest>

class TstBillBooks : public QObject {
    Q_OBJECT
private slots:
    // Runs once before every other slot, so whatever UseIsolatedSettings sets up is in place for
    // all the tests below.
    void initTestCase() { UseIsolatedSettings(); }
    void billState_data();
    void billState();
    void digitArithmetic_data();
    void digitArithmetic();
    void digitDifferenceAndCompare_data();
    void digitDifferenceAndCompare();
    void combinedTypesOfGroup();
    void managerGroupsByRight_data();
    void managerGroupsByRight();
    void managerGroupById_data();
    void managerGroupById();
    void machineValidity_data();
    void machineValidity();
    void autoBookNumberFirstAndTakenSkipped();
    void blankBillsPaddedAndUniqueKeyRecognised();
};

// Each row gives the four timestamps, each either null or a day, and the state DeriveBillState
// must give. Written off outranks void and use, issued without paid is pre-issued, and all null
// means unused.
void TstBillBooks::billState_data()
{
    QTest::addColumn<QVariant>("writtenOff");
    QTest::addColumn<QVariant>("voided");
    QTest::addColumn<QVariant>("issued");
    QTest::addColumn<QVariant>("paid");
    QTest::addColumn<QString>("state");
    // A default QVariant is null; the last row shows that an empty QString counts the same as
    // null.
    const QVariant null;
    const QVariant day(QStringLiteral("2024-03-05 00:00:00"));
    QTest::newRow("blank") << null << null << null << null << BillStates::Unused;
    QTest::newRow("used") << null << null << day << day << BillStates::Used;
    QTest::newRow("pre-issued: issued, not paid") << null << null << day << null << BillStates::PreIssued;
    QTest::newRow("void") << null << day << null << null << BillStates::Voided;
    // Both written-off and voided are set here and the result is WrittenOff, so written-off is
    // checked before voided.
    QTest::newRow("voided at write-off: written off wins") << day << day << null << null << BillStates::WrittenOff;
    QTest::newRow("written off after use") << day << null << day << day << BillStates::WrittenOff;
    // Only issued holds a day, so the empty texts in the other three give PreIssued, just as nulls
    // would.
    QTest::newRow("empty text counts as not set")
        << QVariant(QString()) << QVariant(QString()) << day << QVariant(QString()) << BillStates::PreIssued;
}

void TstBillBooks::billState()
{
    QFETCH(QVariant, writtenOff);
    QFETCH(QVariant, voided);
    QFETCH(QVariant, issued);
    QFETCH(QVariant, paid);
    QFETCH(QString, state);
    QCOMPARE(DeriveBillState(writtenOff, voided, issued, paid), state);
}

// DigitText::add works on decimal text, not on a number type. The sum keeps the start's width with
// leading zeros ("0009" + 1 = "0010") and gains a digit only when the carry spills over ("9999" +
// 1 = "10000").
void TstBillBooks::digitArithmetic_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<quint64>("n");
    QTest::addColumn<QString>("sum");
    QTest::newRow("leading zeros kept") << "0009" << quint64(1) << "0010";
    QTest::newRow("grows past its width") << "9999" << quint64(1) << "10000";
    QTest::newRow("zero") << "0000" << quint64(0) << "0000";
    // 20 digits: a double would lose the last ones.
    QTest::newRow("beyond 15 digits") << "12345678901234567890" << quint64(9) << "12345678901234567899";
    // The carry runs through all nineteen nines and turns the leading 0 into 1, so the width stays
    // at 20.
    QTest::newRow("carry through 20 digits") << "09999999999999999999" << quint64(1) << "10000000000000000000";
    // The sum 1234567890124 has 13 digits, more than the 10-digit start, so the result widens to
    // fit it.
    QTest::newRow("large step") << "0000000001" << quint64(1234567890123ULL) << "1234567890124";
}

void TstBillBooks::digitArithmetic()
{
    QFETCH(QString, start);
    QFETCH(quint64, n);
    QFETCH(QString, sum);
    QCOMPARE(DigitText::add(start, n), sum);
}

void TstBillBooks::digitDifferenceAndCompare_data()
{
    QTest::addColumn<QString>("hi");
    QTest::addColumn<QString>("lo");
    QTest::addColumn<int>("order");
    // A row with -1 here expects DigitText::difference to return no value at all.
    QTest::addColumn<qint64>("difference"); // -1: none
    QTest::newRow("range of ten") << "0010"
                                  << "0001" << 1 << qint64(9);
    // Leading zeros do not count: "000123" and "123" compare equal and differ by 0.
    QTest::newRow("equal with other padding") << "000123"
                                              << "123" << 0 << qint64(0);
    // When lo is above hi, difference gives no value rather than a negative count.
    QTest::newRow("start above end") << "0001"
                                     << "0002" << -1 << qint64(-1);
    // Length decides first: "100" is above "99" by 1.
    QTest::newRow("longer is larger") << "100"
                                      << "99" << 1 << qint64(1);
    // The two 20-digit numbers differ only in their last four digits, 1000 - 1 = 999.
    QTest::newRow("20-digit invoice numbers") << "44031900000000001000"
                                              << "44031900000000000001" << 1 << qint64(999);
    // The difference is about 10^23, far beyond what a qint64 can hold, and the row expects no
    // value.
    QTest::newRow("difference too large") << "100000000000000000000000"
                                          << "1" << 1 << qint64(-1);
}

void TstBillBooks::digitDifferenceAndCompare()
{
    QFETCH(QString, hi);
    QFETCH(QString, lo);
    QFETCH(int, order);
    QFETCH(qint64, difference);
    const int c = DigitText::compare(hi, lo);
    // Only the sign of compare's result is checked, so its magnitude is free to vary.
    QCOMPARE(c < 0 ? -1 : (c > 0 ? 1 : 0), order);
    const auto d = DigitText::difference(hi, lo);
    // An empty optional is mapped to -1 to match the table's marker.
    QCOMPARE(d.has_value() ? qint64(*d) : qint64(-1), difference);
    QVERIFY(DigitText::isDigits(hi) && DigitText::isDigits(lo));
    // isDigits rejects text with a non-digit character and also rejects an empty string.
    QVERIFY(!DigitText::isDigits(QStringLiteral("12a")) && !DigitText::isDigits(QString()));
    // minimum picks by numeric order and returns the winner with its padding intact: "0099" rather
    // than "99".
    QCOMPARE(DigitText::minimum({QStringLiteral("0100"), QStringLiteral("0099"), QStringLiteral("0101")}),
             QStringLiteral("0099"));
}

void TstBillBooks::combinedTypesOfGroup()
{
    TestDatabase t(TestDatabase::DemoSeed);
    const QList<CombinedBillType> all = LoadCombinedBillTypes(t.db());
    // Bill types first, then the custom format managed as bills; the plain-paper format is not a type.
    QStringList codes;
    for (const auto &ty : all)
        codes << ty.code;
    // The order is fixed by the code list: five bill types, then the custom format ZS01 last.
    QCOMPARE(codes, (QStringList{"DE10", "DZ01", "PJ01", "SK01", "ZZ01", "ZS01"}));
    QVERIFY(all.last().customFormat);
    QCOMPARE(all.last().category, QStringLiteral("Z收据"));
    // The first entry, DE10, has a fixed face value of 10.
    QCOMPARE(all.first().faceValue, Money::fromInt(10));
    QVERIFY(all.first().fixedDenomination);
    // Index 3 is SK01, the tax-control type.
    QVERIFY(all.at(3).taxControl);

    // Passing group 2 narrows the list to that group's types, DE10 and PJ01, in the same order as
    // the full list.
    const QList<CombinedBillType> group2 = LoadCombinedBillTypes(t.db(), 2);
    QCOMPARE(group2.size(), 2);
    QCOMPARE(group2.at(0).code, QStringLiteral("DE10"));
    QCOMPARE(group2.at(1).code, QStringLiteral("PJ01"));

    // A lowercase code still finds ZS01, along with its name and default count.
    const auto custom = FindCombinedBillType(t.db(), QStringLiteral("zs01")); // codes compare without case
    QVERIFY(custom.has_value());
    QCOMPARE(custom->name, QStringLiteral("物业收费套打收据"));
    QCOMPARE(custom->defaultCount, 10);
    // An unknown code yields an empty optional rather than an error.
    QVERIFY(!FindCombinedBillType(t.db(), QStringLiteral("YS03")).has_value());
}

void TstBillBooks::managerGroupsByRight_data()
{
    QTest::addColumn<QString>("post");
    QTest::addColumn<int>("right");
    QTest::addColumn<QList<qint64>>("groups");
    // G01 holds the stock-in right in groups 1 and 2 and sees both, in ascending id order.
    QTest::newRow("stock-in, two groups") << "G01" << int(ManagerRight::StockIn) << QList<qint64>{1, 2};
    QTest::newRow("issue only") << "G02" << int(ManagerRight::Issue) << QList<qint64>{1};
    QTest::newRow("no stock-in right") << "G02" << int(ManagerRight::StockIn) << QList<qint64>{};
    // G04's membership has ended, so it loses stock-in; the next row shows it still keeps
    // write-off in group 1.
    QTest::newRow("ended membership: no stock-in") << "G04" << int(ManagerRight::StockIn) << QList<qint64>{};
    QTest::newRow("ended membership keeps write-off") << "G04" << int(ManagerRight::WriteOff) << QList<qint64>{1};
}

void TstBillBooks::managerGroupsByRight()
{
    QFETCH(QString, post);
    QFETCH(int, right);
    QFETCH(QList<qint64>, groups);
    TestDatabase t(TestDatabase::DemoSeed);
    // A post listed twice in one group sees the group once.
    t.exec(QStringLiteral("INSERT INTO 票据管理人员 (管理人ID, 岗位, 入库, 领用, 核销) VALUES (1, 'G01', 1, 1, 1)"));
    QList<qint64> ids;
    // The right travels through the table as an int and is turned back into a ManagerRight here.
    for (const auto &g : LoadManagerGroups(t.db(), post, ManagerRight(right)))
        ids << g.id;
    QCOMPARE(ids, groups);
}

void TstBillBooks::managerGroupById_data()
{
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a group") << qint64(2) << "阳光花园票据组"
                             << "阳光花园票据组";
    // Group 3 is inserted with a NULL name, so name comes back empty and shown() falls back to the
    // number.
    QTest::newRow("a group without a name") << qint64(3) << ""
                                            << "3";
    // No group 99 exists, yet LoadManagerGroup still returns one carrying that id, with an empty
    // name.
    QTest::newRow("a group gone") << qint64(99) << ""
                                  << "99";
}

// The group of a number whatever the post: its name, or its number where it has none or is gone.
void TstBillBooks::managerGroupById()
{
    QFETCH(qint64, id);
    QFETCH(QString, name);
    QFETCH(QString, shown);
    TestDatabase t(TestDatabase::DemoSeed);
    t.exec(QStringLiteral("INSERT INTO 票据管理人组 (管理人ID, 名称) VALUES (3, NULL)"));
    const ManagerGroup group = LoadManagerGroup(t.db(), id);
    QCOMPARE(group.id, id);
    QCOMPARE(group.name, name);
    QCOMPARE(group.shown(), shown);
}

void TstBillBooks::machineValidity_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("department");
    QTest::addColumn<bool>("offered"); // in the group's machine list
    QTest::addColumn<bool>("found");   // looked up by its code (the caller checks 使用单位 itself)
    const QString y2023 = QStringLiteral("2023-01-01 00:00:00");
    QTest::newRow("open, used by the group") << y2023 << QString() << "D03" << true << true;
    // Today's midnight is before the 09:30 clock used below, so the machine has already ended.
    QTest::newRow("ends today at midnight: expired") << y2023 << "2026-12-14 00:00:00"
                                                     << "D03" << false << false;
    QTest::newRow("ends tomorrow") << y2023 << "2026-12-15 00:00:00"
                                   << "D03" << true << true;
    // A start at 18:00 is still ahead of 09:30, so the machine is not valid yet.
    QTest::newRow("starts later today") << "2026-12-14 18:00:00" << QString() << "D03" << false << false;
    // A machine with no start date is never valid.
    QTest::newRow("no start date") << QString() << QString() << "D03" << false << false;
    // Without a matching department, group 7 is not offered the machine, but a lookup by code
    // still finds it.
    QTest::newRow("no 使用单位") << y2023 << QString() << QString() << false << true;
    QTest::newRow("another group's department") << y2023 << QString() << "D99" << false << true;
}

void TstBillBooks::machineValidity()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, department);
    QFETCH(bool, offered);
    QFETCH(bool, found);
    TestDatabase t;
    t.exec(QStringLiteral("INSERT INTO 票据管理人管理部门 (管理人ID, 部门) VALUES (7, 'D03')"));
    // Empty texts are bound as null QVariants so the columns hold NULL rather than ''.
    t.exec(QStringLiteral("INSERT INTO 票据税控机 (税控机编号, 启用日期, 终止日期, 使用单位) VALUES ('M1', ?, ?, ?)"),
           {start.isEmpty() ? QVariant() : start, end.isEmpty() ? QVariant() : end,
            department.isEmpty() ? QVariant() : department});
    // A fixed clock keeps every row's outcome the same whatever day the test runs.
    const QDateTime now(QDate(2026, 12, 14), QTime(9, 30));
    QCOMPARE(LoadValidMachinesForGroup(t.db(), 7, now).size(), offered ? 1 : 0);
    const auto machine = FindValidMachine(t.db(), QStringLiteral("M1"), now);
    QCOMPARE(machine.has_value(), found);
    if (machine) {
        // This restates the validity rule: start set and not after now, end either absent or
        // strictly after now.
        QVERIFY(machine->start.isValid() && machine->start <= now && (!machine->end.isValid() || machine->end > now));
        QCOMPARE(machine->department, department);
    }
}

void TstBillBooks::autoBookNumberFirstAndTakenSkipped()
{
    TestDatabase t;
    const QDate today(2026, 12, 14);
    AutoBookNumber first = NextAutoBookNumber(t.db(), today);
    // On an empty database the first number is the year of today, a dash, then serial 1 padded to
    // eight digits.
    QCOMPARE(first.number, QStringLiteral("2026-00000001"));
    QCOMPARE(first.serial, qint64(1));
    // Serial 7 exists; a typed book already carries the number serial 8 would make.
    t.exec(QStringLiteral("INSERT INTO 票据入库单 (入库单编号, 流水号) VALUES ('2025-00000007', 7)"));
    // This book has a typed number but no serial. It holds the number serial 8 would produce, so 8
    // is skipped and the next number gets 9.
    t.exec(QStringLiteral("INSERT INTO 票据入库单 (入库单编号) VALUES ('2026-00000008')"));
    const AutoBookNumber next = NextAutoBookNumber(t.db(), today);
    // The 2025 serial 7 still counts, so the serial is not reset for the new year.
    QCOMPARE(next.number, QStringLiteral("2026-00000009")); // the serial runs on across years
    QCOMPARE(next.serial, qint64(9));
    QVERIFY(BookNumberExists(t.db(), QStringLiteral("2026-00000008")));
}

void TstBillBooks::blankBillsPaddedAndUniqueKeyRecognised()
{
    TestDatabase t;
    {
        // Both books are written inside one transaction and committed together.
        Transaction tx(t.db());
        // As the rows below show, this produces four bills from 0998 to 1001 at four digits wide,
        // all with a null amount.
        BlankBillWriter(t.db()).insert(QStringLiteral("B1"), QStringLiteral("0998"), 4, 4, QVariant());
        // This produces three 20-digit bills from ...898 to ...900, the carry crossing into the
        // hundreds, each with amount 10.
        BlankBillWriter(t.db()).insert(QStringLiteral("B2"), QStringLiteral("12345678901234567898"), 3, 20,
                                       Money::fromInt(10).toDb());
        tx.commit();
    }
    QStringList numbers;
    // Ordering by book and then ID gives the bills back in the order they were inserted.
    SqlQuery q(t.db(), QStringLiteral("SELECT 票据编号, 金额 FROM 票据 ORDER BY 入库单编号, ID"));
    q.exec();
    while (q.next())
        numbers << q.text(0) + QLatin1Char('/')
                       + (q.value(1).isNull() ? QStringLiteral("null") : Money::fromVariant(q.value(1)).format(2));
    QCOMPARE(numbers, (QStringList{"0998/null", "0999/null", "1000/null", "1001/null", "12345678901234567898/10.00",
                                   "12345678901234567899/10.00", "12345678901234567900/10.00"}));
    // The same bill of the same book again: refused by the unique key, and recognised as such.
    try {
        // Bill 1000 of B1 already exists, so this insert must throw. QFAIL is reached only if it
        // does not.
        BlankBillWriter(t.db()).insert(QStringLiteral("B1"), QStringLiteral("1000"), 1, 4, QVariant());
        QFAIL("duplicate bill inserted");
    } catch (const DbError &e) {
        // The error must be recognised as a unique-key violation; its description is shown if it
        // is not.
        QVERIFY2(e.isUniqueViolation(), qPrintable(e.description()));
    }
}

QTEST_MAIN(TstBillBooks)
#include "tst_billbooks.moc"
