#pragma once
// The work behind the issue window: the in-stock books of a manager group with what is still available in
// each, marking books and moving them into the issue list, and issuing the books of the list to a department
// and a recipient.

#include "BillBooks.h"
#include "GridFit.h"
#include "GrowingRoom.h"
#include "IssueRecords.h"
#include "RowReader.h"

#include <QDate>
#include <QList>
#include <QString>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>

// ---------------------------------------------------------------------------------------------------------------
// Books that can be issued.

// One in-stock book with its available bills (bills whose 开票部门编号, 开票日期 and 作废日期 are all empty).
struct IssueBook {
    QString typeCode;            // 票据类型编号
    QString typeName;            // the name among the group's types; empty when it is not one of them
    QString bookNumber;          // 入库单编号
    QString stockInTime;         // 入库时间 as stored
    QString firstNumber;         // 起始编号
    QString lastNumber;          // 终止编号
    int availableCount = 0;      // number of available bills
    QString firstAvailable;      // the smallest available bill number, without leading zeros
    std::optional<Money> amount; // sum of the available bills' 金额; empty when none has one
    int fixedDenomination = 0;   // 定额 of the book's bill type (0 for a custom format)

    QString rangeText() const { return firstNumber + QLatin1Char('-') + lastNumber; }
    QString amountText() const { return amount.value_or(Money()).format(2); }
    bool operator==(const IssueBook &) const = default;
};

// What the book list shows: the group, and one type (its code and, for a tax-control type, the machine) or all
// types (every non-tax-control bill type and every custom format).
struct IssueBookFilter {
    qint64 groupId = 0;
    std::optional<QString> typeCode; // empty: "全部"
    bool taxControl = false;         // the type is a tax-control type: only the books of machineCode
    QString machineCode;
};

// The statement of the book list and the values to bind, in order. The aggregate of available bills runs
// only over the in-stock books of the group (never the whole bill table), one row per book and number length.
struct IssueBookListQuery {
    QString sql;
    QList<QVariant> values;
};
IssueBookListQuery IssueBookListSql(const QSqlDatabase &db, const IssueBookFilter &filter);

// The books of a list as read, kept compactly: each book's texts side by side in one growing room of UTF-8, its
// numbers beside them and the type names shared, so that a list of a million books takes a fraction of what a record
// per book would. Copies share the books until one of them changes. Books are counted from 0.
class IssueBookList {
public:
    IssueBookList();
    int size() const { return int(m_rows->entries.size()); }
    bool isEmpty() const { return m_rows->entries.empty(); }
    IssueBook book(int i) const;
    QList<IssueBook> books() const;
    std::optional<Money> amount(int i) const;
    int fixedDenomination(int i) const { return m_rows->entries[size_t(i)].fixed; }
    void append(const IssueBook &b);
    // The books whose flag is set (in order) leave this list for the end of `to`.
    void moveFlagged(const QList<bool> &flags, IssueBookList &to);
    // Book i's texts as a row of the book list (withMark) or of the issue list; see IssueBookGridRows.
    void cells(int i, bool withMark, RowCells &out) const;

private:
    friend IssueBookList LoadIssueBooks(const QSqlDatabase &, const IssueBookFilter &, const QList<CombinedBillType> &);
    enum Text { Number, First, Last, FirstAvailable, Day, Texts };
    struct Entry {
        qint64 at = 0;        // where its texts start in the room
        qint64 amount = 0;    // Money units
        qint32 available = 0; // available bills
        qint32 fixed = 0;     // 定额
        qint32 type = 0;      // in the type codes and names
        quint16 size[Texts] = {};
        bool hasAmount = false;
    };
    struct Rows {
        std::deque<Entry> entries;
        GrowingRoom<char> texts; // UTF-8
        QList<QString> typeCodes, typeNames;
        // Keeps text t of e right after its texts before t, as far as a kept text can be long.
        void keep(Entry &e, Text t, QStringView text);
    };
    QByteArrayView text(const Entry &e, Text t) const;
    // The rows to change, no longer shared.
    Rows &own();
    static int typeOf(Rows &rows, const QString &code, const QString &name);
    std::shared_ptr<Rows> m_rows;
};

// The books, by book number. Type names come from `groupTypes` (the first entry whose code equals the book's
// type code exactly); the smallest available number is worked out on the digits, whatever its length.
IssueBookList LoadIssueBooks(const QSqlDatabase &db, const IssueBookFilter &filter,
                             const QList<CombinedBillType> &groupTypes);

