// The write-off on a small company: the book query with its counts, the write-off with its options and checks,
// one transaction that leaves nothing behind whichever statement fails, the record numbers, the undo driven by
// the record's lines and its refusals, and the records list.

#include "DialectEmulation.h"
#include "FlexGrid.h"
#include "GridFill.h"
#include "Session.h"
#include "WriteOffExecution.h"
#include "WriteOffFixture.h"
#include "WriteOffRecords.h"

#include <QtTest>
#include <sqlite3.h>

using namespace WriteOffFixture;

namespace {

// Adds the virtual machine steps of every statement that ends on the connection to *context.
int addSteps(unsigned type, void *context, void *statement, void *)
{
    if (type == SQLITE_TRACE_PROFILE)
        *static_cast<qint64 *>(context) +=
            sqlite3_stmt_status(static_cast<sqlite3_stmt *>(statement), SQLITE_STMTSTATUS_VM_STEP, 1);
    return 0;
}

WriteOffRequest requestFor(TestDatabase &t, const QList<WriteOffBook> &books, WriteOffOptions options = {})
{
    WriteOffRequest r;
    r.groupId = kGroup;
    r.departmentCode = QStringLiteral("0101");
    r.date = QDate(2024, 6, 30);
    r.reason = QStringLiteral("已用完");
    r.operatorCode = QStringLiteral("E1");
    r.options = options;
    r.proposal = ProposeWriteOffNumber(t.db(), QStringLiteral("HX"), false);
    r.numberBox = r.proposal.number();
    r.books = books;
    return r;
}

WriteOffOptions options(bool voidUnused, bool voidUnpaid, bool returnBooks, bool usedUpOnly = false)
{
    WriteOffOptions o;
    o.voidUnused = voidUnused;
    o.voidUnpaid = voidUnpaid;
    o.returnBooks = returnBooks;
    o.usedUpOnly = usedUpOnly;
    return o;
}

} // namespace

class TstWriteOff : public QObject {
    Q_OBJECT
private slots:
    void bookQueryCounts();
    void bookQueryUsedUpFilter();
    void bookQueryOneRowPerTypeCode();
    void bookQueryGroupTypesAndTypeName();
    void bookQueryOpenLinesOnly();
    void bookQueryBookOnTwoOpenLines();
    void selectionTotals();
    void lineValues_data();
    void lineValues();
    void optionsAndStates_data();
    void optionsAndStates();
    void refusals_data();
    void refusals();
    void faultAtEveryWriteLeavesNothing();
    void numbering();
    void proposalReadsOneIndexEntry_data();
    void proposalReadsOneIndexEntry();
    void typedNumber();
    void numberTakenAtTheInsert_data();
    void numberTakenAtTheInsert();
    void twoWriteOffsGetDistinctNumbers();
    void thousandAndOneBooksOneRecord();
    void undoRestoresRows_data();
    void undoRestoresRows();
    void undoOfSecondSameDayWriteOffKeepsTheFirst_data();
    void undoOfSecondSameDayWriteOffKeepsTheFirst();
    void undoRefusals_data();
    void undoRefusals();
    void recordsList();
    void bookRowsAsTheListShowsThem_data();
    void bookRowsAsTheListShowsThem();
    void recordsListReadsTheGroupsRecordsOnly();
    void recordListWidthsAsTheGridMeasureThem_data();
    void recordListWidthsAsTheGridMeasureThem();
};

void TstWriteOff::bookQueryCounts()
{
    TestDatabase t;
    seedCompany(t);
    exampleBook(t, QStringLiteral("B1"));
    t.exec(QStringLiteral("INSERT INTO 收入凭证 (凭证编号, 审批日期, 审批同意) VALUES ('V1', '2024-03-07', 1),"
                          " ('V2', NULL, NULL)"));
    t.exec(
        QStringLiteral("UPDATE 票据 SET 收款凭证编号 = 'V1' WHERE 入库单编号 = 'B1' AND 票据编号 IN ('0001', '0002')"));
    t.exec(QStringLiteral("UPDATE 票据 SET 收款凭证编号 = 'V2' WHERE 入库单编号 = 'B1' AND 票据编号 = '0003'"));
    const QList<WriteOffBook> books = QueryWriteOffBooks(t.db(), filter());
    QCOMPARE(books.size(), 1);
    const WriteOffBook &b = books.first();
    QCOMPARE(b.bookNumber, QStringLiteral("B1"));
    QCOMPARE(b.typeName, QStringLiteral("普通收据"));
    QCOMPARE(b.billCount, 50);
    QCOMPARE(b.issued, 30);
    QCOMPARE(b.voided, 5);
    QCOMPARE(b.unused, 15);
    QCOMPARE(b.issuedAmount, Money::parse("334.00").value()); // 28 x 10.50 + 2 x 20.00
    QCOMPARE(b.unpaid, 2);
    QCOMPARE(b.unpaidAmount, Money::parse("40.00").value());
    QCOMPARE(b.writtenOff, 0);
    QCOMPARE(b.approvedVouchers, 2);
    QCOMPARE(b.issueDate.date(), QDate(2024, 3, 1));
}

void TstWriteOff::bookQueryUsedUpFilter()
{
    TestDatabase t;
    seedCompany(t);
    exampleBook(t, QStringLiteral("B1"));
    usedUpBook(t, QStringLiteral("B2"));
    QCOMPARE(QueryWriteOffBooks(t.db(), filter(QStringLiteral("0101"), true)).size(), 1);
    QCOMPARE(QueryWriteOffBooks(t.db(), filter(QStringLiteral("0101"), true)).first().bookNumber, QStringLiteral("B2"));
    QCOMPARE(QueryWriteOffBooks(t.db(), filter(QStringLiteral("0101"), false)).size(), 2);
    // The department is a condition of the rows: another department sees none of them.
    QVERIFY(QueryWriteOffBooks(t.db(), filter(QStringLiteral("0102"), false)).isEmpty());
}

