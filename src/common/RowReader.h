#pragma once
// Reading the rows of a list query: the one reader every window list fills from.
//
// Why not Qt SQL here. Everything else in the program talks to the database through SqlQuery (Qt SQL on the embedded
// database, the ODBC interface on SQL Server), and so does this reader on SQL Server. On the embedded SQLite
// database, though, Qt's driver costs more than the query itself
// for the long lists: each row is fetched into a cache of QVariants, every text is converted to UTF-16 inside
// SQLite (one allocation per value) and copied again into a QString, and each value is read back through a
// QVariant. A list of 5,000 rows spent as long in that as in the statement. So on SQLite the reader steps the
// statement through SQLite's own interface, on the very connection Qt opened (QSqlDriver::handle(); the Qt driver
// links the system's SQLite library, the same one this program links), and decodes each text once from UTF-8,
// a text equal to the one above it in its column shared instead of decoded again (lists repeat texts a lot).
//
// What stays as everywhere else: values are bound, never put into the statement's text, and go through
// Dialect::toDb first; the statement runs on the shared connection, inside its transaction when one is open, and
// waits for a lock for the connection's busy time-out; every failure is a DbError with the texts SqlQuery gives
// (a lock never had is DbText::Busy). The values are the ones Qt's driver gives: value() is what
// SqlQuery::value() returns (whole numbers as qint64, reals as double, texts as QString, Null as a null QString
// variant, blobs as QByteArray) and text() what SqlQuery::text() returns.
//
// A reader lives for one list: it must not outlive the connection it reads.
//
// On the embedded database a list's rows' values are kept as read and each row's texts made when the row is first
// painted or read (ReadListRows): a list of thousands of rows makes the texts of the page it shows.

#include "Database.h"
#include "GridFit.h"

#include <QSqlDatabase>
#include <QString>
#include <QVarLengthArray>
#include <QVariant>
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class RowReader;
class ListRow;
class StoredRows;
struct ReadValue;

// The texts a reader last decoded, one per column, so that a text equal to the one above it in its column is shared,
// not decoded again (lists repeat texts a lot).
class DecodedTexts {
public:
    void resize(int columns) { m_last.resize(size_t(std::max(0, columns))); }
    // The text of those UTF-8 bytes (none: an empty text) in that column, valid until the column's next text.
    const QString &text(int column, const char *bytes, int size);

private:
    struct Last {
        std::string bytes;
        QString text;
        bool set = false;
    };
    std::vector<Last> m_last;
};

// Writes one row's texts (cols of them) from the row.
using RowTexts = std::function<void(const ListRow &row, QString *texts)>;
// Looks at each row as it is read (its widths noted, where the texts are made later).
using EachRow = std::function<void(const ListRow &row)>;

// Characters made for measuring alone (ListWidths::noteChars), in room kept from one text to the next.
class ScratchText {
public:
    ScratchText &clear()
    {
        m_chars.clear();
        return *this;
    }
    ScratchText &append(QStringView text)
    {
        m_chars.append(text.utf16(), text.size());
        return *this;
    }
    ScratchText &append(QLatin1StringView text)
    {
        for (const char c : text)
            m_chars.append(char16_t(static_cast<unsigned char>(c)));
        return *this;
    }
    // UTF-8 bytes.
    ScratchText &appendUtf8(const char *bytes, qsizetype size);
    QStringView view() const { return QStringView(m_chars.constData(), m_chars.size()); }

private:
    QVarLengthArray<char16_t, 128> m_chars;
};

// A conversion of a column's values that a list makes for each row (a date into its shown form, an amount into its
// text), kept for the next rows: a value repeated from the row above, as lists repeat many, is converted once.
// A column that alternates between a few values (a used bill's amount and an unused one's 0) keeps that many of
// them with their texts. A Null is kept apart from the other values: a column that is Null on every other row (a
// date only some rows have) converts its other value once too.
class RepeatedConversion {
public:
    // kept: how many of the last distinct values are kept with their texts.
    explicit RepeatedConversion(int kept = 1) : m_kept(size_t(std::max(1, kept))) {}

    // The same for a column of a list's row: a text the reader shares with the value converted last is that value
    // (the reader shares a text repeated from a row above), told without reading the value.
    template <typename Convert>
    const QString &operator()(const ListRow &row, int column, Convert convert);

