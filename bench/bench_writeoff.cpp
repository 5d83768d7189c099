// The write-off window's book list on the large generated database (department D101 of manager group 1), with
// 已使用完 ticked and unticked: the list as the program reads it (the statement and its rows made into the books the
// grid shows) against the best index-led hand-written statement of the same rows we know (WindowBaselines.h, whose
// rows a test compares with the program's), every column of every row read through the bare SQLite C API. The two
// take turns round by round (15 rounds, or --rounds=N), which goes first changing each round, and the figure is the
// median of the rounds' ratios with the smallest and the largest of them; each side's row count and the sum of its
// issue-line IDs show that both list the same rows. The whole window (the list into the grid, fitted and painted)
// is measured in bench_windows. Then a write-off of 1,000 books of 100 bills in one confirmation against the bare
// statements it needs (the recount reads included) through the C API, each on a fresh copy.
//
//   bench_writeoff [path of large.db] [--rounds=N]   (default BILLS_BIGDB, else build/bigdb/large.db; made by
//                                                    ../shared/bigdb/gen_bigdb.py)

#include "BenchSupport.h"
#include "FlexGridView.h"
#include "FrmWriteOff.h"
#include "Session.h"
#include "WindowBaselines.h"
#include "WriteOffExecution.h"

#include <QApplication>
#include <QFile>

#include <chrono>
#include <cstdio>

namespace {

double since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The hand-written statement's rows, every column read as text, on a connection kept like the program's. The sum of
// the issue-line IDs in *ids.
double bareList(const QString &path, bool usedUpOnly, int *rows, qint64 *ids)
{
    sqlite3 *db = KeptRawConnection(path);
    const QByteArray sql = WindowBaselines::writeOffSql(usedUpOnly);
    qint64 sum = 0;
    size_t bytes = 0;
    const auto t0 = std::chrono::steady_clock::now();
    *rows =
        WindowBaselines::runRows(db, sql.constData(), {WindowBaselines::kWriteOffDepartment, WindowBaselines::kGroup},
                                 [&](int, int col, sqlite3_stmt *st) {
                                     const unsigned char *t = sqlite3_column_text(st, col);
                                     bytes += t ? size_t(sqlite3_column_bytes(st, col)) : 0;
                                     if (col == 0)
                                         sum += sqlite3_column_int64(st, 0);
                                 });
    const double t = since(t0);
    if (bytes == 0 && *rows > 0)
        std::fprintf(stderr, "no text read\n");
    *ids = sum;
    return t;
}

double programList(const QSqlDatabase &db, bool usedUpOnly, int *rows, qint64 *ids)
{
    WriteOffBookFilter f;
    f.groupId = WindowBaselines::kGroup.toLongLong();
    f.departmentCode = QString::fromUtf8(WindowBaselines::kWriteOffDepartment);
    f.usedUpOnly = usedUpOnly;
    const auto t0 = std::chrono::steady_clock::now();
    const QList<WriteOffBook> books = QueryWriteOffBooks(db, f);
    const double t = since(t0);
    *rows = int(books.size());
    *ids = 0;
    for (const WriteOffBook &b : books)
        *ids += b.issueLineId;
    return t;
}

// --- the write-off of 1,000 books of 100 bills.

constexpr int kBooks = 1000;
constexpr int kBills = 100;

void seedWriteOff(const QSqlDatabase &db)
{
    SqlQuery q(db);
    q.exec(QStringLiteral("INSERT INTO 票据类型 (票据类型代号, 票据类型, 份数) VALUES ('PJ01', '收据', 100)"));
    q.exec(QStringLiteral("INSERT INTO 票据管理人票据类型 (管理人ID, 票据类型代号) VALUES (1, 'PJ01')"));
    q.exec(QStringLiteral("INSERT INTO 票据领用记录 (票据领用记录编号, 管理人ID, 领用日期, 领用部门代号) VALUES"
                          " ('PL-1', 1, '2024-01-01 00:00:00', 'D1')"));
    Transaction tx(db);
    SqlQuery book(db,
                  QStringLiteral("INSERT INTO 票据入库单 (入库单编号, 管理人ID, 票据类型编号, 份数, 起始编号, 终止编号,"
                                 " 状态) VALUES (?, 1, 'PJ01', 100, '001', '100', '领用')"));
    SqlQuery line(db, QStringLiteral("INSERT INTO 票据领用清单 (领用记录编号, 入库单编号) VALUES ('PL-1', ?)"));
    SqlQuery bill(db, QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号, 金额, 开票日期, 收款日期) VALUES"
                                     " (?, ?, '12.50', '2024-02-01 00:00:00', '2024-02-01 00:00:00')"));
    for (int b = 0; b < kBooks; ++b) {
        const QString number = QStringLiteral("B%1").arg(b, 5, 10, QLatin1Char('0'));
        book.bind(number);
        book.exec();
        line.bind(number);
        line.exec();
        for (int i = 1; i <= kBills; ++i) {
            bill.bind(number).bind(QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0')));
            bill.exec();
        }
    }
    tx.commit();
}

