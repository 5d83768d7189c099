/*
 * Builds one statement per lookup. A bill number is matched through 票据 and the issue lines of its
 * book, and a book number against the issue lines directly. Both then join the record and its
 * department, with the staff row only optional, keep the group's rows and take the latest.
 */
#include "ReceiptLookup.h"

std::optional<ReceiptLookupResult> LookupReceipt(const QSqlDatabase &db, ReceiptLookupMode mode, const QString &number,
                                                 qint64 groupId)
{
    if (number.isEmpty())
        return std::nullopt;
    const Dialect dialect = dialectOf(db);
    QString sql = QStringLiteral("SELECT ") + dialect.top(1)
                  + QStringLiteral("职能部门new.职能部门名称, 员工档案.姓名, 票据领用记录.领用日期");
    if (mode == ReceiptLookupMode::Bill)
        sql += QStringLiteral(" FROM 票据 INNER JOIN 票据领用清单 ON 票据.入库单编号 = 票据领用清单.入库单编号");
    else
        sql += QStringLiteral(" FROM 票据领用清单");
    sql += QStringLiteral(" INNER JOIN 票据领用记录 ON 票据领用清单.领用记录编号 = 票据领用记录.票据领用记录编号"
                          " INNER JOIN 职能部门new ON 票据领用记录.领用部门代号 = 职能部门new.职能部门编号"
                          " LEFT JOIN 员工档案 ON 票据领用记录.领用人代号 = 员工档案.工号");
    sql += mode == ReceiptLookupMode::Bill ? QStringLiteral(" WHERE 票据.票据编号 = ?")
                                           : QStringLiteral(" WHERE 票据领用清单.入库单编号 = ?");
    sql += QStringLiteral(" AND 票据领用记录.管理人ID = ?"
                          " ORDER BY 票据领用记录.领用日期 DESC, 票据领用清单.ID DESC")
           + dialect.limit(1);

    SqlQuery q(db, sql);
    q.bind(number).bind(groupId);
    q.exec();
    if (!q.first())
        return std::nullopt;
    return ReceiptLookupResult{q.text(0), q.text(1), Db::toDateTime(q.value(2))};
}

QString ReceiptDateText(const QDateTime &dateTime)
{
    // An invalid date-time gives an empty text; the time, with an unpadded hour, is added only
    // when it is not midnight.
    if (!dateTime.isValid())
        return {};
    // Month and day are written without leading zeros.
    const QString date = dateTime.date().toString(QStringLiteral("yyyy/M/d"));
    if (dateTime.time() == QTime(0, 0))
        return date;
    return date + dateTime.time().toString(QStringLiteral(" H:mm:ss"));
}
