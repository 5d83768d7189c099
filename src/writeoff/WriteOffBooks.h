#pragma once
// The work behind the write-off window: the bill types a manager group writes off, the issued and unreturned
// books of a department with the counts and amounts of their bills, and the ticks and running totals over them.

#include "Database.h"
#include "GridFit.h"
#include "Money.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

// One book on an open issue line of the department, with what its bills are at the moment of the query.
struct WriteOffBook {
    QString bookNumber;     // 入库单编号
    QString typeCode;       // 票据类型编号
    QString typeName;       // from the bill types (one row per code; 票据类型 before the custom formats)
    QDateTime issueDate;    // 领用日期; invalid when empty
    QString firstNumber;    // 起始编号
    QString lastNumber;     // 终止编号
    int billCount = 0;      // 份数 of the book
    qint64 issueLineId = 0; // 票据领用清单.ID

    int issued = 0;           // issued and not voided
    int voided = 0;           // voided
    int unused = 0;           // neither issued nor voided
    Money issuedAmount;       // 金额 of the issued, not voided bills
    int unpaid = 0;           // pre-issued bills not paid: issued, not voided, 预开 = 1, no 收款日期
    Money unpaidAmount;       // their 金额
    int writtenOff = 0;       // bills with a 核销日期
    int approvedVouchers = 0; // bills whose income voucher is approved

    // The counts that a write-off relies on, for comparing a recount with what was shown.
    bool sameCounts(const WriteOffBook &o) const
    {
        return issued == o.issued && voided == o.voided && unused == o.unused && issuedAmount == o.issuedAmount
               && unpaid == o.unpaid && unpaidAmount == o.unpaidAmount && writtenOff == o.writtenOff
               && billCount == o.billCount;
    }
    bool operator==(const WriteOffBook &) const = default;
};
Q_DECLARE_TYPEINFO(WriteOffBook, Q_RELOCATABLE_TYPE);

// The bill types the group writes off: its own types, each code once (a code that is both a bill type and a
// custom format managed as bills is the bill type).
struct WriteOffBillType {
    QString code;
    QString name;
};
QList<WriteOffBillType> LoadWriteOffBillTypes(const QSqlDatabase &db, qint64 groupId);

// The statement of the bill types as the write-off joins them: one row per code (代号, 名称).
QString WriteOffTypesSql();

struct WriteOffBookFilter {
    qint64 groupId = 0;
    QString departmentCode;          // the department whose open issue lines are listed
    std::optional<QString> typeName; // empty: every type of the group ("全部")
    bool usedUpOnly = true;          // 已使用完: only books without a bill that is neither issued nor voided
};

// The books in '领用' on open issue lines (no 核销日期, no 归还日期) of the department's issue records, of the
// group's types, by type code and book number; one row per book and open line.
QList<WriteOffBook> QueryWriteOffBooks(const QSqlDatabase &db, const WriteOffBookFilter &filter);

// The rows of the write-off window's book list: 序, the empty tick cell, book number, type, issue date, first and last
// number, count, issued, voided, unused, issued amount, unpaid, unpaid amount, written off, approved vouchers, "…" and
// the issue line's ID. A row's texts are made when it is painted or read; with widths, the widths of every column are
// noted from the same texts as the rows are added.
GridRows WriteOffBookGridRows(const QList<WriteOffBook> &books, ListWidths *widths = nullptr);

// The same counts of a book taken afresh from its bills (the write-off's recount), the statement prepared once for
// many books. Empty when the book is gone.
class WriteOffRecounter {
public:
    explicit WriteOffRecounter(const QSqlDatabase &db);
    std::optional<WriteOffBook> recount(const QString &bookNumber);

private:
    SqlQuery m_query;
};

// ---------------------------------------------------------------------------------------------------------------
// Ticks and running totals. Rows are numbered from 1 as the grid shows them.

struct WriteOffTotals {
    int books = 0;
    int issued = 0;
    int voided = 0;
    int unused = 0;
    int unpaid = 0;
    Money issuedAmount;
    Money unpaidAmount;

    void add(const WriteOffBook &b, int sign);
    bool operator==(const WriteOffTotals &) const = default;
};

class WriteOffSelection {
public:
    void setBooks(const QList<WriteOffBook> &books);
    const QList<WriteOffBook> &books() const { return m_books; }
    int rowCount() const { return int(m_books.size()); }
    bool isTicked(int row) const { return m_ticked.contains(row); }
    // A single click: switches the tick of the row. Returns the new state.
    bool toggle(int row);
    // A range: ticks every row from `from` to `to` (inclusive, from <= to); rows ticked already stay and count
    // once. Returns the rows newly ticked.
    QList<int> tickRange(int from, int to);
    // 全选: ticks or unticks every row.
    void tickAll(bool ticked);
    // Removes the ticked rows (after a write-off).
    void removeTicked();

    QList<WriteOffBook> tickedBooks() const; // in grid order
    QList<int> tickedRows() const;
    const WriteOffTotals &totals() const { return m_totals; }

private:
    QList<WriteOffBook> m_books;
    QSet<int> m_ticked;
    WriteOffTotals m_totals;
};

// How the total boxes and the lists show an amount ("#0.00", never "-0.00").
QString WriteOffAmountText(const Money &amount);
