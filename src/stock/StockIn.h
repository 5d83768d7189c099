#pragma once
// The work of the stock-in window, without widgets: the book list of a manager group with its filters and sort
// orders, the stock-in of a new book with one blank bill per number, the correction of a book that was never
// issued or used, the deletion of such books, and the direct issue of a tax-control book to the department that
// uses its machine. Every write is one transaction: a failure leaves the database as it was.

#include "BillBooks.h"
#include "GridFit.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace StockInTexts {
inline const QString AutoNumberPlaceholder = QStringLiteral("<保存时自动生成>");
inline const QString NoMachineItem = QStringLiteral("[无]");
inline const QString InStock = QStringLiteral("在库");
inline const QString Issued = QStringLiteral("领用");
inline const QString WrittenOff = QStringLiteral("核销");
inline const QString TaxCancelled = QStringLiteral("税务注销");
inline const QString DirectIssueRecipient = QStringLiteral("电脑自动");
} // namespace StockInTexts

// The largest book the stock-in writes: a typing slip in the numbers must not fill the database with bills.
inline constexpr qint64 kMaxBillsPerBook = 1000000;

// ---------------------------------------------------------------------------------------------------------------
// The book list

// The machine number of a machine pick-list item: its text before the first blank ("[无]" has none).
QString MachineCodeOfItem(const QString &itemText);
// The pick-list items of the machines valid at `now` that a department of the group uses: the machine number,
// a blank and the department's name ("无使用单位" when it has none).
QStringList MachineItemsForGroup(const QSqlDatabase &db, qint64 groupId, const QDateTime &now);

struct StockInQuery {
    qint64 groupId = 0;
    QString typeCode;           // the selected type
    QString typeName;           // shown in 票据类型 when the list is by type
    bool byStockInDate = false; // Check2(0): both days included
    QDate dateFrom, dateTo;
    bool byMachine = false; // Check2(1): the text of the machine item chosen
    QString machineItem;
    bool byRange = false; // Check2(2): first and last number equal the two texts
    QString rangeStart, rangeEnd;
    bool byBillNumber = false; // Check2(3): books of the group holding a bill of that number, of any type
    QString billNumber;
    bool byState = false; // Check2(4): "在库", "领用", "核销" or "税务注销"
    QString state;
    int sortOption = 0; // Option1(0..3); -1 for none
};

namespace BookListColumns {
enum {
    Number = 0,
    TypeName,
    BookNumber,
    Machine,
    Count,
    Range,
    StockInDate,
    IssueDate,
    WriteOffDate,
    TaxCancelDate,
    View,
    Remark,
    State,
    Select,
    Used,
    Start,
    End,
    TypeCode,
    Id,
    Count_ // 19
};
inline const QString FormatString = QStringLiteral(
    "<序  |<票据类型                   |<票据本编号     |<税控机编号      |>份数|<票据号码范围                    "
    "|<入库时间"
    "      |<领用时间      |<核销时间      |<税务注销时间|^查看|<备注          |^状态       |^选择|||||");
inline const QString ViewMark = QStringLiteral("…");
inline const QString SelectMark = QStringLiteral("√");
} // namespace BookListColumns

// A list row as the list shows it: deletable when 领用时间 is empty, 状态 "在库" and 使用 "False".
bool ListRowDeletable(const QString &issueDateText, const QString &stateText, const QString &usedText);
// A date-time column as the list shows it: "yyyy-MM-dd", with " HH:mm:ss" after it only when withTime is set and
// the value has a time of day; empty for Null. Reads the stored text directly where it has the usual form.
QString ListDateText(const QVariant &value, bool withTime = false);
// Whether a text is a date as this program stores dates: "yyyy-MM-dd" or "yyyy-MM-dd HH:mm:ss".
bool IsStoredDateText(QStringView s);

enum class StockInQueryStatus {
    Listed,
    NoBillNumber, // "请输入查询的票据编号"
    NoMachine,    // the machine filter is on and no machine is chosen: no query, no message
};

struct StockInQueryResult {
    StockInQueryStatus status = StockInQueryStatus::Listed;
    // The 19 texts of each book's list row (BookListColumns), numbered from 1. Dates as the list shows them: 入库时间
    // as a date (with its time only when it has one), the others as "yyyy-MM-dd"; empty when not set. 领用时间 is
    // that of the latest issue, 核销时间 that of its line; 状态 "税务注销" for a written-off book with a tax
    // cancellation date.
    GridRows rows{BookListColumns::Count_};
};

