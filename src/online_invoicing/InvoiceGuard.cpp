/*
 * Guards online invoicing of trade orders so that an order is invoiced once, and each issued
 * invoice is recorded against its charges or kept until it is. Before issuing, a workstation
 * claims the order with a row in 线上开票标记. After issuing, the invoice is stored as JSON on that row,
 * or in the user's local journal when the database refuses. recordIssued then writes the bill and
 * the charge write-backs and deletes the mark in one transaction. InvoiceGuard ties this together:
 * keepAndRecord stores and records a new invoice, completeJournal retries what is still waiting,
 * and settle and recordAgain let a permitted user close entries that cannot be recorded. The
 * InvoiceGuardText functions build the user-facing messages.
 */
#include "InvoiceGuard.h"

#include "BillRecording.h"
#include "Database.h"
#include "OdbcStatement.h"
#include "Session.h"

#include <QJsonDocument>
#include <QSqlQuery>
#include <QSysInfo>
#include <QUuid>

// ---------------------------------------------------------------------------------------------------------------
// Marks

QString ThisWorkstation()
{
    // Workstation identity is compared by value in canKeep, noteUnknownOutcome and settle, so the
    // returned text must stay stable for a machine between calls.
    const QString host = QSysInfo::machineHostName();
    // An empty host name falls back to one fixed literal, so every machine without a host name
    // shares that same workstation value.
    return host.isEmpty() ? QStringLiteral("本机") : host;
}

// The login's code and name are joined by a space and trimmed, so a login with only a code yields
// just the code, and an empty login yields an empty string.
QString ThisOperator()
{
    const LoginContext &login = session().loginContext;
    // QStringList::join puts the space between the two parts; trimmed() removes it again when
    // either part is empty.
    return QStringList{login.LoginEmployeeCode, login.LoginEmployeeName}.join(QLatin1Char(' ')).trimmed();
}

namespace {

// Reads one row selected with MarkColumns; each index 0 to 10 must match that column list's order.
// Changing either one without the other misreads every mark.
OrderMark markOf(const SqlQuery &q)
{
    OrderMark m;
    m.orderNumber = q.text(0);
    m.officeCode = q.text(1);
    m.road = q.text(2);
    m.workstation = q.text(3);
    m.operatorName = q.text(4);
    m.markedAt = Db::toDateTime(q.value(5));
    // 结果不明 is set when a previous issuing attempt got no clear answer; retakeUnknown and
    // noteUnknownOutcome work on this flag.
    m.outcomeUnknown = Db::toBool(q.value(6));
    m.id = q.value(7).toLongLong();
    m.entryId = q.text(8);
    m.issuedNumber = q.text(9);
    // The JSON in column 10 is parsed only when the mark carries an invoice; a plain mark gives an
    // OrderMark with no issued entry.
    if (m.carriesInvoice()) {
        const QByteArray content = q.text(10).toUtf8();
        const QJsonDocument doc = QJsonDocument::fromJson(content);
        // Content that is not a JSON object, or is empty, leaves issued unset rather than failing.
        if (doc.isObject())
            m.issued = IssuedInvoiceFromJson(doc.object());
        // The parsed entry is trusted only if its id equals the 条目 column, so JSON that names
        // another entry is dropped and the mark shows only its number.
        if (m.issued && m.issued->id != m.entryId)
            m.issued.reset();
    }
    return m;
}

// Column order is what markOf's indices rely on: 0 is the order number, 7 the row ID, 8 the entry
// id, 10 the JSON content.
const QString MarkColumns =
    QStringLiteral("交易订单号, 管理处, 开票方式, 工作站, 操作员, 标记时间, 结果不明, ID, 条目, 发票号码, 开票内容");
// These are the first seven columns of MarkColumns, in the same order as the seven values newMark
// returns.
const QString MarkInsertColumns = QStringLiteral("交易订单号, 管理处, 开票方式, 工作站, 操作员, 标记时间, 结果不明");

// How the entry's state goes onto the mark: 无法记录 1 lasting, 2 conflict.
int unrecordable(const IssuedInvoice &e)
{
    // A conflict takes precedence over lasting: an entry with both flags set is stored as 2.
    return e.conflict ? 2 : e.lasting ? 1 : 0;
}

QString entryJson(const IssuedInvoice &e)
{
    // Compact JSON is what markOf later parses back from 开票内容; the entry id inside it must equal
    // 条目 for the entry to be read back.
    return QString::fromUtf8(QJsonDocument(IssuedInvoiceToJson(e)).toJson(QJsonDocument::Compact));
}

// The values of MarkInsertColumns for a new mark of this workstation and login, now.
QVariantList newMark(const QString &orderNumber, const QString &officeCode, InvoiceRoad road, bool outcomeUnknown)
{
    // Seven values in MarkInsertColumns order. Workstation and operator come from the current
    // machine and login, and the time is the local clock at the call.
    return {orderNumber,       officeCode,     InvoiceRoadText(road),
            ThisWorkstation(), ThisOperator(), QDateTime::currentDateTime(),
            outcomeUnknown};
}

// Runs the statement with the values bound in their order: the rows it changed.
int execBound(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    // Values are bound positionally, so the caller's list order must match the placeholders
    // exactly. The affected-row count is returned so callers can tell whether their WHERE matched.
    SqlQuery q(db);
    q.prepare(sql);
    for (const QVariant &v : values)
        q.bind(v);
    q.exec();
    return q.numRowsAffected();
}

void insertMark(const QSqlDatabase &db, const QString &orderNumber, const QString &officeCode, InvoiceRoad road,
                bool outcomeUnknown)
{
    // This runs no transaction of its own; MarkOrder and noteUnknownOutcome each wrap it in
    // theirs.
    execBound(db,
              QStringLiteral("INSERT INTO 线上开票标记 (") + MarkInsertColumns
                  + QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?)"),
              newMark(orderNumber, officeCode, road, outcomeUnknown));
}

// The order is not marked now: *holder gets the mark that stands (one naming only the order when it went meanwhile).
MarkResult takenBy(const QSqlDatabase &db, const QString &orderNumber, OrderMark *holder)
{
    // The mark is read again because the caller lost a race or found one standing. If it has gone
    // meanwhile, the holder still gets a mark that names only the order, so messages can show it.
    if (holder)
        *holder = FindOrderMark(db, orderNumber).value_or(OrderMark::ofOrder(orderNumber));
    // The result is always Taken, whatever was found.
    return MarkResult::Taken;
}

} // namespace

MarkResult MarkOrder(const QSqlDatabase &db, const QString &orderNumber, const QString &officeCode, InvoiceRoad road,
                     OrderMark *holder)
{
    // Checking first spares the normal case an insert that would fail. The unique key below still
    // decides a race between two workstations.
    if (FindOrderMark(db, orderNumber))
        return takenBy(db, orderNumber, holder);
    // The insert commits on its own, so the claim is visible to other workstations before any
    // issuing starts.
    try {
        Transaction transaction(db);
        insertMark(db, orderNumber, officeCode, road, false);
        transaction.commit();
    } catch (const DbError &e) {
        // Another workstation marked it at the same moment: its key refuses the second mark.
        if (e.isUniqueViolation())
            return takenBy(db, orderNumber, holder);
        // Any refusal other than a unique violation, such as a busy or gone database, reaches the
        // caller unchanged.
        throw;
    }
    return MarkResult::Marked;
}

// Deletes the order's mark whatever it carries and opens no transaction, so recordIssued can drop
// the mark in the same commit as the charge write-back.
void ClearOrderMark(const QSqlDatabase &db, const QString &orderNumber)
{
    SqlQuery q(db);
    // The order number alone selects the row, so a mark carrying an invoice is deleted too;
    // releaseMark uses its own narrower delete.
    q.exec(QStringLiteral("DELETE FROM 线上开票标记 WHERE 交易订单号 = ?"), {orderNumber});
}

void ReleaseOrderMark(const QSqlDatabase &db, const QString &orderNumber)
{
    // Committing here makes the deletion stand on its own, for callers that are not inside a
    // transaction.
    Transaction transaction(db);
    ClearOrderMark(db, orderNumber);
    transaction.commit();
}

// Returns the order's mark, or nothing when no row has that order number.
std::optional<OrderMark> FindOrderMark(const QSqlDatabase &db, const QString &orderNumber)
{
    SqlQuery q(db);
    q.exec(QStringLiteral("SELECT ") + MarkColumns + QStringLiteral(" FROM 线上开票标记 WHERE 交易订单号 = ?"),
           {orderNumber});
    // Only the first row is read; the unique key on the order number allows at most one.
    if (!q.first())
        return std::nullopt;
    return markOf(q);
}

