// The issue records list and the books of an issue: both query forms (with and without a department), the day
// range, recipients without a staff row, line states, amounts, unknown bill types, and the grids they fill.

#include "FlexGrid.h"
#include "GridFill.h"
#include "GridFit.h"
#include "IssueRecordsQuery.h"
#include "TestDatabase.h"

#include <QtTest>

namespace {

// Gives every character a width of 100, so the expected column widths below can be worked by hand.
// For example, "2026/01/01" measures 1000 and its grid column is checked as 1000 + 110.
double fixedWidth(const QString &text)
{
    return 100.0 * text.size();
}

// Group 1 serves D1 and D2; group 2 D1. Records of group 1:
//   PL-1  D1 E1 (张三)        2026-01-01 00:00  2 books, 215.5
//   PL-2  D1 X9 (no staff)    2026-06-15 10:00  1 book
//   PL-3  D2 E2 (李四)        2026-12-31 23:59  1 book
//   PL-4  D1 E1               2027-01-01 00:00  (outside the year)
//   PL-5  D9 (no department)  2026-05-01
// and PL-6 of group 2 in D1.
void seed(TestDatabase &t)
{
    // Each department name is what the list shows in place of its code. D9, used by PL-5, has no
    // row here.
    t.exec("INSERT INTO 职能部门new (职能部门编号, 职能部门名称) VALUES ('D1', '第一管理处'), ('D2', '第二管理处')");
    // E3 has a staff row but a NULL name. It is used later to check that the recipient code is
    // shown when there is no name.
    t.exec("INSERT INTO 员工档案 (工号, 姓名) VALUES ('E1', '张三'), ('E2', '李四'), ('E3', NULL)");
    t.exec("INSERT INTO 票据类型 (票据类型代号, 票据类型) VALUES ('T1', '收款收据')");
    // The third value is the 票据管理 flag. Z2 is 0, so B3, whose type is Z2, drops out of PL-1's
    // books.
    t.exec("INSERT INTO 票据自定义格式 (编号字, 格式名称, 票据管理) VALUES ('Z1', '自定义收据', 1), ('Z2', '草稿', 0)");
    // The fields, in order, are: record number, managing group (管理人ID), issue time, department
    // code, recipient code, count and face value total.
    const char *records[][7] = {
        {"PL-1", "1", "2026-01-01 00:00:00", "D1", "E1", "2", "215.5"},
        {"PL-2", "1", "2026-06-15 10:00:00", "D1", "X9", "1", "50"},
        {"PL-3", "1", "2026-12-31 23:59:00", "D2", "E2", "1", "0"},
        {"PL-4", "1", "2027-01-01 00:00:00", "D1", "E1", "1", "1"},
        {"PL-5", "1", "2026-05-01 00:00:00", "D9", "E1", "1", "1"},
        {"PL-6", "2", "2026-05-01 00:00:00", "D1", "E1", "1", "1"},
    };
    // The group and the count are converted to integers so they bind as numbers, while the face
    // value stays text.
    for (const auto &r : records)
        t.exec("INSERT INTO 票据领用记录 (票据领用记录编号, 管理人ID, 领用日期, 领用部门代号, 领用人代号, 领用数量,"
               " 领用票面金额合计, 领用时核销, 流水号) VALUES (?, ?, ?, ?, ?, ?, ?, 0, 0)",
               {r[0], QString(r[1]).toInt(), r[2], r[3], r[4], QString(r[5]).toInt(), r[6]});
    // The fields are book number, type code, first number and last number. All four books share
    // one stock-in time and the state 领用.
    const char *books[][4] = {
        {"B1", "T1", "0000001", "0000050"},
        {"B2", "Z1", "0000051", "0000100"},
        {"B3", "Z2", "0000101", "0000150"},
        {"B4", "T1", "0000151", "0000200"},
    };
    for (const auto &b : books)
        t.exec("INSERT INTO 票据入库单 (入库单编号, 管理人ID, 票据类型编号, 份数, 起始编号, 终止编号, 入库时间, 状态)"
               " VALUES (?, 1, ?, 50, ?, ?, '2025-12-20 08:00:00', '领用')",
               {b[0], b[1], b[2], b[3]});
    // PL-1: B2 (custom format) open with no amount, B1 written off, B3 (a type nobody manages) left out.
    t.exec("INSERT INTO 票据领用清单 (领用记录编号, 入库单编号, 领用份数, 起始编号, 金额, 核销日期, 归还日期) VALUES"
           " ('PL-1', 'B2', 50, '51', NULL, NULL, NULL),"
           " ('PL-1', 'B1', 48, '3', 215.5, '2026-02-01 00:00:00', NULL),"
           " ('PL-1', 'B3', 50, '101', 10, NULL, NULL),"
           " ('PL-2', 'B4', 50, '151', 50, NULL, '2026-07-01 00:00:00')");
}

// Reads the list without asking it to record column widths.
GridRows listOf(TestDatabase &t, const RecordListFilter &filter)
{
    return ReadIssueRecordList(t.db(), filter);
}

// Collects the Record column in row order, so comparisons also check the order of the list.
QStringList numbers(const GridRows &rows)
{
    QStringList out;
    for (int r = 0; r < rows.rows(); ++r)
        out << rows.text(r, IssueRecordColumns::Record);
    return out;
}

// The list's row that shows that record, -1 for none.
int rowOf(const GridRows &rows, const QString &record)
{
    // indexOf gives -1 when no row shows the record, and that is passed through.
    return int(numbers(rows).indexOf(record));
}

} // namespace

