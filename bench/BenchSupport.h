#pragma once
// What the benchmarks share: a fresh database file with the schema (and the rows a benchmark adds), and the
// timing of one run per fresh database.

#include "EmbeddedDatabase.h"

#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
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
