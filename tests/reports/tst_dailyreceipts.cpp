// The daily receipts report without its window: every part of the statement on a small company, the exclusions,
// the month summaries, the grid with its totals and highlight, and the statement's safe form.

#include "DailyReceipts.h"
#include "DailyReceiptsFill.h"
#include "DialectEmulation.h"
#include "FlexGrid.h"
#include "MonthRanges.h"
#include "ReportLists.h"
#include "ReportsFixture.h"
#include "TestDatabase.h"

#include <QSqlQuery>
#include <QtTest>
#include <algorithm>

// Calls the daily receipts report's functions directly, without a window. Most tests seed a fresh
// TestDatabase with SeedReportsFixture or their own rows, start from mayFilter and compare
// formatted rows with the expected lines A1 to E1. Other tests check the month summaries, the
// SQLite and SQL Server statement texts and their bound values, the SQLite query plan, and how
// ChooseChargesAccess picks from counts. The rest cover the filter checks and the grid's fill,
// totals, widths and highlight. Tests that read SQLite index names are skipped when
// DialectEmulationOn is true.
class TstDailyReceipts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { UseIsolatedSettings(); }
    void compactMonthRanges_data();
    void compactMonthRanges();
    void paidMonthsSummary_data();
    void paidMonthsSummary();
    void reportParts_data();
    void reportParts();
    void departmentOfTwoOfficesListsEachLineOnce();
    void demoInvoiceOfTheFinanceDepartmentHasItsOffice();
    void paymentAtTheLastSecondOfTheLastDay();
    void valuesAreBoundNeverSpliced();
    void partsStartFromTheDaysAskedFor_data();
    void partsStartFromTheDaysAskedFor();
    void sqlServerForm();
    void chargesReachedThroughTheFewerRows_data();
    void chargesReachedThroughTheFewerRows();
    void chargesCountedInGrowingSteps_data();
    void chargesCountedInGrowingSteps();
    void checksInOrder_data();
    void checksInOrder();
    void gridRowsTotalsAndWidths();
    void moneyIsReadBeforeFormatting();
    void emptyResultLeavesHeaderOnly();
    void highlightMovesFromRowToRow();
    void titles();
};

namespace {

// The filter each test starts from: office 01, all of May 2024, item codes 01, 02 and 10, and
// login department D03. Tests change only the fields they vary.
DailyReceiptsFilter mayFilter()
{
    DailyReceiptsFilter f;
    f.officeCode = QStringLiteral("01");
    f.firstDay = QDate(2024, 5, 1);
    f.lastDay = QDate(2024, 5, 31);
    f.itemCodes = {QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("10")};
    f.loginDepartment = QStringLiteral("D03");
    return f;
}

// Nine of the row's fields in the form of the constants below: money with two decimals or null,
// and the pay date as MMdd. Address, issue date, issuer, cashier and remark are left out.
QString rowText(const DailyReceiptRow &r)
{
    return QStringList{r.bookNumber,
                       r.billNumber,
                       r.payer,
                       r.item,
                       r.summary,
                       r.amount ? r.amount->format(2) : QStringLiteral("null"),
                       r.tax ? r.tax->format(2) : QStringLiteral("null"),
                       r.payDate.toString(QStringLiteral("MMdd")),
                       r.method}
        .join(QLatin1Char('|'));
}

// access is passed on unchanged, so a test can run the query with no access given or force either
// one.
QStringList run(const QSqlDatabase &db, const DailyReceiptsFilter &f, std::optional<ChargesAccess> access = {})
{
    QStringList out;
    for (const DailyReceiptRow &r : QueryDailyReceipts(db, f, access))
        out << rowText(r);
    return out;
}

QStringList sorted(QStringList l)
{
    std::sort(l.begin(), l.end());
    return l;
}

// Expected lines in rowText's order. The A lines are bill lines, and the B lines are bills whose
// number carries (预开收款). The C, D and E lines are payments with an empty book and 不记录票据信息 as the
// bill number. A null tax marks a line without tax, as on the water lines.
const QString A1 = QStringLiteral("BK1|0001|张三|物业管理费|202401-202403,202406|540.00|30.57|0502|现金");
const QString A2 = QStringLiteral("BK1|0001|张三|水费|202404|35.50|null|0502|现金");
const QString A6 = QStringLiteral("BK1|0006|张三|物业管理费|202406|3.00|0.00|0508|现金");
const QString A9 = QStringLiteral("BK2|0008|孙七|物业管理费|202406|6.00|0.00|0510|现金");
const QString B2 = QStringLiteral("BK1|0002(预开收款)|孙七|物业管理费|202405|180.00|10.19|0503|现金");
const QString B3 = QStringLiteral("BK1|0003(预开收款)|张三|物业管理费|202406|180.00|10.19|0531|微信支付");
const QString C1 = QStringLiteral("|不记录票据信息|张三|物业管理费|202401,202403|200.00|11.32|0520|现金");
const QString C2 = QStringLiteral("|不记录票据信息|张三|水费|202404|30.00|null|0520|现金");
const QString D1 = QStringLiteral("|不记录票据信息|李四|停车费|202405-202406|600.00|49.54|0521|现金");
const QString E1 = QStringLiteral("|不记录票据信息|王五|停车费|202405|150.00|12.39|0522|微信支付");

} // namespace

