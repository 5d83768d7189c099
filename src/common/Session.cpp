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
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        Db::closeConnection(db);
    }
    QSqlDatabase::removeDatabase(m_name);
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
    openNew(LoginTimeoutSeconds);
}

void SharedDbConnection::reopen()
{
    if (!m_opened)
        throw DbError(QStringLiteral("数据库连接未打开"));
    const ServerWaitCursor wait;
    openNew(ReopenLoginTimeoutSeconds);
}

void SharedDbConnection::openNew(int loginTimeoutSeconds)
{
    release(); // the previous connection is released whether or not the new one opens
    m_name = QStringLiteral("shared-%1").arg(++m_serial);
    const QString &connectionString = m_connectionString;

    ConnectionTarget target;
    try {
        target = translateConnectionString(connectionString, m_freeTds);
    } catch (const DbError &) {
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name); // the stored, closed connection
        throw;
    }
    m_kind = target.kind;
    QSqlDatabase db = QSqlDatabase::addDatabase(target.driver, m_name);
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
        } catch (const DbError &) {
            Db::closeConnection(db);
            throw;
        }
    }
    if (target.kind == DbKind::SQLite) {
        // SQLite opens any file and reads it only at the first statement: read the catalogue now, so that a file
        // that is no database (or an empty one) fails here like a missing one, not later in every window.
        QSqlQuery check(db);
        if (!check.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table'")) || !check.next()) {
            const QString why = check.lastError().databaseText();
            check = QSqlQuery();
            Db::closeConnection(db);
            throw DbError(QStringLiteral("文件 %1 不是有效的数据库%2")
                              .arg(target.databaseName, why.isEmpty() ? QString() : QStringLiteral("（%1）").arg(why)));
        }
        if (check.value(0).toLongLong() == 0 && target.databaseName != QLatin1String(":memory:")) {
            check = QSqlQuery();
            Db::closeConnection(db);
            throw DbError(QStringLiteral("文件 %1 不是有效的数据库（其中没有任何数据表）").arg(target.databaseName));
        }
        check = QSqlQuery();
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        q.exec(QStringLiteral("PRAGMA case_sensitive_like = OFF"));
        // A demo file made before the bills named the write-off that stamped them gets that column now, so that
        // write-offs and their undo work on it as on a new file.
        if (q.exec(QStringLiteral("SELECT 1 FROM pragma_table_info('票据') WHERE name = '核销记录号'")) && !q.next()
            && q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = '票据'"))
            && q.next()) {
            q.finish();
            q.exec(QStringLiteral("ALTER TABLE 票据 ADD COLUMN 核销记录号 TEXT COLLATE NOCASE"));
        }
        q.finish();
        // The same for the tables that mark the online orders being invoiced (and whether an order's outcome is
        // unknown) and keep the settling of issued invoices that could never be recorded.
        if (q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = '票据'")) && q.next()) {
            q.finish();
            q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS 线上开票标记 (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                                  "交易订单号 TEXT NOT NULL COLLATE NOCASE, 管理处 TEXT COLLATE NOCASE, 开票方式 TEXT, "
                                  "工作站 TEXT, 操作员 TEXT, 标记时间 TEXT, 结果不明 INTEGER NOT NULL DEFAULT 0, "
                                  "CONSTRAINT uq_线上开票标记_订单 UNIQUE (交易订单号))"));
            q.finish();
            // The columns that came later: whether the outcome is unknown, and the invoice issued for the order.
            const std::pair<const char *, const char *> markColumns[] = {
                {"结果不明", "INTEGER NOT NULL DEFAULT 0"},
                {"条目", "TEXT"},
                {"发票代码", "TEXT"},
                {"发票号码", "TEXT"},
                {"开票金额", "TEXT"},
                {"开票时间", "TEXT"},
                {"开票内容", "TEXT"},
                {"记录失败", "TEXT"},
                {"无法记录", "INTEGER NOT NULL DEFAULT 0"},
            };
            for (const auto &[name, type] : markColumns) {
                const QString column = QString::fromUtf8(name);
                if (q.exec(
                        QStringLiteral("SELECT 1 FROM pragma_table_info('线上开票标记') WHERE name = '%1'").arg(column))
                    && !q.next()) {
                    q.finish();
                    q.exec(QStringLiteral("ALTER TABLE 线上开票标记 ADD COLUMN %1 %2")
                               .arg(column, QString::fromUtf8(type)));
                }
                q.finish();
            }
            q.exec(
                QStringLiteral("CREATE TABLE IF NOT EXISTS 线上开票处置记录 (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "交易订单号 TEXT NOT NULL COLLATE NOCASE, 条目 TEXT NOT NULL, 处置方式 TEXT NOT NULL, "
                               "发票 TEXT NOT NULL, 内容 TEXT NOT NULL, 操作员 TEXT, 工作站 TEXT, "
                               "处置时间 TEXT NOT NULL)"));
            q.finish();
            q.exec(
                QStringLiteral("CREATE INDEX IF NOT EXISTS ix_线上开票处置记录_订单 ON 线上开票处置记录 (交易订单号)"));
        }
        q.finish();
        // A group's write-off records in a period are found through the group, not among every group's records.
        if (q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = '票据核销记录'"))
            && q.next()) {
            q.finish();
            q.exec(
                QStringLiteral("CREATE INDEX IF NOT EXISTS ix_票据核销记录_组 ON 票据核销记录 (管理人ID, 核销日期)"));
        }
        q.finish();
    }
}

// ---------------------------------------------------------------- Session

Session &Session::instance()
{
    static Session s;
    return s;
}

void Session::reset()
{
    loginContext.clear();
    CompanyTitle.clear();
    ProjectAuditRight = false;
    ConnectionString.clear();
    HostConnectionString.clear();
    SharedConnection.close();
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
