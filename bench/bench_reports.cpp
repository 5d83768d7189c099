// The two collection reports on the large generated database (gen_bigdb.py, office 01: 5,066 owners charged
// every month of 36): the daily receipts report of the office for one month, and the receivables pivot of all its
// buildings over the 36 months. Each prints its query time (statement and reading the rows) and its client time
// (grid fill, colours, column fitting) apart, and the query time's ratio against a hand-written index-friendly
// statement for the same rows run in the same process through the SQLite C API, best of three.
//
// The database: BILLS_BIGDB, else build/bigdb/large.db under the current folder. Without it the benchmark says
// how to make it and ends.

#include "BenchSupport.h"
#include "DailyReceipts.h"
#include "Database.h"
#include "FlexGrid.h"
#include "GridHelpers.h"
#include "ReceivablesPivot.h"

#include <QApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QSqlDatabase>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

double since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs a statement with text values bound in order and reads every column of every row as text, on a connection
// kept like the program's.
double bare(const QString &path, const QString &sql, const QStringList &values, int *rowsOut)
{
    sqlite3 *db = KeptRawConnection(path);
    const auto t0 = std::chrono::steady_clock::now();
    sqlite3_stmt *st = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), -1, &st, nullptr) != SQLITE_OK) {
        std::printf("bare statement failed: %s\n", sqlite3_errmsg(db));
        return 0;
    }
    QList<QByteArray> keep;
    for (int i = 0; i < values.size(); ++i) {
        keep << values.at(i).toUtf8();
        sqlite3_bind_text(st, i + 1, keep.last().constData(), -1, SQLITE_STATIC);
    }
    QList<QString> cells;
    int rows = 0;
    const int cols = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < cols; ++c)
            cells << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, c)));
        ++rows;
    }
    sqlite3_finalize(st);
    const double s = since(t0);
    *rowsOut = rows;
    return s;
}

QString inList(int n)
{
    QStringList marks;
    for (int i = 0; i < n; ++i)
        marks << QStringLiteral("?");
    return QLatin1Char('(') + marks.join(QLatin1Char(',')) + QLatin1Char(')');
}

QStringList allItems(const QSqlDatabase &db)
{
    SqlQuery q(db, QStringLiteral("SELECT DH FROM SETUPSFXM ORDER BY DH"));
    q.exec();
    QStringList items;
    while (q.next())
        items << q.text(0);
    return items;
}

QList<qint64> officeBuildings(const QSqlDatabase &db)
{
    SqlQuery q(db, QStringLiteral("SELECT L_ID FROM 楼表 WHERE 管理处 = '01' ORDER BY L_ID"));
    q.exec();
    QList<qint64> ids;
    while (q.next())
        ids << q.value(0).toLongLong();
    return ids;
}

