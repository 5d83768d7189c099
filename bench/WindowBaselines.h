#pragma once
// The hand-written statements the heavy windows are measured against: for the same rows as a window lists, what one
// would write by hand on the embedded database, each led by the index that bounds its rows (the department's issue
// records and each book's bills for the write-off list, the group's books of one type for the stock-in list), read
// through the SQLite C API. The benchmarks time them beside the windows; a test checks that they list what the
// program lists.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <sqlite3.h>

namespace WindowBaselines {

// What the benchmarks ask of the large generated database: the books manager group 1 holds of type PJ01 (the
// stock-in list), and the open books of department D101, of group 1's types (the write-off list).
inline const QByteArray kStockInType = "PJ01";
inline const QByteArray kGroup = "1";
inline const QByteArray kWriteOffDepartment = "D101";

// The stock-in list of one type of one group (?1 type code, ?2 group): each book with the lines of its latest
// issue (that date, the line's write-off date), found through the book's own index; by number length,
// number and stock-in time. Columns: book number, type code, count, first and last number, machine, 使用, stock-in
// time, issue date, write-off date, state, remark, tax cancellation date, ID.
inline const char *const kStockIn =
    "SELECT b.入库单编号, b.票据类型编号, b.份数, b.起始编号, b.终止编号, b.税控机编号, b.使用, b.入库时间,"
    " r.领用日期, l.核销日期, b.状态, b.备注, b.税务注销日期, b.ID FROM 票据入库单 b"
    " LEFT JOIN 票据领用清单 l ON l.入库单编号 = b.入库单编号"
    " AND (SELECT 领用日期 FROM 票据领用记录 WHERE 票据领用记录编号 = l.领用记录编号)"
    " = (SELECT MAX(r2.领用日期) FROM 票据领用清单 l2 JOIN 票据领用记录 r2 ON r2.票据领用记录编号 = l2.领用记录编号"
    " WHERE l2.入库单编号 = b.入库单编号)"
    " LEFT JOIN 票据领用记录 r ON r.票据领用记录编号 = l.领用记录编号"
    " WHERE b.票据类型编号 = ?1 AND b.管理人ID = ?2 ORDER BY length(b.入库单编号), b.入库单编号, b.入库时间";

// The open online orders of one office (?1), as the online invoicing window lists them: each order of an owner
// account with the sum of its open charges, by the building's address and the order number. Columns: sum, order
// number, name, room, room word, office, owner account, address.
inline const char *const kOnlineOrders =
    "SELECT SUM(w.ZJ_JE), w.交易订单号, o.姓名, s.室, s.字, l.管理处, w.ZH_ID,"
    " COALESCE(l.地址1, '') || COALESCE(l.字1, '') || COALESCE(l.地址2, '') || COALESCE(l.字2, '') ||"
    " COALESCE(l.地址3, '') || COALESCE(l.字3, '') || COALESCE(l.地址4, '') || COALESCE(l.字4, '') AS DZ"
    " FROM 楼表 l JOIN 室表 s ON s.L_ID = l.L_ID JOIN 业主表 o ON o.S_ID = s.S_ID"
    " JOIN WYZJ w ON w.ZH_ID = o.ZH_ID AND w.交易订单号 IS NOT NULL AND w.发票号码 IS NULL"
    " WHERE l.管理处 = ?1 GROUP BY w.ZH_ID, w.交易订单号 ORDER BY DZ, w.交易订单号";

// The write-off list of one department (?1) and group (?2): the bills of the books on the department's open lines
// counted book by book (the books found through the department's records, their bills through the book's index,
// in book order, so nothing is sorted but the list), then each open line of those books. Columns: line ID, book
// number, type code, type name, issue date, first and last number, count, issued, voided, unused, issued amount,
// unpaid, unpaid amount, written off, approved vouchers. usedUpOnly: only books without a bill that is neither
// issued nor voided.
inline QByteArray writeOffSql(bool usedUpOnly)
{
    QByteArray sql =
        "SELECT l.ID, k.入库单编号, k.票据类型编号,"
        " COALESCE((SELECT 票据类型 FROM 票据类型 WHERE 票据类型代号 = k.票据类型编号),"
        " (SELECT MIN(格式名称) FROM 票据自定义格式 WHERE 票据管理 = 1 AND 编号字 = k.票据类型编号)) AS 名称,"
        " r.领用日期, k.起始编号, k.终止编号, k.份数, a.开, a.废, a.空, a.开额, a.欠, a.欠额, a.销, a.审"
        " FROM (SELECT p.入库单编号 AS 本, SUM(p.开票日期 IS NOT NULL AND p.作废日期 IS NULL) AS 开,"
        " SUM(p.作废日期 IS NOT NULL) AS 废, SUM(p.开票日期 IS NULL AND p.作废日期 IS NULL) AS 空,"
        " TOTAL(CASE WHEN p.开票日期 IS NOT NULL AND p.作废日期 IS NULL THEN p.金额 END) AS 开额,"
        " SUM(p.开票日期 IS NOT NULL AND p.作废日期 IS NULL AND p.预开 = 1 AND p.收款日期 IS NULL) AS 欠,"
        " TOTAL(CASE WHEN p.开票日期 IS NOT NULL AND p.作废日期 IS NULL AND p.预开 = 1 AND p.收款日期 IS NULL"
        " THEN p.金额 END) AS 欠额, SUM(p.核销日期 IS NOT NULL) AS 销, COUNT(z.凭证编号) AS 审"
        " FROM 票据 p LEFT JOIN 收入凭证 z ON z.凭证编号 = p.收款凭证编号 AND z.审批日期 IS NOT NULL AND z.审批同意 = 1"
        " WHERE p.入库单编号 IN (SELECT l1.入库单编号 FROM 票据领用记录 r1"
        " JOIN 票据领用清单 l1 ON l1.领用记录编号 = r1.票据领用记录编号"
        " WHERE r1.领用部门代号 = ?1 AND l1.归还日期 IS NULL AND l1.核销日期 IS NULL) GROUP BY p.入库单编号";
    if (usedUpOnly)
        sql += " HAVING 空 = 0";
    sql += ") a JOIN 票据领用清单 l ON l.入库单编号 = a.本 AND l.归还日期 IS NULL AND l.核销日期 IS NULL"
           " JOIN 票据领用记录 r ON r.票据领用记录编号 = l.领用记录编号 AND r.领用部门代号 = ?1"
           " JOIN 票据入库单 k ON k.入库单编号 = a.本 AND k.状态 = '领用'"
           " WHERE k.票据类型编号 IN (SELECT 票据类型代号 FROM 票据管理人票据类型 WHERE 管理人ID = ?2) AND 名称 IS NOT "
           "NULL"
           " ORDER BY k.票据类型编号, k.入库单编号, l.ID";
    return sql;
}

// A prepared statement run through to its end with its text values bound in order, each column of each row handed
// to `cell` (row, column, the statement) while the row is current. Returns the rows, or -1 with SQLite's message
// in *error when the statement fails.
template <typename Cell>
int runRows(sqlite3 *db, const char *sql, const QList<QByteArray> &values, Cell cell, QString *error = nullptr)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(sqlite3_errmsg(db));
        return -1;
    }
    for (int i = 0; i < values.size(); ++i)
        sqlite3_bind_text(st, i + 1, values[i].constData(), int(values[i].size()), SQLITE_STATIC);
    const int cols = sqlite3_column_count(st);
    int rows = 0;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        for (int c = 0; c < cols; ++c)
            cell(rows, c, st);
        ++rows;
    }
    if (rc != SQLITE_DONE) {
        if (error)
            *error = QString::fromUtf8(sqlite3_errmsg(db));
        rows = -1;
    }
    sqlite3_finalize(st);
    return rows;
}

// Every value of every row as a variant in its own type (whole numbers as qint64, reals as double, texts as
// QString, Null as an invalid variant), for the test that compares them with the program's rows.
inline QList<QVariantList> readRows(sqlite3 *db, const char *sql, const QList<QByteArray> &values,
                                    QString *error = nullptr)
{
    QList<QVariantList> out;
    const int rows = runRows(
        db, sql, values,
        [&out](int row, int col, sqlite3_stmt *st) {
            if (out.size() <= row)
                out.append(QVariantList());
            switch (sqlite3_column_type(st, col)) {
            case SQLITE_INTEGER: out[row] << QVariant(qint64(sqlite3_column_int64(st, col))); break;
            case SQLITE_FLOAT: out[row] << QVariant(sqlite3_column_double(st, col)); break;
            case SQLITE_NULL: out[row] << QVariant(); break;
            default:
                out[row] << QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, col)),
                                                       sqlite3_column_bytes(st, col)));
            }
        },
        error);
    if (rows < 0)
        out.clear();
    return out;
}

} // namespace WindowBaselines
