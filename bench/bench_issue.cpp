// The issue window on a generated database with 1,000,000 bills of history: the book list of a group with 5,000
// in-stock books against one hand-written query that computes the same list for those books, and issuing 1,000
// books in one confirmation against the bare statements that issue must run in one transaction. Both pairs
// are measured in the same run; the ratios are printed at the end.

#include "BenchSupport.h"
#include "BillIssue.h"
#include "Database.h"
#include "EmbeddedDatabase.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

namespace {

constexpr int kHistoryBooks = 19000; // 50 bills each: 950,000 bills of history
constexpr int kListBooks = 5000;     // group 1's in-stock books, 10 bills each
constexpr int kIssueStock = 16000;   // group 2's in-stock books, 5 bills each, issued 1,000 at a time
constexpr int kIssueBatch = 1000;

QString g_path;
QList<IssueBook> g_issueStock; // group 2's books, taken from the front batch by batch
QList<CombinedBillType> g_types;

const char *kConnection = "bench_issue";

QSqlDatabase db()
{
    return QSqlDatabase::database(QString::fromLatin1(kConnection));
}

void run(const QString &sql)
{
    SqlQuery q(db());
    q.exec(sql);
}

// History: issued books (half of their bills used, the rest still blank in the departments' hands) and
// written-off books (their bills used or voided at the write-off).
void generate()
{
    run(QStringLiteral(
        "INSERT INTO 票据类型 (票据类型代号, 票据类型, 税控, 定额, 面值) VALUES ('A', '普通收据', 0, 0, NULL),"
        " ('D', '定额票', 0, 1, 10)"));
    run(QStringLiteral("INSERT INTO 票据管理人组 (管理人ID, 名称) VALUES (1, '一组'), (2, '二组')"));
    run(QStringLiteral("INSERT INTO 票据管理人票据类型 VALUES (1, 'A'), (1, 'D'), (2, 'A'), (2, 'D')"));
    Transaction tx(db());
    run(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
            " INSERT INTO 票据入库单 (入库单编号, 管理人ID, 票据类型编号, 份数, 起始编号, 终止编号, 入库时间, 状态)"
            " SELECT printf('H%06d', i), 1, CASE WHEN i % 5 = 0 THEN 'D' ELSE 'A' END, 50, '00000001', '00000050',"
            " '2020-01-01 00:00:00', CASE WHEN i % 2 = 0 THEN '核销' ELSE '领用' END FROM n")
            .arg(kHistoryBooks));
    run(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
            " INSERT INTO 票据 (入库单编号, 票据编号, 金额, 开票部门编号, 开票日期, 收款日期, 作废日期, 核销日期)"
            " SELECT printf('H%06d', i / 50 + 1), printf('%08d', i % 50 + 1), 10,"
            " CASE WHEN i % 50 < 25 THEN '0101' END, CASE WHEN i % 50 < 25 THEN '2021-01-01 00:00:00' END,"
            " CASE WHEN i % 50 < 25 THEN '2021-01-01 00:00:00' END,"
            " CASE WHEN i % 50 >= 25 AND (i / 50) % 2 = 1 THEN '2022-01-01 00:00:00' END,"
            " CASE WHEN (i / 50) % 2 = 1 THEN '2022-01-01 00:00:00' END FROM n")
            .arg(kHistoryBooks * 50 - 1));
    auto stock = [](const QString &prefix, int group, int books, int bills) {
        run(QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
                " INSERT INTO 票据入库单 (入库单编号, 管理人ID, 票据类型编号, 份数, 起始编号, 终止编号, 入库时间, 状态)"
                " SELECT printf('%2%06d', i), %3, CASE WHEN i % 5 = 0 THEN 'D' ELSE 'A' END, %4, '00000001',"
                " printf('%08d', %4), '2024-01-01 00:00:00', '在库' FROM n")
                .arg(books)
                .arg(prefix)
                .arg(group)
                .arg(bills));
        run(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
                           " INSERT INTO 票据 (入库单编号, 票据编号, 金额)"
                           " SELECT printf('%2%06d', i / %3 + 1), printf('%08d', i % %3 + 1), 10 FROM n")
                .arg(books * bills - 1)
                .arg(prefix)
                .arg(bills));
    };
    stock(QStringLiteral("S"), 1, kListBooks, 10);
    stock(QStringLiteral("I"), 2, kIssueStock, 5);
    tx.commit();
}

