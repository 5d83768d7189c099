// Issuing bill books: record numbers, the in-stock book list, marking and the issue list, the department tree
// and the staff of a department, and the issue itself with and without the write-off at issue.

#include "BillIssue.h"
#include "BillIssueFixture.h"
#include "FlexGrid.h"
#include "GridFill.h"
#include "IssueDepartments.h"
#include "IssueRecordOracle.h"
#include "TestDatabase.h"

#include <QtTest>

using namespace BillIssueFixture;

// Qt Test runs each private slot as a test, in the order declared. Each slot ending in _data
// supplies the rows for the slot of the same name without that suffix. Every test that touches the
// database builds its own TestDatabase, so nothing written by one test is seen by another.
class TstBillIssue : public QObject {
    Q_OBJECT
private slots:
    // Runs once, before the first test slot.
    void initTestCase() { UseIsolatedSettings(); }

    void madeNumbers_data();
    void madeNumbers();
    void bookRowsAsTheListsShowThem_data();
    void bookRowsAsTheListsShowThem();
    void typedNumberInUseRefused();
    void madeNumberTakenMeanwhileRetried();
    void recordTotalsFromLinesWritten();

    void bookListByType_data();
    void bookListByType();
    void bookListedByTypeAndCustomFormat_data();
    void bookListedByTypeAndCustomFormat();
    void bookListAvailableBills();
    void bookListSmallestNumberExact();
    void bookListAggregateUsesAvailableIndex();

    void marking_data();
    void marking();
    void issueListTotals();
    void longListKeepsEveryText();

    void departmentTreeOncePerDepartment();
    void departmentFilter_data();
    void departmentFilter();
    void departmentStaff();
    void departmentCodeFromBox_data();
    void departmentCodeFromBox();

    void issueWithoutWriteOff();
    void issueWithWriteOffStampsOnlyUnusedBills();
    void issueRowWithoutTypeNameLeftOut();
    void failureMidIssueLeavesNothing_data();
    void failureMidIssueLeavesNothing();
    void bookIssuedElsewhereMeanwhile();
    void typedNumberWithQuoteStored();
};

// ---------------------------------------------------------------------------------------------------------------
// Record numbers

static IssueRecord header()
{
    // The record header that the record-number tests pass straight to WriteIssueRecord: group 1,
    // department 0101, recipient E1, dated at midnight. Its empty face value does not matter,
    // because recordTotalsFromLinesWritten shows that the stored totals come from the lines alone.
    IssueRecord r;
    r.groupId = kGroup;
    r.issueDate = QDateTime(QDate(2024, 5, 6), QTime(0, 0));
    r.departmentCode = QStringLiteral("0101");
    r.recipientCode = QStringLiteral("E1");
    r.faceValueTotal = Money();
    r.writeOffAtIssue = false;
    return r;
}

void TstBillIssue::madeNumbers_data()
{
    // Each entry is split at its colon in madeNumbers. A serial of 0 is how a hand-typed number is
    // stored, as typedNumberInUseRefused checks.
    QTest::addColumn<QStringList>("existing"); // "number:serial"
    QTest::addColumn<QString>("next");
    QTest::addColumn<qint64>("serial");
    // With no records at all, made numbers start at serial 1, padded to eight digits.
    QTest::newRow("empty table") << QStringList{} << "PL-00000001" << qint64(1);
    QTest::newRow("typed numbers do not move the serial")
        << QStringList{"领-001:0", "ABC:0"} << "PL-00000001" << qint64(1);
    // PL-00000008 was typed, so it has serial 0, and the highest serial is 7. Serial 8 would give
    // PL-00000008, which is taken, so the expected result moves on to serial 9.
    QTest::newRow("typed next number skipped")
        << QStringList{"PL-00000007:7", "PL-00000008:0"} << "PL-00000009" << qint64(9);
    // Serials 2 to 4 are missing, but the next number is still the highest serial plus one: 5 + 1
    // = 6.
    QTest::newRow("maximum serial, gaps not refilled")
        << QStringList{"PL-00000001:1", "PL-00000005:5"} << "PL-00000006" << qint64(6);
    // 99999999 + 1 = 100000000 has nine digits. It is written whole rather than cut to the
    // eight-digit padding.
    QTest::newRow("longer serial written in full")
        << QStringList{"PL-99999999:99999999"} << "PL-100000000" << qint64(100000000);
}

void TstBillIssue::madeNumbers()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, next);
    QFETCH(qint64, serial);
    TestDatabase t;
    for (const QString &e : existing) {
        const QStringList parts = e.split(QLatin1Char(':'));
        // Only the number and serial columns are seeded. The test then reads the record back to
        // check that the serial was stored and not only returned.
        t.exec(QStringLiteral("INSERT INTO 票据领用记录 (票据领用记录编号, 流水号) VALUES (?, ?)"),
               {parts[0], parts[1].toLongLong()});
    }
    const IssueRecord stored = WriteIssueRecord(t.db(), header(), {}, IssueNumbering::Automatic);
    QCOMPARE(stored.number, next);
    QCOMPARE(stored.serial, serial);
    const auto read = ReadIssueRecord(t.db(), next);
    QVERIFY(read);
    QCOMPARE(read->serial, serial);
}

void TstBillIssue::typedNumberInUseRefused()
{
    TestDatabase t;
    IssueRecord r = header();
    r.number = QStringLiteral("LY-2024-1");
    IssueLine line;
    line.bookNumber = QStringLiteral("B1");
    line.amount = Money::fromInt(5);
    // A typed number is kept as given, with serial 0.
    const IssueRecord stored = WriteIssueRecord(t.db(), r, {line}, IssueNumbering::Typed);
    QCOMPARE(stored.serial, 0);
    // Then a made number: the typed one did not move the serial.
    QCOMPARE(WriteIssueRecord(t.db(), header(), {}, IssueNumbering::Automatic).number, QStringLiteral("PL-00000001"));
    // The same typed number again, also in other letter case, is refused and writes nothing.
    for (const QString &again : {QStringLiteral("LY-2024-1"), QStringLiteral("ly-2024-1")}) {
        // The lowercase copy must also be refused, so the check for a number in use ignores letter
        // case.
        r.number = again;
        bool refused = false;
        try {
            // Two lines this time. If anything were written before the refusal, the line count
            // checked below would rise above 1.
            WriteIssueRecord(t.db(), r, {line, line}, IssueNumbering::Typed);
        } catch (const IssueRecordNumberTaken &e) {
            refused = true;
            QCOMPARE(e.number(), again);
        }
        QVERIFY(refused);
    }
    // The two records are the first typed one and PL-00000001. The single line comes from the
    // first typed write, so the refused writes added neither records nor lines.
    QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据领用记录")).toInt(), 2);
    QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据领用清单")).toInt(), 1);
}

