#include "InvoiceGuard.h"

#include "BillRecording.h"
#include "CheckedFileWrite.h"
#include "Database.h"
#include "Session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QUuid>

// ---------------------------------------------------------------------------------------------------------------
// Roads

QString InvoiceRoadText(InvoiceRoad road)
{
    switch (road) {
    case InvoiceRoad::EInvoice: return QStringLiteral("电子发票");
    case InvoiceRoad::PaperVat: return QStringLiteral("纸质发票");
    case InvoiceRoad::Custom: return QStringLiteral("自定义票据");
    case InvoiceRoad::Unprinted: return QStringLiteral("不打印票据");
    }
    return {};
}

std::optional<InvoiceRoad> InvoiceRoadFromText(const QString &text)
{
    for (InvoiceRoad road : {InvoiceRoad::EInvoice, InvoiceRoad::PaperVat, InvoiceRoad::Custom, InvoiceRoad::Unprinted})
        if (InvoiceRoadText(road) == text)
            return road;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------------
// Marks

QString ThisWorkstation()
{
    const QString host = QSysInfo::machineHostName();
    return host.isEmpty() ? QStringLiteral("本机") : host;
}

QString ThisOperator()
{
    const LoginContext &login = session().loginContext;
    return QStringList{login.LoginEmployeeCode, login.LoginEmployeeName}.join(QLatin1Char(' ')).trimmed();
}

namespace {

OrderMark markOf(const SqlQuery &q)
{
    OrderMark m;
    m.orderNumber = q.text(0);
    m.officeCode = q.text(1);
    m.road = q.text(2);
    m.workstation = q.text(3);
    m.operatorName = q.text(4);
    m.markedAt = Db::toDateTime(q.value(5));
    return m;
}

const QString MarkColumns = QStringLiteral("交易订单号, 管理处, 开票方式, 工作站, 操作员, 标记时间");

} // namespace

MarkResult MarkOrder(const QSqlDatabase &db, const QString &orderNumber, const QString &officeCode, InvoiceRoad road,
                     OrderMark *holder)
{
    const auto taken = [&] {
        if (holder) {
            if (const std::optional<OrderMark> standing = FindOrderMark(db, orderNumber))
                *holder = *standing;
            else
                *holder = OrderMark{orderNumber, {}, {}, {}, {}, {}};
        }
        return MarkResult::Taken;
    };
    if (FindOrderMark(db, orderNumber))
        return taken();
    try {
        Transaction transaction(db);
        SqlQuery q(db);
        q.exec(QStringLiteral("INSERT INTO 线上开票标记 (") + MarkColumns
                   + QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?)"),
               {orderNumber, officeCode, InvoiceRoadText(road), ThisWorkstation(), ThisOperator(),
                QDateTime::currentDateTime()});
        transaction.commit();
    } catch (const DbError &e) {
        // Another workstation marked it at the same moment: its key refuses the second mark.
        if (e.isUniqueViolation())
            return taken();
        throw;
    }
    return MarkResult::Marked;
}

void ClearOrderMark(const QSqlDatabase &db, const QString &orderNumber)
{
    SqlQuery q(db);
    q.exec(QStringLiteral("DELETE FROM 线上开票标记 WHERE 交易订单号 = ?"), {orderNumber});
}

void ReleaseOrderMark(const QSqlDatabase &db, const QString &orderNumber)
{
    Transaction transaction(db);
    ClearOrderMark(db, orderNumber);
    transaction.commit();
}

std::optional<OrderMark> FindOrderMark(const QSqlDatabase &db, const QString &orderNumber)
{
    SqlQuery q(db);
    q.exec(QStringLiteral("SELECT ") + MarkColumns + QStringLiteral(" FROM 线上开票标记 WHERE 交易订单号 = ?"),
           {orderNumber});
    if (!q.first())
        return std::nullopt;
    return markOf(q);
}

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
// The journal

QString IssuedInvoice::named() const
{
    if (road == InvoiceRoad::EInvoice)
        return QStringLiteral("%1（发票代码：%2，发票号码：%3）").arg(orderNumber, bookNumber, billNumber);
    if (bookNumber.isEmpty())
        return QStringLiteral("%1（发票号码：%2）").arg(orderNumber, billNumber);
    return QStringLiteral("%1（票据入库单 %2，票据 %3）").arg(orderNumber, bookNumber, billNumber);
}

