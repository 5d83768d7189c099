#pragma once
// No order invoiced twice: the mark an order carries in the database while it is being invoiced, the journal of
// issued invoices kept in the user's data folder (IssuedInvoiceJournal.h), the recording of an issued invoice from
// what was kept, the settling of what can never be recorded, and the state of every order that the lists and runs
// ask about. No widgets, no messages shown: the callers show the texts of InvoiceGuardText.
//
// The rules:
//   - Before an order is posted (to the e-invoice service) or printed (by a printing dialog) it is marked in
//     线上开票标记, in a transaction of its own that commits first. The table's unique key on the order number lets
//     one workstation only mark an order. An order marked and not recorded is "being invoiced" on every workstation;
//     one whose outcome could not be told (a time-out, a reply that could not be read) carries 结果不明 on its mark.
//   - Nothing is posted or printed unless its answer has a durable place (InvoiceGuard::canKeep): the order's own
//     mark can be written, or the journal can be.
//   - An invoice that was issued is written at once, before anything else is tried, onto its order's mark in one
//     statement (PutIssuedOnMark): the order, the invoice, the amount, the time, and all that its recording needs.
//     Every workstation sees it there, shows the order as issued and waiting, and records it. Only when the
//     database refuses that write does the invoice go to the journal of this user instead; it is handed onto its
//     mark at the next chance.
//   - The recording (bill row, item lines, the write-back into the fee charges) runs in one transaction that also
//     clears the order's mark (RecordIssuedInvoice). Only once it has committed does a journal entry go.
//   - A passing refusal (a busy or full database, a lost connection) leaves the invoice for the next completion
//     (InvoiceGuard::completeJournal), which stops at the first such refusal. A refusal of no known cause is said
//     once and tried again by every completion. A lasting one, by its known causes only (a charge invoiced
//     meanwhile, the book not found, the number on another order's bill), is said once, whole, and the invoice
//     waits for a finance manager to settle it (InvoiceGuard::settle): the invoice and its mark go, and a row of
//     线上开票处置记录 keeps who settled what, where, when and how. A finance manager may settle one of no known
//     cause too; "已人工补记" is taken only when the bill stands and the order's charges carry its number.
//   - An order with an issued invoice (on its mark or in the journal) or a mark is never posted again
//     (InvoiceGuard::stateOf). A mark that carries an invoice is never released; a mark without one (being
//     invoiced elsewhere, or the outcome unknown) stays until a clerk, having checked, releases it
//     (InvoiceGuard::releaseMark, after the question InvoiceGuardText::ConfirmRelease, default 否), or posts the
//     order again on its standing mark (InvoiceGuard::retakeUnknown; a retake that cannot go on puts the mark back
//     as it was, RestoreOrderMark).

#include "FeeWriteBack.h"
#include "InvoiceLines.h"
#include "IssuedInvoiceJournal.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// ---------------------------------------------------------------------------------------------------------------
// Marks: table 线上开票标记, one row per order being invoiced

