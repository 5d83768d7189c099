// The hand-written statements the report benchmark measures the program against list the same rows as the program:
// the daily receipts report (bill lines, pre-issued bills, payments of owners, parking applicants and parking spaces
// with the months they paid) and the receivables report's owners and sums, on the report tests' small company. With
// BILLS_BIGDB naming the large generated database, also on the benchmark's own conditions there.

#include "BaselineConnections.h"
#include "DailyReceipts.h"
#include "DailyReceiptsFill.h"
#include "Database.h"
#include "MonthRanges.h"
#include "ReceivablesPivot.h"
#include "ReportBaselines.h"
#include "ReportsFixture.h"
#include "TestDatabase.h"

#include <QFile>
#include <QHash>
#include <QtTest>

#include <algorithm>
#include <memory>

// Compares the program's daily receipts and receivables reports with the hand-written statements
// of ReportBaselines. It runs both on the seeded small company and, when BILLS_BIGDB names an
// existing file, on that database as well. initTestCase builds and seeds the small database once
// and reads the environment, and the data functions add the benchmark rows only when that path is
// set. Each test opens a BaselineConnections on the chosen file. It runs the program's query
// through the Qt connection and the baseline SQL through the raw sqlite3 handle, turns both into
// pipe-joined text lines and compares them.
class TstBenchBaselines : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void dailyReceipts_data();
    void dailyReceipts();
    void receivables_data();
    void receivables();

private:
    // Created and seeded in initTestCase and released in cleanupTestCase; its path() is the file
    // every small-company row opens.
    std::unique_ptr<TestDatabase> m_small;
    // Path of the large database. It is empty when BILLS_BIGDB is unset or names no existing file,
    // and in that case no benchmark row is added.
    QString m_large;
};

namespace {

using Connections = BaselineConnections;

// Every code of SETUPSFXM in sorted order. It stands for "every fee item", so the program and the
// baseline filter on exactly the same codes.
QStringList allItems(const QSqlDatabase &db)
{
    SqlQuery q(db, QStringLiteral("SELECT DH FROM SETUPSFXM ORDER BY DH"));
    q.exec();
    QStringList items;
    while (q.next())
        items << q.text(0);
    return items;
}

// Amounts from both sides go through Money with four decimals, so a value read raw and one already
// held as Money give the same text. A SQL Null becomes the word null, so a missing tax never
// compares equal to a zero tax.
QString amountText(const QVariant &v)
{
    return v.isNull() ? QStringLiteral("null") : Money::fromVariant(v).format(4);
}

// The program's empty optional gives the same null text as a Null read by the raw path.
QString amountText(const std::optional<Money> &m)
{
    return m ? m->format(4) : QStringLiteral("null");
}

// An invalid date becomes an empty text, so a missing date on either side compares as empty.
QString dayText(const QDate &d)
{
    return d.isValid() ? d.toString(Qt::ISODate) : QString();
}

// One line per program row, with fourteen fields joined by | in the same order bareDaily uses, so
// the two lists compare after sorting.
QStringList programDaily(const QSqlDatabase &db, const DailyReceiptsFilter &f)
{
    QStringList out;
    for (const DailyReceiptRow &r : QueryDailyReceipts(db, f))
        out << QStringList{r.bookNumber,
                           r.billNumber,
                           r.payer,
                           r.address,
                           r.item,
                           r.summary,
                           amountText(r.amount),
                           dayText(r.issueDate),
                           r.issuer,
                           dayText(r.payDate),
                           r.cashier,
                           amountText(r.tax),
                           r.method,
                           r.remark}
                   .join(QLatin1Char('|'));
    return out;
}

// Runs the baseline statement for the filter's office, days and item codes on the raw handle and
// builds the same fourteen-field lines as programDaily. A failed run only warns and gives an empty
// list, which then differs from the program's non-empty one.
QStringList bareDaily(sqlite3 *raw, const DailyReceiptsFilter &f, ReportBaselines::Charges charges)
{
    ReportBaselines::Rows rows;
    QString error;
    const bool ran = ReportBaselines::readRows(
        raw, ReportBaselines::dailyReceiptsSql(int(f.itemCodes.size()), charges),
        ReportBaselines::dailyReceiptsValues(f.officeCode, f.firstDay, f.lastDay, f.itemCodes), &rows, &error);
    if (!ran)
        qWarning("%s", qPrintable(error));
    QStringList out;
    for (const QVariantList &r : rows) {
        const auto text = [&](int c) { return Db::toText(r.at(c)); };
        // A payment without bill has an empty book number and kNoBillNumber as its bill number.
        // Its months in column 5 are summarised by PaidMonthsSummary, which sorts them first,
        // while a bill line's months keep their order through CompactMonthRanges.
        const bool payment = text(0).isEmpty() && text(1) == kNoBillNumber;
        out << QStringList{text(0),
                           text(1),
                           text(2),
                           text(3),
                           text(4),
                           payment ? PaidMonthsSummary(text(5)) : CompactMonthRanges(text(5)),
                           amountText(r.at(6)),
                           dayText(Db::toDateTime(r.at(7)).date()),
                           text(8),
                           dayText(Db::toDateTime(r.at(9)).date()),
                           text(10),
                           amountText(r.at(11)),
                           text(12),
                           text(13)}
                   .join(QLatin1Char('|'));
    }
    return out;
}

// The daily report's row order is not compared, so both sides are sorted before QCOMPARE.
QStringList sorted(QStringList l)
{
    std::sort(l.begin(), l.end());
    return l;
}

QString monthSums(const QList<Money> &receivable, const QList<Money> &collected)
{
    QStringList l;
    for (qsizetype k = 0; k < receivable.size(); ++k)
        l << receivable.at(k).format(4) + QLatin1Char('/') + collected.at(k).format(4);
    return l.join(QLatin1Char(' '));
}

} // namespace

