// Batch generation of 1,000 books of 100 bills each: through the program's batch generation (checks of the run,
// then every book and bill in one transaction) and through the raw SQLite C API with two prepared statements
// inserting the same rows in one transaction, in the same run, on fresh databases with the full schema.

#include "BatchGeneration.h"
#include "BenchSupport.h"
#include "Database.h"
#include "EmbeddedDatabase.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <string>

// Each benchmark iteration first builds, untimed, a fresh database with the schema and bill type
// 01 (addType through FreshBenchDatabase), then times one generation on it. generateThroughProgram
// opens a Qt connection and calls BatchGeneration::Generate, while generateThroughCApi inserts the
// same books and bills with two prepared statements. main runs the registered benchmarks first,
// then its own five rounds, each on three new files, keeping each way's smallest time and counting
// the rows the files end with. kBooks and kBillsPerBook fix the work for every way: 1000 x 100 =
// 100,000 bills.
static constexpr int kBooks = 1000;
static constexpr int kBillsPerBook = 100;

static void addType(const QSqlDatabase &db)
{
    SqlQuery q(db);
    // Without this row the loop in generateThroughProgram finds no type with code 01, and in.type
    // stays default-constructed.
    q.exec(QStringLiteral("INSERT INTO 票据类型 (票据类型代号, 票据类型, 类别, 无票据编号, 税控, 定额, 面值, 份数)"
                          " VALUES ('01', '收据', '普通', 0, 0, 1, 10, 100)"));
}

static QString freshDatabase(const QTemporaryDir &dir, const QString &name)
{
    return FreshBenchDatabase(dir, name, addType);
}

static double generateThroughProgram(const QString &path)
{
    double seconds = 0;
    {
        // The inner block destroys this handle before removeDatabase runs, which Qt requires so
        // the named connection is not still in use when it is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("program"));
        db.setDatabaseName(path);
        db.open();
        BatchGeneration::Input in;
        in.managerGroupId = 1;
        // Loading the types happens before t0, so reading the schema stays outside the timing; if
        // several types had code 01, the last one wins.
        for (const CombinedBillType &type : LoadCombinedBillTypes(db))
            if (type.code == QLatin1String("01"))
                in.type = type;
        in.rule = BatchGeneration::Rule::FirstBillNumber;
        in.prefix = QStringLiteral("B");
        in.billsPerBook = QString::number(kBillsPerBook);
        in.firstBillNumber = QStringLiteral("00000001");
        in.bookCount = QString::number(kBooks);
        // The last bill of 1000 books of 100 starting at 00000001: the last book starts at 1 + 999
        // * 100 = 99901 and ends at 100000.
        in.lastBillNumber = QStringLiteral("00100000");
        in.stockInDate = QDate(2026, 3, 1);
        const auto t0 = std::chrono::steady_clock::now();
        // Progress is ignored; a failure is only printed, and its seconds are still returned and
        // counted.
        const auto failure = BatchGeneration::Generate(db, in, [](int, int) {});
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (failure)
            std::fprintf(stderr, "generation failed: %s\n", qPrintable(failure->message));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("program"));
    return seconds;
}