QString DatabaseKey(const QSqlDatabase &db)
{
    if (db.driverName() == QLatin1String("QSQLITE")) {
        const QFileInfo file(db.databaseName());
        return QStringLiteral("sqlite:") + (file.exists() ? file.canonicalFilePath() : db.databaseName());
    }
    // The ODBC string holds the login and password: only the server and the database are taken.
    QString server, port, database;
    for (const auto &[key, value] : parseConnectionString(db.databaseName())) {
        const QString k = key.trimmed().toLower();
        if (k == QLatin1String("server") || k == QLatin1String("address") || k == QLatin1String("addr")
            || k == QLatin1String("servername"))
            server = value.trimmed().toLower();
        else if (k == QLatin1String("port"))
            port = value.trimmed();
        else if (k == QLatin1String("database"))
            database = value.trimmed();
    }
    if (!port.isEmpty())
        server += QLatin1Char(',') + port;
    return QStringLiteral("sqlserver:") + server + QLatin1Char('/') + database;
}

namespace {

const QString JournalKind = QStringLiteral("issued-invoices");
constexpr int JournalVersion = 1;

QJsonArray textArray(const QStringList &texts)
{
    QJsonArray a;
    for (const QString &t : texts)
        a.append(t);
    return a;
}

QJsonObject panelToJson(const InvoicePanel &p)
{
    QJsonObject o;
    o[QStringLiteral("orderNumber")] = p.orderNumber;
    o[QStringLiteral("buyerName")] = p.buyerName;
    o[QStringLiteral("buyerTaxId")] = p.buyerTaxId;
    o[QStringLiteral("buyerAddressPhone")] = p.buyerAddressPhone;
    o[QStringLiteral("buyerBankAccount")] = p.buyerBankAccount;
    o[QStringLiteral("remark")] = p.remark;
    o[QStringLiteral("buyerMobile")] = p.buyerMobile;
    o[QStringLiteral("buyerEmail")] = p.buyerEmail;
    o[QStringLiteral("receiptDate")] = p.receiptDate;
    o[QStringLiteral("paymentMethod")] = p.paymentMethod;
    o[QStringLiteral("invoiceDate")] = p.invoiceDate.toString(Qt::ISODate);
    o[QStringLiteral("issuer")] = p.issuer;
    o[QStringLiteral("payee")] = p.payee;
    o[QStringLiteral("officeCode")] = p.officeCode;
    o[QStringLiteral("ownerAccountId")] = p.ownerAccountId;
    o[QStringLiteral("issuingDepartment")] = p.issuingDepartment;
    QJsonArray lines;
    for (const BillItemLine &line : p.items.lines()) {
        QStringList cells;
        for (int c = 0; c < BillItemLine::ColumnCount; ++c)
            cells << line.cell(c);
        QJsonObject l;
        l[QStringLiteral("cells")] = textArray(cells);
        l[QStringLiteral("rowMark")] = line.rowMark;
        lines.append(l);
    }
    o[QStringLiteral("lines")] = lines;
    return o;
}

// A text field that must be there.
bool takeText(const QJsonObject &o, const char *name, QString *out)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (!v.isString())
        return false;
    *out = v.toString();
    return true;
}