void TstBenchBaselines::initTestCase()
{
    UseIsolatedSettings();
    m_small = std::make_unique<TestDatabase>();
    SeedReportsFixture(*m_small);
    // A second room in the applicant's name paid with the space, so that every kind of payer has a payment of two
    // months on the same day; and charges of the months before the report's for the receivables.
    m_small->exec(QStringLiteral(
        "INSERT INTO WYZJ (ZH_ID, DJ_ID, CW_ID, ZJ_LX, ZJ_CNY, ZJ_JE, ZJ_SKRQ, 收款方式, 收款人, 收入) VALUES"
        " (NULL, NULL, 1, '10', '202406', 150, '2024-05-22 09:00:00', '微信支付', '王强', NULL),"
        " (3, NULL, NULL, '01', '202403', 95, NULL, NULL, NULL, NULL),"
        " (3, NULL, NULL, '02', '202402', 20.5, '2024-02-02 08:00:00', '现金', '李娜', 19.34)"));
    // A path that is set but does not exist is cleared, so the benchmark rows are skipped instead
    // of opening a missing file.
    m_large = qEnvironmentVariable("BILLS_BIGDB");
    if (!m_large.isEmpty() && !QFile::exists(m_large))
        m_large.clear();
}

void TstBenchBaselines::cleanupTestCase()
{
    m_small.reset();
}

void TstBenchBaselines::dailyReceipts_data()
{
    QTest::addColumn<bool>("large");
    QTest::addColumn<QString>("office");
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    // Each small-company row targets a different part: the whole of May, 22 May with the payment
    // inserted above, 31 May, and office 02.
    QTest::newRow("small company, May") << false << "01" << QDate(2024, 5, 1) << QDate(2024, 5, 31);
    QTest::newRow("small company, a day of payments") << false << "01" << QDate(2024, 5, 22) << QDate(2024, 5, 22);
    QTest::newRow("small company, a day of a pre-issued bill")
        << false << "01" << QDate(2024, 5, 31) << QDate(2024, 5, 31);
    QTest::newRow("small company, other office") << false << "02" << QDate(2024, 5, 1) << QDate(2024, 5, 31);
    // The benchmark rows take ReportBaselines' own office and ranges, so the comparison holds on
    // the conditions the benchmark measures.
    if (!m_large.isEmpty()) {
        QTest::newRow("benchmark, one day")
            << true << ReportBaselines::kOffice << ReportBaselines::kDay << ReportBaselines::kDay;
        QTest::newRow("benchmark, one week")
            << true << ReportBaselines::kOffice << ReportBaselines::kWeekFirst << ReportBaselines::kWeekLast;
        QTest::newRow("benchmark, one month")
            << true << ReportBaselines::kOffice << ReportBaselines::kMonthFirst << ReportBaselines::kMonthLast;
        QTest::newRow("benchmark, one year")
            << true << ReportBaselines::kOffice << ReportBaselines::kYearFirst << ReportBaselines::kYearLast;
    }
}

void TstBenchBaselines::dailyReceipts()
{
    QFETCH(bool, large);
    QFETCH(QString, office);
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    // c.db is the Qt connection the program's query uses, and c.raw is the sqlite3 handle the
    // baseline uses, both on the same file.
    Connections c(large ? m_large : m_small->path());
    DailyReceiptsFilter f;
    f.officeCode = office;
    f.firstDay = first;
    f.lastDay = last;
    f.itemCodes = allItems(c.db);
    const QStringList program = sorted(programDaily(c.db, f));
    // A non-empty program result keeps the test from passing when both sides return nothing.
    QVERIFY(!program.isEmpty());
    // Both hand-written forms: the charges through their payment days and through the charges without bill.
    QCOMPARE(sorted(bareDaily(c.raw, f, ReportBaselines::Charges::ByDays)), program);
    QCOMPARE(sorted(bareDaily(c.raw, f, ReportBaselines::Charges::Unbilled)), program);
}

