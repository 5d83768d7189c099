#include "Database.h"

#include "OdbcStatement.h"

#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <atomic>
#include <optional>

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QSqlResult>

#include <sqlite3.h>

DbError::DbError(const QString &description, int number)
    : std::runtime_error(description.toStdString()), m_description(description), m_number(number)
{
}

bool DbError::isUniqueViolation() const
{
    // SQLite: SQLITE_CONSTRAINT_UNIQUE (2067), SQLITE_CONSTRAINT_PRIMARYKEY (1555); SQL Server: 2627 (unique
    // constraint), 2601 (unique index).
    if (m_number == 2067 || m_number == 1555 || m_number == 2627 || m_number == 2601)
        return true;
    return m_description.contains(QLatin1String("UNIQUE constraint failed"), Qt::CaseInsensitive);
}

bool DbError::isBusy() const
{
    return m_description == DbText::Busy;
}

bool DbError::isFull() const
{
    return m_description == DbText::Full;
}

bool DbError::isConnectionLost() const
{
    static const QString notReopened =
        DbText::ConnectionLostNotReopened.left(DbText::ConnectionLostNotReopened.indexOf(QLatin1String("%1")));
    return m_description == DbText::ConnectionLost || m_description == DbText::ConnectionLostAtCommit
           || m_description == DbText::ServerNoAnswer || m_description.startsWith(notReopened);
}

// ---------------------------------------------------------------- a connection's generation and loss

// Kept on the connection's driver object, which every copy of the connection shares.
static const char *const kGenerationProperty = "bills_generation";
static const char *const kLostProperty = "bills_connection_lost";
static const char *const kReopenFailureProperty = "bills_reopen_failure";
static const char *const kStatementTimeoutProperty = "bills_statement_timeout";

static std::atomic<quint64> g_generations{0};

quint64 Db::connectionGeneration(const QSqlDatabase &db)
{
    return db.driver() ? db.driver()->property(kGenerationProperty).toULongLong() : 0;
}

int Db::statementTimeout(const QSqlDatabase &db)
{
    const int seconds = db.driver() ? db.driver()->property(kStatementTimeoutProperty).toInt() : 0;
    return seconds > 0 ? seconds : DefaultStatementTimeoutSeconds;
}

void Db::setStatementTimeout(const QSqlDatabase &db, int seconds)
{
    if (db.driver())
        db.driver()->setProperty(kStatementTimeoutProperty, seconds);
}

bool Db::openConnection(QSqlDatabase &db)
{
    if (db.driver()) {
        db.driver()->setProperty(kGenerationProperty, ++g_generations);
        db.driver()->setProperty(kLostProperty, false);
        db.driver()->setProperty(kReopenFailureProperty, QVariant());
    }
    return db.open();
}

void Db::closeConnection(QSqlDatabase &db)
{
    if (db.driver())
        db.driver()->setProperty(kGenerationProperty, ++g_generations);
    db.close();
}

bool Db::connectionLost(const QSqlDatabase &db)
{
    return db.driver() && db.driver()->property(kLostProperty).toBool();
}

void Db::markConnectionLost(const QSqlDatabase &db, const QString &reopenFailure)
{
    if (!db.driver())
        return;
    db.driver()->setProperty(kLostProperty, true);
    if (!reopenFailure.isEmpty())
        db.driver()->setProperty(kReopenFailureProperty, reopenFailure);
}

DbError Db::connectionLostError(const QSqlDatabase &db)
{
    const QString why = db.driver() ? db.driver()->property(kReopenFailureProperty).toString() : QString();
    return DbError(why.isEmpty() ? DbText::ConnectionLost : DbText::ConnectionLostNotReopened.arg(why));
}

DbError Db::error(const QSqlError &e)
{
    QString text = e.databaseText();
    if (text.isEmpty())
        text = e.driverText();
    if (text.isEmpty())
        text = e.text();
    // One failure can carry several messages, each with its number ("1222;3621"): a lock given up on or a full
    // database counts whichever message says so; otherwise the first number stands for the failure.
    int number = 0;
    for (const QString &part : e.nativeErrorCode().split(QLatin1Char(';'))) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        if (!ok)
            continue;
        if (n == 1205 || n == 1222 || n == 1105 || n == 9002) {
            number = n;
            break;
        }
        if (number == 0)
            number = n;
    }
    return Db::error(text, number);
}

static DbError errorFrom(const QSqlError &e)
{
    return Db::error(e);
}