// The same rows through the bare SQLite C API, the bills in statements of `rows` rows each (1, or as many as the
// program uses). The program's run has read the bill type (and so the schema) before its timing starts; the bare
// run reads the schema first too.
static double generateThroughCApi(const QString &path, int rows)
{
    std::string billSql = "INSERT INTO 票据 (入库单编号, 票据编号, 金额) VALUES (?, ?, ?)";
    // rows groups of three placeholders, so a statement carries 3 * rows parameters, bound below
    // at 3 * r + 1 to 3 * r + 3.
    for (int i = 1; i < rows; ++i)
        billSql += ", (?, ?, ?)";
    sqlite3 *db = OpenRawConnection(path, kRawWriteFlags);
    // Done before t0 to match the program's run, which reads the bill types (and so the schema)
    // before its timing starts.
    ReadRawSchema(db);
    const auto t0 = std::chrono::steady_clock::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *book = nullptr, *bill = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO 票据入库单 (管理人ID, 入库单编号, 票据类型编号, 份数, 起始编号, 终止编号, 入库时间, 状态,"
        " 税控机编号, 税控) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        -1, &book, nullptr);
    sqlite3_prepare_v2(db, billSql.c_str(), -1, &bill, nullptr);
    char number[32], first[16], last[16], billNumber[16];
    for (int b = 0; b < kBooks; ++b) {
        // For b = 0: first 00000001, last 00000100, book number B00000001; for b = 999: f = 99901,
        // last 00100000.
        const int f = 1 + b * kBillsPerBook;
        std::snprintf(first, sizeof first, "%08d", f);
        std::snprintf(last, sizeof last, "%08d", f + kBillsPerBook - 1);
        std::snprintf(number, sizeof number, "B%s", first);
        sqlite3_bind_int64(book, 1, 1);
        // SQLITE_STATIC is enough for the book buffers: they are rewritten only for the next book,
        // after this step; number also stays fixed while the book's bills are inserted.
        sqlite3_bind_text(book, 2, number, -1, SQLITE_STATIC);
        sqlite3_bind_text(book, 3, "01", -1, SQLITE_STATIC);
        sqlite3_bind_int64(book, 4, kBillsPerBook);
        sqlite3_bind_text(book, 5, first, -1, SQLITE_STATIC);
        sqlite3_bind_text(book, 6, last, -1, SQLITE_STATIC);
        sqlite3_bind_text(book, 7, "2026-03-01 00:00:00", -1, SQLITE_STATIC);
        sqlite3_bind_text(book, 8, "在库", -1, SQLITE_STATIC);
        sqlite3_bind_null(book, 9);
        sqlite3_bind_int64(book, 10, 0);
        sqlite3_step(book);
        sqlite3_reset(book);
        // Each pass fills one statement with rows consecutive bills, so rows must divide
        // kBillsPerBook or the last pass would bind numbers past the book's end.
        for (int n = f; n < f + kBillsPerBook; n += rows) {
            for (int r = 0; r < rows; ++r) {
                std::snprintf(billNumber, sizeof billNumber, "%08d", n + r);
                sqlite3_bind_text(bill, 3 * r + 1, number, -1, SQLITE_STATIC);
                // Transient because billNumber is rewritten for the next row of the same statement
                // before it is stepped.
                sqlite3_bind_text(bill, 3 * r + 2, billNumber, -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(bill, 3 * r + 3, "10.0000", -1, SQLITE_STATIC);
            }
            sqlite3_step(bill);
            sqlite3_reset(bill);
        }
    }
    sqlite3_finalize(book);
    sqlite3_finalize(bill);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    sqlite3_close(db);
    return seconds;
}

// Keeps the multi-row run in main ending exactly at each book's last bill.
static_assert(kBillsPerBook % BlankBillWriter::RowsPerStatement == 0);

static int countRows(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    // -1 when the step yields no row, so a failed count reads as -1 rather than 0.
    const int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

static void BM_BatchGenerationProgram(benchmark::State &state)
{
    // TimeOnFreshDatabases builds the file with timing paused; with UseManualTime the reported
    // time is the seconds generateThroughProgram measured.
    TimeOnFreshDatabases(
        state, [](const QTemporaryDir &dir) { return freshDatabase(dir, QStringLiteral("a.db")); },
        generateThroughProgram);
}
// Only three iterations, since each writes 100,000 bills into a new file.
BENCHMARK(BM_BatchGenerationProgram)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_BatchGenerationRawSqlite(benchmark::State &state)
{
    TimeOnFreshDatabases(
        state, [](const QTemporaryDir &dir) { return freshDatabase(dir, QStringLiteral("b.db")); },
        [](const QString &path) { return generateThroughCApi(path, 1); });
}
BENCHMARK(BM_BatchGenerationRawSqlite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    // The comparison the figures are judged by: best of five of each, alternating, same run. The bare equivalent
    // inserts one row per statement; the second figure puts as many bills in one statement as the program does.
    double program = 1e9, raw = 1e9, rawMulti = 1e9;
    int books = 0, bills = 0, rawBooks = 0, rawBills = 0;
    // Each round runs the three ways in a fixed order on separate files in one temporary
    // directory; only the minimum of each survives.
    for (int i = 0; i < 5; ++i) {
        QTemporaryDir dir;
        const QString a = freshDatabase(dir, QStringLiteral("c.db"));
        program = std::min(program, generateThroughProgram(a));
        const QString b = freshDatabase(dir, QStringLiteral("d.db"));
        raw = std::min(raw, generateThroughCApi(b, 1));
        const QString c = freshDatabase(dir, QStringLiteral("e.db"));
        rawMulti = std::min(rawMulti, generateThroughCApi(c, BlankBillWriter::RowsPerStatement));
        books = countRows(a, "SELECT COUNT(*) FROM 票据入库单");
        bills = countRows(a, "SELECT COUNT(*) FROM 票据");
        // Summed over both raw files, so a complete round shows twice the program's counts: 2000
        // books and 200,000 bills. The counts printed come from the last round only.
        rawBooks = countRows(b, "SELECT COUNT(*) FROM 票据入库单") + countRows(c, "SELECT COUNT(*) FROM 票据入库单");
        rawBills = countRows(b, "SELECT COUNT(*) FROM 票据") + countRows(c, "SELECT COUNT(*) FROM 票据");
    }
    // Ratios are program over raw, so a value above 1 means the program took longer.
    std::printf("Batch generation of %d books x %d bills in one transaction (program wrote %d books, %d bills; "
                "raw runs %d, %d):\n"
                "  program %.3f s, raw SQLite C API one row per statement %.3f s, ratio %.2f\n"
                "  raw SQLite C API %d bills per statement %.3f s, ratio %.2f\n",
                kBooks, kBillsPerBook, books, bills, rawBooks, rawBills, program, raw, program / raw,
                BlankBillWriter::RowsPerStatement, rawMulti, program / rawMulti);
    benchmark::Shutdown();
    return 0;
}
