// The two collection reports on the large generated database (gen_bigdb.py --scale large; office 01: 5,066 owners
// charged every month of 36), each against the hand-written, index-friendly statements of the same rows
// (ReportBaselines.h) run in the same process, turn about, through the SQLite C API on a connection kept like the
// program's; best of several rounds:
// - the daily receipts report of office 01 for one day and for one month: the report's rows as the program reads
//   them (the statement and the payments' months joined), then the window's whole refresh for the month (with the
//   grid filled and its columns widened);
// - the receivables pivot of all the office's buildings over the 36 months: its two statements, the grid filled and
//   its columns fitted, against the two hand-written statements.
//
// The database: BILLS_BIGDB, else build/bigdb/large.db under the current folder. Without it the benchmark says
// how to make it and ends.

#include "BenchSupport.h"
#include "DailyReceipts.h"
#include "Database.h"
#include "FlexGrid.h"
#include "GridFit.h"
#include "ReceivablesPivot.h"
#include "ReportBaselines.h"

#include <QApplication>
#include <QFile>
#include <QSqlDatabase>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

namespace {

// At least this many rounds, and more (up to kMostRounds) while they have taken less than kEnough seconds: a run of
// a few milliseconds needs many to meet one that no other process on the machine interrupted.
constexpr int kRounds = 5;
constexpr int kMostRounds = 40;
constexpr double kEnough = 2.0;

double since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double timed(const std::function<void()> &run)
{
    const auto t0 = std::chrono::steady_clock::now();
    run();
    return since(t0);
}

// Best times of the program's run and of the hand-written statements', taken turn about.
struct Pair {
    double program = 1e9;
    double bare = 1e9;
};

Pair measure(const std::function<void()> &program, const std::function<void()> &bare)
{
    Pair best;
    double spent = 0;
    for (int i = 0; i < kMostRounds && (i < kRounds || spent < kEnough); ++i) {
        const double p = timed(program);
        const double b = timed(bare);
        best.program = std::min(best.program, p);
        best.bare = std::min(best.bare, b);
        spent += p + b;
    }
    return best;
}

void print(const char *what, const Pair &t)
{
    std::printf("  %-58s program %8.2f ms, hand-written %8.2f ms, ratio %.2f\n", what, t.program * 1e3, t.bare * 1e3,
                t.program / t.bare);
}

// Reads the hand-written statement's rows; says so when it fails.
int bareRows(sqlite3 *db, const QString &sql, const QStringList &values)
{
    ReportBaselines::Rows rows;
    QString error;
    if (!ReportBaselines::readRows(db, sql, values, &rows, &error))
        std::printf("hand-written statement failed: %s\n", qPrintable(error));
    return int(rows.size());
}

QStringList allItems(const QSqlDatabase &db)
{
    SqlQuery q(db, QStringLiteral("SELECT DH FROM SETUPSFXM ORDER BY DH"));
    q.exec();
    QStringList items;
    while (q.next())
        items << q.text(0);
    return items;
}

QList<qint64> officeBuildings(const QSqlDatabase &db)
{
    SqlQuery q(db, QStringLiteral("SELECT L_ID FROM 楼表 WHERE 管理处 = ? ORDER BY L_ID"));
    q.bind(ReportBaselines::kOffice);
    q.exec();
    QList<qint64> ids;
    while (q.next())
        ids << q.value(0).toLongLong();
    return ids;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString path = qEnvironmentVariable("BILLS_BIGDB");
    if (path.isEmpty())
        path = QStringLiteral("build/bigdb/large.db");
    if (!QFile::exists(path)) {
        std::printf("No large database at %s. Make it with\n  python3 ../shared/bigdb/gen_bigdb.py --schema "
                    "src/common/schema/schema.sql --out build/bigdb/large.db --scale large\nor set BILLS_BIGDB.\n",
                    qPrintable(path));
        return 0;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open()) {
        std::printf("cannot open %s\n", qPrintable(path));
        return 1;
    }
    sqlite3 *raw = KeptRawConnection(path);
    const QStringList items = allItems(db);

    // --- daily receipts of office 01: one day, one month, and the window's refresh for the month.
    DailyReceiptsFilter f;
    f.officeCode = ReportBaselines::kOffice;
    f.itemCodes = items;
    const QString bareDaily = ReportBaselines::dailyReceiptsSql(int(items.size()));
    const TextWidthTwips windowMeasure = textWidthMeasure(QApplication::font()); // the window's own font
    std::printf("Daily receipts, office 01 (best of %d to %d rounds, turn about with the hand-written statement):\n",
                kRounds, kMostRounds);
    const struct {
        QDate first, last;
        const char *name;
    } ranges[] = {{ReportBaselines::kDay, ReportBaselines::kDay, "one day, 2024-11-20"},
                  {ReportBaselines::kMonthFirst, ReportBaselines::kMonthLast, "one month, November 2024"}};
    for (const auto &range : ranges) {
        f.firstDay = range.first;
        f.lastDay = range.last;
        const QStringList values = ReportBaselines::dailyReceiptsValues(f.officeCode, range.first, range.last, items);
        int rows = 0, handRows = 0;
        const Pair query = measure([&] { rows = int(QueryDailyReceipts(db, f).size()); },
                                   [&] { handRows = bareRows(raw, bareDaily, values); });
        const QByteArray what = QStringLiteral("%1: %2 rows (hand-written %3)")
                                    .arg(QString::fromUtf8(range.name))
                                    .arg(rows)
                                    .arg(handRows)
                                    .toUtf8();
        print(what.constData(), query);
        if (range.first != range.last) {
            const Pair window = measure(
                [&] {
                    const QList<DailyReceiptRow> list = QueryDailyReceipts(db, f);
                    FlexGridModel grid;
                    SetupDailyReceiptsGrid(grid, windowMeasure);
                    FillDailyReceiptsGrid(grid, list, windowMeasure);
                },
                [&] { bareRows(raw, bareDaily, values); });
            print("the window's refresh for the month (query, grid, widths)", window);
        }
    }

    // --- receivables pivot: every building of office 01, 36 months, with the grid filled and fitted.
    ReceivablesConditions c;
    c.firstMonth = ReportBaselines::kFirstMonth;
    c.lastMonth = ReportBaselines::kLastMonth;
    c.buildingIds = officeBuildings(db);
    c.itemCodes = items;
    const QStringList months = ReceivablesMonthList(c.firstMonth, c.lastMonth);
    QStringList buildingValues;
    for (qint64 id : c.buildingIds)
        buildingValues << QString::number(id);
    const QStringList sumValues = buildingValues + items + QStringList{c.firstMonth, c.lastMonth};
    const QString bareOwners = ReportBaselines::receivablesOwnersSql(int(c.buildingIds.size()));
    const QString bareSums = ReportBaselines::receivablesSumsSql(int(c.buildingIds.size()), int(items.size()));
    const TextWidthTwips pivotMeasure = textWidthMeasure(ReceivablesWindowFont());
    int owners = 0, gridRows = 0, handOwners = 0, handSums = 0;
    double query = 1e9, client = 1e9;
    const Pair pivot = measure(
        [&] {
            const auto t0 = std::chrono::steady_clock::now();
            const QList<ReceivablesOwner> list = QueryReceivables(db, c, months);
            query = std::min(query, since(t0));
            const auto t1 = std::chrono::steady_clock::now();
            FlexGridModel grid;
            FillReceivablesGrid(grid, months, list, false);
            FitGridColumnsToText(grid, pivotMeasure);
            client = std::min(client, since(t1));
            owners = int(list.size());
            gridRows = grid.Rows();
        },
        [&] {
            handOwners = bareRows(raw, bareOwners, buildingValues);
            handSums = bareRows(raw, bareSums, sumValues);
        });
    std::printf("Receivables pivot, office 01, %d buildings, %d months: %d owners, %d grid rows (hand-written: %d "
                "owners, %d owner-month sums); best of %d to %d rounds:\n",
                int(c.buildingIds.size()), int(months.size()), owners, gridRows, handOwners, handSums, kRounds,
                kMostRounds);
    print("the window's run (two statements, grid fill, column fitting)", pivot);
    std::printf("    of which the statements %.2f ms, the grid and its fitting %.2f ms\n", query * 1e3, client * 1e3);
    db.close();
    return 0;
}
