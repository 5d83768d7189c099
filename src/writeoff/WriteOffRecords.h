#pragma once
// The write-off records: the records of one manager group in a date range (optionally of one department), the
// books of one record, and the undo of a whole record.

#include "Database.h"
#include "Money.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

struct WriteOffRecordFilter {
    qint64 groupId = 0;
    QDate from;             // first day, included
    QDate to;               // last day, included
    QString departmentCode; // empty: every department
};

struct WriteOffRecordRow {
    QString number;         // 核销记录编号
    QDateTime date;         // 核销日期
    QString departmentCode; // 核销部门代号
    QString departmentName; // 职能部门名称; empty when the department has no row
    QString operatorCode;   // 核销人
    QString operatorName;   // 员工档案.姓名; empty when the operator has no staff row
    int bookCount = 0;      // 核销数量
    Money issuedAmount;     // 开票金额

    // What the list shows for the department and the operator: the name, else the code.
    QString departmentText() const { return departmentName.isEmpty() ? departmentCode : departmentName; }
    QString operatorText() const { return operatorName.isEmpty() ? operatorCode : operatorName; }
};

// The group's records in the range, by record number. Records whose operator has no staff row (the super user)
// or whose department has no row are listed too.
QList<WriteOffRecordRow> QueryWriteOffRecords(const QSqlDatabase &db, const WriteOffRecordFilter &filter);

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
// and its lines are deleted. Refused, naming the book, when a book is in a later record, no longer in the state this write-off
// left it in, or issued again. Throws DbError when a statement fails (nothing is changed then).
WriteOffUndoResult UndoWriteOff(const QSqlDatabase &db, const QString &recordNumber);
