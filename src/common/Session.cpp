#include "Session.h"

#include "EmbeddedDatabase.h"
#include "OdbcStatement.h"
#include "PrivateFiles.h"
#include "Prompter.h"

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

QStringList LoginContext::fields() const
{
    return {LoginEmployeeCode,     LoginEmployeeName,    LoginDepartmentCode,         LoginDepartmentName,
            LoginPostCode,         LoginPostName,        LoginDepartmentCategoryCode, LoginDepartmentCategoryName,
            LoginPostCategoryCode, LoginPostCategoryName};
}

LoginContext LoginContext::fromFields(const QStringList &f, bool trim)
{
    auto at = [&](int i) {
        const QString s = i < f.size() ? f.at(i) : QString();
        return trim ? s.trimmed() : s;
    };
    LoginContext c;
    c.LoginEmployeeCode = at(0);
    c.LoginEmployeeName = at(1);
    c.LoginDepartmentCode = at(2);
    c.LoginDepartmentName = at(3);
    c.LoginPostCode = at(4);
    c.LoginPostName = at(5);
    c.LoginDepartmentCategoryCode = at(6);
    c.LoginDepartmentCategoryName = at(7);
    c.LoginPostCategoryCode = at(8);
    c.LoginPostCategoryName = at(9);
    return c;
}

// ---------------------------------------------------------------- SharedConnection

QSqlDatabase SharedDbConnection::database()
{
    if (m_name.isEmpty())
        return QSqlDatabase();
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    // Never inside a transaction: its earlier statements went with the old connection, and a later one would run on
    // the new connection outside it, kept while the rest is rolled back. Nor under a statement that still has rows.
    if (!Db::connectionLost(db) || Db::transactionDepth(db) > 0 || OdbcStatement::openStatements(db) > 0)
        return db;
    // A reopen that failed is not tried again at once: an operation asks for the connection several times, and each
    // try can wait for the login time-out.
    if (m_failedReopen.isValid() && !m_failedReopen.hasExpired(ReopenIntervalMs))
        return db;
    db = QSqlDatabase();
    try {
        reopen();
        m_failedReopen.invalidate();
    } catch (const DbError &e) {
        m_failedReopen.start();
        Db::markConnectionLost(QSqlDatabase::database(m_name, false), e.description());
    }
    return QSqlDatabase::database(m_name, false);
}

bool SharedDbConnection::isOpen() const
{
    if (m_name.isEmpty())
        return false;
    const QSqlDatabase db = QSqlDatabase::database(m_name, false);
    return db.isOpen() && !Db::connectionLost(db);
}

void SharedDbConnection::close()
{
    release();
    m_opened = false;
    m_failedReopen.invalidate();
}

void SharedDbConnection::release()
{
    if (m_name.isEmpty())
        return;
    // A statement, reader or transaction still holding the connection goes on with it; the connection is closed and
    // removed when the last of them ends.
    Db::closeAndRemoveWhenUnused(m_name);
    m_name.clear();
}

