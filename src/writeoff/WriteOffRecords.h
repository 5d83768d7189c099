#pragma once
// The write-off records: the records of one manager group in a date range (optionally of one department), the
// books of one record, and the undo of a whole record.

#include "Database.h"
#include "GridFit.h"
#include "IssueRecordsQuery.h"
#include "Money.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

// The records list's columns.
namespace WriteOffRecordColumns {
enum { Number, Record, Date, Department, Operator, Books, IssuedAmount, Count_ };
}

// The statement of the group's records in the range (group, first day, day after the last, and with byDepartment the
// department bound in that order), by record number.
QString WriteOffRecordListSql(const Dialect &dialect, bool byDepartment);

// The group's records in the range as the records list shows them: 序, the number, the date as "yyyy/MM/dd", the
// department and the operator (each the name, else the code), the count and the issued amount. Records whose
// operator has no staff row (the super user) or whose department has no row are listed too. A row's texts are made
// when it is painted or read; with widths, the widths of its columns are noted as it is read. With foundRow, the list's
// row (from 0) of the record numbered `find` goes there, -1 when it is not listed.
GridRows ReadWriteOffRecordList(const QSqlDatabase &db, const RecordListFilter &filter, ListWidths *widths = nullptr,
                                const QString &find = {}, int *foundRow = nullptr);
// How the records list's columns grow (columns 0 to 4 to their widest text, plus 150 twips; never narrower), in that
// measure, with the grid's heading noted: it takes part in the widths as the rows do (see FillRecordListGrid).
ListWidths WriteOffRecordListWidths(const FlexGridModel &grid, const TextWidthTwips &measure);

struct WriteOffRecordBook {
    QString typeName;     // from the bill types (one row per code)
    QString bookNumber;   // 入库单编号
    QString stockInTime;  // 入库时间 as the system writes a date and time
    QString firstNumber;  // 起始编号
    QString lastNumber;   // 终止编号
    int writtenOff = 0;   // 核销份数
    int issued = 0;       // 开票份数
    int voided = 0;       // 作废份数
    int unused = 0;       // 未用份数
    int unpaid = 0;       // 预开份数
    QString unpaidAmount; // 预开金额合计 "0.00", "0" when Null
    QString issuedAmount; // 开票金额合计 "0.00", "0" when Null

    QString rangeText() const { return firstNumber + QLatin1Char('-') + lastNumber; }
};

// The books of one record, by book number; a book whose type code matches no type is left out.
QList<WriteOffRecordBook> QueryWriteOffRecordBooks(const QSqlDatabase &db, const QString &recordNumber);

// ---------------------------------------------------------------------------------------------------------------
// Undo.

enum class WriteOffUndoOutcome {
    Undone,
    NoBooks,       // the record has no lines: nothing to do
    RecordMissing, // the record is gone (undone elsewhere meanwhile)
    LaterWriteOff, // a book has a line in a later write-off record
    StateChanged,  // a book is no longer in the state this write-off left it in
    IssuedAgain,   // a book has an open issue line (it was issued again)
};

struct WriteOffUndoResult {
    WriteOffUndoOutcome outcome = WriteOffUndoOutcome::NoBooks;
    QString book;    // the book a refusal names
    QString message; // what the user is told
};

// The question asked before the undo.
QString WriteOffUndoQuestion(int bookCount);

// Undoes what the record's write-off changed, driven by its own lines, in one transaction: the issue lines it
// closed (on the record's date), the bills it stamped (those carrying its number in 核销记录号; for a record
// written before bills carried one, the unnumbered bills of its date and operator), the bills it voided
// ("核销时作废" on the record's date, among those) are reverted, the books go back to '领用', and the record
// and its lines are deleted. Refused, naming the book, when a book is in a later record, no longer in the state
// this write-off left it in, or issued again. Throws DbError when a statement fails (nothing is changed then).
WriteOffUndoResult UndoWriteOff(const QSqlDatabase &db, const QString &recordNumber);
