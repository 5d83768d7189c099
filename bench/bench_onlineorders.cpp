// The online invoicing window's order list of one office on a large estate: about 1,000,000 fee charges over 36
// months and 20 offices, of which the last two months' online payments are still open. The list as the window
// shows it (statement, reading, its grid filled and widened) is measured beside one hand-written query for the same
// rows on the raw SQLite C API, and beside the window's statement without the partial index of the open online
// charges.

#include "BenchSupport.h"
#include "Database.h"
#include "EmbeddedDatabase.h"
#include "FlexGrid.h"
#include "OnlineOrders.h"

#include <QGuiApplication>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

// These sizes give 20 × 10 × 140 = 28,000 accounts, one owner per room, and 28,000 × 36 =
// 1,008,000 fee charges, the "about 1,000,000" that is measured.
static constexpr int kOffices = 20;
static constexpr int kBuildingsPerOffice = 10;
static constexpr int kRoomsPerBuilding = 140;
static constexpr int kMonths = 36;
static constexpr int kOpenMonths = 2;     // the latest months: their online payments carry no invoice yet
static constexpr int kOnlineEveryNth = 3; // one account in three pays online
// This is the office whose list is read. generate names the offices GY01 to GY20, so GY07 holds
// accounts 8,401 to 9,800, and the 466 multiples of three among them pay online.
static const char *kOffice = "GY07";

static QString g_path;
// The name is only printed. rawList and setIndex spell the index name out in their SQL, so
// renaming it means changing all three places.
static const char *kIndexName = "ix_WYZJ_线上未开票";