void TstWriteOff::bookQueryOneRowPerTypeCode()
{
    TestDatabase t;
    seedCompany(t);
    issueBook(t, QStringLiteral("C1"), QStringLiteral("C"), QStringLiteral("0101"), QStringLiteral("01"), 4);
    issueBills(t, QStringLiteral("C1"), 1, 4, QStringLiteral("5.00"));
    const QList<WriteOffBook> books = QueryWriteOffBooks(t.db(), filter());
    QCOMPARE(books.size(), 1);
    QCOMPARE(books.first().typeName, QStringLiteral("两表同码"));
    QCOMPARE(books.first().issued, 4);
    QCOMPARE(books.first().issuedAmount, Money::fromInt(20));
    const QList<WriteOffBillType> types = LoadWriteOffBillTypes(t.db(), kGroup);
    QCOMPARE(types.size(), 3);
    QCOMPARE(types.at(1).code, QStringLiteral("C"));
    QCOMPARE(types.at(1).name, QStringLiteral("两表同码"));
}

void TstWriteOff::bookQueryGroupTypesAndTypeName()
{
    TestDatabase t;
    seedCompany(t);
    usedUpBook(t, QStringLiteral("A1"));
    issueBook(t, QStringLiteral("X1"), QStringLiteral("X"), QStringLiteral("0101"), QStringLiteral("01"), 2);
    issueBook(t, QStringLiteral("Z1-1"), QStringLiteral("Z1"), QStringLiteral("0101"), QStringLiteral("01"), 2);
    QStringList all;
    for (const WriteOffBook &b : QueryWriteOffBooks(t.db(), filter()))
        all << b.bookNumber;
    QCOMPARE(all, (QStringList{QStringLiteral("A1"), QStringLiteral("Z1-1")})); // X is not the group's type
    WriteOffBookFilter f = filter();
    f.typeName = QStringLiteral("自定义收据");
    QCOMPARE(QueryWriteOffBooks(t.db(), f).size(), 1);
    QCOMPARE(QueryWriteOffBooks(t.db(), f).first().bookNumber, QStringLiteral("Z1-1"));
}

void TstWriteOff::bookQueryBookOnTwoOpenLines()
{
    TestDatabase t;
    seedCompany(t);
    const qint64 first = usedUpBook(t, QStringLiteral("B1"), 4);
    t.exec(QStringLiteral("INSERT INTO 收入凭证 (凭证编号, 审批日期, 审批同意) VALUES ('V1', '2024-03-07', 1)"));
    t.exec(QStringLiteral("UPDATE 票据 SET 收款凭证编号 = 'V1' WHERE 入库单编号 = 'B1' AND 票据编号 = '0001'"));
    // A second open line of the department, and an open line of another department, for the same book.
    t.exec(QStringLiteral("INSERT INTO 票据领用记录 (票据领用记录编号, 管理人ID, 领用日期, 领用部门代号) VALUES"
                          " ('PL-2', 1, '2024-04-01 00:00:00', '0101'), ('PL-3', 1, '2024-04-02 00:00:00', '0102')"));
    t.exec(QStringLiteral("INSERT INTO 票据领用清单 (领用记录编号, 入库单编号) VALUES ('PL-2', 'B1'), ('PL-3', 'B1')"));
    for (bool usedUpOnly : {false, true}) {
        const QList<WriteOffBook> books = QueryWriteOffBooks(t.db(), filter(QStringLiteral("0101"), usedUpOnly));
        QCOMPARE(books.size(), 2); // one row per open line of the department, the book's bills counted once in each
        QCOMPARE(books.at(0).issueLineId, first);
        QVERIFY(books.at(1).issueLineId > first);
        QCOMPARE(books.at(1).issueDate.date(), QDate(2024, 4, 1));
        for (const WriteOffBook &b : books) {
            QCOMPARE(b.bookNumber, QStringLiteral("B1"));
            QCOMPARE(b.issued, 4);
            QCOMPARE(b.issuedAmount, Money::parse("4.40").value());
            QCOMPARE(b.approvedVouchers, 1);
        }
    }
}

void TstWriteOff::bookQueryOpenLinesOnly()
{
    TestDatabase t;
    seedCompany(t);
    const qint64 old = usedUpBook(t, QStringLiteral("B1"));
    // Written off without return on an earlier line and issued again: listed once, on the new line.
    t.exec(QStringLiteral("UPDATE 票据领用清单 SET 核销日期 = '2024-02-01 00:00:00' WHERE ID = ?"), {old});
    t.exec(QStringLiteral("INSERT INTO 票据领用记录 (票据领用记录编号, 管理人ID, 领用日期, 领用部门代号) VALUES"
                          " ('PL-2', 1, '2024-04-01 00:00:00', '0101')"));
    t.exec(QStringLiteral("INSERT INTO 票据领用清单 (领用记录编号, 入库单编号) VALUES ('PL-2', 'B1')"));
    const QList<WriteOffBook> books = QueryWriteOffBooks(t.db(), filter());
    QCOMPARE(books.size(), 1);
    QVERIFY(books.first().issueLineId != old);
    QCOMPARE(books.first().issueDate.date(), QDate(2024, 4, 1));
}

void TstWriteOff::selectionTotals()
{
    WriteOffBook a;
    a.issued = 3;
    a.issuedAmount = *Money::parse("0.10");
    WriteOffBook b;
    b.issued = 2;
    b.issuedAmount = *Money::parse("0.20");
    WriteOffSelection s;
    s.setBooks({a, b, a});
    QVERIFY(s.toggle(1));
    QCOMPARE(s.tickRange(1, 3), (QList<int>{2, 3})); // row 1 ticked already counts once
    QCOMPARE(s.totals().books, 3);
    QCOMPARE(s.totals().issued, 8);
    QCOMPARE(WriteOffAmountText(s.totals().issuedAmount), QStringLiteral("0.40"));
    QVERIFY(!s.toggle(2));
    QVERIFY(!s.toggle(1));
    QVERIFY(!s.toggle(3));
    QCOMPARE(WriteOffAmountText(s.totals().issuedAmount), QStringLiteral("0.00"));
    s.tickAll(true);
    QCOMPARE(s.tickedRows(), (QList<int>{1, 2, 3}));
    s.tickAll(false);
    QCOMPARE(s.totals(), WriteOffTotals{});
    QCOMPARE(WriteOffAmountText(-Money()), QStringLiteral("0.00"));
}

void TstWriteOff::lineValues_data()
{
    QTest::addColumn<bool>("withUnpaid");
    QTest::addColumn<bool>("voidUnused");
    QTest::addColumn<bool>("voidUnpaid");
    QTest::addColumn<int>("writtenOff");
    QTest::newRow("both options") << true << true << true << 52;
    QTest::newRow("unpaid voided only") << true << false << true << 37;
    QTest::newRow("no unpaid, no option") << false << false << false << 35;
    QTest::newRow("no unpaid, blanks voided") << false << true << false << 50;
}