// The error of a failed transaction request of Qt's on the connection: DbText::ConnectionLost when the connection is
// gone (FreeTDS then says "Invalid cursor state" or "Communication link failure"), marking it lost.
static DbError errorOn(const QSqlDatabase &db, const QSqlError &e)
{
    if (Db::connectionLost(db) || (db.driverName() == QLatin1String("QODBC") && OdbcStatement::connectionDead(db))) {
        Db::markConnectionLost(db);
        return DbError(DbText::ConnectionLost, e.nativeErrorCode().section(QLatin1Char(';'), 0, 0).toInt());
    }
    return Db::error(e);
}

DbError Db::error(const QString &text, int number)
{
    // SQLite's "database is locked" (SQLITE_BUSY and its extended codes): another connection held the write lock
    // for longer than the busy time-out. Said in the operator's words; nothing of the statement was written.
    if (text.contains(QLatin1String("database is locked"), Qt::CaseInsensitive))
        return DbError(DbText::Busy, number ? number : 5);
    // SQL Server: a lock not granted within LOCK_TIMEOUT (1222), or this connection chosen as a deadlock's victim
    // (1205, its transaction already undone by the server). The writing transaction is rolled back either way.
    // The English texts count too: the number Qt hands over can be the one of a later message of the failure.
    int lockNumber = number == 1222 || number == 1205 ? number : 0;
    if (lockNumber == 0 && text.contains(QLatin1String("Lock request time out period exceeded"), Qt::CaseInsensitive))
        lockNumber = 1222;
    if (lockNumber == 0 && text.contains(QLatin1String("chosen as the deadlock victim"), Qt::CaseInsensitive))
        lockNumber = 1205;
    if (lockNumber != 0)
        return DbError(DbText::Busy, lockNumber);
    // A database that cannot grow: SQLite's SQLITE_FULL (13: its disk is full, or the database reached its page
    // limit); SQL Server's filegroup full (1105) or transaction log full (9002). The statement and its transaction
    // are undone, so nothing of the operation was saved.
    if (text.contains(QLatin1String("database or disk is full"), Qt::CaseInsensitive))
        return DbError(DbText::Full, number ? number : 13);
    int fullNumber = number == 1105 || number == 9002 ? number : 0;
    if (fullNumber == 0 && text.contains(QLatin1String("Could not allocate space for object"), Qt::CaseInsensitive))
        fullNumber = 1105;
    if (fullNumber == 0 && text.contains(QLatin1String("The transaction log for database"), Qt::CaseInsensitive)
        && text.contains(QLatin1String("is full"), Qt::CaseInsensitive))
        fullNumber = 9002;
    if (fullNumber != 0)
        return DbError(DbText::Full, fullNumber);
    return DbError(text, number);
}

// ---------------------------------------------------------------- one statement at a time

namespace {

std::optional<Db::OneStatementCheck> &checkMode()
{
    static std::optional<Db::OneStatementCheck> mode;
    return mode;
}

const void *statementOf(const QSqlQuery &q)
{
    if (!q.result())
        return nullptr;
    const QVariant handle = q.result()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0)
        return nullptr;
    return *static_cast<sqlite3_stmt *const *>(handle.constData());
}

} // namespace

