#pragma once
// Reading the rows of a list query: the one reader every window list fills from.
//
// Why not Qt SQL here. Everything else in the program talks to the database through Qt SQL (SqlQuery), and so does
// this reader on SQL Server. On the embedded SQLite database, though, Qt's driver costs more than the query itself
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

#include "Database.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <initializer_list>
#include <memory>

class RowReader;

// A conversion of a column's values that a list makes for each row (a date into its shown form, an amount into its
// text), kept for the next row: a value repeated from the row above, as lists repeat many, is converted once.
class RepeatedConversion {
public:
    template <typename Convert>
    const QString &operator()(const QVariant &value, Convert convert)
    {
        if (!m_set || !same(value)) {
            m_value = value;
            m_text = convert(value);
            m_set = true;
        }
        return m_text;
    }

private:
    bool same(const QVariant &value) const;
    QVariant m_value;
    QString m_text;
    bool m_set = false;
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
    bool isNull(int column) const;
    // The value as SqlQuery::value gives it.
    QVariant value(int column) const;
    // The text as SqlQuery::text gives it: Null as empty text, numbers as QVariant writes them.
    QString text(int column) const;
    // A whole number: value(column).toLongLong().
    qint64 integer(int column) const;
    // Null, or a text of blanks only (as QString::trimmed sees them): what the lists take for "not set".
    bool isBlank(int column) const;

    // True when the rows come through SQLite's own interface (the embedded database).
    bool native() const { return m_native != nullptr; }
    const Dialect &dialect() const { return m_dialect; }

private:
    struct Native;
    Dialect m_dialect;
    std::unique_ptr<Native> m_native;
    std::unique_ptr<SqlQuery> m_query; // any other database
};
