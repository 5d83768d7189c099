#pragma once
// The departments a bill-manager group serves, as the issue windows offer them in their department tree, and
// the current staff of a department, from whom the recipient of an issue is chosen.

#include "Database.h"

#include <QList>
#include <QString>

struct IssueDepartment {
    QString code; // 职能部门编号
    QString name; // 职能部门名称; empty when missing

    // Tree node key: "$" and the code.
    QString key() const { return QStringLiteral("$") + code; }
    // Tree node text: the code, one blank, the name (the blank stays when the name is missing).
    QString text() const { return code + QLatin1Char(' ') + name; }
};

// The department code of a tree node key (the key without its leading "$").
QString IssueDepartmentCodeFromKey(const QString &key);

// The group's departments (票据管理人管理部门 joined to 职能部门new), each department once even when the group
// lists it twice, in the order the database returns them.
QList<IssueDepartment> LoadIssueDepartments(const QSqlDatabase &db, qint64 groupId);
// The same, restricted to the departments whose name contains `text` as typed (a literal match: %, _ and [
// in the text are no wildcards). An empty text gives all departments.
QList<IssueDepartment> FilterIssueDepartments(const QSqlDatabase &db, qint64 groupId, const QString &text);

// A LIKE pattern matching `text` anywhere, with the wildcards in it escaped by '\'; use with ESCAPE '\'. A NUL in
// the text is left out.
QString LikeContainsPattern(const QString &text);

struct IssueRecipient {
    QString code; // 员工档案.工号
    QString name; // 姓名; empty when missing

    // The entry text of the recipient list: the name, or "None" when it is missing.
    QString listText() const { return name.isEmpty() ? QStringLiteral("None") : name; }
};

// The employees holding a current post of the department: started on the post and not left it, not left the
// company, the post not ended. An employee with two such posts is listed twice, as the database returns them.
QList<IssueRecipient> LoadDepartmentStaff(const QSqlDatabase &db, const QString &departmentCode);