// Why a connection could not be opened, as the clerk reads it: what happened, naming the server (or file), and what to
// check; the driver's own words follow as a detail. The driver's text may repeat the connection string: it is then
// left out (it holds the password).
static QString openFailureText(const ConnectionTarget &target, const QSqlError &e, int loginTimeoutSeconds, int *number)
{
    QString detail = e.databaseText().isEmpty() ? e.driverText() : e.databaseText();
    if (detail.contains(QLatin1String("PWD="), Qt::CaseInsensitive))
        detail.clear();
    QList<int> numbers;
    for (const QString &part : e.nativeErrorCode().split(QLatin1Char(';'))) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        if (ok && n != 0)
            numbers << n;
    }
    *number = numbers.isEmpty() ? 0 : numbers.first();
    const auto says = [&detail](const char *words) {
        return detail.contains(QLatin1String(words), Qt::CaseInsensitive);
    };
    QString said;
    if (target.kind == DbKind::SQLite) {
        said = QStringLiteral("无法打开数据库文件 %1。请检查该文件是否存在、是否可以读写。").arg(target.databaseName);
    } else if (numbers.contains(4060) || says("Cannot open database")) {
        said = QStringLiteral("数据库服务器 %1 上没有名为“%2”的数据库，或登录名“%3”无权打开它。"
                              "请检查数据库设置中的数据库名（DBname）。")
                   .arg(target.server, target.catalog, target.user);
    } else if (numbers.contains(18456) || says("Login failed")) {
        said = QStringLiteral("数据库服务器 %1 拒绝了登录名“%2”的登录：登录名或密码不正确，或该登录名已停用。"
                              "请检查数据库设置中的登录名和密码（UID、PWD）。")
                   .arg(target.server, target.user);
    } else if (says("Timeout expired")) {
        // The server took the connection but did not answer the login within the time-out (hung, or unreachable).
        said = QStringLiteral("数据库服务器 %1 在 %2 秒内没有应答。请检查该服务器是否正在运行、是否过于繁忙，"
                              "以及本机与服务器之间的网络是否通畅。")
                   .arg(target.server)
                   .arg(loginTimeoutSeconds);
    } else if (says("Can't open lib") || says("Data source name not found")) {
        // The driver manager could not load the driver the string names.
        said = QStringLiteral("找不到 SQL Server 的 ODBC 驱动程序 FreeTDS，请安装 tdsodbc 软件包。");
    } else if (says("Unable to connect") || says("unavailable or does not exist") || numbers.contains(20009)) {
        said = QStringLiteral("无法连接到数据库服务器 %1：该地址上没有数据库服务器应答。请检查服务器名称和端口"
                              "（数据库设置 Svr）是否正确、SQL Server 是否已经启动，以及网络和防火墙是否允许连接。")
                   .arg(target.server);
    } else {
        said = QStringLiteral("无法连接到数据库服务器 %1。请检查数据库设置（Svr、UID、PWD、DBname）和网络。")
                   .arg(target.server);
    }
    if (!detail.isEmpty())
        said += QStringLiteral("\n详细信息：") + detail;
    return said;
}

void SharedDbConnection::open(const QString &connectionString)
{
    m_connectionString = connectionString;
    m_freeTds = UserSettings::freeTdsOptions();
    m_opened = true;
    m_failedReopen.invalidate();
    const ServerWaitCursor wait;
    openNew(LoginTimeoutSeconds, Opening::Login);
}

void SharedDbConnection::reopen()
{
    if (!m_opened)
        throw DbError(QStringLiteral("数据库连接未打开"));
    const ServerWaitCursor wait;
    openNew(ReopenLoginTimeoutSeconds, Opening::Reopen);
}

// The host's tables without which the program cannot work: those of the login and the menu rights, the bill tables it
// writes and the bill-manager groups every bill window starts from.
static const QStringList &serverTables()
{
    static const QStringList tables{
        QStringLiteral("员工档案"),     QStringLiteral("岗位员工new"),    QStringLiteral("岗位信息new"),
        QStringLiteral("职能部门new"),  QStringLiteral("岗位类别"),       QStringLiteral("职能部门类别"),
        QStringLiteral("岗位权限设置"), QStringLiteral("GroupPrivilege"), QStringLiteral("专项审核权限表"),
        QStringLiteral("票据类型"),     QStringLiteral("票据管理人组"),   QStringLiteral("票据管理人员"),
        QStringLiteral("票据入库单"),   QStringLiteral("票据"),           QStringLiteral("票据开票数据"),
        QStringLiteral("票据领用记录"), QStringLiteral("票据领用清单"),   QStringLiteral("票据核销记录"),
        QStringLiteral("票据核销")};
    return tables;
}

// Refuses a SQL Server database that lacks any of serverTables() (or whose tables the login may not see), naming
// the server, the database and the tables missing. One statement, the names bound.
static void checkServerTables(const QSqlDatabase &db, const ConnectionTarget &target)
{
    QStringList missing;
    {
        QStringList names;
        for (qsizetype i = 0; i < serverTables().size(); ++i)
            names << QStringLiteral("SELECT ? AS name");
        SqlQuery q(db);
        q.prepare(QStringLiteral("SELECT t.name FROM (%1) t WHERE OBJECT_ID(QUOTENAME(t.name)) IS NULL")
                      .arg(names.join(QStringLiteral(" UNION ALL "))));
        for (const QString &table : serverTables())
            q.bind(table);
        q.exec();
        while (q.next())
            missing << q.text(0);
    }
    if (missing.isEmpty())
        return;
    const QString what = missing.size() == serverTables().size()
                             ? QStringLiteral("其中没有本系统需要的任何数据表（如“员工档案”“票据”）")
                             : QStringLiteral("其中缺少本系统需要的数据表：%1").arg(missing.join(QStringLiteral("、")));
    throw DbError(QStringLiteral("数据库服务器 %1 上的数据库“%2”不是本系统的数据库：%3。请检查数据库设置中的数据库名"
                                 "（DBname）；若这些数据表确实存在，请检查登录名“%4”是否有权读取它们。")
                      .arg(target.server, target.catalog, what, target.user));
}