void TstBillIssue::madeNumberTakenMeanwhileRetried()
{
    TestDatabase t;
    // Another workstation inserts PL-00000001 between our search and our insert: the unique key refuses ours.
    t.exec(QStringLiteral("CREATE TRIGGER other_station BEFORE INSERT ON 票据领用记录"
                          " WHEN NEW.票据领用记录编号 = 'PL-00000001' BEGIN"
                          " INSERT INTO 票据领用记录 (票据领用记录编号, 流水号) VALUES ('PL-00000001', 1); END"));
    IssueLine line;
    line.bookNumber = QStringLiteral("B1");
    // Our insert of PL-00000001 fires the trigger first, so the unique key refuses our row. The
    // expected outcome is a retry with serial 2, not an error.
    const IssueRecord stored = WriteIssueRecord(t.db(), header(), {line}, IssueNumbering::Automatic);
    QCOMPARE(stored.number, QStringLiteral("PL-00000002"));
    QCOMPARE(stored.serial, 2);
    // Exactly one record carries the retried number, and the only line points to it. The refused
    // first attempt left no line behind.
    QCOMPARE(
        t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据领用记录 WHERE 票据领用记录编号 = 'PL-00000002'")).toInt(),
        1);
    QCOMPARE(t.scalar(QStringLiteral("SELECT 领用记录编号 FROM 票据领用清单")).toString(),
             QStringLiteral("PL-00000002"));
}

void TstBillIssue::recordTotalsFromLinesWritten()
{
    TestDatabase t;
    IssueRecord r = header();
    r.bookCount = 99; // what a box might have shown: ignored
    // The caller's total of 1000 is also replaced by the sum of the line amounts.
    r.faceValueTotal = Money::fromInt(1000);
    QList<IssueLine> lines(3);
    lines[0].bookNumber = QStringLiteral("B1");
    lines[0].amount = *Money::parse(QStringLiteral("12.50"));
    lines[1].bookNumber = QStringLiteral("B2");
    lines[1].amount = *Money::parse(QStringLiteral("0.05"));
    lines[2].bookNumber = QStringLiteral("B3"); // no amount
    const IssueRecord stored = WriteIssueRecord(t.db(), r, lines, IssueNumbering::Automatic);
    const auto read = ReadIssueRecord(t.db(), stored.number);
    // Three lines give three books, including the one without an amount. 12.50 + 0.05 = 12.55, and
    // the missing amount adds nothing.
    QCOMPARE(read->bookCount, 3);
    QCOMPARE(read->faceValueTotal->format(2), QStringLiteral("12.55"));
    QCOMPARE(ReadIssueLines(t.db(), stored.number).size(), 3);
}

// ---------------------------------------------------------------------------------------------------------------
// The book list

static QStringList describe(const QList<IssueBook> &books)
{
    // Joins one text per book with |: number, type name, range, available count, first available,
    // amount text and fixed-denomination flag. The data rows are written in this same form.
    QStringList out;
    for (const IssueBook &b : books)
        out << QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                   .arg(b.bookNumber, b.typeName, b.rangeText(), QString::number(b.availableCount), b.firstAvailable,
                        b.amountText(), QString::number(b.fixedDenomination));
    return out;
}

// Seven books. Five belong to group 1 and are in stock, one for each of the types A, D, T, Z1 and
// Z0. A-02 already has the state 领用 that issued books get, and X-01 belongs to group 2. Together
// they show which books each filter drops. T-01 is tied to machine M1.
static void stockBooks(TestDatabase &t)
{
    seedCompany(t);
    addBook(t, QStringLiteral("A-01"), QStringLiteral("A"), kGroup, QStringLiteral("在库"), QStringLiteral("0001"), 3,
            5);
    addBook(t, QStringLiteral("D-01"), QStringLiteral("D"), kGroup, QStringLiteral("在库"), QStringLiteral("101"), 2,
            10);
    addBook(t, QStringLiteral("T-01"), QStringLiteral("T"), kGroup, QStringLiteral("在库"), QStringLiteral("7001"), 2,
            1, QStringLiteral("M1"));
    addBook(t, QStringLiteral("Z1-01"), QStringLiteral("Z1"), kGroup, QStringLiteral("在库"), QStringLiteral("01"), 2,
            QVariant());
    addBook(t, QStringLiteral("Z0-01"), QStringLiteral("Z0"), kGroup, QStringLiteral("在库"), QStringLiteral("01"), 1,
            2);
    addBook(t, QStringLiteral("A-02"), QStringLiteral("A"), kGroup, QStringLiteral("领用"), QStringLiteral("0001"), 2,
            5);
    addBook(t, QStringLiteral("X-01"), QStringLiteral("X"), kOtherGroup, QStringLiteral("在库"), QStringLiteral("1"), 2,
            5);
}

void TstBillIssue::bookListByType_data()
{
    QTest::addColumn<QString>("type"); // "" for 全部
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QStringList>("rows");
    // Three bills of 5 give 15.00. The first available number shows as 1, without the padding of
    // 0001.
    const QString a = QStringLiteral("A-01|普通收据|0001-0003|3|1|15.00|0");
    // Two bills of 10 give 20.00. The flag is 1 because type D is a fixed-denomination type (定额 =
    // 1 in the seed).
    const QString d = QStringLiteral("D-01|定额票|101-102|2|101|20.00|1");
    // Two bills of 1 give 2.00.
    const QString t = QStringLiteral("T-01|税控发票|7001-7002|2|7001|2.00|0");
    // Z1-01 was stocked without amounts, so its amount shows as 0.00.
    const QString z1 = QStringLiteral("Z1-01|自定义收据|01-02|2|1|0.00|0");
    // Z0 is not managed as bills, so it is no type of the group and shows no name.
    const QString z0 = QStringLiteral("Z0-01||01-01|1|1|2.00|0");
    // With no type chosen and the tax-control flag off, T-01 is missing. A-02 (already issued) and
    // X-01 (group 2) are missing too.
    QTest::newRow("all: no tax-control books, every custom format") << ""
                                                                    << "" << QStringList{a, d, z0, z1};
    QTest::newRow("one bill type") << "A"
                                   << "" << QStringList{a};
    QTest::newRow("fixed denomination") << "D"
                                        << "" << QStringList{d};
    QTest::newRow("custom format managed as bills") << "Z1"
                                                    << "" << QStringList{z1};
    // Z0 is not one of the group's combined types, so choosing it lists nothing, even though Z0-01
    // shows in the full list.
    QTest::newRow("custom format not managed as bills") << "Z0"
                                                        << "" << QStringList{};
    QTest::newRow("tax-control type, its machine") << "T"
                                                   << "M1" << QStringList{t};
    // T-01 was stocked for M1, so filtering by M2 drops it.
    QTest::newRow("tax-control type, another machine") << "T"
                                                       << "M2" << QStringList{};
    // The quote and the rest are taken as part of the code text. No type has that code, so nothing
    // is listed.
    QTest::newRow("type code with a quote") << "A' OR '1'='1"
                                            << "" << QStringList{};
}

