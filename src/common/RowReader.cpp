#include "RowReader.h"
#include "FlexGrid.h"
#include "GrowingRoom.h"
#include "KeptRoom.h"

#include <QDateTime>
#include <QLocale>
#include <QSqlDriver>
#include <QSqlRecord>
#include <QStringDecoder>
#include <QTime>
#include <QUuid>

#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

namespace {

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

namespace {
// How a value was read.
enum class Kind : unsigned char { Null, Integer, Real, Text, Blob };
} // namespace

// One value of the statement's current row as read.
struct ReadValue {
    Kind kind = Kind::Null;
    qint64 number = 0;           // a whole number; a real's bits
    const char *bytes = nullptr; // a text's or a blob's UTF-8 bytes; none where SQLite gave none
    int size = 0;

    double real() const
    {
        double d;
        std::memcpy(&d, &number, sizeof d);
        return d;
    }
};

namespace {
// The text of UTF-8 bytes as SQLite turns them into the driver's UTF-16: a leading byte order mark stays a character
// (QString::fromUtf8 drops it).
QString utf8Text(const char *bytes, qsizetype size)
{
    if (size >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0)
        return QStringDecoder(QStringDecoder::Utf8,
                              QStringDecoder::Flag::ConvertInitialBom)(QByteArrayView(bytes, size));
    return QString::fromUtf8(bytes, size);
}
} // namespace

const QString &DecodedTexts::text(int column, const char *bytes, int size)
{
    const int n = bytes ? std::max(0, size) : 0;
    Last &l = m_last[size_t(column)];
    if (l.set && l.bytes.size() == size_t(n) && (n == 0 || std::memcmp(l.bytes.data(), bytes, size_t(n)) == 0))
        return l.text;
    l.bytes.assign(n > 0 ? bytes : "", size_t(n));
    // An empty text is not a null one, as Qt's driver gives it.
    l.text = n == 0 ? QString(QLatin1String("")) : utf8Text(bytes, n);
    l.set = true;
    return l.text;
}

namespace {

// The values and texts of SqlQuery, from a value as read (none: no such column).

bool nullOf(const ReadValue *v)
{
    return !v || v->kind == Kind::Null;
}

QVariant valueOf(const ReadValue *v, int column, DecodedTexts &texts)
{
    if (!v)
        return QVariant();
    switch (v->kind) {
    case Kind::Integer: return QVariant(v->number);
    case Kind::Real: return QVariant(v->real());
    case Kind::Null: return QVariant(QMetaType::fromType<QString>());
    case Kind::Blob: return QVariant(QByteArray(v->bytes, v->bytes ? v->size : 0));
    case Kind::Text: return QVariant(texts.text(column, v->bytes, v->size));
    }
    return QVariant();
}

QString textOf(const ReadValue *v, int column, DecodedTexts &texts)
{
    if (!v)
        return QString();
    switch (v->kind) {
    case Kind::Integer: return QString::number(v->number);
    case Kind::Real: return QString::number(v->real(), 'g', QLocale::FloatingPointShortest);
    case Kind::Null: return QString();
    case Kind::Blob: return QString::fromUtf8(v->bytes, v->bytes ? v->size : 0);
    case Kind::Text: return texts.text(column, v->bytes, v->size);
    }
    return QString();
}

qint64 integerOf(const ReadValue *v, int column, DecodedTexts &texts)
{
    return v && v->kind == Kind::Integer ? v->number : valueOf(v, column, texts).toLongLong();
}

bool blankOf(const ReadValue *v, int column, DecodedTexts &texts)
{
    if (v) {
        switch (v->kind) {
        case Kind::Null: return true;
        case Kind::Integer:
        case Kind::Real: return false;
        case Kind::Text:
            // Settled by the first character when it is a printable ASCII one, as most are.
            if (!v->bytes || v->size <= 0)
                return true;
            if (static_cast<unsigned char>(v->bytes[0]) > 0x20 && static_cast<unsigned char>(v->bytes[0]) < 0x7F)
                return false;
            break;
        default: break;
        }
    }
    return Db::isBlank(valueOf(v, column, texts));
}

// A value as SQLite gives it: a text or blob by its bytes in SQLite's keeping, valid until the statement moves on.
void readSqliteValue(sqlite3_value *value, ReadValue &v)
{
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        v.kind = Kind::Integer;
        v.number = sqlite3_value_int64(value);
        break;
    case SQLITE_FLOAT: {
        const double d = sqlite3_value_double(value);
        v.kind = Kind::Real;
        std::memcpy(&v.number, &d, sizeof d);
        break;
    }
    case SQLITE_NULL: v.kind = Kind::Null; break;
    case SQLITE_BLOB:
        v.kind = Kind::Blob;
        v.bytes = static_cast<const char *>(sqlite3_value_blob(value));
        v.size = sqlite3_value_bytes(value);
        break;
    default:
        v.kind = Kind::Text;
        v.bytes = reinterpret_cast<const char *>(sqlite3_value_text(value));
        v.size = sqlite3_value_bytes(value);
        break;
    }
}

} // namespace

