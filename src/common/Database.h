#pragma once
// Database layer: one shared connection, bound parameters only, a Transaction that rolls back unless
// committed, and the few dialect differences between the embedded SQLite database and SQL Server.

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <initializer_list>
#include <memory>
#include <stdexcept>

class Money;
class QSqlError;

namespace DbText {
// What a statement or transaction that could not get the database's lock in time says.
inline const QString Busy = QStringLiteral("数据库正忙（其他工作站正在保存），请稍后再试。");
// What a statement or transaction says that the database could not take because it or its disk is full.
inline const QString Full =
    QStringLiteral("数据库空间已满（磁盘已满），没有保存任何内容。请联系系统管理员腾出空间后再试。");
// What a statement or transaction says whose connection to SQL Server was lost (the server went away): nothing of the
// operation was saved, and the next operation opens a new connection.
inline const QString ConnectionLost =
    QStringLiteral("与数据库服务器的连接已断开，本次操作没有保存。请重试；程序将重新连接数据库。");
// The same when the connection was lost while the server was asked to commit: whether it did cannot be known.
inline const QString ConnectionLostAtCommit =
    QStringLiteral("与数据库服务器的连接在提交时断开，无法确定本次操作是否已经保存。请重新打开窗口查看结果，"
                   "再决定是否重做；程序将重新连接数据库。");
// What a statement says that the server did not answer within the statement time-out (a server hung or far too busy,
// or a network that dropped the connection without a word): nothing of the operation was saved, and the next
// operation opens a new connection.
inline const QString ServerNoAnswer = QStringLiteral(
    "数据库服务器长时间没有应答（服务器停止响应或过于繁忙，或与服务器之间的网络已断开），本次操作没有保存。"
    "请稍后重试；程序将重新连接数据库。");
// ConnectionLost when the program's own attempt to connect again failed too; %1 is why (the server's or the driver's
// words). The next attempt comes some seconds later.
inline const QString ConnectionLostNotReopened =
    QStringLiteral("与数据库服务器的连接已断开，本次操作没有保存。程序重新连接数据库没有成功：%1\n"
                   "请稍后重试；程序将再次连接数据库。");
} // namespace DbText

enum class DbKind { SQLite, SqlServer };

// A failed statement or connection. number() is the driver's native error number when it has one.
class DbError : public std::runtime_error {
public:
    DbError(const QString &description, int number = 0);
    QString description() const { return m_description; }
    int number() const { return m_number; }
    // True when the statement was refused by a unique key (so the caller may retry with another number).
    bool isUniqueViolation() const;
    // True when the database stayed locked by another connection for the whole busy time-out.
    bool isBusy() const;
    // True when the database or its disk is full (DbText::Full).
    bool isFull() const;
    // True when the connection to the server was lost (DbText::ConnectionLost, ConnectionLostAtCommit,
    // ConnectionLostNotReopened) or the server did not answer a statement in time (DbText::ServerNoAnswer).
    bool isConnectionLost() const;
    // True when the refusal passes by itself (busy, full, connection lost): the same work may succeed later. Its
    // description is the program's own text, said without the driver's number.
    bool isPassing() const { return isBusy() || isFull() || isConnectionLost(); }

private:
    QString m_description;
    int m_number;
};

// The SQL differences between the two backends. Everything else is written once.
//
// kind() is the backend whose statement texts the dialect writes; values are bound as the connection's driver stores
// them (driver()), which is the same backend except while the tests run SQL Server's texts on the embedded database.
class Dialect {
public:
    explicit Dialect(DbKind kind = DbKind::SQLite) : m_kind(kind), m_driver(kind) {}
    Dialect(DbKind kind, DbKind driver) : m_kind(kind), m_driver(driver) {}
    DbKind kind() const { return m_kind; }
    DbKind driver() const { return m_driver; }

    // "col >= ? AND col < ?": bind dayStart(first) and dayStart(last + 1 day).
    QString dayRange(const QString &column) const;
    static QDateTime dayStart(const QDate &day) { return QDateTime(day, QTime(0, 0)); }