void TstBillIssue::bookListByType()
{
    QFETCH(QString, type);
    QFETCH(QString, machine);
    QFETCH(QStringList, rows);
    TestDatabase t;
    stockBooks(t);
    IssueBookFilter f;
    f.groupId = kGroup;
    if (!type.isEmpty())
        f.typeCode = type;
    // T is the only type seeded with 税控 = 1, so the tax-control flag is set only for it.
    f.taxControl = type == QStringLiteral("T");
    f.machineCode = machine;
    // groupTypes supplies the group's combined types, and the list takes its type names from them.
    QCOMPARE(describe(LoadIssueBooks(t.db(), f, groupTypes(t)).books()), rows);
}

void TstBillIssue::bookListedByTypeAndCustomFormat_data()
{
    // A custom format (its code and whether it is managed as bills) that shares its code with a bill type.
    QTest::addColumn<QString>("type"); // "" for 全部
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("managed");
    QTest::addColumn<QStringList>("rows");
    const QString a = QStringLiteral("A-01|普通收据|0001-0003|3|1|15.00|0");
    const QString d = QStringLiteral("D-01|定额票|101-102|2|101|20.00|1");
    const QString d0 = QStringLiteral("D-01|定额票|101-102|2|101|20.00|0");
    const QString z0 = QStringLiteral("Z0-01||01-01|1|1|2.00|0");
    const QString z1 = QStringLiteral("Z1-01|自定义收据|01-02|2|1|0.00|0");
    // The custom format D shares the code of the fixed type D, so D-01 shows twice. The row for
    // the custom format (flag 0, d0) comes before the row for the fixed type (flag 1).
    QTest::newRow("fixed type: listed by both, the custom format first") << ""
                                                                         << "D" << 1 << QStringList{a, d0, d, z0, z1};
    // A lowercase d that is not managed as bills still gives the second D-01 row in the full list.
    // Compare the last row: there, with a type chosen, an unmanaged format adds nothing.
    QTest::newRow("codes compared as the database compares them") << ""
                                                                  << "d" << 0 << QStringList{a, d0, d, z0, z1};
    // Type A is not a fixed-denomination type, so sharing its code with a custom format adds no
    // row.
    QTest::newRow("type without 定额: once") << ""
                                             << "A" << 1 << QStringList{a, d, z0, z1};
    // With type D chosen, a format managed as bills adds its own D-01 row before the fixed-type
    // row.
    QTest::newRow("one type: the custom format managed as bills") << "D"
                                                                  << "D" << 1 << QStringList{d0, d};
    QTest::newRow("one type: the custom format not managed as bills") << "D"
                                                                      << "D" << 0 << QStringList{d};
}

void TstBillIssue::bookListedByTypeAndCustomFormat()
{
    QFETCH(QString, type);
    QFETCH(QString, code);
    QFETCH(int, managed);
    QFETCH(QStringList, rows);
    TestDatabase t;
    stockBooks(t);
    // The code and flag are put straight into the SQL text. The data rows hold no quotes that
    // could break it.
    t.exec(
        QStringLiteral(
            "INSERT INTO 票据自定义格式 (部门编号, 格式名称, 编号字, 票据管理, 份数) VALUES ('0101', '同号收据', '%1',"
            " %2, 50)")
            .arg(code)
            .arg(managed));
    IssueBookFilter f;
    f.groupId = kGroup;
    if (!type.isEmpty())
        f.typeCode = type;
    QCOMPARE(describe(LoadIssueBooks(t.db(), f, groupTypes(t)).books()), rows);
}

void TstBillIssue::bookListAvailableBills()
{
    TestDatabase t;
    seedCompany(t);
    addBook(t, QStringLiteral("A-01"), QStringLiteral("A"), kGroup, QStringLiteral("在库"), QStringLiteral("0001"), 6,
            5);
    addBook(t, QStringLiteral("A-02"), QStringLiteral("A"), kGroup, QStringLiteral("在库"), QStringLiteral("0001"), 2,
            5);
    // 0001 issued, 0002 voided, 0003 with an issuing department only, 0005 without amount.
    t.exec(QStringLiteral(
        "UPDATE 票据 SET 开票日期 = '2024-01-01 00:00:00' WHERE 入库单编号 = 'A-01' AND 票据编号 = '0001'"));
    t.exec(QStringLiteral(
        "UPDATE 票据 SET 作废日期 = '2024-01-01 00:00:00' WHERE 入库单编号 = 'A-01' AND 票据编号 = '0002'"));
    t.exec(QStringLiteral("UPDATE 票据 SET 开票部门编号 = '0101' WHERE 入库单编号 = 'A-01' AND 票据编号 = '0003'"));
    t.exec(QStringLiteral("UPDATE 票据 SET 金额 = NULL WHERE 入库单编号 = 'A-01' AND 票据编号 = '0005'"));
    // every bill used, so the book is not listed.
    t.exec(QStringLiteral("UPDATE 票据 SET 开票日期 = '2024-01-01 00:00:00' WHERE 入库单编号 = 'A-02'"));
    IssueBookFilter f;
    f.groupId = kGroup;
    // Left over are 0004 and 0006, plus 0005 without an amount: three bills, the first is 4, and
    // the amount is 2 × 5 = 10.00. Bill 0003 is not counted, so an issuing department alone makes
    // a bill used. The range still shows the whole book.
    QCOMPARE(describe(LoadIssueBooks(t.db(), f, groupTypes(t)).books()),
             QStringList{"A-01|普通收据|0001-0006|3|4|10.00|0"});
}

void TstBillIssue::bookListSmallestNumberExact()
{
    TestDatabase t;
    seedCompany(t);
    // Twenty digits: as a double the three numbers are one number.
    addBook(t, QStringLiteral("A-01"), QStringLiteral("A"), kGroup, QStringLiteral("在库"),
            QStringLiteral("12345678901234567891"), 3, 1);
    // Voiding the first bill leaves …892 as the smallest available number. Only an exact
    // comparison of the digits can tell it apart from …891 and …893.
    t.exec(QStringLiteral("UPDATE 票据 SET 作废日期 = '2024-01-01 00:00:00' WHERE 票据编号 = '12345678901234567891'"));
    // Numbers of different lengths in one book: 10 and 0009 (9 is the smallest).
    t.exec(QStringLiteral("INSERT INTO 票据入库单 (入库单编号, 管理人ID, 票据类型编号, 起始编号, 终止编号, 状态) VALUES"
                          " ('A-02', 1, 'A', '0009', '10', '在库')"));
    // The expected smallest number is 9, which is 0009 without its zeros. The amount is 1 + 2 =
    // 3.00.
    t.exec(
        QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号, 金额) VALUES ('A-02', '10', 1), ('A-02', '0009', 2)"));
    IssueBookFilter f;
    f.groupId = kGroup;
    f.typeCode = QStringLiteral("A");
    const QList<IssueBook> books = LoadIssueBooks(t.db(), f, groupTypes(t)).books();
    QCOMPARE(books.size(), 2);
    QCOMPARE(books[0].firstAvailable, QStringLiteral("12345678901234567892"));
    QCOMPARE(books[0].availableCount, 2);
    QCOMPARE(books[1].firstAvailable, QStringLiteral("9"));
    QCOMPARE(books[1].availableCount, 2);
    QCOMPARE(books[1].amountText(), QStringLiteral("3.00"));
    // The stock-in time shows as the date it is; a book without one shows nothing.
    QCOMPARE(books[0].stockInTime, QStringLiteral("2024-01-02"));
    QCOMPARE(books[1].stockInTime, QString());
}