// Stores the entry's current state on its order's mark. The result is true only when exactly one
// row took it. With orNewMark set, a mark that has gone is recreated carrying the invoice.
bool PutIssuedOnMark(const QSqlDatabase &db, const IssuedInvoice &e, bool orNewMark)
{
    // Eight values shared by the UPDATE and the INSERT below, in 条目, 发票代码, 发票号码, 开票金额, 开票时间, 开票内容,
    // 记录失败, 无法记录 order.
    const QVariantList values{e.id,
                              e.bookNumber,
                              e.billNumber,
                              e.amount,
                              e.issuedAt,
                              entryJson(e),
                              e.lastFailure.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                                      : QVariant(e.lastFailure),
                              unrecordable(e)};
    // Matches the order's plain mark, or one already carrying this same entry, so repeated stores
    // update in place. A mark carrying a different entry matches nothing. There are ten bindings:
    // the eight values, false for 结果不明, then the order number and the entry id.
    if (execBound(
            db,
            QStringLiteral("UPDATE 线上开票标记 SET 条目 = ?, 发票代码 = ?, 发票号码 = ?, 开票金额 = ?, 开票时间 = ?, "
                           "开票内容 = ?, 记录失败 = ?, 无法记录 = ?, 结果不明 = ? "
                           "WHERE 交易订单号 = ? AND (条目 IS NULL OR 条目 = ?)"),
            values + QVariantList{false, e.orderNumber, e.id})
        == 1)
        return true;
    // No new mark is made when the caller forbade it, or when a mark still stands; in that case it
    // carries another entry, since the UPDATE missed it.
    if (!orNewMark || FindOrderMark(db, e.orderNumber))
        return false;
    // The mark went (a clerk released it while the request was out): the invoice marks the order anew.
    try {
        // The fifteen placeholders are the seven of newMark followed by the eight shared values.
        // Example: 7 + 8 = 15, so adding a column means adding one placeholder and one value in
        // the same position.
        execBound(db,
                  QStringLiteral("INSERT INTO 线上开票标记 (") + MarkInsertColumns
                      + QStringLiteral(", 条目, 发票代码, 发票号码, 开票金额, 开票时间, 开票内容, 记录失败, 无法记录) "
                                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  newMark(e.orderNumber, e.panel.officeCode, e.road, false) + values);
    } catch (const DbError &error) {
        // Another workstation created the order's mark between the check and the insert; that mark
        // wins and false is returned.
        if (error.isUniqueViolation())
            return false;
        throw;
    }
    return true;
}

// Puts back a mark that retakeUnknown took over, or releases this one when nothing was retaken. A
// database error is swallowed, so the caller gets no result either way.
void ReleaseOrRestoreMark(const QSqlDatabase &db, const QString &orderNumber, const std::optional<OrderMark> &retaken)
{
    try {
        if (retaken)
            RestoreOrderMark(db, *retaken);
        else
            ReleaseOrderMark(db, orderNumber);
    } catch (const DbError &) {
    }
}

// An entry can be settled when it can never be recorded as it stands, or when it was refused, its
// user was told once, and a failure text is stored.
bool MayBeSettled(const IssuedInvoice &e)
{
    return e.needsSettling() || (e.lastingSaid && !e.lastFailure.isEmpty());
}

// Only a plain mark (条目 NULL) is restored, so a mark an invoice reached meanwhile keeps its
// content. 管理处 is not written back.
void RestoreOrderMark(const QSqlDatabase &db, const OrderMark &before)
{
    SqlQuery q(db);
    q.exec(QStringLiteral("UPDATE 线上开票标记 SET 开票方式 = ?, 工作站 = ?, 操作员 = ?, 标记时间 = ?, 结果不明 = ? "
                          "WHERE 交易订单号 = ? AND 条目 IS NULL"),
           {before.road, before.workstation, before.operatorName, before.markedAt, before.outcomeUnknown,
            before.orderNumber});
}

// Loads every mark in the table, keyed by the exact order-number text; statesOf re-keys them
// case-folded.
QHash<QString, OrderMark> LoadOrderMarks(const QSqlDatabase &db)
{
    QHash<QString, OrderMark> marks;
    SqlQuery q(db);
    q.exec(QStringLiteral("SELECT ") + MarkColumns + QStringLiteral(" FROM 线上开票标记"));
    while (q.next()) {
        OrderMark m = markOf(q);
        marks.insert(m.orderNumber, m);
    }
    return marks;
}

// ---------------------------------------------------------------------------------------------------------------
// Recording

namespace {

// The charges of the invoice that do not carry its book and bill number (with `firstOnly`, the first of them).
QStringList chargesNotCarrying(const QSqlDatabase &db, const IssuedInvoice &inv, bool firstOnly)
{
    // One query per charge with the same statement. A charge with no WYZJ row, or whose number or
    // book differs from the invoice's, counts as not carrying the invoice.
    QStringList open;
    SqlQuery q(db);
    for (const InvoiceCharge &c : inv.charges) {
        q.exec(QStringLiteral("SELECT 发票号码, 票据入库单编号 FROM WYZJ WHERE ZJ_ID = ?"), {FeeChargeKey(c.chargeId)});
        if (!q.first() || q.text(0) != inv.billNumber || q.text(1) != inv.bookNumber) {
            open << c.chargeId;
            // With firstOnly the loop stops at the first open charge, because chargesCarry only
            // needs to know whether any charge is open.
            if (firstOnly)
                break;
        }
    }
    return open;
}

// Every charge of the invoice carries its book and bill number: a recording of it committed before.
bool chargesCarry(const QSqlDatabase &db, const IssuedInvoice &inv)
{
    // An invoice with no charges never counts as recorded before, so an empty charge list cannot
    // end as AlreadyRecorded.
    return !inv.charges.isEmpty() && chargesNotCarrying(db, inv, true).isEmpty();
}

// A printed paper invoice's bill that could not be filled: used (by another order: its charges do not carry it),
// or void, written off or gone.
bool printedBillUsed(const QSqlDatabase &db, const IssuedInvoice &inv)
{
    SqlQuery q(db);
    q.exec(QStringLiteral(
               "SELECT 开票日期, 作废日期, 核销日期 FROM 票据 WHERE ID = ? AND 入库单编号 = ? AND 票据编号 = ?"),
           {inv.billId, inv.bookNumber, inv.billNumber});
    // True when the bill row exists with an issue date set and neither a void date nor a write-off
    // date, i.e. a live bill already filled by another order.
    return q.first() && !q.value(0).isNull() && q.value(1).isNull() && q.value(2).isNull();
}

const QString NumberOnAnotherBill = QStringLiteral("该号码已经记录在其他订单的票据上");

// Records the invoice's bill and writes its number back onto the charges. The result tells the
// caller whether to drop, retry or hold the entry. With again set, a unique-key refusal is not
// retried a second time.
IssuedRecordResult recordIssued(const QSqlDatabase &db, const IssuedInvoice &inv, QString *why, qint64 *billId,
                                bool again)
{
    // Every return goes through this lambda, so why is overwritten, with an empty text on success.
    const auto result = [why](IssuedRecordResult r, const QString &text = {}) {
        if (why)
            *why = text;
        return r;
    };
    QString refusal;
    // The charge updates are built before any transaction is opened. A refusal there is Lasting,
    // because the same entry would be refused the same way every time.
    const std::optional<QList<FeeChargeUpdate>> updates =
        BuildFeeChargeUpdates(inv.charges, inv.panel.items.lines(), &refusal);
    if (!updates)
        return result(IssuedRecordResult::Lasting, refusal);
    if (updates->isEmpty())
        return result(IssuedRecordResult::Lasting, FeeWriteBackText::NoCharges);
    // A printed paper invoice whose number no single held book holds: it cannot be recorded.
    if (!inv.billRecorded && inv.road != InvoiceRoad::EInvoice && inv.bookNumber.isEmpty())
        return result(IssuedRecordResult::Lasting, QStringLiteral("打印的发票号码没有定位到票据入库单"));
    const FeeWriteBackTarget target{inv.bookNumber, inv.billNumber, inv.panel.invoiceDate, inv.panel.payee};
    const auto recordedBill = [&](qint64 id) {
        if (billId)
            *billId = id;
    };
    // Only a new e-invoice's bill is found by its number.
    const bool billByNumber = !inv.billRecorded && inv.road == InvoiceRoad::EInvoice;
    // Reports the bill id of an earlier recording and returns AlreadyRecorded, without touching
    // the database beyond that lookup.
    const auto recordedBefore = [&] {
        recordedBill(billByNumber ? BillIdOf(db, inv.bookNumber, inv.billNumber) : inv.billId);
        return result(IssuedRecordResult::AlreadyRecorded);
    };
    try {
        Transaction transaction(db);
        // An earlier recording of this very invoice committed (its journal entry could not go then): done.
        const auto alreadyRecorded = [&] {
            ClearOrderMark(db, inv.orderNumber);
            transaction.commit();
            return recordedBefore();
        };
        // This is the bill id reported on success. For a new e-invoice it is replaced by the id of
        // the row inserted below.
        qint64 id = inv.billId;
        // The bill was already written by an earlier attempt. If the charges carry it, the job is
        // done; otherwise it falls through to the write-back with the entry's own bill id.
        if (inv.billRecorded) {
            if (chargesCarry(db, inv))
                return alreadyRecorded();
        } else if (inv.road == InvoiceRoad::EInvoice) {
            // The number already stands in the bill table. That is this invoice's earlier
            // recording only when the charges carry it; otherwise another order owns the number.
            if (BillIdOf(db, inv.bookNumber, inv.billNumber) != 0) {
                if (chargesCarry(db, inv))
                    return alreadyRecorded();
                return result(IssuedRecordResult::Conflict, NumberOnAnotherBill);
            }
            // Inserts the e-invoice's bill inside the transaction, so a later refusal of the
            // write-back leaves no bill row behind once the transaction is not committed.
            id = InsertEInvoiceBill(db, inv.panel, inv.billTypeCode,
                                    {inv.bookNumber, inv.billNumber, inv.pdfUrl, inv.viewUrl});
        } else if (!FillPrintedVatBill(db, inv.panel, inv.bookNumber, inv.billNumber, inv.billId)) {
            if (chargesCarry(db, inv))
                return alreadyRecorded();
            if (printedBillUsed(db, inv))
                return result(IssuedRecordResult::Conflict, QStringLiteral("该票据已经记录为其他订单的票据"));
            return result(IssuedRecordResult::Lasting, QStringLiteral("该票据已经作废、核销或不存在"));
        }
        // A non-empty text means the write-back refused; the function returns before commit, so
        // the bill written above does not stand.
        const QString failure = WriteFeeChargeUpdates(db, *updates, target);
        if (!failure.isEmpty())
            return result(IssuedRecordResult::Lasting, failure);
        // The mark goes in the same commit as the write-back, so no committed state has charges
        // recorded while the order still looks in progress.
        ClearOrderMark(db, inv.orderNumber);
        transaction.commit();
        // The bill id is reported only after the commit succeeded.
        recordedBill(id);
        return result(IssuedRecordResult::Recorded);
    } catch (const DbError &e) {
        // A passing error (busy, full, gone) leaves the entry as it is to wait for a later
        // completion.
        if (e.isPassing())
            return result(IssuedRecordResult::Passing, e.description());
        // A key refused a row. Only a bill of this number that really is there tells what: this invoice recorded by
        // another connection at the same moment, or the number on another order's bill. Any other refusal is no
        // conflict: the entry stays.
        if (e.isUniqueViolation()) {
            // These checks run outside the rolled-back work and may themselves fail. A passing
            // failure still yields Passing; any other failure falls through to the retry.
            try {
                if (chargesCarry(db, inv)) {
                    // The charges already carry the invoice because another connection committed
                    // it. That commit did not remove this mark inside its transaction for this
                    // workstation's view, so the mark is released on its own here.
                    ReleaseOrderMark(db, inv.orderNumber);
                    return recordedBefore();
                }
                // Only a new e-invoice's number is checked here. For other roads a bill of this
                // number already existed before this call, so its presence says nothing about a
                // conflict.
                if (billByNumber && BillIdOf(db, inv.bookNumber, inv.billNumber) != 0)
                    return result(IssuedRecordResult::Conflict, NumberOnAnotherBill);
            } catch (const DbError &second) {
                if (second.isPassing())
                    return result(IssuedRecordResult::Passing, second.description());
            }
            // Another workstation wrote a row this one was about to (the book row of a new code, say) at the same
            // moment: the row stands now, and the recording goes again at once.
            if (!again)
                return recordIssued(db, inv, why, billId, true);
        }
        // No known cause (a trigger, a check, a time-out, a lock the server gave up on): nothing says it lasts, so
        // it is tried again.
        return result(IssuedRecordResult::Refused, e.description());
    }
}

} // namespace

// The public entry point always starts with again false, so a unique-key refusal gets exactly one
// retry.
IssuedRecordResult RecordIssuedInvoice(const QSqlDatabase &db, const IssuedInvoice &inv, QString *why, qint64 *billId)
{
    return recordIssued(db, inv, why, billId, false);
}

// ---------------------------------------------------------------------------------------------------------------
// Settling

QString SettleWayText(SettleWay way, InvoiceRoad road)
{
    // Voiding is worded by road: platform roads get the wording that names the platform, other
    // roads the plain wording.
    switch (way) {
    case SettleWay::VoidedOnPlatform:
        return IsPlatformRoad(road) ? QStringLiteral("已在平台作废") : QStringLiteral("已作废");
    case SettleWay::RecordedByHand: return QStringLiteral("已人工补记");
    }
    // Reached only for a value outside both enumerators.
    return {};
}

// Settling is allowed for the super user code, or for a post with at least one open 票据管理人员 row
// whose 核销 is 1. A login without a post code is refused before any query runs.
bool MaySettle(const QSqlDatabase &db)
{
    const LoginContext &login = session().loginContext;
    if (login.LoginEmployeeCode == LoginTexts::SuperUserCode)
        return true;
    if (login.LoginPostCode.trimmed().isEmpty())
        return false;
    SqlQuery q(db);
    q.exec(QStringLiteral("SELECT COUNT(*) FROM 票据管理人员 WHERE 岗位 = ? AND 结束日期 IS NULL AND 核销 = 1"),
           {login.LoginPostCode});
    // No row, or a count of 0, means the post may not settle.
    return q.first() && q.value(0).toLongLong() > 0;
}

// ---------------------------------------------------------------------------------------------------------------
// The guard

namespace {

// Sets the connection's wait for the database's lock: SQLite's busy time-out, SQL Server's LOCK_TIMEOUT. Whether it
// was set; a refusal of SQL Server throws DbError.
bool setLockWait(const QSqlDatabase &db, int ms)
{
    // Every driver other than SQLite is treated as SQL Server, and its statement goes through
    // OdbcStatement, which throws DbError on refusal.
    if (db.driverName() != QLatin1String("QSQLITE")) {
        OdbcStatement::execBatch(db, QStringLiteral("SET LOCK_TIMEOUT %1").arg(ms));
        return true;
    }
    QSqlQuery q(db);
    // SQLite reports success through exec's result, not by throwing, hence the boolean return.
    const bool set = q.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(ms));
    // finish() releases the statement so it does not hold SQLite's lock past this call.
    q.finish();
    return set;
}

// With Wait::Short, a short wait for the database's lock on the connection while it lives, outside any transaction;
// the connection's own wait comes back after.
class ShortLockWait {
public:
    // Reads the connection's current lock wait, shortens it to QuickLockWaitMs, and keeps the old
    // value so the destructor can put it back.
    ShortLockWait(const QSqlDatabase &db, InvoiceGuard::Wait wait) : m_db(db)
    {
        // The wait is left alone inside a transaction, on a closed connection, or unless
        // Wait::Short was asked for. In those cases m_set stays false and the destructor does
        // nothing.
        if (wait != InvoiceGuard::Wait::Short || Db::transactionDepth(db) > 0 || !db.isOpen())
            return;
        try {
            if (db.driverName() == QLatin1String("QSQLITE")) {
                QSqlQuery q(db);
                // If the current busy time-out cannot be read, nothing is changed, because there
                // would be no value to restore.
                if (!q.exec(QStringLiteral("PRAGMA busy_timeout")) || !q.next())
                    return;
                m_old = q.value(0).toInt();
                q.finish();
            } else {
                SqlQuery q(db);
                q.exec(QStringLiteral("SELECT @@LOCK_TIMEOUT"));
                if (!q.first())
                    return;
                // SQL Server's @@LOCK_TIMEOUT is -1 when the connection waits without limit, and
                // that value is restored as it was read.
                m_old = q.value(0).toInt();
            }
            // m_set is true only if the shorter wait really took effect, so only then is the old
            // wait restored.
            m_set = setLockWait(db, InvoiceGuard::QuickLockWaitMs);
        } catch (const DbError &) {
        }
    }
    // Restores the saved wait. A refusal is swallowed because a destructor must not throw.
    ~ShortLockWait()
    {
        if (!m_set)
            return;
        try {
            setLockWait(m_db, m_old);
        } catch (const DbError &) {
        }
    }
    // Copies are forbidden, since each copy would restore the old wait from its own destructor.
    ShortLockWait(const ShortLockWait &) = delete;
    ShortLockWait &operator=(const ShortLockWait &) = delete;

private:
    QSqlDatabase m_db;
    // Holds the wait the connection had before; meaningful only when m_set is true.
    int m_old = 0;
    bool m_set = false;
};

QString namedWithReason(const IssuedInvoice &e, const QString &why)
{
    // The entry's name alone when no reason is given, otherwise the name and the reason joined by
    // a full-width colon.
    return why.isEmpty() ? e.named() : e.named() + QStringLiteral("：") + why;
}

bool sameOrder(const QString &a, const QString &b)
{
    // Order numbers are compared case-insensitively, matching statesOf's case folding, so a
    // journal entry typed in another case still holds its order.
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Says why not, where asked: false.
bool refused(QString *why, const QString &text)
{
    // A null why is allowed; the caller then gets only false.
    if (why)
        *why = text;
    return false;
}

} // namespace

// One status word for the order list. Waiting shows the invoice or receipt number when one is
// known, and Marked shows whether the last outcome is unknown.
QString OrderGuard::listText() const
{
    switch (state) {
    case OrderGuardState::Free: return {};
    case OrderGuardState::Waiting: {
        const bool settle = entry && entry->needsSettling();
        // The number comes from the entry when there is one, otherwise from the mark's 发票号码
        // column, otherwise none.
        QString number = entry ? entry->billNumber : mark ? mark->issuedNumber : QString();
        const QString text = settle ? InvoiceGuardText::ListToSettle : InvoiceGuardText::ListWaiting;
        if (number.isEmpty())
            return text;
        // Only the Custom road is labelled with the receipt number label; every other road, and a
        // missing entry, uses the invoice number label.
        const bool receipt = entry && entry->road == InvoiceRoad::Custom;
        return QStringLiteral("%1（%2 %3）")
            .arg(text, receipt ? QStringLiteral("票据号码") : QStringLiteral("发票号码"), number);
    }
    case OrderGuardState::Marked:
        return outcomeUnknown() ? InvoiceGuardText::ListUnknown : InvoiceGuardText::ListMarked;
    }
    // Reached only for a state outside the three handled.
    return {};
}

// The database key is computed at construction. m_keyOfOpenDatabase records whether it was
// computed while the connection was open, which setDatabase uses to decide whether to recompute
// it.
InvoiceGuard::InvoiceGuard(QSqlDatabase db, IssuedInvoiceJournal journal)
    : m_db(std::move(db)),
      m_journal(std::move(journal)),
      m_databaseKey(DatabaseKey(m_db)),
      m_keyOfOpenDatabase(m_db.isOpen())
{
}

// Replaces the connection. The key is kept only when it was computed on an open connection and the
// new handle has the same connection, driver and database names.
void InvoiceGuard::setDatabase(const QSqlDatabase &db)
{
    // The same connection opened anew reaches the same database: its key is not worked out again (on SQL Server
    // that can ask the server), unless it was worked out while the connection was closed.
    const bool same = m_keyOfOpenDatabase && db.connectionName() == m_db.connectionName()
                      && db.driverName() == m_db.driverName() && db.databaseName() == m_db.databaseName();
    m_db = db;
    if (!same) {
        m_databaseKey = DatabaseKey(m_db);
        // A key computed on a closed connection is marked so, and the next setDatabase on the same
        // connection recomputes it.
        m_keyOfOpenDatabase = m_db.isOpen();
    }
}

// Office codes are trimmed and case-folded to match ofMyOffices. Once set, even an empty list
// limits entries to those naming no office.
void InvoiceGuard::setOffices(const QStringList &officeCodes)
{
    QSet<QString> codes;
    for (const QString &code : officeCodes)
        codes.insert(code.trimmed().toCaseFolded());
    m_offices = codes;
}

void InvoiceGuard::setChosenOffice(const QString &officeCode)
{
    // An office made of blanks folds to an empty string, which still counts as chosen:
    // markEntries(true) then keeps only marks whose office folds to empty, plus alsoIds.
    m_chosenOffice = officeCode.trimmed().toCaseFolded();
}

// Without any offices set, every office belongs to this guard; codes are compared trimmed and
// case-folded.
bool InvoiceGuard::ofMyOffices(const QString &officeCode) const
{
    // An entry that names no office (kept before entries named theirs) is everyone's.
    return !m_offices || officeCode.trimmed().isEmpty() || m_offices->contains(officeCode.trimmed().toCaseFolded());
}

// Tallies whether the message names invoices or receipts. EInvoice and PaperVat count as invoices,
// every other road as receipts.
void InvoiceGuard::Completion::named(const IssuedInvoice &entry)
{
    if (entry.road == InvoiceRoad::EInvoice || entry.road == InvoiceRoad::PaperVat)
        namesInvoice = true;
    else
        namesReceipt = true;
}

QString InvoiceGuard::Completion::noun() const
{
    // When both kinds were named, or neither, the combined noun is used; otherwise the single
    // noun.
    if (namesInvoice == namesReceipt)
        return QStringLiteral("发票或票据");
    return namesInvoice ? QStringLiteral("发票") : QStringLiteral("票据");
}

// Joins the parts in a fixed order: journal error, recorded, still waiting, lasting, refused.
// Quiet drops the journal error and the waiting list and uses single line breaks. The stop notice
// is appended only when the run stopped busy.
QString InvoiceGuard::Completion::message(const QString &whenStopped, bool quiet) const
{
    QStringList parts;
    if (!journalError.isEmpty() && !quiet)
        parts << journalError;
    if (!recordedNamed.isEmpty())
        parts << InvoiceGuardText::JournalRecorded(recordedNamed, noun());
    if (!stillWaiting.isEmpty() && !quiet)
        parts << InvoiceGuardText::JournalWaiting(stillWaiting, noun());
    if (!lasting.isEmpty())
        parts << InvoiceGuardText::JournalLasting(lasting, lastingOnPlatform, noun());
    if (!refused.isEmpty())
        parts << InvoiceGuardText::JournalRefused(refused, noun());
    QString message = parts.join(quiet ? QStringLiteral("\r\n") : QStringLiteral("\r\n\r\n"));
    if (stoppedBusy && !whenStopped.isEmpty())
        message += (message.isEmpty() ? QString() : QStringLiteral("\r\n")) + whenStopped;
    return message;
}

// Reads the whole journal and keeps the entries of this database and of this guard's offices. A
// journal that fails to load gives an empty list, with the reason in error.
QList<IssuedInvoice> InvoiceGuard::journalEntries(QString *error) const
{
    QList<IssuedInvoice> all, mine;
    QString why;
    if (!m_journal.load(&all, &why)) {
        if (error)
            *error = why;
        return mine;
    }
    for (const IssuedInvoice &e : all)
        if ((e.database == m_databaseKey || CanonicalDatabaseKey(e.database) == m_databaseKey)
            && ofMyOffices(e.panel.officeCode))
            mine << e;
    return mine;
}

// Returns the invoices carried on marks that belong to this guard's offices. With chosenOnly and a
// chosen office, marks of other offices are skipped, except entries whose ids are in alsoIds.
QList<IssuedInvoice> InvoiceGuard::markEntries(bool chosenOnly, const QSet<QString> &alsoIds) const
{
    QList<IssuedInvoice> entries;
    SqlQuery q(m_db);
    q.exec(QStringLiteral("SELECT ") + MarkColumns + QStringLiteral(" FROM 线上开票标记 WHERE 条目 IS NOT NULL"));
    while (q.next()) {
        const OrderMark m = markOf(q);
        // A mark whose JSON was unreadable or named another entry has no issued entry and is not
        // returned, although its 条目 is set.
        if (!m.issued || !ofMyOffices(m.officeCode))
            continue;
        if (chosenOnly && m_chosenOffice && m.officeCode.trimmed().toCaseFolded() != *m_chosenOffice
            && !alsoIds.contains(m.issued->id))
            continue;
        entries << *m.issued;
    }
    return entries;
}

// Mark entries come first and journal entries are appended after them. A journal read failure is
// reported through error, while a database error propagates.
QList<IssuedInvoice> InvoiceGuard::waiting(QString *error, Wait wait) const
{
    // The short lock wait lasts only for these reads; quick is destroyed, and the old wait
    // restored, when the function returns.
    const ShortLockWait quick(m_db, wait);
    QList<IssuedInvoice> entries = markEntries();
    AppendNewEntries(&entries, journalEntries(error));
    return entries;
}

// Mark entries are limited to the chosen office, but journal entries are not. Entries that need
// settling are removed, since recording cannot help them.
QList<IssuedInvoice> InvoiceGuard::toRecord(Wait wait) const
{
    const ShortLockWait quick(m_db, wait);
    QList<IssuedInvoice> entries = markEntries(true);
    AppendNewEntries(&entries, journalEntries(nullptr));
    entries.removeIf([](const IssuedInvoice &e) { return e.needsSettling(); });
    return entries;
}

// Covers every office of the guard, not only the chosen one, and keeps only entries MayBeSettled
// accepts.
QList<IssuedInvoice> InvoiceGuard::toSettle(QString *error, Wait wait) const
{
    QList<IssuedInvoice> entries = waiting(error, wait);
    entries.removeIf([](const IssuedInvoice &e) { return !MayBeSettled(e); });
    return entries;
}

// Stores an entry's new state where it lives: on its mark, or in the journal. On a mark it only
// updates, and any database error is dropped.
void InvoiceGuard::storeState(const IssuedInvoice &e, bool onMark, QString *journalError)
{
    if (onMark) {
        try {
            // Only the mark that carries it: one recorded meanwhile is not marked again.
            PutIssuedOnMark(m_db, e, false);
        } catch (const DbError &) {
            // The state is worked out again by the next completion.
        }
        return;
    }
    // The journal reports its failure through journalError, which may be null.
    m_journal.update(e, journalError);
}

// One completion pass. Journal entries are first moved onto their marks, then every waiting entry
// is recorded or reported. The pass stops at the first passing refusal.
InvoiceGuard::Completion InvoiceGuard::completeJournal(Wait wait)
{
    Completion c;
    const ShortLockWait quick(m_db, wait);
    // What the journal holds goes onto its mark first, where every workstation sees and records it.
    QList<IssuedInvoice> inJournal;
    // Journal entries of any chosen office are still included in the mark phase through this set,
    // so moving an entry onto its mark never hides it from this pass.
    QSet<QString> ofJournal; // recorded whatever their office: the login's offices' own entries
    // Once the database refuses for a passing reason, busy stays set and no further database call
    // is made in this pass.
    bool busy = false;
    for (const IssuedInvoice &e : journalEntries(&c.journalError)) {
        ofJournal.insert(e.id);
        bool handed = false;
        if (!busy) {
            try {
                // orNewMark defaults to true here, judging by keepAndRecord's call, so an entry
                // whose mark was released meanwhile marks its order again.
                handed = PutIssuedOnMark(m_db, e);
            } catch (const DbError &error) {
                busy = busy || error.isPassing();
            }
        }
        // If the journal entry cannot be removed, the entry is treated as not handed. The mark
        // copy still wins below because its id is in ids.
        if (handed && !m_journal.remove(e.id, &c.journalError))
            handed = false;
        if (!handed)
            inJournal << e;
    }
    QList<std::pair<IssuedInvoice, bool>> entries; // the entry, whether it is on its mark
    QSet<QString> ids;
    try {
        // The mark read is skipped when busy; entries then come from the journal only.
        if (!busy)
            for (const IssuedInvoice &e : markEntries(true, ofJournal)) {
                entries.append({e, true});
                ids.insert(e.id);
            }
    } catch (const DbError &error) {
        busy = busy || error.isPassing();
    }
    // An entry both on a mark and left in the journal is handled once, as the mark's.
    for (const IssuedInvoice &e : std::as_const(inJournal))
        if (!ids.contains(e.id))
            entries.append({e, false});
    // Reports an entry as lasting. It takes the entry by value, sets lastingSaid on that copy and
    // stores it, so the caller's copy is unchanged.
    const auto sayLasting = [&](IssuedInvoice e, bool onMark) {
        c.lasting << namedWithReason(e, e.lastFailure);
        c.named(e);
        c.lastingOnPlatform = c.lastingOnPlatform || IsPlatformRoad(e.road);
        e.lastingSaid = true;
        storeState(e, onMark, &c.journalError);
    };
    for (qsizetype i = 0; i < entries.size(); ++i) {
        IssuedInvoice e = entries.at(i).first;
        const bool onMark = entries.at(i).second;
        // Never recordable as it stands: said once, then it waits for a person.
        if (e.needsSettling()) {
            if (!e.lastingSaid)
                sayLasting(e, onMark);
            continue;
        }
        QString why;
        // When busy, the entry is not sent to the database and is treated as passing.
        const IssuedRecordResult r = busy ? IssuedRecordResult::Passing : RecordIssuedInvoice(m_db, e, &why);
        // A busy run with no reason of its own gets the standard busy text, so the message has a
        // reason.
        if (busy && why.isEmpty())
            why = DbText::Busy;
        switch (r) {
        case IssuedRecordResult::Recorded:
            ++c.recorded;
            c.recordedNamed << e.named();
            c.named(e);
            // Recorded falls through so the journal entry is removed in both cases; the recording
            // itself already deleted the mark.
            [[fallthrough]];
        case IssuedRecordResult::AlreadyRecorded:
            // An entry on a mark needs nothing more. A journal-only entry is removed, and a
            // failure to remove it is reported in journalError.
            if (!onMark)
                m_journal.remove(e.id, &c.journalError);
            break;
        case IssuedRecordResult::Refused:
            // Refused for no known cause: said once, then tried again by every completion, quietly, until it
            // passes or a finance manager settles it. The rest is tried all the same.
            if (!e.lastingSaid) {
                c.refused << namedWithReason(e, why);
                c.named(e);
                e.lastingSaid = true;
                e.lastFailure = why;
                storeState(e, onMark, &c.journalError);
            } else if (e.lastFailure != why) {
                e.lastFailure = why;
                storeState(e, onMark, &c.journalError);
            }
            break;
        case IssuedRecordResult::Conflict:
        case IssuedRecordResult::Lasting:
            // The two flags tell unrecordable apart from conflict, giving 无法记录 1 or 2 on the mark.
            e.lasting = r == IssuedRecordResult::Lasting;
            e.conflict = r == IssuedRecordResult::Conflict;
            e.lastFailure = why;
            sayLasting(e, onMark);
            break;
        case IssuedRecordResult::Passing:
            // The database is busy (or full, or gone): the rest waits for the next completion.
            e.lastFailure = why;
            // The failure is stored only in the journal; a mark is not written while the database
            // is refusing.
            if (!onMark)
                m_journal.update(e, &c.journalError);
            c.stoppedBusy = true;
            c.stillWaiting << namedWithReason(e, InvoiceGuardText::ReasonText(why));
            c.named(e);
            // Every later entry that could still be recorded is listed as waiting with its name
            // only; entries needing settlement are left out since they were handled already.
            for (qsizetype k = i + 1; k < entries.size(); ++k)
                if (!entries.at(k).first.needsSettling()) {
                    c.stillWaiting << entries.at(k).first.named();
                    c.named(entries.at(k).first);
                }
            return c;
        }
    }
    // The mark phase or the mark read hit a busy database, and no entry was left to process, even
    // though the journal held entries: the run is still reported as stopped busy.
    if (busy && entries.isEmpty() && !inJournal.isEmpty())
        c.stoppedBusy = true;
    return c;
}

// Before issuing, checks that the result will have somewhere to go. It first tries this
// workstation's plain mark, then the journal. The reasons of both failures are joined when neither
// can keep it.
bool InvoiceGuard::canKeep(const QString &orderNumber, QString *why)
{
    QString markReason;
    try {
        SqlQuery q(m_db);
        // A no-op UPDATE matches only this workstation's plain mark of the order and also tests
        // that the row can be written.
        q.exec(QStringLiteral(
                   "UPDATE 线上开票标记 SET 工作站 = 工作站 WHERE 交易订单号 = ? AND 工作站 = ? AND 条目 IS NULL"),
               {orderNumber, ThisWorkstation()});
        // Exactly one row means the mark stands for this workstation and accepted a write.
        if (q.numRowsAffected() == 1)
            return true;
        markReason = QStringLiteral("该订单没有本机的开票标记");
    } catch (const DbError &e) {
        markReason = e.description();
    }
    // The journal then: its folder written, room for it, its lock had.
    QString journalReason;
    if (m_journal.canKeep(&journalReason))
        return true;
    if (why)
        *why = InvoiceGuardText::NoPlaceToKeep(orderNumber, markReason, journalReason);
    return false;
}

// Stores a freshly issued invoice and tries to record it at once. The Kept result and message tell
// the clerk whether it is recorded, waiting, refused, lasting, in conflict, or not kept anywhere.
InvoiceGuard::Kept InvoiceGuard::keepAndRecord(IssuedInvoice invoice, QString *message, qint64 *billId, QString *whyNot)
{
    QString notice;
    const auto ended = [whyNot](Kept kept) {
        if (whyNot)
            *whyNot = InvoiceGuardText::NotRecordedWhy(kept);
        return kept;
    };
    // The message joins the journal's notice and the text, separated by a blank line, and is
    // written only when message is not null.
    const auto say = [message, &notice](const QString &text) {
        if (message) {
            QStringList parts;
            if (!notice.isEmpty())
                parts << notice;
            if (!text.isEmpty())
                parts << text;
            *message = parts.join(QStringLiteral("\r\n\r\n"));
        }
    };
    // The entry is stamped with this guard's database key, so journalEntries later sends it back
    // to the same database.
    invoice.database = m_databaseKey;
    // An entry without an id gets a fresh UUID without braces, so the mark's 条目 and the journal
    // can refer to it.
    if (invoice.id.isEmpty())
        invoice.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!invoice.issuedAt.isValid())
        invoice.issuedAt = QDateTime::currentDateTime();
    // The amount defaults to the item lines' tax-inclusive total.
    if (invoice.amount.isEmpty())
        invoice.amount = invoice.panel.items.totals().withTax;
    if (invoice.panel.orderNumber.isEmpty())
        invoice.panel.orderNumber = invoice.orderNumber;
    // Kept first, on its mark where every workstation sees it; in this user's journal when the database refuses.
    QString markFailure;
    bool onMark = false;
    std::optional<DbError> markRefusal;
    try {
        // The store is tried on the mark first. false means the mark carries another entry; a
        // throw means the database refused.
        onMark = PutIssuedOnMark(m_db, invoice);
        if (!onMark)
            markFailure = QStringLiteral("该订单的开票标记上已经有其他发票");
    } catch (const DbError &e) {
        markFailure = e.description();
        markRefusal = e;
    }
    QString journalFailure;
    bool inJournal = false;
    IssuedInvoice kept = invoice;
    // The journal is used only when the mark did not take the entry. kept receives the entry as
    // the journal stored it, and notice any remark from the journal.
    if (!onMark)
        inJournal = m_journal.add(invoice, &journalFailure, &kept, &notice);
    QString why;
    // A database that refused the mark for being busy (or full, or gone) is not asked to record now: the invoice is
    // recorded at the next completion, and the clerk waits once.
    const IssuedRecordResult r = markRefusal && markRefusal->isPassing() && inJournal
                                     ? (why = markRefusal->description(), IssuedRecordResult::Passing)
                                     : RecordIssuedInvoice(m_db, kept, &why, billId);
    if (r == IssuedRecordResult::Recorded || r == IssuedRecordResult::AlreadyRecorded) {
        // Should the entry stay behind, the next completion finds the invoice recorded and lets it go.
        if (inJournal)
            m_journal.remove(kept.id, nullptr);
        say({});
        return Kept::Recorded;
    }
    // Neither mark nor journal holds the invoice, and it could not be recorded: the message joins
    // both failure reasons.
    if (!onMark && !inJournal) {
        say(InvoiceGuardText::IssuedNotKept(invoice,
                                            journalFailure + QStringLiteral("\r\n开票标记无法写入：") + markFailure));
        return ended(Kept::NotKept);
    }
    kept.lastFailure = why;
    kept.conflict = r == IssuedRecordResult::Conflict;
    kept.lasting = r == IssuedRecordResult::Lasting;
    // Said now, once, but for a refusal that passes: the completions try a refused one again without a word until it
    // passes.
    kept.lastingSaid = r != IssuedRecordResult::Passing;
    // The recording outcome is stored where the entry lives, so other workstations see its failure
    // and flags.
    storeState(kept, onMark, nullptr);
    switch (r) {
    case IssuedRecordResult::Passing:
        say(InvoiceGuardText::IssuedKept(kept, why, onMark));
        return ended(Kept::KeptNotRecorded);
    case IssuedRecordResult::Refused:
        say(InvoiceGuardText::IssuedRefused(kept, why, onMark));
        return ended(Kept::KeptRefused);
    case IssuedRecordResult::Conflict: say(InvoiceGuardText::NumberTaken(kept)); return ended(Kept::Conflict);
    default: say(InvoiceGuardText::IssuedLasting(kept, why)); return ended(Kept::KeptLasting);
    }
}