    // "TOP n " right after SELECT (SQL Server) or "" ; limit() is " LIMIT n" (SQLite) or "".
    QString top(int n) const;
    QString limit(int n) const;
    // The parts joined as one text ("a || b" or "a + b"); each part must be a text (SQL Server's + adds numbers).
    QString concat(const QStringList &parts) const;
    // A fixed text of ours as a literal: N'…' on SQL Server, so that Chinese survives a database whose collation
    // is not Chinese; '…' on SQLite. Quotes inside are doubled. Values from outside are bound, never written so.
    QString text(const QString &fixed) const;
    // The table (with its alias, if any) as the FROM clause of a read that allocates the next number (MAX + 1) inside
    // a writing transaction names it: SQL Server reads it WITH (UPDLOCK, HOLDLOCK), so a second writer waits at this
    // read until the first commits instead of reading the same maximum; SQLite's writing transaction already holds
    // the database's write lock.
    QString lockedForAllocation(const QString &table) const;
    QString length(const QString &expr) const;
    // Savepoints inside a transaction: set one, keep its work (empty where the backend needs no statement), and
    // undo the work done since it was set (SQLite also drops the savepoint, SQL Server has no statement for it).
    QString savepoint(const QString &name) const;
    QString releaseSavepoint(const QString &name) const;
    QStringList rollbackToSavepoint(const QString &name) const;

    // Turns a bound value into what the backend stores: SQLite keeps dates as 'yyyy-MM-dd HH:mm:ss' text.
    QVariant toDb(const QVariant &value) const;

private:
    DbKind m_kind;
    DbKind m_driver;
};

// Reading values whatever the driver hands back.
namespace Db {
bool toBool(const QVariant &v);    // "True", "1", 1, -1 ... ; Null is false
QString toText(const QVariant &v); // Null as empty text
// Null, or a text of blanks only: what the lists take for a value not set. A number is never blank.
bool isBlank(const QVariant &v);
QDateTime toDateTime(const QVariant &v);
// The form the program stores, 'yyyy-MM-dd HH:mm:ss' or 'yyyy-MM-dd', read straight into a day and a time (no
// date-time, so no time-zone lookup, which lists reading thousands of dates would pay for each); false for any
// other text or a day or time that does not exist.
bool parseStoredDateTime(const QString &text, QDate *date,
                         QTime *time);     // text 'yyyy-MM-dd[ HH:mm:ss]' or a date-time; Null is invalid
QString dateTimeText(const QDateTime &dt); // 'yyyy-MM-dd HH:mm:ss'
// A building's address as the lists show it, for Dialect::concat: 地址1, 字1 … 地址4, 字4 of the building table
// (named by prefix, "l." say), each Null as empty text.
QStringList buildingAddressParts(const QString &prefix);
// The error of a failed statement from the database's own text and number. A lock not had in time becomes
// DbText::Busy: SQLite's "database is locked", SQL Server's lock time-out (1222) and deadlock victim (1205). A full
// database becomes DbText::Full: SQLite's "database or disk is full" (SQLITE_FULL), SQL Server's filegroup full
// (1105) and transaction log full (9002).
DbError error(const QString &databaseText, int number);
// The same from Qt's error of a statement or connection; its native number may list the numbers of several
// messages (joined by ';').
DbError error(const QSqlError &e);

// A connection to SQL Server whose server went away stays open for Qt, and every later statement on it fails. The
// database layer marks it lost when a failure shows it (a connection exception, or the driver holding the connection
// for dead); its statements and transactions then fail at once with DbText::ConnectionLost, and the shared connection
// is opened anew for the next operation (SharedDbConnection::database).
//
// A connection whose reopen failed is marked lost with why (reopenFailure): its statements then say that too.
bool connectionLost(const QSqlDatabase &db);
void markConnectionLost(const QSqlDatabase &db, const QString &reopenFailure = QString());
// What a statement or transaction on a lost connection fails with: DbText::ConnectionLost, or
// DbText::ConnectionLostNotReopened with why the reopen failed.
DbError connectionLostError(const QSqlDatabase &db);
// How long a statement on SQL Server waits for the server's answer (SQL_ATTR_QUERY_TIMEOUT): longer than the lock wait
// (SET LOCK_TIMEOUT), so that a statement blocked by another workstation still says DbText::Busy. FreeTDS gives up
// on a server that does not even answer the cancel after twice this time and holds the connection for dead; a
// statement that ran out of time says DbText::ServerNoAnswer and the connection is marked lost.
inline constexpr int DefaultStatementTimeoutSeconds = 40;
int statementTimeout(const QSqlDatabase &db); // DefaultStatementTimeoutSeconds unless set
void setStatementTimeout(const QSqlDatabase &db, int seconds);
// Counts the connection's closes (and opens through openConnection): a statement made on the connection belongs to
// one generation, and a close ends it, even where a new connection gets the old one's handle back.
quint64 connectionGeneration(const QSqlDatabase &db);
// Opens or closes the connection as a new generation.
bool openConnection(QSqlDatabase &db);
void closeConnection(QSqlDatabase &db);
// The transactions open on the connection (Transaction): 0 outside any.
int transactionDepth(const QSqlDatabase &db);

// One statement at a time on a connection. A SQL Server connection (FreeTDS, no MARS) serves one statement with
// rows left to read: the next statement, commit or savepoint fails. The embedded database shows the same state
// (sqlite3_stmt_busy), so tests can have every statement checked before it runs: a statement started while another
// of its connection still has rows to read is refused, naming both. The check is on when the environment variable
// BILLS_ONE_STATEMENT_CHECK is set (the tests set it): "throw" throws a DbError, "log" only writes a warning (to
// list every place at once), anything else aborts the process.
enum class OneStatementCheck { Off, Log, Throw, Abort };
void setOneStatementCheck(OneStatementCheck mode);
OneStatementCheck oneStatementCheck();
// Refuses (as the check's mode says) when a statement of the connection other than own (a sqlite3_stmt, or null)
// still has rows to read; running names the statement about to run.
void checkOneStatement(const QSqlDatabase &db, const void *own, const QString &running);
// The connection's own handle (a sqlite3 *) when it is the embedded database, else null.
void *sqliteHandle(const QSqlDatabase &db);
// The same on an embedded database's own handle (a sqlite3 *).
void checkOneStatement(void *connection, const void *own, const QString &running);

// Running the SQL Server dialect's statements on the embedded database, which the tests do to exercise every
// statement in its SQL Server form. While one is installed, dialectOf() gives the embedded database the SQL Server
// dialect's texts (values are still bound as SQLite stores them), and every statement text is handed to map()
// before the embedded database prepares it. noteJoin() hears of each text join that Dialect::concat writes (its
// SQL Server text and the embedded database's form of it), since a "+" alone cannot tell a join from an addition.
struct DialectEmulation {
    QString (*map)(const QString &sqlServerText) = nullptr;
    void (*noteJoin)(const QString &sqlServerText, const QString &embeddedText) = nullptr;
};
// Null: none (the default).
void setDialectEmulation(const DialectEmulation *emulation);
const DialectEmulation *dialectEmulation();
// The text the embedded database prepares for a statement text: map()'s, or the text itself.
QString embeddedStatement(const QString &text);
} // namespace Db

