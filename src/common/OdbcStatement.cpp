#include "OdbcStatement.h"

#include "Database.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlDriver>

#include <QHash>
#include <QMutex>

#include <charconv>
#include <climits>
#include <cstring>
#include <vector>

#include <sql.h>
#include <sqlext.h>

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the ODBC driver manager's wide characters are UTF-16");

namespace {

SQLHSTMT stmtOf(void *h)
{
    return static_cast<SQLHSTMT>(h);
}

// A value as bound: its storage lives until the statement has run.
struct Param {
    QByteArray bytes; // a text (UTF-16) or a blob
    SQL_TIMESTAMP_STRUCT timestamp{};
    SQLINTEGER int32 = 0;
    SQLBIGINT int64 = 0;
    double real = 0;
    unsigned char bit = 0;
    SQLLEN indicator = 0;
};

// Null as Qt's drivers bind it: a null variant, or a null text, byte array, date or date-time.
bool boundAsNull(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return true;
    switch (v.typeId()) {
    case QMetaType::QString: return static_cast<const QString *>(v.constData())->isNull();
    case QMetaType::QByteArray: return static_cast<const QByteArray *>(v.constData())->isNull();
    case QMetaType::QDateTime: return !static_cast<const QDateTime *>(v.constData())->isValid();
    case QMetaType::QDate: return !static_cast<const QDate *>(v.constData())->isValid();
    default: return false;
    }
}

SQL_TIMESTAMP_STRUCT timestampOf(const QDateTime &dt)
{
    SQL_TIMESTAMP_STRUCT ts{};
    ts.year = SQLSMALLINT(dt.date().year());
    ts.month = SQLUSMALLINT(dt.date().month());
    ts.day = SQLUSMALLINT(dt.date().day());
    ts.hour = SQLUSMALLINT(dt.time().hour());
    ts.minute = SQLUSMALLINT(dt.time().minute());
    ts.second = SQLUSMALLINT(dt.time().second());
    ts.fraction = SQLUINTEGER(dt.time().msec()) * 1000000u;
    return ts;
}

// Binds the value as parameter n (from 1). A text goes as UTF-16 (NVARCHAR on the wire); a Null keeps its type.
SQLRETURN bindParam(SQLHSTMT h, SQLUSMALLINT n, const QVariant &v, Param &p)
{
    const bool null = boundAsNull(v);
    p.indicator = null ? SQL_NULL_DATA : 0;
    switch (v.typeId()) {
    case QMetaType::Bool:
        p.bit = v.toBool() ? 1 : 0;
        return SQLBindParameter(h, n, SQL_PARAM_INPUT, SQL_C_BIT, SQL_BIT, 1, 0, &p.bit, 0, &p.indicator);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        const qlonglong x = v.toLongLong();
        if (x >= INT_MIN && x <= INT_MAX && v.typeId() != QMetaType::LongLong && v.typeId() != QMetaType::ULongLong) {
            p.int32 = SQLINTEGER(x);
            return SQLBindParameter(h, n, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &p.int32, 0, &p.indicator);
        }
        p.int64 = x;
        return SQLBindParameter(h, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 19, 0, &p.int64, 0, &p.indicator);
    }
    case QMetaType::Double:
    case QMetaType::Float:
        p.real = v.toDouble();
        return SQLBindParameter(h, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &p.real, 0, &p.indicator);
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        // A day is its midnight: the columns the program compares days with hold date-times.
        if (!null)
            p.timestamp =
                timestampOf(v.typeId() == QMetaType::QDate ? QDateTime(v.toDate(), QTime(0, 0)) : v.toDateTime());
        return SQLBindParameter(h, n, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &p.timestamp, 0,
                                &p.indicator);
    case QMetaType::QByteArray: {
        // Declared with one size whatever the length (VARBINARY(8000), or the long type beyond), so that the
        // server keeps one plan for the statement, not one per length of its values.
        p.bytes = v.toByteArray();
        const bool longer = p.bytes.size() > 8000;
        if (!null)
            p.indicator = SQLLEN(p.bytes.size());
        return SQLBindParameter(h, n, SQL_PARAM_INPUT, SQL_C_BINARY, longer ? SQL_LONGVARBINARY : SQL_VARBINARY,
                                longer ? SQLULEN(p.bytes.size()) : 8000, 0, p.bytes.data(), SQLLEN(p.bytes.size()),
                                &p.indicator);
    }
    default: {
        // A text, and anything else as its text.
        const QString text =
            v.typeId() == QMetaType::QString ? *static_cast<const QString *>(v.constData()) : v.toString();
        // NVARCHAR(4000) whatever the length (the long type beyond), for one plan per statement as above.
        p.bytes = QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        const bool longer = text.size() > 4000;
        if (!null)
            p.indicator = SQLLEN(p.bytes.size());
        return SQLBindParameter(h, n, SQL_PARAM_INPUT, SQL_C_WCHAR, longer ? SQL_WLONGVARCHAR : SQL_WVARCHAR,
                                longer ? SQLULEN(text.size()) : 4000, 0, p.bytes.data(), SQLLEN(p.bytes.size()),
                                &p.indicator);
    }
    }
}

} // namespace

