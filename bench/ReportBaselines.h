#pragma once
// The hand-written statements the collection reports are measured against: for the same rows as the program lists,
// what one would write by hand on the embedded database, each starting from the index that bounds its rows (the
// payment days of the daily receipts report, the buildings of the receivables report). Their rows are read through
// the SQLite C API, each value in its own type. The benchmark times them; a test checks that they list what the
// program lists.

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <sqlite3.h>

namespace ReportBaselines {

// What the benchmark asks of the large generated database (office 01 is charged every month of the 36 up to
// December 2024): the daily receipts of one day and of one month, and the receivables of all its buildings over the
// 36 months, with every fee item and with two (物业管理费 and 水费).
inline const QString kOffice = QStringLiteral("01");
inline const QDate kDay = QDate(2024, 11, 20);
inline const QDate kWeekFirst = QDate(2024, 11, 18);
inline const QDate kWeekLast = QDate(2024, 11, 24);
inline const QDate kMonthFirst = QDate(2024, 11, 1);
inline const QDate kMonthLast = QDate(2024, 11, 30);
inline const QDate kYearFirst = QDate(2024, 1, 1);
inline const QDate kYearLast = QDate(2024, 12, 31);
inline const QString kFirstMonth = QStringLiteral("202201");
inline const QString kLastMonth = QStringLiteral("202412");
inline const QStringList kFewItems = {QStringLiteral("01"), QStringLiteral("03")};

// Rows of values as SQLite holds them: whole numbers as qint64, reals as double, texts as QString, a Null as an
// invalid QVariant.
using Rows = QList<QVariantList>;

// Runs sql with the text values bound in order and reads every column of every row in its own type. False (with
// SQLite's message in *error) when the statement fails.
inline bool readRows(sqlite3 *db, const QString &sql, const QStringList &values, Rows *rows, QString *error = nullptr)
{
    sqlite3_stmt *st = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    }
    QList<QByteArray> bound;
    for (int i = 0; i < values.size(); ++i) {
        bound << values.at(i).toUtf8();
        sqlite3_bind_text(st, i + 1, bound.last().constData(), int(bound.last().size()), SQLITE_STATIC);
    }
    const int cols = sqlite3_column_count(st);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        QVariantList row;
        row.reserve(cols);
        for (int c = 0; c < cols; ++c) {
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER: row << QVariant(qint64(sqlite3_column_int64(st, c))); break;
            case SQLITE_FLOAT: row << QVariant(sqlite3_column_double(st, c)); break;
            case SQLITE_NULL: row << QVariant(); break;
            default: {
                const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(st, c));
                row << QVariant(QString::fromUtf8(bytes, sqlite3_column_bytes(st, c)));
            }
            }
        }
        rows->append(row);
    }
    if (rc != SQLITE_DONE && error)
        *error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    return rc == SQLITE_DONE;
}

inline QString numberedMarks(int first, int count)
{
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << QStringLiteral("?%1").arg(first + i);
    return QLatin1Char('(') + marks.join(QLatin1Char(',')) + QLatin1Char(')');
}

