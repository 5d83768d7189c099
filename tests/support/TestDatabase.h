#pragma once
// A fresh SQLite database for one test: the full schema, no rows unless the test adds them (or the demo
// seed when asked). It can be installed as the session's shared connection.

#include "DialectEmulation.h"

#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <initializer_list>
#include <memory>

class TestDatabase {
public:
    enum Content { SchemaOnly, DemoSeed };
    explicit TestDatabase(Content content = SchemaOnly);
    ~TestDatabase();

    QSqlDatabase db() const;
    QString path() const { return m_path; }
    // "Provider=SQLite;Data Source='<path>'".
    QString connectionString() const;
    // Runs one statement with bound values; fails the test (throws) on error.
    void exec(const QString &sql, std::initializer_list<QVariant> values = {});
    // Number of rows a scalar query returns as its first value.
    QVariant scalar(const QString &sql, std::initializer_list<QVariant> values = {});

    // Makes the embedded database (user settings with no server) point at this file and opens the session's
    // shared connection on it.
    void installAsSession();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    QString m_name;
};

// Settings in a private folder for the test process, with DBConfig empty.
void UseIsolatedSettings();

// The session as at the start of the process: nobody logged in, no connection strings, the shared connection let go.
void ResetSession();
