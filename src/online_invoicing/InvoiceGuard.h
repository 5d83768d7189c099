#pragma once
// No order invoiced twice: the mark an order carries in the database while it is being invoiced, the journal of
// issued invoices kept in the user's data folder, the recording of an issued invoice from what was kept, and the
// state of every order that the lists and runs ask about. No widgets, no messages shown: the callers show the
// texts of InvoiceGuardText.
//
// The rules:
//   - Before an order is posted (to the e-invoice service) or printed (by a printing dialog) it is marked in
//     线上开票标记, in a transaction of its own that commits first. The table's unique key on the order number lets
//     one workstation only mark an order. An order marked and not recorded is "being invoiced" on every workstation.
//   - An invoice that was issued is kept at once, before anything else is tried, as an entry of the journal
//     (IssuedInvoiceJournal): the order, the invoice (code and number, or book and bill), the amount, the time, and
//     all that its recording needs (the invoice panel with its lines and the order's charges).
//   - The recording (bill row, item lines, the write-back into the fee charges) runs in one transaction that also
//     clears the order's mark (RecordIssuedInvoice). Only once it has committed does the journal entry go.
//   - What could not be recorded is recorded later from the journal, when the window opens and before each run
//     (InvoiceGuard::completeJournal), with the invoice the service gave.
//   - An order with a journal entry or a mark is never posted again (InvoiceGuard::stateOf). A mark without a
//     journal entry of this workstation (the invoice issued at another workstation, or the outcome unknown) stays
//     until a clerk, having checked the platform, releases it (InvoiceGuard::releaseMark, after the question
//     InvoiceGuardText::ConfirmRelease, default 否).

#include "FeeWriteBack.h"
#include "InvoiceLines.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

// ---------------------------------------------------------------------------------------------------------------
// Roads

// How an order's bill is made; the text goes into the mark (开票方式) and the journal.
enum class InvoiceRoad { EInvoice, PaperVat, Custom, Unprinted };
QString InvoiceRoadText(InvoiceRoad road); // "电子发票", "纸质发票", "自定义票据", "不打印票据"
std::optional<InvoiceRoad> InvoiceRoadFromText(const QString &text);

// ---------------------------------------------------------------------------------------------------------------
// Marks: table 线上开票标记, one row per order being invoiced

inline const QString OrderMarkTable = QStringLiteral("线上开票标记");

struct OrderMark {
    QString orderNumber;  // 交易订单号 (unique)
    QString officeCode;   // 管理处
    QString road;         // 开票方式: InvoiceRoadText
    QString workstation;  // 工作站: this machine's host name
    QString operatorName; // 操作员: the login employee's code and name
    QDateTime markedAt;   // 标记时间
};

// Who marks from this process: the machine's host name and the session's login (code and name).
QString ThisWorkstation();
QString ThisOperator();

enum class MarkResult {
    Marked, // the mark is written and committed: the order may be posted
    Taken,  // the order carries a mark already (of any workstation, this one included): it must not be posted
};
// Marks the order in a transaction of its own, committed before it returns. Taken (with the standing mark in
// *holder) when a mark stands, also when another workstation wrote it at the same moment. Throws DbError when the
// database refuses otherwise (busy, full, the table missing): the order must not be posted then either.
MarkResult MarkOrder(const QSqlDatabase &db, const QString &orderNumber, const QString &officeCode, InvoiceRoad road,
                     OrderMark *holder = nullptr);
// Deletes the order's mark on the connection: inside the caller's transaction when one is open (the recording's),
// so that the mark goes exactly when the invoice is recorded. Throws DbError.
void ClearOrderMark(const QSqlDatabase &db, const QString &orderNumber);
// Deletes the order's mark in a transaction of its own: after a road learnt that nothing was issued (the service
// refused, the dialog was cancelled before printing), or after the clerk's release. Throws DbError.
void ReleaseOrderMark(const QSqlDatabase &db, const QString &orderNumber);
// The standing mark of one order; nothing when it carries none. Throws DbError.
std::optional<OrderMark> FindOrderMark(const QSqlDatabase &db, const QString &orderNumber);
// Every standing mark, by order number. Throws DbError.
QHash<QString, OrderMark> LoadOrderMarks(const QSqlDatabase &db);

