#include "IssuedInvoiceJournal.h"

#include "CheckedFileWrite.h"
#include "Database.h"
#include "PrivateFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QUuid>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------------------------------------------------------
// Roads and entries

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

QString IssuedInvoice::named() const
{
    if (road == InvoiceRoad::EInvoice)
        return QStringLiteral("%1（发票代码：%2，发票号码：%3）").arg(orderNumber, bookNumber, billNumber);
    if (bookNumber.isEmpty())
        return QStringLiteral("%1（发票号码：%2）").arg(orderNumber, billNumber);
    if (road == InvoiceRoad::Custom)
        return QStringLiteral("%1（自定义票据 %2，票据 %3）").arg(orderNumber, bookNumber, billNumber);
    return QStringLiteral("%1（票据入库单 %2，票据 %3）").arg(orderNumber, bookNumber, billNumber);
}

void AppendNewEntries(QList<IssuedInvoice> *entries, const QList<IssuedInvoice> &more)
{
    QSet<QString> ids;
    for (const IssuedInvoice &e : std::as_const(*entries))
        ids.insert(e.id);
    for (const IssuedInvoice &e : more) {
        if (!ids.contains(e.id)) {
            ids.insert(e.id);
            entries->append(e);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The database's key

namespace {

// A host as one spelling: case-folded, "(local)", "." and "localhost" as "localhost", a name by its first label
// (db01.corp.local is db01), an address as it stands.
QString hostKey(QString host)
{
    host = host.trimmed().toLower();
    if (host.startsWith(QLatin1String("tcp:")))
        host = host.mid(4);
    if (host == QLatin1String("(local)") || host == QLatin1String(".") || host == QLatin1String("127.0.0.1")
        || host == QLatin1String("::1") || host.isEmpty())
        return QStringLiteral("localhost");
    QHostAddress address;
    if (address.setAddress(host))
        return host;
    return host.section(QLatin1Char('.'), 0, 0);
}

} // namespace

QString SqlServerDatabaseKey(const QString &connectionString, const QString &defaultDatabase)
{
    QString server, port, database;
    bool databaseGiven = false;
    for (const auto &[key, value] : parseConnectionString(connectionString)) {
        const QString k = key.trimmed().toLower();
        if (k == QLatin1String("server") || k == QLatin1String("address") || k == QLatin1String("addr")
            || k == QLatin1String("servername") || k == QLatin1String("dsn"))
            server = value.trimmed();
        else if (k == QLatin1String("port"))
            port = value.trimmed();
        else if (k == QLatin1String("database") || k == QLatin1String("initial catalog")) {
            database = value.trimmed();
            databaseGiven = !database.isEmpty();
        }
    }
    // "host,port" and "host\instance" as the server's own forms.
    if (const int comma = server.indexOf(QLatin1Char(',')); comma >= 0) {
        if (port.isEmpty())
            port = server.mid(comma + 1).trimmed();
        server = server.left(comma);
    }
    QString instance;
    if (const int slash = server.indexOf(QLatin1Char('\\')); slash >= 0) {
        instance = server.mid(slash + 1).trimmed().toLower();
        server = server.left(slash);
    }
    QString key = hostKey(server);
    if (!instance.isEmpty())
        key += QLatin1Char('\\') + instance;
    if (!port.isEmpty() && port != QLatin1String("1433"))
        key += QLatin1Char(',') + port;
    const QString db = databaseGiven ? database : defaultDatabase.trimmed();
    return QStringLiteral("sqlserver:") + key + QLatin1Char('/') + db.toCaseFolded();
}

QString CanonicalDatabaseKey(const QString &key)
{
    // "sqlserver:<server>[,<port>]/<database>", as any earlier spelling wrote it.
    if (!key.startsWith(QLatin1String("sqlserver:")))
        return key;
    const QString rest = key.mid(10);
    const int slash = rest.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return key;
    const QString database = rest.mid(slash + 1);
    return SqlServerDatabaseKey(QStringLiteral("SERVER=%1;DATABASE=%2").arg(rest.left(slash), database), database);
}

QString DatabaseKey(const QSqlDatabase &db)
{
    if (db.driverName() == QLatin1String("QSQLITE")) {
        const QFileInfo file(db.databaseName());
        return QStringLiteral("sqlite:") + (file.exists() ? file.canonicalFilePath() : db.databaseName());
    }
    // The ODBC string holds the login and password: only the server and the database are taken. A string without
    // its database (the key ends at its '/') is on the login's default one, which the server names.
    const QString key = SqlServerDatabaseKey(db.databaseName(), QString());
    if (!key.endsWith(QLatin1Char('/')) || !db.isOpen())
        return key;
    try {
        SqlQuery q(db);
        q.exec(QStringLiteral("SELECT DB_NAME()"));
        if (q.first())
            return SqlServerDatabaseKey(db.databaseName(), q.value(0).toString());
    } catch (const DbError &) {
    }
    return key;
}

// ---------------------------------------------------------------------------------------------------------------
// JSON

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

// The text fields of a panel and of a charge as the journal names them: one table for writing and reading.
template <class T>
struct TextField {
    const char *name;
    QString T::*member;
};
const TextField<InvoicePanel> PanelTexts[] = {
    {"orderNumber", &InvoicePanel::orderNumber},
    {"buyerName", &InvoicePanel::buyerName},
    {"buyerTaxId", &InvoicePanel::buyerTaxId},
    {"buyerAddressPhone", &InvoicePanel::buyerAddressPhone},
    {"buyerBankAccount", &InvoicePanel::buyerBankAccount},
    {"remark", &InvoicePanel::remark},
    {"buyerMobile", &InvoicePanel::buyerMobile},
    {"buyerEmail", &InvoicePanel::buyerEmail},
    {"receiptDate", &InvoicePanel::receiptDate},
    {"paymentMethod", &InvoicePanel::paymentMethod},
    {"issuer", &InvoicePanel::issuer},
    {"payee", &InvoicePanel::payee},
    {"officeCode", &InvoicePanel::officeCode},
    {"ownerAccountId", &InvoicePanel::ownerAccountId},
    {"issuingDepartment", &InvoicePanel::issuingDepartment},
};
const TextField<InvoiceCharge> ChargeTexts[] = {
    {"chargeId", &InvoiceCharge::chargeId},           {"paymentDate", &InvoiceCharge::paymentDate},
    {"itemName", &InvoiceCharge::itemName},           {"month", &InvoiceCharge::month},
    {"amountText", &InvoiceCharge::amountText},       {"subject", &InvoiceCharge::subject},
    {"paymentMethod", &InvoiceCharge::paymentMethod}, {"itemCode", &InvoiceCharge::itemCode},
};
const TextField<IssuedInvoice> EntryTexts[] = {
    {"id", &IssuedInvoice::id},
    {"database", &IssuedInvoice::database},
    {"order", &IssuedInvoice::orderNumber},
    {"book", &IssuedInvoice::bookNumber},
    {"number", &IssuedInvoice::billNumber},
    {"pdfUrl", &IssuedInvoice::pdfUrl},
    {"viewUrl", &IssuedInvoice::viewUrl},
    {"billTypeCode", &IssuedInvoice::billTypeCode},
    {"amount", &IssuedInvoice::amount},
    {"lastFailure", &IssuedInvoice::lastFailure},
};

template <class T, std::size_t N>
void putTexts(const T &from, const TextField<T> (&fields)[N], QJsonObject *o)
{
    for (const TextField<T> &f : fields)
        (*o)[QLatin1String(f.name)] = from.*f.member;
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

// Every text field must be there.
template <class T, std::size_t N>
bool takeTexts(const QJsonObject &o, const TextField<T> (&fields)[N], T *to)
{
    for (const TextField<T> &f : fields)
        if (!takeText(o, f.name, &(to->*f.member)))
            return false;
    return true;
}

QJsonObject panelToJson(const InvoicePanel &p)
{
    QJsonObject o;
    putTexts(p, PanelTexts, &o);
    o[QStringLiteral("invoiceDate")] = p.invoiceDate.toString(Qt::ISODate);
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

bool panelFromJson(const QJsonObject &o, InvoicePanel *p)
{
    QString invoiceDate;
    if (!takeTexts(o, PanelTexts, p) || !takeText(o, "invoiceDate", &invoiceDate))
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

} // namespace

QJsonObject IssuedInvoiceToJson(const IssuedInvoice &e)
{
    QJsonObject o;
    putTexts(e, EntryTexts, &o);
    o[QStringLiteral("road")] = InvoiceRoadText(e.road);
    o[QStringLiteral("billRecorded")] = e.billRecorded;
    // A whole number as text: a JSON number keeps 53 bits only.
    o[QStringLiteral("billId")] = QString::number(e.billId);
    o[QStringLiteral("issuedAt")] = e.issuedAt.toString(Qt::ISODate);
    o[QStringLiteral("panel")] = panelToJson(e.panel);
    QJsonArray charges;
    for (const InvoiceCharge &c : e.charges) {
        QJsonObject charge;
        putTexts(c, ChargeTexts, &charge);
        charges.append(charge);
    }
    o[QStringLiteral("charges")] = charges;
    o[QStringLiteral("lasting")] = e.lasting;
    o[QStringLiteral("conflict")] = e.conflict;
    o[QStringLiteral("lastingSaid")] = e.lastingSaid;
    return o;
}

std::optional<IssuedInvoice> IssuedInvoiceFromJson(const QJsonObject &o)
{
    IssuedInvoice e;
    QString road, billId, issuedAt;
    if (!takeTexts(o, EntryTexts, &e) || !takeText(o, "road", &road) || !takeText(o, "billId", &billId)
        || !takeText(o, "issuedAt", &issuedAt) || !o.value(QLatin1String("billRecorded")).isBool())
        return std::nullopt;
    const std::optional<InvoiceRoad> r = InvoiceRoadFromText(road);
    bool ok = false;
    e.billId = billId.toLongLong(&ok);
    // Only a printed paper invoice may be kept without its book (its number on no single held book): it is never
    // recorded, and waits to be settled.
    if (!r || !ok || e.id.isEmpty() || e.orderNumber.isEmpty() || e.billNumber.isEmpty()
        || (e.bookNumber.isEmpty() && *r != InvoiceRoad::PaperVat))
        return std::nullopt;
    e.road = *r;
    e.billRecorded = o.value(QLatin1String("billRecorded")).toBool();
    // Entries kept before these flags existed have none of them.
    e.lasting = o.value(QLatin1String("lasting")).toBool();
    e.conflict = o.value(QLatin1String("conflict")).toBool();
    e.lastingSaid = o.value(QLatin1String("lastingSaid")).toBool();
    e.issuedAt = QDateTime::fromString(issuedAt, Qt::ISODate);
    if (!o.value(QLatin1String("panel")).isObject()
        || !panelFromJson(o.value(QLatin1String("panel")).toObject(), &e.panel))
        return std::nullopt;
    const QJsonValue charges = o.value(QLatin1String("charges"));
    if (!charges.isArray())
        return std::nullopt;
    for (const QJsonValue &cv : charges.toArray()) {
        InvoiceCharge c;
        if (!cv.isObject() || !takeTexts(cv.toObject(), ChargeTexts, &c))
            return std::nullopt;
        e.charges << c;
    }
    return e;
}

// ---------------------------------------------------------------------------------------------------------------
// The file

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

// ---------------------------------------------------------------------------------------------------------------
// The lock

namespace {

// Two bytes of the lock file are locked, each with an open file description's own lock (released when the file is
// closed, whoever else has it open; the threads of one process exclude each other as processes do): byte 1 is the
// journal's, byte 0 the door to it. A copy holds the door while it waits for byte 1 and lets it go once it has byte
// 1. The copy that then lets byte 1 go must pass the door again, behind the one already waiting: no copy takes two
// turns while another waits for byte 1.
constexpr off_t DoorByte = 0;
constexpr off_t JournalByte = 1;
// How often a waiting copy looks again: a turn handed over is taken within about this.
constexpr auto LookAgain = std::chrono::milliseconds(1);

// Locks (F_WRLCK) or unlocks (F_UNLCK) the byte without waiting: 0, EAGAIN while another holds it, or why it
// cannot be locked.
int setByteLock(int fd, off_t byte, short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
        return 0;
    return errno == EACCES || errno == EINTR ? EAGAIN : errno;
}

} // namespace

QString JournalLock::lockPath(const QString &journalPath)
{
    return journalPath + QStringLiteral(".lock");
}

JournalLock::JournalLock(const QString &journalPath, int waitMs)
{
    const QString lockFile = lockPath(journalPath);
    PrivateFiles::makeFolder(QFileInfo(journalPath).absolutePath(), false);
    const QByteArray name = QFile::encodeName(lockFile);
    do {
        m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    } while (m_fd < 0 && errno == EINTR);
    const auto failed = [this, &lockFile](int e) {
        m_error = QStringLiteral("无法锁定待记录发票文件的锁文件“%1”：%2").arg(lockFile, FileErrorReason(e));
        if (m_fd >= 0)
            ::close(std::exchange(m_fd, -1));
    };
    if (m_fd < 0) {
        failed(errno);
        return;
    }
    const QDeadlineTimer deadline(waitMs);
    const auto take = [this, &deadline](off_t byte) {
        for (;;) {
            const int e = setByteLock(m_fd, byte, F_WRLCK);
            if (e != EAGAIN || deadline.hasExpired())
                return e;
            std::this_thread::sleep_for(LookAgain);
        }
    };
    int e = take(DoorByte);
    if (e == 0) {
        e = take(JournalByte);
        setByteLock(m_fd, DoorByte, F_UNLCK);
    }
    if (e == EAGAIN) {
        m_error = QStringLiteral("待记录发票文件“%1”正被另一个运行中的程序修改，%2 秒内没有等到锁文件“%3”，请稍后再试")
                      .arg(journalPath)
                      .arg(waitMs / 1000.0)
                      .arg(lockFile);
        ::close(std::exchange(m_fd, -1));
    } else if (e != 0) {
        failed(e);
    }
}

JournalLock::~JournalLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

namespace {

// What reading the journal came to.
struct JournalRead {
    QList<IssuedInvoice> entries; // of the file and of every killed write's temporary file
    QStringList absorbed;         // those temporary files: removed once their entries are saved in the file
    QString error;                // the file could not be read (unreadable, or damaged and moved aside)
    bool setAside = false;        // the file was damaged and moved aside: a change may start a new one
    QString damaged;              // read without the lock: why the file is damaged (it was not moved)
};

QString damagedName(const QString &path)
{
    return path + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
}

// Parses one journal's bytes; the reason when they are no journal.
std::optional<QList<IssuedInvoice>> parseJournal(const QByteArray &bytes, QString *reason)
{
    if (bytes.isEmpty())
        return QList<IssuedInvoice>(); // made and not yet written: nothing was kept in it
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parse);
    if (parse.error != QJsonParseError::NoError) {
        *reason = QStringLiteral("第 %1 字节：%2").arg(parse.offset).arg(parse.errorString());
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    if (!doc.isObject() || root.value(QLatin1String("kind")).toString() != JournalKind
        || root.value(QLatin1String("version")).toInt() != JournalVersion
        || !root.value(QLatin1String("entries")).isArray()) {
        *reason = QStringLiteral("不是待记录发票文件");
        return std::nullopt;
    }
    QList<IssuedInvoice> entries;
    const QJsonArray list = root.value(QLatin1String("entries")).toArray();
    entries.reserve(list.size());
    for (int i = 0; i < list.size(); ++i) {
        std::optional<IssuedInvoice> e =
            list.at(i).isObject() ? IssuedInvoiceFromJson(list.at(i).toObject()) : std::nullopt;
        if (!e) {
            *reason = QStringLiteral("第 %1 条记录不完整").arg(i + 1);
            return std::nullopt;
        }
        entries << std::move(*e);
    }
    return entries;
}

// Buyers' data found open to the group or others (a file of an earlier version, or one copied in) is made its
// owner's alone as soon as it is read.
void narrowToOwner(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0 && st.st_uid == ::geteuid())
        ::fchmod(fd, st.st_mode & 0700);
}

// Reads a file of at most MaxBytes; the reason when it cannot be read or is too big (*tooBig).
std::optional<QByteArray> readCapped(const QString &path, QString *reason, bool *tooBig)
{
    *tooBig = false;
    if (QFileInfo(path).isDir()) {
        *reason = QStringLiteral("这是一个文件夹，不是文件");
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = file.errorString();
        return std::nullopt;
    }
    narrowToOwner(file.handle());
    // Room for what the file holds, not for the most it may hold (every change reads the journal); anything written
    // on since its size was taken is read on, up to one byte past the cap.
    QByteArray bytes = file.read(qMin(file.size(), IssuedInvoiceJournal::MaxBytes + 1));
    while (bytes.size() <= IssuedInvoiceJournal::MaxBytes) {
        const QByteArray more = file.read(64 * 1024);
        if (more.isEmpty())
            break;
        bytes += more;
    }
    if (bytes.size() > IssuedInvoiceJournal::MaxBytes) {
        *reason = QStringLiteral("文件大小超过 %1 MB").arg(IssuedInvoiceJournal::MaxBytes / (1024 * 1024));
        *tooBig = true;
        return std::nullopt;
    }
    return bytes;
}

// The temporary files that writes of the journal killed before their rename left beside it.
QStringList killedWrites(const QString &path)
{
    const QFileInfo info(path);
    QStringList found;
    QDirIterator temporary(info.absolutePath(), {QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden | QDir::System);
    if (!temporary.hasNext())
        return found;
    const QRegularExpression name(QStringLiteral("^\\.") + QRegularExpression::escape(info.fileName())
                                  + QStringLiteral("\\.[0-9a-f]{8}\\.tmp$"));
    while (temporary.hasNext()) {
        const QString f = temporary.next();
        if (name.match(temporary.fileName()).hasMatch())
            found << f;
    }
    found.sort(); // in the order of their names, whatever the folder's
    return found;
}

// Reads the journal and the temporary files that writes of it left beside it. The temporary files are read before
// the journal: a change that takes a killed write's entries into the journal removes its file only once the journal
// holding them is in place.
// Without the lock (`underLock` false) nothing is moved or removed: a temporary file may be a write under way (its
// entries are the journal's next state: with the journal's, none is missed), one that is empty or not yet a whole
// journal is passed over, and a damaged journal is only named (JournalRead::damaged).
// Under the lock every temporary file is a killed write's: an empty one is removed, one that cannot be read as a
// journal (cut short) is moved aside whole, and a damaged journal is moved aside whole.
JournalRead readJournal(const QString &path, bool underLock)
{
    JournalRead r;
    QList<IssuedInvoice> pending;
    for (const QString &temp : killedWrites(path)) {
        QString reason;
        bool tooBig = false;
        const std::optional<QByteArray> bytes = readCapped(temp, &reason, &tooBig);
        if (!bytes)
            continue; // left for a later look; nothing of it is lost
        if (bytes->isEmpty()) {
            if (underLock)
                QFile::remove(temp);
            continue;
        }
        const std::optional<QList<IssuedInvoice>> entries = parseJournal(*bytes, &reason);
        if (!entries) {
            // Cut short: kept whole where an administrator sees it, beside the damaged journals.
            if (underLock)
                QFile::rename(temp, damagedName(path) + QLatin1Char('-') + temp.section(QLatin1Char('.'), -2, -2));
            continue;
        }
        AppendNewEntries(&pending, *entries);
        if (underLock)
            r.absorbed << temp;
    }
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        QString reason;
        bool tooBig = false;
        const std::optional<QByteArray> bytes = readCapped(path, &reason, &tooBig);
        if (!bytes && !tooBig) {
            // Unreadable is not damaged: the file stays where it is, and nothing can be added to it.
            r.error = InvoiceGuardText::JournalDamaged(path, reason, QString());
            return r;
        }
        std::optional<QList<IssuedInvoice>> entries;
        if (bytes)
            entries = parseJournal(*bytes, &reason);
        if (!entries && !underLock) {
            r.damaged = reason;
            return r;
        }
        if (!entries) {
            const QString aside = damagedName(path);
            const bool moved = QFile::rename(path, aside);
            r.error = InvoiceGuardText::JournalDamaged(path, reason, moved ? aside : QString());
            r.setAside = moved;
            if (!moved)
                return r;
        } else {
            r.entries = std::move(*entries);
        }
    }
    AppendNewEntries(&r.entries, pending);
    return r;
}

// Makes the file its owner's alone before it is written: a new one is created empty with mode 0600 (the replacing
// write keeps an existing file's mode), an existing one loses the group's and others' rights.
void ownerOnly(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd >= 0) {
        narrowToOwner(fd);
        ::close(fd);
    }
}

bool saveJournal(const QString &path, const QList<IssuedInvoice> &entries, QString *error)
{
    QJsonArray list;
    for (const IssuedInvoice &e : entries)
        list.append(IssuedInvoiceToJson(e));
    QJsonObject root;
    root[QStringLiteral("kind")] = JournalKind;
    root[QStringLiteral("version")] = JournalVersion;
    root[QStringLiteral("entries")] = list;
    ownerOnly(path);
    QString why;
    if (SaveWholeFile(path, QJsonDocument(root).toJson(QJsonDocument::Indented), &why))
        return true;
    if (error)
        *error = why;
    return false;
}

} // namespace

bool IssuedInvoiceJournal::load(QList<IssuedInvoice> *entries, QString *error) const
{
    entries->clear();
    // Nothing was ever kept here (and no folder is made for a read).
    if (!QFileInfo::exists(QFileInfo(m_path).absolutePath()))
        return true;
    JournalRead r = readJournal(m_path, false);
    if (!r.damaged.isEmpty()) {
        // Moving the file aside is a change: under the lock, with the file read again (a change may have replaced
        // it meanwhile).
        const JournalLock lock(m_path);
        if (!lock.ok()) {
            if (error)
                *error = InvoiceGuardText::JournalDamaged(m_path, r.damaged, QString()) + lock.error();
            return false;
        }
        r = readJournal(m_path, true);
    }
    if (!r.error.isEmpty()) {
        if (error)
            *error = r.error;
        return false;
    }
    *entries = std::move(r.entries);
    return true;
}

bool IssuedInvoiceJournal::change(const std::function<bool(QList<IssuedInvoice> &)> &edit, bool overSetAside,
                                  QString *error, QString *notice)
{
    const JournalLock lock(m_path);
    if (!lock.ok()) {
        if (error)
            *error = lock.error();
        return false;
    }
    JournalRead r = readJournal(m_path, true);
    if (!r.error.isEmpty() && !(overSetAside && r.setAside)) {
        if (error)
            *error = r.error;
        return false;
    }
    // A killed write's entries are saved into the file even when the change itself found nothing to do.
    if (!edit(r.entries) && r.absorbed.isEmpty())
        return true;
    if (!saveJournal(m_path, r.entries, error))
        return false;
    for (const QString &temp : r.absorbed)
        QFile::remove(temp);
    if (notice)
        *notice = r.error;
    return true;
}

bool IssuedInvoiceJournal::add(const IssuedInvoice &entry, QString *error, IssuedInvoice *added, QString *notice)
{
    IssuedInvoice e = entry;
    if (e.id.isEmpty())
        e.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A damaged file was moved aside: the entry starts a new one, and the clerk is told. One that cannot be read
    // stays, and so nothing can be added.
    const bool ok = change(
        [&e](QList<IssuedInvoice> &entries) {
            entries.append(e);
            return true;
        },
        true, error, notice);
    if (ok && added)
        *added = e;
    return ok;
}

bool IssuedInvoiceJournal::update(const IssuedInvoice &entry, QString *error)
{
    return change(
        [&entry](QList<IssuedInvoice> &entries) {
            for (IssuedInvoice &e : entries) {
                if (e.id == entry.id) {
                    e = entry;
                    return true;
                }
            }
            return false;
        },
        false, error);
}

bool IssuedInvoiceJournal::remove(const QString &id, QString *error)
{
    return change(
        [&id](QList<IssuedInvoice> &entries) {
            return entries.removeIf([&id](const IssuedInvoice &e) { return e.id == id; }) > 0;
        },
        false, error);
}

namespace {

// 0 when the file can be opened for reading or is not there; otherwise why not (errno).
int readableOrWhy(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? 0 : errno;
    ::close(fd);
    return 0;
}

} // namespace

bool IssuedInvoiceJournal::canKeep(QString *why) const
{
    const QFileInfo file(m_path);
    const QString folder = file.absolutePath();
    const QString named = QDir::toNativeSeparators(folder);
    QString reason;
    if (!PrivateFiles::makeFolder(folder, false)) {
        reason = QStringLiteral("无法建立文件夹 %1").arg(named);
    } else {
        // A change writes the whole journal beside the one it replaces: room for both, and some to grow.
        QTemporaryFile probe(folder + QStringLiteral("/.keep-probe-XXXXXX"));
        const QStorageInfo storage(folder);
        const qint64 needed = 2 * (file.exists() ? file.size() : 0) + 1024 * 1024;
        if (!probe.open() || probe.write(QByteArray(4096, '\0')) != 4096 || !probe.flush())
            reason = QStringLiteral("文件夹 %1 无法写入").arg(named);
        else if (storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < needed)
            reason = QStringLiteral("磁盘空间不足（文件夹 %1）").arg(named);
        else if (const int e = readableOrWhy(m_path))
            reason = InvoiceGuardText::JournalDamaged(m_path, FileErrorReason(e), QString());
    }
    if (reason.isEmpty()) {
        // Held by another copy for the whole wait (or the lock file cannot be made): no change could be saved.
        const JournalLock lock(m_path);
        if (lock.ok())
            return true;
        reason = lock.error();
    }
    if (why)
        *why = reason;
    return false;
}

QStringList IssuedInvoiceJournal::setAside() const
{
    const QFileInfo info(m_path);
    QStringList found;
    const QDir dir = info.absoluteDir();
    for (const QString &f : dir.entryList({info.fileName() + QStringLiteral(".damaged-*")}, QDir::Files))
        found << dir.filePath(f);
    return found;
}

// ---------------------------------------------------------------------------------------------------------------
// Texts

namespace InvoiceGuardText {

QString JournalDamaged(const QString &path, const QString &reason, const QString &movedTo)
{
    QString text = QStringLiteral("待记录发票文件“%1”无法读取（%2）。").arg(path, reason);
    if (!movedTo.isEmpty())
        text += QStringLiteral("该文件已改名保存为“%1”，请交系统管理员处理。").arg(movedTo);
    return text + QStringLiteral("其中的交易订单仍标记为正在开票，不会重新开具。");
}

} // namespace InvoiceGuardText