static SQLHDBC connectionHandle(const QSqlDatabase &db)
{
    const QVariant handle = db.isOpen() && db.driver() ? db.driver()->handle() : QVariant();
    return handle.isValid() ? *static_cast<SQLHDBC const *>(handle.constData()) : nullptr;
}

// The statements with rows or results left, per connection (its driver object and generation).
using ConnectionKey = QPair<const void *, quint64>;
static QMutex g_openMutex;
static QHash<ConnectionKey, int> g_open;

int OdbcStatement::openStatements(const QSqlDatabase &db)
{
    const QMutexLocker lock(&g_openMutex);
    return g_open.value(ConnectionKey(db.driver(), Db::connectionGeneration(db)), 0);
}

void OdbcStatement::setOpen(bool open)
{
    if (m_open == open)
        return;
    m_open = open;
    const QMutexLocker lock(&g_openMutex);
    const ConnectionKey key(m_driver, m_generation);
    int &count = g_open[key];
    count += open ? 1 : -1;
    if (count <= 0)
        g_open.remove(key);
}

bool OdbcStatement::connectionDead(const QSqlDatabase &db)
{
    const SQLHDBC dbc = connectionHandle(db);
    if (!dbc)
        return false;
    SQLUINTEGER dead = SQL_CD_FALSE;
    return SQL_SUCCEEDED(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) && dead == SQL_CD_TRUE;
}

void OdbcStatement::execBatch(const QSqlDatabase &db, const QString &sql)
{
    OdbcStatement statement(db);
    statement.prepare(sql);
    statement.exec();
}

OdbcStatement::OdbcStatement(const QSqlDatabase &db) : m_use(db), m_db(db)
{
    if (Db::connectionLost(db))
        throw Db::connectionLostError(db);
    SQLHDBC dbc = connectionHandle(db);
    if (!dbc)
        throw DbError(QStringLiteral("数据库连接未打开"));
    SQLHANDLE stmt = nullptr;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)))
        throw failure(SQL_HANDLE_DBC, dbc);
    // The server's answer is waited for only so long: a server that never answers would hold the program for ever.
    SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(Db::statementTimeout(db))), 0);
    m_dbc = dbc;
    m_driver = db.driver();
    m_generation = Db::connectionGeneration(db);
    m_stmt = stmt;
}

OdbcStatement::~OdbcStatement()
{
    if (!connectionAlive()) {
        setOpen(false);
        return; // freed with its connection
    }
    finish();
    SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
}

bool OdbcStatement::connectionAlive() const
{
    return m_dbc && m_db.driver() == m_driver && Db::connectionGeneration(m_db) == m_generation
           && connectionHandle(m_db) == m_dbc;
}

