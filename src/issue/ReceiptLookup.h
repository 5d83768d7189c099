#pragma once
// Who received a bill or a book, and when: the issue of the chosen bill-manager group that contained it, with
// the receiving department's name, the recipient's name and the issue date.

#include "Database.h"

#include <QDateTime>
#include <QString>
#include <optional>

enum class ReceiptLookupMode {
    Bill, // the number is a bill number: found through the book that holds a bill of that number
    Book, // the number is a book number
};

struct ReceiptLookupResult {
    QString departmentName; // 职能部门名称
    QString recipientName;  // 员工档案.姓名; empty when the recipient has no staff row
    QDateTime issueDate;    // 领用日期; invalid when empty
};

// The issue of the group that contained the bill or book, the latest issue first when there are several;
// empty when none (also for an empty number). The number is used exactly as typed.
std::optional<ReceiptLookupResult> LookupReceipt(const QSqlDatabase &db, ReceiptLookupMode mode, const QString &number,
                                                 qint64 groupId);

// A date as the system writes a date by default: the date alone at midnight, else the date and the time.
QString ReceiptDateText(const QDateTime &dateTime);
