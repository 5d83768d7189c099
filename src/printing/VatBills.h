#pragma once
// The bills behind a paper VAT invoice, without widgets: the VAT bill types, the books a department holds for
// printing (its own issued books, then those of the departments that share theirs with it), locating a printed
// number among them, the unissued bills skipped below it, voiding them, and the check of the bill handed back.
// Every value is bound, the book lists included.

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

// The bill types the dialog offers ("code name", 定额 = 0, by code).
QStringList VatBillTypeItems(const QSqlDatabase &db);

// The books of `typeCode` the department holds: issued to it and neither written off nor returned, by book
// number, then those of each department that lends it its books, in the order the sharing rows come. A book is
// listed once. Throws DbError.
QStringList VatHeldBillBooks(const QSqlDatabase &db, const QString &departmentCode, const QString &typeCode);

// The books among `books` that hold `number` still unused (not issued, not void, not written off), by book
// number. The number is taken as typed. Throws DbError.
QStringList LocateVatBill(const QSqlDatabase &db, const QString &number, const QStringList &books);

struct VatBill {
    QString number;
    qint64 id = 0;
};
// The bills of `book` not issued and not void with a number up to `number` (text order). Throws DbError.
QList<VatBill> VatBillsUpTo(const QSqlDatabase &db, const QString &book, const QString &number);

// Voids the bills (打印错误, now, the user's 工号) that are still unused, not void and not written off, all in one
// transaction. Returns the numbers of the bills left alone because another workstation used, voided or wrote them
// off meanwhile. Throws DbError (nothing voided).
QStringList VoidVatBills(const QSqlDatabase &db, const QList<VatBill> &bills, const QString &employeeCode);

// The bill of a printed invoice number that the dialog did not hand back: among the books the department holds of
// `typeCode`, the one book that holds `number` still unused, with the bill's id; nothing when no book or more than
// one holds it. Throws DbError.
struct LocatedVatBill {
    QString book;
    qint64 id = 0;
};
std::optional<LocatedVatBill> LocatePrintedVatBill(const QSqlDatabase &db, const QString &departmentCode,
                                                   const QString &typeCode, const QString &number);

// The bill handed back for recording, looked up again by book and number: its id while it is still unused;
// nothing, with the reason in *error, otherwise. Throws DbError.
std::optional<qint64> RecheckVatBill(const QSqlDatabase &db, const QString &book, const QString &number,
                                     QString *error);