// Months that follow one another in the order given fold into first-last runs. A gap, an earlier
// month, month 13, a text item or an existing range ends a run and is kept as written, and a month
// repeated at once is written once. For example, 202311,202312,202401 becomes 202311-202401 across
// the year end.
void TstDailyReceipts::compactMonthRanges_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no comma unchanged") << "202401-202403"
                                        << "202401-202403";
    QTest::newRow("single month") << "202401"
                                  << "202401";
    QTest::newRow("run and a later month") << "202401,202402,202403,202406"
                                           << "202401-202403,202406";
    QTest::newRow("range text and month unchanged") << "202401-202403,202405"
                                                    << "202401-202403,202405";
    QTest::newRow("same month twice once") << "202401,202401"
                                           << "202401";
    QTest::newRow("run across the year end") << "202311,202312,202401"
                                             << "202311-202401";
    QTest::newRow("gap ends a run") << "202401,202403"
                                    << "202401,202403";
    QTest::newRow("earlier month ends a run") << "202403,202402"
                                              << "202403,202402";
    QTest::newRow("month 13 is no month") << "202412,202413"
                                          << "202412,202413";
    QTest::newRow("text items stay") << "押金,202401,202402"
                                     << "押金,202401-202402";
    QTest::newRow("two runs") << "202401,202402,202405,202406"
                              << "202401-202402,202405-202406";
}

void TstDailyReceipts::compactMonthRanges()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(CompactMonthRanges(text), expected);
}

// Unlike CompactMonthRanges, the months are ordered and repeats dropped first. So
// 202403,202401,202402 gives 202401-202403, while 202403,202401 gives two months because 202402 is
// missing.
void TstDailyReceipts::paidMonthsSummary_data()
{
    QTest::addColumn<QString>("joined");
    QTest::addColumn<QString>("expected");
    QTest::newRow("gap is not claimed") << "202403,202401"
                                        << "202401,202403";
    QTest::newRow("one month once") << "202402,202402"
                                    << "202402";
    QTest::newRow("run in any order") << "202403,202401,202402"
                                      << "202401-202403";
    QTest::newRow("single") << "202405"
                            << "202405";
}

void TstDailyReceipts::paidMonthsSummary()
{
    QFETCH(QString, joined);
    QFETCH(QString, expected);
    QCOMPARE(PaidMonthsSummary(joined), expected);
}

// scope is cast to ReceiptsScope: 0 is office, 1 is department and 2 is office project, as the row
// names say. An empty method or cashier sets no condition, as the first row's full result shows.
void TstDailyReceipts::reportParts_data()
{
    QTest::addColumn<int>("scope");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("cashier");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("expected");
    const QStringList all = {"01", "02", "10"};
    // Voided, refunded, internally exchanged, replaced, unpaid bills, a method outside the list, another office's
    // bill and payment, an invoiced charge, an April payment: none listed. The replaced number in another book is.
    QTest::newRow("office, every part") << 0 << QString() << QString() << all
                                        << QStringList{A1, A2, A6, A9, B2, B3, C1, C2, D1, E1};
    QTest::newRow("department: bills without office only, no payments")
        << 1 << QString() << QString() << all << QStringList{B2};
    QTest::newRow("office project: bills naming the office and payments")
        << 2 << QString() << QString() << all << QStringList{A1, A2, A6, A9, B3, C1, C2, D1, E1};
    QTest::newRow("one method") << 0 << "微信支付" << QString() << all << QStringList{B3, E1};
    QTest::newRow("one cashier") << 0 << QString() << "王强" << all << QStringList{B3, E1};
    QTest::newRow("one fee item") << 0 << QString() << QString() << QStringList{"02"} << QStringList{A2, C2};
    QTest::newRow("parking only") << 0 << QString() << QString() << QStringList{"10"} << QStringList{D1, E1};
}

