#include "RowReader.h"

#include <QDateTime>
#include <QLocale>
#include <QSqlDriver>
#include <QSqlRecord>
#include <QTime>
#include <QUuid>

#include <QThreadPool>

#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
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

// ---------------------------------------------------------------------------------------------------------------
// Rows kept as read

void RowReader::keepRow(KeptRows &kept) const
{
    using Cell = KeptRows::Cell;
    using Kind = KeptRows::Kind;
    const int cols = kept.m_columns;
    ++kept.m_rows;
    if (!m_native) {
        for (int c = 0; c < cols; ++c) {
            kept.m_cells.push_back({Kind::Variant, 0, qint64(kept.m_variants.size())});
            kept.m_variants.push_back(m_query->value(c));
        }
        return;
    }
    sqlite3_stmt *st = m_native->stmt;
    auto bytes = [&kept](Kind kind, const void *p, int n) {
        const qint64 at = qint64(kept.m_bytes.size());
        if (p && n > 0)
            kept.m_bytes.append(static_cast<const char *>(p), size_t(n));
        return Cell{kind, p ? n : -1, at}; // -1: no bytes at all (SQLite gives none for an empty blob)
    };
    for (int c = 0; c < cols; ++c) {
        switch (sqlite3_column_type(st, c)) {
        case SQLITE_INTEGER: kept.m_cells.push_back({Kind::Integer, 0, qint64(sqlite3_column_int64(st, c))}); break;
        case SQLITE_FLOAT: {
            const double d = sqlite3_column_double(st, c);
            Cell cell{Kind::Real, 0, 0};
            std::memcpy(&cell.number, &d, sizeof d);
            kept.m_cells.push_back(cell);
            break;
        }
        case SQLITE_NULL: kept.m_cells.push_back({}); break;
        case SQLITE_BLOB: {
            const void *p = sqlite3_column_blob(st, c);
            kept.m_cells.push_back(bytes(Kind::Blob, p, sqlite3_column_bytes(st, c)));
            break;
        }
        default: {
            const unsigned char *p = sqlite3_column_text(st, c);
            kept.m_cells.push_back(bytes(Kind::Text, p, sqlite3_column_bytes(st, c)));
            break;
        }
        }
    }
}

namespace {

// The one thread that makes the texts of the rows a list has read so far; kept for the program's life, so that
// what it keeps for the next list (the texts of the row numbers) stays.
QThreadPool &textThread()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

// A batch of rows as read and their texts once made. Shelves are kept by the reading thread from one list to the
// next with their room (a list of thousands of rows takes megabytes, whose pages fresh memory would fault in again).
struct Shelf {
    KeptRows rows;
    QList<QString> texts;
    std::atomic<int> done{0};
};

std::vector<std::unique_ptr<Shelf>> &spareShelves()
{
    thread_local std::vector<std::unique_ptr<Shelf>> spare;
    return spare;
}

// Reading and making texts at once. The reading thread publishes each batch of rows as it is read; the text
// thread and, once the statement is done, the reading thread take the batches in turn. This state lives as long as
// the text thread's task holds it, which may start after the list is done: then it finds no batch left and ends
// without touching anything else (the shelves are the reading thread's again by then).
struct TextBatches {
    static constexpr int kSlots = 256;
    TextBatches(int cols, RowTextsMaker m) : cols(cols), maker(std::move(m)) {}

    // published batches * 2, + 1 once reading has ended
    std::atomic<int> progress{0};
    std::atomic<int> next{0}; // the next batch to take
    const int cols;
    RowTextsMaker maker;
    std::array<Shelf *, kSlots> shelves{};
    std::mutex errorLock;
    std::exception_ptr error;

    void make(int i)
    {
        Shelf &shelf = *shelves[size_t(i)];
        try {
            const KeptRows &rows = shelf.rows;
            shelf.texts.resize(qsizetype(rows.rows()) * cols);
            const RowTexts texts = maker();
            ListRow row(rows);
            QString *out = shelf.texts.data();
            for (int r = 0; r < rows.rows(); ++r) {
                row.setRow(r);
                texts(row, out + qsizetype(r) * cols);
            }
        } catch (...) {
            const std::lock_guard<std::mutex> hold(errorLock);
            if (!error)
                error = std::current_exception();
        }
        shelf.done.store(1, std::memory_order_release);
        shelf.done.notify_all();
    }