// The daily report's rows by hand: the office's department through IN, the exchanges by plain conditions, the
// payment parts grouped with their months.
QString bareDailyStatement(int items)
{
    const QString bills =
        QStringLiteral("SELECT b.入库单编号 AS k1, b.票据编号%1 AS k2, b.付款人 AS k3, b.地址, i.项目, i.摘要, i.金额,"
                       " b.开票日期, b.开票人, b.收款日期, b.收款人, i.税额, b.收款方式, b.备注"
                       " FROM 票据 b JOIN 票据开票数据 i ON i.票据ID = b.ID"
                       " WHERE b.开票部门编号 IN (SELECT 对应部门代号 FROM 设置管理处 WHERE GYD_DH = ?1)"
                       " AND b.收款日期 >= ?2 AND b.收款日期 < ?3 AND %2"
                       " AND b.退票日期 IS NULL AND b.作废日期 IS NULL AND b.被换票票据编号 IS NULL"
                       " AND b.票据编号 NOT IN (SELECT x.内换票据编号 FROM 票据 x WHERE x.内换票据编号 IS NOT NULL"
                       " AND x.内换日期 IS NOT NULL AND x.开票部门编号 IN (SELECT 对应部门代号 FROM 设置管理处"
                       " WHERE GYD_DH = ?1))"
                       " AND b.收款方式 IN (SELECT 收款方式 FROM 收款方式列表) AND i.收费项目代号 IN %3");
    QStringList itemMarks;
    for (int i = 0; i < items; ++i)
        itemMarks << QStringLiteral("?%1").arg(4 + i);
    const QString itemList = QLatin1Char('(') + itemMarks.join(QLatin1Char(',')) + QLatin1Char(')');
    const QString payments =
        QStringLiteral(" FROM WYZJ w JOIN SETUPSFXM f ON f.DH = w.ZJ_LX WHERE w.ZJ_SKRQ >= ?2 AND w.ZJ_SKRQ < ?3"
                       " AND w.ZJ_LX IN %1 AND w.收款方式 IN (SELECT 收款方式 FROM 收款方式列表)"
                       " AND COALESCE(w.票据入库单编号, '') = '' AND COALESCE(w.发票号码, '') = ''")
            .arg(itemList);
    return bills.arg(QString(), QStringLiteral("b.开票日期 >= ?2 AND b.开票日期 < ?3"), itemList)
           + QStringLiteral(" UNION ALL ")
           + bills.arg(QStringLiteral(" || '(预开收款)'"), QStringLiteral("NOT (b.开票日期 >= ?2 AND b.开票日期 < ?3)"),
                       itemList)
           + QStringLiteral(
               " UNION ALL SELECT '', '不记录票据信息', o.姓名, COALESCE(l.地址1,'') || COALESCE(l.字1,'')"
               " || COALESCE(l.地址2,'') || COALESCE(l.字2,'') || COALESCE(l.地址3,'') || COALESCE(l.字3,'')"
               " || COALESCE(l.地址4,'') || COALESCE(l.字4,'') || s.室 || '室' AS dz, f.XM,"
               " group_concat(w.ZJ_CNY), SUM(w.ZJ_JE), NULL, NULL, w.ZJ_SKRQ, w.收款人,"
               " SUM(w.ZJ_JE - w.收入), w.收款方式, NULL")
           + payments.left(payments.indexOf(QStringLiteral(" WHERE")))
           + QStringLiteral(
               " JOIN 业主表 o ON o.ZH_ID = w.ZH_ID JOIN 室表 s ON s.S_ID = o.S_ID JOIN 楼表 l ON l.L_ID = s.L_ID")
           + payments.mid(payments.indexOf(QStringLiteral(" WHERE")))
           + QStringLiteral(" AND l.管理处 = ?1 GROUP BY dz, s.室, o.姓名, f.XM, w.ZJ_SKRQ, w.收款人, w.收款方式")
           + QStringLiteral(" UNION ALL SELECT '', '不记录票据信息', p.车主姓名, p.地址, f.XM, group_concat(w.ZJ_CNY),"
                            " SUM(w.ZJ_JE), NULL, '', w.ZJ_SKRQ, w.收款人, SUM(w.ZJ_JE - w.收入), w.收款方式, NULL")
           + payments.left(payments.indexOf(QStringLiteral(" WHERE")))
           + QStringLiteral(" JOIN 车位申请登记表 p ON p.登记ID = w.DJ_ID")
           + payments.mid(payments.indexOf(QStringLiteral(" WHERE")))
           + QStringLiteral(" AND p.管理处 = ?1 AND w.ZH_ID IS NULL GROUP BY p.车主姓名, p.地址, f.XM, w.ZJ_SKRQ,"
                            " w.收款人, w.收款方式")
           + QStringLiteral(" UNION ALL SELECT '', '不记录票据信息', c.产权人, '', f.XM, group_concat(w.ZJ_CNY),"
                            " SUM(w.ZJ_JE), NULL, '', w.ZJ_SKRQ, w.收款人, SUM(w.ZJ_JE - w.收入), w.收款方式, NULL")
           + payments.left(payments.indexOf(QStringLiteral(" WHERE")))
           + QStringLiteral(" JOIN 车位说明表 c ON c.ID = w.CW_ID")
           + payments.mid(payments.indexOf(QStringLiteral(" WHERE")))
           + QStringLiteral(" AND c.管理处 = ?1 AND w.ZH_ID IS NULL AND w.DJ_ID IS NULL"
                            " GROUP BY c.产权人, f.XM, w.ZJ_SKRQ, w.收款人, w.收款方式 ORDER BY 1, 2, 3");
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString path = qEnvironmentVariable("BILLS_BIGDB");
    if (path.isEmpty())
        path = QStringLiteral("build/bigdb/large.db");
    if (!QFile::exists(path)) {
        std::printf("No large database at %s. Make it with\n  python3 ../shared/bigdb/gen_bigdb.py --schema "
                    "src/common/schema/schema.sql --out build/bigdb/large.db --scale large\nor set BILLS_BIGDB.\n",
                    qPrintable(path));
        return 0;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open()) {
        std::printf("cannot open %s\n", qPrintable(path));
        return 1;
    }
    const QStringList items = allItems(db);
    QFont windowFont(QStringLiteral("宋体"));
    windowFont.setPointSizeF(10.5);
    const TextWidthTwips measure = textWidthMeasure(QFontMetricsF(windowFont));

    // --- daily receipts: office 01, November 2024.
    DailyReceiptsFilter f;
    f.officeCode = QStringLiteral("01");
    f.firstDay = QDate(2024, 11, 1);
    f.lastDay = QDate(2024, 11, 30);
    f.itemCodes = items;
    double dailyQuery = 1e9, dailyClient = 1e9, dailyBare = 1e9;
    int dailyRows = 0, bareRows = 0;
    QStringList bareValues{QStringLiteral("01"), QStringLiteral("2024-11-01 00:00:00"),
                           QStringLiteral("2024-12-01 00:00:00")};
    bareValues << items;
    const QString bareDaily = bareDailyStatement(int(items.size()));
    for (int i = 0; i < 3; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        const QList<DailyReceiptRow> rows = QueryDailyReceipts(db, f);
        dailyQuery = std::min(dailyQuery, since(t0));
        t0 = std::chrono::steady_clock::now();
        FlexGridModel grid;
        SetupDailyReceiptsGrid(grid, measure);
        FillDailyReceiptsGrid(grid, rows, measure);
        dailyClient = std::min(dailyClient, since(t0));
        dailyRows = int(rows.size());
        dailyBare = std::min(dailyBare, bare(path, bareDaily, bareValues, &bareRows));
    }
    std::printf("Daily receipts, office 01, November 2024 (%d rows; hand-written statement %d rows), best of three:\n",
                dailyRows, bareRows);
    std::printf("  query %.3f s, client (grid fill, widths) %.3f s; hand-written query %.3f s; query ratio %.2f\n",
                dailyQuery, dailyClient, dailyBare, dailyQuery / dailyBare);

    // --- receivables pivot: every building of office 01, 36 months.
    ReceivablesConditions c;
    c.firstMonth = QStringLiteral("202201");
    c.lastMonth = QStringLiteral("202412");
    c.buildingIds = officeBuildings(db);
    c.itemCodes = items;
    const QStringList months = ReceivablesMonthList(c.firstMonth, c.lastMonth);
    QStringList pivotValues;
    for (qint64 id : c.buildingIds)
        pivotValues << QString::number(id);
    pivotValues << items << c.firstMonth << c.lastMonth;
    const QString barePivot =
        QStringLiteral("SELECT o.ZH_ID, w.ZJ_CNY, SUM(w.ZJ_JE), SUM(CASE WHEN w.ZJ_SKRQ IS NOT NULL THEN w.ZJ_JE"
                       " ELSE 0 END) FROM 室表 s JOIN 业主表 o ON o.S_ID = s.S_ID JOIN WYZJ w ON w.ZH_ID = o.ZH_ID"
                       " WHERE s.L_ID IN %1 AND w.ZJ_LX IN %2 AND w.ZJ_CNY >= ? AND w.ZJ_CNY <= ?"
                       " GROUP BY o.ZH_ID, w.ZJ_CNY")
            .arg(inList(int(c.buildingIds.size())), inList(int(items.size())));
    double pivotQuery = 1e9, pivotClient = 1e9, pivotBare = 1e9;
    int owners = 0, pivotBareRows = 0, gridRows = 0;
    for (int i = 0; i < 3; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        const QList<ReceivablesOwner> list = QueryReceivables(db, c, months);
        pivotQuery = std::min(pivotQuery, since(t0));
        t0 = std::chrono::steady_clock::now();
        FlexGridModel grid;
        FillReceivablesGrid(grid, months, list, false);
        FitGridColumnsToText(grid, measure);
        pivotClient = std::min(pivotClient, since(t0));
        owners = int(list.size());
        gridRows = grid.Rows();
        pivotBare = std::min(pivotBare, bare(path, barePivot, pivotValues, &pivotBareRows));
    }
    std::printf("Receivables pivot, office 01, %d buildings, %d months: %d owners (%d grid rows; hand-written"
                " owner x month statement %d rows), best of three:\n",
                int(c.buildingIds.size()), int(months.size()), owners, gridRows, pivotBareRows);
    std::printf("  query %.3f s, client (fill, colours, column fitting) %.3f s; hand-written query %.3f s;"
                " query ratio %.2f\n",
                pivotQuery, pivotClient, pivotBare, pivotQuery / pivotBare);
    db.close();
    return 0;
}