// Wraps the list in a functor, so the list-taking form shares the same early exit.
QHash<QString, OrderGuard> InvoiceGuard::statesOf(const QStringList &orderNumbers) const
{
    return statesOf([&orderNumbers] { return orderNumbers; });
}

// Finds the guard state of each listed order from all marks and this guard's journal entries.
// Orders with neither are left out of the result.
QHash<QString, OrderGuard> InvoiceGuard::statesOf(const std::function<QStringList()> &orderNumbers) const
{
    QHash<QString, OrderGuard> states;
    QHash<QString, OrderMark> marks;
    // Marks are re-keyed case-folded so lookups ignore case. Two marks differing only in case
    // would leave one of them.
    for (const OrderMark &m : LoadOrderMarks(m_db))
        marks.insert(m.orderNumber.toCaseFolded(), m);
    QHash<QString, IssuedInvoice> entries;
    for (const IssuedInvoice &e : journalEntries(nullptr))
        entries.insert(e.orderNumber.toCaseFolded(), e);
    // Mostly nothing is being invoiced: a list of thousands of orders is then not looked at.
    if (marks.isEmpty() && entries.isEmpty())
        return states;
    for (const QString &order : orderNumbers()) {
        const QString key = order.toCaseFolded();
        const auto m = marks.constFind(key);
        // The journal lookup is skipped outright when the journal holds nothing.
        const auto e = entries.isEmpty() ? entries.constEnd() : entries.constFind(key);
        if (m == marks.constEnd() && e == entries.constEnd())
            continue;
        OrderGuard g;
        if (m != marks.constEnd())
            g.mark = *m;
        // A mark carrying an invoice takes precedence over a journal entry of the same order.
        if (g.mark && g.mark->carriesInvoice()) {
            g.state = OrderGuardState::Waiting;
            g.entry = g.mark->issued;
        } else if (e != entries.constEnd()) {
            g.state = OrderGuardState::Waiting;
            g.entry = *e;
        } else {
            // A plain mark with no journal entry: the order is claimed but nothing is known to be
            // issued.
            g.state = OrderGuardState::Marked;
        }
        // The result is keyed by the caller's own spelling of the order number, not the folded
        // key.
        states.insert(order, g);
    }
    return states;
}

