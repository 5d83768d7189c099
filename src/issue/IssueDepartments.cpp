#include "IssueDepartments.h"

#include <QSet>

QString IssueDepartmentCodeFromKey(const QString &key)
{
    return key.startsWith(QLatin1Char('$')) ? key.mid(1) : key;
}

QString LikeContainsPattern(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar c : text) {
        // A NUL ends the pattern for SQLite's LIKE (what follows it would be lost, and a leading one would match
        // every name): it is no character a name holds, so it is left out.
        if (c == QChar(0))
            continue;
        // '[' is a wildcard on SQL Server; escaping it is harmless on SQLite.
        if (c == u'\\' || c == u'%' || c == u'_' || c == u'[')
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

static QList<IssueDepartment> readDepartments(SqlQuery &q)
{
    q.exec();
    QList<IssueDepartment> out;
    QSet<QString> seen;
    while (q.next()) {
        IssueDepartment d{q.text(0), q.text(1)};
        // A department listed twice for the group gives one node: tree keys are unique.
        const QString key = d.code.toCaseFolded();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.append(d);
    }
    return out;
}

static const QString kGroupDepartments =
    QStringLiteral("SELECT 职能部门new.职能部门编号, 职能部门new.职能部门名称 FROM 票据管理人管理部门"
                   " INNER JOIN 职能部门new ON 票据管理人管理部门.部门 = 职能部门new.职能部门编号 WHERE "
                   "票据管理人管理部门.管理人ID = ?");

QList<IssueDepartment> LoadIssueDepartments(const QSqlDatabase &db, qint64 groupId)
{
    SqlQuery q(db, kGroupDepartments);
    q.bind(groupId);
    return readDepartments(q);
}

QList<IssueDepartment> FilterIssueDepartments(const QSqlDatabase &db, qint64 groupId, const QString &text)
{
    if (text.isEmpty())
        return LoadIssueDepartments(db, groupId);
    SqlQuery q(db, kGroupDepartments + QStringLiteral(" AND 职能部门new.职能部门名称 LIKE ? ESCAPE '\\'"));
    q.bind(groupId).bind(LikeContainsPattern(text));
    return readDepartments(q);
}

QList<IssueRecipient> LoadDepartmentStaff(const QSqlDatabase &db, const QString &departmentCode)
{
    SqlQuery q(db,
               QStringLiteral(
                   "SELECT 员工档案.工号, 员工档案.姓名 FROM 岗位员工new"
                   " INNER JOIN 员工档案 ON 岗位员工new.员工代号 = 员工档案.工号"
                   " INNER JOIN 岗位信息new ON 岗位员工new.岗位代号 = 岗位信息new.岗位代号"
                   " WHERE 岗位员工new.入岗日期 IS NOT NULL AND 岗位员工new.离岗日期 IS NULL"
                   " AND 员工档案.离职日期 IS NULL AND 岗位信息new.终止日期 IS NULL AND 岗位信息new.职能部门代号 = ?"));
    q.bind(departmentCode);
    q.exec();
    QList<IssueRecipient> out;
    while (q.next())
        out.append({q.text(0), q.text(1)});
    return out;
}
