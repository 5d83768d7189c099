#pragma once
// Numbering, recording and voiding of custom-layout bills.
//
// A pre-numbered bill is the chosen unused row of a book the login department (or a department sharing with it)
// holds; a plain-paper bill is a new row numbered per layout code: its serial (流水号) is MAX + 1 over the code,
// its number the serial zero-padded to eight digits. Each recording writes the bill row and its item lines in
// one transaction. What a recording changed is kept, so that a bill recorded and never confirmed on paper can be
// handed back exactly as it was (released) instead of staying issued by mistake.

#include "CustomBillData.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

struct CustomBillLogin {
    QString departmentCode; // LoginDepartmentCode
    QString employeeCode;   // LoginEmployeeCode (工号)
    QString employeeName;   // LoginEmployeeName (姓名)
};

// The books of a bill type that a department holds for printing: those issued to it and neither written off nor
// returned, by book number, then those of each department that lends it its books (in the order the sharing rows
// come) where sharedCondition (" AND …" over 票据入库单) lets them. A book is listed once. Throws DbError.
QStringList HeldBillBooks(const QSqlDatabase &db, const QString &departmentCode, const QString &typeCode,
                          const QString &sharedCondition = {});

// The held books of a pre-numbered layout's type: "book number, a blank, the layout name", the login
// department's own books first, then those of every department that shares its books with it; no book twice.
QStringList 票据簿列表(const QSqlDatabase &db, const QString &loginDepartmentCode, const QString &typeCode,
                       const QString &layoutName);

struct UnusedBillNumber {
    QString number;
    qint64 id = 0;
};
// The bills of a book neither issued nor voided, by number; with upTo, only those numbered up to it (text order).
QList<UnusedBillNumber> ListUnusedBillNumbers(const QSqlDatabase &db, const QString &bookNumber,
                                              const std::optional<QString> &upTo = std::nullopt);

// A bill recorded by one showing of the dialog.
struct RecordedCustomBill {
    qint64 id = 0;
    QString bookNumber; // the book, or the layout code for plain paper
    QString billNumber;
    qint64 serial = 0; // plain paper: 流水号
    bool preNumbered = false;
    // Pre-numbered: the columns the recording wrote and their values before it, to put back on release.
    QStringList columns;
    QVariantList before;
    bool isValid() const { return id != 0; }
};

enum class RecordResult { Recorded, NotUnused, Failed };

// Records the issue into the pre-numbered bill `billId` of `bookNumber` with the item lines, in one
// transaction. The row is changed only while it is unused, not void and not written off, or when it is the
// bill `sameShowing` recorded (a reprint of the same number after a failed print: its issue columns and item
// lines are replaced). On success *recorded describes the bill (its kept values are those before the first
// recording of the showing). *error gets the database's description on Failed.
RecordResult 更新票据信息(const QSqlDatabase &db, qint64 billId, const QString &bookNumber,
                          const CustomBillFormat &format, const CustomBillData &data, const CustomBillLogin &login,
                          const RecordedCustomBill &sameShowing, RecordedCustomBill *recorded, QString *error);

// Creates the plain-paper bill of the layout's code with its item lines, in one transaction; a number taken
// meanwhile by another workstation (the unique key) makes it try the next. Throws DbError.
RecordedCustomBill 获取编号(const QSqlDatabase &db, const CustomBillFormat &format, const CustomBillData &data,
                            const CustomBillLogin &login);

// The serial text of a plain-paper bill: at least eight digits.
QString plainPaperBillNumber(qint64 serial);

// Replaces the item lines of bill `billId` by the data's lines (the caller holds the transaction). Throws DbError.
void 保存票据数据(const QSqlDatabase &db, qint64 billId, const QString &bookNumber, const QString &billNumber,
                  const QList<CustomBillLine> &lines);

// Voids bills with reason "打印错误", now and the user id, in one transaction: only bills still unused, not void
// and not written off, or the bill `pendingId` this showing recorded. Returns the numbers (by id) that were
// skipped. Throws DbError (nothing voided).
QList<qint64> 票据作废(const QSqlDatabase &db, const QList<qint64> &ids, qint64 pendingId, const QString &employeeCode,
                       const QDateTime &now);

// Voids the plain-paper bill this showing recorded with reason "打印失败", the day and the user name. False when
// the row was no longer open (void or written off meanwhile). Throws DbError.
bool VoidFailedPlainPaperBill(const QSqlDatabase &db, const RecordedCustomBill &bill, const QString &employeeName,
                              const QDate &today);

// Puts a pre-numbered bill recorded in this showing back as it was: the columns written restored, its item lines
// deleted, in one transaction. False when the row was changed meanwhile (void or written off). Throws DbError.
bool ReleaseRecordedBill(const QSqlDatabase &db, const RecordedCustomBill &bill);

namespace CustomBillRecordingText {
inline const QString VoidReason = QStringLiteral("打印错误");
inline const QString FailedReason = QStringLiteral("打印失败");
} // namespace CustomBillRecordingText