void TstDailyReceipts::reportParts()
{
    QFETCH(int, scope);
    QFETCH(QString, method);
    QFETCH(QString, cashier);
    QFETCH(QStringList, items);
    QFETCH(QStringList, expected);
    TestDatabase t;
    SeedReportsFixture(t);
    DailyReceiptsFilter f = mayFilter();
    f.scope = ReceiptsScope(scope);
    f.method = method;
    f.cashier = cashier;
    f.itemCodes = items;
    const QStringList rows = run(t.db(), f);
    // Compared sorted, because the order is checked separately below.
    QCOMPARE(sorted(rows), sorted(expected));
    // The same rows whichever way the charges are reached (a charge whose bill or invoice is an empty text is one
    // without bill).
    for (const ChargesAccess access : {ChargesAccess::ByPaymentDays, ChargesAccess::ByUnbilled})
        QCOMPARE(sorted(run(t.db(), f, access)), sorted(expected));
    // Payments without bill come first, then bill lines by book and number.
    QStringList books;
    // Only the book column is checked. Empty books sort before BK1 and BK2, and stable_sort leaves
    // an already ordered list as it is, so a book out of place makes the two lists differ.
    for (const QString &r : rows)
        books << r.section(QLatin1Char('|'), 0, 0);
    QStringList ordered = books;
    std::stable_sort(ordered.begin(), ordered.end());
    QCOMPARE(books, ordered);
}

void TstDailyReceipts::departmentOfTwoOfficesListsEachLineOnce()
{
    TestDatabase t;
    SeedReportsFixture(t);
    // D03 is bound to offices 01 and 05: both report its bills, each line once.
    for (const QString office : {QStringLiteral("01"), QStringLiteral("05")}) {
        DailyReceiptsFilter f = mayFilter();
        f.officeCode = office;
        const QStringList rows = run(t.db(), f);
        // Counted rather than looked up, so a line listed once for each of D03's two offices would
        // show as 2.
        QCOMPARE(rows.count(A1), 1);
        QCOMPARE(rows.count(A2), 1);
    }
}

void TstDailyReceipts::paymentAtTheLastSecondOfTheLastDay()
{
    TestDatabase t;
    SeedReportsFixture(t);
    DailyReceiptsFilter f = mayFilter();
    f.firstDay = QDate(2024, 5, 31);
    f.lastDay = QDate(2024, 5, 31);
    // One day covers its own midnight up to the next day's midnight, so the 31 May range holds
    // only B3.
    QCOMPARE(run(t.db(), f), QStringList{B3});
    // The day before: the bill paid at 23:59:59 on 30 April belongs to April only.
    f.firstDay = QDate(2024, 4, 30);
    f.lastDay = QDate(2024, 4, 30);
    const QStringList april = run(t.db(), f);
    QCOMPARE(april.size(), 2);
    QVERIFY(april.contains(QStringLiteral("BK1|0011(预开收款)|张三|物业管理费|202406|8.00|0.00|0430|现金")));
}