OrderGuard InvoiceGuard::stateOf(const QString &orderNumber) const
{
    // The lookup uses the same spelling as the list, so it finds the entry; an order with no mark
    // and no entry gives a default OrderGuard.
    return statesOf({orderNumber}).value(orderNumber);
}

// Flags this workstation's plain mark as having an unknown outcome, or recreates the mark with
// that flag if it went meanwhile. Both steps run in one transaction.
void InvoiceGuard::noteUnknownOutcome(const QString &orderNumber, InvoiceRoad road, const QString &officeCode)
{
    Transaction transaction(m_db);
    SqlQuery q(m_db);
    // Only this workstation's plain mark is touched; a mark that carries an invoice or belongs to
    // another workstation is left as it stands.
    q.exec(QStringLiteral("UPDATE 线上开票标记 SET 结果不明 = ? WHERE 交易订单号 = ? AND 工作站 = ? AND 条目 IS NULL"),
           {true, orderNumber, ThisWorkstation()});
    // The mark went meanwhile: the order is marked anew, with its outcome unknown. A mark of another workstation
    // keeps the order from being posted as it is.
    if (q.numRowsAffected() == 0 && !FindOrderMark(m_db, orderNumber))
        insertMark(m_db, orderNumber, officeCode, road, true);
    transaction.commit();
}

