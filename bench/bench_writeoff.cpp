// The write-off window's book query on the large generated database (department D101), whole (query, grid fill,
// column fitting) with 已使用完 ticked and unticked, against one hand-written index-friendly query computing the
// same list through the bare SQLite C API; and a write-off of 1,000 books of 100 bills in one confirmation against
// the bare statements it needs (the recount reads included) through the C API, each on a fresh copy.
//
//   bench_writeoff [path of large.db]     (default build/bigdb/large.db; made by ../shared/bigdb/gen_bigdb.py)

#include "BenchSupport.h"
#include "FlexGridView.h"
#include "FrmWriteOff.h"
#include "Session.h"
#include "WriteOffExecution.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>

namespace {

double since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The same list by hand: the open lines of the department's records, each book's bills counted once.
const char *const kBareQuery =
    "SELECT k.入库单编号, k.票据类型编号, t.票据类型, r.领用日期, k.起始编号, k.终止编号, k.份数, l.ID,"
    " SUM(p.开票日期 IS NOT NULL AND p.作废日期 IS NULL), SUM(p.作废日期 IS NOT NULL),"
    " SUM(p.开票日期 IS NULL AND p.作废日期 IS NULL),"
    " TOTAL(CASE WHEN p.开票日期 IS NOT NULL AND p.作废日期 IS NULL THEN p.金额 END),"
    " SUM(p.开票日期 IS NOT NULL AND p.作废日期 IS NULL AND p.预开 = 1 AND p.收款日期 IS NULL),"
    " TOTAL(CASE WHEN p.开票日期 IS NOT NULL AND p.作废日期 IS NULL AND p.预开 = 1 AND p.收款日期 IS NULL"
    " THEN p.金额 END), SUM(p.核销日期 IS NOT NULL),"
    " (SELECT COUNT(*) FROM 票据 v JOIN 收入凭证 z ON z.凭证编号 = v.收款凭证编号 WHERE v.入库单编号 = k.入库单编号"
    " AND z.审批日期 IS NOT NULL AND z.审批同意 = 1)"
    " FROM 票据领用记录 r JOIN 票据领用清单 l ON l.领用记录编号 = r.票据领用记录编号"
    " JOIN 票据入库单 k ON k.入库单编号 = l.入库单编号 JOIN 票据类型 t ON t.票据类型代号 = k.票据类型编号"
    " JOIN 票据 p ON p.入库单编号 = k.入库单编号"
    " WHERE r.领用部门代号 = 'D101' AND k.状态 = '领用' AND l.归还日期 IS NULL AND l.核销日期 IS NULL"
    " AND k.票据类型编号 IN (SELECT 票据类型代号 FROM 票据管理人票据类型 WHERE 管理人ID = 1)"
    " GROUP BY l.ID %1 ORDER BY k.票据类型编号, k.入库单编号";

// On a connection kept like the window's.
double bareQuery(const QString &path, bool usedUpOnly, int *rows)
{
    sqlite3 *db = KeptRawConnection(path);
    const QByteArray sql =
        QString::fromUtf8(kBareQuery)
            .arg(usedUpOnly ? QStringLiteral("HAVING SUM(p.开票日期 IS NULL AND p.作废日期 IS NULL) = 0") : QString())
            .toUtf8();
    const auto t0 = std::chrono::steady_clock::now();
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
    QList<QString> cells;
    *rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < 16; ++c)
            cells << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, c)));
        ++*rows;
    }
    sqlite3_finalize(st);
    FlexGridModel grid;
    grid.setContents(*rows + 1, 16, cells);
    return since(t0);
}

double windowQuery(FrmWriteOff &w, bool usedUpOnly, int *rows)
{
    w.Check4->setChecked(usedUpOnly);
    const auto t0 = std::chrono::steady_clock::now();
    w.Command8_Click(); // the pick of the selected department runs the query into the grid
    const double t = since(t0);
    *rows = w.MSFlexGrid1->grid()->Rows() - 1;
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
    const QString big = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/bigdb/large.db");

    if (QFile::exists(big)) {
        Session &s = session();
        s.ConnectionString = QStringLiteral("Provider=SQLite;Data Source=") + big;
        s.SharedConnection.open(s.ConnectionString);
        FrmWriteOff w;
        w.Form_Load();
        w.Combo3->addItem(QStringLiteral("组1"), 1);
        w.Combo3->setCurrentIndex(w.Combo3->count() - 1);
        w.Combo3_Click();
        for (int i = 0; i < w.TreeView1->topLevelItemCount(); ++i)
            if (w.TreeView1->topLevelItem(i)->text(0).startsWith(QStringLiteral("D101 ")))
                w.TreeView1->setCurrentItem(w.TreeView1->topLevelItem(i));
        std::printf("Write-off book query, department D101 of %s, best of three:\n", qPrintable(big));
        for (bool usedUp : {true, false}) {
            double win = 1e9, bare = 1e9;
            int rows = 0, bareRows = 0;
            for (int i = 0; i < 3; ++i) {
                win = std::min(win, windowQuery(w, usedUp, &rows));
                bare = std::min(bare, bareQuery(big, usedUp, &bareRows));
            }
            std::printf(
                "  已使用完 %s: window %d rows in %.3f s; bare query %d rows and setContents %.3f s; ratio %.2f\n",
                usedUp ? "ticked" : "unticked", rows, win, bareRows, bare, win / bare);
        }
        s.SharedConnection.close();
    } else {
        std::printf("Write-off book query: %s not found (make it with ../shared/bigdb/gen_bigdb.py --scale large)\n",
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