void SharedDbConnection::openNew(int loginTimeoutSeconds, Opening opening)
{
    ConnectionTarget target;
    try {
        target = translateConnectionString(m_connectionString, m_freeTds);
    } catch (const DbError &) {
        release(); // the previous connection is released whether or not the new one opens
        m_name = QStringLiteral("shared-%1").arg(++m_serial);
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name); // the stored, closed connection
        throw;
    }
    QSqlDatabase db;
    if (opening == Opening::Reopen && target.kind == DbKind::SqlServer && !m_name.isEmpty())
        db = QSqlDatabase::database(m_name, false);
    if (db.isValid() && db.driverName() == target.driver) {
        // The server's connection after a loss is the same connection opened again: whoever holds it (a statement,
        // a window's guard) goes on with the new one, and no driver is deleted under a statement of the old one, whose
        // statements end with it.
        Db::closeConnection(db);
    } else {
        db = QSqlDatabase(); // no copy of the connection let go stays here
        release();           // the previous connection is released whether or not the new one opens
        m_name = QStringLiteral("shared-%1").arg(++m_serial);
        db = QSqlDatabase::addDatabase(target.driver, m_name);
    }
    m_kind = target.kind;
    if (!db.isValid())
        throw DbError(QStringLiteral("数据库驱动 %1 不可用").arg(target.driver));
    db.setDatabaseName(target.databaseName);
    Db::setStatementTimeout(db, m_freeTds.statementTimeoutSeconds);
    if (target.kind == DbKind::SQLite) {
        const QString path = target.databaseName;
        const bool embedded =
            path != QLatin1String(":memory:")
            && QFileInfo(path).absoluteFilePath() == QFileInfo(UserSettings::embeddedDatabasePath()).absoluteFilePath();
        if (path != QLatin1String(":memory:") && !QFileInfo::exists(path)) {
            if (embedded)
                EmbeddedDatabase::createDemoFile(path);
            else
                throw DbError(QStringLiteral("数据库文件不存在：%1").arg(path));
        } else if (embedded
                   && UserSettings::value(QStringLiteral("Embedded"), QStringLiteral("DatabaseFile")).isEmpty()) {
            // A demo database made before it was created for its user alone is narrowed to him (a file the settings
            // name may be shared on purpose and is left as it is).
            PrivateFiles::narrowDatabaseFiles(path);
        }
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
    } else {
        db.setConnectOptions(
            QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=0").arg(loginTimeoutSeconds));
        db.setNumericalPrecisionPolicy(QSql::HighPrecision);
    }
    if (!Db::openConnection(db)) {
        const QSqlError e = db.lastError();
        int number = 0;
        throw DbError(openFailureText(target, e, loginTimeoutSeconds, &number), number);
    }
    if (target.kind == DbKind::SqlServer) {
        // A blocked statement waits as long as on the embedded database (its busy time-out), then fails with
        // 1222, which the operator sees as the database being busy; the default would wait for ever. It goes as a
        // plain batch: a scrollable query would travel inside a server cursor call (sp_cursoropen), and SQL Server
        // undoes SET options made in a procedure call when the call returns.
        try {
            OdbcStatement::execBatch(db, QStringLiteral("SET LOCK_TIMEOUT 30000"));
            // The database is the host's, with the tables the program needs (checked at a login; a reopen after a
            // loss goes back to the database checked then).
            if (opening == Opening::Login)
                checkServerTables(db, target);
        } catch (const DbError &) {
            Db::closeConnection(db);
            throw;
        }
    }
    if (target.kind == DbKind::SQLite) {
        // The file is the program's (of a version it knows, brought up to date when earlier), or it is refused with
        // what it is and what it lacks.
        if (target.databaseName != QLatin1String(":memory:")) {
            try {
                EmbeddedDatabase::checkAndUpgrade(db, target.databaseName);
            } catch (const DbError &) {
                Db::closeConnection(db);
                throw;
            }
        }
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        q.exec(QStringLiteral("PRAGMA case_sensitive_like = OFF"));
    }
}

// ---------------------------------------------------------------- Session

Session &Session::instance()
{
    static Session s;
    return s;
}

bool OpenDatabaseConnection()
{
    try {
        session().SharedConnection.open(session().ConnectionString);
        return true;
    } catch (const DbError &e) {
        prompt(QStringLiteral("错误信息：") + e.description(), DbErrorIcon(e, PromptIcon::Information),
               QStringLiteral("信息文本"));
        return false;
    }
}