void TstWriteOff::lineValues()
{
    QFETCH(bool, withUnpaid);
    QFETCH(bool, voidUnused);
    QFETCH(bool, voidUnpaid);
    QFETCH(int, writtenOff);
    TestDatabase t;
    seedCompany(t);
    exampleBook(t, QStringLiteral("B1"), withUnpaid);
    const QList<WriteOffBook> books = QueryWriteOffBooks(t.db(), filter());
    const WriteOffResult r = ExecuteWriteOff(t.db(), requestFor(t, books, options(voidUnused, voidUnpaid, true)));
    QCOMPARE(t.scalar(QStringLiteral("SELECT 核销份数 FROM 票据核销 WHERE 核销记录编号 = ?"), {r.number}).toInt(),
             writtenOff);
    QCOMPARE(t.scalar(QStringLiteral("SELECT 开票份数 FROM 票据核销")).toInt(), 30);
    QCOMPARE(t.scalar(QStringLiteral("SELECT 预开份数 FROM 票据核销")).toInt(), withUnpaid ? 2 : 0);
    // The header's totals are the sums of its lines.
    QCOMPARE(t.scalar(QStringLiteral(
                          "SELECT 核销数量 || '/' || 已开数量 || '/' || 作废数量 || '/' || 未用数 FROM 票据核销记录"))
                 .toString(),
             QStringLiteral("1/30/5/15"));
}

void TstWriteOff::optionsAndStates_data()
{
    QTest::addColumn<bool>("voidUnused");
    QTest::addColumn<bool>("voidUnpaid");
    QTest::addColumn<bool>("returnBooks");
    QTest::addColumn<QString>("bookState");
    QTest::addColumn<bool>("returned");
    QTest::addColumn<int>("voids");   // bills voided with "核销时作废"
    QTest::addColumn<int>("stamped"); // bills with a write-off date
    QTest::newRow("return only") << false << false << true << "核销" << true << 0 << 28;
    QTest::newRow("nothing") << false << false << false << "在库" << false << 0 << 28;
    QTest::newRow("blanks voided, no return") << true << false << false << "核销" << false << 15 << 43;
    QTest::newRow("all") << true << true << true << "核销" << true << 17 << 45;
}

void TstWriteOff::optionsAndStates()
{
    QFETCH(bool, voidUnused);
    QFETCH(bool, voidUnpaid);
    QFETCH(bool, returnBooks);
    QFETCH(QString, bookState);
    QFETCH(bool, returned);
    QFETCH(int, voids);
    QFETCH(int, stamped);
    TestDatabase t;
    seedCompany(t);
    const qint64 line = exampleBook(t, QStringLiteral("B1"));
    // Without the unpaid option the unpaid bills are paid first, so that the book may go.
    if (!voidUnpaid)
        t.exec(QStringLiteral("UPDATE 票据 SET 收款日期 = '2024-03-09 00:00:00' WHERE 预开 = 1"));
    const QList<WriteOffBook> books = QueryWriteOffBooks(t.db(), filter());
    ExecuteWriteOff(t.db(), requestFor(t, books, options(voidUnused, voidUnpaid, returnBooks)));
    QCOMPARE(t.scalar(QStringLiteral("SELECT 状态 FROM 票据入库单 WHERE 入库单编号 = 'B1'")).toString(), bookState);
    QCOMPARE(t.scalar(QStringLiteral("SELECT 核销日期 FROM 票据领用清单 WHERE ID = ?"), {line}).toString(),
             QStringLiteral("2024-06-30 00:00:00"));
    QCOMPARE(t.scalar(QStringLiteral("SELECT 归还日期 IS NOT NULL FROM 票据领用清单 WHERE ID = ?"), {line}).toBool(),
             returned);
    QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 作废原因 = '核销时作废'"
                                     " AND 作废日期 = '2024-06-30 00:00:00' AND 作废人 IS NULL"))
                 .toInt(),
             voids);
    // Issued bills with an amount, and the voided ones, carry the write-off; the earlier voids keep theirs.
    QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 核销日期 = '2024-06-30 00:00:00'"
                                     " AND 核销人 = 'E1'"))
                 .toInt(),
             stamped + (voidUnpaid ? 0 : 2));
    QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 作废原因 = '打印错误'")).toInt(), 5);
    // The book is no longer offered to the write-off.
    QVERIFY(QueryWriteOffBooks(t.db(), filter()).isEmpty());
}

void TstWriteOff::refusals_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<int>("reason");
    QTest::newRow("unpaid pre-issued") << 0 << int(WriteOffRefused::UnpaidPreIssued);
    QTest::newRow("bill issued after the query") << 1 << int(WriteOffRefused::CountsChanged);
    QTest::newRow("not used up") << 2 << int(WriteOffRefused::NotUsedUp);
    QTest::newRow("line closed meanwhile") << 3 << int(WriteOffRefused::NotIssued);
}

void TstWriteOff::refusals()
{
    QFETCH(int, change);
    QFETCH(int, reason);
    TestDatabase t;
    seedCompany(t);
    usedUpBook(t, QStringLiteral("A1"));
    exampleBook(t, QStringLiteral("B1"));
    const QList<WriteOffBook> books = QueryWriteOffBooks(t.db(), filter());
    WriteOffOptions o = options(true, true, true);
    if (change == 0)
        o.voidUnpaid = false;
    else if (change == 1)
        issueBills(t, QStringLiteral("B1"), 40, 40);
    else if (change == 2)
        o.usedUpOnly = true;
    else
        t.exec(QStringLiteral("UPDATE 票据领用清单 SET 归还日期 = '2024-05-01' WHERE 入库单编号 = 'B1'"));
    const QString before = dumpTables(t);
    try {
        ExecuteWriteOff(t.db(), requestFor(t, books, o));
        QFAIL("the write-off went through");
    } catch (const WriteOffRefused &e) {
        QCOMPARE(int(e.reason()), reason);
        QCOMPARE(e.subject(), QStringLiteral("B1"));
        QVERIFY(e.message().contains(QStringLiteral("B1")));
    }
    QCOMPARE(dumpTables(t), before);
}