bool panelFromJson(const QJsonObject &o, InvoicePanel *p)
{
    QString invoiceDate;
    if (!takeText(o, "orderNumber", &p->orderNumber) || !takeText(o, "buyerName", &p->buyerName)
        || !takeText(o, "buyerTaxId", &p->buyerTaxId) || !takeText(o, "buyerAddressPhone", &p->buyerAddressPhone)
        || !takeText(o, "buyerBankAccount", &p->buyerBankAccount) || !takeText(o, "remark", &p->remark)
        || !takeText(o, "buyerMobile", &p->buyerMobile) || !takeText(o, "buyerEmail", &p->buyerEmail)
        || !takeText(o, "receiptDate", &p->receiptDate) || !takeText(o, "paymentMethod", &p->paymentMethod)
        || !takeText(o, "invoiceDate", &invoiceDate) || !takeText(o, "issuer", &p->issuer)
        || !takeText(o, "payee", &p->payee) || !takeText(o, "officeCode", &p->officeCode)
        || !takeText(o, "ownerAccountId", &p->ownerAccountId)
        || !takeText(o, "issuingDepartment", &p->issuingDepartment))
        return false;
    p->invoiceDate = QDate::fromString(invoiceDate, Qt::ISODate);
    if (!p->invoiceDate.isValid())
        return false;
    const QJsonValue lines = o.value(QLatin1String("lines"));
    if (!lines.isArray())
        return false;
    for (const QJsonValue &lv : lines.toArray()) {
        const QJsonObject l = lv.toObject();
        const QJsonArray cells = l.value(QLatin1String("cells")).toArray();
        if (cells.size() != BillItemLine::ColumnCount || !l.value(QLatin1String("rowMark")).isDouble())
            return false;
        BillItemLine line;
        for (int c = 0; c < BillItemLine::ColumnCount; ++c) {
            if (!cells.at(c).isString())
                return false;
            line.setCell(c, cells.at(c).toString());
        }
        line.rowMark = l.value(QLatin1String("rowMark")).toInt();
        p->items.lines().append(line);
    }
    p->items.recomputeTotals();
    return true;
}

QJsonObject chargeToJson(const InvoiceCharge &c)
{
    QJsonObject o;
    o[QStringLiteral("chargeId")] = c.chargeId;
    o[QStringLiteral("paymentDate")] = c.paymentDate;
    o[QStringLiteral("itemName")] = c.itemName;
    o[QStringLiteral("month")] = c.month;
    o[QStringLiteral("amountText")] = c.amountText;
    o[QStringLiteral("subject")] = c.subject;
    o[QStringLiteral("paymentMethod")] = c.paymentMethod;
    o[QStringLiteral("itemCode")] = c.itemCode;
    return o;
}

bool chargeFromJson(const QJsonObject &o, InvoiceCharge *c)
{
    return takeText(o, "chargeId", &c->chargeId) && takeText(o, "paymentDate", &c->paymentDate)
           && takeText(o, "itemName", &c->itemName) && takeText(o, "month", &c->month)
           && takeText(o, "amountText", &c->amountText) && takeText(o, "subject", &c->subject)
           && takeText(o, "paymentMethod", &c->paymentMethod) && takeText(o, "itemCode", &c->itemCode);
}

} // namespace

QJsonObject IssuedInvoiceToJson(const IssuedInvoice &e)
{
    QJsonObject o;
    o[QStringLiteral("id")] = e.id;
    o[QStringLiteral("database")] = e.database;
    o[QStringLiteral("road")] = InvoiceRoadText(e.road);
    o[QStringLiteral("billRecorded")] = e.billRecorded;
    o[QStringLiteral("order")] = e.orderNumber;
    o[QStringLiteral("book")] = e.bookNumber;
    o[QStringLiteral("number")] = e.billNumber;
    // A whole number as text: a JSON number keeps 53 bits only.
    o[QStringLiteral("billId")] = QString::number(e.billId);
    o[QStringLiteral("pdfUrl")] = e.pdfUrl;
    o[QStringLiteral("viewUrl")] = e.viewUrl;
    o[QStringLiteral("billTypeCode")] = e.billTypeCode;
    o[QStringLiteral("amount")] = e.amount;
    o[QStringLiteral("issuedAt")] = e.issuedAt.toString(Qt::ISODate);
    o[QStringLiteral("panel")] = panelToJson(e.panel);
    QJsonArray charges;
    for (const InvoiceCharge &c : e.charges)
        charges.append(chargeToJson(c));
    o[QStringLiteral("charges")] = charges;
    o[QStringLiteral("lastFailure")] = e.lastFailure;
    return o;
}