struct OrderMark {
    // A mark that names only its order: what a release or a settling speaks of when the row is gone.
    static OrderMark ofOrder(const QString &order)
    {
        OrderMark m;
        m.orderNumber = order;
        return m;
    }
    QString orderNumber;  // 交易订单号 (unique)
    QString officeCode;   // 管理处
    QString road;         // 开票方式: InvoiceRoadText
    QString workstation;  // 工作站: this machine's host name
    QString operatorName; // 操作员: the login employee's code and name
    QDateTime markedAt;   // 标记时间
    // 结果不明: whether the order was issued cannot be told (a time-out, a lost or unreadable reply, a printer
    // that may have printed). Kept with the mark, so that every workstation and every later start knows it.
    bool outcomeUnknown = false;
    qint64 id = 0; // ID: the mark's identity
    // The invoice issued for the order, written onto the mark (条目 its entry id, 发票号码 its number, 开票内容 the
    // whole entry). entryId set and no `issued`: a content that cannot be read; the order stays guarded.
    QString entryId;
    QString issuedNumber;
    std::optional<IssuedInvoice> issued;
    bool carriesInvoice() const { return !entryId.isEmpty(); }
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
// Writes the issued invoice onto its order's mark in one statement (a mark without an invoice, or carrying this
// very entry); an order without a mark is given one carrying it (`orNewMark` false: not, as for a new state of an
// invoice recorded meanwhile). false when another invoice's mark stands. Throws DbError when the database refuses.
bool PutIssuedOnMark(const QSqlDatabase &db, const IssuedInvoice &entry, bool orNewMark = true);
// Nothing was posted or printed for the order: its mark goes, or a retaken mark of an unknown outcome stands again as
// it was. Should the database refuse, the mark stays as it is: the order shows as being invoiced until a clerk
// releases it.
void ReleaseOrRestoreMark(const QSqlDatabase &db, const QString &orderNumber, const std::optional<OrderMark> &retaken);
// Whether a finance manager may settle the invoice: it can never be recorded as it stands, or it was refused for no
// known cause and the clerk was told.
bool MayBeSettled(const IssuedInvoice &entry);
// Puts back a mark as it stood before a retake (its road, workstation, operator, time and 结果不明), when the
// retake cannot go on. Throws DbError.
void RestoreOrderMark(const QSqlDatabase &db, const OrderMark &before);

// ---------------------------------------------------------------------------------------------------------------
// Recording an issued invoice

enum class IssuedRecordResult {
    Recorded,        // the bill, its lines and the write-back committed, the mark cleared
    AlreadyRecorded, // an earlier recording of exactly this invoice for this order had committed (its charges carry
                     // it): nothing written, the mark cleared
    Conflict,        // the number is on a bill of another order (or the printed bill is used already): nothing
                     // written, the mark stays; it never will be recorded
    Passing,         // the database was busy or full, or the connection was lost: nothing written; later it may be
    Refused,         // the database refused it for no known cause (a trigger, a check, a time-out, a lock it gave
                     // up on, a key that refused twice): nothing written, the mark stays; it is tried again
    Lasting,         // refused for a known reason that will not pass (a charge invoiced meanwhile, the book not
                     // found, no charges or no matching line): nothing written, the mark stays
};
// Records the issued invoice in one transaction: the bill as its road needs it (see IssuedInvoice::billRecorded),
// the write-back into its charges (every charge must still be open), and the order's mark cleared. Shows nothing;
// *why says what failed. The text of a busy database is DbText::Busy. *billId (when given) gets the recorded
// bill's ID.
IssuedRecordResult RecordIssuedInvoice(const QSqlDatabase &db, const IssuedInvoice &invoice, QString *why = nullptr,
                                       qint64 *billId = nullptr);

// ---------------------------------------------------------------------------------------------------------------
// Settling what can never be recorded: table 线上开票处置记录, one row per settled journal entry

enum class SettleWay {
    VoidedOnPlatform, // "已在平台作废" (paper and custom bills: "已作废")
    RecordedByHand,   // "已人工补记"
};
// The way as the record and the question say it for the entry's road.
QString SettleWayText(SettleWay way, InvoiceRoad road);

// Whether the login may settle an entry: a finance manager, that is the super user or a post that is a current
// member of a bill-manager group with the write-off right (票据管理人员.核销). Throws DbError.
bool MaySettle(const QSqlDatabase &db);

// ---------------------------------------------------------------------------------------------------------------
// The guard of one window

// What stands in the way of posting an order.
enum class OrderGuardState {
    Free,    // nothing: it may be posted
    Waiting, // its invoice was issued and waits, on its mark or in this workstation's journal, to be recorded (or
             // settled)
    Marked,  // it carries a mark without an invoice and no journal entry here: being invoiced, or outcome unknown
};

struct OrderGuard {
    OrderGuardState state = OrderGuardState::Free;
    std::optional<OrderMark> mark;
    std::optional<IssuedInvoice> entry;
    // The text of the order list's 开票 column: "已开票，待记录（发票号码 …）" (Waiting), "已开票，待财务经理处置
    // （发票号码 …）" (Waiting for a finance manager), "结果不明" (Marked, its outcome unknown), "正在开票" (Marked);
    // empty for Free.
    QString listText() const;
    bool blocksPosting() const { return state != OrderGuardState::Free; }
    bool outcomeUnknown() const { return state == OrderGuardState::Marked && mark && mark->outcomeUnknown; }
};

class InvoiceGuard {
public:
    explicit InvoiceGuard(QSqlDatabase db, IssuedInvoiceJournal journal = IssuedInvoiceJournal());

    // The connection to work on from now (the shared one may have been opened anew).
    void setDatabase(const QSqlDatabase &db);
    // The offices whose marks and entries this guard records, lists to settle and offers (the login's offices);
    // never set: every office.
    void setOffices(const QStringList &officeCodes);
    // The office whose marks a completion records (the window's chosen office; empty: none chosen, and a completion
    // records only what this user's journal holds); never set: every office of the guard's.
    void setChosenOffice(const QString &officeCode);