// ---------------------------------------------------------------------------------------------------------------
// The journal of issued invoices

// One issued invoice that is kept until it is recorded.
struct IssuedInvoice {
    QString id;       // unique within the journal (made by IssuedInvoiceJournal::add when empty)
    QString database; // DatabaseKey of the database it belongs to
    InvoiceRoad road = InvoiceRoad::EInvoice;
    // The bill row is in 票据 already (the custom-layout dialog recorded it; a bill recorded without printing):
    // only the write-back into the charges waits. Otherwise the recording also writes the bill: an e-invoice's
    // book row (new code), bill row and item lines; a printed paper VAT invoice's bill row (by billId, while it is
    // still unused) and item lines.
    bool billRecorded = false;
    QString orderNumber;
    // 入库单编号; an e-invoice: its code (FP_DM); a printed paper invoice whose book was not located yet: empty
    // (its recording then fails and it waits)
    QString bookNumber;
    QString billNumber;   // 票据编号; an e-invoice: its number (FP_HM)
    qint64 billId = 0;    // the bill's ID where the road knows it (paper VAT: handed back by the dialog)
    QString pdfUrl;       // an e-invoice's PDF_URL
    QString viewUrl;      // an e-invoice's SP_URL
    QString billTypeCode; // an e-invoice's bill type code, for a new book row (EInvoiceBillTypeCode)
    QString amount;       // total with tax, as the panel showed it
    QDateTime issuedAt;
    InvoicePanel panel;           // the invoice panel of the order, with its bill lines and totals
    QList<InvoiceCharge> charges; // the order's charges the invoice covers (for the write-back)
    QString lastFailure;          // why the last recording failed (shown to the clerk), empty at first

    // How the clerk reads it: "ORD（发票代码：…，发票号码：…）", "ORD（票据入库单 …，票据 …）", or without a
    // book "ORD（发票号码：…）".
    QString named() const;
};

// The key of a database in the journal: the embedded file's path, or the SQL Server's server and database name
// (never a login or password).
QString DatabaseKey(const QSqlDatabase &db);

// The journal file: JSON, read with QJsonDocument after its size was checked (at most MaxBytes), written whole
// through SaveWholeFile (CheckedFileWrite.h) after every change. Every call reads the file afresh, so that two
// windows (or two runs of the program) of one user see each other's entries.
class IssuedInvoiceJournal {
public:
    static constexpr qint64 MaxBytes = 16 * 1024 * 1024;
    // The user's data folder (QStandardPaths::AppDataLocation) / "issued-invoices.json".
    static QString defaultPath();

    explicit IssuedInvoiceJournal(QString path = defaultPath());
    QString path() const { return m_path; }

    // Every entry, of every database. A missing file is an empty journal. A file too big, unreadable or damaged
    // gives false with the message InvoiceGuardText::JournalDamaged in *error: the file is moved aside (kept, with
    // ".damaged-<time>" added to its name) so that new entries can be kept, and nothing of it is taken.
    bool load(QList<IssuedInvoice> *entries, QString *error) const;
    // Adds the entry (an id made when it has none, returned in *added). false with the reason when the file
    // could not be written: then the entry is not kept.
    bool add(const IssuedInvoice &entry, QString *error, IssuedInvoice *added = nullptr);
    // Replaces the entry of the same id (lastFailure, say).
    bool update(const IssuedInvoice &entry, QString *error);
    // Removes the entry of that id (none: true).
    bool remove(const QString &id, QString *error);

private:
    bool save(const QList<IssuedInvoice> &entries, QString *error);
    QString m_path;
};

