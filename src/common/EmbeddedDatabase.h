#pragma once
// The embedded SQLite database: the host's tables and the bill tables (schema), and the demo company (seed).

#include <QSqlDatabase>
#include <QString>

namespace EmbeddedDatabase {
// Runs the schema / the demo seed from the program's resources, inside one transaction each.
void createSchema(QSqlDatabase db);
void seedDemo(QSqlDatabase db);
// Runs a script of statements that each end with ";" at the end of a line.
void runScript(QSqlDatabase db, const QString &script);
// Creates the demo database file with schema and seed; a failure leaves no file behind.
void createDemoFile(const QString &path);
} // namespace EmbeddedDatabase