std::optional<IssuedInvoice> IssuedInvoiceFromJson(const QJsonObject &o)
{
    IssuedInvoice e;
    QString road, billId, issuedAt;
    if (!takeText(o, "id", &e.id) || !takeText(o, "database", &e.database) || !takeText(o, "road", &road)
        || !takeText(o, "order", &e.orderNumber) || !takeText(o, "book", &e.bookNumber)
        || !takeText(o, "number", &e.billNumber) || !takeText(o, "billId", &billId) || !takeText(o, "pdfUrl", &e.pdfUrl)
        || !takeText(o, "viewUrl", &e.viewUrl) || !takeText(o, "billTypeCode", &e.billTypeCode)
        || !takeText(o, "amount", &e.amount) || !takeText(o, "issuedAt", &issuedAt)
        || !takeText(o, "lastFailure", &e.lastFailure) || !o.value(QLatin1String("billRecorded")).isBool())
        return std::nullopt;
    const std::optional<InvoiceRoad> r = InvoiceRoadFromText(road);
    bool ok = false;
    e.billId = billId.toLongLong(&ok);
    // Only a printed paper invoice may wait without its book (not located yet).
    if (!r || !ok || e.id.isEmpty() || e.orderNumber.isEmpty() || e.billNumber.isEmpty()
        || (e.bookNumber.isEmpty() && *r != InvoiceRoad::PaperVat))
        return std::nullopt;
    e.road = *r;
    e.billRecorded = o.value(QLatin1String("billRecorded")).toBool();
    e.issuedAt = QDateTime::fromString(issuedAt, Qt::ISODate);
    if (!o.value(QLatin1String("panel")).isObject()
        || !panelFromJson(o.value(QLatin1String("panel")).toObject(), &e.panel))
        return std::nullopt;
    const QJsonValue charges = o.value(QLatin1String("charges"));
    if (!charges.isArray())
        return std::nullopt;
    for (const QJsonValue &cv : charges.toArray()) {
        InvoiceCharge c;
        if (!cv.isObject() || !chargeFromJson(cv.toObject(), &c))
            return std::nullopt;
        e.charges << c;
    }
    return e;
}

QString IssuedInvoiceJournal::defaultPath()
{
    // Tests (Qt's test mode) keep their journal in a folder of their own process, removed when it ends: test
    // processes running side by side never share one file.
    if (QStandardPaths::isTestModeEnabled()) {
        static QTemporaryDir testDir;
        return testDir.filePath(QStringLiteral("issued-invoices.json"));
    }
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.local/share/TessoraMIS2011");
    return dir + QStringLiteral("/issued-invoices.json");
}

IssuedInvoiceJournal::IssuedInvoiceJournal(QString path) : m_path(std::move(path))
{
}

bool IssuedInvoiceJournal::load(QList<IssuedInvoice> *entries, QString *error) const
{
    entries->clear();
    QFile file(m_path);
    if (!file.exists())
        return true;
    // What is wrong with the file; the file is then moved aside (kept whole) so that new entries can be kept.
    const auto damaged = [&](const QString &reason) {
        file.close();
        const QString aside = m_path + QStringLiteral(".damaged-")
                              + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
        const bool moved = QFile::rename(m_path, aside);
        if (error)
            *error = InvoiceGuardText::JournalDamaged(m_path, reason, moved ? aside : QString());
        return false;
    };
    if (!file.open(QIODevice::ReadOnly)) {
        // Unreadable is not damaged: the file stays where it is.
        if (error)
            *error = InvoiceGuardText::JournalDamaged(m_path, file.errorString(), QString());
        return false;
    }
    if (file.size() > MaxBytes)
        return damaged(QStringLiteral("文件大小超过 %1 MB").arg(MaxBytes / (1024 * 1024)));
    const QByteArray bytes = file.read(MaxBytes + 1);
    if (bytes.size() > MaxBytes)
        return damaged(QStringLiteral("文件大小超过 %1 MB").arg(MaxBytes / (1024 * 1024)));
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parse);
    if (parse.error != QJsonParseError::NoError)
        return damaged(QStringLiteral("第 %1 字节：%2").arg(parse.offset).arg(parse.errorString()));
    const QJsonObject root = doc.object();
    if (!doc.isObject() || root.value(QLatin1String("kind")).toString() != JournalKind
        || root.value(QLatin1String("version")).toInt() != JournalVersion
        || !root.value(QLatin1String("entries")).isArray())
        return damaged(QStringLiteral("不是待记录发票文件"));
    const QJsonArray list = root.value(QLatin1String("entries")).toArray();
    for (int i = 0; i < list.size(); ++i) {
        const std::optional<IssuedInvoice> e =
            list.at(i).isObject() ? IssuedInvoiceFromJson(list.at(i).toObject()) : std::nullopt;
        if (!e)
            return damaged(QStringLiteral("第 %1 条记录不完整").arg(i + 1));
        entries->append(*e);
    }
    return true;
}