void TstWriteOff::faultAtEveryWriteLeavesNothing()
{
    TestDatabase t;
    seedCompany(t);
    exampleBook(t, QStringLiteral("B1"));
    usedUpBook(t, QStringLiteral("B2"));
    t.exec(QStringLiteral("CREATE TABLE fault_count (n INTEGER, fail_at INTEGER)"));
    t.exec(QStringLiteral("INSERT INTO fault_count VALUES (0, 0)"));
    const QStringList triggers = {QStringLiteral("INSERT ON 票据核销记录"), QStringLiteral("INSERT ON 票据核销"),
                                  QStringLiteral("UPDATE ON 票据"), QStringLiteral("UPDATE ON 票据领用清单"),
                                  QStringLiteral("UPDATE ON 票据入库单")};
    for (int i = 0; i < triggers.size(); ++i)
        t.exec(QStringLiteral("CREATE TRIGGER fault_%1 BEFORE %2 BEGIN"
                              " UPDATE fault_count SET n = n + 1;"
                              " SELECT RAISE(ABORT, 'injected fault') FROM fault_count WHERE n = fail_at; END")
                   .arg(i)
                   .arg(triggers.at(i)));
    const QList<WriteOffBook> books = QueryWriteOffBooks(t.db(), filter());
    QCOMPARE(books.size(), 2);
    const QString before = dumpTables(t);
    int failures = 0;
    for (int n = 1;; ++n) {
        t.exec(QStringLiteral("UPDATE fault_count SET n = 0, fail_at = ?"), {n});
        try {
            ExecuteWriteOff(t.db(), requestFor(t, books, options(true, true, true)));
            break;
        } catch (const DbError &e) {
            QVERIFY2(e.description().contains(QStringLiteral("injected fault")), qPrintable(e.description()));
            QCOMPARE(dumpTables(t), before);
            ++failures;
        }
        QVERIFY(n < 500);
    }
    // Every row written is a write: header, two lines, two book states, two issue lines and the bills.
    QVERIFY2(failures > 40, qPrintable(QString::number(failures)));
    QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据核销")).toInt(), 2);
}

void TstWriteOff::numbering()
{
    QCOMPARE(FormatWriteOffNumber(QStringLiteral("HX"), 7), QStringLiteral("HX00007"));
    QCOMPARE(FormatWriteOffNumber(QString(), 123456), QStringLiteral("123456"));
    QCOMPARE(SplitWriteOffNumber(QStringLiteral("HX-2024-017")).prefix, QStringLiteral("HX-2024-"));
    QCOMPARE(SplitWriteOffNumber(QStringLiteral("HX-2024-017")).serial, 17);
    QCOMPARE(SplitWriteOffNumber(QStringLiteral("ABC")).serial, 0);

    TestDatabase t;
    seedCompany(t);
    QCOMPARE(ProposeWriteOffNumber(t.db(), QString(), true).number(), QStringLiteral("00001"));
    // Without a dated record, the first proposal takes the prefix of the highest serial.
    t.exec(QStringLiteral("INSERT INTO 票据核销记录 (核销记录编号, 流水号, 字) VALUES ('ND00007', 7, 'ND'),"
                          " ('MD00003', 3, 'MD')"));
    QCOMPARE(ProposeWriteOffNumber(t.db(), QString(), true).number(), QStringLiteral("ND00008"));
    t.exec(QStringLiteral("DELETE FROM 票据核销记录"));
    t.exec(
        QStringLiteral("INSERT INTO 票据核销记录 (核销记录编号, 核销日期, 流水号, 字) VALUES"
                       " ('HX00004', '2024-05-01 00:00:00', 4, 'HX'), ('QT00009', '2024-04-01 00:00:00', 9, 'QT'),"
                       " ('HX00002', '2024-05-01 00:00:00', 2, 'HX'), ('00003', '2024-03-01 00:00:00', NULL, NULL)"));
    // The first proposal takes the prefix of the most recent record; then the box rules.
    QCOMPARE(ProposeWriteOffNumber(t.db(), QString(), true).number(), QStringLiteral("HX00005"));
    QCOMPARE(ProposeWriteOffNumber(t.db(), QStringLiteral("QT"), true).number(), QStringLiteral("QT00010"));
    QCOMPARE(ProposeWriteOffNumber(t.db(), QString(), false).number(), QStringLiteral("00001"));
    QCOMPARE(ProposeWriteOffNumber(t.db(), QStringLiteral("NEW"), false).number(), QStringLiteral("NEW00001"));
}

void TstWriteOff::proposalReadsOneIndexEntry_data()
{
    QTest::addColumn<QString>("prefixBox");
    QTest::addColumn<bool>("firstProposal");
    QTest::addColumn<QString>("number");
    QTest::newRow("no prefix, Null or empty") << "" << false << "05002";
    QTest::newRow("a prefix of many records") << "QT" << false << "QT05001";
    QTest::newRow("a prefix with a Null serial") << "HX" << false << "HX00005";
    QTest::newRow("a new prefix") << "NEW" << false << "NEW00001";
    QTest::newRow("the first proposal: the latest record's prefix") << "" << true << "HX00005";
}

// The window proposes a number after every book query: the next serial of the prefix is read from the index on
// (字, 流水号), not from every record of the prefix or of the table; the latest record, whose prefix the first
// proposal takes, through the index on the date.
void TstWriteOff::proposalReadsOneIndexEntry()
{
    QFETCH(QString, prefixBox);
    QFETCH(bool, firstProposal);
    QFETCH(QString, number);
    TestDatabase t;
    seedCompany(t);
    t.exec(QStringLiteral("INSERT INTO 票据核销记录 (核销记录编号, 核销日期, 流水号, 字)"
                          " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)"
                          " SELECT 'QT' || i, '2024-05-01 00:00:00', i, 'QT' FROM n UNION ALL"
                          " SELECT 'N' || i, '2024-05-01 00:00:00', i, NULL FROM n"));
    t.exec(QStringLiteral("INSERT INTO 票据核销记录 (核销记录编号, 核销日期, 流水号, 字) VALUES"
                          " ('05001', '2024-05-02 00:00:00', 5001, ''), ('HX00004', '2024-05-03 00:00:00', 4, 'HX'),"
                          " ('HX-OLD', '2024-04-01 00:00:00', NULL, 'HX')"));
    qint64 steps = 0;
    auto *handle = static_cast<sqlite3 *>(Db::sqliteHandle(t.db()));
    QVERIFY(handle);
    QCOMPARE(sqlite3_trace_v2(handle, SQLITE_TRACE_PROFILE, addSteps, &steps), SQLITE_OK);
    const QString proposed = ProposeWriteOffNumber(t.db(), prefixBox, firstProposal).number();
    sqlite3_trace_v2(handle, 0, nullptr, nullptr);
    QCOMPARE(proposed, number);
    // A read of the prefix's records takes several steps a record, thousands here.
    QVERIFY2(steps > 0 && steps < 200, qPrintable(QString::number(steps)));
}

