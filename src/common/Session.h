#pragma once
// Process-wide session state: who is logged in, the company title, the office-visibility right and the one
// shared database connection.

#include "Database.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace LoginTexts {
// The employee code of the built-in super user: every window that lets only the super user do a thing compares
// with this one.
inline const QString SuperUserCode = QStringLiteral("超级用户");
} // namespace LoginTexts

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
    // How long an open waits for the server's login: the first one of a login some more seconds than a reopen after a
    // loss (a hung or unreachable server freezes the window for the whole wait, under the wait cursor).
    static constexpr int LoginTimeoutSeconds = 15;
    static constexpr int ReopenLoginTimeoutSeconds = 5;
    // While the server stays away, the connection is opened anew at most once in this time.
    static constexpr int ReopenIntervalMs = 10000;

    // The current connection (invalid before the first open). One whose server went away (Db::connectionLost) is first
    // reopened (reopen()), when no transaction is open on it and no statement of it has rows left; when that fails,
    // the new, closed connection is given (its statements say the connection was lost and why the reopen failed), and
    // the next call tries again once ReopenIntervalMs have passed.
    QSqlDatabase database();
    // Open and not lost.
    bool isOpen() const;
    DbKind kind() const { return m_kind; }
    // Makes a new connection from the connection string and opens it, with the driver settings read now
    // (UserSettings::freeTdsOptions) and the full login time-out. Throws DbError on failure; the new, closed
    // connection stays stored (the old one is released either way).
    void open(const QString &connectionString);
    // Opens a connection from what the last open used (its connection string and driver settings as read then, not read
    // again) with the short login time-out, under the wait cursor: on SQL Server the same connection closed and opened
    // again (its old statements end with it), on the embedded database a new one. Throws DbError as open() does;
    // before any open, the error says that no connection was opened.
    void reopen();
    // Releases the connection; reopen() then has nothing to open until the next open(). A connection released (here or
    // by the next open) while a statement, reader or transaction holds it is closed and removed when the last of them
    // ends.
    void close();

private:
    // A login's open makes a new connection and refuses a database that lacks the program's tables; a reopen goes back
    // to the database checked then, on SQL Server with the same connection opened again.
    enum class Opening { Login, Reopen };
    void openNew(int loginTimeoutSeconds, Opening opening);
    void release();

    QString m_name;
    QString m_connectionString; // of the last open
    FreeTdsOptions m_freeTds;   // of the last open
    bool m_opened = false;      // open() was called (so reopen() knows what to open)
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
// The same for a lost connection (SharedDbConnection::reopen: what the last open used, the short login time-out); on
// failure the description alone (OK, no icon, default title).
void ReopenDatabaseConnection();

// The departments whose held bill books the given department also draws from (票据共用设置), trimmed, in the
// order read.
QStringList SharingLenderDepartments(const QSqlDatabase &db, const QString &departmentCode);

// Per-user settings (QSettings "TessoraMIS2011"/"TessoraMIS2011").
namespace UserSettings {
QString value(const QString &group, const QString &key, const QString &defaultValue = {});
// The connection string built from DBConfig (Svr, UID, PWD, DBname); with no Svr set, the embedded database.
// A login or password that holds ";", braces or blanks at its ends is put in double quotes, so it arrives whole.
QString connectionString();
// How SQL Server is reached through FreeTDS: the driver installed here and DBConfig's TDSVersion (default
// DefaultTdsVersion), and how long a statement waits for the server (DBConfig's QueryTimeout, in seconds; default
// Db::DefaultStatementTimeoutSeconds). Apply to the host's connection string too.
FreeTdsOptions freeTdsOptions();
// The file of the embedded demo database in the user's data folder.
QString embeddedDatabasePath();
// Narrows the settings file and its folder, when they are there, to the user (the file may hold the database
// server's password).
void keepPrivate();
QString superUserPassword();
QString companyTitle();
} // namespace UserSettings
