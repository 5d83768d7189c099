#pragma once
// The journal of issued invoices: every invoice, bill or receipt that left the program is kept here, in the user's
// data folder, before anything else is tried, and stays until it is recorded in the database or a person settles it
// (InvoiceGuard.h). It is the only durable copy of what the platform issued, so:
//   - every change is a read-change-save of the whole file under the lock of "<journal>.lock" beside it
//     (JournalLock), so that two running copies of the program of one user keep each other's entries; the file is
//     replaced whole by a rename, so a read takes no lock and never waits;
//   - the file is made for its owner alone (mode 0600: it holds buyers' names, tax numbers, phones and e-mails), and
//     one found open to others is narrowed when it is read;
//   - a write killed between its temporary file and the rename leaves ".issued-invoices.json.<hex>.tmp" beside the
//     file: its entries are taken into the journal by the next change (and seen by every read meanwhile), and the
//     temporary file goes once they are saved in the journal itself;
//   - a file too big, damaged or not a journal is moved aside whole (".damaged-<time>"), said once to the clerk, and
//     its orders keep their marks (a release is refused while such a file is there: InvoiceGuard::releaseMark).

#include "InvoiceLines.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// How an order's bill is made; the text goes into the mark (开票方式) and the journal.
enum class InvoiceRoad { EInvoice, PaperVat, Custom, Unprinted };
QString InvoiceRoadText(InvoiceRoad road); // "电子发票", "纸质发票", "自定义票据", "不打印票据"
std::optional<InvoiceRoad> InvoiceRoadFromText(const QString &text);
// Whether the road's bill was issued on the e-invoice platform (only then is there a platform to look at or void it
// on).
inline bool IsPlatformRoad(InvoiceRoad road)
{
    return road == InvoiceRoad::EInvoice;
}

// One issued invoice that is kept until it is recorded or settled.
struct IssuedInvoice {
    QString id;       // unique within the journal (made by IssuedInvoiceJournal::add when empty)
    QString database; // DatabaseKey of the database it belongs to
    InvoiceRoad road = InvoiceRoad::EInvoice;
    // The bill row is in 票据 already (the custom-layout dialog recorded it): only the write-back into the charges
    // waits. Otherwise the recording also writes the bill: an e-invoice's book row (new code), bill row and item
    // lines; a printed paper VAT invoice's bill row (by billId, while it is still unused) and item lines.
    bool billRecorded = false;
    QString orderNumber;
    QString bookNumber;   // 入库单编号; an e-invoice: its code (FP_DM)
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
    // The last failure will not pass by itself, by a known cause (a charge invoiced meanwhile, the book not found,
    // no charges or no matching line): the entry is not tried again; it waits for a person to settle it
    // (InvoiceGuard::settle). A refusal of no known cause is no lasting failure: it is tried again.
    bool lasting = false;
    // The number is on a bill of another order in the database: never recorded; kept until settled.
    bool conflict = false;
    // The clerk has been told why it is not recorded (a lasting failure, a conflict, or a refusal of no known cause
    // that is tried again), with what to do: it is not said again.
    bool lastingSaid = false;

    // Waits for a person: it can never be recorded as it stands.
    bool needsSettling() const { return lasting || conflict; }
    // How the clerk reads it: "ORD（发票代码：…，发票号码：…）" for an e-invoice, "ORD（票据入库单 …，票据 …）"
    // for a bill of a book (a paper invoice), "ORD（自定义票据 …，票据 …）" for a custom-layout receipt (its layout or its pre-numbered book).
    QString named() const;
};

// The key of a database in the journal, one spelling per database (never a login or password): the embedded
// file's canonical path; SQL Server's host (case-folded, its first label unless it is an address; "(local)", "."
// and "localhost" as "localhost"), instance, port (none for 1433) and database (case-folded; not given: the one the
// connection is on, asked of the server).
QString DatabaseKey(const QSqlDatabase &db);
// The same from an ODBC connection string; defaultDatabase stands for a string that names no DATABASE.
QString SqlServerDatabaseKey(const QString &connectionString, const QString &defaultDatabase);
// A key as this spelling writes it, from a key an entry was kept with (an earlier spelling: "sqlserver:DB01.corp.
// local,1433/Bills" is "sqlserver:db01/bills").
QString CanonicalDatabaseKey(const QString &key);