void *Db::sqliteHandle(const QSqlDatabase &db)
{
    if (db.driverName() != QLatin1String("QSQLITE") || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

void Db::setOneStatementCheck(OneStatementCheck mode)
{
    checkMode() = mode;
}

Db::OneStatementCheck Db::oneStatementCheck()
{
    if (!checkMode()) {
        const QByteArray env = qgetenv("BILLS_ONE_STATEMENT_CHECK");
        checkMode() = env.isEmpty() || env == "0" ? OneStatementCheck::Off
                      : env == "throw"            ? OneStatementCheck::Throw
                      : env == "log"              ? OneStatementCheck::Log
                                                  : OneStatementCheck::Abort;
    }
    return *checkMode();
}

void Db::checkOneStatement(const QSqlDatabase &db, const void *own, const QString &running)
{
    if (oneStatementCheck() == OneStatementCheck::Off)
        return;
    checkOneStatement(sqliteHandle(db), own, running);
}

void Db::checkOneStatement(void *connection, const void *own, const QString &running)
{
    if (oneStatementCheck() == OneStatementCheck::Off || !connection)
        return;
    sqlite3 *handle = static_cast<sqlite3 *>(connection);
    for (sqlite3_stmt *stmt = sqlite3_next_stmt(handle, nullptr); stmt; stmt = sqlite3_next_stmt(handle, stmt)) {
        if (stmt == own || !sqlite3_stmt_busy(stmt))
            continue;
        const QString text = QStringLiteral("A statement was started while another of its connection still has rows "
                                            "to read.\nStarted: %1\nWith rows left: %2")
                                 .arg(running.simplified(), QString::fromUtf8(sqlite3_sql(stmt)).simplified());
        if (oneStatementCheck() == OneStatementCheck::Log) {
            qWarning("%s", qPrintable(text));
            continue;
        }
        if (oneStatementCheck() == OneStatementCheck::Throw)
            throw DbError(text);
        qFatal("%s", qPrintable(text));
    }
}

// ---------------------------------------------------------------- running the SQL Server dialect on SQLite

namespace {
const Db::DialectEmulation *g_emulation = nullptr;
}

void Db::setDialectEmulation(const DialectEmulation *emulation)
{
    g_emulation = emulation;
}

const Db::DialectEmulation *Db::dialectEmulation()
{
    return g_emulation;
}

QString Db::embeddedStatement(const QString &text)
{
    return g_emulation && g_emulation->map ? g_emulation->map(text) : text;
}

// ---------------------------------------------------------------- Dialect

QString Dialect::dayRange(const QString &column) const
{
    return QStringLiteral("%1 >= ? AND %1 < ?").arg(column);
}

QString Dialect::top(int n) const
{
    return m_kind == DbKind::SqlServer ? QStringLiteral("TOP %1 ").arg(n) : QString();
}

QString Dialect::limit(int n) const
{
    return m_kind == DbKind::SQLite ? QStringLiteral(" LIMIT %1").arg(n) : QString();
}

QString Dialect::concat(const QStringList &parts) const
{
    if (m_kind == DbKind::SQLite)
        return parts.join(QStringLiteral(" || "));
    const QString joined = parts.join(QStringLiteral(" + "));
    if (m_driver == DbKind::SQLite && parts.size() > 1 && g_emulation && g_emulation->noteJoin)
        g_emulation->noteJoin(joined, parts.join(QStringLiteral(" || ")));
    return joined;
}

QString Dialect::text(const QString &fixed) const
{
    QString quoted = fixed;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return (m_kind == DbKind::SqlServer ? QStringLiteral("N'") : QStringLiteral("'")) + quoted + QLatin1Char('\'');
}

QString Dialect::lockedForAllocation(const QString &table) const
{
    return m_kind == DbKind::SqlServer ? table + QStringLiteral(" WITH (UPDLOCK, HOLDLOCK)") : table;
}

QString Dialect::length(const QString &expr) const
{
    return (m_kind == DbKind::SqlServer ? QStringLiteral("LEN(%1)") : QStringLiteral("length(%1)")).arg(expr);
}

QString Dialect::savepoint(const QString &name) const
{
    return (m_kind == DbKind::SqlServer ? QStringLiteral("SAVE TRANSACTION %1") : QStringLiteral("SAVEPOINT %1"))
        .arg(name);
}

QString Dialect::releaseSavepoint(const QString &name) const
{
    return m_kind == DbKind::SqlServer ? QString() : QStringLiteral("RELEASE SAVEPOINT %1").arg(name);
}

QStringList Dialect::rollbackToSavepoint(const QString &name) const
{
    if (m_kind == DbKind::SqlServer)
        return {QStringLiteral("ROLLBACK TRANSACTION %1").arg(name)};
    return {QStringLiteral("ROLLBACK TO SAVEPOINT %1").arg(name), QStringLiteral("RELEASE SAVEPOINT %1").arg(name)};
}

QVariant Dialect::toDb(const QVariant &value) const
{
    if (m_driver != DbKind::SQLite || value.isNull())
        return value;
    switch (value.typeId()) {
    case QMetaType::QDateTime: return Db::dateTimeText(value.toDateTime());
    case QMetaType::QDate:
        if (!value.toDate().isValid()) // Null, as the drivers bind an invalid date
            return QVariant(QMetaType::fromType<QString>());
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    case QMetaType::Bool: return value.toBool() ? 1 : 0;
    default: return value;
    }
}

ServerWaitCursor::ServerWaitCursor()
{
    const auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread())
        return;
    const QCursor *shown = QGuiApplication::overrideCursor();
    if (shown && shown->shape() == Qt::WaitCursor)
        return;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    m_set = true;
}

ServerWaitCursor::~ServerWaitCursor()
{
    if (m_set)
        QGuiApplication::restoreOverrideCursor();
}

Dialect dialectOf(const QSqlDatabase &db)
{
    if (db.driverName() != QLatin1String("QSQLITE"))
        return Dialect(DbKind::SqlServer);
    return g_emulation ? Dialect(DbKind::SqlServer, DbKind::SQLite) : Dialect(DbKind::SQLite);
}

// ---------------------------------------------------------------- value helpers

namespace Db {

bool toBool(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return false;
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return v.toLongLong() != 0;
    case QMetaType::Double: return v.toDouble() != 0.0;
    default: {
        const QString s = v.toString().trimmed();
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (s.isEmpty() || s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        bool ok = false;
        const double d = s.toDouble(&ok);
        return ok && d != 0.0;
    }
    }
}

QString toText(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return QString();
    if (v.typeId() == QMetaType::QDateTime)
        return dateTimeText(v.toDateTime());
    // The shortest text that reads back as the same double (0.1, not 0.10000000000000001).
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    return v.toString();
}

bool isBlank(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return true;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double: return false; // written as digits (or "nan", "inf"), never blank
    case QMetaType::QString: return QStringView(*static_cast<const QString *>(v.constData())).trimmed().isEmpty();
    default: return toText(v).trimmed().isEmpty();
    }
}

bool parseStoredDateTime(const QString &s, QDate *date, QTime *time)
{
    const auto digits = [&s](int from, int count) {
        int n = 0;
        for (int i = from; i < from + count; ++i) {
            const char16_t c = s.at(i).unicode();
            if (c < u'0' || c > u'9')
                return -1;
            n = n * 10 + (c - u'0');
        }
        return n;
    };
    if (!(s.size() == 10 || (s.size() == 19 && s.at(10) == u' ' && s.at(13) == u':' && s.at(16) == u':'))
        || s.at(4) != u'-' || s.at(7) != u'-')
        return false;
    *date = QDate(digits(0, 4), digits(5, 2), digits(8, 2));
    *time = s.size() == 10 ? QTime(0, 0) : QTime(digits(11, 2), digits(14, 2), digits(17, 2));
    return date->isValid() && time->isValid();
}

QDateTime toDateTime(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return QDateTime();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.typeId() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    const QString s = v.toString().trimmed();
    QDate date;
    QTime time;
    if (parseStoredDateTime(s, &date, &time))
        return QDateTime(date, time);
    for (const char *fmt : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm",
                            "yyyy-MM-dd", "yyyy/MM/dd HH:mm:ss", "yyyy/MM/dd"}) {
        const QDateTime dt = QDateTime::fromString(s, QLatin1String(fmt));
        if (dt.isValid())
            return dt;
    }
    return QDateTime();
}