class OdbcStatement;

// A statement, reader or transaction's hold on its connection while it lives. A connection let go while one of them
// still holds it (SharedDbConnection) stays open for it and is closed and removed when the last one ends: Qt would
// otherwise delete the connection's driver under it. Declared first in its holder, so that it ends after the holder's
// own copies of the connection.
class ConnectionUse {
public:
    explicit ConnectionUse(const QSqlDatabase &db);
    ~ConnectionUse();
    ConnectionUse(const ConnectionUse &) = delete;
    ConnectionUse &operator=(const ConnectionUse &) = delete;

private:
    QString m_name;
};

namespace Db {
// Closes and removes the connection of that name now when nothing holds it, else when its last hold ends.
void closeAndRemoveWhenUnused(const QString &name);
} // namespace Db

// A prepared statement on a connection. Every failure throws DbError.
//
// On SQL Server the statement runs through the ODBC interface on the connection Qt opened (OdbcStatement), so that
// texts are bound as NVARCHAR; the values read are the ones Qt's driver gives, floating-point columns as doubles.
// Statements are forward only. A statement is one object's own: it is never copied.
class SqlQuery {
public:
    explicit SqlQuery(const QSqlDatabase &db);
    SqlQuery(const QSqlDatabase &db, const QString &sql);
    ~SqlQuery();
    SqlQuery(const SqlQuery &) = delete;
    SqlQuery &operator=(const SqlQuery &) = delete;

    void prepare(const QString &sql);
    SqlQuery &bind(const QVariant &value); // positional, in order
    SqlQuery &bindAll(std::initializer_list<QVariant> values);
    void exec();
    // Prepare-less convenience: prepare, bind the values in order and execute.
    void exec(const QString &sql, std::initializer_list<QVariant> values = {});

