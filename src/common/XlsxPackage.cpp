#include "XlsxPackage.h"

#include "XlsxFormula.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSettings>
#include <QTemporaryFile>
#include <QUrl>

#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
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

QString XlsxSystemReason(int e)
{
    switch (e) {
    case ENOSPC:
    case EDQUOT: return QStringLiteral("磁盘空间不足");
    case EACCES:
    case EPERM: return QStringLiteral("没有权限");
    case EROFS: return QStringLiteral("磁盘是只读的");
    case ENOENT: return QStringLiteral("文件或文件夹不存在");
    case ENOTDIR: return QStringLiteral("路径中有一部分不是文件夹");
    case EISDIR: return QStringLiteral("这是一个文件夹");
    case EBUSY:
    case ETXTBSY: return QStringLiteral("文件正被使用");
    case EXDEV: return QStringLiteral("不能在不同的磁盘之间移动文件");
    case ENAMETOOLONG: return QStringLiteral("文件名太长");
    case EIO: return QStringLiteral("磁盘读写出错");
    case EMFILE:
    case ENFILE: return QStringLiteral("打开的文件太多");
    case ENOMEM: return QStringLiteral("内存不足");
    case EFBIG: return QStringLiteral("文件太大");
    default: return QStringLiteral("系统错误 %1（%2）").arg(e).arg(QString::fromLocal8Bit(std::strerror(e)));
    }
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

bool XlsxTargetFile::prepare(const QString &path, QString *error)
{
    m_given = path;
    const QFileInfo given(path);
    if (given.isSymLink()) {
        // The link stays; the file it points to is updated (or created, for a link to a file not yet there).
        m_real = given.canonicalFilePath();
        if (m_real.isEmpty())
            m_real = QFileInfo(given.symLinkTarget()).absoluteFilePath();
    } else {
        m_real = given.absoluteFilePath();
    }
    const QFileInfo real(m_real);
    const QString folder = real.absolutePath();
    struct stat st {};
    m_exists = ::stat(nativePath(m_real).constData(), &st) == 0;
    if (m_exists && !S_ISREG(st.st_mode)) {
        *error = QStringLiteral("“%1”不是文件，无法输出到它").arg(shown(path));
        return false;
    }
    if (!QFileInfo(folder).isDir()) {
        *error = QStringLiteral("文件夹“%1”不存在").arg(shown(folder));
        return false;
    }
    if (::access(nativePath(folder).constData(), W_OK | X_OK) != 0) {
        *error = QStringLiteral("没有在文件夹“%1”中写入文件的权限，无法保存").arg(shown(folder));
        return false;
    }
    if (!m_exists)
        return true;
    m_mode = st.st_mode & 07777;
    // A read-only file stays so, even for a user whom the system would let write it.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(nativePath(m_real).constData(), W_OK) != 0) {
        *error = QStringLiteral("文件“%1”是只读的或没有写入权限，无法写入").arg(shown(path));
        return false;
    }
    // Another program that has the file open: the office suite's lock files beside it, or a lock on the file.
    const QString name = real.fileName();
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

QString XlsxTargetFile::newTempFile(QString *error) const
{
    const QFileInfo real(m_real);
    QTemporaryFile temp(real.absolutePath() + QStringLiteral("/.") + real.fileName() + QStringLiteral(".XXXXXX"));
    temp.setAutoRemove(false);
    if (!temp.open()) {
        const int e = errno;
        *error = QStringLiteral("无法在文件夹“%1”中创建文件：%2").arg(shown(real.absolutePath()), XlsxSystemReason(e));
        return {};
    }
    return temp.fileName();
}

bool XlsxTargetFile::commit(const QString &written, QString *error) const
{
    const QByteArray temp = nativePath(written);
    auto fail = [&](const QString &what, int e) {
        ::unlink(temp.constData());
        *error = what.arg(shown(m_given), XlsxSystemReason(e));
        return false;
    };
    mode_t mode = mode_t(m_mode);
    if (!m_exists) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::chmod(temp.constData(), mode) != 0)
        return fail(QStringLiteral("无法保存文件“%1”：%2"), errno);
    const int fd = ::open(temp.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(QStringLiteral("无法保存文件“%1”：%2"), errno);
    const int synced = ::fsync(fd);
    const int syncError = errno;
    ::close(fd);
    if (synced != 0 && syncError != EINVAL)
        return fail(QStringLiteral("无法保存文件“%1”：%2"), syncError);
    if (::rename(temp.constData(), nativePath(m_real).constData()) != 0)
        return fail(QStringLiteral("无法用新写入的内容替换文件“%1”：%2"), errno);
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

template <typename F> void forEachChild(pugi::xml_node parent, const char *local, F f)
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

// A whole number attribute within [min, max]; false when it is missing or is anything else.
bool intAttribute(pugi::xml_node n, const char *local, qint64 min, qint64 max, qint64 *value)
{
    const pugi::xml_attribute a = attributeOf(n, local);
    if (!a)
        return false;
    const char *s = a.value();
    const size_t len = std::strlen(s);
    if (len == 0 || len > 18)
        return false;
    qint64 v = 0;
    size_t i = 0;
    const bool negative = s[0] == '-';
    if (negative)
        ++i;
    if (i == len)
        return false;
    for (; i < len; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
    }
    v = negative ? -v : v;
    if (v < min || v > max)
        return false;
    *value = v;
    return true;
}

// Appends a deep copy of an element of another document, with its element names given the prefix that the
// receiving document uses for the same namespace. Prefixed attributes (of namespaces the receiving document may
// not declare) are left out.
pugi::xml_node copyElement(pugi::xml_node parent, pugi::xml_node before, pugi::xml_node src, const std::string &prefix)
{
    if (prefix.empty()) {
        pugi::xml_node copy = before ? parent.insert_copy_before(src, before) : parent.append_copy(src);
        // Attributes of other namespaces go: a walk over the copy in document order.
        for (pugi::xml_node n = copy; n;) {
            for (pugi::xml_attribute a = n.first_attribute(); a;) {
                const pugi::xml_attribute next = a.next_attribute();
                if (std::strchr(a.name(), ':') && std::strcmp(a.name(), "xml:space") != 0)
                    n.remove_attribute(a);
                a = next;
            }
            pugi::xml_node next = n.first_child();
            while (next && next.type() != pugi::node_element)
                next = next.next_sibling();
            if (!next) {
                for (pugi::xml_node up = n; up && up != copy && !next; up = up.parent()) {
                    for (next = up.next_sibling(); next && next.type() != pugi::node_element;)
                        next = next.next_sibling();
                }
            }
            n = next;
        }
        return copy;
    }
    pugi::xml_node out = before ? parent.insert_child_before(pugi::node_element, before)
                                : parent.append_child(pugi::node_element);
    out.set_name((prefix + localName(src.name())).c_str());
    for (pugi::xml_attribute a = src.first_attribute(); a; a = a.next_attribute()) {
        if (!std::strchr(a.name(), ':') || std::strcmp(a.name(), "xml:space") == 0)
            out.append_attribute(a.name()).set_value(a.value());
    }
    for (pugi::xml_node c = src.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element)
            copyElement(out, {}, c, prefix);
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
    const auto self = std::find_if(order.begin(), order.end(), [&](const char *o) { return std::strcmp(o, local) == 0; });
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
    pugi::xml_node n = before ? parent.insert_child_before(pugi::node_element, before)
                              : parent.append_child(pugi::node_element);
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
                *error = QStringLiteral("无法读取文件“%1”：%2").arg(shown(displayName), XlsxSystemReason(errno));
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

    // The inflated bytes of a member, read in pieces and never past its declared size or the limits.
    bool read(zip_int64_t index, QByteArray *out, QString *error)
    {
        zip_stat_t st;
        zip_stat_init(&st);
        if (index < 0 || zip_stat_index(m_zip, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            return damaged(error);
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return damaged(error);
        if (st.size > zip_uint64_t(m_limits.partBytes) || qint64(st.size) > m_limits.inflatedBytes - m_inflated)
            return tooLarge(error);
        zip_file_t *f = zip_fopen_index(m_zip, zip_uint64_t(index), 0);
        if (!f)
            return damaged(error);
        out->clear();
        out->reserve(qsizetype(st.size));
        char buffer[64 * 1024];
        bool ok = true;
        for (;;) {
            const zip_int64_t got = zip_fread(f, buffer, sizeof buffer);
            if (got < 0) {
                ok = false;
                break;
            }
            if (got == 0)
                break;
            // More than the member said it holds: a damaged or crafted member, read no further.
            if (zip_uint64_t(out->size()) + zip_uint64_t(got) > st.size) {
                ok = false;
                break;
            }
            out->append(buffer, qsizetype(got));
        }
        zip_fclose(f);
        if (!ok || zip_uint64_t(out->size()) != st.size) {
            out->clear();
            out->squeeze();
            return damaged(error);
        }
        m_inflated += out->size();
        return true;
    }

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

    // A relationships part; a missing one is an empty list when optional.
    bool readRelationships(const QString &sourcePart, pugi::xml_document *doc, QList<Relationship> *rels,
                           bool optional, QString *error)
    {
        const QString relsPart = sourcePart.isEmpty() ? QStringLiteral("_rels/.rels") : relsPartOf(sourcePart);
        if (!contains(relsPart)) {
            if (optional)
                return true;
            return damaged(error);
        }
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
    zip_int64_t m_count = 0;
    QHash<QString, zip_int64_t> m_index;
};

// What libzip reports, as the user reads it.
QString zipReason(zip_error_t *e)
{
    if (zip_error_system_type(e) == ZIP_ET_SYS)
        return XlsxSystemReason(zip_error_code_system(e));
    if (zip_error_code_zip(e) == ZIP_ER_MEMORY)
        return XlsxSystemReason(ENOMEM);
    return QStringLiteral("压缩包写入出错（%1）").arg(QString::fromUtf8(zip_error_strerror(e)));
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// The workbook package

struct XlsxWorkbookPackage::Impl {
    Archive archive;
    QString path;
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

XlsxWorkbookPackage::XlsxWorkbookPackage() : d(std::make_unique<Impl>()) {}
XlsxWorkbookPackage::~XlsxWorkbookPackage() = default;

bool XlsxWorkbookPackage::open(const QString &path, const QString &displayName, const XlsxLimits &limits,
                               QString *error)
{
    d->path = path;
    d->display = displayName;
    d->limits = limits;
    Archive &a = d->archive;
    if (!a.open(path, displayName, limits, error))
        return false;
    if (!a.contains(QStringLiteral("[Content_Types].xml")))
        return d->damaged(error);
    if (!a.readXml(QStringLiteral("[Content_Types].xml"), &d->contentTypes, "Types", error))
        return false;
    if (!a.readRelationships(QString(), &d->rootRelsDoc, &d->rootRels, false, error))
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
    if (!a.readRelationships(d->workbookPart, &d->workbookRelsDoc, &d->workbookRels, false, error))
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

const std::vector<const char *> kStyleOrder{"numFmts", "fonts",     "fills",  "borders",     "cellStyleXfs", "cellXfs",
                                            "cellStyles", "dxfs",  "tableStyles", "colors", "extLst"};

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
                copyElement(to, {}, n, prefix);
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
            pugi::xml_node copy = copyElement(to, {}, n, prefix);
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
        pugi::xml_node xf = copyElement(to, {}, n, prefix);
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

struct CellPos {
    pugi::xml_node node;
    int row;
    int col;
};

// Reads the rows and cells of a sheet's data with their positions (a row or cell without its reference follows
// the one before it); false for a position off the sheet or out of order. Every cell gets its reference written
// out, so that its position stays when cells before it go.
bool readSheetData(pugi::xml_node sheetData, std::vector<std::pair<pugi::xml_node, int>> *rows,
                   std::vector<CellPos> *cells)
{
    int lastRow = -1;
    for (pugi::xml_node row = sheetData.first_child(); row; row = row.next_sibling()) {
        if (row.type() != pugi::node_element)
            continue;
        if (!isElement(row, "row"))
            return false;
        qint64 r = lastRow + 2;
        if (attributeOf(row, "r") && !intAttribute(row, "r", 1, kXlsxMaxRows, &r))
            return false;
        if (r - 1 <= lastRow || r > kXlsxMaxRows)
            return false;
        lastRow = int(r - 1);
        setAttribute(row, "r", r);
        rows->push_back({row, lastRow});
        int lastCol = -1;
        for (pugi::xml_node c = row.first_child(); c; c = c.next_sibling()) {
            if (!isElement(c, "c"))
                continue;
            int cr = lastRow, cc = lastCol + 1;
            if (const pugi::xml_attribute ref = attributeOf(c, "r")) {
                if (!ParseCellReference(QString::fromUtf8(ref.value()), &cr, &cc))
                    return false;
            } else {
                setAttribute(c, "r", XlsxCellName(lastRow, cc).toUtf8().constData());
            }
            if (cr != lastRow || cc <= lastCol || cc >= kXlsxMaxCols)
                return false;
            lastCol = cc;
            cells->push_back({c, cr, cc});
        }
    }
    return true;
}

struct ColumnRange {
    int first, last; // 1-based as in the part
    pugi::xml_node node;
    bool fresh;
};

bool readColumns(pugi::xml_node cols, bool fresh, std::vector<ColumnRange> *out)
{
    bool ok = true;
    forEachChild(cols, "col", [&](pugi::xml_node n) {
        qint64 first, last;
        if (!intAttribute(n, "min", 1, kXlsxMaxCols, &first) || !intAttribute(n, "max", first, kXlsxMaxCols, &last)) {
            ok = false;
            return;
        }
        if (const pugi::xml_attribute w = attributeOf(n, "width")) {
            const double width = w.as_double(-1);
            if (!std::isfinite(width) || width < 0 || width > 65535) {
                ok = false;
                return;
            }
        }
        out->push_back({int(first), int(last), n, fresh});
    });
    return ok;
}

bool readMerges(pugi::xml_node mergeCells, std::vector<XlsxRange> *out)
{
    bool ok = true;
    forEachChild(mergeCells, "mergeCell", [&](pugi::xml_node n) {
        XlsxRange r;
        if (!ParseRangeReference(QString::fromUtf8(attributeOf(n, "ref").value()), &r))
            ok = false;
        else
            out->push_back(r);
    });
    return ok;
}

// The elements of a worksheet after which the merged ranges come, in the schema's order.
const char *const kBeforeMergeCells[] = {"sheetData",   "sheetCalcPr", "sheetProtection", "protectedRanges",
                                         "scenarios",   "autoFilter",  "sortState",       "dataConsolidate",
                                         "customSheetViews"};

enum class MergeResult { Done, Damaged, SplitArray };

// Clears the rectangle from A1 that is as large as the sheet's used range (its cells, with a value or only a
// format) and puts the export's columns, rows, cells and merged ranges into the sheet. Everything else of the old
// sheet stays: its settings, its other cells, its row settings. *formulaGone tells whether a formula was cleared.
MergeResult mergeIntoSheet(pugi::xml_document &old, pugi::xml_document &fresh, bool *formulaGone)
{
    *formulaGone = false;
    pugi::xml_node root = old.document_element();
    const std::string prefix = prefixOf(root);
    pugi::xml_node freshRoot = fresh.document_element();
    pugi::xml_node sheetData = childElement(root, "sheetData");
    if (!sheetData)
        return MergeResult::Damaged;
    const pugi::xml_node freshData = childElement(freshRoot, "sheetData");

    std::vector<std::pair<pugi::xml_node, int>> rows;
    std::vector<CellPos> cells;
    if (!readSheetData(sheetData, &rows, &cells))
        return MergeResult::Damaged;
    std::vector<std::pair<pugi::xml_node, int>> freshRows;
    std::vector<CellPos> freshCells;
    if (!readSheetData(freshData, &freshRows, &freshCells))
        return MergeResult::Damaged;

    // The used range and the rectangle it clears.
    XlsxRange cleared{0, 0, -1, -1};
    if (!cells.empty()) {
        int minRow = INT_MAX, minCol = INT_MAX, maxRow = 0, maxCol = 0;
        for (const CellPos &c : cells) {
            minRow = std::min(minRow, c.row);
            maxRow = std::max(maxRow, c.row);
            minCol = std::min(minCol, c.col);
            maxCol = std::max(maxCol, c.col);
        }
        cleared = {0, 0, maxRow - minRow, maxCol - minCol};
    }

    // Formulas: part of an array cannot be cleared; the cells of a shared formula whose first cell is cleared
    // get the formula of their own.
    struct Shared {
        int row, col;
        QString text;
        bool cleared;
    };
    std::map<qint64, Shared> shared;
    for (const CellPos &c : cells) {
        const pugi::xml_node f = childElement(c.node, "f");
        if (!f)
            continue;
        const char *type = attributeOf(f, "t").value();
        if (std::strcmp(type, "array") == 0 || std::strcmp(type, "dataTable") == 0) {
            XlsxRange r;
            if (!ParseRangeReference(QString::fromUtf8(attributeOf(f, "ref").value()), &r))
                return MergeResult::Damaged;
            if (r.intersects(cleared) && !cleared.containsRange(r))
                return MergeResult::SplitArray;
        } else if (std::strcmp(type, "shared") == 0 && attributeOf(f, "ref")) {
            qint64 si;
            if (!intAttribute(f, "si", 0, INT_MAX, &si))
                return MergeResult::Damaged;
            shared[si] = {c.row, c.col, QString::fromUtf8(f.child_value()), cleared.contains(c.row, c.col)};
        }
    }
    XlsxRange kept{INT_MAX, INT_MAX, -1, -1}; // the extent of the cells that stay
    for (CellPos c : cells) {
        const pugi::xml_node f = childElement(c.node, "f");
        if (cleared.contains(c.row, c.col)) {
            if (f)
                *formulaGone = true;
            c.node.parent().remove_child(c.node);
            continue;
        }
        kept = {std::min(kept.firstRow, c.row), std::min(kept.firstCol, c.col), std::max(kept.lastRow, c.row),
                std::max(kept.lastCol, c.col)};
        if (f && std::strcmp(attributeOf(f, "t").value(), "shared") == 0 && !attributeOf(f, "ref")) {
            qint64 si;
            if (!intAttribute(f, "si", 0, INT_MAX, &si))
                return MergeResult::Damaged;
            const auto master = shared.find(si);
            if (master != shared.end() && master->second.cleared) {
                const Shared &m = master->second;
                pugi::xml_node own = c.node.insert_child_before(pugi::node_element, f);
                own.set_name(f.name());
                own.append_child(pugi::node_pcdata)
                    .set_value(XlsxShiftFormula(m.text, c.row - m.row, c.col - m.col).toUtf8().constData());
                c.node.remove_child(f);
            }
        }
    }

    // The export's rows go in among the old ones; a row that both have keeps its settings and takes the export's
    // format, and its cells are merged by column, the export's winning.
    size_t at = 0;
    size_t freshCell = 0;
    for (const auto &[freshRow, r] : freshRows) {
        while (at < rows.size() && rows[at].second < r)
            ++at;
        std::vector<CellPos> mine;
        while (freshCell < freshCells.size() && freshCells[freshCell].row == r)
            mine.push_back(freshCells[freshCell++]);
        if (at < rows.size() && rows[at].second == r) {
            pugi::xml_node row = rows[at].first;
            row.remove_attribute("spans");
            for (pugi::xml_attribute a = freshRow.first_attribute(); a; a = a.next_attribute()) {
                const char *name = a.name();
                if (std::strchr(name, ':') || !std::strcmp(name, "r") || !std::strcmp(name, "spans")
                    || !std::strcmp(name, "ht") || !std::strcmp(name, "customHeight"))
                    continue;
                setAttribute(row, name, a.value());
            }
            pugi::xml_node next = row.first_child();
            for (const CellPos &c : mine) {
                int col = -1;
                while (next) {
                    if (isElement(next, "c")) {
                        int rr;
                        ParseCellReference(QString::fromUtf8(attributeOf(next, "r").value()), &rr, &col);
                        if (col >= c.col)
                            break;
                    }
                    next = next.next_sibling();
                }
                if (next && col == c.col) {
                    const pugi::xml_node replaced = next;
                    next = next.next_sibling();
                    if (childElement(replaced, "f"))
                        *formulaGone = true;
                    row.remove_child(replaced);
                }
                copyElement(row, next, c.node, prefix);
            }
        } else {
            pugi::xml_node before = at < rows.size() ? rows[at].first : pugi::xml_node();
            copyElement(sheetData, before, freshRow, prefix);
        }
    }

    // Columns: the export's widths, and the old settings for every other column.
    std::vector<ColumnRange> oldCols, freshCols;
    pugi::xml_node cols = childElement(root, "cols");
    if (!readColumns(cols, false, &oldCols) || !readColumns(childElement(freshRoot, "cols"), true, &freshCols))
        return MergeResult::Damaged;
    if (!freshCols.empty()) {
        std::sort(freshCols.begin(), freshCols.end(), [](const ColumnRange &a, const ColumnRange &b) { return a.first < b.first; });
        std::vector<ColumnRange> result = freshCols;
        for (const ColumnRange &o : oldCols) {
            int from = o.first;
            auto it = std::lower_bound(freshCols.begin(), freshCols.end(), o.first,
                                       [](const ColumnRange &f, int v) { return f.last < v; });
            for (; it != freshCols.end() && it->first <= o.last; ++it) {
                if (it->first > from)
                    result.push_back({from, it->first - 1, o.node, false});
                from = std::max(from, it->last + 1);
            }
            if (from <= o.last)
                result.push_back({from, o.last, o.node, false});
        }
        std::stable_sort(result.begin(), result.end(), [](const ColumnRange &a, const ColumnRange &b) { return a.first < b.first; });
        pugi::xml_node newCols = root.insert_child_before(pugi::node_element, cols ? cols : sheetData);
        newCols.set_name((prefix + "cols").c_str());
        for (const ColumnRange &c : result) {
            pugi::xml_node n = c.fresh ? copyElement(newCols, {}, c.node, prefix) : newCols.append_copy(c.node);
            setAttribute(n, "min", c.first);
            setAttribute(n, "max", c.last);
        }
        if (cols)
            root.remove_child(cols);
    }

    // Merged ranges: those of the export, and the old ones that do not start in the cleared rectangle and do not
    // run into the export's.
    std::vector<XlsxRange> oldMerges, freshMerges;
    pugi::xml_node mergeCells = childElement(root, "mergeCells");
    if (!readMerges(mergeCells, &oldMerges) || !readMerges(childElement(freshRoot, "mergeCells"), &freshMerges))
        return MergeResult::Damaged;
    std::vector<XlsxRange> merges = freshMerges;
    for (const XlsxRange &m : oldMerges) {
        if (cleared.contains(m.firstRow, m.firstCol))
            continue;
        if (std::any_of(freshMerges.begin(), freshMerges.end(), [&](const XlsxRange &f) { return f.intersects(m); }))
            continue;
        merges.push_back(m);
    }
    pugi::xml_node place = mergeCells;
    if (!place) {
        for (const char *name : kBeforeMergeCells) {
            if (const pugi::xml_node n = childElement(root, name))
                place = n;
        }
    }
    if (!merges.empty()) {
        pugi::xml_node out = mergeCells ? root.insert_child_before(pugi::node_element, mergeCells)
                                        : root.insert_child_after(pugi::node_element, place);
        out.set_name((prefix + "mergeCells").c_str());
        for (const XlsxRange &m : merges) {
            pugi::xml_node n = out.append_child(pugi::node_element);
            n.set_name((prefix + "mergeCell").c_str());
            n.append_attribute("ref").set_value(XlsxRangeName(m).toUtf8().constData());
        }
        setCount(out, "mergeCell");
    }
    if (mergeCells)
        root.remove_child(mergeCells);

    // The dimension covers what the sheet now holds.
    if (pugi::xml_node dimension = childElement(root, "dimension")) {
        XlsxRange all = kept;
        for (const CellPos &c : freshCells)
            all = {std::min(all.firstRow, c.row), std::min(all.firstCol, c.col), std::max(all.lastRow, c.row),
                   std::max(all.lastCol, c.col)};
        setAttribute(dimension, "ref", all.lastRow < 0 ? "A1" : XlsxRangeName(all).toUtf8().constData());
    }
    return MergeResult::Done;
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
            pugi::xml_node count_ = counter;
            count_.text().set(qint64(count + 1));
            added.text().set(name.toUtf8().constData());
            setAttribute(titles, "size", qint64(titleNodes.size() + 1));
            return true;
        }
        offset += size_t(count);
    }
    return false;
}

} // namespace

bool XlsxWorkbookPackage::writeWithSheet(const QString &sheetName, const QString &exportBook, const QString &outPath,
                                         QString *error)
{
    Archive &src = d->archive;
    // The export's own workbook: its first sheet and its styles.
    Archive book;
    if (!book.open(exportBook, exportBook, d->limits, error))
        return false;
    const QString freshPart = QStringLiteral("xl/worksheets/sheet1.xml");
    pugi::xml_document freshStyles;
    if (!book.contains(freshPart) || !book.readXml(QStringLiteral("xl/styles.xml"), &freshStyles, "styleSheet", error)) {
        *error = QStringLiteral("无法写入工作簿“%1”").arg(shown(d->display));
        return false;
    }

    // Parts that change, by their lower-case names; parts that are added; members that go.
    QHash<QString, QByteArray> changed;
    QList<QPair<QString, QByteArray>> added;
    QString addedSheetPart;
    QSet<QString> dropped;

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

    const int target = worksheetIndex(sheetName);
    if (target >= 0) {
        // The sheet of that name: cleared and written over, in its own part.
        const QString part = d->sheets[target].part;
        pugi::xml_document old, fresh;
        if (!src.readXml(part, &old, "worksheet", error))
            return false;
        if (!book.readXml(freshPart, &fresh, "worksheet", error))
            return false;
        bool formulaGone = false;
        switch (mergeIntoSheet(old, fresh, &formulaGone)) {
        case MergeResult::Damaged: return src.damaged(error);
        case MergeResult::SplitArray:
            *error = QStringLiteral("工作表“%1”中有数组公式只有一部分在要清除的区域内，无法清除").arg(sheetName);
            return false;
        case MergeResult::Done: break;
        }
        changed.insert(part.toLower(), serialize(old));
        // The calculation chain names the cells with formulas; one that names a cleared formula would be taken
        // for damage, so it goes and Excel makes it anew.
        if (formulaGone) {
            for (const Relationship &r : std::as_const(d->workbookRels)) {
                if (r.type.endsWith(QLatin1String("/calcChain")) && !r.part.isEmpty()) {
                    dropped.insert(r.part.toLower());
                    relsRoot.remove_child(r.node);
                    forEachChild(typesRoot, "Override", [&](pugi::xml_node n) {
                        if (textOf(attributeOf(n, "PartName")).compare(QLatin1Char('/') + r.part, Qt::CaseInsensitive) == 0)
                            typesRoot.remove_child(n);
                    });
                }
            }
        }
    } else {
        // A new sheet after the last one, in a part of its own that is the export's sheet as written.
        const QString folder = folderOf(d->workbookPart);
        for (int n = int(d->sheets.size()) + 1; addedSheetPart.isEmpty() || src.contains(addedSheetPart); ++n)
            addedSheetPart = (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + QStringLiteral("worksheets/sheet%1.xml").arg(n);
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
        *error = QStringLiteral("无法写入文件“%1”：%2").arg(shown(d->display), zipReason(&e));
        zip_error_fini(&e);
        return false;
    }
    auto failOut = [&](zip_error_t *e) {
        *error = QStringLiteral("无法写入文件“%1”：%2").arg(shown(d->display), zipReason(e));
        zip_discard(out);
        return false;
    };
    auto addBuffer = [&](const QString &name, const QByteArray &bytes) {
        zip_source_t *s = zip_source_buffer(out, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        if (!s)
            return false;
        const zip_int64_t i = zip_file_add(out, name.toUtf8().constData(), s, ZIP_FL_ENC_UTF_8);
        if (i < 0) {
            zip_source_free(s);
            return false;
        }
        zip_set_file_compression(out, zip_uint64_t(i), ZIP_CM_DEFLATE, 6);
        return true;
    };
    // Copies a member with its compressed bytes as they are.
    auto copyRaw = [&](zip_t *from, zip_int64_t index, const QString &name) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(from, zip_uint64_t(index), 0, &st) != 0)
            return false;
        zip_source_t *s = zip_source_zip(out, from, zip_uint64_t(index), 0, 0, -1);
        if (!s)
            return false;
        const zip_int64_t i = zip_file_add(out, name.toUtf8().constData(), s, ZIP_FL_ENC_GUESS);
        if (i < 0) {
            zip_source_free(s);
            return false;
        }
        if (st.valid & ZIP_STAT_COMP_METHOD)
            zip_set_file_compression(out, zip_uint64_t(i), st.comp_method, 0);
        return true;
    };
    // The changed parts' bytes must live until the archive is closed.
    for (zip_int64_t i = 0; i < src.count(); ++i) {
        const QString name = src.nameAt(i);
        const QString key = name.toLower();
        if (dropped.contains(key))
            continue;
        const auto it = changed.constFind(key);
        const bool ok = it != changed.constEnd() ? addBuffer(name, *it) : copyRaw(src.zip(), i, name);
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