double writeOff(const QString &path)
{
    const QString name = QStringLiteral("writeoff_bench");
    double t = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.open();
        WriteOffBookFilter f;
        f.groupId = 1;
        f.departmentCode = QStringLiteral("D1");
        WriteOffRequest r;
        r.groupId = 1;
        r.departmentCode = QStringLiteral("D1");
        r.date = QDate(2024, 6, 30);
        r.operatorCode = QStringLiteral("1001");
        r.books = QueryWriteOffBooks(db, f);
        r.proposal = ProposeWriteOffNumber(db, QStringLiteral("HX"), false);
        r.numberBox = r.proposal.number();
        const auto t0 = std::chrono::steady_clock::now();
        ExecuteWriteOff(db, r);
        t = since(t0);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return t;
}

// The bare statements: the recount of each book, then the header, the marks, the issue line, the state and the
// line of each book, prepared once, in one transaction, on the copy's own connection (opened like the program's, its
// schema and the book list read before the timing as the program's are).
double bareWriteOff(const QString &path)
{
    sqlite3 *db = OpenRawConnection(path, kRawWriteFlags);
    std::vector<std::pair<std::string, sqlite3_int64>> books;
    sqlite3_stmt *list = nullptr;
    sqlite3_prepare_v2(db, "SELECT 入库单编号, ID FROM 票据领用清单 ORDER BY 入库单编号", -1, &list, nullptr);
    while (sqlite3_step(list) == SQLITE_ROW)
        books.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(list, 0)), sqlite3_column_int64(list, 1));
    sqlite3_finalize(list);
    const auto t0 = std::chrono::steady_clock::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    const auto prep = [db](const char *sql) {
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        return s;
    };
    sqlite3_stmt *recount = prep(
        "SELECT SUM(开票日期 IS NOT NULL AND 作废日期 IS NULL), SUM(作废日期 IS NOT NULL), SUM(开票日期 IS NULL AND"
        " 作废日期 IS NULL), TOTAL(金额), SUM(预开 = 1 AND 收款日期 IS NULL), SUM(核销日期 IS NOT NULL)"
        " FROM 票据 WHERE 入库单编号 = ?");
    sqlite3_stmt *header = prep("INSERT INTO 票据核销记录 (核销记录编号, 核销日期, 核销数量) VALUES ('HX00001',"
                                " '2024-06-30 00:00:00', 1000)");
    sqlite3_stmt *mark =
        prep("UPDATE 票据 SET 核销日期 = '2024-06-30 00:00:00', 核销人 = '1001', 核销记录号 = 'HX00001'"
             " WHERE 入库单编号 = ? AND 开票日期 IS NOT NULL AND 金额 IS NOT NULL AND 核销日期 IS NULL"
             " AND 核销人 IS NULL");
    sqlite3_stmt *close =
        prep("UPDATE 票据领用清单 SET 核销日期 = '2024-06-30 00:00:00', 归还日期 = '2024-06-30 00:00:00'"
             " WHERE ID = ?");
    sqlite3_stmt *state = prep("UPDATE 票据入库单 SET 状态 = '核销' WHERE 入库单编号 = ? AND 状态 = '领用'");
    sqlite3_stmt *line = prep("INSERT INTO 票据核销 (核销记录编号, 入库单编号, 核销份数, 开票份数, 作废份数, 未用份数,"
                              " 开票金额合计, 预开份数, 预开金额合计) VALUES ('HX00001', ?, ?, ?, 0, 0, ?, 0, 0)");
    for (const auto &[book, id] : books) {
        sqlite3_bind_text(recount, 1, book.c_str(), -1, SQLITE_STATIC);
        sqlite3_step(recount);
        const int issued = sqlite3_column_int(recount, 0);
        const double amount = sqlite3_column_double(recount, 3);
        sqlite3_reset(recount);
        sqlite3_bind_text(mark, 1, book.c_str(), -1, SQLITE_STATIC);
        sqlite3_step(mark);
        sqlite3_reset(mark);
        sqlite3_bind_int64(close, 1, id);
        sqlite3_step(close);
        sqlite3_reset(close);
        sqlite3_bind_text(state, 1, book.c_str(), -1, SQLITE_STATIC);
        sqlite3_step(state);
        sqlite3_reset(state);
        sqlite3_bind_text(line, 1, book.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int(line, 2, issued);
        sqlite3_bind_int(line, 3, issued);
        sqlite3_bind_double(line, 4, amount);
        sqlite3_step(line);
        sqlite3_reset(line);
    }
    sqlite3_step(header);
    for (sqlite3_stmt *s : {recount, header, mark, close, state, line})
        sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double t = since(t0);
    sqlite3_close(db);
    return t;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString big = qEnvironmentVariable("BILLS_BIGDB");
    int rounds = 15;
    for (int i = 1; i < argc; ++i) {
        if (qstrncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, atoi(argv[i] + 9));
        else
            big = QString::fromLocal8Bit(argv[i]);
    }
    if (big.isEmpty())
        big = QStringLiteral("build/bigdb/large.db");

    if (QFile::exists(big)) {
        Session &s = session();
        s.ConnectionString = QStringLiteral("Provider=SQLite;Data Source=") + big;
        s.SharedConnection.open(s.ConnectionString);
        std::printf("Write-off book list, department D101 of group 1 of %s, paired medians of %d rounds:\n",
                    qPrintable(big), rounds);
        for (bool usedUp : {true, false}) {
            const QSqlDatabase db = s.SharedConnection.database();
            int rows = 0, bareRows = 0;
            qint64 ids = 0, bareIds = 0;
            const PairedMedian m = RunPaired(
                rounds, [&] { return programList(db, usedUp, &rows, &ids); },
                [&] { return bareList(big, usedUp, &bareRows, &bareIds); });
            std::printf("  已使用完 %s: list %d rows %.1f ms | hand-written %d rows %.1f ms | paired median %s"
                        " (goal <= 1.5); IDs summed %lld | %lld\n",
                        usedUp ? "ticked" : "unticked", rows, m.a * 1e3, bareRows, m.b * 1e3, m.spread().c_str(), ids,
                        bareIds);
        }
        s.SharedConnection.close();
    } else {
        std::printf("Write-off book list: %s not found (make it with ../shared/bigdb/gen_bigdb.py --scale large)\n",
                    qPrintable(big));
    }

    double ours = 1e9, bare = 1e9;
    for (int i = 0; i < 3; ++i) {
        QTemporaryDir dir;
        const QString a = FreshBenchDatabase(dir, QStringLiteral("a.db"), seedWriteOff);
        const QString b = dir.filePath(QStringLiteral("b.db"));
        QFile::copy(a, b);
        ours = std::min(ours, writeOff(a));
        bare = std::min(bare, bareWriteOff(b));
    }
    std::printf("Write-off of %d books of %d bills in one confirmation, best of three: %.3f s; bare statements %.3f s;"
                " ratio %.2f\n",
                kBooks, kBills, ours, bare, ours / bare);
    return 0;
}