void TstBenchBaselines::receivables_data()
{
    QTest::addColumn<bool>("large");
    QTest::addColumn<QString>("office");
    QTest::addColumn<QString>("firstMonth");
    QTest::addColumn<QString>("lastMonth");
    QTest::addColumn<QStringList>("items"); // empty: every fee item
    QTest::newRow("small company") << false << "01"
                                   << "202311"
                                   << "202406" << QStringList();
    QTest::newRow("small company, one item") << false << "01"
                                             << "202311"
                                             << "202406" << QStringList{"02"};
    if (!m_large.isEmpty()) {
        QTest::newRow("benchmark") << true << ReportBaselines::kOffice << ReportBaselines::kFirstMonth
                                   << ReportBaselines::kLastMonth << QStringList();
        QTest::newRow("benchmark, two items") << true << ReportBaselines::kOffice << ReportBaselines::kFirstMonth
                                              << ReportBaselines::kLastMonth << ReportBaselines::kFewItems;
    }
}

void TstBenchBaselines::receivables()
{
    QFETCH(bool, large);
    QFETCH(QString, office);
    QFETCH(QString, firstMonth);
    QFETCH(QString, lastMonth);
    QFETCH(QStringList, items);
    Connections c(large ? m_large : m_small->path());
    ReceivablesConditions conditions;
    conditions.firstMonth = firstMonth;
    conditions.lastMonth = lastMonth;
    // An empty item list is expanded from SETUPSFXM, so both queries receive explicit codes.
    conditions.itemCodes = items.isEmpty() ? allItems(c.db) : items;
    // The office is turned into its buildings in L_ID order. The program takes the ids as numbers,
    // and the baseline binds the same ids as text in the same order.
    SqlQuery buildings(c.db, QStringLiteral("SELECT L_ID FROM 楼表 WHERE 管理处 = ? ORDER BY L_ID"));
    buildings.bind(office);
    buildings.exec();
    QStringList buildingValues;
    while (buildings.next()) {
        conditions.buildingIds << buildings.value(0).toLongLong();
        buildingValues << buildings.text(0);
    }
    // Both sides index months through this list: the program by column k, the baseline through
    // indexOf on each sum row's month.
    const QStringList months = ReceivablesMonthList(firstMonth, lastMonth);

    QStringList program;
    const auto list = QueryReceivables(c.db, conditions, months);
    // Owners in the program's order, each with one receivable/collected pair for each of
    // list->months columns.
    for (const ReceivablesOwner &o : list->owners) {
        QList<Money> receivable, collected;
        for (int k = 0; k < list->months; ++k) {
            receivable << list->receivable(o, k);
            collected << list->collected(o, k);
        }
        program << QStringList{QString::number(o.ownerId), o.address, o.room, o.name, monthSums(receivable, collected)}
                       .join(QLatin1Char('|'));
    }
    QVERIFY(!program.isEmpty());

    // The hand-written statements' owners in their order, each with its sums per month (owners without a charge of
    // the conditions left out, as the report leaves them out).
    const int n = int(conditions.buildingIds.size());
    ReportBaselines::Rows owners, sums;
    // The owner statement binds only the building ids. The sums statement gets the building ids,
    // then the item codes, then the first and last month, in that order.
    QVERIFY(ReportBaselines::readRows(c.raw, ReportBaselines::receivablesOwnersSql(n), buildingValues, &owners));
    QVERIFY(ReportBaselines::readRows(c.raw, ReportBaselines::receivablesSumsSql(n, int(conditions.itemCodes.size())),
                                      buildingValues + conditions.itemCodes + QStringList{firstMonth, lastMonth},
                                      &sums));
    // Sums grouped by owner id in column 0. An owner seen for the first time gets a default Money
    // for every month in both lists. Each row's receivable (column 2) and collected (column 3) are
    // then added at the index of its month (column 1), so several rows for one owner and month add
    // up.
    QHash<qint64, QPair<QList<Money>, QList<Money>>> byOwner;
    for (const QVariantList &s : sums) {
        auto &owner = byOwner[s.at(0).toLongLong()];
        if (owner.first.isEmpty()) {
            owner.first.fill(Money(), months.size());
            owner.second.fill(Money(), months.size());
        }
        const qsizetype k = months.indexOf(Db::toText(s.at(1)));
        // A month outside the list means the baseline's month range differs from the program's.
        QVERIFY(k >= 0);
        owner.first[k] += Money::fromVariant(s.at(2));
        owner.second[k] += Money::fromVariant(s.at(3));
    }
    QStringList bare;
    // Owners are read in the baseline's order, with the id in column 5. An owner with no sum row
    // is skipped, as the report skips it.
    for (const QVariantList &o : owners) {
        const auto it = byOwner.constFind(o.at(5).toLongLong());
        if (it != byOwner.constEnd())
            bare << QStringList{Db::toText(o.at(5)), Db::toText(o.at(1)), Db::toText(o.at(2)), Db::toText(o.at(3)),
                                monthSums(it->first, it->second)}
                        .join(QLatin1Char('|'));
    }
    // Compared without sorting, because the owner order must match too.
    QCOMPARE(bare, program);
}

QTEST_MAIN(TstBenchBaselines)
#include "tst_benchbaselines.moc"