struct RowReader::Native {
    sqlite3 *db = nullptr;
    sqlite3_stmt *stmt = nullptr;
    QVariantList values; // bound at exec, in order
    bool firstPending = false;
    bool done = false;
    int columns = 0;
    mutable DecodedTexts texts;

    DbError failure() const { return Db::error(QString::fromUtf8(sqlite3_errmsg(db)), sqlite3_extended_errcode(db)); }

    // The current row's value of the column; false for no such column. The column's value is read through its
    // sqlite3_value: one call for the column, not one per question asked of it.
    bool read(int column, ReadValue &v) const
    {
        if (column < 0 || column >= columns)
            return false;
        readSqliteValue(sqlite3_column_value(stmt, column), v);
        return true;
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

RowReader::RowReader(const QSqlDatabase &db, const QString &sql) : m_use(db), m_dialect(dialectOf(db))
{
    // A lost connection first, as SqlQuery asks: one whose reopen failed is closed too, and the clerk is to read that
    // the server went away, not that nobody opened the connection.
    if (Db::connectionLost(db))
        throw Db::connectionLostError(db);
    if (!db.isOpen())
        throw DbError(QStringLiteral("数据库连接未打开"));
    if (sqlite3 *handle = static_cast<sqlite3 *>(Db::sqliteHandle(db))) {
        m_native = std::make_unique<Native>();
        m_native->db = handle;
        const QByteArray text = Db::embeddedStatement(sql).toUtf8();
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
        m_native->columns = sqlite3_column_count(m_native->stmt);
        m_native->texts.resize(m_native->columns);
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
    Db::checkOneStatement(n.db, n.stmt, QString::fromUtf8(sqlite3_sql(n.stmt)));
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
        return m_native->columns;
    return m_query->columnCount();
}

const QString *RepeatedConversion::keptText(const QString &text) const
{
    if (text.isEmpty())
        return nullptr;
    for (size_t i = 0; i < m_count; ++i) {
        const Kept &k = m_kept[i];
        if (k.value.typeId() != QMetaType::QString)
            continue;
        const QString &kept = *static_cast<const QString *>(k.value.constData());
        if (text.constData() == kept.constData() && text.size() == kept.size())
            return &k.text;
    }
    return nullptr;
}

bool RepeatedConversion::same(const QVariant &a, const QVariant &b)
{
    if (a.typeId() != b.typeId() || a.isNull() != b.isNull())
        return false;
    if (a.typeId() == QMetaType::QString) {
        // One text shared from the row above (the reader shares repeats), or two equal ones.
        const QString &x = *static_cast<const QString *>(a.constData());
        const QString &y = *static_cast<const QString *>(b.constData());
        return x.isNull() == y.isNull() && x.size() == y.size()
               && (x.constData() == y.constData() || QStringView(x) == QStringView(y));
    }
    if (a.typeId() == QMetaType::LongLong)
        return *static_cast<const qint64 *>(a.constData()) == *static_cast<const qint64 *>(b.constData());
    if (a.typeId() == QMetaType::Double) // the same number (a -0 is another one)
        return std::memcmp(a.constData(), b.constData(), sizeof(double)) == 0;
    return a == b;
}

// ---------------------------------------------------------------------------------------------------------------
// A list's texts

GridRows RowReader::readRows(int cols, int fixedRows, const RowTexts &texts, const EachRow &eachRow)
{
    GridRows out(cols, fixedRows);
    ListRow row(*this);
    // A row whose texts cannot be made fails the list once the statement is read to its end: a statement that fails
    // further on says so first.
    std::exception_ptr failed;
    while (next()) {
        ++row.m_row;
        if (failed)
            continue;
        try {
            texts(row, out.addRow());
            if (eachRow)
                eachRow(row);
        } catch (...) {
            failed = std::current_exception();
        }
    }
    if (failed)
        std::rethrow_exception(failed);
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// A list's rows kept as read, their texts made later

namespace {
// The room of the rows a list kept before, for the next list: a list of thousands of rows would fault in fresh
// pages at every refill.
struct StoredRoom {
    GrowingRoom<size_t> starts;
    GrowingRoom<char> bytes;
};
StoredRoom &spareStoredRoom()
{
    static StoredRoom room;
    return room;
}

// A kept value begins with its kind; a text or blob for which SQLite gave no bytes has this besides.
constexpr unsigned char kNoBytes = 0x8;

// Writes n at `to` in ten bytes at most; returns the end.
char *putCount(char *to, quint64 n)
{
    while (n >= 0x80) {
        *to++ = char(n | 0x80);
        n >>= 7;
    }
    *to++ = char(n);
    return to;
}

quint64 takeCount(const char *&p)
{
    quint64 n = 0;
    for (int shift = 0;; shift += 7) {
        const unsigned char c = static_cast<unsigned char>(*p++);
        n |= quint64(c & 0x7F) << shift;
        if (!(c & 0x80))
            return n;
    }
}

// The value that begins at p; p goes past it.
void takeValue(const char *&p, ReadValue &v)
{
    const unsigned char head = static_cast<unsigned char>(*p++);
    v.kind = Kind(head & 0x7);
    v.number = 0;
    v.bytes = nullptr;
    v.size = 0;
    switch (v.kind) {
    case Kind::Integer: {
        const quint64 n = takeCount(p); // a small number, negative or not, in few bytes
        v.number = qint64(n >> 1) ^ -qint64(n & 1);
        break;
    }
    case Kind::Real:
        std::memcpy(&v.number, p, sizeof v.number);
        p += sizeof v.number;
        break;
    case Kind::Text:
    case Kind::Blob:
        if (!(head & kNoBytes)) {
            v.size = int(takeCount(p));
            v.bytes = p;
            p += v.size;
        }
        break;
    case Kind::Null: break;
    }
}
} // namespace

// The rows' values, row after row, in one piece of bytes: each value its kind, then a whole number in as few bytes as
// it needs, a real's eight bytes, or a text's or blob's size and UTF-8 bytes. A row of a long list mostly holds a few
// short texts and many Nulls, a byte each.
class StoredRows final : public DeferredRowTexts {
public:
    StoredRows(int columns, int cols, RowTexts make) : m_columns(columns), m_cols(cols), m_make(std::move(make))
    {
        StoredRoom &spare = spareStoredRoom();
        m_starts = TakeKeptRoom(spare.starts);
        m_bytes = TakeKeptRoom(spare.bytes);
        m_texts.resize(columns);
    }
    ~StoredRows() override
    {
        StoredRoom &spare = spareStoredRoom();
        KeepRoom(m_starts, spare.starts);
        KeepRoom(m_bytes, spare.bytes);
    }
    StoredRows(const StoredRows &) = delete;
    StoredRows &operator=(const StoredRows &) = delete;

    // Keeps the statement's current row.
    void add(sqlite3_stmt *stmt)
    {
        *m_starts.extend(1) = m_bytes.size();
        for (int c = 0; c < m_columns; ++c) {
            ReadValue v;
            readSqliteValue(sqlite3_column_value(stmt, c), v);
            const size_t size = v.bytes ? size_t(std::max(0, v.size)) : 0;
            char *to = m_bytes.extend(1 + 10 + size); // its kind, a number or size, and its bytes
            *to = char(v.kind);
            switch (v.kind) {
            case Kind::Null: ++to; break;
            case Kind::Integer: to = putCount(to + 1, (quint64(v.number) << 1) ^ quint64(v.number >> 63)); break;
            case Kind::Real:
                std::memcpy(to + 1, &v.number, sizeof v.number);
                to += 1 + sizeof v.number;
                break;
            case Kind::Text:
            case Kind::Blob:
                if (!v.bytes) {
                    *to++ |= char(kNoBytes);
                    break;
                }
                to = putCount(to + 1, size);
                std::memcpy(to, v.bytes, size);
                to += size;
                break;
            }
            m_bytes.shrinkTo(to);
        }
    }

    int rows() const { return int(m_starts.size()); }
    int cols() const override { return m_cols; }

    void make(int row, QString *texts) const override
    {
        if (row < 0 || row >= rows())
            return;
        try {
            m_make(ListRow(*this, row), texts);
        } catch (...) {
            // Made at paint time: a text that cannot be made stays empty (the list's reading looked at every row).
        }
    }

    // The value of a column of a kept row; false for no such column.
    bool read(int row, int column, ReadValue &v) const
    {
        if (column < 0 || column >= m_columns)
            return false;
        // A row's columns are mostly read in their order: the next one is found from the one read last.
        const char *p = m_bytes.data();
        int at = 0;
        if (m_last.row == row && m_last.column <= column) {
            p += m_last.from;
            at = m_last.column;
        } else {
            p += m_starts[size_t(row)];
        }
        for (; at < column; ++at)
            takeValue(p, v);
        m_last = {row, column, size_t(p - m_bytes.data())};
        takeValue(p, v);
        return true;
    }

    DecodedTexts &texts() const { return m_texts; }
    std::vector<QString> &held() const { return m_held; }

private:
    int m_columns;
    int m_cols;
    RowTexts m_make;
    GrowingRoom<size_t> m_starts; // where each row begins in m_bytes
    GrowingRoom<char> m_bytes;
    struct Place {
        int row = -1;
        int column = 0;
        size_t from = 0;
    };
    mutable Place m_last; // the value read last
    mutable DecodedTexts m_texts;
    mutable std::vector<QString> m_held; // textRef's texts that are not texts' own
};

GridRows RowReader::readDeferred(int cols, int fixedRows, RowTexts makeRow, const EachRow &eachRow)
{
    if (!m_native || cols <= 0)
        return readRows(cols, fixedRows, makeRow, eachRow);
    Native &n = *m_native;
    auto stored = std::make_shared<StoredRows>(n.columns, cols, std::move(makeRow));
    std::exception_ptr failed;
    // Each row is looked at as kept, not read from the statement again.
    while (next()) {
        if (failed)
            continue;
        stored->add(n.stmt);
        if (eachRow) {
            try {
                eachRow(ListRow(*stored, stored->rows() - 1));
            } catch (...) {
                failed = std::current_exception();
            }
        }
    }
    if (failed)
        std::rethrow_exception(failed);
    GridRows out(cols, fixedRows);
    const int rows = stored->rows();
    out.addDeferredRows(rows, std::move(stored));
    return out;
}

bool ListRow::native(int column, ReadValue &v, const ReadValue *&found, DecodedTexts *&texts) const
{
    if (m_stored) {
        found = m_stored->read(m_row, column, v) ? &v : nullptr;
        texts = &m_stored->texts();
        return true;
    }
    if (!m_reader->m_native)
        return false;
    found = m_reader->m_native->read(column, v) ? &v : nullptr;
    texts = &m_reader->m_native->texts;
    return true;
}

bool ListRow::isNull(int column) const
{
    ReadValue v;
    const ReadValue *found;
    DecodedTexts *texts;
    return native(column, v, found, texts) ? nullOf(found) : m_reader->m_query->value(column).isNull();
}

QVariant ListRow::value(int column) const
{
    ReadValue v;
    const ReadValue *found;
    DecodedTexts *texts;
    return native(column, v, found, texts) ? valueOf(found, column, *texts) : m_reader->m_query->value(column);
}

QString ListRow::text(int column) const
{
    ReadValue v;
    const ReadValue *found;
    DecodedTexts *texts;
    return native(column, v, found, texts) ? textOf(found, column, *texts) : m_reader->m_query->text(column);
}

const QString &ListRow::textRef(int column) const
{
    ReadValue v;
    const ReadValue *found;
    DecodedTexts *texts;
    const bool read = native(column, v, found, texts);
    if (read && found && v.kind == Kind::Text)
        return texts->text(column, v.bytes, v.size);
    if (read && !found) {
        static const QString none;
        return none;
    }
    std::vector<QString> &heldTexts = m_stored ? m_stored->held() : m_reader->m_held;
    const size_t at = size_t(std::max(0, column));
    if (heldTexts.size() <= at)
        heldTexts.resize(at + 1);
    QString &held = heldTexts[at];
    held = read ? textOf(found, column, *texts) : m_reader->m_query->text(column);
    return held;
}

qint64 ListRow::integer(int column) const
{
    ReadValue v;
    const ReadValue *found;
    DecodedTexts *texts;
    return native(column, v, found, texts) ? integerOf(found, column, *texts)
                                           : m_reader->m_query->value(column).toLongLong();
}

bool ListRow::isBlank(int column) const
{
    ReadValue v;
    const ReadValue *found;
    DecodedTexts *texts;
    return native(column, v, found, texts) ? blankOf(found, column, *texts)
                                           : Db::isBlank(m_reader->m_query->value(column));
}

void ListRow::appendText(int column, ScratchText &to) const
{
    ReadValue v;
    const ReadValue *found;
    DecodedTexts *texts;
    if (native(column, v, found, texts) && found && v.kind == Kind::Text) {
        to.appendUtf8(v.bytes, v.bytes ? v.size : 0);
        return;
    }
    to.append(QStringView(text(column)));
}

ScratchText &ScratchText::appendUtf8(const char *bytes, qsizetype size)
{
    const qsizetype at = m_chars.size();
    m_chars.resize(at + size);
    char16_t *out = m_chars.data() + at;
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x80) {
            // Not ASCII: decoded whole, as the texts are (a leading byte order mark kept), into this room.
            QStringDecoder decode(QStringDecoder::Utf8,
                                  QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
            m_chars.resize(at + decode.requiredSpace(size));
            QChar *const from = reinterpret_cast<QChar *>(m_chars.data());
            const QChar *const end = decode.appendToBuffer(from + at, QByteArrayView(bytes, size));
            m_chars.resize(end - from);
            return *this;
        }
        out[i] = c;
    }
    return *this;
}

void RowCells::number(int col, qint64 n)
{
    if (m_texts) {
        m_texts[col] = SmallNumberText(n);
        return;
    }
    std::vector<qint64> &to = m_notes->numbersTo;
    if (to.size() <= size_t(col))
        to.resize(size_t(col) + 1, 0);
    to[size_t(col)] = std::max(to[size_t(col)], n);
}

void RowCells::Notes::finish()
{
    for (size_t c = 0; c < numbersTo.size(); ++c)
        if (numbersTo[c] > 0)
            widths.noteNumbers(int(c), 1, numbersTo[c]);
}

void AppendDayText(const ListRow &row, int column, QChar separator, ScratchText &to)
{
    ScratchText stored;
    row.appendText(column, stored);
    const QStringView s = stored.view();
    const auto digits = [&s](qsizetype from, qsizetype n) {
        int v = 0;
        for (qsizetype i = from; i < from + n; ++i) {
            if (s[i] < u'0' || s[i] > u'9')
                return -1;
            v = v * 10 + (s[i].unicode() - u'0');
        }
        return v;
    };
    if ((s.size() == 10 || (s.size() == 19 && s[10] == u' ' && s[13] == u':' && s[16] == u':')) && s[4] == u'-'
        && s[7] == u'-' && QDate::isValid(digits(0, 4), digits(5, 2), digits(8, 2))
        && (s.size() == 10 || QTime::isValid(digits(11, 2), digits(14, 2), digits(17, 2)))) {
        to.append(s.mid(0, 4)).append(QStringView(&separator, 1)).append(s.mid(5, 2));
        to.append(QStringView(&separator, 1)).append(s.mid(8, 2));
        return;
    }
    const QDateTime at = Db::toDateTime(row.value(column));
    if (at.isValid()) {
        const QString day = at.toString(QStringLiteral("yyyy-MM-dd"));
        to.append(QStringView(day).mid(0, 4)).append(QStringView(&separator, 1)).append(QStringView(day).mid(5, 2));
        to.append(QStringView(&separator, 1)).append(QStringView(day).mid(8, 2));
    }
}

namespace {
class ListTexts final : public DeferredRowTexts {
public:
    ListTexts(int cols, std::function<void(int, RowCells &)> cells) : m_cols(cols), m_cells(std::move(cells)) {}
    int cols() const override { return m_cols; }
    void make(int row, QString *texts) const override
    {
        RowCells out(texts);
        m_cells(row, out);
    }

private:
    int m_cols;
    std::function<void(int, RowCells &)> m_cells;
};
} // namespace

GridRows DeferredListRows(int cols, int count, std::function<void(int row, RowCells &out)> cells, ListWidths *widths)
{
    GridRows rows(cols);
    if (widths) {
        RowCells::Notes notes(*widths);
        for (int i = 0; i < count; ++i) {
            RowCells out(notes);
            cells(i, out);
        }
        notes.finish();
    }
    rows.addDeferredRows(count, std::make_shared<ListTexts>(cols, std::move(cells)));
    return rows;
}
