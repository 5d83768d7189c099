#pragma once
// The embedded SQLite database: the host's tables and the bill tables (schema), and the demo company (seed).

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace EmbeddedDatabase {
// Runs the schema / the demo seed from the program's resources, inside one transaction each.
void createSchema(QSqlDatabase db);
void seedDemo(QSqlDatabase db);
// Runs a script of statements that each end with ";" at the end of a line.
void runScript(QSqlDatabase db, const QString &script);
// Creates the demo database file with schema and seed; a failure leaves no file behind.
void createDemoFile(const QString &path);

// The version of the program's tables that a file made or brought up to date by this program carries (SQLite's
// user_version). A file marked 0 was made before the program marked its files: it is taken when it has the
// program's tables, and brought up to date.
inline constexpr int SchemaVersion = 1;
// The tables of the schema that every file of the program has, those of its earliest version included.
QStringList requiredTables();
// Checks that the file opened on db (path names it in messages) is one of the program's: a database with the
// program's tables and a version this program knows; a file of an earlier version is brought up to date, in one
// transaction. Throws DbError saying what the file is and what it lacks: another program's database, a file made
// by a newer version of this program, a file that is no database. Nothing is written to a file that is refused.
void checkAndUpgrade(QSqlDatabase db, const QString &path);
} // namespace EmbeddedDatabase
