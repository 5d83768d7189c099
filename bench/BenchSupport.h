#pragma once
// What the benchmarks share: a fresh database file with the schema (and the rows a benchmark adds), and the
// timing of one run per fresh database.

#include "EmbeddedDatabase.h"

#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <functional>

// A new database file `name` in dir with the schema; seed adds the rows the benchmark needs.
inline QString FreshBenchDatabase(const QTemporaryDir &dir, const QString &name,
                                  const std::function<void(const QSqlDatabase &)> &seed = {})
{
    const QString path = dir.filePath(name);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.open();
        EmbeddedDatabase::createSchema(db);
        if (seed)
            seed(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return path;
}

// Each iteration makes a fresh database (not timed) and reports the seconds `run` measured on it.
inline void TimeOnFreshDatabases(benchmark::State &state, const std::function<QString(const QTemporaryDir &)> &fresh,
                                 const std::function<double(const QString &)> &run)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString path = fresh(dir);
        state.ResumeTiming();
        state.SetIterationTime(run(path));
    }
}

// The bare equivalent of writing a book's blank bills: `count` rows "00000001"... of one book with one amount, one
// prepared statement, one transaction, through the SQLite C API. Returns the seconds it took.
inline double RawInsertBills(const QString &path, const char *bookNumber, int count, const char *amount)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    const auto t0 = std::chrono::steady_clock::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO 票据 (入库单编号, 票据编号, 金额) VALUES (?, ?, ?)", -1, &st, nullptr);
    char number[16];
    for (int i = 1; i <= count; ++i) {
        std::snprintf(number, sizeof number, "%08d", i);
        sqlite3_bind_text(st, 1, bookNumber, -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, number, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, amount, -1, SQLITE_STATIC);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    sqlite3_close(db);
    return seconds;
}