bool IssuedInvoiceJournal::save(const QList<IssuedInvoice> &entries, QString *error)
{
    QJsonArray list;
    for (const IssuedInvoice &e : entries)
        list.append(IssuedInvoiceToJson(e));
    QJsonObject root;
    root[QStringLiteral("kind")] = JournalKind;
    root[QStringLiteral("version")] = JournalVersion;
    root[QStringLiteral("entries")] = list;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QString why;
    if (SaveWholeFile(m_path, QJsonDocument(root).toJson(QJsonDocument::Indented), &why))
        return true;
    if (error)
        *error = why;
    return false;
}

bool IssuedInvoiceJournal::add(const IssuedInvoice &entry, QString *error, IssuedInvoice *added)
{
    QList<IssuedInvoice> entries;
    QString why;
    // A damaged file was moved aside: the entry starts a new one. One that cannot be read stays, and so nothing
    // can be added.
    if (!load(&entries, &why) && QFile::exists(m_path)) {
        if (error)
            *error = why;
        return false;
    }
    IssuedInvoice e = entry;
    if (e.id.isEmpty())
        e.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    entries.append(e);
    if (!save(entries, error))
        return false;
    if (added)
        *added = e;
    return true;
}

bool IssuedInvoiceJournal::update(const IssuedInvoice &entry, QString *error)
{
    QList<IssuedInvoice> entries;
    if (!load(&entries, error))
        return false;
    for (IssuedInvoice &e : entries) {
        if (e.id == entry.id) {
            e = entry;
            return save(entries, error);
        }
    }
    return true;
}

bool IssuedInvoiceJournal::remove(const QString &id, QString *error)
{
    QList<IssuedInvoice> entries;
    if (!load(&entries, error))
        return false;
    const qsizetype before = entries.size();
    entries.removeIf([&id](const IssuedInvoice &e) { return e.id == id; });
    if (entries.size() == before)
        return true;
    return save(entries, error);
}

// ---------------------------------------------------------------------------------------------------------------
// Recording

namespace {

QVariant chargeKey(const QString &chargeId)
{
    bool ok = false;
    const qlonglong id = chargeId.trimmed().toLongLong(&ok);
    return ok ? QVariant(id) : QVariant(chargeId);
}

// Every charge of the invoice carries its book and bill number: a recording of it committed before.
bool chargesCarry(const QSqlDatabase &db, const IssuedInvoice &inv)
{
    if (inv.charges.isEmpty())
        return false;
    SqlQuery q(db);
    for (const InvoiceCharge &c : inv.charges) {
        q.exec(QStringLiteral("SELECT 发票号码, 票据入库单编号 FROM WYZJ WHERE ZJ_ID = ?"), {chargeKey(c.chargeId)});
        if (!q.first() || q.text(0) != inv.billNumber || q.text(1) != inv.bookNumber)
            return false;
    }
    return true;
}

bool billExists(const QSqlDatabase &db, const QString &book, const QString &number)
{
    SqlQuery q(db);
    q.exec(QStringLiteral("SELECT ID FROM 票据 WHERE 入库单编号 = ? AND 票据编号 = ?"), {book, number});
    return q.first();
}

} // namespace