// Every filter value carries quote characters. Bound as values, they simply match nothing. The
// checks are that no row comes back, 票据 still has rows, the office text is absent from the SQL,
// the office is among the bound values, and there is one value per ? placeholder.
void TstDailyReceipts::valuesAreBoundNeverSpliced()
{
    TestDatabase t;
    SeedReportsFixture(t);
    DailyReceiptsFilter f = mayFilter();
    f.officeCode = QStringLiteral("01' OR '1'='1");
    f.cashier = QStringLiteral("x' OR 1=1 --");
    f.method = QStringLiteral("现金'); DROP TABLE 票据; --");
    f.itemCodes = {QStringLiteral("01'"), QStringLiteral("02")};
    QCOMPARE(run(t.db(), f), QStringList());
    QVERIFY(t.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据")).toInt() > 0);
    const BoundStatement st = DailyReceiptsStatement(f, Dialect(DbKind::SQLite));
    QVERIFY(!st.sql.contains(QStringLiteral("OR '1'")));
    QVERIFY(st.values.contains(f.officeCode));
    QCOMPARE(st.sql.count(QLatin1Char('?')), st.values.size());
}

// unbilled forces ChargesAccess::ByUnbilled instead of ByPaymentDays. The department scope has no
// unbilled row, since its result holds no payments.
void TstDailyReceipts::partsStartFromTheDaysAskedFor_data()
{
    QTest::addColumn<int>("scope");
    QTest::addColumn<bool>("unbilled");
    QTest::newRow("office") << 0 << false;
    QTest::newRow("department") << 1 << false;
    QTest::newRow("office project") << 2 << false;
    QTest::newRow("office, charges without bill") << 0 << true;
    QTest::newRow("office project, charges without bill") << 2 << true;
}

void TstDailyReceipts::partsStartFromTheDaysAskedFor()
{
    // The embedded database's plan: the bills through the department's payment days, the charges through their
    // payment days, never through an office's owners or the charges without owner or applicant (all history).
    QFETCH(int, scope);
    QFETCH(bool, unbilled);
    if (DialectEmulationOn())
        QSKIP("the embedded database's own form and plan are checked in the run without the SQL Server texts");
    TestDatabase t;
    SeedReportsFixture(t);
    DailyReceiptsFilter f = mayFilter();
    f.scope = ReceiptsScope(scope);
    const BoundStatement st = DailyReceiptsStatement(
        f, Dialect(DbKind::SQLite), unbilled ? ChargesAccess::ByUnbilled : ChargesAccess::ByPaymentDays);
    // EXPLAIN QUERY PLAN is run with the same bound values. Column 3 of each plan row is its
    // detail text, joined below so steps can be counted.
    SqlQuery q(t.db(), QStringLiteral("EXPLAIN QUERY PLAN ") + st.sql);
    for (const QVariant &v : st.values)
        q.bind(v);
    q.exec();
    QStringList plan;
    while (q.next())
        plan << q.text(3);
    const QString all = plan.join(QLatin1Char('\n'));
    // One pass over the bills for those issued on the days and those issued before or after them.
    QCOMPARE(all.count(QStringLiteral(
                 "SEARCH 票据 USING INDEX ix_票据_开票部门 (开票部门编号=? AND 收款日期>? AND 收款日期<?)")),
             1);
    // The pay-date index on WYZJ is used once for office and office-project scopes reached by
    // payment days. It is not used for the department scope or the unbilled access.
    QCOMPARE(all.count(QStringLiteral("SEARCH w USING INDEX ix_WYZJ_ZJ_SKRQ (ZJ_SKRQ>? AND ZJ_SKRQ<?)")),
             scope == 1 || unbilled ? 0 : 1);
    // Without bill: a Null or an empty book number, each looked up in the index.
    QCOMPARE(all.count(QStringLiteral("SEARCH w USING INDEX ix_WYZJ_票据 (票据入库单编号=?)")), unbilled ? 2 : 0);
    // QVERIFY2 prints the whole plan when a forbidden step shows up, so the step can be read from
    // the failure.
    for (const char *history :
         {"ix_楼表_管理处", "ix_WYZJ_ZH_ID", "ix_WYZJ_DJ_ID", "ix_WYZJ_CW_ID", "SCAN 票据", "SCAN l"})
        QVERIFY2(!all.contains(QString::fromUtf8(history)), qPrintable(all));
}

// Builds the SQL Server statement without any database. The bill number gets the (预开收款) suffix
// when its issue date falls outside the bound day range, and the pay date is filtered on a
// half-open range.
void TstDailyReceipts::sqlServerForm()
{
    DailyReceiptsFilter f = mayFilter();
    const BoundStatement st = DailyReceiptsStatement(f, Dialect(DbKind::SqlServer));
    QVERIFY(st.sql.contains(QStringLiteral("票据.票据编号 + CASE WHEN 票据.开票日期 >= ? AND 票据.开票日期 < ? THEN N''"
                                           " ELSE N'(预开收款)' END")));
    // No function newer than SQL Server 2008 (the months of a payment are joined by the program), and none of the
    // embedded database's planner hints.
    for (const char *absent : {"STRING_AGG", "group_concat", "INDEXED BY", "CROSS JOIN", "MATERIALIZED"})
        QVERIFY2(!st.sql.contains(QLatin1String(absent), Qt::CaseInsensitive), absent);
    QVERIFY(st.sql.contains(QStringLiteral("票据.收款日期 >= ? AND 票据.收款日期 < ?")));
    QVERIFY(!st.sql.contains(QStringLiteral("CONVERT")));
    QVERIFY(!st.sql.contains(QStringLiteral("NOT IN")));
    QCOMPARE(st.sql.count(QLatin1Char('?')), st.values.size());
    // The end of the range is the start of the following day.
    QVERIFY(st.values.contains(QVariant(QDateTime(QDate(2024, 6, 1), QTime(0, 0)))));
}

// unbilled is the expected choice. A range of seven days or fewer always keeps ByPaymentDays. A
// longer range picks ByUnbilled only when the charges without bill are fewer than those paid in
// it. So April and May (10 paid against 9) pick unbilled, May (9 against 9) keeps payment days,
// and all invoiced over eight days (0 without bill) picks unbilled.
void TstDailyReceipts::chargesReachedThroughTheFewerRows_data()
{
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    QTest::addColumn<bool>("invoiced");
    QTest::addColumn<bool>("unbilled");
    // Ten charges paid from April 30 to May 24, nine of them without bill or invoice.
    QTest::newRow("one day: its 3 payments") << QDate(2024, 5, 20) << QDate(2024, 5, 20) << false << false;
    QTest::newRow("May: 9 payments, 9 without bill") << QDate(2024, 5, 1) << QDate(2024, 5, 31) << false << false;
    QTest::newRow("April and May: 10 payments, 9 without bill")
        << QDate(2024, 4, 1) << QDate(2024, 5, 31) << false << true;
    QTest::newRow("no payment on the day") << QDate(2024, 6, 1) << QDate(2024, 6, 1) << false << false;
    // Every charge invoiced: none is without bill, yet a range of up to a week is not counted.
    QTest::newRow("all invoiced, one day") << QDate(2024, 5, 20) << QDate(2024, 5, 20) << true << false;
    QTest::newRow("all invoiced, seven days") << QDate(2024, 5, 18) << QDate(2024, 5, 24) << true << false;
    QTest::newRow("all invoiced, eight days") << QDate(2024, 5, 17) << QDate(2024, 5, 24) << true << true;
    // Longer ranges: the same choice.
    QTest::newRow("2024: 10 payments, 9 without bill") << QDate(2024, 1, 1) << QDate(2024, 12, 31) << false << true;
    QTest::newRow("May to July: 9 payments, 9 without bill")
        << QDate(2024, 5, 1) << QDate(2024, 7, 31) << false << false;
    QTest::newRow("2023: no payment") << QDate(2023, 1, 1) << QDate(2023, 12, 31) << false << false;
    QTest::newRow("all invoiced, 2024") << QDate(2024, 1, 1) << QDate(2024, 12, 31) << true << true;
}

void TstDailyReceipts::chargesReachedThroughTheFewerRows()
{
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    QFETCH(bool, invoiced);
    QFETCH(bool, unbilled);
    if (DialectEmulationOn())
        QSKIP("the SQL Server form names no index");
    TestDatabase t;
    SeedReportsFixture(t);
    // Giving every WYZJ row an invoice number leaves no charge without bill.
    if (invoiced)
        QVERIFY(QSqlQuery(t.db()).exec(QStringLiteral("UPDATE WYZJ SET 发票号码 = 'F1'")));
    DailyReceiptsFilter f = mayFilter();
    f.firstDay = first;
    f.lastDay = last;
    QCOMPARE(ChooseChargesAccess(t.db(), f), unbilled ? ChargesAccess::ByUnbilled : ChargesAccess::ByPaymentDays);
}

void TstDailyReceipts::chargesCountedInGrowingSteps_data()
{
    // Counts past the first step of the counting (4,096), where each count stops at a limit that grows.
    QTest::addColumn<int>("paid");     // charges paid in 2024, all with a bill
    QTest::addColumn<int>("unbilled"); // charges without bill, none paid
    QTest::addColumn<bool>("byUnbilled");
    QTest::newRow("many payments, few without bill") << 5000 << 100 << true;
    QTest::newRow("few payments, many without bill") << 100 << 5000 << false;
    QTest::newRow("both past the first step, payments fewer") << 5000 << 6000 << false;
    QTest::newRow("both past the first step, fewer without bill") << 6000 << 5000 << true;
    QTest::newRow("both past the first step, as many") << 5000 << 5000 << false;
}

void TstDailyReceipts::chargesCountedInGrowingSteps()
{
    QFETCH(int, paid);
    QFETCH(int, unbilled);
    QFETCH(bool, byUnbilled);
    if (DialectEmulationOn())
        QSKIP("the SQL Server form names no index");
    TestDatabase t;
    // Inserts paid rows, all paid on 1 June 2024 with book BK, so every one falls in the year's
    // range and has a bill.
    t.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)"
                          " INSERT INTO WYZJ (ZH_ID, ZJ_LX, ZJ_JE, ZJ_SKRQ, 票据入库单编号)"
                          " SELECT 1, '01', 1, '2024-06-01 08:00:00', 'BK' FROM n"),
           {paid});
    // Inserts unbilled rows with no pay date and no book, so none is paid in the range and all are
    // without bill.
    t.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)"
                          " INSERT INTO WYZJ (ZH_ID, ZJ_LX, ZJ_JE) SELECT 1, '01', 1 FROM n"),
           {unbilled});
    DailyReceiptsFilter f = mayFilter();
    f.firstDay = QDate(2024, 1, 1);
    f.lastDay = QDate(2024, 12, 31);
    // The rows follow the same rule as the smaller counts: 6000 paid against 5000 without bill
    // picks ByUnbilled, 5000 against 6000 keeps ByPaymentDays, and a tie keeps ByPaymentDays.
    QCOMPARE(ChooseChargesAccess(t.db(), f), byUnbilled ? ChargesAccess::ByUnbilled : ChargesAccess::ByPaymentDays);
}

