#pragma once
// What the issue records window lists: the issues of one bill-manager group in a date range (optionally of one
// department), and the books of one issue with their state; and how both lists fill their grids. The write-off
// records window lists its records by the same filter and fills its books the same way.

#include "Database.h"
#include "GridFit.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

class FlexGridModel;
class RowReader;

struct RecordListFilter {
    qint64 groupId = 0;
    QDate from;             // first day, included
    QDate to;               // last day, included
    QString departmentCode; // empty: every department
    // The list the records replace: its rows go once the statement has answered, so that the new rows take their
    // room instead of faulting in fresh pages beside them.
    FlexGridModel *formerList = nullptr;
};

// The end of a records list's statement: its table's (or alias's) 管理人ID, the day range of its date column and,
// with byDepartment, its department column, each bound in that order, and the order by its number column.
QString RecordListConditions(const Dialect &dialect, const QString &table, const QString &date,
                             const QString &department, const QString &number, bool byDepartment);
// Runs such a statement with the filter's values bound; then the filter's former list is emptied.
void ExecRecordList(RowReader &q, const RecordListFilter &filter);

// The records list's columns.
namespace IssueRecordColumns {
enum { Number, Record, Date, Department, Recipient, Books, FaceValue, Count_ };
}

// The group's issues in the range, by record number, as the records list shows them: 序, the number, the date as
// "yyyy/MM/dd", the department's name, the recipient (the name, or the code when there is no name), the count as
// stored and the face value "#0.00" (empty when Null). A row's texts are made when it is painted or read; with
// widths, the widths of its columns are noted as it is read. An issue whose recipient has no staff row is listed
// with or without the department filter; one whose department is not in 职能部门new is not listed.
GridRows ReadIssueRecordList(const QSqlDatabase &db, const RecordListFilter &filter, ListWidths *widths = nullptr);

struct IssueBookRow {
    qint64 lineId = 0;   // 票据领用清单.ID
    QString typeName;    // from the combined bill types
    QString bookNumber;  // 入库单编号
    QString stockInTime; // 票据入库单.入库时间 as stored
    QString numberRange; // 起始编号-终止编号 of the book
    QString billCount;   // 领用份数 as stored
    QString firstNumber; // 票据领用清单.起始编号
    QString amount;      // 票据领用清单.金额 as stored, "0" when Null
    QString state;       // "使用中" while the line is open, else "已核销并归还"
};

// The books of one issue, by book number. A book whose type code is neither a bill type nor a custom format
// managed as bills is left out.
// The first number of an issue line as the book writes its numbers: the issue stores it as a number ("101"), which
// gets the leading zeros of the book's first number back ("00000101"). Any other text stays as it is.
QString IssuedFirstNumberText(const QString &stored, const QString &bookFirstNumber);

QList<IssueBookRow> QueryIssueRecordBooks(const QSqlDatabase &db, const QString &recordNumber);

// Margin added to a text's width when a column grows to hold it.
constexpr int kIssueRecordsColumnMargin = 110;

// The grids' header rows (one fixed row, no fixed column, headers centred, data alignments as listed) and
// column widths that hold the header texts.
void SetupIssueRecordGrid(FlexGridModel &grid, const TextWidthTwips &textWidth);
void SetupIssueBookGrid(FlexGridModel &grid, const TextWidthTwips &textWidth);
// How the records list's columns grow (columns 0 to 4, never narrow), in the window's text width.
ListWidths IssueRecordListWidths(const TextWidthTwips &textWidth);
// Fill a grid in one model reset; a records list's columns (the issue records' and the write-off records') grow to
// the widths noted as it was read, the books list's (all columns) to their new texts; columns never narrow.
void FillRecordListGrid(FlexGridModel &grid, GridRows &&rows, const ListWidths &widths);
void FillIssueBookGrid(FlexGridModel &grid, const QList<IssueBookRow> &rows, const TextWidthTwips &textWidth);
// Fills a records window's books in one model reset, the columns grown as told (never narrower).
void FillRecordBookGrid(FlexGridModel &grid, const QList<QStringList> &rows, const TextWidthTwips &textWidth,
                        const GridWidening &how);
