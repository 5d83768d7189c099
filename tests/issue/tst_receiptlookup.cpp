// Who received a bill or a book: by bill number through its book, or by book number; the latest issue of the
// group first; other groups, books never issued, numbers with a blank, missing staff and departments.

#include "ReceiptLookup.h"
#include "TestDatabase.h"

#include <QtTest>

namespace {

// Books: B1 (bills 0001-0003) issued by group 1 in PL-1 to D1/E1 on 2026-03-01, returned and issued again in
// PL-3 to D2/X9 (no staff row) on 2026-05-01 10:30; B2 (bill 0009)
// issued by group 2 in PL-2; B3 never issued; B'4 issued by group 1 in PL-4 to D9 (no department row); B5
// (bill 0001) issued by group 1 in PL-5 to D1/E2 on 2026-04-01.
void seed(TestDatabase &t)
{
    // Only D1 and D2 get department rows. PL-4 names D9, which has none, so the lookup of book B'4
    // finds nothing.
    t.exec("INSERT INTO 职能部门new (职能部门编号, 职能部门名称) VALUES ('D1', '第一管理处'), ('D2', '第二管理处')");
    // Only E1 and E2 get staff rows. PL-3's recipient X9 has none, which yields an empty recipient
    // name rather than no result.
    t.exec("INSERT INTO 员工档案 (工号, 姓名) VALUES ('E1', '张三'), ('E2', '李四')");
    // 管理人ID is the group the lookup filters by. PL-2 belongs to group 2 and every other issue to
    // group 1.
    t.exec("INSERT INTO 票据领用记录 (票据领用记录编号, 管理人ID, 领用日期, 领用部门代号, 领用人代号, 领用数量) VALUES"
           " ('PL-1', 1, '2026-03-01 00:00:00', 'D1', 'E1', 1),"
           " ('PL-2', 2, '2026-03-02 00:00:00', 'D1', 'E1', 1),"
           " ('PL-3', 1, '2026-05-01 10:30:00', 'D2', 'X9', 1),"
           " ('PL-4', 1, '2026-03-04 00:00:00', 'D9', 'E1', 1),"
           " ('PL-5', 1, '2026-04-01 00:00:00', 'D1', 'E2', 1)");
    // B1 appears twice. PL-1 carries write-off and return dates of 2026-04-15, and PL-3 issues the
    // book again; the expected rows report the later PL-3 issue. 'B''4' is SQL quoting for the
    // book number B'4.
    t.exec("INSERT INTO 票据领用清单 (领用记录编号, 入库单编号, 领用份数, 起始编号, 核销日期, 归还日期) VALUES"
           " ('PL-1', 'B1', 3, '1', '2026-04-15 00:00:00', '2026-04-15 00:00:00'),"
           " ('PL-2', 'B2', 2, '1', NULL, NULL),"
           " ('PL-3', 'B1', 3, '1', NULL, NULL),"
           " ('PL-4', 'B''4', 1, '1', NULL, NULL),"
           " ('PL-5', 'B5', 1, '1', NULL, NULL)");
    // Bill number 0001 exists in both B1 and B5. Bill 0100 belongs to B3, which has no issue row.
    t.exec("INSERT INTO 票据 (入库单编号, 票据编号) VALUES ('B1', '0001'), ('B1', '0002'), ('B1', '0003'),"
           " ('B2', '0009'), ('B3', '0100'), ('B''4', '0200'), ('B5', '0001')");
}

} // namespace

class TstReceiptLookup : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { UseIsolatedSettings(); }
    void lookup_data();
    void lookup();
    void dateText_data();
    void dateText();
};

