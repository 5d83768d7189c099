// The stock-in's heavy paths: storing one book of 10,000 numbers with its bills (beside the raw SQLite C API
// inserting the same bill rows in one transaction), and the book list of a manager group over 5,000 books with
// their issues, by type and by bill number, down to the filled grid model.

#include "BenchSupport.h"
#include "Database.h"
#include "EmbeddedDatabase.h"
#include "FlexGrid.h"
#include "StockIn.h"

#include <QGuiApplication>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>

// Times two workloads on SQLite files in temporary directories, then prints best-of-run figures
// after the Google Benchmark runs. One workload stores a newly built book through StockInBook and
// compares it with a bare insert of the same bills. The other builds one shared list database in
// main, before any benchmark runs, and times RunStockInQuery plus the grid fill against it. Every
// Qt connection opened here goes through withDatabase, which uses one fixed connection name, so
// those calls must not nest. Benchmarks report manual time, so only the span each function
// measures counts.
static constexpr int kBookBills = 10000;
static constexpr int kListBooks = 5000;
static constexpr int kBillsPerListedBook = 50;

// Elapsed time since t0 in seconds as a double, on the monotonic clock, so wall-clock changes
// cannot skew a timing.
static double seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

static void execRaw(sqlite3 *db, const char *sql)
{
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// Schema and the reference rows of one manager group with one bill type.
static QString freshDatabase(const QTemporaryDir &dir, const QString &name)
{
    // Both groups are linked to the same bill type, so in the list database the group filter, not
    // the type, keeps the 500 books of group 2 out of the list.
    return FreshBenchDatabase(dir, name, [](const QSqlDatabase &db) {
        SqlQuery q(db);
        q.exec(QStringLiteral("INSERT INTO 票据管理人组 (管理人ID, 名称) VALUES (1, '一组'), (2, '二组')"));
        q.exec(QStringLiteral("INSERT INTO 票据类型 (票据类型代号, 票据类型, 税控, 定额, 面值, 份数) VALUES ('PJ01', "
                              "'收据', 0, 1, 5, 50)"));
        q.exec(
            QStringLiteral("INSERT INTO 票据管理人票据类型 (管理人ID, 票据类型代号) VALUES (1, 'PJ01'), (2, 'PJ01')"));
    });
}

template <typename F>
static double withDatabase(const QString &path, F work)
{
    double s = 0;
    {
        // The inner scope destroys the QSqlDatabase handle before removeDatabase, which Qt expects
        // for a connection name that is no longer in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(path);
        db.open();
        // Whatever work returns is passed back; the benchmark callers return 0.0 and record their
        // timings through state instead.
        s = work(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    return s;
}

static double stockInOneBook(const QString &path)
{
    return withDatabase(path, [](const QSqlDatabase &db) {
        NewBook book;
        book.groupId = 1;
        // Timing starts only after this lookup, so reading the bill types is outside the measured
        // span; if no type has code PJ01, book.type keeps its default.
        for (const CombinedBillType &type : LoadCombinedBillTypes(db))
            if (type.code == QLatin1String("PJ01"))
                book.type = type;
        book.countText = QString::number(kBookBills);
        book.start = QStringLiteral("00000001");
        // The end number is padded to eight digits like the start, so 10000 becomes "00010000" and
        // the range runs from 1 to 10000, matching countText.
        book.end = QStringLiteral("%1").arg(kBookBills, 8, 10, QLatin1Char('0'));
        book.stockInDate = QDate::currentDate();
        const auto t0 = std::chrono::steady_clock::now();
        const StockInOutcome out = StockInBook(db, book, QDateTime::currentDateTime());
        const double s = seconds(t0);
        // A refused stock-in or a bill count other than 10000 is reported on stderr, yet its time
        // is still returned.
        if (out.refusal || out.billCount != kBookBills)
            std::fprintf(stderr, "stock-in refused\n");
        return s;
    });
}

// The program's run has read the bill type (and so the schema) before its timing starts; the bare run reads the
// schema first too.
static double rawBills(const QString &path)
{
    return RawInsertBills(path, "2026-00000001", kBookBills, "5.0000", true);
}

// 5,000 books of group 1 (and 500 of group 2) with 50 bills each; every second book issued, some twice, some of
// them written off.
static QString listDatabase(const QTemporaryDir &dir)
{
    // Rows are written through the raw C API in one transaction to keep the build of 5,500 books
    // and 275,000 bills short.
    const QString path = freshDatabase(dir, QStringLiteral("list.db"));
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    execRaw(db, "BEGIN");
    sqlite3_stmt *book = nullptr, *bill = nullptr, *record = nullptr, *line = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO 票据入库单 (入库单编号, 管理人ID, 票据类型编号, 份数, 起始编号, 终止编号, 入库时间, 状态, 流水号)"
        " VALUES (?, ?, 'PJ01', 50, ?, ?, ?, ?, ?)",
        -1, &book, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO 票据 (入库单编号, 票据编号, 金额) VALUES (?, ?, 5)", -1, &bill, nullptr);
    sqlite3_prepare_v2(
        db,
        "INSERT INTO 票据领用记录 (票据领用记录编号, 管理人ID, 领用日期, 领用部门代号, 领用人代号, 领用数量, 流水号)"
        " VALUES (?, 1, ?, 'D01', '1001', 1, ?)",
        -1, &record, nullptr);
    sqlite3_prepare_v2(
        db, "INSERT INTO 票据领用清单 (领用记录编号, 入库单编号, 领用份数, 起始编号, 核销日期) VALUES (?, ?, 50, ?, ?)",
        -1, &line, nullptr);
    char number[32], start[32], end[32], date[32], rec[32], wo[32];
    int serial = 0, recordSerial = 0;
    // Indices 0 to 4999 belong to group 1 and 5000 to 5499 to group 2; serial runs one ahead of i,
    // so i = 0 is book 2024-00000001 with bills 00000001 to 00000050.
    for (int i = 0; i < kListBooks + kListBooks / 10; ++i) {
        const int group = i < kListBooks ? 1 : 2;
        ++serial;
        std::snprintf(number, sizeof number, "2024-%08d", serial);
        std::snprintf(start, sizeof start, "%08d", i * kBillsPerListedBook + 1);
        std::snprintf(end, sizeof end, "%08d", (i + 1) * kBillsPerListedBook);
        std::snprintf(date, sizeof date, "2024-%02d-%02d 00:00:00", 1 + i % 12, 1 + i % 28);
        // Only odd indices of group 1 are issued, 2,500 books; those with i % 6 == 1 (i = 1, 7,
        // 13, ...) also get the written-off status and a write-off date on their issue lines.
        const bool issued = group == 1 && i % 2 == 1;
        sqlite3_bind_text(book, 1, number, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(book, 2, group);
        sqlite3_bind_text(book, 3, start, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(book, 4, end, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(book, 5, date, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(book, 6, issued ? (i % 6 == 1 ? "核销" : "领用") : "在库", -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(book, 7, serial);
        sqlite3_step(book);
        sqlite3_reset(book);
        for (int b = 0; b < kBillsPerListedBook; ++b) {
            char billNumber[32];
            std::snprintf(billNumber, sizeof billNumber, "%08d", i * kBillsPerListedBook + 1 + b);
            sqlite3_bind_text(bill, 1, number, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(bill, 2, billNumber, -1, SQLITE_TRANSIENT);
            sqlite3_step(bill);
            sqlite3_reset(bill);
        }
        // Odd i has i % 4 of 1 or 3, so half the issued books get two issue records, and the
        // second one (k = 1) falls a month later. For example, i = 3 is issued in months 4 and 5.
        // When i % 12 == 11, the second issue wraps to month 1 and so sorts earlier.
        for (int k = 0; issued && k < (i % 4 == 3 ? 2 : 1); ++k) {
            ++recordSerial;
            std::snprintf(rec, sizeof rec, "PL-%08d", recordSerial);
            // The book row has already been stepped, so reusing date for the issue time leaves the
            // book's own time unchanged.
            std::snprintf(date, sizeof date, "2024-%02d-%02d 10:00:00", 1 + (i + k) % 12, 1 + i % 28);
            sqlite3_bind_text(record, 1, rec, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(record, 2, date, -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(record, 3, recordSerial);
            sqlite3_step(record);
            sqlite3_reset(record);
            sqlite3_bind_text(line, 1, rec, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(line, 2, number, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(line, 3, start, -1, SQLITE_TRANSIENT);
            if (i % 6 == 1) {
                std::snprintf(wo, sizeof wo, "2024-12-%02d 00:00:00", 1 + i % 28);
                sqlite3_bind_text(line, 4, wo, -1, SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_null(line, 4);
            }
            sqlite3_step(line);
            sqlite3_reset(line);
        }
    }
    // Each statement was reset after its last step, so finalizing them here leaves none pending
    // when COMMIT runs.
    for (sqlite3_stmt *st : {book, bill, record, line})
        sqlite3_finalize(st);
    execRaw(db, "COMMIT"); // no ANALYZE: the program never runs one, so its plans must do without statistics
    sqlite3_close(db);
    return path;
}

// Runs the list query and fills a grid model as the window does; the number of rows listed in *rows, the time of
// the query alone in *querySeconds.
static double listBooks(const QSqlDatabase &db, const StockInQuery &query, int *rows, double *querySeconds = nullptr)
{
    const auto t0 = std::chrono::steady_clock::now();
    // The span from t0 covers both the query and the grid fill; querySeconds, when given, gets the
    // query part alone.
    StockInQueryResult result = RunStockInQuery(db, query);
    if (querySeconds)
        *querySeconds = seconds(t0);
    *rows = result.rows.rows();
    FlexGridModel grid;
    grid.setCols(BookListColumns::Count_);
    grid.setFormatString(BookListColumns::FormatString);
    FillGridRows(grid, std::move(result.rows));
    return seconds(t0);
}

// The same rows written by hand through the raw C API: each book of the group and type with the lines of its latest
// issue, every column read as text, on a connection kept like the program's. The seconds it took; the rows in *rows.
static double handWrittenList(const QString &path, int *rows)
{
    sqlite3 *db = KeptRawConnection(path);
    int n = 0;
    // The clock starts after the connection is made, as in listBooks, whose connection is already
    // open.
    const auto t0 = std::chrono::steady_clock::now();
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(
        db,
        "SELECT b.入库单编号, b.票据类型编号, b.份数, b.起始编号, b.终止编号, b.税控机编号, b.使用, b.入库时间,"
        " i.领用日期, i.核销日期, b.状态, b.备注, b.税务注销日期, b.ID"
        " FROM 票据入库单 b LEFT JOIN (SELECT l.入库单编号 AS 本, r.领用日期, l.核销日期 FROM 票据领用清单 l"
        " JOIN 票据领用记录 r ON r.票据领用记录编号 = l.领用记录编号) i ON i.本 = b.入库单编号"
        " AND i.领用日期 = (SELECT MAX(r2.领用日期) FROM 票据领用清单 l2 JOIN 票据领用记录 r2"
        " ON r2.票据领用记录编号 = l2.领用记录编号 WHERE l2.入库单编号 = b.入库单编号)"
        " WHERE b.票据类型编号 = 'PJ01' AND b.管理人ID = 1 ORDER BY LENGTH(b.入库单编号), b.入库单编号, b.入库时间",
        -1, &st, nullptr);
    size_t bytes = 0;
    // All 14 selected columns are fetched as text so the per-row work compares with filling text
    // cells; the byte total makes the reads count.
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < 14; ++c)
            bytes += sqlite3_column_text(st, c) ? size_t(sqlite3_column_bytes(st, c)) : 0;
        ++n;
    }
    sqlite3_finalize(st);
    const double s = seconds(t0);
    *rows = bytes ? n : 0;
    return s;
}

// Selects group 1 and type PJ01 with the given sort option; BM_BookListByType passes 0 and 2, and
// main tries 0 to 3.
static StockInQuery byType(int sort)
{
    StockInQuery q;
    q.groupId = 1;
    q.typeCode = QStringLiteral("PJ01");
    q.typeName = QStringLiteral("收据");
    q.sortOption = sort;
    return q;
}

static StockInQuery byBillNumber()
{
    StockInQuery q = byType(0);
    q.byBillNumber = true;
    // 00120025 = 2400 * 50 + 24 + 1, so it is the 25th bill of index 2400. That index is even, so
    // the book was never issued.
    q.billNumber = QStringLiteral("00120025"); // a bill of book 2401
    return q;
}

// The list directory is owned by main and outlives every benchmark, so the file at g_listPath
// stays on disk while they run.
static QTemporaryDir *g_listDir = nullptr;
static QString g_listPath;

static void BM_StockInOneBook(benchmark::State &state)
{
    TimeOnFreshDatabases(
        state, [](const QTemporaryDir &dir) { return freshDatabase(dir, QStringLiteral("a.db")); }, stockInOneBook);
}
// UseManualTime makes the reported time the seconds returned by stockInOneBook rather than the
// loop's own wall time.
BENCHMARK(BM_StockInOneBook)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_BookListByType(benchmark::State &state)
{
    withDatabase(g_listPath, [&state](const QSqlDatabase &db) {
        int rows = 0;
        // Each iteration reports listBooks' own span, query plus grid fill; state.range(0) carries
        // the sort option, 0 or 2.
        for (auto _ : state)
            state.SetIterationTime(listBooks(db, byType(int(state.range(0))), &rows));
        // rows holds the count from the last iteration; the database is not changed between
        // iterations.
        state.counters["rows"] = rows;
        return 0.0;
    });
}
BENCHMARK(BM_BookListByType)->Arg(0)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_BookListByBillNumber(benchmark::State &state)
{
    withDatabase(g_listPath, [&state](const QSqlDatabase &db) {
        int rows = 0;
        for (auto _ : state)
            state.SetIterationTime(listBooks(db, byBillNumber(), &rows));
        state.counters["rows"] = rows;
        return 0.0;
    });
}
BENCHMARK(BM_BookListByBillNumber)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    // The offscreen platform lets QGuiApplication start without a display; a value already set in
    // the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // the grid model measures its column widths in a font
    QTemporaryDir listDir;
    g_listDir = &listDir;
    // The list database must exist before RunSpecifiedBenchmarks, since the list benchmarks open
    // g_listPath directly.
    g_listPath = listDatabase(listDir);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    // The figures, best of three, same run.
    double stockIn = 1e9, raw = 1e9;
    // Each pass makes a new temporary directory with fresh c.db and d.db, so neither timing sees
    // rows from an earlier pass; min keeps the best of three, starting from 1e9.
    for (int i = 0; i < 3; ++i) {
        QTemporaryDir dir;
        stockIn = std::min(stockIn, stockInOneBook(freshDatabase(dir, QStringLiteral("c.db"))));
        raw = std::min(raw, rawBills(freshDatabase(dir, QStringLiteral("d.db"))));
    }
    std::printf("Stock-in of one book of %d numbers (book row, %d bills, one transaction): %.3f s; raw SQLite C API "
                "inserting the same bill rows: %.3f s; ratio %.2f\n",
                kBookBills, kBookBills, stockIn, raw, stockIn / raw);
    // All printed list figures use this one connection, while handWrittenList opens its own raw
    // connection to the same file on each pass.
    withDatabase(g_listPath, [](const QSqlDatabase &db) {
        {
            double list = 1e9, hand = 1e9;
            int rows = 0, handRows = 0;
            // Five passes interleave the two queries; each keeps its own minimum, and rows and
            // handRows come from the last pass.
            for (int i = 0; i < 5; ++i) {
                list = std::min(list, listBooks(db, byType(0), &rows));
                hand = std::min(hand, handWrittenList(g_listPath, &handRows));
            }
            std::printf("Book list of one type (sort 0), query and grid model: %d rows in %.4f s; hand-written query"
                        " through the raw C API: %d rows in %.4f s; ratio %.2f\n",
                        rows, list, handRows, hand, list / hand);
        }
        // Sort options 0 to 3 are each timed three times; best and bestQuery are minimised
        // separately, so they may come from different passes.
        for (int sort : {0, 1, 2, 3}) {
            double best = 1e9, bestQuery = 1e9;
            int rows = 0;
            for (int i = 0; i < 3; ++i) {
                double query = 0;
                best = std::min(best, listBooks(db, byType(sort), &rows, &query));
                bestQuery = std::min(bestQuery, query);
            }
            std::printf("Book list of one type over %d books of the group (%d in the database), sort %d: %d rows in "
                        "%.3f s (query and rows %.3f s, then the grid model)\n",
                        kListBooks, kListBooks + kListBooks / 10, sort, rows, best, bestQuery);
        }
        double best = 1e9;
        int rows = 0;
        for (int i = 0; i < 3; ++i)
            best = std::min(best, listBooks(db, byBillNumber(), &rows));
        // The total counts the bills of both groups: 5,500 books times 50 is 275,000.
        std::printf("Book list by bill number over %d bills: %d rows in %.4f s\n",
                    (kListBooks + kListBooks / 10) * kBillsPerListedBook, rows, best);
        return 0.0;
    });
    benchmark::Shutdown();
    return 0;
}