// The rows fix the order of the checks. A missing office or method fails silently even with items
// present. The date check comes before the item check: the first row starting after the last day
// has no items, yet it expects the date message.
void TstDailyReceipts::checksInOrder_data()
{
    QTest::addColumn<bool>("office");
    QTest::addColumn<bool>("method");
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("message"); // "" for silent, "ok" for none
    const QDate d(2024, 5, 1);
    QTest::newRow("no office: silent") << false << true << d << QStringList{"01"} << "";
    QTest::newRow("no method: silent") << true << false << d << QStringList{"01"} << "";
    QTest::newRow("first day after last")
        << true << true << d.addDays(31) << QStringList{} << "收款日期起始日期不能大于终止日期，请重新选择！";
    QTest::newRow("no fee item") << true << true << d << QStringList{} << "请选择收费项目！";
    QTest::newRow("same day is fine") << true << true << QDate(2024, 5, 31) << QStringList{"01"} << "ok";
}

void TstDailyReceipts::checksInOrder()
{
    QFETCH(bool, office);
    QFETCH(bool, method);
    QFETCH(QDate, first);
    QFETCH(QStringList, items);
    QFETCH(QString, message);
    // The last day is always 31 May 2024, so d.addDays(31), which is 1 June, starts after it.
    const ReceiptsCheck c = CheckDailyReceiptsFilter(office, method, first, QDate(2024, 5, 31), items);
    if (message == QStringLiteral("ok")) {
        QVERIFY(c.ok);
        return;
    }
    QVERIFY(!c.ok);
    QCOMPARE(c.silent, message.isEmpty());
    QCOMPARE(c.text, message);
    // The date message has no title of its own: the system's title, never the program file's name.
    if (c.critical)
        QCOMPARE(c.title, QString());
    else if (!message.isEmpty())
        QCOMPARE(c.title, QStringLiteral("提示"));
}