// Lets a workstation issue again for an order whose last outcome was unknown. It takes the flagged
// plain mark over for this workstation and login, and returns in holder the mark as it stood so it
// can be restored.
MarkResult InvoiceGuard::retakeUnknown(const QString &orderNumber, const QString &officeCode, InvoiceRoad road,
                                       OrderMark *holder)
{
    QList<IssuedInvoice> all;
    // If the journal cannot be read, it might hold this order's invoice, so the order is treated
    // as taken.
    if (!m_journal.load(&all, nullptr))
        return takenBy(m_db, orderNumber, holder);
    // Any journal entry of the order, in any office, means an invoice may exist, so the order is
    // not retaken.
    for (const IssuedInvoice &e : all)
        if (sameOrder(e.orderNumber, orderNumber))
            return takenBy(m_db, orderNumber, holder);
    const std::optional<OrderMark> standing = FindOrderMark(m_db, orderNumber);
    if (!standing)
        return MarkOrder(m_db, orderNumber, officeCode, road, holder);
    // Only a plain mark with 结果不明 set may be taken over; any other mark is reported as taken.
    if (!standing->outcomeUnknown || standing->carriesInvoice())
        return takenBy(m_db, orderNumber, holder);
    Transaction transaction(m_db);
    SqlQuery q(m_db);
    // The WHERE repeats 结果不明 and 条目 IS NULL, so when two workstations retake at once, only the
    // first update changes the row and the second sees 0 rows.
    q.exec(QStringLiteral("UPDATE 线上开票标记 SET 结果不明 = ?, 开票方式 = ?, 工作站 = ?, 操作员 = ?, 标记时间 = ? "
                          "WHERE 交易订单号 = ? AND 结果不明 = ? AND 条目 IS NULL"),
           {false, InvoiceRoadText(road), ThisWorkstation(), ThisOperator(), QDateTime::currentDateTime(), orderNumber,
            true});
    // Zero rows means the mark changed between the read and this update; the function returns
    // without committing.
    if (q.numRowsAffected() != 1)
        return takenBy(m_db, orderNumber, holder);
    transaction.commit();
    // The mark as it stood, to be put back should the retake not go on.
    if (holder)
        *holder = *standing;
    return MarkResult::Marked;
}