// Appends to *entries those of `more` whose id is not among theirs.
void AppendNewEntries(QList<IssuedInvoice> *entries, const QList<IssuedInvoice> &more);

// JSON of one entry and back (nothing when a field it needs is missing or of the wrong kind).
QJsonObject IssuedInvoiceToJson(const IssuedInvoice &entry);
std::optional<IssuedInvoice> IssuedInvoiceFromJson(const QJsonObject &object);

class IssuedInvoiceJournal {
public:
    static constexpr qint64 MaxBytes = 16 * 1024 * 1024;
    // How long a change waits for other copies of the program to finish theirs (it runs on the interface thread).
    static constexpr int LockWaitMs = 2000;
    // The user's data folder (QStandardPaths::AppDataLocation) / "issued-invoices.json".
    static QString defaultPath();

    explicit IssuedInvoiceJournal(QString path = defaultPath());
    QString path() const { return m_path; }

    // Every entry, of every database (those of a killed write's temporary file included), read without the lock. A
    // missing file is an empty journal. false with the message in *error when the journal cannot be read (the file
    // unreadable), or was found too big or damaged (InvoiceGuardText::JournalDamaged): it is then moved aside (under
    // the lock: not moved when that is not had) so that new entries can be kept, and nothing of it is taken.
    bool load(QList<IssuedInvoice> *entries, QString *error) const;
    // Adds the entry (an id made when it has none, returned in *added). false with the reason when the file could
    // not be written: then the entry is not kept. A damaged journal met here is set aside and the entry starts a
    // new one: true, with InvoiceGuardText::JournalDamaged in *notice (to be said).
    bool add(const IssuedInvoice &entry, QString *error, IssuedInvoice *added = nullptr, QString *notice = nullptr);
    // Replaces the entry of the same id (its last failure, say). An entry no longer there: true, nothing written.
    bool update(const IssuedInvoice &entry, QString *error);
    // Removes the entry of that id (none: true).
    bool remove(const QString &id, QString *error);
    // Whether an entry could be added now, asked before a request leaves: the folder is there (made when it is
    // not) and takes a new file, has room for the journal as it may grow, the journal can be read, and its lock is
    // had within the lock's wait (let go at once). false with why, the folder or the lock file named, otherwise.
    bool canKeep(QString *why) const;
    // The journal files moved aside as damaged: their orders keep their marks until an administrator has dealt
    // with them.
    QStringList setAside() const;

private:
    // One change under the lock: the file read afresh (with what killed writes left), `edit` applied (true: it changed
    // the entries), the file saved when it or a killed write's entries call for it, those temporary files removed.
    // A file that cannot be read fails the change, but for one found damaged and moved aside when `overSetAside`
    // (*notice then says so).
    bool change(const std::function<bool(QList<IssuedInvoice> &)> &edit, bool overSetAside, QString *error,
                QString *notice = nullptr);
    QString m_path;
};

// The lock of one journal's changes, held from its making to its end: the file "<journal>.lock" beside the journal,
// made once and never removed, whose contents mean nothing. The system holds the lock for its open file and lets it
// go when the holder closes it or ends in any way (killed, crashed): a lock file left behind, empty, damaged, made
// on another host or naming a process id now reused, blocks no one. Waiting is in turns: a copy of the program that
// waits is let in before one that let the lock go can take it again, so a copy changing back to back never shuts
// another out.
class JournalLock {
public:
    // Waits at most waitMs for the lock. A thread of this process holding it is waited for as another copy is.
    explicit JournalLock(const QString &journalPath, int waitMs = IssuedInvoiceJournal::LockWaitMs);
    ~JournalLock();
    JournalLock(const JournalLock &) = delete;
    JournalLock &operator=(const JournalLock &) = delete;

    bool ok() const { return m_error.isEmpty(); }
    // Why it is not had (the lock file named): held by another copy all the wait, or the file cannot be made or
    // locked.
    QString error() const { return m_error; }
    static QString lockPath(const QString &journalPath);

private:
    int m_fd = -1;
    QString m_error;
};

namespace InvoiceGuardText {
// The journal could not be read (it was moved aside to `movedTo`, empty when it could not be moved).
QString JournalDamaged(const QString &path, const QString &reason, const QString &movedTo);
} // namespace InvoiceGuardText