void TstDailyReceipts::gridRowsTotalsAndWidths()
{
    TestDatabase t;
    SeedReportsFixture(t);
    FlexGridModel grid;
    // Measures text at 100 units per character, so widths can be checked. For example, the
    // ten-character 0003(预开收款) needs at least 1000 plus 90 in column 2.
    const auto width = [](const QString &s) { return double(s.size() * 100); };
    SetupDailyReceiptsGrid(grid);
    QCOMPARE(grid.Cols(), 16);
    QCOMPARE(grid.TextMatrix(0, 9), QStringLiteral("收入"));
    const int before = grid.ColWidth(6);
    ShowDailyReceipts(t.db(), mayFilter(), grid, width);
    // A header row, the ten lines of the full May result and a total row.
    QCOMPARE(grid.Rows(), 1 + 10 + 1);
    // Column 0 numbers the lines from 1, and the first line is a payment without bill, because
    // those come first.
    QCOMPARE(grid.TextMatrix(1, 0), QStringLiteral("1"));
    QCOMPARE(grid.TextMatrix(1, 2), QStringLiteral("不记录票据信息"));
    const int last = grid.Rows() - 1;
    QCOMPARE(grid.TextMatrix(last, 1), QStringLiteral("合计"));
    QCOMPARE(grid.TextMatrix(last, 0), QString());
    // 540 + 35.5 + 3 + 6 + 180 + 180 + 200 + 30 + 600 + 150; taxes with empty cells as 0.
    QCOMPARE(grid.TextMatrix(last, 7), QStringLiteral("1924.50"));
    QCOMPARE(grid.TextMatrix(last, 8), QStringLiteral("124.20"));
    // Income is amount less tax: 1924.50 - 124.20 = 1800.30. The tax total is 30.57 + 10.19 +
    // 10.19 + 11.32 + 49.54 + 12.39.
    QCOMPARE(grid.TextMatrix(last, 9), QStringLiteral("1800.30"));
    // The water line has no tax: an empty tax cell and its whole amount as income.
    for (int r = 1; r < last; ++r) {
        if (grid.TextMatrix(r, 5) == QStringLiteral("水费") && grid.TextMatrix(r, 1) == QStringLiteral("BK1")) {
            QCOMPARE(grid.TextMatrix(r, 8), QString());
            QCOMPARE(grid.TextMatrix(r, 9), QStringLiteral("35.50"));
            QCOMPARE(grid.TextMatrix(r, 10), QStringLiteral("2024-05-02"));
            QCOMPARE(grid.TextMatrix(r, 15), QStringLiteral("备"));
        }
    }
    QVERIFY(grid.ColWidth(6) >= before);
    QVERIFY(grid.ColWidth(2) >= 10 * 100 + 90); // "0003(预开收款)"
    // Merging is restricted to the columns allowed: columns 1 and 2 may merge, column 3 may not.
    QCOMPARE(grid.MergeCells(), int(flexMergeRestrictColumns));
    QVERIFY(grid.MergeCol(1) && grid.MergeCol(2) && !grid.MergeCol(3));
    // Widths never narrow on a later run with shorter texts.
    const int wide = grid.ColWidth(4);
    DailyReceiptsFilter none = mayFilter();
    none.firstDay = none.lastDay = QDate(2025, 1, 1);
    ShowDailyReceipts(t.db(), none, grid, width);
    // The 2025 day has no receipts, so only the header stays. Column 4 keeps the width it reached
    // before.
    QCOMPARE(grid.Rows(), 1);
    QCOMPARE(grid.ColWidth(4), wide);
}