void TstReceiptLookup::lookup_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("number");
    QTest::addColumn<qint64>("group");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("department");
    QTest::addColumn<QString>("recipient");
    QTest::addColumn<QDateTime>("date");
    // The mode travels through the data table as an int and is turned back into ReceiptLookupMode
    // in lookup().
    const int bill = int(ReceiptLookupMode::Bill), book = int(ReceiptLookupMode::Book);
    const QDateTime reissued(QDate(2026, 5, 1), QTime(10, 30));
    QTest::newRow("bill in a book issued twice: the latest issue, recipient without staff row")
        << bill << "0002" << qint64(1) << true << "第二管理处"
        << "" << reissued;
    QTest::newRow("book issued twice") << book << "B1" << qint64(1) << true << "第二管理处"
                                       << "" << reissued;
    // 0001 is in B1, last issued 2026-05-01 10:30, and in B5, issued 2026-04-01. The later date
    // picks B1's PL-3 issue, hence D2's name and no recipient name.
    QTest::newRow("bill number in two books: the later issue") << bill << "0001" << qint64(1) << true << "第二管理处"
                                                               << "" << reissued;
    QTest::newRow("book with a named recipient") << book << "B5" << qint64(1) << true << "第一管理处"
                                                 << "李四" << QDateTime(QDate(2026, 4, 1), QTime(0, 0));
    QTest::newRow("book of another group") << book << "B2" << qint64(1) << false << ""
                                           << "" << QDateTime();
    QTest::newRow("bill of another group") << bill << "0009" << qint64(1) << false << ""
                                           << "" << QDateTime();
    // The same bill looked up by group 2 yields PL-2's D1 and E1 names and its date.
    QTest::newRow("found by that group") << bill << "0009" << qint64(2) << true << "第一管理处"
                                         << "张三" << QDateTime(QDate(2026, 3, 2), QTime(0, 0));
    QTest::newRow("book never issued") << book << "B3" << qint64(1) << false << ""
                                       << "" << QDateTime();
    QTest::newRow("bill of a book never issued") << bill << "0100" << qint64(1) << false << ""
                                                 << "" << QDateTime();
    // The number is matched as given, so "B5 " with its trailing blank finds no book.
    QTest::newRow("trailing blank") << book << "B5 " << qint64(1) << false << ""
                                    << "" << QDateTime();
    // A missing staff row still gives a result, but a missing department row gives none.
    QTest::newRow("department without a row") << book << "B'4" << qint64(1) << false << ""
                                              << "" << QDateTime();
    // The quote and everything after it are part of the number searched for, so no bill matches.
    QTest::newRow("a quote is just a character") << bill << "0200' OR '1'='1" << qint64(1) << false << ""
                                                 << "" << QDateTime();
    QTest::newRow("empty number") << book << "" << qint64(1) << false << ""
                                  << "" << QDateTime();
    // Book mode looks only at book numbers, so the bill number 0001 finds nothing.
    QTest::newRow("bill number typed as book number") << book << "0001" << qint64(1) << false << ""
                                                      << "" << QDateTime();
}

void TstReceiptLookup::lookup()
{
    QFETCH(int, mode);
    QFETCH(QString, number);
    QFETCH(qint64, group);
    QFETCH(bool, found);
    QFETCH(QString, department);
    QFETCH(QString, recipient);
    QFETCH(QDateTime, date);
    // Each row gets a fresh database seeded the same way, so rows can't affect each other.
    TestDatabase t;
    seed(t);
    const auto r = LookupReceipt(t.db(), ReceiptLookupMode(mode), number, group);
    QCOMPARE(r.has_value(), found);
    // When no result is expected, the department, recipient and date columns go unchecked.
    if (!r)
        return;
    QCOMPARE(r->departmentName, department);
    QCOMPARE(r->recipientName, recipient);
    QCOMPARE(r->issueDate, date);
}

void TstReceiptLookup::dateText_data()
{
    QTest::addColumn<QDateTime>("value");
    QTest::addColumn<QString>("text");
    // At midnight the time is left out, and month and day carry no leading zero.
    QTest::newRow("midnight: the date alone") << QDateTime(QDate(2026, 3, 1), QTime(0, 0)) << "2026/3/1";
    // With a time, the hour has no leading zero, while minutes and seconds are padded to two
    // digits, as in 9:05:07.
    QTest::newRow("with a time") << QDateTime(QDate(2026, 12, 31), QTime(9, 5, 7)) << "2026/12/31 9:05:07";
    // A null QDateTime gives empty text.
    QTest::newRow("empty") << QDateTime() << "";
}

void TstReceiptLookup::dateText()
{
    QFETCH(QDateTime, value);
    QFETCH(QString, text);
    QCOMPARE(ReceiptDateText(value), text);
}

QTEST_MAIN(TstReceiptLookup)
#include "tst_receiptlookup.moc"