// JSON of one entry and back (nothing when a field it needs is missing or of the wrong kind).
QJsonObject IssuedInvoiceToJson(const IssuedInvoice &entry);
std::optional<IssuedInvoice> IssuedInvoiceFromJson(const QJsonObject &object);

// ---------------------------------------------------------------------------------------------------------------
// Recording an issued invoice

enum class IssuedRecordResult {
    Recorded,        // the bill, its lines and the write-back committed, the mark cleared
    AlreadyRecorded, // an earlier recording of exactly this invoice for this order had committed (its charges carry
                     // it): nothing written, the mark cleared
    Conflict,        // the invoice number is recorded for another bill or order, or the bill is used already:
                     // nothing written; the order's outcome is unknown (its mark stays)
    Failed,          // the database refused (busy, full, a charge invoiced meanwhile ...): nothing written
};
// Records the issued invoice in one transaction: the bill as its road needs it (see IssuedInvoice::billRecorded),
// the write-back into its charges (every charge must still be open), and the order's mark cleared. Shows nothing;
// *why says what failed (Conflict, Failed). The text of a busy database is DbText::Busy.
IssuedRecordResult RecordIssuedInvoice(const QSqlDatabase &db, const IssuedInvoice &invoice, QString *why = nullptr);

// ---------------------------------------------------------------------------------------------------------------
// The guard of one window

// What stands in the way of posting an order.
enum class OrderGuardState {
    Free,        // nothing: it may be posted
    Waiting,     // its invoice was issued and waits in this workstation's journal to be recorded
    Marked,      // it carries a mark and no journal entry here: issued elsewhere, being invoiced, or outcome unknown
    UnknownHere, // no mark (released), but its outcome in this window was unknown: post only after the question
};

struct OrderGuard {
    OrderGuardState state = OrderGuardState::Free;
    std::optional<OrderMark> mark;
    std::optional<IssuedInvoice> entry;
    bool unknownHere = false; // its outcome was unknown in this window
    // The text of the order list's 开票 column: "已开票，待记录" (Waiting), "正在开票" (Marked), "结果不明"
    // (Marked or UnknownHere with an unknown outcome in this window); empty for Free.
    QString listText() const;
    bool blocksPosting() const { return state == OrderGuardState::Waiting || state == OrderGuardState::Marked; }
};

class InvoiceGuard {
public:
    explicit InvoiceGuard(QSqlDatabase db, IssuedInvoiceJournal journal = IssuedInvoiceJournal());

    // The connection to work on from now (the shared one may have been opened anew).
    void setDatabase(const QSqlDatabase &db);
    const IssuedInvoiceJournal &journal() const { return m_journal; }
    QString databaseKey() const { return m_databaseKey; }

    // What completing the journal came to.
    struct Completion {
        int recorded = 0;         // entries recorded (or found recorded) and gone from the journal
        QStringList stillWaiting; // entries still waiting, named with their reason
        QStringList conflicts;    // entries whose invoice belongs to another bill or order: gone from the journal,
                                  // their orders' marks stay (the clerk checks the platform)
        QString journalError;     // the journal could not be read or written
        // The message for the clerk (InvoiceGuardText), empty when there is nothing to say.
        QString message() const;
    };
    // Records every entry of this database that waits in the journal, each in its transaction; an entry goes once
    // its transaction committed. Called when the window opens and before every run.
    Completion completeJournal();
    // The entries of this database that wait (for the clerk to see). A damaged journal gives none, with *error.
    QList<IssuedInvoice> waiting(QString *error = nullptr) const;