void TstBillIssue::bookListAggregateUsesAvailableIndex()
{
    TestDatabase t;
    seedCompany(t);
    IssueBookFilter f;
    f.groupId = kGroup;
    // Builds the statement and bound values for the book list under this filter, so that its plan
    // can be inspected.
    const IssueBookListQuery query = IssueBookListSql(t.db(), f);
    const UnrecordedStatements embeddedPlan;
    // SQLite's EXPLAIN QUERY PLAN returns the columns id, parent, notused and detail. Column 3 is
    // the detail text that names each scan and index used.
    SqlQuery q(t.db(), QStringLiteral("EXPLAIN QUERY PLAN ") + query.sql);
    for (const QVariant &v : query.values)
        q.bind(v);
    q.exec();
    QStringList plan;
    while (q.next())
        plan << q.text(3);
    const QString text = plan.join(QLatin1Char('\n'));
    // The bills are reached book by book through the index of available bills, never by scanning the bill table
    // or by the index of issuing departments (which holds every bill not issued by a department).
    QVERIFY2(text.contains(QStringLiteral("ix_票据_可用")), qPrintable(text));
    // The pattern needs a blank or the end right after 票据. This way only a scan of the bill table
    // itself fails, and a scan of 票据入库单, whose name starts the same way, does not.
    QVERIFY2(!text.contains(QRegularExpression(QStringLiteral("SCAN 票据(\\s|$)"))), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("ix_票据_开票部门")), qPrintable(text));
}

// ---------------------------------------------------------------------------------------------------------------
// Marking and the issue list

static IssueBookList listOf(const QList<IssueBook> &books)
{
    IssueBookList list;
    for (const IssueBook &b : books)
        list.append(b);
    return list;
}

static QList<IssueBook> numberedBooks(int n)
{
    // Builds books B01 to Bn, each with an amount equal to its number i. Odd i get the flag 1, so
    // B01 carries flag 1, as issueListTotals checks.
    QList<IssueBook> books;
    for (int i = 1; i <= n; ++i) {
        IssueBook b;
        b.bookNumber = QStringLiteral("B%1").arg(i, 2, 10, QLatin1Char('0'));
        b.typeName = QStringLiteral("普通收据");
        b.amount = Money::fromInt(i);
        b.fixedDenomination = i % 2;
        books << b;
    }
    return books;
}

void TstBillIssue::longListKeepsEveryText()
{
    // The texts fill many blocks; one text alone is longer than a block, two longer than a kept text can be.
    QList<IssueBook> books;
    // 3000 books, each with several texts, so the stored texts run across many blocks.
    for (int i = 0; i < 3000; ++i) {
        IssueBook b;
        b.typeCode = QStringLiteral("A");
        b.typeName = QStringLiteral("普通收据");
        b.bookNumber = QStringLiteral("BK-%1").arg(i, 7, 10, QLatin1Char('0'));
        b.stockInTime = QStringLiteral("2024-05-06");
        b.firstNumber = QStringLiteral("%1").arg(i * 50 + 1, 8, 10, QLatin1Char('0'));
        b.lastNumber = QStringLiteral("%1").arg(i * 50 + 50, 8, 10, QLatin1Char('0'));
        b.availableCount = 50;
        b.firstAvailable = QString::number(i * 50 + 1);
        b.amount = Money::fromInt(i);
        books << b;
    }
    books[500].bookNumber = QStringLiteral("票本-甲-0500");
    // 20000 characters are expected back in full.
    books[1000].lastNumber = QString(20000, u'9');
    // 70000 one-byte letters are expected to be cut to 65535.
    books[2000].bookNumber = QString(70000, u'B');
    // Each 本 takes three bytes in UTF-8, so 65535 / 3 = 21845 whole characters fit, and the text
    // is cut there.
    books[2500].bookNumber = QString(30000, u'本');
    IssueBookList list = listOf(books);
    QList<IssueBook> expected = books;
    expected[2000].bookNumber.truncate(65535);
    expected[2500].bookNumber.truncate(65535 / 3); // whole characters of three bytes each
    QVERIFY(list.books() == expected);

    // Moving books out and back keeps the texts of both lists.
    QList<bool> flags(books.size(), false);
    // The flags count from 0 and follow the book list order.
    flags[999] = flags[1000] = flags[2000] = true;
    IssueBookList issue;
    // The flagged books go to the issue list in their list order and leave the book list.
    list.moveFlagged(flags, issue);
    QVERIFY(issue.books() == (QList<IssueBook>{expected[999], expected[1000], expected[2000]}));
    QList<IssueBook> left = expected;
    left.remove(2000);
    // Index 2000 is removed first, so that indexes 999 and 1000 still name the same books when
    // they are removed next.
    left.remove(999, 2);
    QVERIFY(list.books() == left);
    // Only the second issue row is flagged: the book from index 1000. It goes back to the end of
    // the book list.
    issue.moveFlagged({false, true, false}, list);
    QVERIFY(list.books() == left + QList<IssueBook>{expected[1000]});
}