static double seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Builds the schema through a Qt connection, then fills it over the raw C API in one transaction,
// with prepared statements that are bound, stepped and reset for each row. It returns the number
// of charge rows attempted; no step's result is checked.
static int generate(const QString &path)
{
    {
        // The handle lives in its own block so that it is gone before removeDatabase, which Qt
        // expects of a connection it removes.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("gen"));
        db.setDatabaseName(path);
        db.open();
        EmbeddedDatabase::createSchema(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("gen"));

    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    // No journal and no syncs: a crash midway leaves a broken file, but the file sits in a
    // temporary folder and is rebuilt on every run.
    ExecRaw(db, "PRAGMA journal_mode=OFF");
    ExecRaw(db, "PRAGMA synchronous=OFF");
    ExecRaw(db, "BEGIN");
    ExecRaw(db, "INSERT INTO SETUPSFXM (DH, XM, 对应科目, 收费类别) VALUES ('WY', '物业费', '5101', '01'),"
                " ('SF', '水费', '5102', '02'), ('TC', '停车费', '5103', '03')");
    sqlite3_stmt *office, *building, *room, *owner, *charge;
    sqlite3_prepare_v2(db, "INSERT INTO 设置管理处 (GYD_DH, GYD_Name, 商用物业) VALUES (?, ?, 0)", -1, &office,
                       nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO 楼表 (L_ID, 管理处, 地址1, 地址2, 字2) VALUES (?, ?, ?, ?, '栋')", -1,
                       &building, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO 室表 (S_ID, L_ID, 室, 字) VALUES (?, ?, ?, NULL)", -1, &room, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO 业主表 (ZH_ID, S_ID, 姓名, 移动电话) VALUES (?, ?, ?, '13800000000')", -1,
                       &owner, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO WYZJ (ZH_ID, ZJ_LX, ZJ_CNY, ZJ_JE, ZJ_SKRQ, 收款方式, 交易订单号, 发票号码, "
                       "票据入库单编号) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &charge, nullptr);
    const char *items[3] = {"WY", "SF", "TC"};
    int charges = 0;
    int id = 0;
    // text2 holds the office's estate name in its first bytes and, from offset 32, the building
    // number, so one buffer feeds both address parts.
    char text[64], text2[64], month[8], paid[32], order[32], invoice[16];
    for (int o = 0; o < kOffices; ++o) {
        std::snprintf(text, sizeof text, "GY%02d", o + 1);
        std::snprintf(text2, sizeof text2, "小区%02d", o + 1);
        sqlite3_bind_text(office, 1, text, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(office, 2, text2, -1, SQLITE_TRANSIENT);
        sqlite3_step(office);
        sqlite3_reset(office);
        for (int b = 0; b < kBuildingsPerOffice; ++b) {
            // Building ids run from 1 to 200 across all offices: office index 6 (GY07) with
            // building 3 gives 64.
            const int lid = o * kBuildingsPerOffice + b + 1;
            sqlite3_bind_int(building, 1, lid);
            sqlite3_bind_text(building, 2, text, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(building, 3, text2, -1, SQLITE_TRANSIENT);
            // The number is written at offset 32 so that the estate name at the start stays
            // intact, because it is bound again for the next building.
            std::snprintf(text2 + 32, 16, "%d", b + 1);
            sqlite3_bind_text(building, 4, text2 + 32, -1, SQLITE_TRANSIENT);
            sqlite3_step(building);
            sqlite3_reset(building);
            for (int r = 0; r < kRoomsPerBuilding; ++r) {
                // One id per room serves as the room, owner and account id, so 业主表 rows map one to
                // one onto 室表 rows.
                ++id;
                char roomNo[16];
                // There are ten rooms per floor: r = 0 gives 101 and r = 139 gives 1410.
                std::snprintf(roomNo, sizeof roomNo, "%d%02d", 1 + r / 10, 1 + r % 10);
                sqlite3_bind_int(room, 1, id);
                sqlite3_bind_int(room, 2, lid);
                sqlite3_bind_text(room, 3, roomNo, -1, SQLITE_TRANSIENT);
                sqlite3_step(room);
                sqlite3_reset(room);
                char name[32];
                std::snprintf(name, sizeof name, "业主%06d", id);
                sqlite3_bind_int(owner, 1, id);
                sqlite3_bind_int(owner, 2, id);
                sqlite3_bind_text(owner, 3, name, -1, SQLITE_TRANSIENT);
                sqlite3_step(owner);
                sqlite3_reset(owner);
                const bool online = id % kOnlineEveryNth == 0;
                for (int m = 0; m < kMonths; ++m) {
                    // Months run from 2022-01 to 2024-12. The payment day 1 + id % 28 stays valid
                    // in every month.
                    const int year = 2022 + m / 12;
                    std::snprintf(month, sizeof month, "%04d%02d", year, 1 + m % 12);
                    std::snprintf(paid, sizeof paid, "%04d-%02d-%02d 10:00:00", year, 1 + m % 12, 1 + id % 28);
                    // With 36 months and 2 open, months 34 and 35 (November and December 2024) get
                    // neither an invoice nor a book.
                    const bool open = m >= kMonths - kOpenMonths;
                    sqlite3_bind_int(charge, 1, id);
                    sqlite3_bind_text(charge, 2, items[m % 3], -1, SQLITE_STATIC);
                    sqlite3_bind_text(charge, 3, month, -1, SQLITE_TRANSIENT);
                    // Amounts run from 100.0 to 163.0 in steps of 10.5, chosen by id modulo 7.
                    sqlite3_bind_double(charge, 4, 100.0 + (id % 7) * 10.5);
                    sqlite3_bind_text(charge, 5, paid, -1, SQLITE_TRANSIENT);
                    sqlite3_bind_text(charge, 6, online ? "微信" : "现金", -1, SQLITE_STATIC);
                    if (online) {
                        // One online payment per account and quarter.
                        std::snprintf(order, sizeof order, "WX%08d%02d", id, m / 3);
                        sqlite3_bind_text(charge, 7, order, -1, SQLITE_TRANSIENT);
                    } else {
                        sqlite3_bind_null(charge, 7);
                    }
                    if (open) {
                        sqlite3_bind_null(charge, 8);
                        sqlite3_bind_null(charge, 9);
                    } else {
                        // The running charge count gives each invoiced charge a distinct number.
                        std::snprintf(invoice, sizeof invoice, "%08d", charges);
                        sqlite3_bind_text(charge, 8, invoice, -1, SQLITE_TRANSIENT);
                        sqlite3_bind_text(charge, 9, "B0001", -1, SQLITE_STATIC);
                    }
                    sqlite3_step(charge);
                    sqlite3_reset(charge);
                    ++charges;
                }
            }
        }
    }
    for (sqlite3_stmt *s : {office, building, room, owner, charge})
        sqlite3_finalize(s);
    // No ANALYZE: the program never runs one, so the planner works without statistics as it does for the users.
    ExecRaw(db, "COMMIT");
    sqlite3_close(db);
    return charges;
}

// Opens a fresh Qt connection named "bench" on g_path around each call of work and removes it
// afterwards. The seconds that work returns pass straight through, so opening and closing the
// connection are never timed.
template <typename F>
static double withDatabase(F work)
{
    double s = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(g_path);
        db.open();
        s = work(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    return s;
}

// These hold the row counts of the latest window run and hand-written run; main compares them
// after the best-of runs.
static int g_windowRows = 0;
static int g_rawRows = 0;

// The order list as the window loads it, into its grid.
static double windowList()
{
    return withDatabase([](const QSqlDatabase &db) {
        FlexGridModel grid;
        InitOrderListGrid(grid);
        // The clock starts after the grid's setup, so only the statement, the reading and the
        // filling are timed.
        const auto t0 = std::chrono::steady_clock::now();
        ShowOnlineOrders(grid, db, QString::fromUtf8(kOffice));
        const double s = seconds(t0);
        // Fixed header rows are not orders, so they are left out of the count.
        g_windowRows = grid.Rows() - grid.FixedRows();
        return s;
    });
}

// The same rows by hand: from the office's buildings down to the open online charges of each account through the
// partial index, on the raw C API, through a connection kept like the program's.
static double rawList()
{
    sqlite3 *db = KeptRawConnection(g_path);
    // The clock starts before prepare, so the hand-written side pays for its parse and plan as
    // well.
    const auto t0 = std::chrono::steady_clock::now();
    sqlite3_stmt *q = nullptr;
    // INDEXED BY makes prepare fail when the index is absent, so this query runs only while the
    // index exists. The join repeats the index's WHERE terms because SQLite uses a partial index
    // only when the query implies its condition.
    sqlite3_prepare_v2(
        db,
        "SELECT SUM(w.ZJ_JE), w.交易订单号, o.姓名, r.室, r.字, w.ZH_ID,"
        " COALESCE(b.地址1, '') || COALESCE(b.字1, '') || COALESCE(b.地址2, '') || COALESCE(b.字2, '')"
        " || COALESCE(b.地址3, '') || COALESCE(b.字3, '') || COALESCE(b.地址4, '') || COALESCE(b.字4, '')"
        " AS DZ"
        " FROM 楼表 b JOIN 室表 r ON r.L_ID = b.L_ID JOIN 业主表 o ON o.S_ID = r.S_ID"
        " JOIN WYZJ w INDEXED BY ix_WYZJ_线上未开票 ON w.ZH_ID = o.ZH_ID"
        " AND w.交易订单号 IS NOT NULL AND w.发票号码 IS NULL"
        " WHERE b.管理处 = ?"
        " GROUP BY w.ZH_ID, w.交易订单号 ORDER BY DZ, w.交易订单号",
        -1, &q, nullptr);
    sqlite3_bind_text(q, 1, kOffice, -1, SQLITE_STATIC);
    int rows = 0;
    // Summing the amounts makes every row's amount column actually read.
    double check = 0;
    while (sqlite3_step(q) == SQLITE_ROW) {
        check += sqlite3_column_double(q, 0);
        ++rows;
    }
    sqlite3_finalize(q);
    const double s = seconds(t0);
    g_rawRows = rows;
    benchmark::DoNotOptimize(check);
    return s;
}

// Opens its own short-lived connection. The index covers account, order number and amount over the
// open online charges only: 9,333 online accounts × 2 open months = 18,666 rows of this data.
static void setIndex(bool present)
{
    sqlite3 *db = nullptr;
    sqlite3_open(g_path.toUtf8().constData(), &db);
    if (present)
        ExecRaw(db, "CREATE INDEX IF NOT EXISTS ix_WYZJ_线上未开票 ON WYZJ (ZH_ID, 交易订单号, ZJ_JE)"
                    " WHERE 交易订单号 IS NOT NULL AND 发票号码 IS NULL");
    else
        ExecRaw(db, "DROP INDEX IF EXISTS ix_WYZJ_线上未开票");
    sqlite3_close(db);
}

static void printPlan()
{
    // EXPLAIN QUERY PLAN rows carry an id, a parent, an unused column and the detail text; column
    // 3, the detail, is printed here.
    withDatabase([](const QSqlDatabase &db) {
        SqlQuery q(db);
        q.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + OnlineOrderListSql(db));
        q.bind(QString::fromUtf8(kOffice));
        q.exec();
        while (q.next())
            std::printf("  plan: %s\n", qPrintable(q.text(3)));
        return 0.0;
    });
}

// Manual time means each iteration reports only the seconds that windowList measured, not the
// connection set-up. The iteration count is fixed at five.
static void BM_OrderListWindow(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(windowList());
}
BENCHMARK(BM_OrderListWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_OrderListHandWritten(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(rawList());
}
BENCHMARK(BM_OrderListHandWritten)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

static double best(double (*f)(), int n)
{
    // The lowest of n runs is kept; 1e9 seconds starts above any real run.
    double b = 1e9;
    for (int i = 0; i < n; ++i)
        b = std::min(b, f());
    return b;
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    g_path = dir.filePath(QStringLiteral("estate.db"));
    const auto t0 = std::chrono::steady_clock::now();
    const int charges = generate(g_path);
    std::printf("Generated %d fee charges over %d months, %d offices, %d accounts in %.1f s\n", charges, kMonths,
                kOffices, kOffices * kBuildingsPerOffice * kRoomsPerBuilding, seconds(t0));

    // Warm the page cache, then the best of several runs of each.
    windowList();
    rawList();
    const double window = best(windowList, 7);
    const double raw = best(rawList, 7);
    // A ratio above 1 means the window takes longer than the hand-written query.
    std::printf("Order list of office %s: window %.4f s (%d rows), hand-written query %.4f s (%d rows), ratio %.2f\n",
                kOffice, window, g_windowRows, raw, g_rawRows, window / raw);
    printPlan();
    if (g_windowRows != g_rawRows)
        std::printf("ROW COUNTS DIFFER\n");

    // Without the index only the window runs, because the hand-written query names the index with
    // INDEXED BY and would not prepare.
    setIndex(false);
    windowList();
    const double without = best(windowList, 3);
    std::printf("Without the partial index %s: window %.4f s (%d rows), %.1f times slower\n", kIndexName, without,
                g_windowRows, without / window);
    // The index is restored before the benchmark library runs BM_OrderListHandWritten, which needs
    // it.
    setIndex(true);

    // The registered benchmarks run last, on the same file, with its index back in place.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