    // What the road calls the moment it knows the issued invoice: the invoice is kept in the journal, then
    // recorded in one transaction (RecordIssuedInvoice) that clears the mark; the entry goes once that committed.
    enum class Kept {
        Recorded,        // recorded and written back; nothing waits
        KeptNotRecorded, // kept in the journal, not recorded now: it will be recorded later (InvoiceGuardText::
                         // IssuedKept names it)
        NotKept,         // neither recorded nor kept (the journal could not be written): the mark stays; the
                         // message InvoiceGuardText::IssuedNotKept names the invoice for the clerk to note
        Conflict,        // the number belongs to another bill or order: not kept, the order's outcome is unknown,
                         // its mark stays (InvoiceGuardText::NumberTaken)
    };
    // *message: the text to show for every result but Recorded.
    Kept keepAndRecord(IssuedInvoice invoice, QString *message = nullptr);

    // The state of one order / of many (one read of the marks, one of the journal). Throws DbError.
    OrderGuard stateOf(const QString &orderNumber) const;
    QHash<QString, OrderGuard> statesOf(const QStringList &orderNumbers) const;

    // Orders whose outcome was unknown in this window (time-out, lost or unreadable reply, a taken number): not
    // posted again without the question InvoiceGuardText::ConfirmUnknownOutcome (default 否).
    void noteUnknownOutcome(const QString &orderNumber) { m_unknown.insert(orderNumber); }
    bool outcomeUnknown(const QString &orderNumber) const { return m_unknown.contains(orderNumber); }
    void forgetUnknownOutcome(const QString &orderNumber) { m_unknown.remove(orderNumber); }

    // Releases the order's mark once the clerk, asked InvoiceGuardText::ConfirmRelease (default 否), said 是. A
    // mark with a journal entry behind it is never released (false, *why InvoiceGuardText::WaitsInJournal). Also
    // forgets the order's unknown outcome. false with *why when the database refused.
    bool releaseMark(const QString &orderNumber, QString *why = nullptr);

private:
    QSqlDatabase m_db;
    IssuedInvoiceJournal m_journal;
    QString m_databaseKey;
    QSet<QString> m_unknown;
};

// ---------------------------------------------------------------------------------------------------------------
// Texts

namespace InvoiceGuardText {
// The order list's 开票 column.
inline const QString ListWaiting = QStringLiteral("已开票，待记录");
inline const QString ListMarked = QStringLiteral("正在开票");
inline const QString ListUnknown = QStringLiteral("结果不明");
// An issued invoice kept in the journal, not recorded now (the database busy or refusing); reason may be empty.
QString IssuedKept(const QString &named, const QString &reason);
// An issued invoice neither recorded nor kept.
QString IssuedNotKept(const QString &named, const QString &reason);
// The service answered with an invoice number already recorded for another bill or order.
QString NumberTaken(const QString &named);
// The orders 开票处理 leaves out, each named with its state.
QString LeftOut(const QStringList &namedOrders);
// One order left out, named with its state ("ORD（已开票，待记录）").
QString LeftOutNamed(const QString &orderNumber, const OrderGuard &guard);
// A mark taken by another workstation just before the post.
QString MarkedElsewhere(const QString &orderNumber, const OrderMark &mark);
// The mark could not be written: the order is not posted.
QString MarkFailed(const QString &orderNumber, const QString &reason);
// The release question (default 否) for a mark with no journal entry behind it.
QString ConfirmRelease(const QString &orderNumber, const OrderMark &mark);
// A mark with an invoice waiting in the journal: not released.
QString WaitsInJournal(const QString &orderNumber);
// What waits for an order: the invoice, the amount, when it was issued, why its last recording failed.
QString WaitingDetail(const IssuedInvoice &entry);
// The question before posting an order whose outcome was unknown in this window (default 否).
QString ConfirmUnknownOutcome(const QString &orderNumber);
// The invoices recorded from the journal / still waiting there / found to belong elsewhere.
QString JournalRecorded(int n);
QString JournalWaiting(const QStringList &named);
QString JournalConflicts(const QStringList &named);
// The journal could not be read (it was moved aside to `movedTo`, empty when it could not be moved).
QString JournalDamaged(const QString &path, const QString &reason, const QString &movedTo);
} // namespace InvoiceGuardText
