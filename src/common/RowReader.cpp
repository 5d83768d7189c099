#include "RowReader.h"

#include <QDateTime>
#include <QLocale>
#include <QSqlDriver>
#include <QSqlRecord>
#include <QTime>
#include <QUuid>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

namespace {

// The connection's SQLite handle when the database is the embedded one, else null.
sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    if (db.driverName() != QLatin1String("QSQLITE") || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// Null as Qt's drivers bind it: a null variant, or a null text, byte array, date, time or id.
bool boundAsNull(const QVariant &v)
{
    if (v.isNull())
        return true;
    switch (v.typeId()) {
    case QMetaType::QString: return static_cast<const QString *>(v.constData())->isNull();
    case QMetaType::QByteArray: return static_cast<const QByteArray *>(v.constData())->isNull();
    case QMetaType::QDateTime: return static_cast<const QDateTime *>(v.constData())->isNull();
    case QMetaType::QDate: return static_cast<const QDate *>(v.constData())->isNull();
    case QMetaType::QTime: return static_cast<const QTime *>(v.constData())->isNull();
    case QMetaType::QUuid: return static_cast<const QUuid *>(v.constData())->isNull();
    default: return false;
    }
}

} // namespace

struct RowReader::Native {
    sqlite3 *db = nullptr;
    sqlite3_stmt *stmt = nullptr;
    QVariantList values; // bound at exec, in order
    bool firstPending = false;
    bool done = false;
    // The last text read of each column, as stored and decoded, so that a repeated text is shared, not decoded again.
    struct Last {
        std::string bytes;
        QString text;
        bool set = false;
    };
    mutable std::vector<Last> last;

    DbError failure() const { return Db::error(QString::fromUtf8(sqlite3_errmsg(db)), sqlite3_extended_errcode(db)); }

    QString decoded(int column) const
    {
        const char *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
        const int n = sqlite3_column_bytes(stmt, column);
        Last &l = last[size_t(column)];
        if (l.set && l.bytes.size() == size_t(n) && (n == 0 || std::memcmp(l.bytes.data(), p, size_t(n)) == 0))
            return l.text;
        l.bytes.assign(p ? p : "", size_t(n));
        // An empty text is not a null one, as Qt's driver gives it.
        l.text = n == 0 ? QString(QLatin1String("")) : QString::fromUtf8(p, n);
        l.set = true;
        return l.text;
    }