IssuedRecordResult RecordIssuedInvoice(const QSqlDatabase &db, const IssuedInvoice &inv, QString *why)
{
    const auto result = [why](IssuedRecordResult r, const QString &text = {}) {
        if (why)
            *why = text;
        return r;
    };
    QString refusal;
    const std::optional<QList<FeeChargeUpdate>> updates =
        BuildFeeChargeUpdates(inv.charges, inv.panel.items.lines(), &refusal);
    if (!updates)
        return result(IssuedRecordResult::Failed, refusal);
    if (updates->isEmpty())
        return result(IssuedRecordResult::Failed, FeeWriteBackText::NoCharges);
    // A printed paper invoice whose book was not found: it waits, with its number, until it is.
    if (!inv.billRecorded && inv.road != InvoiceRoad::EInvoice && inv.bookNumber.isEmpty())
        return result(IssuedRecordResult::Failed, QStringLiteral("打印的发票号码没有定位到票据入库单"));
    const FeeWriteBackTarget target{inv.bookNumber, inv.billNumber, inv.panel.invoiceDate, inv.panel.payee};
    const QString numberTaken = QStringLiteral("该发票号码已经记录在其他票据上");
    try {
        Transaction transaction(db);
        // An earlier recording of this very invoice committed (its journal entry could not go then): done.
        const auto alreadyRecorded = [&] {
            ClearOrderMark(db, inv.orderNumber);
            transaction.commit();
            return result(IssuedRecordResult::AlreadyRecorded);
        };
        if (inv.billRecorded) {
            if (chargesCarry(db, inv))
                return alreadyRecorded();
        } else if (inv.road == InvoiceRoad::EInvoice) {
            if (billExists(db, inv.bookNumber, inv.billNumber)) {
                if (chargesCarry(db, inv))
                    return alreadyRecorded();
                return result(IssuedRecordResult::Conflict, numberTaken);
            }
            InsertEInvoiceBill(db, inv.panel, inv.billTypeCode,
                               {inv.bookNumber, inv.billNumber, inv.pdfUrl, inv.viewUrl});
        } else if (!FillPrintedVatBill(db, inv.panel, inv.bookNumber, inv.billNumber, inv.billId)) {
            if (chargesCarry(db, inv))
                return alreadyRecorded();
            return result(IssuedRecordResult::Conflict, QStringLiteral("该票据已经使用、作废、核销或不存在"));
        }
        const QString failure = WriteFeeChargeUpdates(db, *updates, target);
        if (!failure.isEmpty())
            return result(IssuedRecordResult::Failed, failure);
        ClearOrderMark(db, inv.orderNumber);
        transaction.commit();
        return result(IssuedRecordResult::Recorded);
    } catch (const DbError &e) {
        // The bill's key refused it: another connection recorded the number at the same moment.
        if (e.isUniqueViolation()) {
            try {
                if (!inv.billRecorded && inv.road == InvoiceRoad::EInvoice && chargesCarry(db, inv))
                    return result(IssuedRecordResult::AlreadyRecorded);
                return result(IssuedRecordResult::Conflict, numberTaken);
            } catch (const DbError &) {
            }
        }
        return result(IssuedRecordResult::Failed, e.description());
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The guard

QString OrderGuard::listText() const
{
    switch (state) {
    case OrderGuardState::Free: return {};
    case OrderGuardState::Waiting: return InvoiceGuardText::ListWaiting;
    case OrderGuardState::Marked: return unknownHere ? InvoiceGuardText::ListUnknown : InvoiceGuardText::ListMarked;
    case OrderGuardState::UnknownHere: return InvoiceGuardText::ListUnknown;
    }
    return {};
}

InvoiceGuard::InvoiceGuard(QSqlDatabase db, IssuedInvoiceJournal journal)
    : m_db(std::move(db)), m_journal(std::move(journal)), m_databaseKey(DatabaseKey(m_db))
{
}

void InvoiceGuard::setDatabase(const QSqlDatabase &db)
{
    m_db = db;
    m_databaseKey = DatabaseKey(m_db);
}

QString InvoiceGuard::Completion::message() const
{
    QStringList parts;
    if (!journalError.isEmpty())
        parts << journalError;
    if (recorded > 0)
        parts << InvoiceGuardText::JournalRecorded(recorded);
    if (!stillWaiting.isEmpty())
        parts << InvoiceGuardText::JournalWaiting(stillWaiting);
    if (!conflicts.isEmpty())
        parts << InvoiceGuardText::JournalConflicts(conflicts);
    return parts.join(QStringLiteral("\r\n\r\n"));
}

QList<IssuedInvoice> InvoiceGuard::waiting(QString *error) const
{
    QList<IssuedInvoice> all, mine;
    QString why;
    if (!m_journal.load(&all, &why)) {
        if (error)
            *error = why;
        return mine;
    }
    for (const IssuedInvoice &e : all)
        if (e.database == m_databaseKey)
            mine << e;
    return mine;
}

InvoiceGuard::Completion InvoiceGuard::completeJournal()
{
    Completion c;
    const QList<IssuedInvoice> entries = waiting(&c.journalError);
    for (IssuedInvoice e : entries) {
        QString why;
        const IssuedRecordResult r = RecordIssuedInvoice(m_db, e, &why);
        const auto named = [&e, &why] { return why.isEmpty() ? e.named() : e.named() + QStringLiteral("：") + why; };
        switch (r) {
        case IssuedRecordResult::Recorded:
        case IssuedRecordResult::AlreadyRecorded:
            ++c.recorded;
            m_journal.remove(e.id, &c.journalError);
            break;
        case IssuedRecordResult::Conflict:
            c.conflicts << named();
            m_unknown.insert(e.orderNumber);
            m_journal.remove(e.id, &c.journalError);
            break;
        case IssuedRecordResult::Failed:
            c.stillWaiting << named();
            e.lastFailure = why;
            m_journal.update(e, &c.journalError);
            break;
        }
    }
    return c;
}

InvoiceGuard::Kept InvoiceGuard::keepAndRecord(IssuedInvoice invoice, QString *message)
{
    const auto say = [message](const QString &text) {
        if (message)
            *message = text;
    };
    invoice.database = m_databaseKey;
    if (!invoice.issuedAt.isValid())
        invoice.issuedAt = QDateTime::currentDateTime();
    if (invoice.amount.isEmpty())
        invoice.amount = invoice.panel.items.totals().withTax;
    if (invoice.panel.orderNumber.isEmpty())
        invoice.panel.orderNumber = invoice.orderNumber;
    // Kept first: the database may be what fails.
    QString journalFailure;
    IssuedInvoice kept;
    const bool inJournal = m_journal.add(invoice, &journalFailure, &kept);
    QString why;
    const IssuedRecordResult r = RecordIssuedInvoice(m_db, inJournal ? kept : invoice, &why);
    switch (r) {
    case IssuedRecordResult::Recorded:
    case IssuedRecordResult::AlreadyRecorded:
        // Should the entry stay behind, the next completion finds the invoice recorded and lets it go.
        if (inJournal)
            m_journal.remove(kept.id, nullptr);
        say({});
        return Kept::Recorded;
    case IssuedRecordResult::Conflict:
        if (inJournal)
            m_journal.remove(kept.id, nullptr);
        m_unknown.insert(invoice.orderNumber);
        say(InvoiceGuardText::NumberTaken(invoice.named()));
        return Kept::Conflict;
    case IssuedRecordResult::Failed: break;
    }
    if (!inJournal) {
        say(InvoiceGuardText::IssuedNotKept(invoice.named(), journalFailure));
        return Kept::NotKept;
    }
    kept.lastFailure = why;
    m_journal.update(kept, nullptr);
    say(InvoiceGuardText::IssuedKept(invoice.named(), why));
    return Kept::KeptNotRecorded;
}

QHash<QString, OrderGuard> InvoiceGuard::statesOf(const QStringList &orderNumbers) const
{
    const QHash<QString, OrderMark> marks = LoadOrderMarks(m_db);
    QHash<QString, IssuedInvoice> entries;
    for (const IssuedInvoice &e : waiting())
        entries.insert(e.orderNumber, e);
    QHash<QString, OrderGuard> states;
    for (const QString &order : orderNumbers) {
        OrderGuard g;
        g.unknownHere = m_unknown.contains(order);
        if (const auto e = entries.constFind(order); e != entries.constEnd()) {
            g.state = OrderGuardState::Waiting;
            g.entry = *e;
        } else if (marks.contains(order)) {
            g.state = OrderGuardState::Marked;
        } else if (g.unknownHere) {
            g.state = OrderGuardState::UnknownHere;
        }
        if (const auto m = marks.constFind(order); m != marks.constEnd())
            g.mark = *m;
        states.insert(order, g);
    }
    return states;
}

OrderGuard InvoiceGuard::stateOf(const QString &orderNumber) const
{
    return statesOf({orderNumber}).value(orderNumber);
}

bool InvoiceGuard::releaseMark(const QString &orderNumber, QString *why)
{
    for (const IssuedInvoice &e : waiting()) {
        if (e.orderNumber == orderNumber) {
            if (why)
                *why = InvoiceGuardText::WaitsInJournal(orderNumber);
            return false;
        }
    }
    try {
        ReleaseOrderMark(m_db, orderNumber);
    } catch (const DbError &e) {
        if (why)
            *why = e.description();
        return false;
    }
    m_unknown.remove(orderNumber);
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Texts

namespace InvoiceGuardText {

namespace {
QString reasonText(const QString &reason)
{
    // A busy database is no reason to try again: the invoice is issued and kept.
    if (reason == DbText::Busy)
        return QStringLiteral("数据库正忙，其他工作站正在保存");
    return reason;
}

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

QString lines(const QStringList &named)
{
    constexpr int shown = 30;
    QString out = named.mid(0, shown).join(QStringLiteral("\r\n"));
    if (named.size() > shown)
        out += QStringLiteral("\r\n……");
    return out;
}
} // namespace

QString IssuedKept(const QString &named, const QString &reason)
{
    const QString why = reasonText(reason);
    return QStringLiteral("发票已经开具：%1。\r\n%2该发票已保存在本机，将在数据库可用时自动记录，请不要重新开具。")
        .arg(named, why.isEmpty() ? QString() : QStringLiteral("现在无法记录（%1）。").arg(why));
}

QString IssuedNotKept(const QString &named, const QString &reason)
{
    return QStringLiteral("发票已经开具：%1。\r\n但没有记录，也无法保存在本机（%2）。请记下发票代码和发票号码，"
                          "交系统管理员补记；该订单仍标记为正在开票，请不要重新开具。")
        .arg(named, reasonText(reason));
}

QString NumberTaken(const QString &named)
{
    return QStringLiteral("开票平台为交易订单 %1 返回的发票号码已经记录在其他票据上，不能记为本订单的发票。\r\n"
                          "本订单是否已经开具无法确定，请先在开票平台查询，不要直接重新开具。")
        .arg(named);
}

QString LeftOut(const QStringList &namedOrders)
{
    return QStringLiteral("以下交易订单已经开具发票或正在开票，本次不开票：\r\n") + lines(namedOrders);
}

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

QString ConfirmRelease(const QString &orderNumber, const OrderMark &mark)
{
    const QString where = markText(mark);
    return QStringLiteral("交易订单【%1】标记为正在开票%2，本机没有该订单待记录的发票。\r\n"
                          "该订单可能已经在其他工作站开具了发票，或者开票结果不明。请先在开票平台查询该订单。\r\n"
                          "确认开票平台上没有该订单的发票，解除标记吗？")
        .arg(orderNumber, where.isEmpty() ? QString() : QStringLiteral("（%1）").arg(where));
}

QString WaitsInJournal(const QString &orderNumber)
{
    return QStringLiteral("交易订单【%1】的发票已经开具，正在等待记录，不能解除标记，也不要重新开具。"
                          "该发票将在数据库可用时自动记录。")
        .arg(orderNumber);
}

QString WaitingDetail(const IssuedInvoice &e)
{
    QString text = QStringLiteral("发票：%1，金额：%2，开具时间：%3")
                       .arg(e.named(), e.amount, e.issuedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    if (!e.lastFailure.isEmpty())
        text += QStringLiteral("\r\n上次记录没有成功：") + reasonText(e.lastFailure);
    return text;
}

QString ConfirmUnknownOutcome(const QString &orderNumber)
{
    return QStringLiteral("交易订单【%1】在本次开票中没有得到开票平台的明确答复，不能确定是否已经开具。\r\n"
                          "请先在开票平台查询该订单。确认开票平台上没有该订单的发票，再次开票吗？")
        .arg(orderNumber);
}

QString JournalRecorded(int n)
{
    return QStringLiteral("已补记 %1 张已经开具的发票。").arg(n);
}

QString JournalWaiting(const QStringList &named)
{
    return QStringLiteral("以下发票已经开具，还没有记录，将在数据库可用时自动记录，请不要重新开具：\r\n")
           + lines(named);
}

QString JournalConflicts(const QStringList &named)
{
    return QStringLiteral("以下发票的号码已经记录在其他票据上，没有补记；相应交易订单是否已经开具无法确定，"
                          "请先在开票平台查询：\r\n")
           + lines(named);
}

QString JournalDamaged(const QString &path, const QString &reason, const QString &movedTo)
{
    QString text = QStringLiteral("待记录发票文件“%1”无法读取（%2）。").arg(path, reason);
    if (!movedTo.isEmpty())
        text += QStringLiteral("该文件已改名保存为“%1”，请交系统管理员处理。").arg(movedTo);
    return text + QStringLiteral("其中的交易订单仍标记为正在开票，不会重新开具。");
}

} // namespace InvoiceGuardText