class TstIssueRecords : public QObject {
    Q_OBJECT
private slots:
    // Switches to isolated settings once, before any test runs.
    void initTestCase() { UseIsolatedSettings(); }
    void queryForms_data();
    void queryForms();
    void recordColumns();
    void recipientWithoutStaffRowListedInBothForms();
    void valuesAreBoundNotSpliced();
    void booksOfARecord();
    void firstNumberAsTheBookWritesIt_data();
    void firstNumberAsTheBookWritesIt();
    void gridsFillAndColumnsOnlyGrow();
    void recordListWidthsAsTheGridMeasuresThem_data();
    void recordListWidthsAsTheGridMeasuresThem();
};

// Each row gives the group, the first and last day, a department code (empty selects the query
// form without a department) and the record numbers expected, in order.
void TstIssueRecords::queryForms_data()
{
    QTest::addColumn<qint64>("group");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QString>("department");
    QTest::addColumn<QStringList>("expected");
    const QDate jan1(2026, 1, 1), dec31(2026, 12, 31);
    // PL-1 at midnight on the first day and PL-3 at 23:59 on the last day are both listed. PL-4
    // falls in the next year, and PL-5 is dropped even though no department was asked for.
    QTest::newRow("whole year, no department: end days included, unknown department left out")
        << qint64(1) << jan1 << dec31 << "" << QStringList{"PL-1", "PL-2", "PL-3"};
    QTest::newRow("department D1") << qint64(1) << jan1 << dec31 << "D1" << QStringList{"PL-1", "PL-2"};
    QTest::newRow("department D2") << qint64(1) << jan1 << dec31 << "D2" << QStringList{"PL-3"};
    // "d2" still finds D2's record.
    QTest::newRow("department code compared without case") << qint64(1) << jan1 << dec31 << "d2" << QStringList{"PL-3"};
    QTest::newRow("one day") << qint64(1) << QDate(2026, 6, 15) << QDate(2026, 6, 15) << "" << QStringList{"PL-2"};
    QTest::newRow("next year") << qint64(1) << QDate(2027, 1, 1) << QDate(2027, 12, 31) << "" << QStringList{"PL-4"};
    QTest::newRow("other group") << qint64(2) << jan1 << dec31 << "" << QStringList{"PL-6"};
    QTest::newRow("group without records") << qint64(3) << jan1 << dec31 << "" << QStringList{};
    // A start after the end returns nothing rather than swapping the days.
    QTest::newRow("range the wrong way round") << qint64(1) << dec31 << jan1 << "" << QStringList{};
}

void TstIssueRecords::queryForms()
{
    QFETCH(qint64, group);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QString, department);
    QFETCH(QStringList, expected);
    TestDatabase t;
    seed(t);
    // The braces build a RecordListFilter of group, first day, last day and department, in that
    // order.
    QCOMPARE(numbers(listOf(t, {group, from, to, department})), expected);
}

void TstIssueRecords::recordColumns()
{
    TestDatabase t;
    seed(t);
    const GridRows rows = listOf(t, {1, QDate(2026, 1, 1), QDate(2026, 12, 31), QString()});
    QCOMPARE(rows.rows(), 3);
    // A row reads: 1-based sequence, record number, date as yyyy/MM/dd, department name, recipient
    // name, count, and face value with two decimals. So 215.5 becomes "215.50" and 0 becomes
    // "0.00".
    QCOMPARE(rows.row(0), (QStringList{"1", "PL-1", "2026/01/01", "第一管理处", "张三", "2", "215.50"}));
    // X9 has no staff row, so its code stands in for the name.
    QCOMPARE(rows.row(1), (QStringList{"2", "PL-2", "2026/06/15", "第一管理处", "X9", "1", "50.00"}));
    QCOMPARE(rows.row(2), (QStringList{"3", "PL-3", "2026/12/31", "第二管理处", "李四", "1", "0.00"}));
}