QString dateTimeText(const QDateTime &dt)
{
    return dt.isValid() ? dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

QStringList buildingAddressParts(const QString &prefix)
{
    QStringList parts;
    for (int i = 1; i <= 4; ++i)
        parts << QStringLiteral("COALESCE(%1地址%2, '')").arg(prefix).arg(i)
              << QStringLiteral("COALESCE(%1字%2, '')").arg(prefix).arg(i);
    return parts;
}

} // namespace Db

// ---------------------------------------------------------------- holds on a connection

static QMutex g_usesMutex;
static QHash<QString, int> g_uses; // per connection name
static QSet<QString> g_letGo;      // let go while held: closed and removed when the last hold ends

static void closeAndRemove(const QString &name)
{
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        Db::closeConnection(db);
    }
    QSqlDatabase::removeDatabase(name);
}

ConnectionUse::ConnectionUse(const QSqlDatabase &db) : m_name(db.connectionName())
{
    if (m_name.isEmpty())
        return;
    const QMutexLocker lock(&g_usesMutex);
    ++g_uses[m_name];
}

ConnectionUse::~ConnectionUse()
{
    if (m_name.isEmpty())
        return;
    bool remove = false;
    {
        const QMutexLocker lock(&g_usesMutex);
        const auto it = g_uses.find(m_name);
        if (it != g_uses.end() && --*it <= 0) {
            g_uses.erase(it);
            remove = g_letGo.remove(m_name);
        }
    }
    if (remove)
        closeAndRemove(m_name);
}

void Db::closeAndRemoveWhenUnused(const QString &name)
{
    {
        const QMutexLocker lock(&g_usesMutex);
        if (g_uses.value(name, 0) > 0) {
            g_letGo.insert(name);
            return;
        }
    }
    closeAndRemove(name);
}

// ---------------------------------------------------------------- SqlQuery

