// Inserting 100,000 blank bill rows in one transaction: through the program's database layer and through the
// raw SQLite C API with one prepared statement, in the same run, on fresh databases with the full schema.

#include "BenchSupport.h"
#include "Database.h"
#include "EmbeddedDatabase.h"
#include "Money.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>

static constexpr int kRows = 100000;

// Each caller passes its own file name, so the two inserts of a run never share a database.
static QString freshDatabase(const QTemporaryDir &dir, const QString &name)
{
    return FreshBenchDatabase(dir, name);
}

// Only the transaction is timed: opening and closing the connection fall outside the measured
// span.
static double insertThroughLayer(const QString &path)
{
    double seconds = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("layer"));
        db.setDatabaseName(path);
        db.open();
        const auto t0 = std::chrono::steady_clock::now();
        {
            Transaction tx(db);
            SqlQuery q(db);
            q.prepare(QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号, 金额) VALUES (?, ?, ?)"));
            const QString book = QStringLiteral("2026-00000001");
            // The amount is built once and bound unchanged to all 100,000 rows.
            const QVariant amount = Money::fromInt(10).toDb();
            for (int i = 1; i <= kRows; ++i) {
                // Bill numbers are padded to eight digits, e.g. 42 becomes "00000042", so each row
                // gets a distinct number within the one book.
                q.bind(book).bind(QString::number(i).rightJustified(8, QLatin1Char('0'))).bind(amount);
                q.exec();
            }
            tx.commit();
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        db.close();
    }
    // The connection is removed only after the inner block has destroyed its handle, since Qt
    // warns about removing a connection still in use.
    QSqlDatabase::removeDatabase(QStringLiteral("layer"));
    return seconds;
}

static double insertThroughCApi(const QString &path)
{
    // Same book and row count as the layer path, one prepared statement.
    return RawInsertBills(path, "2026-00000001", kRows, "10.0000");
}

static void BM_InsertBillsLayer(benchmark::State &state)
{
    TimeOnFreshDatabases(
        state, [](const QTemporaryDir &dir) { return freshDatabase(dir, QStringLiteral("a.db")); }, insertThroughLayer);
}
// Manual time makes the library report the times the helper sets, over exactly three iterations.
BENCHMARK(BM_InsertBillsLayer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_InsertBillsRawSqlite(benchmark::State &state)
{
    TimeOnFreshDatabases(
        state, [](const QTemporaryDir &dir) { return freshDatabase(dir, QStringLiteral("b.db")); }, insertThroughCApi);
}
BENCHMARK(BM_InsertBillsRawSqlite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    // The comparison the figures are judged by: best of three of each, same run.
    double layer = 1e9, raw = 1e9;
    // A new temporary directory each pass gives both inserts fresh databases; the minimum of three
    // is kept.
    for (int i = 0; i < 3; ++i) {
        QTemporaryDir dir;
        layer = std::min(layer, insertThroughLayer(freshDatabase(dir, QStringLiteral("c.db"))));
        raw = std::min(raw, insertThroughCApi(freshDatabase(dir, QStringLiteral("d.db"))));
    }
    std::printf("Insert %d bill rows in one transaction: database layer %.3f s, raw SQLite C API %.3f s, ratio %.2f\n",
                kRows, layer, raw, layer / raw);
    benchmark::Shutdown();
    return 0;
}
