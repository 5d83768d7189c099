// The bill browser on a book of 100,000 bills: its list (query, rows with their states and voucher texts, the grid
// filled in one reset) and its detailed list, each against the same statement run through the bare SQLite C API
// with its columns put into a grid as they come (setContents), measured in the same run. The statements of the
// bare runs are written by hand for the rows each list shows.

#include "BenchSupport.h"
#include "BillBrowser.h"
#include "Database.h"
#include "FlexGrid.h"

#include <QCoreApplication>
#include <QSqlDatabase>

#include <algorithm>
#include <chrono>
#include <cstdio>

static constexpr int kBills = 100000;
static const char *const kBook = "2026-00000001";

static double since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One book of kBills bills: every other one used and paid, a quarter of those with a voucher in approval, every
// tenth voided.
static void seed(const QSqlDatabase &db)
{
    SqlQuery q(db);
    q.exec(QStringLiteral(
        "INSERT INTO 票据类型 (票据类型代号, 票据类型, 税控, 定额, 面值, 份数) VALUES ('PJ01', '收据', 0, 0, "
        "0, 100000)"));
    q.exec(QStringLiteral("INSERT INTO 票据入库单 (入库单编号, 管理人ID, 票据类型编号, 份数, 起始编号, 终止编号, 状态)"
                          " VALUES (?, 1, 'PJ01', ?, '000001', '100000', '领用')"),
           {QString::fromLatin1(kBook), kBills});
    q.exec(QStringLiteral(
        "INSERT INTO 收入凭证 (凭证编号, 交审日期, 审批日期, 审批同意) VALUES ('V1', '2026-03-01 00:00:00', "
        "NULL, NULL)"));
    Transaction tx(db);
    SqlQuery bill(db);
    bill.prepare(
        QStringLiteral("INSERT INTO 票据 (入库单编号, 票据编号, 金额, 付款人, 开票日期, 收款日期, 收款凭证编号,"
                       " 作废日期) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    const QVariant day(QStringLiteral("2026-03-05 00:00:00"));
    for (int i = 1; i <= kBills; ++i) {
        const bool used = i % 2 == 0;
        bill.bind(QString::fromLatin1(kBook))
            .bind(QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0')))
            .bind(used ? QVariant(QStringLiteral("120.0000")) : QVariant())
            .bind(used ? QVariant(QStringLiteral("业主%1").arg(i % 997)) : QVariant())
            .bind(used ? day : QVariant())
            .bind(used ? day : QVariant())
            .bind(used && i % 8 == 0 ? QVariant(QStringLiteral("V1")) : QVariant())
            .bind(i % 10 == 5 ? day : QVariant());
        bill.exec();
    }
    tx.commit();
}

template <typename F>
static double withDatabase(const QString &path, F work)
{
    double s = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(path);
        db.open();
        s = work(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    return s;
}

// The bare equivalent: the same rows and columns through the C API, texts straight into the grid, on a connection
// kept like the program's.
static double bare(const QString &path, const char *sql, int columns, int *rowsOut)
{
    sqlite3 *db = KeptRawConnection(path);
    const auto t0 = std::chrono::steady_clock::now();
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    sqlite3_bind_text(st, 1, kBook, -1, SQLITE_STATIC);
    QList<QString> texts;
    for (int c = 0; c < columns; ++c)
        texts << QString();
    int rows = 1;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c)
            texts << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, c)));
        ++rows;
    }
    sqlite3_finalize(st);
    FlexGridModel grid;
    grid.setContents(rows, columns, texts);
    const double s = since(t0);
    *rowsOut = rows - 1;
    return s;
}

static double browserList(const QSqlDatabase &db, int *rows)
{
    const auto t0 = std::chrono::steady_clock::now();
    const auto filter = BuildBillFilter(BillFilter::All, {}, {}, dialectOf(db));
    BillList list = LoadBillList(db, QString::fromLatin1(kBook), *filter);
    *rows = list.size();
    FlexGridModel grid;
    grid.setCols(3);
    FillBillListGrid(grid, std::move(list), BillLegendColor);
    return since(t0);
}

static double browserDetails(const QSqlDatabase &db, int *rows)
{
    const auto t0 = std::chrono::steady_clock::now();
    const auto filter = BuildBillFilter(BillFilter::All, {}, {}, dialectOf(db));
    FlexGridModel grid;
    grid.setCols(11);
    ListWidths widths = BillDetailWidths(grid); // as the window fills it: the widths noted as the rows are read
    GridRows details = LoadBillDetails(db, QString::fromLatin1(kBook), *filter, &widths);
    *rows = details.rows();
    FillBillDetailGrid(grid, std::move(details), widths);
    return since(t0);
}

// Written by hand for the rows each list shows, not copied from the browser's own statements: the list needs only
// the payment voucher; the detailed list also the department and the exchange voucher.
static const char *const kBareList =
    "SELECT p.ID, p.票据编号, p.核销日期, p.作废日期, p.开票日期, p.收款日期, v.凭证编号, v.交审日期, v.审批日期,"
    " v.审批同意 FROM 票据 p LEFT JOIN 收入凭证 v ON v.凭证编号 = p.收款凭证编号"
    " WHERE p.入库单编号 = ? ORDER BY p.票据编号";
static const char *const kBareDetails =
    "SELECT p.票据编号, p.付款人, p.金额, p.开票日期, p.收款日期, d.职能部门名称, p.收款人, p.退票日期, p.作废日期,"
    " p.核销日期, p.内换日期, v.凭证编号, v.交审日期, v.审批日期, v.审批同意, x.凭证编号, x.交审日期, x.审批日期,"
    " x.审批同意 FROM 票据 p LEFT JOIN 职能部门new d ON d.职能部门编号 = p.开票部门编号"
    " LEFT JOIN 收入凭证 v ON v.凭证编号 = p.收款凭证编号 LEFT JOIN 收入凭证 x ON x.凭证编号 = p.内换凭证编号"
    " WHERE p.入库单编号 = ? ORDER BY p.票据编号";

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = FreshBenchDatabase(dir, QStringLiteral("browser.db"), seed);

    double list = 1e9, details = 1e9, bareList = 1e9, bareDetails = 1e9;
    int listRows = 0, detailRows = 0, bareRows = 0;
    for (int i = 0; i < 3; ++i) {
        list = std::min(list, withDatabase(path, [&](const QSqlDatabase &db) { return browserList(db, &listRows); }));
        bareList = std::min(bareList, bare(path, kBareList, 10, &bareRows));
        details = std::min(details,
                           withDatabase(path, [&](const QSqlDatabase &db) { return browserDetails(db, &detailRows); }));
        bareDetails = std::min(bareDetails, bare(path, kBareDetails, 19, &bareRows));
    }
    std::printf("Bill browser, one book of %d bills, best of three:\n", kBills);
    std::printf("  list: %d rows in %.3f s; bare query and setContents %.3f s; ratio %.2f\n", listRows, list, bareList,
                list / bareList);
    std::printf("  detailed list: %d rows in %.3f s; bare query and setContents %.3f s; ratio %.2f\n", detailRows,
                details, bareDetails, details / bareDetails);
    return 0;
}