    // The next row; false after the last. A read that fails (a lock time-out or deadlock that SQL Server sends after
    // the first rows, a failed step of the embedded database) throws DbError: it is never the end of the rows.
    bool next();
    // Reads the first row (false when there is none), keeps its values and ends the statement, so that the
    // connection is free for the next one: a SQL Server connection serves one statement with rows at a time. Throws
    // as next() does.
    bool first();
    // Ends the statement without reading the rows left; the values of a row kept by first() stay readable.
    void finish();
    QVariant value(int i) const;
    QString text(int i) const { return Db::toText(value(i)); }
    int numRowsAffected() const;
    // The columns of the rows (after exec).
    int columnCount() const;

private:
    ConnectionUse m_use;
    QSqlDatabase m_db;
    QSqlQuery m_query;                     // the embedded database
    std::unique_ptr<OdbcStatement> m_odbc; // SQL Server
    Dialect m_dialect;
    int m_position = 0;
    QSqlRecord m_row; // the row first() kept
    bool m_kept = false;
};

// Begins a transaction on construction; rolls back on destruction unless commit() was called.
//
// On SQLite the outermost one begins IMMEDIATE: it takes the write lock at once, waiting up to the connection's
// busy time-out while another connection writes; when the lock cannot be had, DbError with DbText::Busy is thrown
// and nothing is written.
//
// Transactions nest: one made while another is open on the same connection is a savepoint inside it. Only the
// outermost commits to the database; an inner commit keeps its work within the outer one, and an inner rollback
// undoes only its own part, so an operation that allocates a serial in its own transaction can run inside a
// caller's writing transaction. Inner ones must end before the outer one (as scopes do).
class Transaction {
public:
    explicit Transaction(const QSqlDatabase &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();
    bool committed() const { return m_committed; }
    bool nested() const { return !m_savepoint.isEmpty(); }

private:
    void rollback();
    void leave();

    ConnectionUse m_use;
    QSqlDatabase m_db;
    QString m_savepoint; // empty for the outermost transaction
    bool m_committed = false;
    bool m_active = false;
};

Dialect dialectOf(const QSqlDatabase &db);

// The hourglass while the program waits for the database server, where there is a screen to show it on; nothing
// more when it already shows (a list reads thousands of rows under one).
class ServerWaitCursor {
public:
    ServerWaitCursor();
    ~ServerWaitCursor();
    ServerWaitCursor(const ServerWaitCursor &) = delete;
    ServerWaitCursor &operator=(const ServerWaitCursor &) = delete;

private:
    bool m_set = false;
};

// Where a connection string leads: the driver and what to hand it. Secrets stay inside this object and are
// never put into messages or logs.
struct ConnectionTarget {
    QString driver;       // "QSQLITE" or "QODBC"
    QString databaseName; // SQLite file path, or the ODBC connection string
    DbKind kind = DbKind::SQLite;
    // For the clerk's messages: the server as the string names it, the database and the login (never the password).
    QString server;
    QString catalog;
    QString user;
};

// The TDS protocol version spoken to SQL Server when the settings name none: 7.3 is the newest that SQL Server
// 2008 speaks, and every later server accepts it.
inline const QString DefaultTdsVersion = QStringLiteral("7.3");

// How a SQL Server connection goes through FreeTDS's ODBC driver.
struct FreeTdsOptions {
    // The driver: the name it is registered under with the ODBC driver manager, or the path of its library.
    QString driver = QStringLiteral("FreeTDS");
    // "7.3", "7.4", … or "auto".
    QString tdsVersion = DefaultTdsVersion;
    // Db::statementTimeout of the connections opened with these options.
    int statementTimeoutSeconds = Db::DefaultStatementTimeoutSeconds;
};

// The FreeTDS driver of this machine: the library of the tdsodbc package beside Qt's own libraries when it is
// there (it loads whether or not the package registered the name "FreeTDS" with the driver manager), else that
// name.
QString installedFreeTdsDriver();

// Translates "Provider=SQLOLEDB.1;Password=…;User ID=…;Initial Catalog='…';Data Source='…'" into an ODBC
// string for FreeTDS, and "Provider=SQLite;Data Source=/path/x.db" into a SQLite file. The servers "(local)" and
// "." are this machine; "server,port" and "server\instance" are kept. Throws DbError when the string names
// neither, asks for Windows authentication (this platform needs a SQL Server login) or the TDS version is no
// version.
ConnectionTarget translateConnectionString(const QString &connectionString, const FreeTdsOptions &freeTds = {});

// Parses "key=value;key='value';…" (keys case-insensitive). A value may stand in single or double quotes (the
// quote doubled inside) or, in the ODBC way, in braces ("}}" inside); it then keeps its ";" and blanks.
QList<QPair<QString, QString>> parseConnectionString(const QString &connectionString);