void TstWriteOff::typedNumber()
{
    TestDatabase t;
    seedCompany(t);
    usedUpBook(t, QStringLiteral("A1"));
    usedUpBook(t, QStringLiteral("A2"));
    QList<WriteOffBook> books = QueryWriteOffBooks(t.db(), filter());
    WriteOffRequest r = requestFor(t, {books.at(0)});
    r.numberBox = QStringLiteral("SP-0042");
    const WriteOffResult res = ExecuteWriteOff(t.db(), r);
    QCOMPARE(res.number, QStringLiteral("SP-0042"));
    QCOMPARE(t.scalar(QStringLiteral("SELECT 字 || '/' || 流水号 FROM 票据核销记录")).toString(),
             QStringLiteral("SP-/42"));
    // A typed number in use is refused; nothing written.
    books = QueryWriteOffBooks(t.db(), filter());
    r = requestFor(t, books);
    r.numberBox = QStringLiteral("sp-0042");
    const QString before = dumpTables(t);
    QVERIFY_THROWS_EXCEPTION(WriteOffRefused, ExecuteWriteOff(t.db(), r));
    QCOMPARE(dumpTables(t), before);
}

void TstWriteOff::numberTakenAtTheInsert_data()
{
    QTest::addColumn<QString>("numberBox");
    QTest::addColumn<QString>("written");
    QTest::newRow("the proposal: the next serial") << "HX00001"
                                                   << "HX00002";
    QTest::newRow("a typed number: refused") << "SP-0042"
                                             << "";
}

// Another workstation takes the number between the check that it is free and the record's insert: the key refuses
// the insert; a proposed number moves on to the next serial, a typed one is refused and nothing is written.
void TstWriteOff::numberTakenAtTheInsert()
{
    QFETCH(QString, numberBox);
    QFETCH(QString, written);
    TestDatabase t;
    seedCompany(t);
    usedUpBook(t, QStringLiteral("A1"));
    t.exec(QStringLiteral("CREATE TRIGGER taken BEFORE INSERT ON 票据核销记录 WHEN NEW.核销记录编号 = '%1'"
                          " BEGIN SELECT RAISE(ABORT, 'UNIQUE constraint failed: 票据核销记录.核销记录编号'); END")
               .arg(numberBox));
    WriteOffRequest r = requestFor(t, QueryWriteOffBooks(t.db(), filter()));
    r.numberBox = numberBox;
    const QString before = dumpTables(t);
    if (written.isEmpty()) {
        try {
            ExecuteWriteOff(t.db(), r);
            QFAIL("not refused");
        } catch (const WriteOffRefused &e) {
            QCOMPARE(e.reason(), WriteOffRefused::NumberTaken);
            QCOMPARE(e.subject(), numberBox);
        }
        QCOMPARE(dumpTables(t), before);
        return;
    }
    QCOMPARE(ExecuteWriteOff(t.db(), r).number, written);
    QCOMPARE(t.scalar(QStringLiteral("SELECT 核销记录编号 FROM 票据核销记录")).toString(), written);
    QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据核销 WHERE 核销记录编号 = ?"), {written}).toInt(), 1);
}

void TstWriteOff::twoWriteOffsGetDistinctNumbers()
{
    TestDatabase t;
    seedCompany(t);
    usedUpBook(t, QStringLiteral("A1"));
    usedUpBook(t, QStringLiteral("A2"), 5, QStringLiteral("0102"));
    // Both workstations were shown the same proposal.
    const QList<WriteOffBook> first = QueryWriteOffBooks(t.db(), filter());
    const QList<WriteOffBook> second = QueryWriteOffBooks(t.db(), filter(QStringLiteral("0102")));
    const WriteOffRequest a = requestFor(t, first);
    WriteOffRequest b = requestFor(t, second);
    b.departmentCode = QStringLiteral("0102");
    QCOMPARE(a.numberBox, b.numberBox);
    QSqlDatabase other = QSqlDatabase::cloneDatabase(t.db(), QStringLiteral("second_workstation"));
    QVERIFY(other.open());
    const WriteOffResult ra = ExecuteWriteOff(t.db(), a);
    const WriteOffResult rb = ExecuteWriteOff(other, b);
    other.close();
    QCOMPARE(ra.number, QStringLiteral("HX00001"));
    QCOMPARE(rb.number, QStringLiteral("HX00002"));
    QCOMPARE(rb.serial, 2);
    QCOMPARE(t.scalar(QStringLiteral("SELECT 流水号 FROM 票据核销记录 WHERE 核销记录编号 = 'HX00002'")).toInt(), 2);
}

void TstWriteOff::thousandAndOneBooksOneRecord()
{
    TestDatabase t;
    seedCompany(t);
    {
        Transaction tx(t.db());
        for (int i = 0; i < 1001; ++i)
            usedUpBook(t, QStringLiteral("K%1").arg(i, 4, 10, QLatin1Char('0')), 1);
        tx.commit();
    }
    const QList<WriteOffBook> books = QueryWriteOffBooks(t.db(), filter());
    QCOMPARE(books.size(), 1001);
    const WriteOffResult r = ExecuteWriteOff(t.db(), requestFor(t, books, options(false, false, true)));
    QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据核销记录")).toInt(), 1);
    QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据核销 WHERE 核销记录编号 = ?"), {r.number}).toInt(),
             1001);
    QCOMPARE(t.scalar(QStringLiteral("SELECT 核销数量 || '/' || 开票金额 FROM 票据核销记录")).toString(),
             QStringLiteral("1001/1101.1"));
}

void TstWriteOff::undoRestoresRows_data()
{
    QTest::addColumn<bool>("unnumbered"); // the bills carry no record number, as those stamped before they did
    QTest::newRow("bills carry the record's number") << false;
    QTest::newRow("bills stamped before they carried one") << true;
}