    template <typename Convert>
    const QString &operator()(const QVariant &value, Convert convert)
    {
        if (value.isNull()) {
            if (!m_nullSet || m_nullType != value.typeId()) {
                m_nullType = value.typeId();
                m_nullText = convert(value);
                m_nullSet = true;
            }
            return m_nullText;
        }
        for (size_t i = 0; i < m_count; ++i)
            if (same(m_kept[i].value, value))
                return m_kept[i].text;
        Kept &k = m_kept[m_next];
        if (++m_next == m_kept.size())
            m_next = 0;
        if (m_count < m_kept.size())
            ++m_count;
        k.value = value;
        k.text = convert(value);
        return k.text;
    }

private:
    struct Kept {
        QVariant value;
        QString text;
    };
    static bool same(const QVariant &a, const QVariant &b);
    // The kept text of that very text, shared: the same value. An empty text tells nothing (Null reads as one).
    const QString *keptText(const QString &text) const;
    std::vector<Kept> m_kept; // a ring, m_next the slot the next new value takes
    size_t m_count = 0;
    size_t m_next = 0;
    int m_nullType = 0;
    QString m_nullText;
    bool m_nullSet = false;
};

// The reader's current row as a list's texts are made from it: the same values and texts as the reader gives, and
// the row's place in the list. A row kept for its texts to be made later (ReadListRows) is read through a ListRow the
// same way.
class ListRow {
public:
    explicit ListRow(const RowReader &reader) : m_reader(&reader) {}
    // The list's row number of the current row, counted from 0.
    int row() const { return m_row; }

    // The values and texts as the reader's own accessors give them.
    bool isNull(int column) const;
    QVariant value(int column) const;
    QString text(int column) const;
    const QString &textRef(int column) const;
    qint64 integer(int column) const;
    bool isBlank(int column) const;
    // Appends the column's text, as text() gives it, to characters made for measuring.
    void appendText(int column, ScratchText &to) const;

private:
    friend class RowReader;
    friend class StoredRows;
    explicit ListRow(const StoredRows &stored, int row) : m_stored(&stored), m_row(row) {}
    // The column's value as SQLite gave it (found: none for no such column), with the texts that decode it; false
    // where the reader reads through SqlQuery.
    bool native(int column, ReadValue &v, const ReadValue *&found, DecodedTexts *&texts) const;

    const RowReader *m_reader = nullptr;
    const StoredRows *m_stored = nullptr;
    int m_row = -1;
};

class RowReader {
public:
    // Prepares the statement; throws DbError.
    RowReader(const QSqlDatabase &db, const QString &sql);
    ~RowReader();
    RowReader(const RowReader &) = delete;
    RowReader &operator=(const RowReader &) = delete;

    RowReader &bind(const QVariant &value); // positional, in order
    RowReader &bindAll(std::initializer_list<QVariant> values);
    // Runs the statement with the values bound so far; throws DbError.
    void exec();
    // The next row; false after the last. Throws DbError when reading fails midway.
    bool next();

    int columnCount() const;
    bool isNull(int column) const { return ListRow(*this).isNull(column); }
    // The value as SqlQuery::value gives it.
    QVariant value(int column) const { return ListRow(*this).value(column); }
    // The text as SqlQuery::text gives it: Null as empty text, numbers as QVariant writes them.
    QString text(int column) const { return ListRow(*this).text(column); }
    // The same text without a copy: valid until the column is read again or the reader moves on.
    const QString &textRef(int column) const { return ListRow(*this).textRef(column); }
    // A whole number: value(column).toLongLong().
    qint64 integer(int column) const { return ListRow(*this).integer(column); }
    // Null, or a text of blanks only (as QString::trimmed sees them): what the lists take for "not set".
    bool isBlank(int column) const { return ListRow(*this).isBlank(column); }

    // Every row left (after exec; the first included) made into cols texts each, ready for a grid with fixedRows
    // fixed rows, each row's texts made by makeRow when they are first read (on the embedded database; elsewhere at
    // once), from the row's values kept as read; eachRow looks at every row as it is read. See ReadListRows. Throws
    // DbError as next() does.
    GridRows readDeferred(int cols, int fixedRows, RowTexts makeRow, const EachRow &eachRow);

    // True when the rows come through SQLite's own interface (the embedded database).
    bool native() const { return m_native != nullptr; }

private:
    struct Native;
    ConnectionUse m_use; // the embedded database's handle stays open while the reader reads it
    Dialect m_dialect;
    std::unique_ptr<Native> m_native;
    std::unique_ptr<SqlQuery> m_query;   // any other database
    mutable std::vector<QString> m_held; // textRef's texts that are not the reader's own
    GridRows readRows(int cols, int fixedRows, const RowTexts &texts, const EachRow &eachRow);
    friend class ListRow;
};