DbError OdbcStatement::failure(short handleType, void *handle) const
{
    // Every message of the failure; a lock given up on counts whichever message says so, otherwise the first
    // number stands for the failure (as Db::error reads Qt's errors).
    QStringList texts;
    int number = 0;
    bool lost = false;
    bool timedOut = false;
    for (SQLSMALLINT i = 1; i <= 20; ++i) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[2048] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRecW(handleType, handle, i, state, &native, message,
                                            SQLSMALLINT(sizeof message / sizeof *message), &length);
        if (!SQL_SUCCEEDED(rc))
            break;
        const int shown = std::min<int>(length, int(sizeof message / sizeof *message) - 1);
        texts << QString::fromUtf16(reinterpret_cast<const char16_t *>(message), shown);
        // Class 08, a connection exception: the link failed (08S01, the server's socket closed), the connection is
        // not open (08003), could not be made (08001), or failed during the transaction (08007).
        if (state[0] == u'0' && state[1] == u'8')
            lost = true;
        // HYT00 (S1T00 as FreeTDS says it to Qt's driver): the statement time-out ran out, and FreeTDS sent a cancel;
        // HYT01: the same for the connection.
        if (((state[0] == u'H' && state[1] == u'Y') || (state[0] == u'S' && state[1] == u'1')) && state[2] == u'T'
            && state[3] == u'0' && (state[4] == u'0' || state[4] == u'1'))
            timedOut = true;
        if (number != 1205 && number != 1222 && (native == 1205 || native == 1222 || number == 0))
            number = native;
    }
    if (texts.isEmpty())
        texts << QStringLiteral("ODBC error");
    // A server that did not answer in time is not trusted with the connection any longer, whether or not it took
    // the cancel: the statement's transaction goes with the connection, and the next operation opens a new one.
    if (timedOut) {
        Db::markConnectionLost(m_db);
        return DbError(DbText::ServerNoAnswer, number);
    }
    // A connection that went away may also fail otherwise (FreeTDS: "Invalid cursor state" on a dead socket).
    if (lost || connectionDead(m_db)) {
        Db::markConnectionLost(m_db);
        return DbError(DbText::ConnectionLost, number);
    }
    return Db::error(texts.join(QLatin1Char(' ')), number);
}

void OdbcStatement::prepare(const QString &sql)
{
    finish();
    m_sql = sql;
    m_values.clear();
}

void OdbcStatement::exec()
{
    if (!connectionAlive())
        throw DbError(QStringLiteral("数据库连接未打开"));
    if (Db::connectionLost(m_db))
        throw Db::connectionLostError(m_db);
    const SQLHSTMT h = stmtOf(m_stmt);
    finish();
    m_names.clear();
    m_types.clear();
    m_row.clear();
    m_rowsAffected = -1;
    const QVariantList values = std::exchange(m_values, {});
    std::vector<Param> params(size_t(values.size())); // sized once: the driver keeps their addresses
    SQLFreeStmt(h, SQL_RESET_PARAMS);
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (!SQL_SUCCEEDED(bindParam(h, SQLUSMALLINT(i + 1), values.at(i), params[size_t(i)])))
            throw failure(SQL_HANDLE_STMT, h);
    }
    std::u16string text(reinterpret_cast<const char16_t *>(m_sql.utf16()), size_t(m_sql.size()));
    const ServerWaitCursor wait;
    SQLRETURN rc = SQLExecDirectW(h, reinterpret_cast<SQLWCHAR *>(text.data()), SQLINTEGER(text.size()));
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
        const DbError e = failure(SQL_HANDLE_STMT, h);
        SQLFreeStmt(h, SQL_CLOSE);
        SQLFreeStmt(h, SQL_RESET_PARAMS);
        throw e;
    }
    SQLFreeStmt(h, SQL_RESET_PARAMS); // the values were sent
    setOpen(true);
    SQLSMALLINT columns = 0;
    if (rc != SQL_NO_DATA && !SQL_SUCCEEDED(SQLNumResultCols(h, &columns))) {
        const DbError e = failure(SQL_HANDLE_STMT, h);
        finish();
        throw e;
    }
    if (columns > 0) {
        describeColumns();
        return;
    }
    SQLLEN count = -1;
    if (rc != SQL_NO_DATA && SQL_SUCCEEDED(SQLRowCount(h, &count)))
        m_rowsAffected = int(count);
    else if (rc == SQL_NO_DATA)
        m_rowsAffected = 0;
    // A statement without rows: whatever the server sent after its count (an error too) is read now.
    readEnd();
}

void OdbcStatement::describeColumns()
{
    const SQLHSTMT h = stmtOf(m_stmt);
    SQLSMALLINT columns = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(h, &columns))) {
        const DbError e = failure(SQL_HANDLE_STMT, h);
        finish();
        throw e;
    }
    for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!SQL_SUCCEEDED(SQLDescribeColW(h, c, name, SQLSMALLINT(sizeof name / sizeof *name), &nameLength, &type,
                                           &size, &digits, &nullable))) {
            const DbError e = failure(SQL_HANDLE_STMT, h);
            finish();
            throw e;
        }
        m_names << QString::fromUtf16(reinterpret_cast<const char16_t *>(name),
                                      std::min<int>(nameLength, int(sizeof name / sizeof *name) - 1));
        m_types << type;
    }
}