// Allows releasing a plain mark only when nothing suggests an invoice exists. The mark must not
// carry one, the journal must be readable with no set-aside files, and it must hold no entry of
// the order.
bool InvoiceGuard::mayRelease(const QString &orderNumber, QString *why) const
{
    try {
        // A database error while reading the mark refuses the release, since an invoice on it
        // cannot be ruled out.
        if (const std::optional<OrderMark> mark = FindOrderMark(m_db, orderNumber); mark && mark->carriesInvoice()) {
            IssuedInvoice shown;
            if (mark->issued) {
                shown = *mark->issued;
            } else {
                // A mark whose JSON could not be read still names its number, which is shown in
                // place of the entry.
                shown.orderNumber = orderNumber;
                shown.billNumber = mark->issuedNumber;
            }
            return refused(why, InvoiceGuardText::CarriesInvoice(orderNumber, shown));
        }
    } catch (const DbError &e) {
        return refused(why, e.description());
    }
    // What the journal holds decides too; one that cannot be read, or was set aside damaged, may hold the order.
    QList<IssuedInvoice> all;
    QString error;
    // The full journal is read here, of every database and office, not the filtered
    // journalEntries.
    if (!m_journal.load(&all, &error))
        return refused(why, InvoiceGuardText::ReleaseJournalUnreadable(orderNumber, error));
    // setAside lists journal files that were renamed because they could not be read; any of them
    // could hold the order.
    if (const QStringList aside = m_journal.setAside(); !aside.isEmpty())
        return refused(why, InvoiceGuardText::ReleaseJournalSetAside(orderNumber, aside));
    for (const IssuedInvoice &e : all)
        if (sameOrder(e.orderNumber, orderNumber))
            return refused(why, InvoiceGuardText::WaitsInJournal(orderNumber));
    return true;
}

// Releases the order's mark after mayRelease agrees. If the delete finds nothing while a mark
// still stands, the check is run again so the caller learns why the mark now stays.
bool InvoiceGuard::releaseMark(const QString &orderNumber, QString *why)
{
    if (!mayRelease(orderNumber, why))
        return false;
    try {
        Transaction transaction(m_db);
        SqlQuery q(m_db);
        // Never a mark that an invoice reached meanwhile.
        q.exec(QStringLiteral("DELETE FROM 线上开票标记 WHERE 交易订单号 = ? AND 条目 IS NULL"), {orderNumber});
        // A mark already gone counts as released too, since FindOrderMark then finds nothing and
        // true is returned.
        const bool released = q.numRowsAffected() > 0;
        transaction.commit();
        // The mark an invoice reached meanwhile is reported through mayRelease's refusal text.
        if (!released && FindOrderMark(m_db, orderNumber))
            return mayRelease(orderNumber, why);
    } catch (const DbError &e) {
        return refused(why, e.description());
    }
    return true;
}

namespace {

// What is missing for "已人工补记": a bill of the invoice's number that stands (not void) and every charge of the
// order carrying it. Empty when nothing is.
QString missingForHandRecording(const QSqlDatabase &db, const IssuedInvoice &e)
{
    // The bill is looked up by book and number, not by id. Only the first matching row is checked.
    SqlQuery q(db);
    q.exec(QStringLiteral("SELECT 作废日期 FROM 票据 WHERE 入库单编号 = ? AND 票据编号 = ?"),
           {e.bookNumber, e.billNumber});
    // No bill of that number stands under the book.
    if (!q.first())
        return QStringLiteral("票据中没有号码为 %1 的票据").arg(e.billNumber);
    // A void date on the bill means it cannot count as recorded by hand.
    if (!q.value(0).isNull())
        return QStringLiteral("号码为 %1 的票据已经作废").arg(e.billNumber);
    const QStringList open = chargesNotCarrying(db, e, false);
    // An order with no charges is refused too, with an empty ID list in the message.
    if (e.charges.isEmpty() || !open.isEmpty())
        return QStringLiteral("收费记录（ZJ_ID：%1）没有记上该号码").arg(open.join(QStringLiteral("、")));
    return {};
}

} // namespace

// Closes an entry the database cannot record, as voided or recorded by hand. A settle record is
// written and the mark removed in one transaction, then the journal copy is dropped.
bool InvoiceGuard::settle(const QString &entryId, SettleWay way, QString *why)
{
    if (why)
        why->clear();
    QString error;
    std::optional<IssuedInvoice> entry;
    try {
        if (!MaySettle(m_db))
            return refused(why, InvoiceGuardText::MayNotSettle);
        // Only entries toSettle accepts can be found here; a journal read error is kept in error
        // for later.
        for (const IssuedInvoice &e : toSettle(&error))
            if (e.id == entryId)
                entry = e;
    } catch (const DbError &e) {
        return refused(why, e.description());
    }
    QList<IssuedInvoice> journal;
    // The raw journal is read as well, so an entry of another office or database key can still be
    // found and removed.
    const bool journalRead = m_journal.load(&journal, nullptr);
    bool inJournal = false;
    for (const IssuedInvoice &e : std::as_const(journal))
        if (e.id == entryId) {
            inJournal = true;
            if (!entry)
                entry = e;
        }
    // Nothing was found and the journal could not be read, so its error is the reason given.
    if (!entry && !error.isEmpty())
        return refused(why, error);
    if (!entry)
        return refused(why, InvoiceGuardText::NothingToSettle);
    try {
        Transaction transaction(m_db);
        SqlQuery q(m_db);
        // Settled before (killed before its journal entry went): the record stands and its mark went with it; only
        // the entry goes now, and no mark, whoever's, is touched.
        q.exec(QStringLiteral("SELECT COUNT(*) FROM 线上开票处置记录 WHERE 条目 = ?"), {entry->id});
        // A settle record of this entry already exists, so no new record is written and no mark is
        // deleted.
        const bool settledBefore = q.first() && q.value(0).toLongLong() > 0;
        if (!settledBefore) {
            // The entry's state is checked again here, since a journal-only entry skipped the
            // toSettle filter.
            if (!MayBeSettled(*entry))
                return refused(why, InvoiceGuardText::NothingToSettle);
            // Recorded by hand is refused until the bill stands and every charge carries its
            // number.
            if (way == SettleWay::RecordedByHand) {
                if (const QString missing = missingForHandRecording(m_db, *entry); !missing.isEmpty())
                    return refused(why, InvoiceGuardText::NotRecordedByHand(*entry, missing));
            }
            q.exec(
                QStringLiteral("INSERT INTO 线上开票处置记录 (交易订单号, 条目, 处置方式, 发票, 内容, 操作员, 工作站, "
                               "处置时间) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                {entry->orderNumber, entry->id, SettleWayText(way, entry->road), entry->named(), entryJson(*entry),
                 ThisOperator(), ThisWorkstation(), QDateTime::currentDateTime()});
            // The mark that carries it, or this workstation's plain mark of the order (the invoice never reached it).
            q.exec(QStringLiteral("DELETE FROM 线上开票标记 WHERE 交易订单号 = ? AND (条目 = ? OR (条目 IS NULL AND "
                                  "工作站 = ?))"),
                   {entry->orderNumber, entry->id, ThisWorkstation()});
        }
        transaction.commit();
    } catch (const DbError &e) {
        return refused(why, e.description());
    }
    // Settled: should the entry stay behind, it is offered again and its record is not written twice.
    QString journalError;
    // Removal is attempted when the entry was in the journal, or when the journal could not be
    // read and might hold it. A removal error is reported in why while settle still returns true.
    if ((inJournal || !journalRead) && !m_journal.remove(entry->id, &journalError) && why)
        *why = journalError;
    return true;
}

