#pragma once
// Undoing an issue of bill books: the issue's books go back into stock and the record is deleted with all its
// lines, in one transaction. The books are read from the database, not from what a window shows.
//
// Refused, with nothing changed, when
//  - any book already has bill items (a bill of it was invoiced through the program);
//  - the issue was made with write-off at issue (its bills carry the issue's stamps, which the undo cannot
//    take back);
//  - a book is no longer issued under this record: its line was closed by a write-off or a return, the book
//    was issued again under a later record, or the book is not in the issued state any more.

#include "Database.h"

#include <QString>

enum class IssueUndoOutcome {
    Undone,          // books back in stock, lines and record deleted
    NoBooks,         // the record has no lines: nothing to do, nothing said
    RecordMissing,   // the record no longer exists (undone or changed meanwhile elsewhere)
    WriteOffAtIssue, // the issue wrote its books off at issue
    BookUsed,        // a book has bill items
    BookNotHeld,     // a book is no longer issued under this record
};

struct IssueUndoResult {
    IssueUndoOutcome outcome = IssueUndoOutcome::NoBooks;
    QString book;    // the book the refusal names
    QString message; // what the user is told; empty for NoBooks
};

// The question asked before the undo, from the record row the user chose.
QString IssueUndoQuestion(const QString &departmentName, const QString &recipient, const QString &issueDate,
                          const QString &bookCount);

// Checks and undoes the issue. Throws DbError when a statement fails (nothing is changed then).
IssueUndoResult UndoIssue(const QSqlDatabase &db, const QString &recordNumber);