// The daily receipts report of one office (its department's bills, its payments without bill), every payment
// method of the list, every cashier. Values: dailyReceiptsValues. Columns as the report's statement: book, number,
// payer, address, item, summary, amount, issued, issuer, paid, cashier, tax, method, remark; a payment line's
// summary is the months it paid joined by "," (in no order).
//
// The bills issued in the range and those issued before or after it are one pass over the department's bills of
// the payment days; a bill is replaced when it names the bill it replaced (its own row: book and number are
// unique). The payments are one pass over the charges of the payment days (byDays), or over the charges without
// bill or invoice (which of the two is shorter depends on the range), each with its owner, parking applicant or
// parking space.
enum class Charges { ByDays, Unbilled };
inline QString dailyReceiptsSql(int items, Charges charges = Charges::ByDays)
{
    const QString source = charges == Charges::ByDays ? QStringLiteral("WYZJ w INDEXED BY ix_WYZJ_ZJ_SKRQ")
                                                      : QStringLiteral("WYZJ w INDEXED BY ix_WYZJ_票据");
    const QString unbilled =
        charges == Charges::ByDays
            ? QStringLiteral("COALESCE(w.票据入库单编号, '') = '' AND COALESCE(w.发票号码, '') = ''")
            : QStringLiteral(
                "(w.票据入库单编号 IS NULL OR w.票据入库单编号 = '') AND (w.发票号码 IS NULL OR w.发票号码 = '')");
    const QString itemList = numberedMarks(4, items);
    return QStringLiteral(
               "SELECT b.入库单编号, b.票据编号 || CASE WHEN b.开票日期 >= ?2 AND b.开票日期 < ?3 THEN ''"
               " ELSE '(预开收款)' END, b.付款人, b.地址, i.项目, i.摘要, i.金额, b.开票日期, b.开票人, b.收款日期,"
               " b.收款人, i.税额, b.收款方式, b.备注"
               " FROM 票据 b INDEXED BY ix_票据_开票部门 CROSS JOIN 票据开票数据 i ON i.票据ID = b.ID"
               " WHERE b.开票部门编号 IN (SELECT 对应部门代号 FROM 设置管理处 WHERE GYD_DH = ?1)"
               " AND b.收款日期 >= ?2 AND b.收款日期 < ?3 AND b.开票日期 IS NOT NULL"
               " AND b.退票日期 IS NULL AND b.作废日期 IS NULL AND b.被换票票据编号 IS NULL"
               " AND NOT EXISTS (SELECT 1 FROM 票据 x WHERE x.内换票据编号 IS NOT NULL AND x.内换票据编号 = b.票据编号"
               " AND x.内换日期 IS NOT NULL AND x.开票部门编号 IN (SELECT 对应部门代号 FROM 设置管理处 WHERE GYD_DH = "
               "?1))"
               " AND b.收款方式 IN (SELECT 收款方式 FROM 收款方式列表) AND i.收费项目代号 IN %1"
               " UNION ALL"
               " SELECT '', '不记录票据信息',"
               " CASE WHEN o.ZH_ID IS NOT NULL THEN o.姓名 WHEN p.登记ID IS NOT NULL THEN p.车主姓名 ELSE c.产权人 END"
               " AS payer,"
               " CASE WHEN o.ZH_ID IS NOT NULL THEN COALESCE(l.地址1, '') || COALESCE(l.字1, '')"
               " || COALESCE(l.地址2, '') || COALESCE(l.字2, '') || COALESCE(l.地址3, '') || COALESCE(l.字3, '')"
               " || COALESCE(l.地址4, '') || COALESCE(l.字4, '') || s.室 || '室'"
               " WHEN p.登记ID IS NOT NULL THEN p.地址 ELSE '' END AS address,"
               " f.XM, group_concat(w.ZJ_CNY), SUM(w.ZJ_JE), NULL, CASE WHEN o.ZH_ID IS NOT NULL THEN NULL ELSE '' END,"
               " w.ZJ_SKRQ, w.收款人, SUM(w.ZJ_JE - w.收入), w.收款方式, NULL"
               " FROM %2 CROSS JOIN SETUPSFXM f ON f.DH = w.ZJ_LX"
               " LEFT JOIN 业主表 o ON o.ZH_ID = w.ZH_ID LEFT JOIN 室表 s ON s.S_ID = o.S_ID"
               " LEFT JOIN 楼表 l ON l.L_ID = s.L_ID"
               " LEFT JOIN 车位申请登记表 p ON w.ZH_ID IS NULL AND p.登记ID = w.DJ_ID"
               " LEFT JOIN 车位说明表 c ON w.ZH_ID IS NULL AND w.DJ_ID IS NULL AND c.ID = w.CW_ID"
               " WHERE w.ZJ_SKRQ >= ?2 AND w.ZJ_SKRQ < ?3 AND w.ZJ_LX IN %1"
               " AND w.收款方式 IN (SELECT 收款方式 FROM 收款方式列表)"
               " AND %3"
               " AND (l.管理处 = ?1 OR p.管理处 = ?1 OR c.管理处 = ?1)"
               " GROUP BY o.ZH_ID IS NULL, p.登记ID IS NULL, payer, address, s.室, f.XM, w.ZJ_SKRQ, w.收款人, "
               "w.收款方式"
               " ORDER BY 1, 2, 3")
        .arg(itemList, source, unbilled);
}

// ?1 office, ?2 and ?3 the start of the first day and of the day after the last (as the program stores times),
// then the fee items.
inline QStringList dailyReceiptsValues(const QString &office, const QDate &first, const QDate &last,
                                       const QStringList &items)
{
    const QString f = QStringLiteral("yyyy-MM-dd 00:00:00");
    return QStringList{office, first.toString(f), last.addDays(1).toString(f)} + items;
}

// The receivables report's two statements: the owners of the buildings (?1... the building ids) in the report's
// order, and their charges of the fee items and months summed per owner and month (paid: with a payment date).
// Values: the building ids, then (for the sums) the fee items, the first and the last month.
inline QString receivablesOwnersSql(int buildings)
{
    const QString address = QStringLiteral("COALESCE(l.地址1, '') || COALESCE(l.字1, '') || COALESCE(l.地址2, '')"
                                           " || COALESCE(l.字2, '') || COALESCE(l.地址3, '') || COALESCE(l.字3, '')"
                                           " || COALESCE(l.地址4, '') || COALESCE(l.字4, '')");
    return QStringLiteral("SELECT l.L_ID, %1 AS dz, s.室, o.姓名, s.建筑面积, o.ZH_ID, o.说明 FROM 楼表 l"
                          " JOIN 室表 s ON s.L_ID = l.L_ID JOIN 业主表 o ON o.S_ID = s.S_ID WHERE l.L_ID IN %2"
                          " ORDER BY length(dz), dz, length(s.室), s.室, o.姓名, o.ZH_ID, s.建筑面积, o.说明")
        .arg(address, numberedMarks(1, buildings));
}

inline QString receivablesSumsSql(int buildings, int items)
{
    return QStringLiteral("SELECT o.ZH_ID, w.ZJ_CNY, SUM(w.ZJ_JE), SUM(CASE WHEN w.ZJ_SKRQ IS NOT NULL THEN w.ZJ_JE"
                          " ELSE 0 END) FROM 室表 s JOIN 业主表 o ON o.S_ID = s.S_ID JOIN WYZJ w ON w.ZH_ID = o.ZH_ID"
                          " WHERE s.L_ID IN %1 AND w.ZJ_LX IN %2 AND w.ZJ_CNY >= ?%3 AND w.ZJ_CNY <= ?%4"
                          " GROUP BY o.ZH_ID, w.ZJ_CNY")
        .arg(numberedMarks(1, buildings), numberedMarks(1 + buildings, items))
        .arg(1 + buildings + items)
        .arg(2 + buildings + items);
}

} // namespace ReportBaselines