    // What completing the journal came to.
    struct Completion {
        int recorded = 0;          // entries this completion recorded (gone from the journal)
        QStringList recordedNamed; // those entries, named
        QStringList stillWaiting;  // entries left for later (a passing refusal), named with their reason
        // Entries found to be never recordable, not said before: named with their reason (said once, whole, with
        // what to do; the entries wait to be settled).
        QStringList lasting;
        // Entries the database refused for no known cause, not said before: named with the refusal (said once; they
        // are tried again by every completion, and a finance manager may settle them).
        QStringList refused;
        bool lastingOnPlatform = false; // one of them is an e-invoice (the words name the platform)
        // The completion stopped at the first passing refusal (busy, full, connection lost): what it did not reach
        // waits for the next one.
        bool stoppedBusy = false;
        QString journalError; // the journal could not be read or written
        // What the named entries are: invoices (e-invoices, paper VAT invoices), receipts (custom and no-print
        // bills), or both; the words of the message follow.
        bool namesInvoice = false, namesReceipt = false;
        void named(const IssuedInvoice &entry);
        QString noun() const;
        // The message for the clerk (InvoiceGuardText), empty when there is nothing to say; `whenStopped` added
        // when a busy database stopped it. Quiet (the timer's try): only what was recorded, what can never be
        // recorded and what was refused.
        QString message(const QString &whenStopped = {}, bool quiet = false) const;
    };
    // How long an attempt waits for the database's lock.
    enum class Wait {
        Full,  // the connection's own busy time-out (one save's wait)
        Short, // a short try (QuickLockWaitMs), for a quiet retry while the window is open
    };
    static constexpr int QuickLockWaitMs = 200;
    // Records the entries of this database that wait in the journal (of the guard's offices) and on the marks of the
    // chosen office, each in its transaction; a journal entry goes once its transaction committed. Stops at the first passing refusal; entries that wait to be settled are not tried.
    // Called when the window opens and before every run (Wait::Full), and quietly by a timer (Wait::Short).
    Completion completeJournal(Wait wait = Wait::Full);
    // The invoices of this database and the guard's offices that wait, on their marks and in the journal (for the
    // clerk to see). A journal that cannot be read gives only those of the marks, with *error. Throws DbError.
    // Wait::Short for a quiet look while the window is open.
    QList<IssuedInvoice> waiting(QString *error = nullptr, Wait wait = Wait::Full) const;
    // Of those, the ones a completion would try now: none that waits to be settled, none on a mark of an office not
    // chosen. Throws DbError.
    QList<IssuedInvoice> toRecord(Wait wait = Wait::Full) const;

    // Whether the answer of a post or print of the order has a durable place: the order's own mark can be written,
    // or else the journal's folder can be written and has room. false with why (the mark's refusal, the folder,
    // "磁盘空间不足") when neither: nothing may be posted.
    bool canKeep(const QString &orderNumber, QString *why = nullptr);

    // What the road calls the moment it knows the issued invoice: the invoice is kept in the journal, then recorded
    // in one transaction (RecordIssuedInvoice) that clears the mark; the entry goes once that committed.
    enum class Kept {
        Recorded,        // recorded and written back; nothing waits
        KeptNotRecorded, // kept on its mark (or in the journal), not recorded now (a refusal that may pass): it
                         // will be recorded later (InvoiceGuardText::IssuedKept names it)
        KeptRefused,     // kept; the database refused it for no known cause (said once): every completion tries
                         // it again, and a finance manager may settle it; the mark stays
        KeptLasting,     // kept; it can never be recorded as it stands (said with what to do); it waits for a
                         // finance manager to settle it; the mark stays
        Conflict,        // the number is on a bill of another order: kept (flagged) until settled, the mark stays
                         // (InvoiceGuardText::NumberTaken)
        NotKept,         // neither recorded nor kept (neither the mark nor the journal could be written): the mark
                         // stays; the message InvoiceGuardText::IssuedNotKept names the invoice for the clerk
    };
    // *message: the text to show for every result but Recorded (and for Recorded when a damaged journal was set
    // aside on the way). *billId (when given): the recorded bill's ID. *why (when given, for every result but
    // Recorded): why it was not recorded and what becomes of it, as a run's closing message says it
    // (InvoiceGuardText::NotRecordedWhy).
    Kept keepAndRecord(IssuedInvoice invoice, QString *message = nullptr, qint64 *billId = nullptr,
                       QString *why = nullptr);

