#pragma once
// Process-wide session state: who is logged in, the company title, the office-visibility right and the one
// shared database connection.

#include "Database.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

struct LoginContext {
    static constexpr int FieldCount = 10;

    QString LoginEmployeeCode;           // 工号 ("超级用户" for the built-in super user)
    QString LoginEmployeeName;           // 姓名
    QString LoginDepartmentCode;         // 职能部门编号
    QString LoginDepartmentName;         // 职能部门名称
    QString LoginPostCode;               // 岗位代号
    QString LoginPostName;               // 岗位名称
    QString LoginDepartmentCategoryCode; // 部门类别代号
    QString LoginDepartmentCategoryName; // 部门类别名称
    QString LoginPostCategoryCode;       // 岗位类别编号
    QString LoginPostCategoryName;       // 岗位类别名称

    QStringList fields() const;
    // Fields 1..10 from a list (missing ones empty); trimmed when asked.
    static LoginContext fromFields(const QStringList &fields, bool trim);
    void clear() { *this = LoginContext(); }
    bool operator==(const LoginContext &) const = default;
};

class SharedDbConnection {
public:
    // The current connection (invalid before the first open). One whose server went away (Db::connectionLost) is first
    // opened anew from the connection string it was opened with, when no transaction is open on it and no statement
    // of it has rows left; when that fails, the new, closed connection is given (its statements say the connection
    // was lost), and the next call tries again once some seconds have passed.
    QSqlDatabase database();
    // Open and not lost.
    bool isOpen() const;
    DbKind kind() const { return m_kind; }
    // Makes a new connection from the connection string and opens it. Throws DbError on failure; the new,
    // closed connection stays stored (the old one is released either way).
    void open(const QString &connectionString);
    void close();

private:
    QString m_name;
    QString m_connectionString; // of the last open
    DbKind m_kind = DbKind::SQLite;
    int m_serial = 0;
    QElapsedTimer m_failedReopen; // since the last reopen that failed
};

class Session {
public:
    static Session &instance();

    LoginContext loginContext;
    QString CompanyTitle;
    bool ProjectAuditRight = false;
    QString ConnectionString;
    SharedDbConnection SharedConnection;
    // The connection text of the host's command line when the process was started by the host: later logins
    // (the user switch) use the host's database, not the one of the user settings.
    QString HostConnectionString;

    QSqlDatabase db() { return SharedConnection.database(); }
    void reset();
};

inline Session &session()
{
    return Session::instance();
}
inline QSqlDatabase sharedDb()
{
    return Session::instance().SharedConnection.database();
}

// Opens a new shared connection from ConnectionString. On failure: "错误信息：" and the description
// (information icon, title "信息文本") and false.
bool OpenDatabaseConnection();
// The same for a lost connection; on failure the description alone (OK, no icon, default title).
void ReopenDatabaseConnection();

// Per-user settings (QSettings "TessoraMIS2011"/"TessoraMIS2011").
namespace UserSettings {
QString value(const QString &group, const QString &key, const QString &defaultValue = {});
// The connection string built from DBConfig (Svr, UID, PWD, DBname); with no Svr set, the embedded database.
// A login or password that holds ";", braces or blanks at its ends is put in double quotes, so it arrives whole.
QString connectionString();
// How SQL Server is reached through FreeTDS: the driver installed here and DBConfig's TDSVersion (default
// DefaultTdsVersion). Applies to the host's connection string too.
FreeTdsOptions freeTdsOptions();
// The file of the embedded demo database in the user's data folder.
QString embeddedDatabasePath();
QString superUserPassword();
QString companyTitle();
} // namespace UserSettings