void TstBillIssue::marking_data()
{
    // Clicks on a list of ten books: cN plain click on row N, sN / kN / aN Shift / Ctrl / Alt click extending to
    // row N, mN middle click, r right click, > move the marked books to the issue list.
    QTest::addColumn<QString>("clicks");
    // Marked rows are joined with commas, and "" means none is marked. Rows count from 1, and an
    // anchor of 0 means there is none.
    QTest::addColumn<QString>("marked");
    QTest::addColumn<int>("anchor");
    QTest::newRow("click marks and anchors") << "c3"
                                             << "3" << 3;
    // A second click on the same row unmarks it and clears the anchor.
    QTest::newRow("second click unmarks, clears the anchor") << "c3 c3"
                                                             << "" << 0;
    // With no anchor, a Shift range starts at row 1.
    QTest::newRow("no anchor: range from row 1") << "c3 c3 s4"
                                                 << "1,2,3,4" << 0;
    QTest::newRow("range upwards, anchor kept") << "c5 s2"
                                                << "2,3,4,5" << 5;
    QTest::newRow("then downwards from the same anchor") << "c5 s2 s8"
                                                         << "2,3,4,5,6,7,8" << 5;
    QTest::newRow("range on the anchor itself") << "c5 s5"
                                                << "5" << 5;
    // Every row is clicked twice, so each ends unmarked and the anchor ends at 0. The final s3
    // then marks rows 1 to 3.
    QTest::newRow("range never unmarks, skips the anchor row") << "c5 c5 c7 c7 c4 c4 c9 c9 c2 c2 c5 c5 s3"
                                                               << "1,2,3" << 0;
    // c6 marks row 6. c2 marks row 2 and moves the anchor there. s4 adds rows 3 and 4 and leaves
    // row 6 marked.
    QTest::newRow("range from an unmarked anchor") << "c6 c2 s4"
                                                   << "2,3,4,6" << 2;
    QTest::newRow("ctrl like shift") << "c5 k7"
                                     << "5,6,7" << 5;
    QTest::newRow("alt like shift") << "c5 a3"
                                    << "3,4,5" << 5;
    QTest::newRow("middle button like left") << "m4"
                                             << "4" << 4;
    // The test always passes row 1 for a right click. The marks go, but the anchor stays at 5.
    QTest::newRow("right click clears marks, keeps anchor") << "c2 c5 r"
                                                            << "" << 5;
    // Row 40 is past the ten rows, so the range stops at row 10.
    QTest::newRow("range past the last row stays inside") << "c8 s40"
                                                          << "8,9,10" << 8;
    // After ">" the rows closed up: the old anchor would name another book (or none), so it is cleared.
    QTest::newRow("anchor cleared when rows leave") << "c8 > s2"
                                                    << "1,2" << 0;
    // Book 10 has left and the anchor is cleared, so s9 runs from row 1 over all nine remaining
    // rows.
    QTest::newRow("anchor behind the last row after a move") << "c10 > s9"
                                                             << "1,2,3,4,5,6,7,8,9" << 0;
}

void TstBillIssue::marking()
{
    QFETCH(QString, clicks);
    QFETCH(QString, marked);
    QFETCH(int, anchor);
    IssueLists lists;
    lists.setBooks(listOf(numberedBooks(10)));
    for (const QString &click : clicks.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QChar kind = click.at(0);
        const int row = click.mid(1).toInt();
        // The second argument is the modifier: 0 for none, and 1, 2 and 4 for the sN, kN and aN
        // clicks. The clicked row is passed as both of the last two arguments.
        if (kind == u'c')
            lists.mouseUp(IssueLeftButton, 0, row, row);
        else if (kind == u'm')
            lists.mouseUp(IssueMiddleButton, 0, row, row);
        else if (kind == u's')
            lists.mouseUp(IssueLeftButton, 1, row, row);
        else if (kind == u'k')
            lists.mouseUp(IssueLeftButton, 2, row, row);
        else if (kind == u'a')
            lists.mouseUp(IssueLeftButton, 4, row, row);
        else if (kind == u'r')
            lists.mouseUp(IssueRightButton, 0, 1, 1);
        else if (kind == u'>')
            lists.moveMarked();
    }
    QStringList rows;
    // isMarked counts rows from 1.
    for (int r = 1; r <= lists.books().size(); ++r)
        if (lists.isMarked(r))
            rows << QString::number(r);
    QCOMPARE(rows.join(QLatin1Char(',')), marked);
    QCOMPARE(lists.anchor(), anchor);
}

void TstBillIssue::issueListTotals()
{
    IssueLists lists;
    QVERIFY(!lists.mouseUp(IssueLeftButton, 0, 1, 1)); // an empty list: nothing
    QList<IssueBook> books = numberedBooks(6);
    books[0].amount = Money::fromInt(40);
    books[1].amount = Money::fromInt(60);
    books[2].amount = *Money::parse(QStringLiteral("20.25"));
    books[3].amount = *Money::parse(QStringLiteral("29.75"));
    books[4].amount.reset(); // no amount: counts, adds nothing
    lists.setBooks(listOf(books));
    // A click on row 1 and then Shift on row 2 marks B01 and B02: 40 + 60 = 100.00.
    lists.mouseUp(IssueLeftButton, 0, 1, 1);
    lists.mouseUp(IssueLeftButton, 1, 2, 2);
    QVERIFY(lists.moveMarked());
    QCOMPARE(lists.issueCount(), 2);
    QCOMPARE(lists.issueTotal().format(2), QStringLiteral("100.00"));
    QVERIFY(!lists.moveMarked()); // nothing marked: nothing moves
    QCOMPARE(lists.books().size(), 4);
    // Marking two more: the marked books (2, 50.00); ">" then the whole issue list (4, 150.00).
    QVERIFY(lists.mouseUp(IssueLeftButton, 0, 1, 1));
    QVERIFY(lists.mouseUp(IssueLeftButton, 0, 2, 2));
    QCOMPARE(lists.markedCount(), 2);
    QCOMPARE(lists.markedTotal().format(2), QStringLiteral("50.00"));
    QVERIFY(lists.moveMarked());
    // Four books: 100.00 + 50.00 = 150.00.
    QCOMPARE(lists.issueCount(), 4);
    QCOMPARE(lists.issueTotal().format(2), QStringLiteral("150.00"));
    // book() counts from 0, so index 2 is the third issue row, B03.
    QCOMPARE(lists.issueList().book(2).bookNumber, QStringLiteral("B03"));
    // "<" on the first issue row: it goes to the end of the book list, unmarked, with its flag.
    QVERIFY(lists.moveBack(1));
    QCOMPARE(lists.books().books().last().bookNumber, QStringLiteral("B01"));
    QCOMPARE(lists.books().books().last().fixedDenomination, 1);
    QVERIFY(!lists.isMarked(int(lists.books().size())));
    // B01 leaves the issue list: 150.00 − 40.00 = 110.00.
    QCOMPARE(lists.issueTotal().format(2), QStringLiteral("110.00"));
    // Row 0 is refused, and so is row 4, since only three issue rows remain. moveBack counts rows
    // from 1.
    QVERIFY(!lists.moveBack(0));
    QVERIFY(!lists.moveBack(4));
    while (lists.issueCount() > 0)
        lists.moveBack(1);
    QCOMPARE(lists.issueTotal().format(2), QStringLiteral("0.00"));
    // Every book is back in the book list, and the issue list total is zero again.
    QCOMPARE(lists.books().size(), 6);
}

// ---------------------------------------------------------------------------------------------------------------
// Departments and staff

static QStringList texts(const QList<IssueDepartment> &departments)
{
    QStringList out;
    // Each department as its key, '=' and its node text, so that key and text can be checked
    // together.
    for (const IssueDepartment &d : departments)
        out << d.key() + QLatin1Char('=') + d.text();
    return out;
}