// Lets a settling user force another recording attempt of an entry, taken from a mark of any
// office or from this guard's journal entries.
bool InvoiceGuard::recordAgain(const QString &entryId, QString *why)
{
    if (why)
        why->clear();
    std::optional<IssuedInvoice> entry;
    bool onMark = false;
    try {
        if (!MaySettle(m_db))
            return refused(why, InvoiceGuardText::MayNotSettle);
        // markEntries() here is not limited to the chosen office, so any of the guard's offices
        // can be retried.
        for (const IssuedInvoice &e : markEntries())
            if (e.id == entryId) {
                entry = e;
                onMark = true;
            }
    } catch (const DbError &e) {
        return refused(why, e.description());
    }
    QString journalError;
    // The journal is searched only when no mark carries the entry.
    if (!entry)
        for (const IssuedInvoice &e : journalEntries(&journalError))
            if (e.id == entryId)
                entry = e;
    if (!entry && !journalError.isEmpty())
        return refused(why, journalError);
    if (!entry || !MayBeSettled(*entry))
        return refused(why, InvoiceGuardText::NothingToSettle);
    IssuedInvoice e = *entry;
    QString reason;
    // The entry goes straight to recording, without the busy check completeJournal applies.
    switch (const IssuedRecordResult r = RecordIssuedInvoice(m_db, e, &reason)) {
    case IssuedRecordResult::Recorded:
    case IssuedRecordResult::AlreadyRecorded:
        // Recorded: the transaction cleared its mark; an entry of the journal goes now.
        if (!onMark && !m_journal.remove(e.id, &journalError) && why)
            *why = journalError;
        return true;
    case IssuedRecordResult::Conflict:
    case IssuedRecordResult::Lasting:
        e.lasting = r == IssuedRecordResult::Lasting;
        e.conflict = r == IssuedRecordResult::Conflict;
        e.lastFailure = reason;
        e.lastingSaid = true;
        // The new flags and failure text are stored where the entry lives, so the list and
        // completions see them.
        storeState(e, onMark, nullptr);
        return refused(why, InvoiceGuardText::NotRecordedAgain(e, reason));
    case IssuedRecordResult::Refused:
        // Still refused for no known cause: it stays, and the completions go on trying it.
        e.lastFailure = reason;
        storeState(e, onMark, nullptr);
        break;
    case IssuedRecordResult::Passing: break;
    }
    // Refused and Passing both end here; an empty reason is shown as the busy text.
    return refused(why, InvoiceGuardText::NotRecordedAgain(e, reason.isEmpty() ? DbText::Busy : reason));
}

// ---------------------------------------------------------------------------------------------------------------
// Texts

