#pragma once
// What the benchmarks share: a fresh database file with the schema (and the rows a benchmark adds), the timing of
// one run per fresh database, and the connections of the bare equivalents through the SQLite C API.

#include "EmbeddedDatabase.h"
#include "FlexGridView.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QPixmap>
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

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

// A bare equivalent's connection is opened as Qt's SQLite driver opens the program's: without SQLite's own mutex
// (its default "serialized" mode takes one in every sqlite3_step and sqlite3_column_* call, a cost the program does
// not pay), read-only for the statements that only read.
inline constexpr int kRawReadFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
inline constexpr int kRawWriteFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;

inline sqlite3 *OpenRawConnection(const QString &path, int flags)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr) != SQLITE_OK)
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(path), sqlite3_errmsg(db));
    return db;
}

// Runs a statement of a bench's own set-up on a raw connection; a failure is printed, and false.
inline bool ExecRaw(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, error ? error : sqlite3_errmsg(db));
        sqlite3_free(error);
        return false;
    }
    return true;
}

// Prepares a statement of a bench's own set-up on a raw connection; a failure is printed, and null.
inline sqlite3_stmt *PrepareRaw(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
    return st;
}

// The bare equivalent's connection to one file, opened once and kept to the end of the process like the program's
// own: its schema read and its page cache warm from one run to the next (a connection opened for each run would pay
// for reading the schema and every page again, and flatter the program).
inline sqlite3 *KeptRawConnection(const QString &path, int flags = kRawReadFlags)
{
    using Kept = std::unique_ptr<sqlite3, int (*)(sqlite3 *)>;
    static std::map<std::pair<QString, int>, Kept> kept;
    auto it = kept.find({path, flags});
    if (it == kept.end())
        it = kept.emplace(std::pair{path, flags}, Kept(OpenRawConnection(path, flags), sqlite3_close)).first;
    return it->second.get();
}

// Reads the schema of a freshly opened connection, for a bare equivalent whose program counterpart has read a row
// before its timing starts (and so its schema too).
inline void ReadRawSchema(sqlite3 *db)
{
    sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
}

// The bare equivalent of writing a book's blank bills: `count` rows "00000001"... of one book with one amount, one
// prepared statement, one transaction, through the SQLite C API, on a connection opened for this fresh file (its
// schema read first where the program's run reads it before its timing: schemaRead). Returns the seconds it took.
inline double RawInsertBills(const QString &path, const char *bookNumber, int count, const char *amount,
                             bool schemaRead = false)
{
    sqlite3 *db = OpenRawConnection(path, kRawWriteFlags);
    if (schemaRead)
        ReadRawSchema(db);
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

// Two ways of doing the same work, timed in turns on a machine other work shares: round by round each runs once,
// which goes first changing from one round to the next, and each round gives the ratio a / b of its two times. A
// burst of outside load then falls on both sides of a round or on one round only, and the median of the rounds'
// ratios stands where the best of each side (taken in different moments) does not. The spread is the smallest and
// the largest of the rounds' ratios.
struct PairedMedian {
    int rounds = 0;
    double ratio = 0;    // the median of the rounds' ratios a / b
    double minRatio = 0; // the spread of the rounds' ratios
    double maxRatio = 0;
    double a = 0; // the median seconds of each side
    double b = 0;

    // "ratio 1.23 (1.10-1.41 over 9 rounds)"
    std::string spread() const
    {
        char line[96];
        std::snprintf(line, sizeof line, "ratio %.2f (%.2f-%.2f over %d rounds)", ratio, minRatio, maxRatio, rounds);
        return line;
    }
};

// A hand-written statement through the raw C API on a connection kept warm from run to run, as the program's
// (KeptRawConnection): prepared, its text values bound in order, every column of every row read as text. Returns the
// seconds; the rows in *rows, and with idColumn the sum of that column's values in *ids. Not inlined, so that a
// profile shows it apart.
[[gnu::noinline]] inline double TimedHandStatement(const QString &path, const char *sql,
                                                   const QList<QByteArray> &values, int *rows, int idColumn = -1,
                                                   qint64 *ids = nullptr)
{
    sqlite3 *db = KeptRawConnection(path);
    int n = 0;
    qint64 sum = 0;
    const auto t0 = std::chrono::steady_clock::now();
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
    } else {
        for (int i = 0; i < values.size(); ++i)
            sqlite3_bind_text(st, i + 1, values[i].constData(), int(values[i].size()), SQLITE_STATIC);
        const int cols = sqlite3_column_count(st);
        size_t bytes = 0;
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            for (int c = 0; c < cols; ++c) {
                const unsigned char *t = sqlite3_column_text(st, c);
                bytes += t ? size_t(sqlite3_column_bytes(st, c)) : 0;
            }
            if (idColumn >= 0)
                sum += sqlite3_column_int64(st, idColumn);
            ++n;
        }
        if (rc != SQLITE_DONE) // a statement cut short measures nothing: said, not hidden in a ratio
            std::fprintf(stderr, "hand statement stopped after %d rows: %s\n", n, sqlite3_errmsg(db));
        sqlite3_finalize(st);
        if (bytes == 0 && n > 0)
            std::fprintf(stderr, "no text read\n");
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    *rows = n;
    if (ids)
        *ids = sum;
    return s;
}

