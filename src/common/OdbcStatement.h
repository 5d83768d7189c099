#pragma once
// A statement on a SQL Server connection, run through the ODBC interface on the very connection Qt opened.
//
// Why not Qt's ODBC driver here. Qt 6.4's driver binds a text as a narrow one (SQL_C_CHAR, VARCHAR on the wire)
// whenever the ODBC driver is FreeTDS, and offers no setting to change that. The server then converts each text to
// the code page of the database's collation: on a database whose collation is not Chinese every Chinese value is
// stored as "?", and characters outside GBK are lost even on a Chinese one. So SqlQuery runs its statements on a SQL
// Server connection through this class: texts are bound as UTF-16 (SQL_C_WCHAR, NVARCHAR on the wire), other values
// with their own ODBC types (a Null keeps its type), and the rows are read forward only, column by column.
//
// It works on the connection's handle (QSqlDriver::handle()), so a Transaction's begin, commit and rollback, which Qt
// makes on that handle, take in these statements too. A failed fetch is told apart from the end of the rows, and
// results the caller did not read (a second result set) are an error, not dropped. A failure that lost the connection
// (the server went away) is DbText::ConnectionLost, and the connection is marked lost (Db::connectionLost).

#include "Database.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

class OdbcStatement {
public:
    // The statement of a SQL Server connection opened by Qt's ODBC driver; throws DbError when it cannot be had.
    explicit OdbcStatement(const QSqlDatabase &db);
    ~OdbcStatement();
    OdbcStatement(const OdbcStatement &) = delete;
    OdbcStatement &operator=(const OdbcStatement &) = delete;

    // Runs a plain batch without values to its end (a session setting, a savepoint): the one way such a text goes to
    // the server, outside any cursor or procedure call. Throws DbError.
    static void execBatch(const QSqlDatabase &db, const QString &sql);
    // True when the driver holds the connection for dead (its socket closed or broken).
    static bool connectionDead(const QSqlDatabase &db);
    // The statements of the connection that still have rows or results left to read.
    static int openStatements(const QSqlDatabase &db);

    // The text of the statement the next exec() runs; ends any rows left.
    void prepare(const QString &sql);
    // The values of the next exec(), in order.
    void bind(const QVariant &value) { m_values << value; }
    // Runs the statement with the values bound since the last run; throws DbError.
    void exec();
    // The next row into value(); false after the last, when the statement is ended; throws DbError when the fetch
    // fails (the statement is ended then too).
    bool next();
    // Ends the statement's rows (the connection is then free for the next statement); the current row's values stay.
    void finish();
    // The same after the first row: when that row was the only one, the end is read as next() reads it (so that an
    // error the server sent after it throws, and no cancel goes to the server); otherwise the rows left are dropped.
    void finishAfterFirst();

    int columnCount() const { return int(m_names.size()); }
    QVariant value(int column) const { return column >= 0 && column < m_row.size() ? m_row.at(column) : QVariant(); }
    int rowsAffected() const { return m_rowsAffected; }
    // True while the connection the statement was made on is still open: a closed one took its statements along
    // (its generation changed when it closed, even where a new connection got the old handle's address).
    bool connectionAlive() const;

private:
    DbError failure(short handleType, void *handle) const;
    void describeColumns();
    void readRow();
    // The next row's fetch: false after the last (the end read as readEnd reads it); throws DbError, the statement
    // ended, when it fails or the connection is gone.
    bool fetch();
    // After the last row: reads what the server sent after it (throwing its error) and ends the statement.
    void readEnd();

    void setOpen(bool open);

    ConnectionUse m_use;
    QSqlDatabase m_db;
    void *m_dbc = nullptr;
    const void *m_driver = nullptr; // the connection's driver object
    quint64 m_generation = 0;       // Db::connectionGeneration when the statement was made
    void *m_stmt = nullptr;
    QString m_sql;
    QVariantList m_values;
    QStringList m_names;
    QList<short> m_types; // each column's ODBC type
    QVariantList m_row;
    int m_rowsAffected = -1;
    bool m_open = false; // the statement has rows (or results) left to read
};
