#pragma once
// One database file as the program's connection reads it and as a benchmark's hand-written statements read it
// (a bare SQLite connection), both read-only: the tests that check a benchmark's baseline lists the program's rows.

#include <QSqlDatabase>
#include <QString>
#include <sqlite3.h>

struct BaselineConnections {
    QSqlDatabase db;
    sqlite3 *raw = nullptr;
    explicit BaselineConnections(const QString &path)
    {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("baselines"));
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        db.open();
        sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    }
    ~BaselineConnections()
    {
        sqlite3_close(raw);
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("baselines"));
    }
    BaselineConnections(const BaselineConnections &) = delete;
    BaselineConnections &operator=(const BaselineConnections &) = delete;
};