    void bindValue(int index, const QVariant &v)
    {
        int rc = SQLITE_OK;
        if (boundAsNull(v)) {
            rc = sqlite3_bind_null(stmt, index);
        } else {
            // The types as Qt's driver binds them; anything else goes in as its text.
            switch (v.typeId()) {
            case QMetaType::QByteArray: {
                const QByteArray b = v.toByteArray();
                rc = sqlite3_bind_blob(stmt, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::Int:
            case QMetaType::Bool: rc = sqlite3_bind_int(stmt, index, v.toInt()); break;
            case QMetaType::Double: rc = sqlite3_bind_double(stmt, index, v.toDouble()); break;
            case QMetaType::UInt:
            case QMetaType::LongLong: rc = sqlite3_bind_int64(stmt, index, v.toLongLong()); break;
            default: {
                QString s;
                if (v.typeId() == QMetaType::QDateTime)
                    s = v.toDateTime().toString(Qt::ISODateWithMs);
                else if (v.typeId() == QMetaType::QTime)
                    s = v.toTime().toString(QStringLiteral("hh:mm:ss.zzz"));
                else
                    s = v.toString();
                const QByteArray utf8 = s.toUtf8();
                rc = sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
                break;
            }
            }
        }
        if (rc != SQLITE_OK)
            throw failure();
    }

    // One step: true for a row; false at the end; throws on failure (the statement is reset first, as Qt does, so
    // that it holds no lock).
    bool step()
    {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE) {
            done = true;
            sqlite3_reset(stmt); // the read lock goes at once, not when the reader goes
            return false;
        }
        const DbError e = failure();
        sqlite3_reset(stmt);
        done = true;
        throw e;
    }
};

RowReader::RowReader(const QSqlDatabase &db, const QString &sql) : m_dialect(dialectOf(db))
{
    if (!db.isOpen())
        throw DbError(QStringLiteral("数据库连接未打开"));
    if (sqlite3 *handle = sqliteHandle(db)) {
        m_native = std::make_unique<Native>();
        m_native->db = handle;
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(handle, text.constData(), int(text.size()), &m_native->stmt, nullptr) != SQLITE_OK) {
            const DbError e = m_native->failure();
            sqlite3_finalize(m_native->stmt);
            m_native.reset();
            throw e;
        }
        if (!m_native->stmt) { // a statement of blanks or comments only
            m_native.reset();
            throw DbError(QStringLiteral("Unable to execute statement"));
        }
        m_native->last.resize(size_t(sqlite3_column_count(m_native->stmt)));
        return;
    }
    m_query = std::make_unique<SqlQuery>(db, sql);
}

RowReader::~RowReader()
{
    if (m_native)
        sqlite3_finalize(m_native->stmt);
}

RowReader &RowReader::bind(const QVariant &value)
{
    if (m_native)
        m_native->values << m_dialect.toDb(value);
    else
        m_query->bind(value);
    return *this;
}

RowReader &RowReader::bindAll(std::initializer_list<QVariant> values)
{
    for (const QVariant &v : values)
        bind(v);
    return *this;
}

void RowReader::exec()
{
    if (!m_native) {
        m_query->exec();
        return;
    }
    Native &n = *m_native;
    sqlite3_reset(n.stmt);
    sqlite3_clear_bindings(n.stmt);
    n.firstPending = false;
    n.done = false;
    const QVariantList values = std::exchange(n.values, {});
    if (values.size() != sqlite3_bind_parameter_count(n.stmt))
        throw DbError(QStringLiteral("Parameter count mismatch"));
    for (int i = 0; i < values.size(); ++i)
        n.bindValue(i + 1, values.at(i));
    // The first row is read now, so that a failing statement fails here as it does through Qt.
    n.firstPending = n.step();
}

bool RowReader::next()
{
    if (!m_native)
        return m_query->next();
    Native &n = *m_native;
    if (n.firstPending) {
        n.firstPending = false;
        return true;
    }
    if (n.done)
        return false;
    return n.step();
}

int RowReader::columnCount() const
{
    if (m_native)
        return sqlite3_column_count(m_native->stmt);
    return m_query->raw().record().count();
}

bool RowReader::isNull(int column) const
{
    if (m_native)
        return sqlite3_column_type(m_native->stmt, column) == SQLITE_NULL;
    return m_query->value(column).isNull();
}

QVariant RowReader::value(int column) const
{
    if (!m_native)
        return m_query->value(column);
    sqlite3_stmt *st = m_native->stmt;
    if (column < 0 || column >= int(m_native->last.size()))
        return QVariant();
    switch (sqlite3_column_type(st, column)) {
    case SQLITE_INTEGER: return QVariant(qint64(sqlite3_column_int64(st, column)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(st, column));
    case SQLITE_NULL: return QVariant(QMetaType::fromType<QString>());
    case SQLITE_BLOB:
        return QVariant(
            QByteArray(static_cast<const char *>(sqlite3_column_blob(st, column)), sqlite3_column_bytes(st, column)));
    default: return QVariant(m_native->decoded(column));
    }
}

QString RowReader::text(int column) const
{
    if (!m_native)
        return m_query->text(column);
    sqlite3_stmt *st = m_native->stmt;
    if (column < 0 || column >= int(m_native->last.size()))
        return QString();
    switch (sqlite3_column_type(st, column)) {
    case SQLITE_INTEGER: return QString::number(qint64(sqlite3_column_int64(st, column)));
    case SQLITE_FLOAT: return QString::number(sqlite3_column_double(st, column), 'g', QLocale::FloatingPointShortest);
    case SQLITE_NULL: return QString();
    case SQLITE_BLOB:
        return QString::fromUtf8(static_cast<const char *>(sqlite3_column_blob(st, column)),
                                 sqlite3_column_bytes(st, column));
    default: return m_native->decoded(column);
    }
}

bool RowReader::isBlank(int column) const
{
    if (m_native && column >= 0 && column < int(m_native->last.size())) {
        sqlite3_stmt *st = m_native->stmt;
        switch (sqlite3_column_type(st, column)) {
        case SQLITE_NULL: return true;
        case SQLITE_INTEGER:
        case SQLITE_FLOAT: return false;
        case SQLITE_TEXT: {
            // Settled by the first character when it is a printable ASCII one, as most are.
            const unsigned char *p = sqlite3_column_text(st, column);
            const int n = sqlite3_column_bytes(st, column);
            if (n == 0)
                return true;
            if (p[0] > 0x20 && p[0] < 0x7F)
                return false;
            break;
        }
        default: break;
        }
    }
    return Db::isBlank(value(column));
}

bool RepeatedConversion::same(const QVariant &value) const
{
    if (value.typeId() != m_value.typeId() || value.isNull() != m_value.isNull())
        return false;
    if (value.typeId() == QMetaType::QString) {
        // One text shared from the row above (the reader shares repeats), or two equal ones.
        const QString &a = *static_cast<const QString *>(value.constData());
        const QString &b = *static_cast<const QString *>(m_value.constData());
        return a.isNull() == b.isNull() && a.size() == b.size()
               && (a.constData() == b.constData() || QStringView(a) == QStringView(b));
    }
    if (value.typeId() == QMetaType::Double) // the same number (a -0 is another one)
        return std::memcmp(value.constData(), m_value.constData(), sizeof(double)) == 0;
    return value == m_value;
}

qint64 RowReader::integer(int column) const
{
    if (m_native && column >= 0 && column < int(m_native->last.size())
        && sqlite3_column_type(m_native->stmt, column) == SQLITE_INTEGER)
        return sqlite3_column_int64(m_native->stmt, column);
    return value(column).toLongLong();
}