    // Takes batches in turn and makes their texts, waiting for each to be read, until reading has ended and none is
    // left.
    void takeBatches()
    {
        for (;;) {
            const int i = next.fetch_add(1);
            if (i >= kSlots)
                return;
            int seen = progress.load(std::memory_order_acquire);
            while (i >= seen / 2) {
                if (seen & 1) // reading has ended without that batch
                    return;
                progress.wait(seen, std::memory_order_acquire);
                seen = progress.load(std::memory_order_acquire);
            }
            make(i);
        }
    }
};

} // namespace

GridRows RowReader::readTexts(int cols, int fixedRows, const RowTextsMaker &maker)
{
    GridRows out(cols, fixedRows);
    const int columns = columnCount();
    if (cols <= 0) {
        while (next())
            out.addRow();
        return out;
    }
    auto batches = std::make_shared<TextBatches>(cols, maker);
    std::vector<std::unique_ptr<Shelf>> &spare = spareShelves();
    std::vector<std::unique_ptr<Shelf>> used;
    int rowsRead = 0;
    bool started = false;
    // Every shelf back to the spare ones, emptied but for its room (a few kept, not all a long list took).
    auto shelveAgain = [&] {
        for (std::unique_ptr<Shelf> &shelf : used) {
            if (spare.size() >= 32)
                break;
            shelf->rows.m_cells.clear();
            shelf->rows.m_bytes.clear();
            shelf->rows.m_variants.clear();
            shelf->rows.m_rows = 0;
            shelf->texts.clear();
            shelf->done.store(0);
            spare.push_back(std::move(shelf));
        }
        used.clear();
    };
    auto endReading = [&] {
        batches->progress.fetch_or(1, std::memory_order_release);
        batches->progress.notify_all();
        // What the text thread has not taken is made here; then every batch taken is waited for.
        batches->takeBatches();
        for (const std::unique_ptr<Shelf> &shelf : used) {
            while (shelf->done.load(std::memory_order_acquire) == 0)
                shelf->done.wait(0, std::memory_order_acquire);
        }
    };
    try {
        bool more = true;
        while (more) {
            std::unique_ptr<Shelf> shelf;
            if (!spare.empty()) {
                shelf = std::move(spare.back());
                spare.pop_back();
            } else {
                shelf = std::make_unique<Shelf>();
            }
            KeptRows &kept = shelf->rows;
            kept.m_columns = columns;
            kept.m_firstRow = rowsRead;
            // The first batch small, for the text thread to start early; the rest a few hundred rows each, larger
            // for very long lists; the last shelf takes every row left.
            const int wanted = used.empty() ? 64 : std::max(512, rowsRead / 16);
            const bool last = int(used.size()) == TextBatches::kSlots - 1;
            while ((last || kept.rows() < wanted) && (more = next()))
                keepRow(kept);
            if (kept.rows() == 0) {
                spare.push_back(std::move(shelf));
                break;
            }
            rowsRead += kept.rows();
            batches->shelves[used.size()] = shelf.get();
            used.push_back(std::move(shelf));
            batches->progress.fetch_add(2, std::memory_order_release);
            batches->progress.notify_all();
            if (!started && more) { // a list longer than a batch: the text thread joins
                started = true;
                textThread().start([batches] { batches->takeBatches(); });
            }
        }
    } catch (...) {
        endReading();
        shelveAgain();
        throw;
    }
    endReading();
    if (batches->error) {
        shelveAgain();
        std::rethrow_exception(batches->error);
    }
    QString *texts = out.addRows(rowsRead);
    for (const std::unique_ptr<Shelf> &shelf : used) {
        QList<QString> &made = shelf->texts;
        std::move(made.begin(), made.end(), texts);
        texts += made.size();
    }
    shelveAgain();
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// A kept row

ListRow::ListRow(const KeptRows &rows) : m_rows(&rows), m_last(size_t(std::max(0, rows.columns()))) {}

void ListRow::setRow(int row)
{
    m_row = row;
    m_cells = row >= 0 && row < m_rows->rows() && m_rows->columns() > 0
                  ? m_rows->m_cells.data() + size_t(row) * size_t(m_rows->columns())
                  : nullptr;
}

const KeptRows::Cell *ListRow::cell(int column) const
{
    if (!m_cells || column < 0 || column >= m_rows->columns())
        return nullptr;
    return m_cells + column;
}

const char *ListRow::bytes(const KeptRows::Cell &c) const
{
    return c.size < 0 ? nullptr : m_rows->m_bytes.data() + c.number;
}

QString ListRow::decoded(int column, const KeptRows::Cell &c) const
{
    const char *p = m_rows->m_bytes.data() + c.number;
    const int n = std::max(0, c.size);
    Last &l = m_last[size_t(column)];
    if (l.size == n && (n == 0 || std::memcmp(l.bytes, p, size_t(n)) == 0))
        return l.text;
    l.bytes = p;
    l.size = n;
    // An empty text is not a null one, as Qt's driver gives it.
    l.text = n == 0 ? QString(QLatin1String("")) : QString::fromUtf8(p, n);
    return l.text;
}

bool ListRow::isNull(int column) const
{
    const KeptRows::Cell *c = cell(column);
    if (!c)
        return true;
    if (c->kind == KeptRows::Kind::Variant)
        return m_rows->m_variants[size_t(c->number)].isNull();
    return c->kind == KeptRows::Kind::Null;
}

QVariant ListRow::value(int column) const
{
    const KeptRows::Cell *c = cell(column);
    if (!c)
        return QVariant();
    switch (c->kind) {
    case KeptRows::Kind::Integer: return QVariant(c->number);
    case KeptRows::Kind::Real: {
        double d;
        std::memcpy(&d, &c->number, sizeof d);
        return QVariant(d);
    }
    case KeptRows::Kind::Null: return QVariant(QMetaType::fromType<QString>());
    case KeptRows::Kind::Blob: return QVariant(QByteArray(bytes(*c), std::max(0, c->size)));
    case KeptRows::Kind::Text: return QVariant(decoded(column, *c));
    case KeptRows::Kind::Variant: return m_rows->m_variants[size_t(c->number)];
    }
    return QVariant();
}

QString ListRow::text(int column) const
{
    const KeptRows::Cell *c = cell(column);
    if (!c)
        return QString();
    switch (c->kind) {
    case KeptRows::Kind::Integer: return QString::number(c->number);
    case KeptRows::Kind::Real: {
        double d;
        std::memcpy(&d, &c->number, sizeof d);
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case KeptRows::Kind::Null: return QString();
    case KeptRows::Kind::Blob: return QString::fromUtf8(bytes(*c), std::max(0, c->size));
    case KeptRows::Kind::Text: return decoded(column, *c);
    case KeptRows::Kind::Variant: return Db::toText(m_rows->m_variants[size_t(c->number)]);
    }
    return QString();
}

qint64 ListRow::integer(int column) const
{
    const KeptRows::Cell *c = cell(column);
    if (c && c->kind == KeptRows::Kind::Integer)
        return c->number;
    return value(column).toLongLong();
}

bool ListRow::isBlank(int column) const
{
    if (const KeptRows::Cell *c = cell(column)) {
        switch (c->kind) {
        case KeptRows::Kind::Null: return true;
        case KeptRows::Kind::Integer:
        case KeptRows::Kind::Real: return false;
        case KeptRows::Kind::Text: {
            // Settled by the first character when it is a printable ASCII one, as most are.
            if (c->size <= 0)
                return true;
            const unsigned char first = static_cast<unsigned char>(m_rows->m_bytes[size_t(c->number)]);
            if (first > 0x20 && first < 0x7F)
                return false;
            break;
        }
        default: break;
        }
    }
    return Db::isBlank(value(column));
}