void TstDailyReceipts::moneyIsReadBeforeFormatting()
{
    TestDatabase t;
    t.exec(QStringLiteral(
        "INSERT INTO 设置管理处 (GYD_DH, GYD_Name, 商用物业, 对应部门代号) VALUES ('01', 'A', 0, 'D1')"));
    t.exec(QStringLiteral("INSERT INTO 收款方式列表 (收款方式) VALUES ('现金')"));
    t.exec(QStringLiteral("INSERT INTO SETUPSFXM (DH, XM, 收费类别) VALUES ('01', '物业管理费', '物业')"));
    t.exec(QStringLiteral("INSERT INTO 楼表 (L_ID, 管理处, 地址1) VALUES (1, '01', 'A')"));
    t.exec(QStringLiteral("INSERT INTO 室表 (S_ID, L_ID, 室) VALUES (1, 1, '1')"));
    t.exec(QStringLiteral("INSERT INTO 业主表 (ZH_ID, S_ID, 姓名) VALUES (1, 1, '甲')"));
    // Three charges that sum to 0.1 + 0.2 - 0.3 as doubles, with an income share equal to each amount.
    for (const double v : {0.1, 0.2, -0.3})
        t.exec(QStringLiteral("INSERT INTO WYZJ (ZH_ID, ZJ_LX, ZJ_CNY, ZJ_JE, 收入, ZJ_SKRQ, 收款方式, 收款人)"
                              " VALUES (1, '01', ?, ?, ?, '2024-05-02 08:00:00', '现金', 'x')"),
               {QStringLiteral("2024%1").arg(v > 0 ? int(v * 10) : 3, 2, 10, QLatin1Char('0')), v, v});
    DailyReceiptsFilter f = mayFilter();
    f.itemCodes = {QStringLiteral("01")};
    FlexGridModel grid;
    SetupDailyReceiptsGrid(grid);
    ShowDailyReceipts(t.db(), f, grid, [](const QString &s) { return double(s.size() * 100); });
    // Three rows: the header, one line holding all three charges with month text 202401-202403,
    // and the total row.
    QCOMPARE(grid.Rows(), 3);
    QCOMPARE(grid.TextMatrix(1, 6), QStringLiteral("202401-202403"));
    // Amount, tax and income must all show 0.00, on the line and in the total's income.
    QCOMPARE(grid.TextMatrix(1, 7), QStringLiteral("0.00"));
    QCOMPARE(grid.TextMatrix(1, 8), QStringLiteral("0.00"));
    QCOMPARE(grid.TextMatrix(1, 9), QStringLiteral("0.00"));
    QCOMPARE(grid.TextMatrix(2, 9), QStringLiteral("0.00"));
}

void TstDailyReceipts::emptyResultLeavesHeaderOnly()
{
    TestDatabase t;
    SeedReportsFixture(t);
    DailyReceiptsFilter f = mayFilter();
    f.firstDay = f.lastDay = QDate(2025, 1, 1);
    FlexGridModel grid;
    SetupDailyReceiptsGrid(grid);
    ShowDailyReceipts(t.db(), f, grid, [](const QString &s) { return double(s.size() * 100); });
    // With no result there is no total row either, only the header.
    QCOMPARE(grid.Rows(), 1);
    QCOMPARE(grid.TextMatrix(0, 1), QStringLiteral("票据簿编号"));
}