double seconds(const std::function<void()> &f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// ---------------------------------------------------------------------------------------------------------------
// The book list

qint64 g_check = 0;

double bookListThroughWindowCode()
{
    return seconds([] {
        IssueBookFilter f;
        f.groupId = 1;
        const QList<IssueBook> books = LoadIssueBooks(db(), f, g_types).books();
        g_check = books.size();
    });
}

double bookListQueryOnly()
{
    return seconds([] {
        IssueBookFilter f;
        f.groupId = 1;
        const IssueBookListQuery query = IssueBookListSql(db(), f);
        QSqlQuery q(db());
        q.setForwardOnly(true);
        q.prepare(query.sql);
        for (const QVariant &v : query.values)
            q.addBindValue(v);
        q.exec();
        while (q.next())
            for (int c = 0; c < 13; ++c)
                (void)q.value(c);
    });
}

// One query, written by hand for the group's in-stock books: the same columns and figures (the number lengths
// tell whether the text minimum is the numeric one), read row by row.
double bookListHandWritten()
{
    return seconds([] {
        QSqlQuery q(db());
        q.setForwardOnly(true);
        q.prepare(QStringLiteral(
            "SELECT b.入库单编号, b.票据类型编号, b.起始编号, b.终止编号, b.入库时间, t.定额, COUNT(p.ID), "
            "MIN(p.票据编号),"
            " SUM(p.金额), MIN(LENGTH(p.票据编号)), MAX(LENGTH(p.票据编号)) FROM 票据入库单 b INNER JOIN 票据类型 t"
            " ON t.票据类型代号 = b.票据类型编号 CROSS JOIN 票据 p"
            " WHERE p.入库单编号 = b.入库单编号 AND b.状态 = '在库' AND b.管理人ID = ? AND t.税控 = 0"
            " AND p.开票部门编号 IS NULL AND p.开票日期 IS NULL AND p.作废日期 IS NULL"
            " GROUP BY b.入库单编号 ORDER BY b.入库单编号"));
        q.addBindValue(1);
        q.exec();
        qint64 rows = 0;
        while (q.next()) {
            for (int c = 0; c < 11; ++c)
                (void)q.value(c);
            ++rows;
        }
        g_check = rows;
    });
}

// The list as the window once made it: the available bills of the whole bill table aggregated, then joined.
double bookListWholeTableAggregate()
{
    return seconds([] {
        QSqlQuery q(db());
        q.setForwardOnly(true);
        q.prepare(QStringLiteral(
            "SELECT b.入库单编号, b.票据类型编号, b.份数, 剩余份数, b.起始编号, b.终止编号, b.入库时间, b.状态, "
            "最小编号, 票面值,"
            " t.定额 FROM 票据入库单 b INNER JOIN (SELECT COUNT(ID) AS 剩余份数, 入库单编号, MIN(票据编号) AS 最小编号,"
            " SUM(金额) AS 票面值 FROM 票据 WHERE (开票部门编号 IS NULL) AND (开票日期 IS NULL) AND (作废日期 IS NULL)"
            " GROUP BY 入库单编号) s ON b.入库单编号 = s.入库单编号 INNER JOIN 票据类型 t ON b.票据类型编号 = "
            "t.票据类型代号"
            " WHERE b.状态 = '在库' AND b.管理人ID = ? AND t.税控 = 0 ORDER BY b.入库单编号"));
        q.addBindValue(1);
        q.exec();
        while (q.next())
            for (int c = 0; c < 11; ++c)
                (void)q.value(c);
    });
}

// ---------------------------------------------------------------------------------------------------------------
// Issuing 1,000 books

QList<IssueBook> nextBatch()
{
    QList<IssueBook> batch = g_issueStock.mid(0, kIssueBatch);
    g_issueStock.remove(0, std::min<qsizetype>(kIssueBatch, g_issueStock.size()));
    return batch;
}

double issueThroughWindowCode()
{
    IssueRequest r;
    r.groupId = 2;
    r.issueDate = QDateTime(QDate(2024, 6, 1), QTime(0, 0));
    r.departmentCode = QStringLiteral("0101");
    r.recipientCode = QStringLiteral("E1");
    r.writeOffAtIssue = true;
    r.books = nextBatch();
    r.today = QDate(2024, 6, 1);
    return seconds([&] { IssueBooks(db(), r); });
}

// The statements the issue must run, prepared once each, through the SQLite C API in one transaction: the next
// serial, the record, one line and one conditional state change per book, the stamp of each fixed book's bills. On
// a connection kept from one batch to the next, like the program's.
double issueBare()
{
    const QList<IssueBook> books = nextBatch();
    QList<QByteArray> numbers, firsts, amounts;
    for (const IssueBook &b : books) {
        numbers << b.bookNumber.toUtf8();
        firsts << b.firstAvailable.toUtf8();
        amounts << b.amount.value_or(Money()).format(4).toUtf8();
    }
    sqlite3 *c = KeptRawConnection(g_path, kRawWriteFlags);
    const double t = seconds([&] {
        sqlite3_exec(c, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(c, "SELECT MAX(流水号) FROM 票据领用记录", -1, &st, nullptr);
        sqlite3_step(st);
        const sqlite3_int64 serial = sqlite3_column_int64(st, 0) + 1;
        sqlite3_finalize(st);
        const QByteArray number = FormatIssueRecordNumber(serial).toUtf8();
        sqlite3_prepare_v2(
            c,
            "INSERT INTO 票据领用记录 (票据领用记录编号, 管理人ID, 领用日期, 领用部门代号, 领用人代号, 领用数量,"
            " 领用票面金额合计, 领用时核销, 流水号) VALUES (?, 2, '2024-06-01 00:00:00', '0101', 'E1', ?,"
            " '0.0000', 1, ?)",
            -1, &st, nullptr);
        sqlite3_bind_text(st, 1, number.constData(), -1, SQLITE_STATIC);
        sqlite3_bind_int(st, 2, int(books.size()));
        sqlite3_bind_int64(st, 3, serial);
        sqlite3_step(st);
        sqlite3_finalize(st);
        sqlite3_stmt *line = nullptr, *state = nullptr, *stamp = nullptr;
        sqlite3_prepare_v2(
            c, "INSERT INTO 票据领用清单 (领用记录编号, 入库单编号, 领用份数, 起始编号, 金额) VALUES (?, ?, ?, ?, ?)",
            -1, &line, nullptr);
        sqlite3_prepare_v2(c, "UPDATE 票据入库单 SET 状态 = '领用' WHERE 入库单编号 = ? AND 状态 = '在库'", -1, &state,
                           nullptr);
        sqlite3_prepare_v2(c,
                           "UPDATE 票据 SET 开票日期 = '2024-06-01 00:00:00', 收款日期 = '2024-06-01 00:00:00',"
                           " 开票部门编号 = '0101' WHERE 入库单编号 = ? AND 开票部门编号 IS NULL AND 开票日期 IS NULL"
                           " AND 作废日期 IS NULL AND 核销日期 IS NULL",
                           -1, &stamp, nullptr);
        for (qsizetype i = 0; i < books.size(); ++i) {
            sqlite3_bind_text(line, 1, number.constData(), -1, SQLITE_STATIC);
            sqlite3_bind_text(line, 2, numbers[i].constData(), -1, SQLITE_STATIC);
            sqlite3_bind_int(line, 3, books[i].availableCount);
            sqlite3_bind_text(line, 4, firsts[i].constData(), -1, SQLITE_STATIC);
            sqlite3_bind_text(line, 5, amounts[i].constData(), -1, SQLITE_STATIC);
            sqlite3_step(line);
            sqlite3_reset(line);
            sqlite3_bind_text(state, 1, numbers[i].constData(), -1, SQLITE_STATIC);
            sqlite3_step(state);
            sqlite3_reset(state);
        }
        for (qsizetype i = 0; i < books.size(); ++i) {
            if (books[i].fixedDenomination == 0)
                continue;
            sqlite3_bind_text(stamp, 1, numbers[i].constData(), -1, SQLITE_STATIC);
            sqlite3_step(stamp);
            sqlite3_reset(stamp);
        }
        sqlite3_finalize(line);
        sqlite3_finalize(state);
        sqlite3_finalize(stamp);
        if (sqlite3_exec(c, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            std::fprintf(stderr, "bare issue not committed: %s\n", sqlite3_errmsg(c));
    });
    return t;
}

void manual(benchmark::State &state, double (*f)())
{
    for (auto _ : state)
        state.SetIterationTime(f());
}

} // namespace

BENCHMARK_CAPTURE(manual, BookListWindowCode, bookListThroughWindowCode)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(manual, BookListQueryOnly, bookListQueryOnly)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(manual, BookListHandWritten, bookListHandWritten)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(manual, BookListWholeTableAggregate, bookListWholeTableAggregate)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(manual, Issue1000WindowCode, issueThroughWindowCode)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(manual, Issue1000Bare, issueBare)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_path = dir.filePath(QStringLiteral("issue.db"));
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QString::fromLatin1(kConnection));
        d.setDatabaseName(g_path);
        d.open();
        EmbeddedDatabase::createSchema(d);
    }
    const double made = seconds(generate);
    g_types = LoadCombinedBillTypes(db(), 1);
    {
        IssueBookFilter f;
        f.groupId = 2;
        g_issueStock = LoadIssueBooks(db(), f, LoadCombinedBillTypes(db(), 2)).books();
    }
    {
        // Done with before the runs: a statement left open would keep its read lock, and the bare statements'
        // connection could not commit.
        SqlQuery count(db());
        count.exec(QStringLiteral("SELECT COUNT(*) FROM 票据"));
        count.next();
        std::printf("Generated %lld bills (%d books of history) in %.1f s\n", count.value(0).toLongLong(),
                    kHistoryBooks, made);
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    // The comparisons the figures are judged by: best of several of each, alternating, in the same run.
    double list = 1e9, hand = 1e9, whole = 1e9;
    qint64 listRows = 0, handRows = 0;
    for (int i = 0; i < 5; ++i) {
        list = std::min(list, bookListThroughWindowCode());
        listRows = g_check;
        hand = std::min(hand, bookListHandWritten());
        handRows = g_check;
    }
    for (int i = 0; i < 2; ++i)
        whole = std::min(whole, bookListWholeTableAggregate());
    std::printf("Book list of a group with %lld in-stock books (hand-written query: %lld rows): window code %.1f ms,"
                " hand-written query %.1f ms, ratio %.2f; whole-table aggregate as before %.1f ms\n",
                listRows, handRows, list * 1e3, hand * 1e3, list / hand, whole * 1e3);
    double issue = 1e9, bare = 1e9;
    // Alternating which goes first, so that neither always meets the pages the other has just read.
    for (int i = 0; i < 6 && g_issueStock.size() >= 2 * kIssueBatch; ++i) {
        if (i % 2 == 0) {
            issue = std::min(issue, issueThroughWindowCode());
            bare = std::min(bare, issueBare());
        } else {
            bare = std::min(bare, issueBare());
            issue = std::min(issue, issueThroughWindowCode());
        }
    }
    std::printf("Issuing %d books in one confirmation (write-off at issue, 1 in 5 fixed): window code %.1f ms, bare"
                " statements %.1f ms, ratio %.2f\n",
                kIssueBatch, issue * 1e3, bare * 1e3, issue / bare);
    benchmark::Shutdown();
    return 0;
}