SqlQuery::SqlQuery(const QSqlDatabase &db) : m_use(db), m_db(db), m_query(db), m_dialect(dialectOf(db))
{
    m_query.setForwardOnly(true);
}

SqlQuery::SqlQuery(const QSqlDatabase &db, const QString &sql) : SqlQuery(db)
{
    prepare(sql);
}

SqlQuery::~SqlQuery() = default;

void SqlQuery::prepare(const QString &sql)
{
    m_position = 0;
    m_kept = false;
    if (Db::connectionLost(m_db))
        throw Db::connectionLostError(m_db);
    if (!m_db.isOpen())
        throw DbError(QStringLiteral("数据库连接未打开"));
    if (m_db.driverName() == QLatin1String("QODBC")) {
        // A statement of a connection since closed (and opened again after a loss) went with it: a new one.
        if (!m_odbc || !m_odbc->connectionAlive())
            m_odbc = std::make_unique<OdbcStatement>(m_db);
        m_odbc->prepare(sql);
        return;
    }
    if (!m_query.prepare(m_dialect.driver() == DbKind::SQLite ? Db::embeddedStatement(sql) : sql))
        throw errorFrom(m_query.lastError());
}

SqlQuery &SqlQuery::bind(const QVariant &value)
{
    if (m_odbc)
        m_odbc->bind(m_dialect.toDb(value));
    else
        m_query.bindValue(m_position++, m_dialect.toDb(value));
    return *this;
}

SqlQuery &SqlQuery::bindAll(std::initializer_list<QVariant> values)
{
    for (const QVariant &v : values)
        bind(v);
    return *this;
}

void SqlQuery::exec()
{
    m_position = 0;
    m_kept = false;
    if (m_odbc) {
        m_odbc->exec();
        return;
    }
    Db::checkOneStatement(m_db, statementOf(m_query), m_query.lastQuery());
    if (!m_query.exec())
        throw errorFrom(m_query.lastError());
}

void SqlQuery::exec(const QString &sql, std::initializer_list<QVariant> values)
{
    prepare(sql);
    bindAll(values);
    exec();
}

// Qt's drivers end the rows both at the last row and at a failed fetch; only the error they record tells them apart.
static bool fetched(QSqlQuery &q)
{
    if (q.next())
        return true;
    if (q.lastError().type() != QSqlError::NoError) {
        const DbError e = errorFrom(q.lastError());
        q.finish();
        throw e;
    }
    return false;
}

bool SqlQuery::next()
{
    m_kept = false;
    return m_odbc ? m_odbc->next() : fetched(m_query);
}

bool SqlQuery::first()
{
    m_kept = false;
    if (m_odbc) {
        if (!m_odbc->next())
            return false;
        m_odbc->finishAfterFirst(); // the row's values stay
        return true;
    }
    if (!fetched(m_query)) {
        m_query.finish();
        return false;
    }
    m_row = m_query.record(); // the record holds the current row's values
    m_query.finish();
    m_kept = true;
    return true;
}

void SqlQuery::finish()
{
    if (m_odbc)
        m_odbc->finish();
    else
        m_query.finish();
}

QVariant SqlQuery::value(int i) const
{
    if (m_odbc)
        return m_odbc->value(i);
    return m_kept ? m_row.value(i) : m_query.value(i);
}

int SqlQuery::numRowsAffected() const
{
    return m_odbc ? m_odbc->rowsAffected() : m_query.numRowsAffected();
}

int SqlQuery::columnCount() const
{
    return m_odbc ? m_odbc->columnCount() : m_query.record().count();
}

// ---------------------------------------------------------------- Transaction

// Open transactions per connection name: the first is a real transaction, the ones inside it savepoints.
static QHash<QString, int> &transactionDepths()
{
    static QHash<QString, int> depths;
    return depths;
}

int Db::transactionDepth(const QSqlDatabase &db)
{
    return transactionDepths().value(db.connectionName(), 0);
}

// A transaction control statement: the dialect's text (a savepoint), or the embedded database's own (BEGIN IMMEDIATE),
// which is never a SQL Server statement.
enum class ControlText { Dialect, Embedded };

static void execControl(const QSqlDatabase &db, const QString &sql, ControlText text = ControlText::Dialect)
{
    if (sql.isEmpty())
        return;
    if (db.driverName() == QLatin1String("QODBC")) {
        // A plain batch, as every statement of SQL Server's goes (Qt's own query would open a server cursor).
        OdbcStatement::execBatch(db, sql);
        return;
    }
    Db::checkOneStatement(db, nullptr, sql);
    QSqlQuery q(db);
    const bool mapped = text == ControlText::Dialect && dialectOf(db).driver() == DbKind::SQLite;
    if (!q.exec(mapped ? Db::embeddedStatement(sql) : sql))
        throw errorFrom(q.lastError());
}