void TstDailyReceipts::highlightMovesFromRowToRow()
{
    FlexGridModel grid;
    SetupDailyReceiptsGrid(grid);
    // The function takes the previously highlighted row and the new one, and returns the row now
    // highlighted; with only the header it returns 0.
    QCOMPARE(HighlightDailyReceiptsRow(grid, 0, 1), 0); // header only: nothing
    DailyReceiptRow r;
    r.bookNumber = QStringLiteral("B");
    r.amount = Money::fromInt(1);
    // Two filled lines plus a total row make rows 1 to 3.
    FillDailyReceiptsGrid(grid, {r, r}, {});
    int h = HighlightDailyReceiptsRow(grid, 0, 1);
    h = HighlightDailyReceiptsRow(grid, h, 3); // the 合计 row like any other
    QCOMPARE(h, 3);
    // The colour runs from column 1 through column 15. Column 0 stays uncoloured, and row 1 loses
    // its colour once the highlight moves.
    QCOMPARE(grid.CellBackColor(3, 1), kReceiptsHighlight);
    QCOMPARE(grid.CellBackColor(3, 15), kReceiptsHighlight);
    QVERIFY(!grid.CellBackColor(3, 0).isValid());
    QVERIFY(!grid.CellBackColor(1, 1).isValid());
    QCOMPARE(kReceiptsHighlight, QColor(0xD0, 0xFF, 0xFD));
}

void TstDailyReceipts::titles()
{
    // OfficeNameOf drops the code before the first space and keeps text without a space as it is.
    QCOMPARE(OfficeNameOf(QStringLiteral("01 阳光花园")), QStringLiteral("阳光花园"));
    QCOMPARE(OfficeNameOf(QStringLiteral("阳光")), QStringLiteral("阳光"));
    QCOMPARE(DailyReceiptsPrintTitle(QStringLiteral("阳光花园")), QStringLiteral("(阳光花园)收款日报表"));
    // The print title has no space before 收款日报表 and the export title has one. The subtitle joins
    // the days with -, while the export tag joins them with 至.
    QCOMPARE(DailyReceiptsExportTitle(QStringLiteral("阳光花园")), QStringLiteral("(阳光花园) 收款日报表"));
    QCOMPARE(DailyReceiptsPrintSubtitle(QDate(2024, 5, 1), QDate(2024, 5, 31)),
             QStringLiteral("日期范围:2024年05月01日-2024年05月31日"));
    QCOMPARE(DailyReceiptsExportTag(QDate(2024, 5, 1), QDate(2024, 5, 31)),
             QStringLiteral("日期范围:2024年05月01日至2024年05月31日"));
}

// In the demo company the online invoices that 1001 issues are bills of 财务部: exactly one office of the report's
// list, 财务部's own, lists them.
void TstDailyReceipts::demoInvoiceOfTheFinanceDepartmentHasItsOffice()
{
    TestDatabase t(TestDatabase::DemoSeed);
    // Adds one invoice of department D01 for office 01, issued and paid on 3 June 2024, with its
    // one invoice line of item 01.
    t.exec(
        QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号, 金额, 开票部门编号, 开票日期, 收款日期, 预开, 付款人,"
                       " 开票人, 收款人, 收款方式, 税额, 管理处, ZH_ID, 无需打印票据) VALUES ('044031900111',"
                       " '12000002', 1563.50, 'D01', '2024-06-03 00:00:00', '2024-06-03 00:00:00', 0, '何志强',"
                       " '张敏', '张敏', '微信支付', 88.50, '01', 2, 0)"));
    t.exec(QStringLiteral("INSERT INTO 票据开票数据 (票据ID, 票据编号, 入库单编号, 项目, 摘要, 单位, 数量, 单价, 金额,"
                          " 税率, 税额, 收费项目代号, 非日常) SELECT ID, 票据编号, 入库单编号, '物业服务费', '202405',"
                          " '月', 1, 1563.50, 1563.50, 0.06, 88.50, '01', 0 FROM 票据"
                          " WHERE 入库单编号 = '044031900111' AND 票据编号 = '12000002'"));
    QStringList items;
    QSqlQuery codes(t.db());
    QVERIFY(codes.exec(QStringLiteral("SELECT DH FROM SETUPSFXM")));
    while (codes.next())
        items << codes.value(0).toString();
    codes.finish();
    QStringList listedBy;
    // Each office that LoadReportOffices lists for D01 runs the report for 3 June with every item
    // code, and the offices whose result holds bill 12000002 are collected.
    for (const OfficeEntry &office :
         LoadReportOffices(t.db(), OfficeListKind::DailyReceipts, true, QStringLiteral("D01"))) {
        DailyReceiptsFilter f;
        f.officeCode = office.code;
        f.firstDay = QDate(2024, 6, 3);
        f.lastDay = QDate(2024, 6, 3);
        f.itemCodes = items;
        for (const DailyReceiptRow &r : QueryDailyReceipts(t.db(), f))
            if (r.billNumber == QLatin1String("12000002"))
                listedBy << office.text();
    }
    QCOMPARE(listedBy, QStringList{QStringLiteral("04 财务部收款")});
}

QTEST_GUILESS_MAIN(TstDailyReceipts)
#include "tst_dailyreceipts.moc"