void TstWriteOff::undoRestoresRows()
{
    QFETCH(bool, unnumbered);
    TestDatabase t;
    seedCompany(t);
    exampleBook(t, QStringLiteral("B1"));
    usedUpBook(t, QStringLiteral("B2"));
    exampleBook(t, QStringLiteral("B3"), false);
    // An earlier write-off of B2's first bill stays.
    t.exec(QStringLiteral("UPDATE 票据 SET 核销日期 = '2024-01-01 00:00:00', 核销人 = 'E9' WHERE 入库单编号 = 'B2'"
                          " AND 票据编号 = '0001'"));
    const QString before = dumpTables(t);
    const QList<WriteOffBook> books = QueryWriteOffBooks(t.db(), filter());
    QCOMPARE(books.size(), 3);
    const WriteOffResult r = ExecuteWriteOff(t.db(), requestFor(t, books, options(true, true, true)));
    QVERIFY(dumpTables(t) != before);
    // Every bill the write-off stamped (issued ones and the ones it voided) carries its number.
    QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 核销记录号 = ?"), {r.number}).toInt(),
             45 + 4 + 45); // B2's first bill was written off before
    if (unnumbered)
        t.exec(QStringLiteral("UPDATE 票据 SET 核销记录号 = NULL"));
    QCOMPARE(WriteOffUndoQuestion(3),
             QStringLiteral("您确定要撤销已核销的 3 本票据吗？\n核销时作废的票据将同时恢复为未作废。"));
    const WriteOffUndoResult u = UndoWriteOff(t.db(), r.number);
    QCOMPARE(int(u.outcome), int(WriteOffUndoOutcome::Undone));
    QCOMPARE(u.message, QStringLiteral("已恢复被撤销的票据本！"));
    QCOMPARE(dumpTables(t), before);
}

void TstWriteOff::undoOfSecondSameDayWriteOffKeepsTheFirst_data()
{
    QTest::addColumn<bool>("secondVoidsUnused");
    QTest::addColumn<bool>("firstUnnumbered"); // the first write-off's bills stamped before bills carried a number
    QTest::newRow("plain") << false << false;
    QTest::newRow("second voids the unused bills") << true << false;
    QTest::newRow("first stamped before bills carried a number") << false << true;
}

void TstWriteOff::undoOfSecondSameDayWriteOffKeepsTheFirst()
{
    QFETCH(bool, secondVoidsUnused);
    QFETCH(bool, firstUnnumbered);
    TestDatabase t;
    seedCompany(t);
    // B1: 10 bills, 5 issued; written off without return or voiding, so it goes back to stock.
    issueBook(t, QStringLiteral("B1"), QStringLiteral("A"), QStringLiteral("0101"), QStringLiteral("0001"), 10);
    issueBills(t, QStringLiteral("B1"), 1, 5);
    const WriteOffResult first =
        ExecuteWriteOff(t.db(), requestFor(t, QueryWriteOffBooks(t.db(), filter()), options(false, false, false)));
    QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 核销日期 IS NOT NULL")).toInt(), 5);
    if (firstUnnumbered)
        t.exec(QStringLiteral("UPDATE 票据 SET 核销记录号 = NULL"));
    // Issued again the same day, two more bills used, and written off again by the same operator on the same date.
    t.exec(QStringLiteral("UPDATE 票据入库单 SET 状态 = '领用' WHERE 入库单编号 = 'B1'"));
    t.exec(QStringLiteral("INSERT INTO 票据领用记录 (票据领用记录编号, 管理人ID, 领用日期, 领用部门代号) VALUES"
                          " ('PL-9', 1, '2024-06-30 00:00:00', '0101')"));
    t.exec(QStringLiteral("INSERT INTO 票据领用清单 (领用记录编号, 入库单编号) VALUES ('PL-9', 'B1')"));
    issueBills(t, QStringLiteral("B1"), 6, 7);
    const QString before = dumpTables(t);
    const WriteOffResult second = ExecuteWriteOff(
        t.db(), requestFor(t, QueryWriteOffBooks(t.db(), filter()), options(secondVoidsUnused, false, false)));
    QVERIFY(second.number != first.number);
    QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 核销日期 IS NOT NULL")).toInt(),
             secondVoidsUnused ? 10 : 7);

    const WriteOffUndoResult u = UndoWriteOff(t.db(), second.number);
    QCOMPARE(int(u.outcome), int(WriteOffUndoOutcome::Undone));
    // Exactly the second write-off's bills are reverted: the first's five keep their stamps.
    QCOMPARE(dumpTables(t), before);
    QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 核销日期 = '2024-06-30 00:00:00'"
                                     " AND 核销人 = 'E1' AND 票据编号 <= '0005'"))
                 .toInt(),
             5);
}

void TstWriteOff::undoRefusals_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<int>("outcome");
    QTest::newRow("later write-off") << 0 << int(WriteOffUndoOutcome::LaterWriteOff);
    QTest::newRow("issued again") << 1 << int(WriteOffUndoOutcome::IssuedAgain);
    QTest::newRow("state changed") << 2 << int(WriteOffUndoOutcome::StateChanged);
}

void TstWriteOff::undoRefusals()
{
    QFETCH(int, change);
    QFETCH(int, outcome);
    TestDatabase t;
    seedCompany(t);
    usedUpBook(t, QStringLiteral("B1"));
    usedUpBook(t, QStringLiteral("B2"));
    // Without return or voiding: the books go back to stock.
    const WriteOffResult first =
        ExecuteWriteOff(t.db(), requestFor(t, QueryWriteOffBooks(t.db(), filter()), options(false, false, false)));
    if (change <= 1) {
        // B2 issued again...
        t.exec(QStringLiteral("UPDATE 票据入库单 SET 状态 = '领用' WHERE 入库单编号 = 'B2'"));
        t.exec(QStringLiteral("INSERT INTO 票据领用记录 (票据领用记录编号, 管理人ID, 领用日期, 领用部门代号) VALUES"
                              " ('PL-9', 1, '2024-07-01 00:00:00', '0101')"));
        t.exec(QStringLiteral("INSERT INTO 票据领用清单 (领用记录编号, 入库单编号) VALUES ('PL-9', 'B2')"));
        if (change == 0) {
            // ... and written off again.
            WriteOffRequest r = requestFor(t, QueryWriteOffBooks(t.db(), filter()), options(false, false, true));
            r.date = QDate(2024, 7, 2);
            ExecuteWriteOff(t.db(), r);
        }
    } else {
        t.exec(QStringLiteral("UPDATE 票据入库单 SET 状态 = '核销' WHERE 入库单编号 = 'B2'"));
    }
    const QString before = dumpTables(t);
    const WriteOffUndoResult u = UndoWriteOff(t.db(), first.number);
    QCOMPARE(int(u.outcome), outcome);
    QCOMPARE(u.book, QStringLiteral("B2"));
    QVERIFY(u.message.contains(QStringLiteral("B2")));
    QCOMPARE(dumpTables(t), before);
}