    // The state of one order / of many (one read of the marks, one of the journal): of many, only the orders that
    // are not free (an order left out is free, without a mark or an entry). Throws DbError.
    OrderGuard stateOf(const QString &orderNumber) const;
    QHash<QString, OrderGuard> statesOf(const QStringList &orderNumbers) const;
    // The same, the orders asked of orderNumbers only when some order is being invoiced.
    QHash<QString, OrderGuard> statesOf(const std::function<QStringList()> &orderNumbers) const;

    // Notes on the order's mark that its outcome is unknown (结果不明); an order without a mark gets one of this
    // workstation with it. In a transaction of its own. Throws DbError.
    void noteUnknownOutcome(const QString &orderNumber, InvoiceRoad road = InvoiceRoad::EInvoice,
                            const QString &officeCode = {});
    // The clerk, asked InvoiceGuardText::ConfirmUnknownOutcome (default 否), said 是: the order is posted again on
    // its standing mark, which becomes this road's, this workstation's and now's, its outcome no longer unknown
    // (the road then does not mark the order again); *holder gets the mark as it stood, for RestoreOrderMark should
    // the retake not go on. Taken (with the mark in *holder) when the mark is no longer
    // one of an unknown outcome (another workstation took it, it was released) or a journal entry stands for the
    // order. An order whose mark went meanwhile is marked anew (MarkOrder). Throws DbError.
    MarkResult retakeUnknown(const QString &orderNumber, const QString &officeCode, InvoiceRoad road,
                             OrderMark *holder = nullptr);

    // Whether the order's mark may be released, asked before the question: not (false, the reason in *why) while
    // the mark carries an invoice, the journal cannot be read, a damaged journal was set aside, or the journal holds
    // an entry for the order under any database key; or when the database refused.
    bool mayRelease(const QString &orderNumber, QString *why = nullptr) const;
    // Releases the order's mark once the clerk, asked InvoiceGuardText::ConfirmRelease (default 否), said 是; refused
    // as mayRelease refuses, and when an invoice reached the mark meanwhile.
    bool releaseMark(const QString &orderNumber, QString *why = nullptr);

    // The invoices of this database and the guard's offices that a finance manager may settle (a lasting failure, a
    // conflict, or a refusal of no known cause said to the clerk), on marks and in the journal. Those of the marks
    // only, with *error, when the journal cannot be read. Throws DbError.
    QList<IssuedInvoice> toSettle(QString *error = nullptr, Wait wait = Wait::Full) const;
    // Settles the invoice after the question InvoiceGuardText::ConfirmSettle (default 否): in one transaction a row
    // of 线上开票处置记录 (who: ThisOperator(), where: ThisWorkstation(), when, how, the entry's named() text and
    // its JSON) and the mark that carries it (or this workstation's plain mark of the order) deleted; a journal
    // entry goes only after that commit. An invoice settled before (its record stands) only leaves the journal.
    // Refused (false, *why) when the login may not settle (MaySettle), the entry is not one to settle, "已人工补记"
    // while no bill of its number stands for the order with every charge carrying it, or the database refused.
    bool settle(const QString &entryId, SettleWay way, QString *why = nullptr);
    // A finance manager has an invoice to settle recorded now that the cause of its refusal has gone: the normal
    // recording (RecordIssuedInvoice), whose transaction clears its mark; a journal entry goes after that commit.
    // Refused (false, *why) when the login may not settle, the entry is no longer one to settle, or the recording is
    // refused again (the entry keeps waiting with the new reason). *why may hold a journal error after a recording.
    bool recordAgain(const QString &entryId, QString *why = nullptr);

private:
    bool ofMyOffices(const QString &officeCode) const;
    QList<IssuedInvoice> journalEntries(QString *error) const;
    // The invoices on marks of the guard's offices; with `chosenOnly`, only of the chosen office's marks and of those
    // whose entry id is in `alsoIds`.
    QList<IssuedInvoice> markEntries(bool chosenOnly = false, const QSet<QString> &alsoIds = {}) const;
    // Writes the entry's new state where it is kept: onto its mark, or into the journal.
    void storeState(const IssuedInvoice &entry, bool onMark, QString *journalError);

