#pragma once
// Issue records (票据领用记录) and their lines (票据领用清单): the record number, writing a record with its
// lines, and reading the lines back.
//
// The record number made by the system is "PL-" and the serial as at least eight digits; the serial is
// MAX(流水号) + 1, skipping numbers already taken. A typed number stores serial 0. The number is allocated
// inside the writing transaction, and the unique key on 票据领用记录编号 refuses a number another workstation
// took meanwhile; the writer then tries the next serial (a typed number is refused instead).

#include "Database.h"
#include "Money.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>

// "PL-" + serial zero-padded to eight digits (a longer serial is written in full).
QString FormatIssueRecordNumber(qint64 serial);

struct IssueRecordNumber {
    QString number;
    qint64 serial = 0; // 0 for a typed number
};

// MAX(流水号) + 1 over all records (1 when none), increased while a record with the made number exists.
// Call inside the writing transaction.
IssueRecordNumber NextIssueRecordNumber(const QSqlDatabase &db);

struct IssueRecord {
    QString number;                      // 票据领用记录编号
    std::optional<qint64> groupId;       // 管理人ID; empty after a direct issue of a tax-control book
    QDateTime issueDate;                 // 领用日期
    QString departmentCode;              // 领用部门代号
    QString recipientCode;               // 领用人代号 (员工档案.工号, or "电脑自动")
    int bookCount = 0;                   // 领用数量
    std::optional<Money> faceValueTotal; // 领用票面金额合计; empty after a direct issue
    std::optional<bool> writeOffAtIssue; // 领用时核销; empty after a direct issue
    qint64 serial = 0;                   // 流水号; 0 for a typed number
};

struct IssueLine {
    qint64 id = 0;               // ID, made by the database
    QString recordNumber;        // 领用记录编号
    QString bookNumber;          // 入库单编号
    int billCount = 0;           // 领用份数
    QString firstNumber;         // 起始编号: the smallest available bill number, without leading zeros
    std::optional<Money> amount; // 金额; empty after a direct issue
    QDateTime writtenOffDate;    // 核销日期; invalid while empty
    QDateTime returnDate;        // 归还日期; invalid while empty

    // A line is open (its book held by the receiving department) while both dates are empty.
    bool isOpen() const { return !writtenOffDate.isValid() && !returnDate.isValid(); }
};

// A typed record number that is already used (or taken meanwhile by another workstation).
class IssueRecordNumberTaken : public std::runtime_error {
public:
    explicit IssueRecordNumberTaken(const QString &number)
        : std::runtime_error("issue record number taken"), m_number(number)
    {
    }
    QString number() const { return m_number; }

private:
    QString m_number;
};

enum class IssueNumbering {
    Automatic, // make "PL-" + serial
    Typed,     // use record.number as it stands, serial 0
};

// Writes the record and its lines in one transaction (a savepoint when the caller already holds one, so the
// caller's book updates and this record commit or roll back together). The record's 领用数量 and
// 领用票面金额合计 are computed from the lines written (a line without an amount adds nothing); the other
// record fields are taken from `record`. Returns the record as stored (number, serial, totals filled).
// Throws IssueRecordNumberTaken for a typed number in use, DbError for any other failure (nothing is left).
IssueRecord WriteIssueRecord(const QSqlDatabase &db, const IssueRecord &record, const QList<IssueLine> &lines,
                             IssueNumbering numbering);

// The record's lines, by book number.
QList<IssueLine> ReadIssueLines(const QSqlDatabase &db, const QString &recordNumber);
