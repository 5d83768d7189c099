#pragma once
// The bills behind a paper VAT invoice, without widgets: the VAT bill types, locating a printed number among the books
// a department holds and the check of the bill handed back. The books held, and the unissued bills skipped below the
// printed one, are listed and voided as the custom bills' are (CustomBillRecording.h). Every value is bound, the book
// lists included.

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

// The bill types the dialog offers ("code name", 定额 = 0, by code).
QStringList VatBillTypeItems(const QSqlDatabase &db);

// The books among `books` that hold `number` still unused (not issued, not void, not written off), by book
// number. The number is taken as typed. Throws DbError.
QStringList LocateVatBill(const QSqlDatabase &db, const QString &number, const QStringList &books);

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