inline double MedianOf(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Each callable either returns the seconds it measured itself (to leave out its own preparation) or returns nothing
// and is timed whole.
template <typename F>
double TimedRun(F &f)
{
    if constexpr (std::is_void_v<std::invoke_result_t<F &>>) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    } else {
        return double(f());
    }
}

// One paint of a window or a grid as the screen repaints it: the work a change left waiting (the views' delayed
// layout and posted events) done, then the whole widget painted into a canvas kept from one paint to the next, as
// the window's backing store is (a new canvas for each paint would measure the allocation of its pages). Returns
// the seconds of both.
inline double PaintSeconds(QWidget &w)
{
    static std::map<std::pair<int, int>, QPixmap> canvases;
    QPixmap &canvas = canvases[{w.width(), w.height()}];
    if (canvas.size() != w.size())
        canvas = QPixmap(w.size());
    const auto t0 = std::chrono::steady_clock::now();
    QCoreApplication::processEvents();
    w.render(&canvas);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The first paint after a list was refilled: as PaintSeconds, with the pictures the grids keep of their cells and
// bars let go first, so the list paints as one never shown before.
inline double FirstPaintSeconds(QWidget &w)
{
    FlexGridView::forgetKeptPictures();
    return PaintSeconds(w);
}

// A scroll step and its paint: `scroll` moves the view (a wheel turn, a page down), then the widget paints as in
// PaintSeconds; the seconds of both.
template <typename F>
double ScrollPaintSeconds(QWidget &w, F scroll)
{
    const auto t0 = std::chrono::steady_clock::now();
    scroll();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() + PaintSeconds(w);
}

template <typename A, typename B>
PairedMedian RunPaired(int rounds, A a, B b)
{
    std::vector<double> ta, tb, ratios;
    for (int i = 0; i < rounds; ++i) {
        double sa, sb;
        if (i % 2 == 0) {
            sa = TimedRun(a);
            sb = TimedRun(b);
        } else {
            sb = TimedRun(b);
            sa = TimedRun(a);
        }
        ta.push_back(sa);
        tb.push_back(sb);
        ratios.push_back(sb > 0 ? sa / sb : 0);
    }
    PairedMedian m;
    m.rounds = rounds;
    if (rounds <= 0)
        return m;
    m.ratio = MedianOf(ratios);
    m.minRatio = *std::min_element(ratios.begin(), ratios.end());
    m.maxRatio = *std::max_element(ratios.begin(), ratios.end());
    m.a = MedianOf(ta);
    m.b = MedianOf(tb);
    return m;
}