namespace InvoiceGuardText {

namespace {

// What was issued, as the road says it: an invoice of the platform or printed by the tax software, or a receipt
// printed on a custom layout.
QString issuedText(InvoiceRoad road)
{
    // Maps the road to its issued wording, one per enumerator.
    switch (road) {
    case InvoiceRoad::EInvoice: return QStringLiteral("发票已经开具");
    case InvoiceRoad::PaperVat: return QStringLiteral("发票已经打印");
    case InvoiceRoad::Custom: return QStringLiteral("票据已经打印");
    case InvoiceRoad::Unprinted: return QStringLiteral("票据已经开具");
    }
    // Reached only for a road outside the four handled.
    return {};
}

QString noun(InvoiceRoad road)
{
    // The same split as Completion::named: EInvoice and PaperVat use one noun, every other road
    // the other.
    return road == InvoiceRoad::EInvoice || road == InvoiceRoad::PaperVat ? QStringLiteral("发票")
                                                                          : QStringLiteral("票据");
}

// What to do with what can never be recorded.
QString settleAdvice(bool onPlatform)
{
    // The platform wording asks for voiding on the platform; the other asks for plain voiding. The
    // choice must match SettleWayText's wording.
    return onPlatform ? QStringLiteral("请在开票平台作废，或交财务人员人工补记；处理后由财务经理在本窗口单击该订单，"
                                       "选择“已在平台作废”或“已人工补记”。")
                      : QStringLiteral("请将其作废，或交财务人员人工补记；处理后由财务经理在本窗口单击该订单，"
                                       "选择“已作废”或“已人工补记”。");
}

// Describes a mark by its road, workstation, operator and time, skipping empty parts. A mark with
// none of them gives an empty string, which callers check.
QString markText(const OrderMark &m)
{
    QStringList parts;
    if (!m.road.isEmpty())
        parts << m.road;
    if (!m.workstation.isEmpty())
        parts << QStringLiteral("工作站：") + m.workstation;
    if (!m.operatorName.isEmpty())
        parts << QStringLiteral("操作员：") + m.operatorName;
    if (m.markedAt.isValid())
        parts << QStringLiteral("时间：") + m.markedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return parts.join(QStringLiteral("，"));
}

bool platformMark(const OrderMark &m)
{
    // A road text that cannot be parsed is treated as EInvoice, so an unknown road gets the
    // platform wording.
    return InvoiceRoadFromText(m.road).value_or(InvoiceRoad::EInvoice) == InvoiceRoad::EInvoice;
}

// A reason set inside a sentence of its own: without its closing full stop.
QString withoutStop(QString text)
{
    // Removes every trailing full stop, full-width or ASCII, so a reason ending in two stops loses
    // both.
    while (text.endsWith(u'。') || text.endsWith(u'.'))
        text.chop(1);
    return text;
}

QString lines(const QStringList &named)
{
    // At most 30 names are shown. Example: 45 names give 30 lines followed by a line stating the
    // total of 45.
    constexpr int shown = 30;
    QString out = named.mid(0, shown).join(QStringLiteral("\r\n"));
    if (named.size() > shown)
        out += QStringLiteral("\r\n……（共 %1 张）").arg(named.size());
    return out;
}

} // namespace

QString Settled(const QString &named, const QString &wayText)
{
    return QStringLiteral("已处置：%1（%2），处置记录已保存。").arg(named, wayText);
}

// The busy text is replaced by a wording meant for the clerk; every other reason passes through
// unchanged.
QString ReasonText(const QString &reason)
{
    // A busy database is no reason to try again: the invoice is issued and kept.
    if (reason == DbText::Busy)
        return QStringLiteral("数据库正忙，其他工作站正在保存");
    return reason;
}

// An empty reason leaves out the sentence that says recording is not possible now. The last part
// tells whether the invoice waits on the mark or on this machine.
QString IssuedKept(const IssuedInvoice &e, const QString &reason, bool onMark)
{
    const QString why = withoutStop(ReasonText(reason));
    return QStringLiteral("%1：%2。\r\n%3该%4%5，请不要重新开具。")
        .arg(issuedText(e.road), e.named(), why.isEmpty() ? QString() : QStringLiteral("现在无法记录（%1）。").arg(why),
             noun(e.road),
             onMark ? QStringLiteral("已记在该订单的开票标记上，任何工作站都会在数据库可用时自动记录")
                    : QStringLiteral("已保存在本机，将在数据库可用时自动记录"));
}

// The reason is placed inside the sentence, so its trailing stop is removed.
QString IssuedRefused(const IssuedInvoice &e, const QString &reason, bool onMark)
{
    return QStringLiteral("%1：%2。\r\n现在无法记录：%3。\r\n该%4%5，每次打开本窗口、定时检查和开票处理时都会自动"
                          "再次记录，请不要重新开具。原因一直不能排除时，请交财务经理处置。")
        .arg(issuedText(e.road), e.named(), withoutStop(ReasonText(reason)), noun(e.road),
             onMark ? QStringLiteral("已记在该订单的开票标记上") : QStringLiteral("已保存在本机"));
}

// Used for lasting entries; the advice follows the road, as in WaitingDetail.
QString IssuedLasting(const IssuedInvoice &e, const QString &reason)
{
    return QStringLiteral("%1：%2，但无法记录：%3。\r\n该%4不会自动记录，已经保存，请不要重新开具。%5")
        .arg(issuedText(e.road), e.named(), withoutStop(ReasonText(reason)), noun(e.road),
             settleAdvice(IsPlatformRoad(e.road)));
}

// Gives a short reason for each Kept value; Recorded gets an empty string.
QString NotRecordedWhy(InvoiceGuard::Kept kept)
{
    // Plainly, beside the bill's name: the reason itself was said, once, in the box before.
    switch (kept) {
    case InvoiceGuard::Kept::Recorded: break;
    case InvoiceGuard::Kept::KeptNotRecorded:
        return QStringLiteral("数据库暂时不可用（忙、满或连接中断），已经保存，数据库可用时记录");
    case InvoiceGuard::Kept::KeptRefused: return QStringLiteral("数据库拒绝了记录，已经保存，稍后自动重试");
    case InvoiceGuard::Kept::KeptLasting: return QStringLiteral("记录的条件已经不符，已经保存，待财务经理处置");
    case InvoiceGuard::Kept::Conflict:
        return QStringLiteral("号码已经记录在其他订单的票据上，已经保存，待查明后由财务经理处置");
    case InvoiceGuard::Kept::NotKept: return QStringLiteral("没有记录，也无法保存，请记下号码交系统管理员补记");
    }
    return {};
}

// The reason is not stripped of its stop, since it stands on a line of its own.
QString IssuedNotKept(const IssuedInvoice &e, const QString &reason)
{
    return QStringLiteral("%1：%2。\r\n但没有记录，也无法保存在本机。\r\n%3\r\n请记下%4号码，交系统管理员补记；"
                          "该订单仍标记为正在开票，请不要重新开具。")
        .arg(issuedText(e.road), e.named(), ReasonText(reason), noun(e.road));
}

// For platform roads the sentence is built with the order's name first, then substituted into the
// outer text. %2 is used three times for the noun.
QString NumberTaken(const IssuedInvoice &e)
{
    const QString source = IsPlatformRoad(e.road) ? QStringLiteral("开票平台为交易订单%1开具的发票") : e.named();
    // The number stands recorded on another order's bill: that bill may well be valid, so voiding is never advised
    // before the number has been looked up.
    return QStringLiteral("%1的号码已经记录在其他订单的票据上，不能记为本订单的%2。\r\n"
                          "该%2已经保存，不会自动记录，请不要重新开具。请先在票据查询中查明该号码记录在哪个订单的"
                          "哪张票据上，不要作废已经记录的%2；查明后由财务经理在本窗口单击该订单处置。")
        .arg(IsPlatformRoad(e.road) ? source.arg(e.named()) : source, noun(e.road));
}

QString LeftOut(const QStringList &namedOrders)
{
    return QStringLiteral("以下交易订单已经开具或正在开票，本次不开票：\r\n") + lines(namedOrders);
}

// A waiting order with an entry is named by its invoice. Otherwise the order number is shown with
// the state and, when known, where the mark stands.
QString LeftOutNamed(const QString &orderNumber, const OrderGuard &guard)
{
    QString state = guard.listText();
    if (guard.state == OrderGuardState::Waiting && guard.entry)
        return QStringLiteral("%1（%2）").arg(guard.entry->named(), state);
    if (guard.mark) {
        const QString where = markText(*guard.mark);
        if (!where.isEmpty())
            state += QStringLiteral("，") + where;
    }
    return QStringLiteral("%1（%2）").arg(orderNumber, state);
}

QString MarkedElsewhere(const QString &orderNumber, const OrderMark &mark)
{
    const QString where = markText(mark);
    return QStringLiteral("交易订单【%1】已经标记为正在开票%2，本次没有开票。")
        .arg(orderNumber, where.isEmpty() ? QString() : QStringLiteral("（%1）").arg(where));
}

QString MarkFailed(const QString &orderNumber, const QString &reason)
{
    return QStringLiteral("交易订单【%1】无法标记为正在开票，本次没有开票：%2").arg(orderNumber, reason);
}

// The wording follows platformMark, so a mark with an unparsable road asks the clerk to check the
// platform.
QString ConfirmRelease(const QString &orderNumber, const OrderMark &mark)
{
    const QString where = markText(mark);
    const QString look =
        platformMark(mark)
            ? QStringLiteral("该订单可能已经在其他工作站开具了发票，或者开票结果不明。请先在开票平台查询该订单。\r\n"
                             "确认开票平台上没有该订单的发票，解除标记吗？")
            : QStringLiteral("该订单的票据可能已经在其他工作站打印，或者打印结果不明。请先查看该订单的票据"
                             "是否已经打印。\r\n确认该订单没有打印票据，解除标记吗？");
    return QStringLiteral("交易订单【%1】标记为正在开票%2，本机没有该订单待记录的发票。\r\n%3")
        .arg(orderNumber, where.isEmpty() ? QString() : QStringLiteral("（%1）").arg(where), look);
}

QString WaitsInJournal(const QString &orderNumber)
{
    return QStringLiteral("交易订单【%1】的发票已经开具，保存在本机待记录的发票中，不能解除标记，也不要重新开具。")
        .arg(orderNumber);
}

QString CarriesInvoice(const QString &orderNumber, const IssuedInvoice &e)
{
    return QStringLiteral("交易订单【%1】的%2已经开具（%3），记在开票标记上等待记录，不能解除标记，也不要重新开具。"
                          "任何工作站都会自动记录它；无法记录时由财务经理处置。")
        .arg(orderNumber, noun(e.road), e.named());
}

QString NoPlaceToKeep(const QString &orderNumber, const QString &markReason, const QString &journalReason)
{
    return QStringLiteral("交易订单【%1】没有开票：开票结果无法保存。\r\n开票标记无法写入：%2\r\n本机无法保存：%3\r\n"
                          "请处理后再开票。")
        .arg(orderNumber, withoutStop(markReason), withoutStop(journalReason));
}

QString NotRecordedByHand(const IssuedInvoice &e, const QString &missing)
{
    return QStringLiteral("%1 不能处置为“已人工补记”：%2。\r\n请先补记该票据并回写该订单的收费记录。")
        .arg(e.named(), withoutStop(missing));
}

QString ReleaseJournalUnreadable(const QString &orderNumber, const QString &reason)
{
    return QStringLiteral(
               "本机待记录的发票现在无法读取，不能确定其中是否有交易订单【%1】的发票，所以不能解除标记。\r\n%2")
        .arg(orderNumber, reason);
}

QString ReleaseJournalSetAside(const QString &orderNumber, const QStringList &files)
{
    return QStringLiteral("本机有无法读取而改名保存的待记录发票文件，其中可能有交易订单【%1】的发票，所以不能解除标记。"
                          "请交系统管理员处理：\r\n%2")
        .arg(orderNumber, lines(files));
}

// Adds settling advice for an entry that needs settling, or the last failure with what happens
// next. An entry with no failure gets only the first line.
QString WaitingDetail(const IssuedInvoice &e)
{
    QString text =
        QStringLiteral("%1：%2，金额：%3，开具时间：%4")
            .arg(noun(e.road), e.named(), e.amount, e.issuedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    if (e.needsSettling())
        text += QStringLiteral("\r\n无法记录：") + ReasonText(e.lastFailure) + QStringLiteral("\r\n")
                + settleAdvice(IsPlatformRoad(e.road));
    else if (!e.lastFailure.isEmpty())
        text += QStringLiteral("\r\n上次记录没有成功：") + ReasonText(e.lastFailure)
                + (e.lastingSaid ? QStringLiteral("\r\n将自动再次记录；原因一直不能排除时，由财务经理处置。")
                                 : QStringLiteral("\r\n数据库可用时将自动记录。"));
    return text;
}

// The platform wording is used unless the mark names a non-platform road.
QString ConfirmUnknownOutcome(const OrderMark &mark)
{
    if (!platformMark(mark))
        return QStringLiteral("交易订单【%1】上次打印票据的结果不明，不能确定票据是否已经打印。\r\n"
                              "请先查看该订单的票据是否已经打印。确认没有打印，再次开票吗？")
            .arg(mark.orderNumber);
    return QStringLiteral("交易订单【%1】上次开票没有得到开票平台的明确答复，不能确定是否已经开具。\r\n"
                          "请先在开票平台查询该订单。确认开票平台上没有该订单的发票，再次开票吗？")
        .arg(mark.orderNumber);
}

QString JournalRecorded(const QStringList &named, const QString &noun)
{
    // The count is the full number of names, while lines shows at most 30 of them.
    return QStringLiteral("已补记 %1 张已经开具的%2：\r\n").arg(named.size()).arg(noun) + lines(named);
}

QString JournalWaiting(const QStringList &named, const QString &noun)
{
    return QStringLiteral("以下%1已经开具，还没有记录，将在数据库可用时自动记录，请不要重新开具：\r\n").arg(noun)
           + lines(named);
}

QString JournalLasting(const QStringList &named, bool onPlatform, const QString &noun)
{
    // Lasting entries are followed by the advice for their roads; completeJournal's
    // lastingOnPlatform picks the platform wording if any one of them is on a platform road.
    return QStringLiteral("以下%1已经开具，但无法记录，不会自动记录，也没有任何收费记录对应它们；"
                          "请不要重新开具：\r\n")
               .arg(noun)
           + lines(named) + QStringLiteral("\r\n") + settleAdvice(onPlatform);
}

QString RecordedAgain(const IssuedInvoice &e)
{
    return QStringLiteral("已重新记录：%1，已回写交易订单【%2】的收费记录。").arg(e.named(), e.orderNumber);
}

QString NotRecordedAgain(const IssuedInvoice &e, const QString &reason)
{
    return QStringLiteral("%1 仍然无法记录：%2。\r\n该%3仍待处置，请不要重新开具。")
        .arg(e.named(), withoutStop(ReasonText(reason)), noun(e.road));
}

QString JournalRefused(const QStringList &named, const QString &noun)
{
    return QStringLiteral("以下%1已经开具，现在无法记录，已经保存，每次打开本窗口、定时检查和开票处理时都会"
                          "自动再次记录，请不要重新开具；原因一直不能排除时，请交财务经理处置：\r\n")
               .arg(noun)
           + lines(named);
}

// The noun appears twice and the settle way's wording twice, so %3 and %4 are each used in two
// places.
QString ConfirmSettle(const IssuedInvoice &e, SettleWay way)
{
    const QString how = SettleWayText(way, e.road);
    return QStringLiteral(
               "%1：%2\r\n处置为“%3”后，该%4不再记录，交易订单【%5】的开票标记也将解除，处置人和时间会被记录。\r\n"
               "确认该%4%3吗？")
        .arg(noun(e.road), e.named(), how, noun(e.road), e.orderNumber);
}

} // namespace InvoiceGuardText