void TstWriteOff::recordsList()
{
    TestDatabase t;
    seedCompany(t);
    t.exec(QStringLiteral(
        "INSERT INTO 票据核销记录 (核销记录编号, 管理人ID, 核销部门代号, 核销日期, 核销数量, 开票金额, 核销人) VALUES"
        " ('R1', 1, '0101', '2024-06-30 17:45:00', 2, 12.5, 'E1'),"
        " ('R2', 1, '0101', '2024-06-01 00:00:00', 1, 3, '超级用户'),"
        " ('R3', 1, 'GONE', '2024-06-15 00:00:00', 1, 3, 'E1'),"
        " ('R4', 2, '0101', '2024-06-15 00:00:00', 1, 3, 'E1'),"
        " ('R5', 1, '0101', '2024-07-01 00:00:00', 1, 3, 'E1')"));
    RecordListFilter f;
    f.groupId = 1;
    f.from = QDate(2024, 6, 1);
    f.to = QDate(2024, 6, 30);
    int found = 0;
    const GridRows rows = ReadWriteOffRecordList(t.db(), f, nullptr, QStringLiteral("R2"), &found);
    QCOMPARE(GridRowsLists(rows), (QList<QStringList>{{"1", "R1", "2024/06/30", "财务部", "张三", "2", "12.50"},
                                                      {"2", "R2", "2024/06/01", "财务部", "超级用户", "1", "3.00"},
                                                      {"3", "R3", "2024/06/15", "GONE", "张三", "1", "3.00"}}));
    QCOMPARE(found, 1);
    ReadWriteOffRecordList(t.db(), f, nullptr, QStringLiteral("R4"), &found); // another group's
    QCOMPARE(found, -1);
    f.departmentCode = QStringLiteral("0101");
    QCOMPARE(ReadWriteOffRecordList(t.db(), f).rows(), 2);

    // The books of a record, a custom-format type by its name.
    issueBook(t, QStringLiteral("Z-1"), QStringLiteral("Z1"), QStringLiteral("0101"), QStringLiteral("01"), 2);
    t.exec(QStringLiteral("INSERT INTO 票据核销 (核销记录编号, 入库单编号, 核销份数, 开票份数, 作废份数, 未用份数,"
                          " 开票金额合计, 预开份数, 预开金额合计) VALUES ('R1', 'Z-1', 2, 2, 0, 0, 7.5, 0, NULL)"));
    const QList<WriteOffRecordBook> books = QueryWriteOffRecordBooks(t.db(), QStringLiteral("R1"));
    QCOMPARE(books.size(), 1);
    QCOMPARE(books.first().typeName, QStringLiteral("自定义收据"));
    QCOMPARE(books.first().rangeText(), QStringLiteral("01-02"));
    QCOMPARE(books.first().issuedAmount, QStringLiteral("7.50"));
    QCOMPARE(books.first().unpaidAmount, QStringLiteral("0"));
}

void TstWriteOff::recordsListReadsTheGroupsRecordsOnly()
{
    TestDatabase t;
    seedCompany(t);
    // Another group's many records in the same period, and one record of the group among them.
    t.exec(QStringLiteral(
        "INSERT INTO 票据核销记录 (核销记录编号, 管理人ID, 核销部门代号, 核销日期, 核销数量, 开票金额, 核销人)"
        " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)"
        " SELECT 'O' || i, 2, '0101', '2024-06-' || printf('%02d', 1 + i % 30) || ' 00:00:00', 1, 1, 'E1' FROM n"));
    t.exec(
        QStringLiteral("INSERT INTO 票据核销记录 (核销记录编号, 管理人ID, 核销部门代号, 核销日期, 核销数量, 开票金额,"
                       " 核销人) VALUES ('R1', 1, '0101', '2024-06-15 00:00:00', 1, 1, 'E1')"));
    for (const bool byDepartment : {false, true}) {
        // The group's records are found through the group and its dates, not among every record of the period.
        const UnrecordedStatements plan;
        SqlQuery q(t.db(),
                   QStringLiteral("EXPLAIN QUERY PLAN ") + WriteOffRecordListSql(dialectOf(t.db()), byDepartment));
        q.bind(1).bind(QStringLiteral("2024-06-01 00:00:00")).bind(QStringLiteral("2024-07-01 00:00:00"));
        if (byDepartment)
            q.bind(QStringLiteral("0101"));
        q.exec();
        QStringList steps;
        while (q.next())
            steps << q.text(3);
        const QString text = steps.join(QLatin1Char('\n'));
        QVERIFY2(text.contains(QStringLiteral("ix_票据核销记录_组 (管理人ID=? AND 核销日期>? AND 核销日期<?)")),
                 qPrintable(text));
    }
    RecordListFilter f;
    f.groupId = 1;
    f.from = QDate(2024, 6, 1);
    f.to = QDate(2024, 6, 30);
    const GridRows rows = ReadWriteOffRecordList(t.db(), f);
    QCOMPARE(rows.rows(), 1);
    QCOMPARE(rows.text(0, WriteOffRecordColumns::Record), QStringLiteral("R1"));

    // A database made before the index is given it when the program opens it.
    t.exec(QStringLiteral("DROP INDEX ix_票据核销记录_组"));
    t.installAsSession();
    SqlQuery index(sharedDb());
    index.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = 'ix_票据核销记录_组'"));
    QVERIFY(index.first());
    QVERIFY2(index.text(0).contains(QStringLiteral("(管理人ID, 核销日期)")), qPrintable(index.text(0)));
}