void TstIssueRecords::recipientWithoutStaffRowListedInBothForms()
{
    TestDatabase t;
    seed(t);
    t.exec("UPDATE 票据领用记录 SET 领用人代号 = 'E3' WHERE 票据领用记录编号 = 'PL-3'"); // staff row, no name
    // Both query forms are checked: an empty department, and D1, which PL-2 belongs to.
    for (const QString &department : {QString(), QStringLiteral("D1")}) {
        const GridRows rows = listOf(t, {1, QDate(2026, 1, 1), QDate(2026, 12, 31), department});
        const int i = rowOf(rows, QStringLiteral("PL-2"));
        // The department is printed on failure so it is clear which form lost PL-2.
        QVERIFY2(i >= 0, qPrintable(department));
        QCOMPARE(rows.text(i, IssueRecordColumns::Recipient), QStringLiteral("X9"));
    }
    const GridRows all = listOf(t, {1, QDate(2026, 1, 1), QDate(2026, 12, 31), QString()});
    // PL-3, dated 31 December, is the last row. Its recipient E3 has a NULL name, so the code is
    // shown.
    QCOMPARE(all.text(all.rows() - 1, IssueRecordColumns::Recipient), QStringLiteral("E3"));
    // A face value never set shows nothing.
    t.exec("UPDATE 票据领用记录 SET 领用票面金额合计 = NULL WHERE 票据领用记录编号 = 'PL-1'");
    // A NULL total shows as an empty cell, not "0.00".
    QCOMPARE(listOf(t, {1, QDate(2026, 1, 1), QDate(2026, 12, 31), QString()}).text(0, IssueRecordColumns::FaceValue),
             QString());
}

void TstIssueRecords::valuesAreBoundNotSpliced()
{
    TestDatabase t;
    seed(t);
    // A department code and a record number made to break out of a quoted value find nothing and fail nothing.
    QCOMPARE(listOf(t, {1, QDate(2026, 1, 1), QDate(2026, 12, 31), QStringLiteral("D1' OR '1'='1")}).rows(), 0);
    QVERIFY(QueryIssueRecordBooks(t.db(), QStringLiteral("x' OR 1=1 --")).isEmpty());
    // The doubled quote in the SQL literal stores the code O'Brien. The record number inserted
    // next is stored as PL-'7 the same way.
    t.exec("INSERT INTO 职能部门new (职能部门编号, 职能部门名称) VALUES ('O''Brien', 'Quote')");
    t.exec("INSERT INTO 票据领用记录 (票据领用记录编号, 管理人ID, 领用日期, 领用部门代号, 领用人代号, 领用数量)"
           " VALUES ('PL-''7', 1, '2026-03-03 00:00:00', 'O''Brien', 'E1', 1)");
    // One book line is enough for the books query to find the quoted record.
    t.exec("INSERT INTO 票据领用清单 (领用记录编号, 入库单编号, 领用份数, 起始编号) VALUES ('PL-''7', 'B4', 1, '1')");
    const GridRows rows = listOf(t, {1, QDate(2026, 1, 1), QDate(2026, 12, 31), QStringLiteral("O'Brien")});
    // Values containing a quote still match their own rows exactly.
    QCOMPARE(numbers(rows), QStringList{QStringLiteral("PL-'7")});
    QCOMPARE(QueryIssueRecordBooks(t.db(), QStringLiteral("PL-'7")).size(), 1);
}

