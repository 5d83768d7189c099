#pragma once
// The tests' reading of a stored issue record: every column, with the department's and the recipient's names.

#include "IssueRecords.h"

// A record as stored, with the names its codes stand for.
struct StoredIssueRecord : IssueRecord {
    QString departmentName; // 职能部门new.职能部门名称
    QString recipientName;  // 员工档案.姓名 (empty when the recipient has no staff row)
};

// One record with the department name and the recipient's name (left joins); empty when there is none.
inline std::optional<StoredIssueRecord> ReadIssueRecord(const QSqlDatabase &db, const QString &number)
{
    SqlQuery q(db, QStringLiteral(
                       "SELECT r.票据领用记录编号, r.管理人ID, r.领用日期, r.领用部门代号, r.领用人代号, r.领用数量,"
                       " r.领用票面金额合计, r.领用时核销, r.流水号, d.职能部门名称, e.姓名"
                       " FROM 票据领用记录 r LEFT JOIN 职能部门new d ON r.领用部门代号 = d.职能部门编号"
                       " LEFT JOIN 员工档案 e ON r.领用人代号 = e.工号 WHERE r.票据领用记录编号 = ?"));
    q.bind(number);
    q.exec();
    if (!q.first())
        return std::nullopt;
    StoredIssueRecord r;
    r.number = q.text(0);
    if (!q.value(1).isNull())
        r.groupId = q.value(1).toLongLong();
    r.issueDate = Db::toDateTime(q.value(2));
    r.departmentCode = q.text(3);
    r.recipientCode = q.text(4);
    r.bookCount = q.value(5).toInt();
    if (!q.value(6).isNull())
        r.faceValueTotal = Money::fromVariant(q.value(6));
    if (!q.value(7).isNull())
        r.writeOffAtIssue = Db::toBool(q.value(7));
    r.serial = q.value(8).toLongLong();
    r.departmentName = q.text(9);
    r.recipientName = q.text(10);
    return r;
}