void TstBillIssue::departmentTreeOncePerDepartment()
{
    TestDatabase t;
    seedCompany(t);
    // The list is sorted because its order is not checked. 0102, entered twice for group 1,
    // appears once, and group 2's 0201 does not appear.
    QStringList tree = texts(LoadIssueDepartments(t.db(), kGroup));
    tree.sort();
    QCOMPARE(tree, (QStringList{"$0101=0101 财务部", "$0102=0102 工程部", "$0103=0103 100%_[测试]部",
                                "$0104=0104 物业'一部"}));
    // Group 0 manages no department.
    QVERIFY(LoadIssueDepartments(t.db(), 0).isEmpty());
    t.exec(QStringLiteral("INSERT INTO 职能部门new (职能部门编号) VALUES ('0301')"));
    t.exec(QStringLiteral("INSERT INTO 票据管理人管理部门 (管理人ID, 部门) VALUES (3, '0301')"));
    // A department without a name shows its code followed by a blank.
    QCOMPARE(texts(LoadIssueDepartments(t.db(), 3)), QStringList{"$0301=0301 "});
    // The key is the code with a leading $. FromKey returns it without the $.
    QCOMPARE(IssueDepartmentCodeFromKey(QStringLiteral("$0102")), QStringLiteral("0102"));
}

void TstBillIssue::departmentFilter_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("codes");
    QTest::newRow("part of a name") << "工程" << QStringList{"0102"};
    QTest::newRow("no match") << "仓库" << QStringList{};
    // The percent sign, the underscore and the brackets match as plain characters. Only 0103's
    // name contains them.
    QTest::newRow("percent is a character") << "%" << QStringList{"0103"};
    QTest::newRow("underscore is a character") << "_" << QStringList{"0103"};
    QTest::newRow("bracket is a character") << "[测试]" << QStringList{"0103"};
    // No name contains a backslash, so nothing matches.
    QTest::newRow("backslash") << "\\" << QStringList{};
    QTest::newRow("apostrophe") << "业'一" << QStringList{"0104"};
    // The typed text is matched against the name alone, not against the "code name" text of the
    // node.
    QTest::newRow("whole node text matches nothing") << "0102 工程部" << QStringList{};
    // Empty text lists all four departments of group 1.
    QTest::newRow("empty: all") << "" << QStringList{"0101", "0102", "0103", "0104"};
    // A NUL would end SQLite's pattern where it stands: it is left out of the text.
    QTest::newRow("NUL first") << QStringLiteral(u"\0仓库") << QStringList{};
    QTest::newRow("NUL inside") << QStringLiteral(u"工\0程") << QStringList{"0102"};
    QTest::newRow("NUL last") << QStringLiteral(u"财务\0") << QStringList{"0101"};
    // With the NUL left out, nothing remains, so the filter acts as if the text were empty.
    QTest::newRow("NUL alone: as empty") << QString(QChar(0)) << QStringList{"0101", "0102", "0103", "0104"};
}

void TstBillIssue::departmentFilter()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, codes);
    TestDatabase t;
    seedCompany(t);
    QStringList found;
    for (const IssueDepartment &d : FilterIssueDepartments(t.db(), kGroup, typed))
        found << d.code;
    found.sort();
    QCOMPARE(found, codes);
}

void TstBillIssue::departmentStaff()
{
    TestDatabase t;
    seedCompany(t);
    QStringList staff;
    // listText shows None for a recipient without a name, as E2's row expects.
    for (const IssueRecipient &r : LoadDepartmentStaff(t.db(), QStringLiteral("0101")))
        staff << r.code + QLatin1Char('=') + r.listText();
    staff.sort();
    // E1 twice (two posts), E2 without a name; E3 left, E4 left the post, E5 not started, E6's post ended.
    QCOMPARE(staff, (QStringList{"E1=张三", "E1=张三", "E2=None"}));
    // E4 left P01 but still holds P04 of 0102, so 0102 lists one person.
    QCOMPARE(LoadDepartmentStaff(t.db(), QStringLiteral("0102")).size(), 1);
    // The whole text is taken as one department code. No department has it, so no staff is listed.
    QVERIFY(LoadDepartmentStaff(t.db(), QStringLiteral("0101' OR '1'='1")).isEmpty());
}

void TstBillIssue::departmentCodeFromBox_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("code"); // "-" when refused
    QTest::newRow("node text") << "0102 工程部"
                               << "0102";
    // Blanks before the code are skipped.
    QTest::newRow("blanks before the code") << "   0102 工程部 "
                                            << "0102";
    // A code followed only by a blank has no name part, so it is refused.
    QTest::newRow("code without a name") << "0301 "
                                         << "-";
    // Text whose first word is not a code followed by a name is refused.
    QTest::newRow("filter text") << "工程"
                                 << "-";
    QTest::newRow("empty") << ""
                           << "-";
    // The first word is the code. Blanks inside the name do not change it.
    QTest::newRow("name with blanks") << "0103 a b"
                                      << "0103";
}

void TstBillIssue::departmentCodeFromBox()
{
    QFETCH(QString, box);
    QFETCH(QString, code);
    const auto got = IssueDepartmentCodeFromBox(box);
    QCOMPARE(got ? *got : QStringLiteral("-"), code);
}

// ---------------------------------------------------------------------------------------------------------------
// Issuing

static QList<IssueBook> allBooks(TestDatabase &t)
{
    // All group-1 books in stock, with no type filter. Tax-control books are therefore left out.
    IssueBookFilter f;
    f.groupId = kGroup;
    return LoadIssueBooks(t.db(), f, groupTypes(t)).books();
}

// Returns an empty IssueBook when the number is not listed. issueWithoutWriteOff checks for an
// empty number to see that a book is gone.
static IssueBook book(const QList<IssueBook> &books, const QString &number)
{
    for (const IssueBook &b : books)
        if (b.bookNumber == number)
            return b;
    return {};
}

static int count(TestDatabase &t, const QString &sql)
{
    return t.scalar(sql).toInt();
}