// With widths, the columns the window widens are noted as the rows are read (see ReadListRows).
StockInQueryResult RunStockInQuery(const QSqlDatabase &db, const StockInQuery &query, ListWidths *widths = nullptr);
// One book's 19 texts as the list shows them in row rowNumber, typeName in 票据类型; nullopt when it does not exist.
std::optional<QStringList> LoadBookListRow(const QSqlDatabase &db, const QString &bookNumber, const QString &typeName,
                                           int rowNumber);

// ---------------------------------------------------------------------------------------------------------------
// The book editor

// The end number from the count and the start number: start + count - 1, at least as many digits as the start
// text has characters; nullopt when the start is empty or holds no number.
std::optional<QString> ComputeEndNumber(const QString &countText, const QString &startText);
// The start number "新增" proposes: the end number shown + 1 as eight digits (a longer number keeps its digits);
// "00000001" when there is none.
QString ProposeStartNumber(const QString &endText);
// The typed book number "新增" proposes when the automatic number is off: MAX(流水号) + 1 as eight digits.
QString ProposeTypedBookNumber(const QSqlDatabase &db);

// The editor box a refusal points at.
enum class EditorField { None, BookNumber, Count, Start, End, Machine };

struct StockInRefusal {
    QString text;
    EditorField field = EditorField::None;
    bool exeTitle = false;  // titled with the program's name and the information icon, else a plain box
    bool selectAll = false; // the box's whole text is selected
};

// The first checks of a save, in their order: the book number when it is typed, the start and the end number.
std::optional<StockInRefusal> CheckEditorEntries(bool automaticNumber, const QString &typedNumber, const QString &start,
                                                 const QString &end);

struct NewBook {
    qint64 groupId = 0;
    CombinedBillType type;
    bool automaticNumber = true;
    QString typedNumber;
    QString countText;
    QString start, end;
    QDate stockInDate;
    QString remark;
    QString machineCode; // empty: none chosen
};

struct BookEdit {
    QString bookNumber;
    CombinedBillType type;
    QString countText;
    QString start, end;
    QDate stockInDate;
    QString remark;
};

struct StockInOutcome {
    std::optional<StockInRefusal> refusal; // nothing was written
    QString bookNumber;
    qint64 serial = 0; // of an automatic number, else 0
    qint64 billCount = 0;
};

// Checks a new book and stores it with its bills in one transaction. A tax-control type needs a machine that
// is valid now and used by one of the group's departments. Throws DbError when the database fails (nothing is
// left written).
StockInOutcome StockInBook(const QSqlDatabase &db, const NewBook &book, const QDateTime &now);
// Corrects a loaded book: its type, count, range, date and remark. Only a book that is still in stock, never
// issued and unused; when the range or the type changes the book's blank bills are made anew to match.
StockInOutcome UpdateBook(const QSqlDatabase &db, const BookEdit &edit);

// ---------------------------------------------------------------------------------------------------------------
// Deletion

struct BookDeletability {
    bool exists = false;
    bool deletable = false;
    QString issueDate; // of the latest issue as "yyyy-MM-dd", empty when never issued
};

// Whether the book may be deleted now, as the database has it: in stock, 使用 false, no issue line, and no bill
// issued, voided or written off.
BookDeletability CheckBookDeletable(const QSqlDatabase &db, const QString &bookNumber);

struct DeletionOutcome {
    bool deleted = false;
    QString refusedBook; // the book that may no longer be deleted (nothing was deleted)
    QString refusedIssueDate;
};

// Deletes the books and their bills in one transaction after checking each again; a book that no longer exists
// counts as deleted. All or none: the first book that may no longer be deleted stops the deletion and nothing is
// deleted.
DeletionOutcome DeleteBooks(const QSqlDatabase &db, const QStringList &bookNumbers);

// ---------------------------------------------------------------------------------------------------------------
// Direct issue of a tax-control book

struct DirectIssue {
    QString bookNumber;
    QString machineCode; // empty for "[无]"
    qint64 count = 0;    // 领用份数
    QString start;       // 起始编号
    QDate issueDate;     // the stock-in date
};

struct DirectIssueOutcome {
    bool issued = false;
    QString message; // why not, when not issued
    QString recordNumber;
    qint64 serial = 0;
    QString department;
};

// Writes the issue record ("PL-" + serial, allocated here with a retry on a number taken meanwhile), its line
// and the book's state "领用" in one transaction. Refused, writing nothing, when the machine is not valid at
// `now` or has no department, or when the book is no longer in stock.
DirectIssueOutcome DirectIssueBook(const QSqlDatabase &db, const DirectIssue &issue, const QDateTime &now);