bool OdbcStatement::fetch()
{
    if (!connectionAlive()) { // its handle went with its connection
        setOpen(false);
        throw DbError(QStringLiteral("数据库连接未打开"));
    }
    const SQLHSTMT h = stmtOf(m_stmt);
    const SQLRETURN rc = SQLFetch(h);
    if (rc == SQL_NO_DATA) {
        readEnd();
        return false;
    }
    if (!SQL_SUCCEEDED(rc)) {
        const DbError e = failure(SQL_HANDLE_STMT, h);
        finish();
        throw e;
    }
    return true;
}

bool OdbcStatement::next()
{
    if (!m_open || m_names.isEmpty())
        return false;
    const ServerWaitCursor wait;
    if (!fetch())
        return false;
    try {
        readRow();
    } catch (const DbError &) {
        finish();
        throw;
    }
    return true;
}

void OdbcStatement::readEnd()
{
    // An error the server sent after the last row (or after a statement's count) comes with the next result. Counts
    // that follow (a trigger's) are passed over; rows that follow are an error: nobody would read them.
    const SQLHSTMT h = stmtOf(m_stmt);
    for (;;) {
        const SQLRETURN more = SQLMoreResults(h);
        if (more == SQL_NO_DATA)
            break;
        SQLSMALLINT columns = 0;
        if (!SQL_SUCCEEDED(more) || !SQL_SUCCEEDED(SQLNumResultCols(h, &columns))) {
            const DbError e = failure(SQL_HANDLE_STMT, h);
            finish();
            throw e;
        }
        if (columns > 0) {
            finish();
            throw DbError(QStringLiteral("语句返回了多个结果集，程序只读取第一个：%1").arg(m_sql.simplified()));
        }
    }
    finish();
}

void OdbcStatement::finishAfterFirst()
{
    if (!m_open)
        return;
    const ServerWaitCursor wait;
    if (fetch())
        finish(); // more rows: dropped
}

void OdbcStatement::finish()
{
    if (!m_open)
        return;
    setOpen(false);
    if (!connectionAlive())
        return;
    const ServerWaitCursor wait; // rows left are cancelled at the server, which answers the cancel
    SQLFreeStmt(stmtOf(m_stmt), SQL_CLOSE);
}

// Reads a column's long value in pieces of the buffer's size, as SQLGetData hands them out, giving each piece's bytes
// to append; false for a Null. terminator: the bytes at the end of a full piece that the driver keeps for a
// terminating zero (a text's), none for binaries.
template <typename Check, typename Append>
static bool readInPieces(SQLHSTMT h, SQLUSMALLINT c, SQLSMALLINT cType, void *buffer, SQLLEN size, SQLLEN terminator,
                         Check check, Append append)
{
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(h, c, cType, buffer, size, &indicator);
        if (rc == SQL_NO_DATA)
            return true;
        check(rc);
        if (indicator == SQL_NULL_DATA)
            return false;
        const SQLLEN room = size - terminator;
        append(static_cast<const char *>(buffer), indicator == SQL_NO_TOTAL || indicator > room ? room : indicator);
        if (rc == SQL_SUCCESS)
            return true;
    }
}

