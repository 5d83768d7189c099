#include "XlsxPackage.h"

#include "CheckedFileWrite.h"
#include "SystemErrorText.h"
#include "XlsxFormula.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSettings>
#include <QTemporaryFile>
#include <QUrl>

#include <expat.h>
#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

// ---------------------------------------------------------------------------------------------------------------
// Limits and system errors

XlsxLimits XlsxLimits::fromSettings()
{
    QSettings s(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    s.beginGroup(QStringLiteral("Excel"));
    auto megabytes = [&](const char *key, qint64 fallback) {
        bool ok = false;
        const qint64 v = s.value(QLatin1String(key)).toLongLong(&ok);
        return (ok && v > 0 ? std::min<qint64>(v, 1 << 20) : fallback) * 1024 * 1024;
    };
    XlsxLimits l;
    l.fileBytes = megabytes("MaxFileMegabytes", 1024);
    l.partBytes = megabytes("MaxPartMegabytes", 256);
    l.inflatedBytes = megabytes("MaxInflatedMegabytes", 512);
    bool ok = false;
    const qint64 members = s.value(QStringLiteral("MaxMembers")).toLongLong(&ok);
    l.members = ok && members > 0 ? members : 20000;
    return l;
}

namespace {

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// The file that is written

bool XlsxIsCompoundFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    static const char signature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    return f.read(8) == QByteArray(signature, 8);
}

XlsxTargetFile::XlsxTargetFile() = default;
XlsxTargetFile::~XlsxTargetFile() = default;

bool XlsxTargetFile::prepare(const QString &path, QString *error)
{
    m_given = path;
    // The link stays; the file it points to is updated (or created, for a link to a file not yet there). The file
    // and its folder are checked here once; the writes below go to the file found here.
    m_checked = CheckFileTarget(path, FileLinks::Follow);
    m_real = m_checked.real;
    m_exists = m_checked.exists;
    const QString folder = QFileInfo(m_real).absolutePath();
    switch (m_checked.inFolder ? 0 : m_checked.error) {
    case 0: break;
    case EISDIR:
    case EINVAL: *error = QStringLiteral("“%1”不是文件，无法输出到它").arg(shown(path)); return false;
    case EACCES:
    case EPERM: *error = QStringLiteral("文件“%1”是只读的或没有写入权限，无法写入").arg(shown(path)); return false;
    case EROFS: *error = QStringLiteral("文件“%1”所在的磁盘是只读的，无法写入").arg(shown(path)); return false;
    default:
        *error = QStringLiteral("无法保存文件“%1”：%2").arg(shown(path), FileErrorReason(m_checked.error));
        return false;
    }
    switch (m_checked.inFolder ? m_checked.error : 0) {
    case 0: break;
    case ENOENT:
    case ENOTDIR: *error = QStringLiteral("文件夹“%1”不存在").arg(shown(folder)); return false;
    case EACCES:
    case EPERM: *error = QStringLiteral("没有在文件夹“%1”中写入文件的权限，无法保存").arg(shown(folder)); return false;
    case EROFS: *error = QStringLiteral("文件夹“%1”所在的磁盘是只读的，无法保存").arg(shown(folder)); return false;
    default:
        *error = QStringLiteral("无法在文件夹“%1”中保存文件：%2").arg(shown(folder), FileErrorReason(m_checked.error));
        return false;
    }
    if (!m_exists)
        return true;
    // Another program that has the file open: the office suite's lock files beside it, or a lock on the file.
    const QString name = QFileInfo(m_real).fileName();
    const bool lockFile = QFileInfo::exists(folder + QStringLiteral("/.~lock.") + name + QLatin1Char('#'))
                          || QFileInfo::exists(folder + QStringLiteral("/~$") + name);
    bool locked = lockFile;
    if (!locked) {
        const int fd = ::open(nativePath(m_real).constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = 0;
            lock.l_len = 0;
            if (::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK)
                locked = true;
            ::close(fd);
        }
    }
    if (locked) {
        *error = QStringLiteral("文件“%1”正被其他程序打开，请先关闭它再输出").arg(shown(path));
        return false;
    }
    return true;
}

QString XlsxTargetFile::newTempFile(QString *error)
{
    if (m_checked.error || m_real.isEmpty()) {
        *error = QStringLiteral("无法保存文件“%1”：%2").arg(shown(m_given), FileErrorReason(m_checked.error));
        return {};
    }
    auto write = std::make_unique<CheckedFileWrite>(m_checked, FileLinks::Follow);
    if (const int e = write->begin()) {
        *error = QStringLiteral("无法在文件夹“%1”中创建文件：%2")
                     .arg(shown(QFileInfo(m_real).absolutePath()), SystemErrorReason(e));
        return {};
    }
    const QString temp = write->tempPath();
    m_writes.push_back(std::move(write));
    return temp;
}

bool XlsxTargetFile::commit(const QString &written, QString *error)
{
    const auto it = std::find_if(m_writes.begin(), m_writes.end(),
                                 [&](const std::unique_ptr<CheckedFileWrite> &w) { return w->tempPath() == written; });
    if (it == m_writes.end()) {
        *error = QStringLiteral("无法保存文件“%1”：%2").arg(shown(m_given), SystemErrorReason(ENOENT));
        return false;
    }
    const std::unique_ptr<CheckedFileWrite> write = std::move(*it);
    m_writes.erase(it);
    if (const int e = write->commit()) {
        *error = QStringLiteral("无法保存文件“%1”：%2").arg(shown(m_given), SystemErrorReason(e));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// XML helpers

namespace {

const char kNsRelationships[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char kTypeWorksheet[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
const char kTypeStyles[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
const char kContentWorksheet[] = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
const char kContentStyles[] = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";

// The element name without its namespace prefix.
const char *localName(const char *name)
{
    const char *colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

bool isElement(pugi::xml_node n, const char *local)
{
    return n.type() == pugi::node_element && std::strcmp(localName(n.name()), local) == 0;
}

// "x:" for an element named "x:sheet", else "".
std::string prefixOf(pugi::xml_node n)
{
    const char *name = n.name();
    const char *colon = std::strrchr(name, ':');
    return colon ? std::string(name, size_t(colon - name + 1)) : std::string();
}

pugi::xml_node childElement(pugi::xml_node parent, const char *local)
{
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
        if (isElement(c, local))
            return c;
    }
    return {};
}

template <typename F>
void forEachChild(pugi::xml_node parent, const char *local, F f)
{
    for (pugi::xml_node c = parent.first_child(); c;) {
        const pugi::xml_node next = c.next_sibling();
        if (isElement(c, local))
            f(c);
        c = next;
    }
}

int countChildren(pugi::xml_node parent, const char *local)
{
    int n = 0;
    forEachChild(parent, local, [&](pugi::xml_node) { ++n; });
    return n;
}

// The attribute of a given local name, with or without a prefix.
pugi::xml_attribute attributeOf(pugi::xml_node n, const char *local)
{
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
        if (std::strcmp(localName(a.name()), local) == 0 && std::strncmp(a.name(), "xmlns", 5) != 0)
            return a;
    }
    return {};
}

QString textOf(pugi::xml_attribute a)
{
    return QString::fromUtf8(a.value());
}

// The namespace a prefix ("r") stands for at an element, from the nearest declaration.
const char *namespaceOfPrefix(pugi::xml_node n, const std::string &prefix)
{
    const std::string attr = "xmlns:" + prefix;
    for (; n && n.type() == pugi::node_element; n = n.parent()) {
        if (const pugi::xml_attribute a = n.attribute(attr.c_str()))
            return a.value();
    }
    return "";
}

// The relationship id of an element (r:id, with whatever prefix the relationships namespace has there).
pugi::xml_attribute relationshipId(pugi::xml_node n)
{
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
        const char *colon = std::strchr(a.name(), ':');
        if (!colon || std::strcmp(colon + 1, "id") != 0 || std::strncmp(a.name(), "xmlns", 5) == 0)
            continue;
        if (std::strcmp(namespaceOfPrefix(n, std::string(a.name(), size_t(colon - a.name()))), kNsRelationships) == 0)
            return a;
    }
    return {};
}

// A whole number in [min, max]: an optional minus and decimal digits; false for anything else.
bool parseWhole(QByteArrayView text, qint64 min, qint64 max, qint64 *value)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    qsizetype i = text.front() == '-' ? 1 : 0;
    if (i == text.size())
        return false;
    qint64 v = 0;
    for (; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch < '0' || ch > '9')
            return false;
        v = v * 10 + (ch - '0');
    }
    if (text.front() == '-')
        v = -v;
    if (v < min || v > max)
        return false;
    *value = v;
    return true;
}

// A whole number attribute within [min, max]; false when it is missing or is anything else.
bool intAttribute(pugi::xml_node n, const char *local, qint64 min, qint64 max, qint64 *value)
{
    const pugi::xml_attribute a = attributeOf(n, local);
    return a && parseWhole(QByteArrayView(a.value()), min, max, value);
}

// Appends a deep copy of an element of another document, with its element names given the prefix that the
// receiving document uses for the same namespace. Prefixed attributes (of namespaces the receiving document may
// not declare) are left out.
pugi::xml_node copyElement(pugi::xml_node parent, pugi::xml_node src, const std::string &prefix)
{
    pugi::xml_node out = parent.append_child(pugi::node_element);
    out.set_name((prefix + localName(src.name())).c_str());
    for (pugi::xml_attribute a = src.first_attribute(); a; a = a.next_attribute()) {
        if (!std::strchr(a.name(), ':') || std::strcmp(a.name(), "xml:space") == 0)
            out.append_attribute(a.name()).set_value(a.value());
    }
    for (pugi::xml_node c = src.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element)
            copyElement(out, c, prefix);
        else if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            out.append_child(c.type()).set_value(c.value());
    }
    return out;
}

void setAttribute(pugi::xml_node n, const char *name, const char *value)
{
    pugi::xml_attribute a = n.attribute(name);
    if (!a)
        a = n.append_attribute(name);
    a.set_value(value);
}

void setAttribute(pugi::xml_node n, const char *name, qint64 value)
{
    setAttribute(n, name, QByteArray::number(value).constData());
}

void setCount(pugi::xml_node container, const char *item)
{
    setAttribute(container, "count", countChildren(container, item));
}

// Inserts a child element where the schema's order puts it: before the first existing child that comes later in
// the order.
pugi::xml_node ensureChild(pugi::xml_node parent, const char *local, const std::vector<const char *> &order)
{
    if (pugi::xml_node existing = childElement(parent, local))
        return existing;
    const auto self =
        std::find_if(order.begin(), order.end(), [&](const char *o) { return std::strcmp(o, local) == 0; });
    pugi::xml_node before;
    for (pugi::xml_node c = parent.first_child(); c && self != order.end(); c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        const auto pos = std::find_if(order.begin(), order.end(),
                                      [&](const char *o) { return std::strcmp(o, localName(c.name())) == 0; });
        if (pos != order.end() && pos > self) {
            before = c;
            break;
        }
    }
    pugi::xml_node n =
        before ? parent.insert_child_before(pugi::node_element, before) : parent.append_child(pugi::node_element);
    n.set_name((prefixOf(parent) + local).c_str());
    return n;
}

struct ByteWriter : pugi::xml_writer {
    QByteArray out;
    void write(const void *data, size_t size) override { out.append(static_cast<const char *>(data), qsizetype(size)); }
};

QByteArray serialize(pugi::xml_document &doc)
{
    // The text is written as UTF-8, so a declaration that names another encoding is corrected.
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_declaration && n.attribute("encoding"))
            n.attribute("encoding").set_value("UTF-8");
    }
    const bool declared = doc.first_child().type() == pugi::node_declaration;
    ByteWriter w;
    if (!declared)
        w.out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    doc.save(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return w.out;
}

// A relationship target resolved against the folder of the part that holds it: false for a target outside the
// package (a scheme, a network or drive path, a way above the package's root) or an empty one.
bool resolveTarget(const QString &baseDir, const QString &target, QString *part)
{
    if (target.isEmpty() || target.startsWith(QLatin1String("//")) || target.contains(QLatin1Char('\\')))
        return false;
    const qsizetype colon = target.indexOf(QLatin1Char(':'));
    const qsizetype slash = target.indexOf(QLatin1Char('/'));
    if (colon >= 0 && (slash < 0 || colon < slash))
        return false;
    QStringList segments;
    if (!target.startsWith(QLatin1Char('/')) && !baseDir.isEmpty())
        segments = baseDir.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &raw : target.split(QLatin1Char('/'))) {
        const QString seg = QUrl::fromPercentEncoding(raw.toUtf8());
        if (seg.isEmpty() || seg == QLatin1String("."))
            continue;
        if (seg == QLatin1String("..")) {
            if (segments.isEmpty())
                return false;
            segments.removeLast();
            continue;
        }
        segments << seg;
    }
    if (segments.isEmpty())
        return false;
    *part = segments.join(QLatin1Char('/'));
    return true;
}