void ReopenDatabaseConnection()
{
    try {
        session().SharedConnection.reopen();
    } catch (const DbError &e) {
        prompt(e.description(), DbErrorIcon(e, PromptIcon::None));
    }
}

// ---------------------------------------------------------------- UserSettings

namespace UserSettings {

QString value(const QString &group, const QString &key, const QString &defaultValue)
{
    QSettings s(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    s.beginGroup(group);
    const QVariant v = s.value(key, defaultValue);
    // In the settings file an unquoted value with a comma reads as a list ("PWD=a,b"): the text as written.
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(QLatin1Char(','));
    return v.toString();
}

QString embeddedDatabasePath()
{
    const QString custom = value(QStringLiteral("Embedded"), QStringLiteral("DatabaseFile"));
    if (!custom.isEmpty())
        return custom;
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.local/share/TessoraMIS2011");
    PrivateFiles::makeFolder(dir, true);
    return dir + QStringLiteral("/demo.db");
}

void keepPrivate()
{
    const QString file = QSettings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011")).fileName();
    const QString folder = QFileInfo(file).absolutePath();
    if (QFileInfo(folder).isDir())
        PrivateFiles::makeFolder(folder, true);
    PrivateFiles::narrowFile(file);
}

// A value of the provider's string as it stands, or in double quotes (a quote inside doubled) when it holds what
// would end or change it there: ";", braces, a quote at its start, blanks at its ends.
static QString providerValue(const QString &v)
{
    if (!v.contains(QLatin1Char(';')) && !v.contains(QLatin1Char('{')) && !v.contains(QLatin1Char('}'))
        && !v.startsWith(QLatin1Char('\'')) && !v.startsWith(QLatin1Char('"'))
        && (v.isEmpty() || (!v.front().isSpace() && !v.back().isSpace())))
        return v;
    QString quoted = v;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A value between the single quotes the provider's string puts around it, a quote inside doubled.
static QString singleQuoted(QString v)
{
    v.replace(QLatin1String("'"), QLatin1String("''"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

QString connectionString()
{
    const QString svr = value(QStringLiteral("DBConfig"), QStringLiteral("Svr"));
    if (svr.isEmpty())
        return QStringLiteral("Provider=SQLite;Data Source=") + singleQuoted(embeddedDatabasePath());
    return QStringLiteral("Provider=SQLOLEDB.1;Password=")
           + providerValue(value(QStringLiteral("DBConfig"), QStringLiteral("PWD")))
           + QStringLiteral(";Persist Security Info=False;User ID=")
           + providerValue(value(QStringLiteral("DBConfig"), QStringLiteral("UID")))
           + QStringLiteral(";Initial Catalog=")
           + singleQuoted(value(QStringLiteral("DBConfig"), QStringLiteral("DBname"))) + QStringLiteral(";Data Source=")
           + singleQuoted(svr);
}

FreeTdsOptions freeTdsOptions()
{
    FreeTdsOptions o;
    o.driver = installedFreeTdsDriver();
    const QString version = value(QStringLiteral("DBConfig"), QStringLiteral("TDSVersion")).trimmed();
    if (!version.isEmpty())
        o.tdsVersion = version;
    // How long a statement waits for the server's answer, in seconds; to stay above the lock wait (30 s), so that a
    // statement that waits for another workstation says the database is busy.
    bool ok = false;
    const int timeout = value(QStringLiteral("DBConfig"), QStringLiteral("QueryTimeout")).trimmed().toInt(&ok);
    if (ok && timeout > 0)
        o.statementTimeoutSeconds = timeout;
    return o;
}

// The built-in super user's password is a setting rather than a constant in the program, so that it can be
// changed without a new build; its default is the password the program has always had.
QString superUserPassword()
{
    return value(QStringLiteral("Login"), QStringLiteral("SuperUserPassword"), QStringLiteral("quartzmeadow7394"));
}

QString companyTitle()
{
    return value(QStringLiteral("Application"), QStringLiteral("CompanyTitle"));
}

} // namespace UserSettings

QStringList SharingLenderDepartments(const QSqlDatabase &db, const QString &departmentCode)
{
    SqlQuery sharing(db);
    sharing.exec(QStringLiteral("SELECT 领用部门编号 FROM 票据共用设置 WHERE 共用部门编号 = ?"), {departmentCode});
    QStringList departments;
    while (sharing.next())
        departments << sharing.text(0).trimmed();
    return departments;
}
