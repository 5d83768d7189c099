#pragma once
// The tests' run of the SQL Server dialect on the embedded database.
//
// With BILLS_SQL_DIALECT=sqlserver in the environment, a test process gives its embedded databases the SQL Server
// dialect's statement texts and runs each through the few changes SQLite needs (SqlServerTextOnEmbedded). With
// BILLS_SQL_RECORD naming a folder, every distinct statement text the program prepares is also written there, as
// the program wrote it, one JSON text a line, in a file of the process's own; CI parses them as T-SQL.

#include <QString>

// The embedded database's form of a SQL Server statement text:
//   SELECT TOP n …          → SELECT … LIMIT n (at the end of that SELECT, also inside parentheses)
//   a join Dialect::concat wrote with + (and only such a one) → the same parts joined with ||
//   LEN(…)                  → length(…)
//   SAVE TRANSACTION x      → SAVEPOINT x
//   ROLLBACK TRANSACTION x  → ROLLBACK TO SAVEPOINT x
//   WITH (UPDLOCK, HOLDLOCK) → dropped
//   N'…'                    → '…'
//   decimal(p,s)            → REAL (as the SQLite dialect casts)
// Nothing inside a text literal, a quoted name or a comment is changed. A text it cannot map (a TOP in a SELECT
// followed by UNION) comes back as it was, so that the embedded database refuses it.
QString SqlServerTextOnEmbedded(const QString &text);

// Tells the mapping of a join that Dialect::concat wrote: its SQL Server text and its embedded form.
void NoteSqlServerJoin(const QString &sqlServerText, const QString &embeddedText);

// Installs the emulation (and the recording) as the environment says; does nothing without BILLS_SQL_DIALECT.
// Every test executable calls it before main.
void InstallDialectEmulationFromEnvironment();

// True while the SQL Server dialect is emulated in this process.
bool DialectEmulationOn();

// Statements run while one of these lives are the test's own (building its database, fixtures, checks written for
// SQLite): mapped as any other, but not recorded.
class UnrecordedStatements {
public:
    UnrecordedStatements();
    ~UnrecordedStatements();
    UnrecordedStatements(const UnrecordedStatements &) = delete;
    UnrecordedStatements &operator=(const UnrecordedStatements &) = delete;
};