QString folderOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash);
}

QString relsPartOf(const QString &part)
{
    const QString dir = folderOf(part);
    return (dir.isEmpty() ? QString() : dir + QLatin1Char('/')) + QStringLiteral("_rels/")
           + part.mid(part.lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral(".rels");
}

struct Relationship {
    QString id;
    QString type;
    QString part; // resolved; empty for an external target
    pugi::xml_node node;
};

struct SheetEntry {
    QString name;
    QString part;
    bool worksheet = false;
};

// Thrown nowhere: every failure is a message and false.
constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata;

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Reading an archive with limits

namespace {

class Archive {
public:
    ~Archive()
    {
        if (m_zip)
            zip_discard(m_zip);
    }

    bool open(const QString &path, const QString &displayName, const XlsxLimits &limits, QString *error)
    {
        m_display = displayName;
        m_limits = limits;
        const QFileInfo info(path);
        if (info.size() > limits.fileBytes)
            return tooLarge(error);
        int code = 0;
        m_zip = zip_open(nativePath(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
        if (!m_zip) {
            if (code == ZIP_ER_OPEN || code == ZIP_ER_READ) {
                *error = QStringLiteral("无法读取文件“%1”：%2").arg(shown(displayName), SystemErrorReason(errno));
                return false;
            }
            if (code == ZIP_ER_MEMORY)
                return tooLarge(error);
            return damaged(error);
        }
        const zip_int64_t n = zip_get_num_entries(m_zip, 0);
        if (n < 0)
            return damaged(error);
        if (n > limits.members)
            return tooLarge(error);
        for (zip_int64_t i = 0; i < n; ++i) {
            const char *name = zip_get_name(m_zip, zip_uint64_t(i), 0);
            if (!name)
                return damaged(error);
            const QString key = QString::fromUtf8(name).toLower();
            if (m_index.contains(key))
                return damaged(error); // two members of one name
            m_index.insert(key, i);
        }
        m_count = n;
        return true;
    }

    zip_t *zip() const { return m_zip; }
    zip_int64_t count() const { return m_count; }
    // Part names are compared without regard to case, as the packaging rules say.
    zip_int64_t indexOf(const QString &part) const { return m_index.value(part.toLower(), -1); }
    bool contains(const QString &part) const { return indexOf(part) >= 0; }
    QString nameAt(zip_int64_t i) const { return QString::fromUtf8(zip_get_name(m_zip, zip_uint64_t(i), 0)); }

    // The inflated bytes of a member, never read past its declared size or the limits (as openStream() checks them).
    bool read(zip_int64_t index, QByteArray *out, QString *error)
    {
        quint64 size = 0;
        zip_file_t *f = openStream(index, &size, error);
        if (!f)
            return false;
        out->resize(qsizetype(size));
        // A byte more than the member said it holds shows a damaged or crafted member.
        char more;
        const bool ok = zip_fread(f, out->data(), size) == zip_int64_t(size) && zip_fread(f, &more, 1) == 0;
        zip_fclose(f);
        if (!ok) {
            out->clear();
            out->squeeze();
            return damaged(error);
        }
        return true;
    }

    // A member opened for reading in pieces, checked first (not encrypted, within the limits); *size gets its declared
    // size. A member read again counts once against the limit of all parts read.
    zip_file_t *openStream(zip_int64_t index, quint64 *size, QString *error)
    {
        zip_stat_t st;
        zip_stat_init(&st);
        if (index < 0 || zip_stat_index(m_zip, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
            damaged(error);
            return nullptr;
        }
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
            damaged(error);
            return nullptr;
        }
        const bool counted = m_streamed.contains(index);
        if (st.size > zip_uint64_t(m_limits.partBytes)
            || (!counted && qint64(st.size) > m_limits.inflatedBytes - m_inflated)) {
            tooLarge(error);
            return nullptr;
        }
        zip_file_t *f = zip_fopen_index(m_zip, zip_uint64_t(index), 0);
        if (!f) {
            damaged(error);
            return nullptr;
        }
        if (!counted) {
            m_streamed.insert(index);
            m_inflated += qint64(st.size);
        }
        *size = st.size;
        return f;
    }

    // A part read and parsed whole; a missing part is damage as a broken one is.
    bool readXml(const QString &part, pugi::xml_document *doc, const char *rootLocal, QString *error)
    {
        QByteArray bytes;
        if (!read(indexOf(part), &bytes, error))
            return false;
        const pugi::xml_parse_result r = doc->load_buffer(bytes.constData(), size_t(bytes.size()), kParseFlags);
        if (!r || !isElement(doc->document_element(), rootLocal))
            return damaged(error);
        return true;
    }

    // A relationships part, which must be there.
    bool readRelationships(const QString &sourcePart, pugi::xml_document *doc, QList<Relationship> *rels,
                           QString *error)
    {
        const QString relsPart = sourcePart.isEmpty() ? QStringLiteral("_rels/.rels") : relsPartOf(sourcePart);
        if (!readXml(relsPart, doc, "Relationships", error))
            return false;
        const QString base = folderOf(sourcePart);
        bool ok = true;
        forEachChild(doc->document_element(), "Relationship", [&](pugi::xml_node n) {
            Relationship r;
            r.id = textOf(attributeOf(n, "Id"));
            r.type = textOf(attributeOf(n, "Type"));
            r.node = n;
            const bool external = std::strcmp(attributeOf(n, "TargetMode").value(), "External") == 0;
            if (r.id.isEmpty() || r.type.isEmpty())
                ok = false;
            else if (!external && !resolveTarget(base, textOf(attributeOf(n, "Target")), &r.part))
                ok = false;
            *rels << r;
        });
        return ok || damaged(error);
    }

    bool damaged(QString *error) const
    {
        *error = QStringLiteral("文件“%1”已损坏或不是有效的Excel工作簿。").arg(shown(m_display));
        return false;
    }
    bool tooLarge(QString *error) const
    {
        *error = QStringLiteral("文件“%1”过大或含有超过允许大小的内容，无法写入。").arg(shown(m_display));
        return false;
    }

private:
    zip_t *m_zip = nullptr;
    QString m_display;
    XlsxLimits m_limits;
    qint64 m_inflated = 0;
    QSet<zip_int64_t> m_streamed;
    zip_int64_t m_count = 0;
    QHash<QString, zip_int64_t> m_index;
};

// What libzip reports, as the user reads it.
QString zipReason(zip_error_t *e)
{
    if (zip_error_system_type(e) == ZIP_ET_SYS)
        return SystemErrorReason(zip_error_code_system(e));
    if (zip_error_code_zip(e) == ZIP_ER_MEMORY)
        return SystemErrorReason(ENOMEM);
    return QStringLiteral("压缩包写入出错（%1）").arg(QString::fromUtf8(zip_error_strerror(e)));
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// The workbook package

struct XlsxWorkbookPackage::Impl {
    Archive archive;
    QString display;
    XlsxLimits limits;

    pugi::xml_document contentTypes;
    pugi::xml_document rootRelsDoc;
    QList<Relationship> rootRels;
    QString workbookPart;
    pugi::xml_document workbook;
    pugi::xml_document workbookRelsDoc;
    QList<Relationship> workbookRels;
    QList<SheetEntry> sheets;
    QString stylesPart; // empty when the workbook has none
    pugi::xml_document styles;
    int cellFormats = 0;
    QString appPart;

    bool damaged(QString *error) const { return archive.damaged(error); }
};

XlsxWorkbookPackage::XlsxWorkbookPackage() : d(std::make_unique<Impl>())
{
}
XlsxWorkbookPackage::~XlsxWorkbookPackage() = default;

bool XlsxWorkbookPackage::open(const QString &path, const QString &displayName, const XlsxLimits &limits,
                               QString *error)
{
    d->display = displayName;
    d->limits = limits;
    Archive &a = d->archive;
    if (!a.open(path, displayName, limits, error))
        return false;
    if (!a.readXml(QStringLiteral("[Content_Types].xml"), &d->contentTypes, "Types", error))
        return false;
    if (!a.readRelationships(QString(), &d->rootRelsDoc, &d->rootRels, error))
        return false;
    for (const Relationship &r : std::as_const(d->rootRels)) {
        if (r.type.endsWith(QLatin1String("/officeDocument")) && d->workbookPart.isEmpty())
            d->workbookPart = r.part;
        else if (r.type.endsWith(QLatin1String("/extended-properties")) && a.contains(r.part))
            d->appPart = r.part;
    }
    if (d->workbookPart.isEmpty() || !a.contains(d->workbookPart))
        return d->damaged(error);

    // The workbook part must be one of a workbook: a template or an add-in is not written as one.
    QString contentType;
    forEachChild(d->contentTypes.document_element(), "Override", [&](pugi::xml_node n) {
        if (textOf(attributeOf(n, "PartName")).compare(QLatin1Char('/') + d->workbookPart, Qt::CaseInsensitive) == 0)
            contentType = textOf(attributeOf(n, "ContentType"));
    });
    if (contentType.contains(QLatin1String("template")) || contentType.contains(QLatin1String("addin"))) {
        *error = QStringLiteral("文件“%1”是Excel模板或加载项，不能输出到这个文件，请选择一个Excel工作簿（.xlsx）")
                     .arg(shown(displayName));
        return false;
    }
    if (contentType != QLatin1String("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml")
        && contentType != QLatin1String("application/vnd.ms-excel.sheet.macroEnabled.main+xml"))
        return d->damaged(error);

    if (!a.readXml(d->workbookPart, &d->workbook, "workbook", error))
        return false;
    if (!a.readRelationships(d->workbookPart, &d->workbookRelsDoc, &d->workbookRels, error))
        return false;
    const pugi::xml_node root = d->workbook.document_element();
    const pugi::xml_node sheets = childElement(root, "sheets");
    if (!sheets)
        return d->damaged(error);
    bool ok = true;
    forEachChild(sheets, "sheet", [&](pugi::xml_node n) {
        SheetEntry s;
        s.name = textOf(attributeOf(n, "name"));
        const QString id = QString::fromUtf8(relationshipId(n).value());
        const auto rel = std::find_if(d->workbookRels.cbegin(), d->workbookRels.cend(),
                                      [&](const Relationship &r) { return r.id == id; });
        // Every sheet needs its part: a sheet without one is a damaged workbook.
        if (s.name.isEmpty() || rel == d->workbookRels.cend() || rel->part.isEmpty() || !a.contains(rel->part)) {
            ok = false;
            return;
        }
        s.part = rel->part;
        s.worksheet = rel->type == QLatin1String(kTypeWorksheet);
        d->sheets << s;
    });
    if (!ok || d->sheets.isEmpty())
        return d->damaged(error);
    for (const Relationship &r : std::as_const(d->workbookRels)) {
        if (r.type == QLatin1String(kTypeStyles)) {
            if (r.part.isEmpty() || !a.contains(r.part))
                return d->damaged(error);
            d->stylesPart = r.part;
        }
    }
    if (!d->stylesPart.isEmpty()) {
        if (!a.readXml(d->stylesPart, &d->styles, "styleSheet", error))
            return false;
        d->cellFormats = countChildren(childElement(d->styles.document_element(), "cellXfs"), "xf");
    }
    return true;
}

QStringList XlsxWorkbookPackage::sheetNames() const
{
    QStringList names;
    for (const SheetEntry &s : d->sheets)
        names << s.name;
    return names;
}

int XlsxWorkbookPackage::worksheetIndex(const QString &name) const
{
    for (int i = 0; i < d->sheets.size(); ++i) {
        if (d->sheets[i].worksheet && d->sheets[i].name == name)
            return i;
    }
    return -1;
}

int XlsxWorkbookPackage::styleShift() const
{
    // The export's default format (index 0) is the workbook's own; its others follow the workbook's formats. A
    // workbook without formats takes all of them, the default included.
    return d->cellFormats > 0 ? d->cellFormats - 1 : 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Styles

namespace {

const std::vector<const char *> kStyleOrder{"numFmts",    "fonts", "fills",       "borders", "cellStyleXfs", "cellXfs",
                                            "cellStyles", "dxfs",  "tableStyles", "colors",  "extLst"};

// Appends the export's fonts, fills, borders, number formats and cell formats to the workbook's styles, in the
// order that gives export format i (i > 0) the index shift + i.
bool appendStyles(pugi::xml_node target, pugi::xml_node source, bool withDefault)
{
    const std::string prefix = prefixOf(target);
    auto append = [&](const char *containerName, const char *item, int keepFirst, std::vector<int> *map) {
        const pugi::xml_node from = childElement(source, containerName);
        pugi::xml_node to = ensureChild(target, containerName, kStyleOrder);
        const int existing = countChildren(to, item);
        int j = 0;
        forEachChild(from, item, [&](pugi::xml_node n) {
            // The leading fills (none and gray125) are fixed in every workbook and are not repeated.
            if (j < keepFirst && existing >= keepFirst) {
                map->push_back(j);
            } else {
                map->push_back(countChildren(to, item));
                copyElement(to, n, prefix);
            }
            ++j;
        });
        setCount(to, item);
    };
    std::vector<int> fonts, fills, borders, unused;
    append("fonts", "font", 0, &fonts);
    append("fills", "fill", 2, &fills);
    append("borders", "border", 0, &borders);

    // Number formats of their own get numbers after the workbook's; a code the workbook has keeps its number.
    std::map<qint64, qint64> numFmts;
    if (const pugi::xml_node from = childElement(source, "numFmts")) {
        pugi::xml_node to = ensureChild(target, "numFmts", kStyleOrder);
        std::map<std::string, qint64> codes;
        qint64 next = 164;
        forEachChild(to, "numFmt", [&](pugi::xml_node n) {
            qint64 id;
            if (intAttribute(n, "numFmtId", 0, 1 << 30, &id)) {
                codes.emplace(attributeOf(n, "formatCode").value(), id);
                next = std::max(next, id + 1);
            }
        });
        bool ok = true;
        forEachChild(from, "numFmt", [&](pugi::xml_node n) {
            qint64 id;
            if (!intAttribute(n, "numFmtId", 0, 1 << 30, &id)) {
                ok = false;
                return;
            }
            const std::string code = attributeOf(n, "formatCode").value();
            const auto known = codes.find(code);
            if (known != codes.end()) {
                numFmts[id] = known->second;
                return;
            }
            numFmts[id] = next;
            codes.emplace(code, next);
            pugi::xml_node copy = copyElement(to, n, prefix);
            setAttribute(copy, "numFmtId", next++);
        });
        setCount(to, "numFmt");
        if (!ok)
            return false;
    }

    pugi::xml_node to = ensureChild(target, "cellXfs", kStyleOrder);
    int index = 0;
    bool ok = true;
    forEachChild(childElement(source, "cellXfs"), "xf", [&](pugi::xml_node n) {
        if (index++ == 0 && !withDefault)
            return;
        pugi::xml_node xf = copyElement(to, n, prefix);
        auto remap = [&](const char *attr, const std::vector<int> &map) {
            qint64 v;
            if (!xf.attribute(attr))
                return;
            if (!intAttribute(xf, attr, 0, qint64(map.size()) - 1, &v))
                ok = false;
            else
                setAttribute(xf, attr, map[size_t(v)]);
        };
        remap("fontId", fonts);
        remap("fillId", fills);
        remap("borderId", borders);
        qint64 fmt;
        if (intAttribute(xf, "numFmtId", 0, 1 << 30, &fmt) && numFmts.count(fmt))
            setAttribute(xf, "numFmtId", numFmts[fmt]);
    });
    setCount(to, "xf");
    return ok;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Clearing a sheet and writing the export over it

namespace {

// A worksheet part can be as large as the sheet: it is read as a stream, never held whole. What stays of the old
// sheet is copied as it was stored, byte for byte; only the cells that go, the rows that take the export's cells,
// the column list, the merged ranges and the dimension are written anew.

// Text for an XML attribute value or element content.
void appendEscaped(QByteArray &out, QByteArrayView utf8, bool attribute)
{
    for (const char ch : utf8) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += attribute ? "&quot;" : "\""; break;
        case '\t': out += attribute ? "&#9;" : "\t"; break;
        case '\n': out += attribute ? "&#10;" : "\n"; break;
        case '\r': out += "&#13;"; break;
        default: out += ch;
        }
    }
}

void appendEscaped(QByteArray &out, QStringView text, bool attribute)
{
    appendEscaped(out, QByteArrayView(text.toUtf8()), attribute);
}

// The attributes of a start tag kept beyond its token: qualified names (namespace declarations included) and
// values, in their order.
using XmlAttributeList = std::vector<std::pair<QByteArray, QByteArray>>;

const QByteArray *findAttribute(const XmlAttributeList &list, QByteArrayView name)
{
    for (const auto &[n, v] : list) {
        if (n == name)
            return &v;
    }
    return nullptr;
}

// The kinds of token the part streams hand out.
enum class XmlToken { None, StartElement, EndElement, Characters, EndDocument };

// One member of an archive read in pieces through expat. The bytes from the last point still needed onwards are
// kept, so that a token can be copied as it was stored: expat reports where in the bytes each token starts and how
// many bytes it takes. Names are as written (with their prefix); values and texts have their references replaced.
// Only UTF-8 parts are read (every spreadsheet program writes them); a document type declaration is refused.
class XmlPartStream {
public:
    explicit XmlPartStream(Archive &archive) : m_archive(archive) {}
    ~XmlPartStream()
    {
        if (m_file)
            zip_fclose(m_file);
        if (m_parser)
            XML_ParserFree(m_parser);
    }
    XmlPartStream(const XmlPartStream &) = delete;
    XmlPartStream &operator=(const XmlPartStream &) = delete;

    bool open(zip_int64_t index, QString *error)
    {
        m_file = m_archive.openStream(index, &m_size, error);
        if (!m_file)
            return false;
        m_parser = XML_ParserCreate(nullptr);
        if (!m_parser) {
            *error = SystemErrorReason(ENOMEM);
            return false;
        }
        XML_SetUserData(m_parser, this);
        XML_SetElementHandler(m_parser, &XmlPartStream::onStart, &XmlPartStream::onEnd);
        XML_SetCharacterDataHandler(m_parser, &XmlPartStream::onText);
        XML_SetXmlDeclHandler(m_parser, &XmlPartStream::onDeclaration);
        XML_SetStartDoctypeDeclHandler(m_parser, &XmlPartStream::onDoctype);
        return true;
    }

    // The next token; false for a damaged part. The end of the document comes only after the whole member was read,
    // its length and check sum checked.
    bool next()
    {
        while (m_pos >= m_tokens.size()) {
            if (m_ended)
                return false;
            m_tokens.clear();
            m_attributes.clear();
            m_chars.clear();
            m_pos = 0;
            if (!feed())
                return false;
        }
        m_current = &m_tokens[m_pos++];
        return true;
    }

    XmlToken type() const { return m_current ? m_current->type : XmlToken::None; }
    // The element's name as written, and without its prefix.
    QByteArrayView qualifiedName() const { return chars(m_current->name, m_current->nameSize); }
    QByteArrayView name() const
    {
        const QByteArrayView q = qualifiedName();
        const qsizetype colon = q.indexOf(':');
        return colon < 0 ? q : q.sliced(colon + 1);
    }
    // The text of a Characters token.
    QByteArrayView text() const { return chars(m_current->text, m_current->textSize); }
    // The attributes of a start tag, namespace declarations ("xmlns", "xmlns:x") included.
    int attributeCount() const { return int(m_current->attributeCount); }
    QByteArrayView attributeName(int i) const
    {
        const Attribute &a = m_attributes[m_current->firstAttribute + size_t(i)];
        return chars(a.name, a.nameSize);
    }
    QByteArrayView attributeValue(int i) const
    {
        const Attribute &a = m_attributes[m_current->firstAttribute + size_t(i)];
        return chars(a.value, a.valueSize);
    }
    bool hasAttribute(const char *qualified) const { return find(qualified) >= 0; }
    QByteArrayView attribute(const char *qualified) const
    {
        const int i = find(qualified);
        return i < 0 ? QByteArrayView() : attributeValue(i);
    }

    bool isStart(const char *local) const { return type() == XmlToken::StartElement && name() == local; }
    bool isEnd() const { return type() == XmlToken::EndElement; }
    // The byte after the current token.
    qint64 tokenEnd() const { return m_current->end; }
    // The byte where the current tag starts: its '<'.
    qint64 tagStart() const { return m_current->start; }
    // The current start tag closes its element itself ("<c r="A1"/>").
    bool selfClosing() const { return m_current->selfClosing; }
    QByteArrayView bytes(qint64 from, qint64 to) const
    {
        if (from < m_windowStart || to < from || to > m_windowStart + m_window.size())
            return {};
        return QByteArrayView(m_window.constData() + (from - m_windowStart), to - from);
    }
    bool holds(qint64 from) const { return from >= m_windowStart; }
    // The bytes before pos are not needed any more.
    void release(qint64 pos)
    {
        if (pos - m_windowStart > 256 * 1024) {
            m_window.remove(0, pos - m_windowStart);
            m_windowStart = pos;
        }
    }

private:
    struct Token {
        XmlToken type;
        bool selfClosing;
        qint64 start, end;
        quint32 name, nameSize;
        quint32 firstAttribute, attributeCount;
        quint32 text, textSize;
    };
    struct Attribute {
        quint32 name, nameSize, value, valueSize;
    };

    QByteArrayView chars(quint32 at, quint32 size) const { return QByteArrayView(m_chars.data() + at, size); }
    quint32 keep(const char *s, size_t n)
    {
        const size_t at = m_chars.size();
        m_chars.insert(m_chars.end(), s, s + n);
        return quint32(at);
    }
    int find(const char *qualified) const
    {
        for (int i = 0; i < attributeCount(); ++i) {
            if (attributeName(i) == qualified)
                return i;
        }
        return -1;
    }

    // The next piece of the member through the parser; the tokens it completes are queued.
    bool feed()
    {
        char buffer[256 * 1024];
        const zip_int64_t got = zip_fread(m_file, buffer, sizeof buffer);
        if (got < 0 || m_fed + quint64(got) > m_size)
            return false;
        if (got == 0) {
            // The whole member was read: the document must be complete.
            if (m_fed != m_size || XML_Parse(m_parser, nullptr, 0, XML_TRUE) != XML_STATUS_OK || m_refused)
                return false;
            m_ended = true;
            m_tokens.push_back({XmlToken::EndDocument, false, qint64(m_fed), qint64(m_fed), 0, 0, 0, 0, 0, 0});
            return true;
        }
        if (m_fed == 0) {
            const QByteArrayView head(buffer, got);
            // UTF-16 (with or without its mark) is not read here.
            if (head.startsWith("\xFE\xFF") || head.startsWith("\xFF\xFE")
                || (got > 1 && (buffer[0] == 0 || buffer[1] == 0)))
                return false;
        }
        m_fed += quint64(got);
        m_window.append(buffer, got);
        return XML_Parse(m_parser, buffer, int(got), XML_FALSE) == XML_STATUS_OK && !m_refused;
    }

    void refuse()
    {
        m_refused = true;
        XML_StopParser(m_parser, XML_FALSE);
    }

    static void XMLCALL onStart(void *data, const XML_Char *name, const XML_Char **attributes)
    {
        auto *s = static_cast<XmlPartStream *>(data);
        Token t{XmlToken::StartElement, false, 0, 0, 0, 0, 0, 0, 0, 0};
        t.start = XML_GetCurrentByteIndex(s->m_parser);
        t.end = t.start + XML_GetCurrentByteCount(s->m_parser);
        const size_t n = std::strlen(name);
        t.name = s->keep(name, n);
        t.nameSize = quint32(n);
        t.firstAttribute = quint32(s->m_attributes.size());
        for (const XML_Char **a = attributes; *a; a += 2) {
            const size_t nn = std::strlen(a[0]);
            const size_t vn = std::strlen(a[1]);
            Attribute at{s->keep(a[0], nn), quint32(nn), 0, quint32(vn)};
            at.value = s->keep(a[1], vn);
            s->m_attributes.push_back(at);
            ++t.attributeCount;
        }
        const qint64 last = t.end - 2 - s->m_windowStart;
        t.selfClosing = last >= 0 && last < s->m_window.size() && s->m_window.at(last) == '/';
        s->m_tokens.push_back(t);
        s->m_lastStart = s->m_tokens.size() - 1;
    }
    static void XMLCALL onEnd(void *data, const XML_Char *name)
    {
        auto *s = static_cast<XmlPartStream *>(data);
        Token t{XmlToken::EndElement, false, 0, 0, 0, 0, 0, 0, 0, 0};
        const int count = XML_GetCurrentByteCount(s->m_parser);
        if (count == 0 && s->m_lastStart < s->m_tokens.size() && s->m_tokens[s->m_lastStart].selfClosing) {
            // The end of an empty element is its start tag's end.
            t.start = t.end = s->m_tokens[s->m_lastStart].end;
        } else {
            t.start = XML_GetCurrentByteIndex(s->m_parser);
            t.end = t.start + count;
        }
        s->m_lastStart = size_t(-1);
        const size_t n = std::strlen(name);
        t.name = s->keep(name, n);
        t.nameSize = quint32(n);
        s->m_tokens.push_back(t);
    }
    static void XMLCALL onText(void *data, const XML_Char *text, int size)
    {
        auto *s = static_cast<XmlPartStream *>(data);
        Token t{XmlToken::Characters, false, 0, 0, 0, 0, 0, 0, 0, 0};
        t.start = XML_GetCurrentByteIndex(s->m_parser);
        t.end = t.start + XML_GetCurrentByteCount(s->m_parser);
        t.text = s->keep(text, size_t(size));
        t.textSize = quint32(size);
        s->m_tokens.push_back(t);
    }
    static void XMLCALL onDeclaration(void *data, const XML_Char *, const XML_Char *encoding, int)
    {
        auto *s = static_cast<XmlPartStream *>(data);
        if (encoding && qstricmp(encoding, "UTF-8") != 0)
            s->refuse();
    }
    static void XMLCALL onDoctype(void *data, const XML_Char *, const XML_Char *, const XML_Char *, int)
    {
        static_cast<XmlPartStream *>(data)->refuse();
    }

    Archive &m_archive;
    zip_file_t *m_file = nullptr;
    XML_Parser m_parser = nullptr;
    quint64 m_size = 0;
    quint64 m_fed = 0;
    QByteArray m_window;
    qint64 m_windowStart = 0;
    std::vector<Token> m_tokens;
    std::vector<Attribute> m_attributes;
    std::vector<char> m_chars;
    size_t m_pos = 0;
    size_t m_lastStart = size_t(-1);
    const Token *m_current = nullptr;
    bool m_ended = false;
    bool m_refused = false;
};

// The merged sheet part, written to a file of its own through a buffer; its dimension is filled in at the end.
class PartWriter {
public:
    explicit PartWriter(int fd) : m_fd(fd) {}
    void write(QByteArrayView bytes)
    {
        m_buffer.append(bytes.data(), bytes.size());
        if (m_buffer.size() >= 1024 * 1024)
            flush();
    }
    qint64 pos() const { return m_written + m_buffer.size(); }
    bool flush()
    {
        const char *p = m_buffer.constData();
        qsizetype left = m_buffer.size();
        while (left > 0 && m_errno == 0) {
            const ssize_t n = ::write(m_fd, p, size_t(left));
            if (n < 0) {
                if (errno != EINTR)
                    m_errno = errno;
                continue;
            }
            p += n;
            left -= n;
            m_written += n;
        }
        m_buffer.clear();
        return m_errno == 0;
    }
    bool patch(qint64 at, const QByteArray &bytes)
    {
        if (!flush())
            return false;
        if (::pwrite(m_fd, bytes.constData(), size_t(bytes.size()), off_t(at)) != bytes.size())
            m_errno = errno ? errno : EIO;
        return m_errno == 0;
    }
    bool restart()
    {
        m_buffer.clear();
        m_written = 0;
        if (::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) != 0)
            m_errno = errno;
        return m_errno == 0;
    }
    int error() const { return m_errno; }

private:
    int m_fd;
    QByteArray m_buffer;
    qint64 m_written = 0;
    int m_errno = 0;
};

// The smallest range holding the cells added to it.
struct Extent {
    XlsxRange r{INT_MAX, INT_MAX, -1, -1};
    bool empty() const { return r.lastRow < 0; }
    void add(int row, int col)
    {
        r = {std::min(r.firstRow, row), std::min(r.firstCol, col), std::max(r.lastRow, row), std::max(r.lastCol, col)};
    }
};

// The rectangle from A1 as large as the used range: as many rows and columns as it has.
XlsxRange clearedFor(const Extent &used)
{
    if (used.empty())
        return {0, 0, -1, -1};
    return {0, 0, used.r.lastRow - used.r.firstRow, used.r.lastCol - used.r.firstCol};
}

// The rows and cells of a sheet's data in their order: a row or cell without its reference follows the one before;
// a position off the sheet or out of order is damage.
class CellOrder {
public:
    bool row(const XmlPartStream &in, int *row)
    {
        qint64 r = m_row + 2;
        if (in.hasAttribute("r") && !parseWhole(in.attribute("r"), 1, kXlsxMaxRows, &r))
            return false;
        if (r - 1 <= m_row)
            return false;
        m_row = int(r - 1);
        m_col = -1;
        *row = m_row;
        return true;
    }
    bool cell(const XmlPartStream &in, int *col, bool *hasRef)
    {
        int r = m_row, c = m_col + 1;
        *hasRef = in.hasAttribute("r");
        if (*hasRef && !ParseCellReference(in.attribute("r"), &r, &c))
            return false;
        if (r != m_row || c <= m_col || c >= kXlsxMaxCols)
            return false;
        m_col = c;
        *col = c;
        return true;
    }

private:
    int m_row = -1;
    int m_col = -1;
};

// The elements of a worksheet after which the merged ranges come, in the schema's order.
const char *const kBeforeMergeCells[] = {"sheetData",  "sheetCalcPr", "sheetProtection", "protectedRanges", "scenarios",
                                         "autoFilter", "sortState",   "dataConsolidate", "customSheetViews"};

bool comesBeforeMergeCells(QByteArrayView local)
{
    return std::any_of(std::begin(kBeforeMergeCells), std::end(kBeforeMergeCells),
                       [&](const char *n) { return local == n; });
}

// Row attributes that the export's row does not give a row both have: its position, its cell span (no longer
// true), its height.
bool rowAttributeKept(QByteArrayView name)
{
    return name.contains(':') || name == "xmlns" || name == "r" || name == "spans" || name == "ht"
           || name == "customHeight";
}

enum class MergeResult { Done, Damaged, SplitArray, WriteFailed, NeedUsedRange };

// Clears the rectangle from A1 that is as large as the sheet's used range (its cells, with a value or only a
// format) and puts the export's columns, rows, cells and merged ranges into the sheet. Everything else of the old
// sheet stays: its settings, its other cells, its row settings.
class SheetMerge {
public:
    SheetMerge(Archive &old, zip_int64_t oldIndex, Archive &book, zip_int64_t freshIndex, XlsxSheetRows &rows,
               PartWriter &out)
        : m_old(old), m_oldIndex(oldIndex), m_freshIndex(freshIndex), m_rows(rows), m_out(out), o(old), f(book)
    {
    }

    // known: the used range when it is known; else the sheet's dimension (or, without one, an empty range) is taken
    // for it and checked against the cells, and NeedUsedRange comes back when it does not hold. *found gets the used
    // range the cells give.
    MergeResult run(const Extent *known, Extent *found, QString *error);
    bool formulaGone() const { return m_formulaGone; }

private:
    struct Column {
        int first, last;        // 1-based as in the part
        QByteArray element;     // the element as stored (for the export's columns: as written into this sheet)
        qsizetype startTag = 0; // the length of its start tag
        XmlAttributeList attributes;
        QByteArray qualifiedName;
        bool selfClosing = true;
    };
    using FreshRow = XlsxSheetRow;
    using FreshCell = XlsxSheetRow::Cell;
    struct Master {
        int row, col;
        QString text;
    };

    MergeResult damaged(QString *error)
    {
        m_old.damaged(error);
        return MergeResult::Damaged;
    }
    bool stepOld();
    bool flushTo(qint64 pos)
    {
        if (pos < m_copyFrom || !o.holds(m_copyFrom))
            return false;
        m_out.write(o.bytes(m_copyFrom, pos));
        m_copyFrom = pos;
        o.release(pos);
        return true;
    }
    void skipTo(qint64 pos)
    {
        m_copyFrom = pos;
        o.release(pos);
    }
    QByteArray name(const char *local) const { return m_prefix + local; }
    static XmlAttributeList attributesOf(const XmlPartStream &s);
    static QByteArray startTag(QByteArrayView qualifiedName, const XmlAttributeList &attributes, bool selfClosing);
    // Copies a fresh element (from its start tag to its end) into out, with this sheet's prefix.
    bool copyFresh(QByteArray &out);
    bool readFreshHead();
    bool readFreshRow();
    bool readFreshTail();
    void writeFreshRow(const FreshRow &row);
    bool writeColumns(const std::vector<Column> &old);
    void writeMerges();
    MergeResult oldColumns(QString *error);
    MergeResult oldRow(QString *error);
    MergeResult oldCell(int row, FreshRow *fresh, size_t *freshAt, QString *error);
    MergeResult oldMerges(QString *error);

    Archive &m_old;
    zip_int64_t m_oldIndex;
    zip_int64_t m_freshIndex;
    XlsxSheetRows &m_rows;
    PartWriter &m_out;
    XmlPartStream o;
    XmlPartStream f;
    qint64 m_copyFrom = 0;
    QByteArray m_prefix; // of the old sheet's elements: "x:" or empty
    int m_depth = 0;

    std::optional<XlsxRange> m_cleared;
    Extent m_used; // of the old cells
    Extent m_kept; // of the old cells that stay and the export's
    CellOrder m_order;
    qint64 m_dimensionAt = -1;
    bool m_formulaGone = false;
    bool m_splitArray = false;
    std::unordered_map<qint64, Master> m_goneMasters;
    QSet<qint64> m_keptMasters;
    QSet<qint64> m_orphans; // shared formulas met before their first cell

    std::vector<Column> m_freshColumns;
    std::vector<XlsxRange> m_freshMerges;
    std::vector<XlsxRange> m_keptMerges;
    std::optional<FreshRow> m_nextFresh;
    FreshRow m_spare; // a row's buffers, used again for the next
    int m_lastFresh = -1;
    bool m_columnsWritten = false;
    bool m_mergesWritten = false;
};

bool SheetMerge::stepOld()
{
    if (!o.next())
        return false;
    if (o.type() == XmlToken::StartElement)
        ++m_depth;
    else if (o.type() == XmlToken::EndElement)
        --m_depth;
    return true;
}

XmlAttributeList SheetMerge::attributesOf(const XmlPartStream &s)
{
    XmlAttributeList list;
    list.reserve(size_t(s.attributeCount()));
    for (int i = 0; i < s.attributeCount(); ++i)
        list.emplace_back(s.attributeName(i).toByteArray(), s.attributeValue(i).toByteArray());
    return list;
}

QByteArray SheetMerge::startTag(QByteArrayView qualifiedName, const XmlAttributeList &attributes, bool selfClosing)
{
    QByteArray tag = "<" + qualifiedName.toByteArray();
    for (const auto &[attrName, value] : attributes) {
        tag += ' ' + attrName + "=\"";
        appendEscaped(tag, QByteArrayView(value), true);
        tag += '"';
    }
    tag += selfClosing ? "/>" : ">";
    return tag;
}

bool SheetMerge::copyFresh(QByteArray &out)
{
    // Element names get this sheet's prefix; attributes of other namespaces stay behind.
    int depth = 0;
    do {
        switch (f.type()) {
        case XmlToken::StartElement: {
            ++depth;
            out += '<' + m_prefix + f.name().toByteArray();
            for (int i = 0; i < f.attributeCount(); ++i) {
                const QByteArrayView n = f.attributeName(i);
                if ((!n.contains(':') && n != "xmlns") || n == "xml:space") {
                    out += ' ' + n.toByteArray() + "=\"";
                    appendEscaped(out, f.attributeValue(i), true);
                    out += '"';
                }
            }
            out += '>';
            break;
        }
        case XmlToken::EndElement:
            --depth;
            out += "</" + m_prefix + f.name().toByteArray() + '>';
            break;
        case XmlToken::Characters: appendEscaped(out, f.text(), false); break;
        default: break;
        }
    } while (depth > 0 && f.next());
    return depth == 0;
}

// The export's sheet up to its data: its column widths.
bool SheetMerge::readFreshHead()
{
    int depth = 0;
    for (;;) {
        if (!f.next())
            return false;
        if (f.type() == XmlToken::StartElement) {
            ++depth;
            if (depth == 2 && f.isStart("sheetData"))
                return true;
            if (depth == 3 && f.isStart("col")) {
                qint64 first, last;
                if (!parseWhole(f.attribute("min"), 1, kXlsxMaxCols, &first)
                    || !parseWhole(f.attribute("max"), first, kXlsxMaxCols, &last))
                    return false;
                Column c{int(first), int(last), {}, 0, {}, {}, true};
                if (!copyFresh(c.element))
                    return false;
                --depth;
                m_freshColumns.push_back(std::move(c));
            }
        } else if (f.isEnd()) {
            --depth;
        } else if (f.type() == XmlToken::EndDocument) {
            return false;
        }
    }
}

// The export's next row into m_nextFresh, or none at the end of its data.
bool SheetMerge::readFreshRow()
{
    if (m_nextFresh)
        m_spare = std::move(*m_nextFresh);
    m_nextFresh.reset();
    if (!m_rows.next(&m_spare))
        return true;
    if (m_spare.row <= m_lastFresh || m_spare.row >= kXlsxMaxRows)
        return false;
    m_lastFresh = m_spare.row;
    m_nextFresh = std::move(m_spare);
    return true;
}

// The export's merged ranges, after its data.
bool SheetMerge::readFreshTail()
{
    for (;;) {
        if (!f.next())
            return false;
        if (f.type() == XmlToken::EndDocument)
            return true;
        if (f.isStart("mergeCell")) {
            XlsxRange r;
            if (!ParseRangeReference(f.attribute("ref"), &r))
                return false;
            m_freshMerges.push_back(r);
        }
    }
}

void SheetMerge::writeFreshRow(const FreshRow &row)
{
    m_out.write(row.bytes);
    for (const FreshCell &c : row.cells)
        m_kept.add(row.row, c.col);
}

// The export's column widths, and the old settings for every other column: an old range that the export's
// columns cut is split around them.
bool SheetMerge::writeColumns(const std::vector<Column> &old)
{
    std::vector<const Column *> fresh;
    for (const Column &c : m_freshColumns)
        fresh.push_back(&c);
    std::stable_sort(fresh.begin(), fresh.end(), [](const Column *a, const Column *b) { return a->first < b->first; });
    struct Piece {
        int first, last;
        const Column *column;
        bool fresh;
    };
    std::vector<Piece> result;
    for (const Column *c : fresh)
        result.push_back({c->first, c->last, c, true});
    for (const Column &c : old) {
        int from = c.first;
        auto it =
            std::lower_bound(fresh.begin(), fresh.end(), c.first, [](const Column *x, int v) { return x->last < v; });
        for (; it != fresh.end() && (*it)->first <= c.last; ++it) {
            if ((*it)->first > from)
                result.push_back({from, (*it)->first - 1, &c, false});
            from = std::max(from, (*it)->last + 1);
        }
        if (from <= c.last)
            result.push_back({from, c.last, &c, false});
    }
    std::stable_sort(result.begin(), result.end(), [](const Piece &a, const Piece &b) { return a.first < b.first; });
    m_out.write("<" + name("cols") + ">");
    for (const Piece &p : result) {
        const Column &c = *p.column;
        if (p.fresh || (p.first == c.first && p.last == c.last)) {
            m_out.write(c.element);
            continue;
        }
        XmlAttributeList attributes;
        for (const auto &[n, v] : c.attributes) {
            if (n == "min")
                attributes.emplace_back(n, QByteArray::number(p.first));
            else if (n == "max")
                attributes.emplace_back(n, QByteArray::number(p.last));
            else
                attributes.emplace_back(n, v);
        }
        m_out.write(startTag(c.qualifiedName, attributes, c.selfClosing));
        if (!c.selfClosing)
            m_out.write(QByteArrayView(c.element).sliced(c.startTag));
    }
    m_out.write("</" + name("cols") + ">");
    m_columnsWritten = true;
    return true;
}

// The merged ranges: the export's, and the old ones that do not start in the cleared rectangle and do not run
// into the export's.
void SheetMerge::writeMerges()
{
    m_mergesWritten = true;
    const size_t count = m_freshMerges.size() + m_keptMerges.size();
    if (count == 0)
        return;
    m_out.write("<" + name("mergeCells") + " count=\"" + QByteArray::number(qulonglong(count)) + "\">");
    for (const std::vector<XlsxRange> *list : {&m_freshMerges, &m_keptMerges}) {
        for (const XlsxRange &m : *list)
            m_out.write("<" + name("mergeCell") + " ref=\"" + XlsxRangeName(m).toLatin1() + "\"/>");
    }
    m_out.write("</" + name("mergeCells") + ">");
}

MergeResult SheetMerge::oldColumns(QString *error)
{
    // The old columns are read (and checked) in any case; they are written anew only when the export sets widths.
    const bool replace = !m_freshColumns.empty();
    const qint64 start = o.tagStart();
    if (replace && !flushTo(start))
        return damaged(error);
    std::vector<Column> old;
    const int depth = m_depth;
    while (m_depth >= depth) {
        if (!stepOld())
            return damaged(error);
        if (m_depth == depth + 1 && o.isStart("col")) {
            qint64 first, last;
            if (!parseWhole(o.attribute("min"), 1, kXlsxMaxCols, &first)
                || !parseWhole(o.attribute("max"), first, kXlsxMaxCols, &last))
                return damaged(error);
            if (o.hasAttribute("width")) {
                bool ok = false;
                const double width = QString::fromUtf8(o.attribute("width")).toDouble(&ok);
                if (!ok || !std::isfinite(width) || width < 0 || width > 65535)
                    return damaged(error);
            }
            Column c{int(first), int(last), {}, 0, attributesOf(o), o.qualifiedName().toByteArray(), o.selfClosing()};
            const qint64 colStart = o.tagStart();
            const qint64 tagEnd = o.tokenEnd();
            while (m_depth > depth) {
                if (!stepOld())
                    return damaged(error);
            }
            if (replace) {
                c.element = o.bytes(colStart, o.tokenEnd()).toByteArray();
                c.startTag = qsizetype(tagEnd - colStart);
                old.push_back(std::move(c));
                skipTo(o.tokenEnd());
            }
        }
    }
    if (replace) {
        skipTo(o.tokenEnd());
        writeColumns(old);
    }
    return MergeResult::Done;
}

MergeResult SheetMerge::oldCell(int row, FreshRow *fresh, size_t *freshAt, QString *error)
{
    int col;
    bool hasRef;
    if (!m_order.cell(o, &col, &hasRef))
        return damaged(error);
    m_used.add(row, col);
    const qint64 start = o.tagStart();
    // The export's cells that come before this one.
    if (fresh) {
        while (*freshAt < fresh->cells.size() && fresh->cells[*freshAt].col < col) {
            const FreshCell &c = fresh->cells[(*freshAt)++];
            if (!flushTo(start))
                return damaged(error);
            m_out.write(QByteArrayView(fresh->bytes).sliced(c.from, c.to - c.from));
        }
    }
    const bool replaced = fresh && *freshAt < fresh->cells.size() && fresh->cells[*freshAt].col == col;
    const bool drop = replaced || (m_cleared && m_cleared->contains(row, col));
    if (!flushTo(start))
        return damaged(error);
    if (!drop) {
        m_kept.add(row, col);
        if (!hasRef) {
            // Its position is written out, so that it stays when cells before it go or come.
            XmlAttributeList v = attributesOf(o);
            v.emplace_back("r", XlsxCellName(row, col).toLatin1());
            m_out.write(startTag(o.qualifiedName(), v, o.selfClosing()));
            skipTo(o.tokenEnd());
        }
    }
    const int depth = m_depth;
    while (m_depth >= depth) {
        if (!stepOld())
            return damaged(error);
        if (m_depth != depth + 1 || !o.isStart("f"))
            continue;
        // A formula: an array must be cleared whole; the cells of a shared formula whose first cell goes get the
        // formula of their own.
        const QByteArray type = o.attribute("t").toByteArray();
        const qint64 formulaStart = o.tagStart();
        const QByteArray formulaName = o.qualifiedName().toByteArray();
        if (drop)
            m_formulaGone = true;
        if (type == "array" || type == "dataTable") {
            XlsxRange r;
            if (!ParseRangeReference(o.attribute("ref"), &r))
                return damaged(error);
            if (m_cleared && r.intersects(*m_cleared) && !m_cleared->containsRange(r))
                m_splitArray = true;
        }
        if (type != "shared")
            continue;
        qint64 si;
        if (!parseWhole(o.attribute("si"), 0, INT_MAX, &si))
            return damaged(error);
        const bool master = o.hasAttribute("ref");
        if (!master && (drop || !m_goneMasters.count(si))) {
            if (!drop && !m_keptMasters.contains(si))
                m_orphans.insert(si);
            continue;
        }
        // The formula's text, up to its end.
        QByteArray text;
        const int formulaDepth = m_depth;
        while (m_depth >= formulaDepth) {
            if (!stepOld())
                return damaged(error);
            if (o.type() == XmlToken::Characters && m_depth == formulaDepth)
                text += o.text();
        }
        if (master) {
            if (drop) {
                if (m_orphans.contains(si))
                    return damaged(error);
                m_goneMasters[si] = {row, col, QString::fromUtf8(text)};
            } else {
                m_keptMasters.insert(si);
            }
            continue;
        }
        const Master &m = m_goneMasters[si];
        if (!flushTo(formulaStart))
            return damaged(error);
        QByteArray own = "<" + formulaName + ">";
        appendEscaped(own, XlsxShiftFormula(m.text, row - m.row, col - m.col), false);
        own += "</" + formulaName + ">";
        m_out.write(own);
        skipTo(o.tokenEnd());
    }
    if (drop)
        skipTo(o.tokenEnd());
    if (replaced) {
        const FreshCell &c = fresh->cells[(*freshAt)++];
        m_out.write(QByteArrayView(fresh->bytes).sliced(c.from, c.to - c.from));
    }
    return MergeResult::Done;
}

MergeResult SheetMerge::oldRow(QString *error)
{
    int row;
    if (!m_order.row(o, &row))
        return damaged(error);
    const qint64 start = o.tagStart();
    const bool empty = o.selfClosing();
    const bool hasRef = o.hasAttribute("r");
    if (!flushTo(start))
        return damaged(error);
    // The export's rows that come before this one.
    while (m_nextFresh && m_nextFresh->row < row) {
        writeFreshRow(*m_nextFresh);
        if (!readFreshRow())
            return damaged(error);
    }
    const QByteArray qualifiedName = o.qualifiedName().toByteArray();
    std::optional<FreshRow> fresh;
    if (m_nextFresh && m_nextFresh->row == row) {
        fresh = std::move(m_nextFresh);
        m_nextFresh.reset();
        if (!readFreshRow())
            return damaged(error);
    }
    if (fresh || !hasRef) {
        // A row both have keeps its settings and takes the export's format; its cells are merged by column, the
        // export's winning.
        XmlAttributeList v;
        for (int i = 0; i < o.attributeCount(); ++i) {
            const QByteArrayView n = o.attributeName(i);
            if (fresh && n == "spans")
                continue;
            QByteArray value = o.attributeValue(i).toByteArray();
            if (fresh && !rowAttributeKept(n)) {
                if (const QByteArray *given = findAttribute(fresh->attributes, n))
                    value = *given;
            }
            v.emplace_back(n.toByteArray(), value);
        }
        if (!hasRef)
            v.emplace_back("r", QByteArray::number(row + 1));
        if (fresh) {
            for (const auto &[n, value] : fresh->attributes) {
                if (!rowAttributeKept(n) && !o.hasAttribute(n.constData()))
                    v.emplace_back(n, value);
            }
        }
        m_out.write(startTag(qualifiedName, v, empty && !fresh));
        skipTo(o.tokenEnd());
    }
    size_t freshAt = 0;
    const int depth = m_depth;
    while (m_depth >= depth) {
        if (!stepOld())
            return damaged(error);
        if (m_depth == depth + 1 && o.isStart("c")) {
            const MergeResult r = oldCell(row, fresh ? &*fresh : nullptr, &freshAt, error);
            if (r != MergeResult::Done)
                return r;
        }
    }
    if (fresh) {
        // The export's cells after the last old one, then the row's end.
        const qint64 end = empty ? o.tokenEnd() : o.tagStart();
        if (!flushTo(end))
            return damaged(error);
        for (; freshAt < fresh->cells.size(); ++freshAt) {
            const FreshCell &c = fresh->cells[freshAt];
            m_out.write(QByteArrayView(fresh->bytes).sliced(c.from, c.to - c.from));
        }
        if (empty)
            m_out.write("</" + qualifiedName + ">");
        for (const FreshCell &c : fresh->cells)
            m_kept.add(row, c.col);
        m_spare = std::move(*fresh);
    }
    return MergeResult::Done;
}

MergeResult SheetMerge::oldMerges(QString *error)
{
    if (!flushTo(o.tagStart()))
        return damaged(error);
    const int depth = m_depth;
    while (m_depth >= depth) {
        if (!stepOld())
            return damaged(error);
        if (m_depth == depth + 1 && o.isStart("mergeCell")) {
            XlsxRange m;
            if (!ParseRangeReference(o.attribute("ref"), &m))
                return damaged(error);
            const bool anchoredInCleared = m_cleared && m_cleared->contains(m.firstRow, m.firstCol);
            const bool meetsFresh = std::any_of(m_freshMerges.begin(), m_freshMerges.end(),
                                                [&](const XlsxRange &x) { return x.intersects(m); });
            if (!anchoredInCleared && !meetsFresh)
                m_keptMerges.push_back(m);
        }
        skipTo(o.tokenEnd());
    }
    skipTo(o.tokenEnd());
    writeMerges();
    return MergeResult::Done;
}

MergeResult SheetMerge::run(const Extent *known, Extent *found, QString *error)
{
    if (!o.open(m_oldIndex, error) || !f.open(m_freshIndex, error))
        return MergeResult::Damaged;
    if (known)
        m_cleared = clearedFor(*known);
    bool seenData = false;
    bool afterData = false;
    std::optional<XlsxRange> dimension;
    for (;;) {
        if (!stepOld())
            return damaged(error);
        const XmlToken t = o.type();
        if (t == XmlToken::EndDocument)
            break;
        // What is only passed on is copied at the next change; a long stretch of it is copied on the way.
        if ((t == XmlToken::StartElement || t == XmlToken::EndElement) && o.tokenEnd() - m_copyFrom > 1024 * 1024
            && !flushTo(o.tagStart()))
            return damaged(error);
        if (t == XmlToken::StartElement && m_depth == 1) {
            if (o.name() != "worksheet")
                return damaged(error);
            const QByteArrayView q = o.qualifiedName();
            const qsizetype colon = q.indexOf(':');
            m_prefix = colon < 0 ? QByteArray() : q.first(colon + 1).toByteArray();
            m_rows.restart(m_prefix);
            if (!readFreshHead())
                return damaged(error);
            if (!readFreshRow())
                return damaged(error);
            continue;
        }
        if (t == XmlToken::EndElement && m_depth == 0) {
            // The end of the sheet.
            if (!seenData)
                return damaged(error);
            if (!flushTo(o.tagStart()))
                return damaged(error);
            if (!m_mergesWritten)
                writeMerges();
            if (!flushTo(o.tokenEnd()))
                return damaged(error);
            continue;
        }
        if (t != XmlToken::StartElement || m_depth != 2)
            continue;
        const QByteArray local = o.name().toByteArray();
        if (afterData && !m_mergesWritten && local != "mergeCells" && !comesBeforeMergeCells(local)) {
            if (!flushTo(o.tagStart()))
                return damaged(error);
            writeMerges();
        }
        if (local == "dimension" && !seenData) {
            XlsxRange r;
            if (ParseRangeReference(o.attribute("ref"), &r))
                dimension = r;
            // Written again when the sheet's cells are known.
            if (!flushTo(o.tagStart()))
                return damaged(error);
            const QByteArray tag = "<" + o.qualifiedName().toByteArray() + " ";
            m_out.write(tag);
            m_dimensionAt = m_out.pos();
            m_out.write(QByteArray(int(sizeof("ref=\"A1:XFD1048576\"") - 1), ' ') + "/>");
            const int depth = m_depth;
            while (m_depth >= depth) {
                if (!stepOld())
                    return damaged(error);
            }
            skipTo(o.tokenEnd());
        } else if (local == "cols" && !seenData) {
            const MergeResult r = oldColumns(error);
            if (r != MergeResult::Done)
                return r;
        } else if (local == "sheetData" && !seenData) {
            seenData = true;
            // The dimension stands for the used range until the cells show otherwise.
            if (!m_cleared)
                m_cleared = clearedFor(dimension ? Extent{*dimension} : Extent{});
            if (!flushTo(o.tagStart()))
                return damaged(error);
            if (!m_columnsWritten && !m_freshColumns.empty())
                writeColumns({});
            const QByteArray dataName = o.qualifiedName().toByteArray();
            const bool empty = o.selfClosing();
            const int depth = m_depth;
            if (empty) {
                m_out.write("<" + dataName + ">");
                skipTo(o.tokenEnd());
            }
            while (m_depth >= depth) {
                if (!stepOld())
                    return damaged(error);
                if (o.type() == XmlToken::StartElement) {
                    if (!o.isStart("row"))
                        return damaged(error);
                    const MergeResult r = oldRow(error);
                    if (r != MergeResult::Done)
                        return r;
                }
            }
            // The export's rows after the old ones.
            if (!flushTo(empty ? o.tokenEnd() : o.tagStart()))
                return damaged(error);
            while (m_nextFresh) {
                writeFreshRow(*m_nextFresh);
                if (!readFreshRow())
                    return damaged(error);
            }
            if (empty)
                m_out.write("</" + dataName + ">");
            if (!readFreshTail())
                return damaged(error);
            afterData = true;
        } else if (local == "mergeCells" && afterData && !m_mergesWritten) {
            const MergeResult r = oldMerges(error);
            if (r != MergeResult::Done)
                return r;
        }
    }
    if (!seenData)
        return damaged(error);
    // The dimension held only when it gives the rectangle the cells give.
    *found = m_used;
    if (*m_cleared != clearedFor(m_used))
        return MergeResult::NeedUsedRange;
    if (m_splitArray)
        return MergeResult::SplitArray;
    if (m_dimensionAt >= 0) {
        const QByteArray ref = m_kept.empty() ? QByteArray("A1") : XlsxRangeName(m_kept.r).toLatin1();
        if (!m_out.patch(m_dimensionAt, "ref=\"" + ref + "\""))
            return MergeResult::WriteFailed;
    }
    return m_out.flush() ? MergeResult::Done : MergeResult::WriteFailed;
}

// The sheet list of docProps/app.xml: the worksheets' names among the titles of the parts, counted in the heading
// pairs. The new sheet's name goes after the others; a list that does not match the workbook is left as it is.
bool addSheetToAppProperties(pugi::xml_document &app, const QStringList &worksheetNames, const QString &name)
{
    const pugi::xml_node root = app.document_element();
    const pugi::xml_node pairs = childElement(childElement(root, "HeadingPairs"), "vector");
    pugi::xml_node titles = childElement(childElement(root, "TitlesOfParts"), "vector");
    if (!pairs || !titles)
        return false;
    std::vector<pugi::xml_node> titleNodes;
    forEachChild(titles, "lpstr", [&](pugi::xml_node n) { titleNodes.push_back(n); });
    std::vector<pugi::xml_node> variants;
    forEachChild(pairs, "variant", [&](pugi::xml_node n) { variants.push_back(n); });
    size_t offset = 0;
    for (size_t i = 0; i + 1 < variants.size(); i += 2) {
        const pugi::xml_node counter = childElement(variants[i + 1], "i4");
        bool ok = false;
        const qint64 count = QByteArray(counter.child_value()).toLongLong(&ok);
        if (!counter || !ok || count < 0 || offset + size_t(count) > titleNodes.size())
            return false;
        bool match = count == worksheetNames.size();
        for (qint64 k = 0; match && k < count; ++k)
            match = QString::fromUtf8(titleNodes[offset + size_t(k)].child_value()) == worksheetNames[int(k)];
        if (match && count > 0) {
            const pugi::xml_node last = titleNodes[offset + size_t(count) - 1];
            pugi::xml_node added = titles.insert_copy_after(last, last);
            counter.text().set(qint64(count + 1));
            added.text().set(name.toUtf8().constData());
            setAttribute(titles, "size", qint64(titleNodes.size() + 1));
            return true;
        }
        offset += size_t(count);
    }
    return false;
}

} // namespace

bool XlsxWorkbookPackage::writeWithSheet(const QString &sheetName, const QString &exportBook, XlsxSheetRows *rows,
                                         const QString &outPath, QString *error)
{
    Archive &src = d->archive;
    auto cannotWrite = [&](const QString &reason) {
        *error = QStringLiteral("无法写入文件“%1”：%2").arg(shown(d->display), reason);
        return false;
    };
    // The export's own workbook: its first sheet and its styles.
    Archive book;
    if (!book.open(exportBook, exportBook, d->limits, error))
        return false;
    const QString freshPart = QStringLiteral("xl/worksheets/sheet1.xml");
    const int target = worksheetIndex(sheetName);
    pugi::xml_document freshStyles;
    if ((target >= 0 && !rows) || !book.contains(freshPart)
        || !book.readXml(QStringLiteral("xl/styles.xml"), &freshStyles, "styleSheet", error)) {
        *error = QStringLiteral("无法写入工作簿“%1”").arg(shown(d->display));
        return false;
    }

    // Parts that change, by their lower-case names; parts that are added; members that go.
    QHash<QString, QByteArray> changed;
    QList<QPair<QString, QByteArray>> added;
    QString addedSheetPart;
    QSet<QString> dropped;
    // The sheet of the export's name, cleared and written over, and the file that holds it.
    QString mergedPart;
    QTemporaryFile merged;

    // Styles.
    if (d->stylesPart.isEmpty()) {
        QByteArray bytes;
        if (!book.read(book.indexOf(QStringLiteral("xl/styles.xml")), &bytes, error))
            return false;
        QString part = folderOf(d->workbookPart) + QStringLiteral("/styles.xml");
        for (int n = 2; src.contains(part); ++n)
            part = folderOf(d->workbookPart) + QStringLiteral("/styles%1.xml").arg(n);
        added << qMakePair(part, bytes);
        d->stylesPart = part;
        // Its relationship and content type come below, with the sheet's.
    } else {
        if (!appendStyles(d->styles.document_element(), freshStyles.document_element(), d->cellFormats == 0))
            return src.damaged(error);
        changed.insert(d->stylesPart.toLower(), serialize(d->styles));
    }
    const bool stylesAdded = !added.isEmpty();

    pugi::xml_node typesRoot = d->contentTypes.document_element();
    const std::string typesPrefix = prefixOf(typesRoot);
    auto addOverride = [&](const QString &part, const char *type) {
        pugi::xml_node o = typesRoot.append_child(pugi::node_element);
        o.set_name((typesPrefix + "Override").c_str());
        o.append_attribute("PartName").set_value((QLatin1Char('/') + part).toUtf8().constData());
        o.append_attribute("ContentType").set_value(type);
    };
    pugi::xml_node relsRoot = d->workbookRelsDoc.document_element();
    QSet<QString> ids;
    for (const Relationship &r : std::as_const(d->workbookRels))
        ids.insert(r.id);
    auto addRelationship = [&](const QString &part, const char *type) {
        QString id;
        for (int n = int(ids.size()) + 1; id.isEmpty() || ids.contains(id); ++n)
            id = QStringLiteral("rId%1").arg(n);
        ids.insert(id);
        pugi::xml_node r = relsRoot.append_child(pugi::node_element);
        r.set_name((prefixOf(relsRoot) + "Relationship").c_str());
        r.append_attribute("Id").set_value(id.toUtf8().constData());
        r.append_attribute("Type").set_value(type);
        // The target relative to the workbook part's folder.
        const QString base = folderOf(d->workbookPart);
        const QString target = base.isEmpty() ? part : part.mid(base.size() + 1);
        r.append_attribute("Target").set_value(target.toUtf8().constData());
        return id;
    };
    if (stylesAdded) {
        addOverride(d->stylesPart, kContentStyles);
        addRelationship(d->stylesPart, kTypeStyles);
    }

    if (target >= 0) {
        // The sheet of that name: cleared and written over, in its own part, which is put together in a file
        // beside the new package and read from there when the package is written.
        mergedPart = d->sheets[target].part;
        merged.setFileTemplate(outPath + QStringLiteral(".XXXXXX"));
        if (!merged.open())
            return cannotWrite(SystemErrorReason(errno));
        PartWriter writer(merged.handle());
        const zip_int64_t oldIndex = src.indexOf(mergedPart);
        const zip_int64_t freshIndex = book.indexOf(freshPart);
        // The dimension stands for the used range when the cells bear it out; else (or without one) the sheet is
        // read a second time with the used range its cells gave.
        std::optional<Extent> known;
        MergeResult result = MergeResult::NeedUsedRange;
        bool formulaGone = false;
        for (int attempt = 0; attempt < 3 && result == MergeResult::NeedUsedRange; ++attempt) {
            if (!writer.restart())
                break;
            SheetMerge merge(src, oldIndex, book, freshIndex, *rows, writer);
            Extent found;
            result = merge.run(known ? &*known : nullptr, &found, error);
            formulaGone = merge.formulaGone();
            known = found;
        }
        if (writer.error() != 0)
            return cannotWrite(SystemErrorReason(writer.error()));
        switch (result) {
        case MergeResult::Damaged: return false;
        case MergeResult::NeedUsedRange: return src.damaged(error);
        case MergeResult::WriteFailed: return cannotWrite(SystemErrorReason(EIO));
        case MergeResult::SplitArray:
            *error = QStringLiteral("工作表“%1”中有数组公式只有一部分在要清除的区域内，无法清除").arg(sheetName);
            return false;
        case MergeResult::Done: break;
        }
        // The calculation chain names the cells with formulas; one that names a cleared formula would be taken
        // for damage, so it goes and Excel makes it anew.
        if (formulaGone) {
            for (const Relationship &r : std::as_const(d->workbookRels)) {
                if (r.type.endsWith(QLatin1String("/calcChain")) && !r.part.isEmpty()) {
                    dropped.insert(r.part.toLower());
                    relsRoot.remove_child(r.node);
                    forEachChild(typesRoot, "Override", [&](pugi::xml_node n) {
                        if (textOf(attributeOf(n, "PartName")).compare(QLatin1Char('/') + r.part, Qt::CaseInsensitive)
                            == 0)
                            typesRoot.remove_child(n);
                    });
                }
            }
        }
    } else {
        // A new sheet after the last one, in a part of its own that is the export's sheet as written.
        const QString folder = folderOf(d->workbookPart);
        for (int n = int(d->sheets.size()) + 1; addedSheetPart.isEmpty() || src.contains(addedSheetPart); ++n)
            addedSheetPart = (folder.isEmpty() ? QString() : folder + QLatin1Char('/'))
                             + QStringLiteral("worksheets/sheet%1.xml").arg(n);
        addOverride(addedSheetPart, kContentWorksheet);
        const QString id = addRelationship(addedSheetPart, kTypeWorksheet);
        pugi::xml_node sheets = childElement(d->workbook.document_element(), "sheets");
        qint64 sheetId = 0;
        forEachChild(sheets, "sheet", [&](pugi::xml_node n) {
            qint64 v;
            if (intAttribute(n, "sheetId", 0, INT_MAX, &v))
                sheetId = std::max(sheetId, v);
        });
        pugi::xml_node s = sheets.append_child(pugi::node_element);
        s.set_name((prefixOf(sheets) + "sheet").c_str());
        s.append_attribute("name").set_value(sheetName.toUtf8().constData());
        s.append_attribute("sheetId").set_value(sheetId + 1);
        // The relationships namespace is declared on the element itself, whatever the workbook declares where.
        s.append_attribute("xmlns:r").set_value(kNsRelationships);
        s.append_attribute("r:id").set_value(id.toUtf8().constData());
        changed.insert(d->workbookPart.toLower(), serialize(d->workbook));

        if (!d->appPart.isEmpty()) {
            pugi::xml_document app;
            if (!src.readXml(d->appPart, &app, "Properties", error))
                return false;
            QStringList worksheets;
            for (const SheetEntry &e : std::as_const(d->sheets)) {
                if (e.worksheet)
                    worksheets << e.name;
            }
            if (addSheetToAppProperties(app, worksheets, sheetName))
                changed.insert(d->appPart.toLower(), serialize(app));
        }
    }
    changed.insert(QStringLiteral("[content_types].xml"), serialize(d->contentTypes));
    changed.insert(relsPartOf(d->workbookPart).toLower(), serialize(d->workbookRelsDoc));

    // The new package: every member in its order, the unchanged ones as they are.
    int code = 0;
    zip_t *out = zip_open(nativePath(outPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!out) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        const QString reason = zipReason(&e);
        zip_error_fini(&e);
        return cannotWrite(reason);
    }
    auto failOut = [&](zip_error_t *e) {
        const QString reason = zipReason(e);
        zip_discard(out);
        return cannotWrite(reason);
    };
    // Adds a member from the source (freed when it cannot be added) compressed by method at level; false when it
    // cannot be added.
    auto add = [&](const QString &name, zip_source_t *s, zip_flags_t flags, zip_int32_t method, zip_uint32_t level) {
        const zip_int64_t i = s ? zip_file_add(out, name.toUtf8().constData(), s, flags) : -1;
        if (s && i < 0)
            zip_source_free(s);
        if (i >= 0 && method >= 0)
            zip_set_file_compression(out, zip_uint64_t(i), method, level);
        return i >= 0;
    };
    auto addBuffer = [&](const QString &name, const QByteArray &bytes) {
        zip_source_t *s = zip_source_buffer(out, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        return add(name, s, ZIP_FL_ENC_UTF_8, ZIP_CM_DEFLATE, 6);
    };
    // The merged sheet can be as large as the sheet: the fastest deflate level packs such XML nearly as well as the
    // usual one in a fraction of the time.
    auto addFile = [&](const QString &name, const QString &file) {
        zip_source_t *s = zip_source_file(out, nativePath(file).constData(), 0, -1);
        return add(name, s, ZIP_FL_ENC_UTF_8, ZIP_CM_DEFLATE, 1);
    };
    // Copies a member with its compressed bytes as they are.
    auto copyRaw = [&](zip_t *from, zip_int64_t index, const QString &name) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(from, zip_uint64_t(index), 0, &st) != 0)
            return false;
        zip_source_t *s = zip_source_zip(out, from, zip_uint64_t(index), 0, 0, -1);
        return add(name, s, ZIP_FL_ENC_GUESS, st.valid & ZIP_STAT_COMP_METHOD ? zip_int32_t(st.comp_method) : -1, 0);
    };
    // The changed parts' bytes must live until the archive is closed.
    for (zip_int64_t i = 0; i < src.count(); ++i) {
        const QString name = src.nameAt(i);
        const QString key = name.toLower();
        if (dropped.contains(key))
            continue;
        const auto it = changed.constFind(key);
        bool ok;
        if (!mergedPart.isEmpty() && key == mergedPart.toLower())
            ok = addFile(name, merged.fileName());
        else
            ok = it != changed.constEnd() ? addBuffer(name, *it) : copyRaw(src.zip(), i, name);
        if (!ok)
            return failOut(zip_get_error(out));
    }
    for (const auto &[name, bytes] : std::as_const(added)) {
        if (!addBuffer(name, bytes))
            return failOut(zip_get_error(out));
    }
    if (!addedSheetPart.isEmpty() && !copyRaw(book.zip(), book.indexOf(freshPart), addedSheetPart))
        return failOut(zip_get_error(out));
    if (zip_close(out) != 0)
        return failOut(zip_get_error(out));
    return true;
}