void TstIssueRecords::booksOfARecord()
{
    TestDatabase t;
    seed(t);
    // B1 comes back first although its line was inserted after B2's, so the result does not follow
    // insertion order.
    const auto books = QueryIssueRecordBooks(t.db(), QStringLiteral("PL-1"));
    QCOMPARE(books.size(), 2); // B3's type is not managed as bills
    const IssueBookRow &b1 = books.at(0);
    QCOMPARE(b1.bookNumber, QStringLiteral("B1"));
    QCOMPARE(b1.typeName, QStringLiteral("收款收据"));
    // The range joins the book's first and last numbers with a hyphen.
    QCOMPARE(b1.numberRange, QStringLiteral("0000001-0000050"));
    // Only the date part of the stock-in time is kept.
    QCOMPARE(b1.stockInTime, QStringLiteral("2025-12-20"));
    QCOMPARE(b1.billCount, QStringLiteral("48"));
    QCOMPARE(b1.firstNumber, QStringLiteral("0000003")); // stored as 3, shown as the book numbers its bills
    // Book amounts keep their stored form, "215.5", unlike the two-decimal list column.
    QCOMPARE(b1.amount, QStringLiteral("215.5"));
    QCOMPARE(b1.state, QStringLiteral("已核销并归还")); // written off, not yet returned
    const IssueBookRow &b2 = books.at(1);
    QCOMPARE(b2.typeName, QStringLiteral("自定义收据"));
    // A NULL amount reads "0" here, while the list shows an empty cell for a NULL face value.
    QCOMPARE(b2.amount, QStringLiteral("0"));
    // With neither a write-off date nor a return date, the line is 使用中.
    QCOMPARE(b2.state, QStringLiteral("使用中"));
    // Returned without a write-off date.
    QCOMPARE(QueryIssueRecordBooks(t.db(), QStringLiteral("PL-2")).first().state, QStringLiteral("已核销并归还"));
}

// Each row gives the number stored on the issue line, the book's first number and the text
// expected.
void TstIssueRecords::firstNumberAsTheBookWritesIt_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("bookFirst");
    QTest::addColumn<QString>("shown");
    // A stored 101 is left-padded with zeros to the eight characters of 00000101.
    QTest::newRow("zeros given back") << "101"
                                      << "00000101"
                                      << "00000101";
    QTest::newRow("as long as the book's") << "12345611"
                                           << "12345601"
                                           << "12345611";
    QTest::newRow("book without leading zeros") << "101"
                                                << "101"
                                                << "101";
    // When the book's number has letters, the stored number is shown unchanged.
    QTest::newRow("letters in the book") << "101"
                                         << "A00101"
                                         << "101";
    // A stored number with letters is also shown unchanged.
    QTest::newRow("stored with letters") << "A1"
                                         << "00000101"
                                         << "A1";
    QTest::newRow("nothing stored") << ""
                                    << "00000101"
                                    << "";
}

void TstIssueRecords::firstNumberAsTheBookWritesIt()
{
    QFETCH(QString, stored);
    QFETCH(QString, bookFirst);
    QFETCH(QString, shown);
    QCOMPARE(IssuedFirstNumberText(stored, bookFirst), shown);
}

void TstIssueRecords::gridsFillAndColumnsOnlyGrow()
{
    TestDatabase t;
    seed(t);
    FlexGridModel records;
    // Setup leaves only the header row, with each column sized from its header title.
    SetupIssueRecordGrid(records, fixedWidth);
    QCOMPARE(records.Rows(), 1);
    QCOMPARE(records.Cols(), 7);
    QCOMPARE(records.TextMatrix(0, 6), QStringLiteral("票面金额"));
    QCOMPARE(records.FixedAlignment(3), int(flexAlignCenterCenter));
    QCOMPARE(records.ColAlignment(5), int(flexAlignRightCenter));
    // Column 1's header 编号 has two characters, which gives 200 + 110.
    QCOMPARE(records.ColWidth(1), 200 + 110);

    {
        // The block limits the widths to this one fill. The read records its measurements into
        // widths, and the fill applies them.
        ListWidths widths = IssueRecordListWidths(fixedWidth);
        FillRecordListGrid(records,
                           ReadIssueRecordList(t.db(), {1, QDate(2026, 1, 1), QDate(2026, 12, 31), QString()}, &widths),
                           widths);
    }
    // Three records plus the header row.
    QCOMPARE(records.Rows(), 4);
    QCOMPARE(records.TextMatrix(1, 0), QStringLiteral("1"));
    QCOMPARE(records.TextMatrix(1, 2), QStringLiteral("2026/01/01"));
    QCOMPARE(records.TextMatrix(2, 4), QStringLiteral("X9"));
    QCOMPARE(records.TextMatrix(1, 6), QStringLiteral("215.50"));
    QCOMPARE(records.ColWidth(2), 1000 + 110); // "2026/01/01"
    // Columns 5 and 6 keep their width whatever they hold.
    QCOMPARE(records.ColWidth(6), 400 + 110);

    // A refresh with nothing keeps the widths.
    FillRecordListGrid(records, GridRows(IssueRecordColumns::Count_), IssueRecordListWidths(fixedWidth));
    QCOMPARE(records.Rows(), 1);
    QCOMPARE(records.ColWidth(2), 1000 + 110);
    QCOMPARE(records.TextMatrix(0, 1), QStringLiteral("编号"));

    FlexGridModel books;
    SetupIssueBookGrid(books, fixedWidth);
    // Row 1 is B1 and row 2 is B2, in the order the books query returned them.
    FillIssueBookGrid(books, QueryIssueRecordBooks(t.db(), QStringLiteral("PL-1")), fixedWidth);
    QCOMPARE(books.Rows(), 3);
    QCOMPARE(books.TextMatrix(2, 8), QStringLiteral("使用中"));
    QCOMPARE(books.TextMatrix(1, 7), QStringLiteral("215.5"));
    QCOMPARE(books.ColAlignment(7), int(flexAlignRightCenter));
    QCOMPARE(books.ColAlignment(8), int(flexAlignCenterCenter));
    // 1500 + 110 means the widest text in column 4, header or cell, is fifteen characters long.
    QCOMPARE(books.ColWidth(4), 1500 + 110);
}