// The rows of the book list (withMark: 序, the empty 选择 cell, then the book's texts) or of the issue list (序, then
// the book's texts): type name, book number, stock-in time, range, available count, first available number and
// amount. A row's texts are made when it is painted or read; with widths, the widths of every column are noted
// from the same texts as the rows are added.
GridRows IssueBookGridRows(const IssueBookList &books, bool withMark, ListWidths *widths = nullptr);

// The name of the type whose code equals `code` exactly (case-sensitive), or empty.
QString IssueTypeName(const QList<CombinedBillType> &groupTypes, const QString &code);

// ---------------------------------------------------------------------------------------------------------------
// Marking books and the issue list. Rows are numbered from 1 as the grids show them.

enum IssueMouseButton { IssueLeftButton = 1, IssueRightButton = 2, IssueMiddleButton = 4 };

class IssueLists {
public:
    // A fresh book list: every row unmarked, no anchor.
    void setBooks(const IssueBookList &books);
    void clearBooks() { setBooks({}); }
    void clearIssueList() { m_issue = {}; }
    void clearMarks();

    const IssueBookList &books() const { return m_books; }
    const IssueBookList &issueList() const { return m_issue; }
    bool isMarked(int row) const { return row >= 1 && row <= m_marks.size() && m_marks.at(row - 1); }
    int anchor() const { return m_anchor; }

    // A mouse button released over the book list. currentRow: the row clicked; selectionEnd: the row the click
    // extended the selection to. A plain click toggles the row (marked: it becomes the anchor; unmarked: no
    // anchor); a click with Shift, Ctrl or Alt marks the rows from beside the anchor (row 1 with none) to
    // selectionEnd, never unmarking any; the right button clears every mark. Returns true when the boxes must
    // show the marked books again (left and middle clicks on a list with rows).
    bool mouseUp(int button, int modifiers, int currentRow, int selectionEnd);

    // ">": every marked book goes to the end of the issue list, in order; the book list closes up. Returns
    // whether anything moved. Rows left the list, so the anchor is cleared.
    bool moveMarked();
    // "<": issue-list row `row` goes back to the end of the book list, unmarked. Returns whether it moved.
    bool moveBack(int row);

    // Count and face-value sum of the marked books, and of the issue list.
    int markedCount() const;
    Money markedTotal() const;
    int issueCount() const { return m_issue.size(); }
    Money issueTotal() const;

private:
    IssueBookList m_books;
    QList<bool> m_marks;
    IssueBookList m_issue;
    int m_anchor = 0;
};

// ---------------------------------------------------------------------------------------------------------------
// Issuing.

// The department code of the department box: the text without surrounding blanks up to its first blank; empty
// when the box holds no blank (not a complete department).
std::optional<QString> IssueDepartmentCodeFromBox(const QString &box);

struct IssueRequest {
    qint64 groupId = 0;
    QDateTime issueDate; // 领用日期
    QString departmentCode;
    QString recipientCode; // 工号
    bool writeOffAtIssue = false;
    IssueNumbering numbering = IssueNumbering::Automatic;
    QString typedNumber;    // with IssueNumbering::Typed, as typed
    QList<IssueBook> books; // the issue list; a book without a type name is left out
    QDate today;            // date of the write-off at issue
};

// A book of the issue that is no longer in stock (issued, written off or gone since the list was made).
class IssueBookNotInStock : public std::runtime_error {
public:
    explicit IssueBookNotInStock(const QString &book) : std::runtime_error("book not in stock"), m_book(book) {}
    QString book() const { return m_book; }

private:
    QString m_book;
};

// The message for a book that is no longer in stock.
QString IssueBookNotInStockMessage(const QString &book);

// The books of the request that get a line (those with a type name).
QList<IssueBook> IssuedBooks(const QList<IssueBook> &books);

// Issues the books in one transaction: the record (its count and amount from the lines written), one line per
// book, each book from '在库' to '领用' (only while it is still '在库'), and with the write-off at issue the
// still unused, not voided bills of the fixed-denomination books stamped as issued and collected today by the
// department. Nothing is written when any step fails. Throws IssueRecordNumberTaken (typed number in use),
// IssueBookNotInStock, or DbError.
IssueRecord IssueBooks(const QSqlDatabase &db, const IssueRequest &request);