// The values as Qt's ODBC driver gives them with exact numbers (QSql::HighPrecision): whole numbers and bits as
// numbers, decimals as their texts, date-times, days and times as such, binaries as bytes, everything else as text;
// a Null as a null value of the column's type. Floating-point columns are read as doubles, as the embedded database
// gives them (Qt's driver would give their text with seventeen digits, 0.10000000000000001), single-precision ones
// as the double of their shortest text.
void OdbcStatement::readRow()
{
    const SQLHSTMT h = stmtOf(m_stmt);
    m_row.clear();
    m_row.reserve(m_names.size());
    for (qsizetype i = 0; i < m_types.size(); ++i) {
        const SQLUSMALLINT c = SQLUSMALLINT(i + 1);
        SQLLEN indicator = 0;
        auto check = [&](SQLRETURN rc) {
            if (!SQL_SUCCEEDED(rc))
                throw failure(SQL_HANDLE_STMT, h);
        };
        switch (m_types.at(i)) {
        case SQL_BIT: {
            unsigned char bit = 0;
            check(SQLGetData(h, c, SQL_C_BIT, &bit, 0, &indicator));
            m_row << (indicator == SQL_NULL_DATA ? QVariant(QMetaType::fromType<bool>()) : QVariant(bit != 0));
            break;
        }
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER: {
            SQLINTEGER x = 0;
            check(SQLGetData(h, c, SQL_C_SLONG, &x, 0, &indicator));
            m_row << (indicator == SQL_NULL_DATA ? QVariant(QMetaType::fromType<int>()) : QVariant(int(x)));
            break;
        }
        case SQL_BIGINT: {
            SQLBIGINT x = 0;
            check(SQLGetData(h, c, SQL_C_SBIGINT, &x, 0, &indicator));
            m_row << (indicator == SQL_NULL_DATA ? QVariant(QMetaType::fromType<qlonglong>()) : QVariant(qlonglong(x)));
            break;
        }
        case SQL_FLOAT:
        case SQL_DOUBLE: {
            double x = 0;
            check(SQLGetData(h, c, SQL_C_DOUBLE, &x, 0, &indicator));
            m_row << (indicator == SQL_NULL_DATA ? QVariant(QMetaType::fromType<double>()) : QVariant(x));
            break;
        }
        case SQL_REAL: {
            // A single-precision value as the double its shortest text reads as (0.1, not 0.100000001 nor
            // 0.10000000149011612): the value the server's own tools show.
            float x = 0;
            check(SQLGetData(h, c, SQL_C_FLOAT, &x, 0, &indicator));
            if (indicator == SQL_NULL_DATA) {
                m_row << QVariant(QMetaType::fromType<double>());
                break;
            }
            char digits[32];
            const auto written = std::to_chars(digits, digits + sizeof digits, x);
            double shortest = x;
            std::from_chars(digits, written.ptr, shortest);
            m_row << QVariant(shortest);
            break;
        }
        case SQL_TYPE_TIMESTAMP:
        case SQL_TIMESTAMP: {
            SQL_TIMESTAMP_STRUCT ts{};
            check(SQLGetData(h, c, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &indicator));
            if (indicator == SQL_NULL_DATA)
                m_row << QVariant(QMetaType::fromType<QDateTime>());
            else
                m_row << QVariant(QDateTime(QDate(ts.year, ts.month, ts.day),
                                            QTime(ts.hour, ts.minute, ts.second, int(ts.fraction / 1000000u))));
            break;
        }
        case SQL_TYPE_DATE:
        case SQL_DATE: {
            SQL_DATE_STRUCT d{};
            check(SQLGetData(h, c, SQL_C_TYPE_DATE, &d, sizeof d, &indicator));
            m_row << (indicator == SQL_NULL_DATA ? QVariant(QMetaType::fromType<QDate>())
                                                 : QVariant(QDate(d.year, d.month, d.day)));
            break;
        }
        case SQL_BINARY:
        case SQL_VARBINARY:
        case SQL_LONGVARBINARY: {
            QByteArray bytes(0, Qt::Uninitialized);
            char chunk[8192];
            const bool null = !readInPieces(h, c, SQL_C_BINARY, chunk, sizeof chunk, 0, check,
                                            [&](const char *piece, SQLLEN size) { bytes.append(piece, size); });
            m_row << (null ? QVariant(QMetaType::fromType<QByteArray>()) : QVariant(bytes));
            break;
        }
        default: {
            // Texts, decimals, reals and anything else, read as UTF-16 in pieces.
            SQLWCHAR chunk[2048];
            QString text = QString(QLatin1String("")); // an empty text is not a null one
            const bool null = !readInPieces(
                h, c, SQL_C_WCHAR, chunk, sizeof chunk, sizeof(SQLWCHAR), check, [&](const char *piece, SQLLEN size) {
                    text.append(reinterpret_cast<const QChar *>(piece), qsizetype(size / 2));
                });
            m_row << (null ? QVariant(QMetaType::fromType<QString>()) : QVariant(text));
            break;
        }
        }
    }
}