    QSqlDatabase m_db;
    IssuedInvoiceJournal m_journal;
    std::optional<QSet<QString>> m_offices; // case-folded codes
    std::optional<QString> m_chosenOffice;  // case-folded
    QString m_databaseKey;
    bool m_keyOfOpenDatabase = false; // the key was worked out on an open connection
};

// ---------------------------------------------------------------------------------------------------------------
// Texts

namespace InvoiceGuardText {
// The order list's 开票 column.
inline const QString ListWaiting = QStringLiteral("已开票，待记录");
inline const QString ListToSettle = QStringLiteral("已开票，待财务经理处置");
inline const QString ListMarked = QStringLiteral("正在开票");
inline const QString ListUnknown = QStringLiteral("结果不明");
// A reason of a failed recording as the clerk reads it (a busy database: no reason to issue again).
QString ReasonText(const QString &reason);
// An issued invoice kept on its mark (onMark) or in the journal, not recorded now; reason may be empty.
QString IssuedKept(const IssuedInvoice &entry, const QString &reason, bool onMark = false);
// An issued invoice kept on its mark (onMark) or in the journal that the database refused for no known cause: why,
// and that it is tried again by itself.
QString IssuedRefused(const IssuedInvoice &entry, const QString &reason, bool onMark = false);
// An issued invoice kept in the journal that can never be recorded as it stands: why, and what to do.
QString IssuedLasting(const IssuedInvoice &entry, const QString &reason);
// Why an issued invoice was not recorded and what becomes of it, beside its name in a run's closing message.
QString NotRecordedWhy(InvoiceGuard::Kept kept);
// An issued invoice neither recorded nor kept.
QString IssuedNotKept(const IssuedInvoice &entry, const QString &reason);
// The number of an issued invoice is on a bill of another order: kept until settled, and what to do.
QString NumberTaken(const IssuedInvoice &entry);
// The orders 开票处理 leaves out, each named with its state.
QString LeftOut(const QStringList &namedOrders);
// One order left out, named with its state ("ORD（已开票，待记录）").
QString LeftOutNamed(const QString &orderNumber, const OrderGuard &guard);
// A mark taken by another workstation just before the post.
QString MarkedElsewhere(const QString &orderNumber, const OrderMark &mark);
// The mark could not be written: the order is not posted.
QString MarkFailed(const QString &orderNumber, const QString &reason);
// The release question (default 否) for a mark with no journal entry behind it; the platform is named only for a
// mark of the e-invoice road.
QString ConfirmRelease(const QString &orderNumber, const OrderMark &mark);
// A mark with an invoice waiting in the journal: not released.
QString WaitsInJournal(const QString &orderNumber);
// A mark that carries an issued invoice: not released; recorded by any workstation, or settled by a finance manager.
QString CarriesInvoice(const QString &orderNumber, const IssuedInvoice &entry);
// Nothing posted: neither the mark nor the journal can keep the answer.
QString NoPlaceToKeep(const QString &orderNumber, const QString &markReason, const QString &journalReason);
// "已人工补记" refused: what is missing.
QString NotRecordedByHand(const IssuedInvoice &entry, const QString &missing);
// The release refused while the journal cannot be read / while a damaged journal lies set aside.
QString ReleaseJournalUnreadable(const QString &orderNumber, const QString &reason);
QString ReleaseJournalSetAside(const QString &orderNumber, const QStringList &files);
// What waits for an order: the invoice, the amount, when it was issued, why its last recording failed (and, for an
// entry to settle, what to do).
QString WaitingDetail(const IssuedInvoice &entry);
// The question before posting again an order whose outcome is unknown (default 否).
QString ConfirmUnknownOutcome(const OrderMark &mark);
// The invoices this completion recorded, named.
QString JournalRecorded(const QStringList &named, const QString &noun = QStringLiteral("发票或票据"));
// What waits for a passing refusal (and is recorded once the database is free).
QString JournalWaiting(const QStringList &named, const QString &noun = QStringLiteral("发票或票据"));
// What can never be recorded, said once, whole: what was issued that no charge carries, and what to do.
QString JournalLasting(const QStringList &named, bool onPlatform, const QString &noun = QStringLiteral("发票或票据"));
// What the database refused for no known cause, said once: it is tried again by itself.
QString JournalRefused(const QStringList &named, const QString &noun = QStringLiteral("发票或票据"));
// The question before settling an entry (default 否).
QString ConfirmSettle(const IssuedInvoice &entry, SettleWay way);
// An invoice to settle recorded again / refused again, and why.
QString RecordedAgain(const IssuedInvoice &entry);
QString NotRecordedAgain(const IssuedInvoice &entry, const QString &reason);
// An entry settled.
QString Settled(const QString &named, const QString &wayText);
// The login may not settle.
inline const QString MayNotSettle = QStringLiteral("只有财务经理（有票据核销权限的岗位）才能处置无法记录的发票。");
// The entry is no longer one to settle (recorded or settled meanwhile).
inline const QString NothingToSettle =
    QStringLiteral("该发票已经不在待处置之列（可能已经记录或已经处置），没有做任何处理。");
} // namespace InvoiceGuardText
