#pragma once
// Recording an issued bill of one online order in the bill tables, then writing it back into the order's fee
// charges.
//
// An e-invoice is recorded in one transaction with its write-back (RecordIssuedInvoice, InvoiceGuard.h): its book
// row of a new invoice code, the bill row, its item lines and the write-back into the fee charges, all or nothing.
//
// A bill recorded without printing is recorded in one transaction with its write-back and the clearing of the
// order's mark (RecordUnprintedBill). A printed paper VAT invoice is kept and recorded through InvoiceGuard.h,
// its bill row filled by FillPrintedVatBill in the same transaction as its write-back.
// Every value is bound, those from the e-invoice service included.

#include "EInvoiceService.h"
#include "FeeWriteBack.h"
#include "InvoiceLines.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

enum class RecordOutcome {
    Done,        // recorded and written back
    NotRecorded, // nothing recorded (the message named the bill); the run must stop
};

// The bill the last recording wrote (the window's IssuedBillRef / ChosenBillNumber).
struct RecordedBill {
    QString bookNumber; // for an e-invoice the invoice code
    QString billNumber;
    qint64 billId = 0;
};

// The type code of electronic invoices in the bill-type list: the first word of the first item (type code, a
// blank, type name) that contains "电子发票"; empty when none does.
QString EInvoiceBillTypeCode(const QStringList &billTypeItems);

// Records the order on `panel` on the chosen number of a held book without printing, all or nothing in one
// transaction: the existing bill row filled only while it is still unused and not void (a missing row is inserted
// with 无需打印票据 1), its item lines, the write-back into `charges` and the clearing of the order's mark. Done
// or NotRecorded (nothing written; the message names the bill and why). Messages are shown through the Prompter.
RecordOutcome RecordUnprintedBill(const QSqlDatabase &db, const InvoicePanel &panel, const QString &bookNumber,
                                  const QString &billNumber, const QList<InvoiceCharge> &charges,
                                  RecordedBill *recorded = nullptr);

// The ID of the bill of that book and number; 0 when there is none. Throws DbError.
qint64 BillIdOf(const QSqlDatabase &db, const QString &book, const QString &number);

// Pieces of a recording, for the caller's transaction (they throw DbError and show nothing):
// an e-invoice's book row when its code is new (type billTypeCode, no state or range), its bill row (used,
// 无需打印票据 0, PDF and view addresses) and its item lines. The bill's ID.
qint64 InsertEInvoiceBill(const QSqlDatabase &db, const InvoicePanel &panel, const QString &billTypeCode,
                          const EInvoiceResult &invoice);
// A printed paper VAT invoice's bill row filled with the issue data, only while it is still unused, not void and
// not written off, and its item lines. false, with nothing written, when the bill is not such a bill.
bool FillPrintedVatBill(const QSqlDatabase &db, const InvoicePanel &panel, const QString &bookNumber,
                        const QString &billNumber, qint64 billId);

// The item lines of a bill: one row per line with an item name, all through one prepared statement (the
// caller holds the transaction). Throws DbError.
void InsertBillItems(const QSqlDatabase &db, const QString &bookNumber, const QString &billNumber, qint64 billId,
                     const QList<BillItemLine> &lines);
