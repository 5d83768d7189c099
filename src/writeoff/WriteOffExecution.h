#pragma once
// A write-off of ticked books: the record (票据核销记录) and one line per book (票据核销), the voiding of what
// is left, the write-off marks on the bills (with the record's number in 核销记录号, for the undo), the books' new
// state and their closed issue lines; the record number with its prefix (字) and five-digit serial (流水号).
//
// Everything is written in one transaction. Inside it each book is counted again from its bills and checked
// again; a book whose counts differ from what the window showed, or that may not be written off, stops the
// write-off and nothing is written. The number is allocated inside the transaction; the unique key on the
// record number refuses one taken meanwhile by another workstation, and the next serial is tried.

#include "WriteOffBooks.h"

#include <QDate>
#include <stdexcept>

// ---------------------------------------------------------------------------------------------------------------
// Record numbers.

// The prefix followed by the serial, zero-padded to five digits (a longer serial keeps all its digits).
QString FormatWriteOffNumber(const QString &prefix, qint64 serial);

// A number split into its prefix and its trailing digits (serial 0 when it ends in no digit).
struct WriteOffNumberParts {
    QString prefix;
    qint64 serial = 0;
};
WriteOffNumberParts SplitWriteOffNumber(const QString &number);

struct WriteOffProposal {
    QString prefix;
    qint64 serial = 1;
    QString number() const { return FormatWriteOffNumber(prefix, serial); }
};
// The number the window proposes: the prefix box as it stands, or, at the first proposal of a showing with an
// empty box, the prefix of the most recent record; with the next serial of that prefix.
WriteOffProposal ProposeWriteOffNumber(const QSqlDatabase &db, const QString &prefixBox, bool firstProposal);

// ---------------------------------------------------------------------------------------------------------------
// The write-off.

struct WriteOffOptions {
    bool voidUnused = false; // 剩余票据做作废处理
    bool voidUnpaid = false; // 未收款票据做作废处理
    bool returnBooks = true; // 做归还处理
    bool usedUpOnly = true;  // 已使用完 was ticked for the list: a book with unused bills may not go
};

struct WriteOffRequest {
    qint64 groupId = 0;
    QString departmentCode; // the department of the query that listed the books
    QDate date;             // 核销日期
    QString reason;         // 核销说明
    QString operatorCode;   // 核销人 (工号)
    WriteOffOptions options;
    // The number box. When it reads as the proposal (proposal.number()), the number is allocated from the
    // proposal's prefix and serial; any other text is a number typed by hand, stored with its own prefix and
    // trailing digits, and refused when it is taken.
    QString numberBox;
    WriteOffProposal proposal;
    QList<WriteOffBook> books; // the ticked books as the window showed them, in grid order
};

struct WriteOffResult {
    QString number;
    QString prefix;
    qint64 serial = 0;
    int books = 0;
};

// Why a write-off was refused; nothing was written.
class WriteOffRefused : public std::runtime_error {
public:
    enum Reason {
        CountsChanged,   // the book's bills changed since the list was made
        UnpaidPreIssued, // an unpaid pre-issued bill and the unpaid bills are not voided
        NotUsedUp,       // a bill neither issued nor voided while only used-up books may go
        NotIssued,       // the book is no longer issued on that line
        NumberTaken,     // a typed number already in use
    };
    WriteOffRefused(Reason reason, const QString &subject, const QString &message)
        : std::runtime_error("write-off refused"), m_reason(reason), m_subject(subject), m_message(message)
    {
    }
    Reason reason() const { return m_reason; }
    QString subject() const { return m_subject; } // the book, or the number
    QString message() const { return m_message; }

private:
    Reason m_reason;
    QString m_subject;
    QString m_message;
};

// The first book (index into books) with an unpaid pre-issued bill; -1 when none.
int FirstBookWithUnpaid(const QList<WriteOffBook> &books);

// Writes the write-off. Throws WriteOffRefused or DbError; either way nothing is left in the database.
WriteOffResult ExecuteWriteOff(const QSqlDatabase &db, const WriteOffRequest &request);