template <typename Convert>
const QString &RepeatedConversion::operator()(const ListRow &row, int column, Convert convert)
{
    // A Null of the column is the Null converted before: a column's Nulls are all of the column's one type.
    if (m_nullSet && row.isNull(column))
        return m_nullText;
    if (const QString *kept = keptText(row.textRef(column)))
        return *kept;
    return (*this)(row.value(column), convert);
}

// Where a list's one routine for a row's cells writes them: into the row's texts when the row is made (painted or
// read), or, as the list is read, into the widths of the columns the list widens, without making the texts the row
// has alone. So a column's width follows from the very code that makes its text. See ReadListRows.
class RowCells {
public:
    // The widths noted as a list is read, with what they keep from row to row.
    struct Notes {
        explicit Notes(ListWidths &widths) : widths(widths) {}
        ListWidths &widths;
        ScratchText scratch;
        std::vector<qint64> numbersTo; // by column: the largest row number noted (SmallNumberText), 0 for none
        // Notes the row numbers (once for the whole list, measured as their digits).
        void finish();
    };
    // Making a row's texts.
    explicit RowCells(QString *texts) : m_texts(texts) {}
    // Noting a row's widths.
    explicit RowCells(Notes &notes) : m_notes(&notes) {}

    // A text the list shares from row to row (a name, a converted date), made or noted.
    void text(int col, const QString &text)
    {
        if (m_texts)
            m_texts[col] = text;
        else
            m_notes->widths.noteText(col, text);
    }
    // The text make() gives, asked for only when the row is made or the column measured.
    template <typename Make>
    void made(int col, Make make)
    {
        if (m_texts)
            m_texts[col] = make();
        else if (m_notes->widths.measures(col))
            m_notes->widths.noteText(col, make());
    }
    // The text of a statement's column, as row.text(column) gives it.
    void column(int col, const ListRow &row, int column)
    {
        if (m_texts) {
            m_texts[col] = row.text(column);
        } else if (m_notes->widths.measures(col)) {
            row.appendText(column, m_notes->scratch.clear());
            m_notes->widths.noteChars(col, m_notes->scratch.view());
        }
    }
    // A whole number counted from 1 (a row number), as SmallNumberText writes it.
    void number(int col, qint64 n);
    // A text built of pieces: build(chars) appends them to the characters given.
    template <typename Build>
    void built(int col, Build build)
    {
        if (!m_texts && !m_notes->widths.measures(col))
            return;
        ScratchText own;
        ScratchText &chars = m_texts ? own : m_notes->scratch.clear();
        build(chars);
        if (m_texts)
            m_texts[col] = chars.view().toString();
        else
            m_notes->widths.noteChars(col, chars.view());
    }

private:
    QString *m_texts = nullptr;
    Notes *m_notes = nullptr;
};

// Appends the day of a date column as "yyyy", separator, "MM", separator, "dd": from the stored text's own digits
// when it is a date as the program stores them ("yyyy-MM-dd", with " HH:mm:ss" or without), else from the date and
// time its value reads as (nothing when none).
void AppendDayText(const ListRow &row, int column, QChar separator, ScratchText &to);

// The rows of a list kept as read elsewhere: `count` rows whose texts cells(row, out) makes (row from 0) when a row is
// first painted or read; cells must own what it uses (a list shared by value). With widths, the same cells notes every
// row's widths as the rows are added.
GridRows DeferredListRows(int cols, int count, std::function<void(int row, RowCells &out)> cells,
                          ListWidths *widths = nullptr);

// A list's rows from the reader's rows (after exec), each row's texts made by cells(row, out, state) when it is first
// painted or read (RowCells out making them), with one State for the whole list, made fresh; it must own what it uses.
// With widths, the same cells(row, out, state) notes the widths of each row as it is read (out noting them), with a
// State of its own. also, when given, looks at each row as it is read as well. Where the reader does not keep rows
// (not on the embedded database), the texts are made at once.
template <typename State, typename Cells>
GridRows ReadListRows(RowReader &q, int cols, Cells cells, ListWidths *widths, int fixedRows = 1,
                      const EachRow &also = {})
{
    std::optional<RowCells::Notes> notes;
    if (widths)
        notes.emplace(*widths);
    State noteState = State();
    GridRows rows = q.readDeferred(
        cols, fixedRows,
        [cells, state = State()](const ListRow &row, QString *texts) mutable {
            RowCells out(texts);
            cells(row, out, state);
        },
        widths || also ? EachRow([&](const ListRow &row) {
            if (notes) {
                RowCells out(*notes);
                cells(row, out, noteState);
            }
            if (also)
                also(row);
        })
                       : EachRow());
    if (notes)
        notes->finish();
    return rows;
}