void TstBillIssue::issueWithoutWriteOff()
{
    TestDatabase t;
    stockBooks(t);
    const QList<IssueBook> books = allBooks(t);
    // The request is for 2024-05-06 10:30, department 0101, recipient E1, without write-off.
    const IssueRecord stored =
        IssueBooks(t.db(), request({book(books, QStringLiteral("A-01")), book(books, QStringLiteral("D-01"))}));
    QCOMPARE(stored.number, QStringLiteral("PL-00000001"));
    const auto r = ReadIssueRecord(t.db(), stored.number);
    QCOMPARE(r->groupId.value(), kGroup);
    QCOMPARE(r->departmentCode, QStringLiteral("0101"));
    // The department and recipient names come back from the seeded tables (财务部, 张三).
    QCOMPARE(r->departmentName, QStringLiteral("财务部"));
    QCOMPARE(r->recipientName, QStringLiteral("张三"));
    QCOMPARE(r->issueDate, QDateTime(QDate(2024, 5, 6), QTime(10, 30)));
    QCOMPARE(r->bookCount, 2);
    // A-01 gives 15.00 and D-01 gives 20.00: 35.00.
    QCOMPARE(r->faceValueTotal->format(2), QStringLiteral("35.00"));
    QCOMPARE(r->writeOffAtIssue.value(), false);
    const QList<IssueLine> lines = ReadIssueLines(t.db(), stored.number);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0].bookNumber, QStringLiteral("A-01"));
    QCOMPARE(lines[0].billCount, 3);
    // The line's first number is the book's first available number, shown without padding.
    QCOMPARE(lines[0].firstNumber, QStringLiteral("1"));
    QCOMPARE(lines[0].amount->format(2), QStringLiteral("15.00"));
    QVERIFY(lines[0].isOpen());
    QCOMPARE(count(t, QStringLiteral(
                          "SELECT COUNT(*) FROM 票据入库单 WHERE 状态 = '领用' AND 入库单编号 IN ('A-01', 'D-01')")),
             2);
    // Without write-off, no bill is stamped.
    QCOMPARE(count(t, QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 开票日期 IS NOT NULL")), 0);
    // The issued books are no longer listed; the next issue gets the next number.
    QCOMPARE(book(allBooks(t), QStringLiteral("A-01")).bookNumber, QString());
    // A second issue, of Z1-01, gets the next made number.
    QCOMPARE(IssueBooks(t.db(), request({book(allBooks(t), QStringLiteral("Z1-01"))})).number,
             QStringLiteral("PL-00000002"));
}

void TstBillIssue::issueWithWriteOffStampsOnlyUnusedBills()
{
    TestDatabase t;
    stockBooks(t);
    // Four bills of 10, numbered 201 to 204.
    addBook(t, QStringLiteral("D-02"), QStringLiteral("D"), kGroup, QStringLiteral("在库"), QStringLiteral("201"), 4,
            10);
    // D-02 came back to stock: 201 used earlier by another department, 202 voided.
    t.exec(QStringLiteral("UPDATE 票据 SET 开票日期 = '2023-03-01 00:00:00', 收款日期 = '2023-03-02 00:00:00',"
                          " 开票部门编号 = '0999' WHERE 入库单编号 = 'D-02' AND 票据编号 = '201'"));
    t.exec(QStringLiteral(
        "UPDATE 票据 SET 作废日期 = '2023-03-05 00:00:00' WHERE 入库单编号 = 'D-02' AND 票据编号 = '202'"));
    const QList<IssueBook> books = allBooks(t);
    IssueBooks(t.db(), request({book(books, QStringLiteral("A-01")), book(books, QStringLiteral("D-01")),
                                book(books, QStringLiteral("D-02"))},
                               true));
    // Returns one bill's issue date, receipt date, issuing department and void date, joined with
    // |. An empty value reads as empty text, as the expected strings show.
    auto billRow = [&](const QString &b, const QString &n) {
        SqlQuery q(
            t.db(),
            QStringLiteral(
                "SELECT 开票日期, 收款日期, 开票部门编号, 作废日期 FROM 票据 WHERE 入库单编号 = ? AND 票据编号 = ?"));
        q.bind(b).bind(n);
        q.exec();
        q.next();
        return QStringList{q.text(0), q.text(1), q.text(2), q.text(3)}.join(QLatin1Char('|'));
    };
    // A stamped bill has its issue and receipt dates set to the issue day at midnight, department
    // 0101 and no void date. The 10:30 time of the request does not reach the bills.
    const QString stamped = QStringLiteral("2024-05-06 00:00:00|2024-05-06 00:00:00|0101|");
    QCOMPARE(billRow(QStringLiteral("D-01"), QStringLiteral("101")), stamped);
    QCOMPARE(billRow(QStringLiteral("D-01"), QStringLiteral("102")), stamped);
    QCOMPARE(billRow(QStringLiteral("D-02"), QStringLiteral("203")), stamped);
    // A bill used earlier keeps its old dates and department.
    QCOMPARE(billRow(QStringLiteral("D-02"), QStringLiteral("201")),
             QStringLiteral("2023-03-01 00:00:00|2023-03-02 00:00:00|0999|"));
    QCOMPARE(billRow(QStringLiteral("D-02"), QStringLiteral("202")), QStringLiteral("|||2023-03-05 00:00:00"));
    // Not a fixed-denomination book: untouched.
    QCOMPARE(count(t, QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 = 'A-01' AND 开票日期 IS NOT NULL")),
             0);
    const auto r = ReadIssueRecord(t.db(), QStringLiteral("PL-00000001"));
    QCOMPARE(r->writeOffAtIssue.value(), true);
    QCOMPARE(r->bookCount, 3);
    QCOMPARE(r->faceValueTotal->format(2), QStringLiteral("55.00")); // 15 + 20 + 20 (203, 204)
}

void TstBillIssue::issueRowWithoutTypeNameLeftOut()
{
    TestDatabase t;
    stockBooks(t);
    const QList<IssueBook> books = allBooks(t);
    // Z0-01's format is not managed as bills: no type name, no line, no state change, not counted.
    IssueBooks(t.db(), request({book(books, QStringLiteral("A-01")), book(books, QStringLiteral("Z0-01"))}));
    const auto r = ReadIssueRecord(t.db(), QStringLiteral("PL-00000001"));
    QCOMPARE(r->bookCount, 1);
    QCOMPARE(r->faceValueTotal->format(2), QStringLiteral("15.00"));
    QCOMPARE(t.scalar(QStringLiteral("SELECT 状态 FROM 票据入库单 WHERE 入库单编号 = 'Z0-01'")).toString(),
             QStringLiteral("在库"));
    QVERIFY(IssuedBooks({book(books, QStringLiteral("Z0-01"))}).isEmpty());
}

void TstBillIssue::failureMidIssueLeavesNothing_data()
{
    QTest::addColumn<QString>("trigger");
    // Each row's trigger aborts at a different step: the second line written, the state change of
    // the second book, or the write-off stamp of bill 102.
    QTest::newRow("second line") << "CREATE TRIGGER fault AFTER INSERT ON 票据领用清单 WHEN NEW.入库单编号 = 'D-01'"
                                    " BEGIN SELECT RAISE(ABORT, 'disk full'); END";
    QTest::newRow("second book state") << "CREATE TRIGGER fault AFTER UPDATE ON 票据入库单 WHEN NEW.入库单编号 = 'D-01'"
                                          " BEGIN SELECT RAISE(ABORT, 'disk full'); END";
    // 102 is D-01's second bill, so 101 has already been stamped when the abort comes.
    QTest::newRow("write-off stamp") << "CREATE TRIGGER fault AFTER UPDATE ON 票据 WHEN NEW.票据编号 = '102'"
                                        " BEGIN SELECT RAISE(ABORT, 'disk full'); END";
}

void TstBillIssue::failureMidIssueLeavesNothing()
{
    QFETCH(QString, trigger);
    TestDatabase t;
    stockBooks(t);
    const QList<IssueBook> books = allBooks(t);
    t.exec(trigger);
    bool failed = false;
    try {
        // With write-off on, the issue reaches all three steps that the triggers target.
        IssueBooks(t.db(), request({book(books, QStringLiteral("A-01")), book(books, QStringLiteral("D-01"))}, true));
    } catch (const DbError &e) {
        // Only a DbError carrying the trigger's message counts as the expected failure.
        failed = e.description().contains(QStringLiteral("disk full"));
    }
    QVERIFY(failed);
    QCOMPARE(count(t, QStringLiteral("SELECT COUNT(*) FROM 票据领用记录")), 0);
    QCOMPARE(count(t, QStringLiteral("SELECT COUNT(*) FROM 票据领用清单")), 0);
    // A-02 was already issued in the seed, so it is left out of the count.
    QCOMPARE(count(t, QStringLiteral("SELECT COUNT(*) FROM 票据入库单 WHERE 状态 = '领用' AND 入库单编号 <> 'A-02'")),
             0);
    QCOMPARE(count(t, QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 开票日期 IS NOT NULL")), 0);
    // The database is usable afterwards: without the fault the same issue goes through as PL-00000001.
    t.exec(QStringLiteral("DROP TRIGGER fault"));
    // The number is PL-00000001 again, because the failed attempt left no record behind.
    QCOMPARE(IssueBooks(t.db(), request({book(books, QStringLiteral("A-01"))})).number, QStringLiteral("PL-00000001"));
}

void TstBillIssue::bookIssuedElsewhereMeanwhile()
{
    TestDatabase t;
    stockBooks(t);
    const QList<IssueBook> books = allBooks(t);
    // Another workstation issues D-01 after our list was made.
    t.exec(QStringLiteral("UPDATE 票据入库单 SET 状态 = '领用' WHERE 入库单编号 = 'D-01'"));
    QString refused;
    try {
        // A-01 is still in stock and is listed before D-01. The checks below show that it too was
        // left untouched.
        IssueBooks(t.db(), request({book(books, QStringLiteral("A-01")), book(books, QStringLiteral("D-01"))}, true));
    } catch (const IssueBookNotInStock &e) {
        refused = e.book();
    }
    QCOMPARE(refused, QStringLiteral("D-01"));
    // The message for the user names the refused book.
    QVERIFY(IssueBookNotInStockMessage(refused).contains(QStringLiteral("D-01")));
    QCOMPARE(count(t, QStringLiteral("SELECT COUNT(*) FROM 票据领用记录")), 0);
    QCOMPARE(count(t, QStringLiteral("SELECT COUNT(*) FROM 票据领用清单")), 0);
    QCOMPARE(t.scalar(QStringLiteral("SELECT 状态 FROM 票据入库单 WHERE 入库单编号 = 'A-01'")).toString(),
             QStringLiteral("在库"));
    QCOMPARE(count(t, QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 开票日期 IS NOT NULL")), 0);
}

void TstBillIssue::typedNumberWithQuoteStored()
{
    TestDatabase t;
    stockBooks(t);
    IssueRequest r = request({book(allBooks(t), QStringLiteral("A-01"))});
    r.numbering = IssueNumbering::Typed;
    // The quote and the semicolon are part of the number. It must come back exactly as typed.
    r.typedNumber = QStringLiteral("LY'01; DROP TABLE 票据");
    QCOMPARE(IssueBooks(t.db(), r).number, r.typedNumber);
    QCOMPARE(ReadIssueLines(t.db(), r.typedNumber).size(), 1);
    // Typed numbers keep serial 0.
    QCOMPARE(ReadIssueRecord(t.db(), r.typedNumber)->serial, 0);
}

void TstBillIssue::bookRowsAsTheListsShowThem_data()
{
    // The book list has a mark column and the issue list does not.
    QTest::addColumn<bool>("withMark");
    QTest::addColumn<int>("widest"); // the book whose texts are the widest of their columns; -1 for none
    QTest::newRow("book list") << true << -1;
    QTest::newRow("issue list") << false << -1;
    QTest::newRow("book list, the last book the widest") << true << 2;
    QTest::newRow("issue list, the first book the widest") << false << 0;
}

void TstBillIssue::bookRowsAsTheListsShowThem()
{
    QFETCH(bool, withMark);
    QFETCH(int, widest);
    QList<IssueBook> books;
    for (int i = 0; i < 3; ++i) {
        IssueBook b;
        b.typeName = QStringLiteral("收据");
        b.bookNumber = QStringLiteral("B%1").arg(i + 1);
        b.stockInTime = QStringLiteral("2024-01-0%1").arg(i + 1);
        b.firstNumber = QStringLiteral("0001");
        b.lastNumber = QStringLiteral("0050");
        b.availableCount = 50 - i;
        b.firstAvailable = QString::number(i + 1);
        // Book 2 has no amount. Its amount text is checked as 0.00 below.
        if (i != 1)
            b.amount = Money::fromInt(10 * (i + 1));
        books << b;
    }
    if (widest >= 0) {
        IssueBook &b = books[widest];
        b.typeName = QStringLiteral("增值税普通发票（卷式）");
        b.bookNumber = QStringLiteral("PJ01-0000123456789");
        b.stockInTime = QStringLiteral("2024-12-31 23:59:59");
        b.firstNumber = QStringLiteral("00000000000000000001");
        b.lastNumber = QStringLiteral("00000000000000000100");
        b.availableCount = 12345;
        b.firstAvailable = QStringLiteral("1234567890123");
        b.amount = Money::fromInt(12345678);
    }
    // Each character counts as 100 units of width, so the widest text in each column is easy to
    // tell.
    const auto measure = [](const QString &text) { return 100.0 * text.size(); };
    GridWidening how;
    how.firstRow = 1;
    how.rounding = GridWidening::Rounding::Down;
    how.skipEmpty = false;
    ListWidths widths(measure, how);
    GridRows rows = IssueBookGridRows(listOf(books), withMark, &widths);
    QCOMPARE(rows.rows(), 3);
    // The rows read last first: each made from its own book.
    for (int i = 2; i >= 0; --i) {
        const IssueBook &b = books.at(i);
        // The columns are: row number, type name, book number, stock-in time, range, available
        // count, first available and amount. With the mark, an empty column follows the row
        // number.
        QStringList want{QString::number(i + 1), b.typeName,    b.bookNumber,
                         b.stockInTime,          b.rangeText(), QString::number(b.availableCount),
                         b.firstAvailable,       b.amountText()};
        if (withMark)
            want.insert(1, QString());
        QCOMPARE(rows.row(i), want);
    }
    // Row 1 is the second book, the one without an amount. Its amount is column 8 with the mark
    // column and column 7 without.
    QCOMPARE(rows.text(1, withMark ? 8 : 7), QStringLiteral("0.00"));

    FlexGridModel grid;
    const QList<int> before = NarrowGrid(grid, rows.cols());
    FillGridRows(grid, std::move(rows));
    widths.widen(grid);
    // The widths after widen must equal those found by measuring the filled grid under the same
    // rules, starting from the widths NarrowGrid returned.
    QCOMPARE(ColWidths(grid), WidthsMeasuredOver(grid, before, measure, how));
}

// QTEST_GUILESS_MAIN makes a main that runs the tests under a QCoreApplication, without a GUI. The
// .moc include supplies the meta-object code for this class, which is declared in this .cpp file.
QTEST_GUILESS_MAIN(TstBillIssue)
#include "tst_billissue.moc"