Transaction::Transaction(const QSqlDatabase &db) : m_use(db), m_db(db)
{
    if (Db::connectionLost(m_db))
        throw Db::connectionLostError(m_db);
    if (!m_db.isOpen())
        throw DbError(QStringLiteral("数据库连接未打开"));
    int &depth = transactionDepths()[m_db.connectionName()];
    if (depth == 0) {
        if (dialectOf(m_db).driver() == DbKind::SQLite) {
            // The write lock is taken at the start, waiting for the busy time-out while another connection holds
            // it. A deferred transaction would take it only at its first write, after its reads, and then fail at
            // once when another writer came first, since waiting could deadlock.
            execControl(m_db, QStringLiteral("BEGIN IMMEDIATE"), ControlText::Embedded);
        } else {
            Db::checkOneStatement(m_db, nullptr, QStringLiteral("BEGIN TRANSACTION"));
            const ServerWaitCursor wait;
            if (!m_db.transaction())
                throw errorOn(m_db, m_db.lastError());
        }
    } else {
        m_savepoint = QStringLiteral("bills_sp%1").arg(depth);
        execControl(m_db, dialectOf(m_db).savepoint(m_savepoint));
    }
    ++depth;
    m_active = true;
}

Transaction::~Transaction()
{
    if (!m_active)
        return;
    try {
        rollback();
    } catch (const DbError &) {
        // Nothing more can be done in a destructor; the outer transaction still rolls back as a whole.
    }
    leave();
}

void Transaction::leave()
{
    m_active = false;
    int &depth = transactionDepths()[m_db.connectionName()];
    if (depth > 0)
        --depth;
}

void Transaction::rollback()
{
    if (m_savepoint.isEmpty()) {
        if (dialectOf(m_db).driver() == DbKind::SQLite) {
            QSqlQuery q(m_db);
            q.exec(QStringLiteral("ROLLBACK"));
        } else {
            const ServerWaitCursor wait;
            m_db.rollback();
        }
        return;
    }
    for (const QString &sql : dialectOf(m_db).rollbackToSavepoint(m_savepoint))
        execControl(m_db, sql);
}

void Transaction::commit()
{
    if (!m_active)
        return;
    if (!m_savepoint.isEmpty()) {
        try {
            execControl(m_db, dialectOf(m_db).releaseSavepoint(m_savepoint));
        } catch (const DbError &) {
            try {
                rollback();
            } catch (const DbError &) {
            }
            leave();
            m_committed = true; // nothing left to roll back here
            throw;
        }
        m_committed = true;
        leave();
        return;
    }
    Db::checkOneStatement(m_db, nullptr, QStringLiteral("COMMIT"));
    std::optional<DbError> failed;
    if (dialectOf(m_db).driver() == DbKind::SQLite) {
        QSqlQuery q(m_db);
        if (!q.exec(QStringLiteral("COMMIT")))
            failed = errorFrom(q.lastError());
    } else if (Db::connectionLost(m_db)) {
        // A statement of the transaction found the server gone (and its caller went on): the server has undone it.
        failed = Db::connectionLostError(m_db);
    } else {
        const bool deadBefore = OdbcStatement::connectionDead(m_db);
        bool done = false;
        {
            const ServerWaitCursor wait;
            done = m_db.commit();
        }
        if (!done) {
            failed = errorOn(m_db, m_db.lastError());
            // Lost while the commit was under way: the server may have committed before the connection went.
            if (failed->isConnectionLost() && !deadBefore)
                failed = DbError(DbText::ConnectionLostAtCommit, failed->number());
        }
    }
    if (failed) {
        rollback();
        m_committed = true; // nothing left to roll back
        leave();
        throw *failed;
    }
    m_committed = true;
    leave();
}

// ---------------------------------------------------------------- connection strings

// The end of a value in braces that starts at open: the index of its closing brace ("}}" stands for one brace), when
// only blanks follow it before the next ";" or the end; -1 otherwise (the brace is then part of a plain value).
static int bracedValueEnd(const QString &s, int open)
{
    const int n = s.size();
    for (int i = open + 1; i < n; ++i) {
        if (s[i] != QLatin1Char('}'))
            continue;
        if (i + 1 < n && s[i + 1] == QLatin1Char('}')) {
            ++i;
            continue;
        }
        int k = i + 1;
        while (k < n && s[k].isSpace())
            ++k;
        return k == n || s[k] == QLatin1Char(';') ? i : -1;
    }
    return -1;
}