// The slots defined below this include still compile, since moc needs only the class declaration
// above.
QTEST_MAIN(TstIssueRecords)
#include "tst_issuerecords.moc"

void TstIssueRecords::recordListWidthsAsTheGridMeasuresThem_data()
{
    // Each row holds SQL that runs after seeding. Separate statements are split on semicolons, so
    // a value must not contain one.
    QTest::addColumn<QString>("change");
    QTest::newRow("as seeded") << "";
    QTest::newRow("a long record number")
        << "UPDATE 票据领用记录 SET 票据领用记录编号 = 'PL-2026-000000000042' WHERE 票据领用记录编号 = 'PL-2'";
    QTest::newRow("a long department name")
        << "UPDATE 职能部门new SET 职能部门名称 = '第二管理处东区物业服务中心' WHERE 职能部门编号 = 'D2'";
    QTest::newRow("a long name") << "UPDATE 员工档案 SET 姓名 = '欧阳东方明珠' WHERE 工号 = 'E2'";
    QTest::newRow("a long code without a staff row")
        << "UPDATE 票据领用记录 SET 领用人代号 = 'X9000000000000' WHERE 票据领用记录编号 = 'PL-2'";
    // Renames E2's staff code and clears its name, then points PL-3 at the new code, so the long
    // code is what the recipient column shows.
    QTest::newRow("a staff row without a name, its code long")
        << "UPDATE 员工档案 SET 姓名 = NULL, 工号 = 'E2000000000000' WHERE 工号 = 'E2';"
           "UPDATE 票据领用记录 SET 领用人代号 = 'E2000000000000' WHERE 票据领用记录编号 = 'PL-3'";
    // Adds PM-1 to PM-100 on 1 March in D1, which makes 103 listed records, so the sequence column
    // reaches three digits.
    QTest::newRow("a hundred records, three digits of 序")
        << "INSERT INTO 票据领用记录 (票据领用记录编号, 管理人ID, 领用日期, 领用部门代号, 领用人代号, 领用数量)"
           " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)"
           " SELECT 'PM-' || i, 1, '2026-03-01 00:00:00', 'D1', 'E1', 1 FROM n";
}

void TstIssueRecords::recordListWidthsAsTheGridMeasuresThem()
{
    QFETCH(QString, change);
    TestDatabase t;
    seed(t);
    for (const QString &statement : change.split(u';', Qt::SkipEmptyParts))
        t.exec(statement);
    FlexGridModel records;
    SetupIssueRecordGrid(records, fixedWidth);
    QList<int> before;
    // Every column starts at width 10, and before keeps that start for the reference measurement.
    for (int c = 0; c < records.Cols(); ++c) {
        records.setColWidth(c, 10);
        before << 10;
    }
    ListWidths widths = IssueRecordListWidths(fixedWidth);
    FillRecordListGrid(
        records, ReadIssueRecordList(t.db(), {1, QDate(2026, 1, 1), QDate(2026, 12, 31), QString()}, &widths), widths);
    // At least the header and three records, so there are body rows to measure.
    QVERIFY(records.Rows() > 3);
    // The reference covers columns up to Recipient and rows from 1, skipping the header, with the
    // same margin and rounding up.
    GridWidening how;
    how.lastCol = IssueRecordColumns::Recipient;
    how.firstRow = 1;
    how.margin = kIssueRecordsColumnMargin;
    how.rounding = GridWidening::Rounding::Up;
    QList<int> widthsNoted;
    for (int c = 0; c < records.Cols(); ++c)
        widthsNoted << records.ColWidth(c);
    // The widths recorded during the read must match what WidthsMeasuredOver gives for the filled
    // grid from the same start and the settings in how.
    QCOMPARE(widthsNoted, WidthsMeasuredOver(records, before, fixedWidth, how));
}