void TstWriteOff::recordListWidthsAsTheGridMeasureThem_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("as seeded") << "";
    QTest::newRow("a long record number")
        << "UPDATE 票据核销记录 SET 核销记录编号 = 'HX-2024-0000000042' WHERE 核销记录编号 = 'R2'";
    QTest::newRow("a long department name")
        << "UPDATE 职能部门new SET 职能部门名称 = '财务部票据组东区分组' WHERE 职能部门编号 = '0101'";
    QTest::newRow("a department without a row, its code long")
        << "UPDATE 票据核销记录 SET 核销部门代号 = 'GONE-GONE-GONE' WHERE 核销记录编号 = 'R3'";
    QTest::newRow("an operator without a staff row")
        << "UPDATE 票据核销记录 SET 核销人 = '超级用户超级用户' WHERE 核销记录编号 = 'R1'";
    QTest::newRow("a long name") << "UPDATE 员工档案 SET 姓名 = '欧阳东方明珠' WHERE 工号 = 'E1'";
    QTest::newRow("a hundred records, three digits of 序")
        << "INSERT INTO 票据核销记录 (核销记录编号, 管理人ID, 核销部门代号, 核销日期, 核销数量, 开票金额, 核销人)"
           " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)"
           " SELECT 'M' || i, 1, '0101', '2024-06-02 00:00:00', 1, 1, 'E1' FROM n";
}

void TstWriteOff::recordListWidthsAsTheGridMeasureThem()
{
    QFETCH(QString, change);
    TestDatabase t;
    seedCompany(t);
    t.exec(QStringLiteral(
        "INSERT INTO 票据核销记录 (核销记录编号, 管理人ID, 核销部门代号, 核销日期, 核销数量, 开票金额, 核销人) VALUES"
        " ('R1', 1, '0101', '2024-06-30 17:45:00', 2, 12.5, 'E1'),"
        " ('R2', 1, '0101', '2024-06-01 00:00:00', 1, 3, '超级用户'),"
        " ('R3', 1, 'GONE', '2024-06-15 00:00:00', 1, 3, 'E1')"));
    if (!change.isEmpty())
        t.exec(change);
    RecordListFilter f;
    f.groupId = 1;
    f.from = QDate(2024, 6, 1);
    f.to = QDate(2024, 6, 30);
    const auto measure = [](const QString &text) { return 100.0 * text.size(); };
    FlexGridModel grid;
    FillGrid(grid, {QStringLiteral("序\t编号\t核销日期\t核销部门\t核销人\t数量\t开票金额")}, 1,
             {10, 10, 10, 10, 10, 10, 10});
    const QList<int> before{10, 10, 10, 10, 10, 10, 10};
    ListWidths widths = WriteOffRecordListWidths(grid, measure);
    FillRecordListGrid(grid, ReadWriteOffRecordList(t.db(), f, &widths), widths);
    QVERIFY(grid.Rows() > 2);
    GridWidening how;
    how.lastCol = WriteOffRecordColumns::Operator;
    how.margin = 150;
    how.rounding = GridWidening::Rounding::Down;
    how.skipEmpty = false;
    QCOMPARE(ColWidths(grid), WidthsMeasuredOver(grid, before, measure, how));
}

void TstWriteOff::bookRowsAsTheListShowsThem_data()
{
    QTest::addColumn<int>("widest"); // the book whose texts are the widest of their columns; -1 for none
    QTest::newRow("as they come") << -1;
    QTest::newRow("the first book the widest") << 0;
    QTest::newRow("the last book the widest") << 2;
}

void TstWriteOff::bookRowsAsTheListShowsThem()
{
    QFETCH(int, widest);
    QList<WriteOffBook> books;
    for (int i = 0; i < 3; ++i) {
        WriteOffBook b;
        b.bookNumber = QStringLiteral("B%1").arg(i + 1);
        b.typeName = QStringLiteral("收据");
        if (i != 1)
            b.issueDate = QDateTime(QDate(2024, 3, i + 1), QTime(9, 30));
        b.firstNumber = QStringLiteral("0001");
        b.lastNumber = QStringLiteral("0050");
        b.billCount = 50;
        b.issued = 40 - i;
        b.voided = i;
        b.unused = 10;
        b.issuedAmount = Money::fromInt(100 * (i + 1));
        b.unpaid = i;
        b.unpaidAmount = Money::fromInt(i);
        b.writtenOff = 0;
        b.approvedVouchers = 3;
        b.issueLineId = 7 + i;
        books << b;
    }
    if (widest >= 0) {
        WriteOffBook &b = books[widest];
        b.bookNumber = QStringLiteral("PJ01-0000123456789");
        b.typeName = QStringLiteral("增值税普通发票（卷式）");
        b.firstNumber = QStringLiteral("00000000000000000001");
        b.lastNumber = QStringLiteral("00000000000000000100");
        b.billCount = b.issued = b.voided = b.unused = b.unpaid = b.writtenOff = b.approvedVouchers = 123456;
        b.issuedAmount = Money::fromInt(-12345678);
        b.unpaidAmount = Money::fromInt(98765432);
        b.issueLineId = 1234567890;
    }
    const auto measure = [](const QString &text) { return 100.0 * text.size(); };
    GridWidening how;
    how.lastCol = 16;
    how.rounding = GridWidening::Rounding::Down;
    how.skipEmpty = false;
    ListWidths widths(measure, how);
    GridRows rows = WriteOffBookGridRows(books, &widths);
    QCOMPARE(rows.rows(), 3);
    for (int i = 2; i >= 0; --i) {
        const WriteOffBook &b = books.at(i);
        const QStringList want{QString::number(i + 1),
                               QString(),
                               b.bookNumber,
                               b.typeName,
                               b.issueDate.isValid() ? b.issueDate.toString(QStringLiteral("yyyy-MM-dd")) : QString(),
                               b.firstNumber,
                               b.lastNumber,
                               QString::number(b.billCount),
                               QString::number(b.issued),
                               QString::number(b.voided),
                               QString::number(b.unused),
                               WriteOffAmountText(b.issuedAmount),
                               QString::number(b.unpaid),
                               WriteOffAmountText(b.unpaidAmount),
                               QString::number(b.writtenOff),
                               QString::number(b.approvedVouchers),
                               QStringLiteral("…"),
                               QString::number(b.issueLineId)};
        QCOMPARE(rows.row(i), want);
    }
    QCOMPARE(rows.text(1, 4), QString()); // no issue date

    FlexGridModel grid;
    const QList<int> before = NarrowGrid(grid, rows.cols());
    FillGridRows(grid, std::move(rows));
    widths.widen(grid);
    QCOMPARE(ColWidths(grid), WidthsMeasuredOver(grid, before, measure, how));
}

QTEST_GUILESS_MAIN(TstWriteOff)
#include "tst_writeoff.moc"