QList<QPair<QString, QString>> parseConnectionString(const QString &s)
{
    QList<QPair<QString, QString>> out;
    int i = 0;
    const int n = s.size();
    while (i < n) {
        while (i < n && (s[i] == QLatin1Char(';') || s[i].isSpace()))
            ++i;
        if (i >= n)
            break;
        const int eq = s.indexOf(QLatin1Char('='), i);
        if (eq < 0)
            break;
        const int semiBefore = s.indexOf(QLatin1Char(';'), i);
        if (semiBefore >= 0 && semiBefore < eq) { // a piece without "=": skipped
            i = semiBefore + 1;
            continue;
        }
        const QString key = s.mid(i, eq - i).trimmed();
        i = eq + 1;
        while (i < n && s[i] == QLatin1Char(' '))
            ++i;
        QString value;
        int braceEnd = -1;
        if (i < n && (s[i] == QLatin1Char('\'') || s[i] == QLatin1Char('"'))) {
            const QChar quote = s[i++];
            while (i < n) {
                if (s[i] == quote) {
                    if (i + 1 < n && s[i + 1] == quote) { // doubled quote stands for itself
                        value += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += s[i++];
            }
            while (i < n && s[i] != QLatin1Char(';'))
                ++i;
        } else if (i < n && s[i] == QLatin1Char('{') && (braceEnd = bracedValueEnd(s, i)) > 0) {
            value = s.mid(i + 1, braceEnd - i - 1);
            value.replace(QLatin1String("}}"), QLatin1String("}"));
            i = braceEnd + 1;
            while (i < n && s[i] != QLatin1Char(';'))
                ++i;
        } else {
            const int semi = s.indexOf(QLatin1Char(';'), i);
            const int end = semi < 0 ? n : semi;
            value = s.mid(i, end - i).trimmed();
            i = end;
        }
        out.append({key, value});
    }
    return out;
}

// An ODBC attribute value as FreeTDS's driver reads it back whole. FreeTDS 1.3 takes a value that starts with "{" up to
// the first "}" that a ";" (or the end of the string) follows, and keeps every brace inside as it stands ("}}" stays
// two braces); an unbraced value ends at the first ";" and loses braces at its ends. So a value that holds ; { } = or
// blanks at its ends goes in braces with nothing doubled, and one that holds "};" has no form at all: it is refused,
// naming the setting it came from (never showing the value, which may be a password).
static QString odbcValue(const QString &v, const QString &setting)
{
    if (v.contains(QLatin1String("};")))
        throw DbError(QStringLiteral("数据库设置 %1 中含有“};”，SQL Server 的 ODBC 驱动程序（FreeTDS）无法原样传送，"
                                     "请修改该设置。")
                          .arg(setting));
    if (v.contains(QLatin1Char(';')) || v.contains(QLatin1Char('{')) || v.contains(QLatin1Char('}'))
        || v.contains(QLatin1Char('=')) || (!v.isEmpty() && (v.front().isSpace() || v.back().isSpace())))
        return QLatin1Char('{') + v + QLatin1Char('}');
    return v;
}

QString installedFreeTdsDriver()
{
    const QString library = QLibraryInfo::path(QLibraryInfo::LibrariesPath) + QStringLiteral("/odbc/libtdsodbc.so");
    return QFileInfo::exists(library) ? library : QStringLiteral("FreeTDS");
}

static bool isOneOf(const QString &value, std::initializer_list<const char *> words)
{
    for (const char *w : words)
        if (value.trimmed().compare(QLatin1String(w), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

ConnectionTarget translateConnectionString(const QString &connectionString, const FreeTdsOptions &freeTds)
{
    const auto pairs = parseConnectionString(connectionString);
    auto get = [&](std::initializer_list<const char *> names) {
        for (const auto &p : pairs)
            for (const char *name : names)
                if (p.first.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                    return p.second;
        return QString();
    };
    const QString provider = get({"Provider"});
    ConnectionTarget t;
    if (provider.startsWith(QLatin1String("SQLite"), Qt::CaseInsensitive)) {
        t.driver = QStringLiteral("QSQLITE");
        t.kind = DbKind::SQLite;
        t.databaseName = get({"Data Source", "DataSource", "Database"});
        if (t.databaseName.isEmpty())
            throw DbError(QStringLiteral("连接字符串没有指定数据库文件"));
        return t;
    }
    if (provider.isEmpty() || provider.startsWith(QLatin1String("SQLOLEDB"), Qt::CaseInsensitive)
        || provider.startsWith(QLatin1String("SQLNCLI"), Qt::CaseInsensitive)
        || provider.startsWith(QLatin1String("MSOLEDBSQL"), Qt::CaseInsensitive)) {
        QString server = get({"Data Source", "Server", "Address"}).trimmed();
        const QString database = get({"Initial Catalog", "Database"});
        const QString user = get({"User ID", "UID", "User"});
        const QString password = get({"Password", "PWD"});
        if (server.isEmpty())
            throw DbError(QStringLiteral("连接字符串没有指定服务器"));
        t.server = server;
        t.catalog = database;
        t.user = user;
        // FreeTDS has no Windows (integrated) authentication on this platform: only a SQL Server login works.
        if (isOneOf(get({"Integrated Security"}), {"SSPI", "true", "yes"})
            || isOneOf(get({"Trusted_Connection"}), {"yes", "true"}) || user.isEmpty())
            throw DbError(QStringLiteral("本系统在此平台上不能用 Windows 身份验证连接 SQL Server，请使用 SQL Server "
                                         "登录名和密码（数据库设置的 UID、PWD，或主系统连接字符串的 User ID、"
                                         "Password）。"));
        // The TDS versions FreeTDS speaks to SQL Server; any other would go out as 7.4 without a word.
        const QString tdsVersion = freeTds.tdsVersion.trimmed().toLower();
        static const QStringList versions{QStringLiteral("7.0"), QStringLiteral("7.1"), QStringLiteral("7.2"),
                                          QStringLiteral("7.3"), QStringLiteral("7.4"), QStringLiteral("auto")};
        if (!versions.contains(tdsVersion))
            throw DbError(QStringLiteral("数据库设置 TDSVersion 的值“%1”无效，应为 7.0、7.1、7.2、7.3、7.4 或 auto。")
                              .arg(freeTds.tdsVersion.trimmed()));
        // "tcp:server", the protocol prefix SQL Server's own clients take: TCP is the only road here.
        if (server.startsWith(QLatin1String("tcp:"), Qt::CaseInsensitive))
            server = server.mid(4).trimmed();
        // "server,port", "server\instance" (found through the SQL Server Browser); a port makes the instance
        // name unnecessary, as it does for SQL Server's own clients.
        QString port;
        const int comma = server.indexOf(QLatin1Char(','));
        if (comma >= 0) {
            port = server.mid(comma + 1).trimmed();
            server = server.left(comma).trimmed();
        }
        QString instance;
        const int backslash = server.indexOf(QLatin1Char('\\'));
        if (backslash >= 0) {
            instance = server.mid(backslash + 1).trimmed();
            server = server.left(backslash).trimmed();
        }
        if (server == QLatin1String(".") || server.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0)
            server = QStringLiteral("localhost");
        if (!instance.isEmpty() && port.isEmpty())
            server += QLatin1Char('\\') + instance;
        // A server named with neither port nor instance is on SQL Server's default port. FreeTDS would otherwise take
        // the port from freetds.conf, which as installed names none, and try port 0.
        if (port.isEmpty() && instance.isEmpty())
            port = QStringLiteral("1433");
        const QString serverSetting = QStringLiteral("Svr（连接字符串的 Data Source）");
        QStringList parts;
        parts << QStringLiteral("DRIVER={") + freeTds.driver + QLatin1Char('}')
              << QStringLiteral("SERVER=") + odbcValue(server, serverSetting);
        if (!port.isEmpty())
            parts << QStringLiteral("PORT=") + odbcValue(port, serverSetting);
        if (!database.isEmpty())
            parts << QStringLiteral("DATABASE=")
                         + odbcValue(database, QStringLiteral("DBname（连接字符串的 Initial Catalog）"));
        parts << QStringLiteral("UID=") + odbcValue(user, QStringLiteral("UID（连接字符串的 User ID）"))
              << QStringLiteral("PWD=") + odbcValue(password, QStringLiteral("PWD（连接字符串的 Password）"));
        parts << QStringLiteral("TDS_Version=") + tdsVersion << QStringLiteral("ClientCharset=UTF-8");
        t.driver = QStringLiteral("QODBC");
        t.kind = DbKind::SqlServer;
        t.databaseName = parts.join(QLatin1Char(';')) + QLatin1Char(';');
        return t;
    }
    throw DbError(QStringLiteral("不支持的数据提供程序：%1").arg(provider));
}
