#include "XlsxReader.h"

#include <QByteArrayView>
#include <QColor>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>

// ---------------------------------------------------------------------------------------------------------------
// Zip archive

namespace {

quint16 u16(const QByteArray &d, qsizetype at)
{
    const auto *p = reinterpret_cast<const uchar *>(d.constData() + at);
    return quint16(p[0] | (p[1] << 8));
}

quint32 u32(const QByteArray &d, qsizetype at)
{
    const auto *p = reinterpret_cast<const uchar *>(d.constData() + at);
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

QString notAWorkbook(const QString &path)
{
    return QStringLiteral("文件“%1”不是Excel工作簿（.xlsx）文件，无法打开").arg(path);
}

} // namespace

bool XlsxPackage::open(const QString &path, QString *error)
{
    m_entries.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法打开文件“%1”：%2").arg(path, file.errorString());
        return false;
    }
    m_data = file.readAll();
    const QByteArray &d = m_data;

    // The end-of-directory record is in the last 64 KiB + 22 bytes (its comment may be up to 64 KiB long).
    qsizetype eocd = -1;
    for (qsizetype at = d.size() - 22; at >= 0 && at >= d.size() - 22 - 65535; --at) {
        if (u32(d, at) == 0x06054b50u) {
            eocd = at;
            break;
        }
    }
    if (eocd < 0) {
        *error = notAWorkbook(path);
        return false;
    }
    const quint16 count = u16(d, eocd + 10);
    const quint32 dirOffset = u32(d, eocd + 16);
    if (count == 0xFFFF || dirOffset == 0xFFFFFFFFu) {
        *error = QStringLiteral("文件“%1”过大，无法读取").arg(path);
        return false;
    }
    qsizetype at = dirOffset;
    for (int i = 0; i < count; ++i) {
        if (at + 46 > d.size() || u32(d, at) != 0x02014b50u) {
            *error = notAWorkbook(path);
            return false;
        }
        Entry e;
        const quint16 flags = u16(d, at + 8);
        e.method = u16(d, at + 10);
        e.crc = u32(d, at + 16);
        e.compressedSize = u32(d, at + 20);
        e.size = u32(d, at + 24);
        const quint16 nameLen = u16(d, at + 28);
        const quint16 extraLen = u16(d, at + 30);
        const quint16 commentLen = u16(d, at + 32);
        e.localOffset = u32(d, at + 42);
        if (at + 46 + nameLen > d.size()) {
            *error = notAWorkbook(path);
            return false;
        }
        const QString name = QString::fromUtf8(d.constData() + at + 46, nameLen);
        if (flags & 1) {
            *error = QStringLiteral("文件“%1”已加密，无法读取").arg(path);
            return false;
        }
        m_entries.insert(name, e);
        at += 46 + nameLen + extraLen + commentLen;
    }
    return true;
}

QByteArray XlsxPackage::read(const QString &member, QString *error) const
{
    const auto it = m_entries.constFind(member);
    if (it == m_entries.constEnd()) {
        *error = QStringLiteral("工作簿缺少“%1”").arg(member);
        return {};
    }
    const Entry &e = *it;
    const QByteArray &d = m_data;
    const qsizetype local = e.localOffset;
    if (local + 30 > d.size() || u32(d, local) != 0x04034b50u) {
        *error = QStringLiteral("工作簿中的“%1”已损坏").arg(member);
        return {};
    }
    const qsizetype start = local + 30 + u16(d, local + 26) + u16(d, local + 28);
    if (start + qsizetype(e.compressedSize) > d.size()) {
        *error = QStringLiteral("工作簿中的“%1”已损坏").arg(member);
        return {};
    }
    QByteArray out;
    if (e.method == 0) {
        out = d.mid(start, e.compressedSize);
    } else if (e.method == 8) {
        out.resize(qsizetype(e.size));
        z_stream zs{};
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) {
            *error = QStringLiteral("无法解压“%1”").arg(member);
            return {};
        }
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(d.constData() + start));
        zs.avail_in = e.compressedSize;
        zs.next_out = reinterpret_cast<Bytef *>(out.data());
        zs.avail_out = uInt(out.size());
        const int rc = inflate(&zs, Z_FINISH);
        const uLong produced = zs.total_out;
        inflateEnd(&zs);
        if (rc != Z_STREAM_END || produced != e.size) {
            *error = QStringLiteral("工作簿中的“%1”已损坏").arg(member);
            return {};
        }
    } else {
        *error = QStringLiteral("工作簿中的“%1”使用了不支持的压缩方式").arg(member);
        return {};
    }
    if (crc32(0L, reinterpret_cast<const Bytef *>(out.constData()), uInt(out.size())) != e.crc) {
        *error = QStringLiteral("工作簿中的“%1”已损坏").arg(member);
        return {};
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// References

bool ParseCellReference(QStringView ref, int *row, int *col)
{
    int c = 0;
    int i = 0;
    const int n = int(ref.size());
    if (i < n && ref[i] == QLatin1Char('$'))
        ++i;
    const int letters = i;
    while (i < n && ref[i] >= QLatin1Char('A') && ref[i] <= QLatin1Char('Z')) {
        c = c * 26 + (ref[i].unicode() - 'A' + 1);
        if (c > 16384)
            return false;
        ++i;
    }
    if (i == letters)
        return false;
    if (i < n && ref[i] == QLatin1Char('$'))
        ++i;
    qint64 r = 0;
    const int digits = i;
    while (i < n && ref[i].isDigit()) {
        r = r * 10 + (ref[i].unicode() - '0');
        if (r > 1048576)
            return false;
        ++i;
    }
    if (i == digits || i != n || r < 1)
        return false;
    *row = int(r - 1);
    *col = c - 1;
    return true;
}

bool ParseRangeReference(QStringView ref, XlsxRange *range)
{
    const qsizetype colon = ref.indexOf(QLatin1Char(':'));
    int r1, c1, r2, c2;
    if (colon < 0) {
        if (!ParseCellReference(ref, &r1, &c1))
            return false;
        r2 = r1;
        c2 = c1;
    } else if (!ParseCellReference(ref.left(colon), &r1, &c1) || !ParseCellReference(ref.mid(colon + 1), &r2, &c2)) {
        return false;
    }
    range->firstRow = std::min(r1, r2);
    range->lastRow = std::max(r1, r2);
    range->firstCol = std::min(c1, c2);
    range->lastCol = std::max(c1, c2);
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// XML helpers

namespace {

const QString kRelsOfficeDocument = QStringLiteral("/officeDocument");

QStringView attr(const QXmlStreamReader &xml, QLatin1StringView name)
{
    for (const QXmlStreamAttribute &a : xml.attributes()) {
        if (a.name() == name)
            return a.value();
    }
    return {};
}

bool hasAttr(const QXmlStreamReader &xml, QLatin1StringView name)
{
    for (const QXmlStreamAttribute &a : xml.attributes()) {
        if (a.name() == name)
            return true;
    }
    return false;
}

// A boolean attribute or a flag element such as <b/> or <b val="0"/>.
bool flagValue(QStringView v, bool absent)
{
    if (v.isNull())
        return absent;
    return !(v == QLatin1String("0") || v == QLatin1String("false"));
}

// Excel writes characters that XML cannot carry as _xHHHH_.
QString decodeEscapes(QString text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    static const QRegularExpression re(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += QChar(char16_t(m.captured(1).toUShort(nullptr, 16)));
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

QString resolveTarget(const QString &baseDir, QString target)
{
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    QStringList parts = (baseDir.isEmpty() ? QStringList() : baseDir.split(QLatin1Char('/')));
    for (const QString &p : target.split(QLatin1Char('/'))) {
        if (p == QLatin1String(".."))
            parts.removeLast();
        else if (p != QLatin1String(".") && !p.isEmpty())
            parts << p;
    }
    return parts.join(QLatin1Char('/'));
}

struct Relationship {
    QString type;
    QString target;
};

QHash<QString, Relationship> readRelationships(const QByteArray &bytes, const QString &baseDir)
{
    QHash<QString, Relationship> rels;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("Relationship")) {
            if (attr(xml, QLatin1StringView("TargetMode")) == QLatin1String("External"))
                continue;
            rels.insert(attr(xml, QLatin1StringView("Id")).toString(),
                        {attr(xml, QLatin1StringView("Type")).toString(),
                         resolveTarget(baseDir, attr(xml, QLatin1StringView("Target")).toString())});
        }
    }
    return rels;
}

// The colours of the legacy palette that indexed colours refer to.
const quint32 kIndexedColors[64] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x000000, 0xFFFFFF, 0xFF0000,
    0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080,
    0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080,
    0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99,
    0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99, 0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699,
    0x969696, 0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,
};

XlsxColor readColor(const QXmlStreamReader &xml, const QList<XlsxColor> &theme)
{
    const QStringView rgb = attr(xml, QLatin1StringView("rgb"));
    XlsxColor color = -1;
    if (!rgb.isNull()) {
        bool ok = false;
        const uint v = rgb.toUInt(&ok, 16);
        if (ok)
            color = v & 0xFFFFFF;
    } else if (hasAttr(xml, QLatin1StringView("indexed"))) {
        const int i = attr(xml, QLatin1StringView("indexed")).toInt();
        if (i >= 0 && i < 64)
            color = kIndexedColors[i];
    } else if (hasAttr(xml, QLatin1StringView("theme"))) {
        const int i = attr(xml, QLatin1StringView("theme")).toInt();
        if (i >= 0 && i < theme.size())
            color = theme[i];
    }
    const QStringView tintText = attr(xml, QLatin1StringView("tint"));
    if (color >= 0 && !tintText.isNull()) {
        const double tint = tintText.toDouble();
        QColor c = QColor::fromRgb(QRgb(color));
        float h, s, l;
        c.getHslF(&h, &s, &l);
        l = tint < 0 ? float(l * (1 + tint)) : float(l * (1 - tint) + tint);
        c = QColor::fromHslF(h, s, std::clamp(l, 0.0f, 1.0f));
        color = XlsxColor(c.rgb() & 0xFFFFFF);
    }
    return color;
}

int borderStyle(QStringView name)
{
    static const char *const names[] = {"none",         "thin",          "medium",     "dashed",
                                        "dotted",       "thick",         "double",     "hair",
                                        "mediumDashed", "dashDot",       "mediumDashDot", "dashDotDot",
                                        "mediumDashDotDot", "slantDashDot"};
    for (int i = 0; i < int(std::size(names)); ++i) {
        if (name == QLatin1String(names[i]))
            return i;
    }
    return 0;
}

int patternType(QStringView name)
{
    static const char *const names[] = {"none",           "solid",          "mediumGray",   "darkGray",
                                        "lightGray",      "darkHorizontal", "darkVertical", "darkDown",
                                        "darkUp",         "darkGrid",       "darkTrellis",  "lightHorizontal",
                                        "lightVertical",  "lightDown",      "lightUp",      "lightGrid",
                                        "lightTrellis",   "gray125",        "gray0625"};
    for (int i = 0; i < int(std::size(names)); ++i) {
        if (name == QLatin1String(names[i]))
            return i;
    }
    return 0;
}

int horizontalAlignment(QStringView name)
{
    static const char *const names[] = {"general", "left", "center", "right", "fill", "justify", "centerContinuous",
                                        "distributed"};
    for (int i = 0; i < int(std::size(names)); ++i) {
        if (name == QLatin1String(names[i]))
            return i;
    }
    return 0;
}

int verticalAlignment(QStringView name)
{
    // libxlsxwriter's numbering: 8 top, 9 bottom, 10 centre, 11 justify, 12 distributed.
    if (name == QLatin1String("top"))
        return 8;
    if (name == QLatin1String("bottom"))
        return 9;
    if (name == QLatin1String("center"))
        return 10;
    if (name == QLatin1String("justify"))
        return 11;
    if (name == QLatin1String("distributed"))
        return 12;
    return 0;
}

struct FontPart {
    QString name;
    double size = 0;
    bool bold = false, italic = false, strike = false;
    int underline = 0, script = 0;
    XlsxColor color = -1;
};
struct FillPart {
    int pattern = 0;
    XlsxColor fg = -1, bg = -1;
};
struct BorderPart {
    int left = 0, right = 0, top = 0, bottom = 0, diagonal = 0, diagonalType = 0;
    XlsxColor leftColor = -1, rightColor = -1, topColor = -1, bottomColor = -1, diagonalColor = -1;
};

FontPart readFont(QXmlStreamReader &xml, const QList<XlsxColor> &theme)
{
    FontPart f;
    while (xml.readNextStartElement()) {
        const QStringView n = xml.name();
        const QStringView val = attr(xml, QLatin1StringView("val"));
        if (n == QLatin1String("b"))
            f.bold = flagValue(val, true);
        else if (n == QLatin1String("i"))
            f.italic = flagValue(val, true);
        else if (n == QLatin1String("strike"))
            f.strike = flagValue(val, true);
        else if (n == QLatin1String("u")) {
            if (val.isNull() || val == QLatin1String("single"))
                f.underline = 1;
            else if (val == QLatin1String("double"))
                f.underline = 2;
            else if (val == QLatin1String("singleAccounting"))
                f.underline = 3;
            else if (val == QLatin1String("doubleAccounting"))
                f.underline = 4;
        } else if (n == QLatin1String("vertAlign")) {
            f.script = val == QLatin1String("superscript") ? 1 : val == QLatin1String("subscript") ? 2 : 0;
        } else if (n == QLatin1String("sz")) {
            f.size = val.toDouble();
        } else if (n == QLatin1String("name") || n == QLatin1String("rFont")) {
            f.name = val.toString();
        } else if (n == QLatin1String("color")) {
            // The theme's text colour without a tint is the automatic font colour.
            const bool automatic = attr(xml, QLatin1StringView("theme")) == QLatin1String("1")
                && !hasAttr(xml, QLatin1StringView("tint"));
            f.color = automatic ? -1 : readColor(xml, theme);
        }
        xml.skipCurrentElement();
    }
    return f;
}

FillPart readFill(QXmlStreamReader &xml, const QList<XlsxColor> &theme)
{
    FillPart f;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("patternFill")) {
            f.pattern = patternType(attr(xml, QLatin1StringView("patternType")));
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("fgColor"))
                    f.fg = readColor(xml, theme);
                else if (xml.name() == QLatin1String("bgColor"))
                    f.bg = readColor(xml, theme);
                xml.skipCurrentElement();
            }
        } else {
            xml.skipCurrentElement(); // gradient fills are not carried
        }
    }
    return f;
}

BorderPart readBorder(QXmlStreamReader &xml, const QList<XlsxColor> &theme)
{
    BorderPart b;
    const bool up = flagValue(attr(xml, QLatin1StringView("diagonalUp")), false);
    const bool down = flagValue(attr(xml, QLatin1StringView("diagonalDown")), false);
    b.diagonalType = (up ? 1 : 0) | (down ? 2 : 0);
    while (xml.readNextStartElement()) {
        const QStringView n = xml.name();
        int *style = nullptr;
        XlsxColor *color = nullptr;
        if (n == QLatin1String("left") || n == QLatin1String("start")) {
            style = &b.left;
            color = &b.leftColor;
        } else if (n == QLatin1String("right") || n == QLatin1String("end")) {
            style = &b.right;
            color = &b.rightColor;
        } else if (n == QLatin1String("top")) {
            style = &b.top;
            color = &b.topColor;
        } else if (n == QLatin1String("bottom")) {
            style = &b.bottom;
            color = &b.bottomColor;
        } else if (n == QLatin1String("diagonal")) {
            style = &b.diagonal;
            color = &b.diagonalColor;
        }
        if (!style) {
            xml.skipCurrentElement();
            continue;
        }
        *style = borderStyle(attr(xml, QLatin1StringView("style")));
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("color"))
                *color = readColor(xml, theme);
            xml.skipCurrentElement();
        }
    }
    return b;
}

// ---------------------------------------------------------------------------------------------------------------
// Fast reading of the large parts

// The sheet data and the shared strings can hold millions of elements of a simple, regular form. They are read
// by this small scanner over the UTF-8 bytes: start and end tags with their local names (any namespace prefix
// dropped) and attributes, and the text between tags; comments, processing instructions and declarations are
// skipped, CDATA sections are text.
struct XmlAttribute {
    QByteArrayView name;
    QByteArrayView value; // undecoded; the attributes read here hold no entities but in free text
};

class XmlAttributes {
public:
    QByteArrayView value(QByteArrayView name) const
    {
        for (int i = 0; i < m_count; ++i) {
            if (m_items[i].name == name)
                return m_items[i].value;
        }
        return {};
    }
    bool has(QByteArrayView name) const { return value(name).data() != nullptr; }
    void clear() { m_count = 0; }
    void add(QByteArrayView name, QByteArrayView value)
    {
        if (m_count < int(std::size(m_items)))
            m_items[m_count++] = {name, value};
    }

private:
    XmlAttribute m_items[16];
    int m_count = 0;
};

QByteArrayView localName(QByteArrayView name)
{
    const qsizetype colon = name.lastIndexOf(':');
    return colon < 0 ? name : name.sliced(colon + 1);
}

// Appends text with its entity and character references resolved.
void appendDecoded(QByteArray &out, const char *b, const char *e)
{
    while (b < e) {
        const char *amp = static_cast<const char *>(memchr(b, '&', size_t(e - b)));
        if (!amp) {
            out.append(b, e - b);
            return;
        }
        out.append(b, amp - b);
        const char *semi = static_cast<const char *>(memchr(amp, ';', size_t(e - amp)));
        if (!semi || semi - amp > 12) {
            out.append('&');
            b = amp + 1;
            continue;
        }
        const QByteArrayView ref(amp + 1, semi - amp - 1);
        if (ref == "amp")
            out.append('&');
        else if (ref == "lt")
            out.append('<');
        else if (ref == "gt")
            out.append('>');
        else if (ref == "quot")
            out.append('"');
        else if (ref == "apos")
            out.append('\'');
        else if (ref.startsWith('#')) {
            bool ok = false;
            const uint code = ref.startsWith("#x") ? QByteArray(ref.sliced(2).toByteArray()).toUInt(&ok, 16) : QByteArray(ref.sliced(1).toByteArray()).toUInt(&ok, 10);
            if (ok && code > 0 && code <= 0x10FFFF) {
                const char32_t c = char32_t(code);
                out.append(QString::fromUcs4(&c, 1).toUtf8());
            }
        } else {
            out.append(amp, semi - amp + 1);
        }
        b = semi + 1;
    }
}

// Calls start(name, attributes, selfClosing), end(name) and text(begin, end) for the document's content; a
// handler returning false from start stops the scan. False when the document is not well formed.
template <typename Start, typename End, typename Text>
bool scanXml(const QByteArray &xml, Start start, End end, Text text)
{
    const char *p = xml.constData();
    const char *const stop = p + xml.size();
    XmlAttributes attrs;
    while (p < stop) {
        const char *lt = static_cast<const char *>(memchr(p, '<', size_t(stop - p)));
        if (!lt)
            lt = stop;
        if (lt > p)
            text(p, lt);
        if (lt == stop)
            break;
        p = lt + 1;
        if (p >= stop)
            return false;
        if (*p == '?' || *p == '!') {
            if (stop - p >= 8 && memcmp(p, "![CDATA[", 8) == 0) {
                const QByteArrayView rest(p + 8, stop - p - 8);
                const qsizetype close = rest.indexOf("]]>");
                if (close < 0)
                    return false;
                // CDATA is text as it stands: pass it on with its characters escaped.
                QByteArray raw = rest.first(close).toByteArray();
                raw.replace('&', "&amp;").replace('<', "&lt;");
                text(raw.constData(), raw.constData() + raw.size());
                p = p + 8 + close + 3;
            } else if (stop - p >= 3 && memcmp(p, "!--", 3) == 0) {
                const qsizetype close = QByteArrayView(p + 3, stop - p - 3).indexOf("-->");
                if (close < 0)
                    return false;
                p = p + 3 + close + 3;
            } else {
                const char *gt = static_cast<const char *>(memchr(p, '>', size_t(stop - p)));
                if (!gt)
                    return false;
                p = gt + 1;
            }
            continue;
        }
        const bool closing = *p == '/';
        if (closing)
            ++p;
        const char *nameStart = p;
        while (p < stop && *p != '>' && *p != '/' && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
            ++p;
        const QByteArrayView name = localName(QByteArrayView(nameStart, p - nameStart));
        attrs.clear();
        bool selfClosing = false;
        for (;;) {
            while (p < stop && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
                ++p;
            if (p >= stop)
                return false;
            if (*p == '>') {
                ++p;
                break;
            }
            if (*p == '/') {
                selfClosing = true;
                ++p;
                continue;
            }
            const char *attrStart = p;
            while (p < stop && *p != '=' && *p != ' ' && *p != '>' && *p != '/')
                ++p;
            const QByteArrayView attrName = localName(QByteArrayView(attrStart, p - attrStart));
            while (p < stop && (*p == ' ' || *p == '='))
                ++p;
            if (p >= stop || (*p != '"' && *p != '\''))
                return false;
            const char quote = *p++;
            const char *valueEnd = static_cast<const char *>(memchr(p, quote, size_t(stop - p)));
            if (!valueEnd)
                return false;
            attrs.add(attrName, QByteArrayView(p, valueEnd - p));
            p = valueEnd + 1;
        }
        if (closing) {
            end(name);
        } else {
            if (!start(name, attrs, selfClosing))
                return true;
            if (selfClosing)
                end(name);
        }
    }
    return true;
}

// XML as UTF-8: a part stored as UTF-16 is converted.
QByteArray asUtf8(const QByteArray &xml)
{
    if (xml.startsWith("\xFF\xFE") || xml.startsWith("\xFE\xFF")) {
        auto decode = QStringDecoder(xml.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        return QString(decode(xml.mid(2))).toUtf8();
    }
    if (xml.startsWith("\xEF\xBB\xBF"))
        return xml.mid(3);
    return xml;
}

int toInt(QByteArrayView v, int fallback = 0)
{
    int out = fallback;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), out);
    return r.ec == std::errc() ? out : fallback;
}

double toDouble(QByteArrayView v)
{
    double out = 0;
    const char *b = v.data();
    const char *e = b + v.size();
    while (b < e && (*b == ' ' || *b == '+'))
        ++b;
    std::from_chars(b, e, out);
    return out;
}

bool flagValue(QByteArrayView v, bool absent)
{
    if (v.data() == nullptr)
        return absent;
    return !(v == "0" || v == "false");
}

bool parseCellRef(QByteArrayView ref, int *row, int *col)
{
    int c = 0;
    qsizetype i = 0;
    const qsizetype n = ref.size();
    while (i < n && ref[i] >= 'A' && ref[i] <= 'Z') {
        c = c * 26 + (ref[i] - 'A' + 1);
        ++i;
    }
    int r = 0;
    const qsizetype digits = i;
    while (i < n && ref[i] >= '0' && ref[i] <= '9') {
        r = r * 10 + (ref[i] - '0');
        if (r > 1048576)
            return false;
        ++i;
    }
    if (i == 0 || i == digits || i != n || c > 16384 || r < 1)
        return false;
    *row = r - 1;
    *col = c - 1;
    return true;
}

// Collects the text of a string item (<si> of the shared strings, <is> of a cell): the <t> texts, plain or in
// rich-text runs, without those of the phonetic guide.
class StringItemText {
public:
    void begin()
    {
        m_text.clear();
        m_inT = false;
        m_phonetic = 0;
    }
    void start(QByteArrayView name)
    {
        if (name == "t")
            m_inT = m_phonetic == 0;
        else if (name == "rPh")
            ++m_phonetic;
    }
    void end(QByteArrayView name)
    {
        if (name == "t")
            m_inT = false;
        else if (name == "rPh" && m_phonetic > 0)
            --m_phonetic;
    }
    void text(const char *b, const char *e)
    {
        if (m_inT)
            appendDecoded(m_text, b, e);
    }
    QString result() const { return decodeEscapes(QString::fromUtf8(m_text)); }

private:
    QByteArray m_text;
    bool m_inT = false;
    int m_phonetic = 0;
};

template <typename T, typename F> QList<T> readList(QXmlStreamReader &xml, QLatin1StringView item, F readOne)
{
    QList<T> out;
    while (xml.readNextStartElement()) {
        if (xml.name() == item)
            out << readOne(xml);
        else
            xml.skipCurrentElement();
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Workbook

bool XlsxWorkbookReader::open(const QString &path, QString *error)
{
    m_sheets.clear();
    m_sharedStrings.clear();
    m_styles.clear();
    m_activeSheet = 0;
    if (!m_package.open(path, error))
        return false;

    QString workbookPart = QStringLiteral("xl/workbook.xml");
    if (m_package.contains(QStringLiteral("_rels/.rels"))) {
        const QByteArray rootRels = m_package.read(QStringLiteral("_rels/.rels"), error);
        for (const Relationship &r : readRelationships(rootRels, QString())) {
            if (r.type.endsWith(kRelsOfficeDocument))
                workbookPart = r.target;
        }
    }
    if (!m_package.contains(workbookPart)) {
        *error = notAWorkbook(path);
        return false;
    }
    const QString baseDir = workbookPart.section(QLatin1Char('/'), 0, -2);
    const QString relsPart = (baseDir.isEmpty() ? QString() : baseDir + QLatin1Char('/')) + QStringLiteral("_rels/")
        + workbookPart.section(QLatin1Char('/'), -1) + QStringLiteral(".rels");
    QHash<QString, Relationship> rels;
    if (m_package.contains(relsPart))
        rels = readRelationships(m_package.read(relsPart, error), baseDir);

    const QByteArray workbook = m_package.read(workbookPart, error);
    if (workbook.isEmpty())
        return false;
    QXmlStreamReader xml(workbook);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("workbookView") && hasAttr(xml, QLatin1StringView("activeTab"))) {
            m_activeSheet = attr(xml, QLatin1StringView("activeTab")).toInt();
        } else if (xml.name() == QLatin1String("sheet")) {
            XlsxSheetEntry s;
            s.name = attr(xml, QLatin1StringView("name")).toString();
            const QStringView state = attr(xml, QLatin1StringView("state"));
            s.hidden = state == QLatin1String("hidden") || state == QLatin1String("veryHidden");
            const Relationship r = rels.value(attr(xml, QLatin1StringView("id")).toString());
            s.part = r.target;
            s.worksheet = r.type.endsWith(QLatin1String("/worksheet")) && m_package.contains(s.part);
            m_sheets << s;
        }
    }
    if (xml.hasError()) {
        *error = notAWorkbook(path);
        return false;
    }
    if (m_activeSheet < 0 || m_activeSheet >= m_sheets.size())
        m_activeSheet = 0;

    QString stylesPart, stringsPart;
    for (const Relationship &r : rels) {
        if (r.type.endsWith(QLatin1String("/styles")))
            stylesPart = r.target;
        else if (r.type.endsWith(QLatin1String("/sharedStrings")))
            stringsPart = r.target;
    }
    if (!stringsPart.isEmpty() && m_package.contains(stringsPart)) {
        const QByteArray bytes = m_package.read(stringsPart, error);
        if (bytes.isNull())
            return false;
        StringItemText item;
        bool inItem = false;
        const bool ok = scanXml(
            asUtf8(bytes),
            [&](QByteArrayView name, const XmlAttributes &, bool) {
                if (name == "si") {
                    item.begin();
                    inItem = true;
                } else if (inItem) {
                    item.start(name);
                }
                return true;
            },
            [&](QByteArrayView name) {
                if (name == "si") {
                    m_sharedStrings << item.result();
                    inItem = false;
                } else if (inItem) {
                    item.end(name);
                }
            },
            [&](const char *b, const char *e) { item.text(b, e); });
        if (!ok) {
            *error = notAWorkbook(path);
            return false;
        }
    }
    if (!stylesPart.isEmpty() && m_package.contains(stylesPart)) {
        const QByteArray bytes = m_package.read(stylesPart, error);
        if (bytes.isNull())
            return false;

        // Theme colours, for colours given as a theme index.
        QList<XlsxColor> theme;
        for (const Relationship &r : rels) {
            if (r.type.endsWith(QLatin1String("/theme")) && m_package.contains(r.target)) {
                QString ignored;
                QXmlStreamReader tx(m_package.read(r.target, &ignored));
                QHash<QString, XlsxColor> scheme;
                bool inScheme = false;
                QString slot;
                while (!tx.atEnd()) {
                    const auto t = tx.readNext();
                    if (t == QXmlStreamReader::StartElement) {
                        if (tx.name() == QLatin1String("clrScheme")) {
                            inScheme = true;
                        } else if (inScheme && (tx.name() == QLatin1String("srgbClr") || tx.name() == QLatin1String("sysClr"))) {
                            const QStringView v = tx.name() == QLatin1String("srgbClr")
                                ? attr(tx, QLatin1StringView("val"))
                                : attr(tx, QLatin1StringView("lastClr"));
                            if (!slot.isEmpty() && !scheme.contains(slot))
                                scheme.insert(slot, XlsxColor(v.toUInt(nullptr, 16)));
                        } else if (inScheme) {
                            slot = tx.name().toString();
                        }
                    } else if (t == QXmlStreamReader::EndElement && tx.name() == QLatin1String("clrScheme")) {
                        break;
                    }
                }
                for (const char *slotName : {"lt1", "dk1", "lt2", "dk2", "accent1", "accent2", "accent3", "accent4",
                                             "accent5", "accent6", "hlink", "folHlink"})
                    theme << scheme.value(QLatin1String(slotName), -1);
                break;
            }
        }

        QHash<int, QString> numFmts;
        QList<FontPart> fonts;
        QList<FillPart> fills;
        QList<BorderPart> borders;
        QXmlStreamReader st(bytes);
        if (st.readNextStartElement()) { // styleSheet
            while (st.readNextStartElement()) {
                const QStringView n = st.name();
                if (n == QLatin1String("numFmts")) {
                    while (st.readNextStartElement()) {
                        if (st.name() == QLatin1String("numFmt"))
                            numFmts.insert(attr(st, QLatin1StringView("numFmtId")).toInt(),
                                           attr(st, QLatin1StringView("formatCode")).toString());
                        st.skipCurrentElement();
                    }
                } else if (n == QLatin1String("fonts")) {
                    fonts = readList<FontPart>(st, QLatin1StringView("font"), [&](QXmlStreamReader &x) { return readFont(x, theme); });
                } else if (n == QLatin1String("fills")) {
                    fills = readList<FillPart>(st, QLatin1StringView("fill"), [&](QXmlStreamReader &x) { return readFill(x, theme); });
                } else if (n == QLatin1String("borders")) {
                    borders = readList<BorderPart>(st, QLatin1StringView("border"),
                                                   [&](QXmlStreamReader &x) { return readBorder(x, theme); });
                } else if (n == QLatin1String("cellXfs")) {
                    while (st.readNextStartElement()) {
                        if (st.name() != QLatin1String("xf")) {
                            st.skipCurrentElement();
                            continue;
                        }
                        XlsxCellStyle s;
                        const FontPart f = fonts.value(attr(st, QLatin1StringView("fontId")).toInt());
                        s.fontName = f.name;
                        s.fontSize = f.size;
                        s.bold = f.bold;
                        s.italic = f.italic;
                        s.strike = f.strike;
                        s.underline = f.underline;
                        s.script = f.script;
                        s.fontColor = f.color;
                        const FillPart fill = fills.value(attr(st, QLatin1StringView("fillId")).toInt());
                        s.pattern = fill.pattern;
                        s.fgColor = fill.fg;
                        s.bgColor = fill.bg;
                        const BorderPart b = borders.value(attr(st, QLatin1StringView("borderId")).toInt());
                        s.left = b.left;
                        s.right = b.right;
                        s.top = b.top;
                        s.bottom = b.bottom;
                        s.diagonal = b.diagonal;
                        s.diagonalType = b.diagonalType;
                        s.leftColor = b.leftColor;
                        s.rightColor = b.rightColor;
                        s.topColor = b.topColor;
                        s.bottomColor = b.bottomColor;
                        s.diagonalColor = b.diagonalColor;
                        s.numFmtId = attr(st, QLatin1StringView("numFmtId")).toInt();
                        s.numFmt = numFmts.value(s.numFmtId);
                        while (st.readNextStartElement()) {
                            if (st.name() == QLatin1String("alignment")) {
                                s.hAlign = horizontalAlignment(attr(st, QLatin1StringView("horizontal")));
                                s.vAlign = verticalAlignment(attr(st, QLatin1StringView("vertical")));
                                s.wrap = flagValue(attr(st, QLatin1StringView("wrapText")), false);
                                s.shrink = flagValue(attr(st, QLatin1StringView("shrinkToFit")), false);
                                s.indent = attr(st, QLatin1StringView("indent")).toInt();
                                const int rot = attr(st, QLatin1StringView("textRotation")).toInt();
                                s.rotation = rot == 255 ? 270 : rot > 90 ? 90 - rot : rot;
                            } else if (st.name() == QLatin1String("protection")) {
                                s.locked = flagValue(attr(st, QLatin1StringView("locked")), true);
                                s.hidden = flagValue(attr(st, QLatin1StringView("hidden")), false);
                            }
                            st.skipCurrentElement();
                        }
                        m_styles << s;
                    }
                } else {
                    st.skipCurrentElement();
                }
            }
        }
    }
    return true;
}

bool XlsxWorkbookReader::loadSheetXml(int index, QByteArray *xml, QString *error) const
{
    if (index < 0 || index >= m_sheets.size() || !m_sheets[index].worksheet) {
        *error = QStringLiteral("无法读取工作表");
        return false;
    }
    // A sheet is often read twice in a row (its layout, then its cells): the last one is kept.
    if (index != m_cachedSheet) {
        m_cachedSheet = -1;
        m_cachedXml = m_package.read(m_sheets[index].part, error);
        if (m_cachedXml.isNull())
            return false;
        m_cachedSheet = index;
    }
    *xml = m_cachedXml;
    return true;
}

namespace {

// The width the user sees from the width stored in the file, which adds the cell padding: the inverse of the
// conversion that libxlsxwriter (and Excel) apply when they store a width.
double userWidth(double stored)
{
    const int pixels = qRound(stored * 7);
    return pixels >= 12 ? (pixels - 5) / 7.0 : pixels / 12.0;
}

} // namespace

bool XlsxWorkbookReader::readSheet(int index, const SheetVisitor &visitor, QString *error, bool columnsOnly) const
{
    QByteArray bytes;
    if (!loadSheetXml(index, &bytes, error))
        return false;
    bytes = asUtf8(bytes);

    int nextRow = 0;
    int nextCol = 0;
    bool corrupt = false;
    // The cell being read.
    bool inCell = false;
    XlsxCell cell;
    QByteArray type;
    QByteArray value;
    QByteArray formula;
    bool hasValue = false;
    bool formulaStandsAlone = false;
    enum { None, Value, Formula } capture = None;
    bool inInline = false;
    StringItemText inlineText;

    auto finishCell = [&] {
        inCell = false;
        XlsxCell &c = cell;
        if (formulaStandsAlone && !formula.isEmpty())
            c.formula = QString::fromUtf8(formula);
        const QByteArrayView t(type);
        if (t.isEmpty() || t == "n") {
            if (hasValue) {
                c.type = XlsxCell::Number;
                c.number = toDouble(value);
            } else if (!c.formula.isEmpty()) {
                c.type = XlsxCell::Number;
            }
        } else if (t == "s") {
            const int i = toInt(value, -1);
            if (hasValue && i >= 0 && i < m_sharedStrings.size()) {
                c.type = XlsxCell::String;
                c.text = m_sharedStrings[i];
            }
        } else if (t == "inlineStr") {
            c.type = XlsxCell::String;
            c.text = inlineText.result();
        } else if (t == "str" || t == "d") {
            if (hasValue || !c.formula.isEmpty()) {
                c.type = XlsxCell::String;
                c.text = decodeEscapes(QString::fromUtf8(value));
            }
        } else if (t == "b") {
            if (hasValue) {
                c.type = XlsxCell::Boolean;
                c.number = value.trimmed() == "1" ? 1 : 0;
            }
        } else if (t == "e") {
            if (hasValue) {
                c.type = XlsxCell::Error;
                c.text = QString::fromUtf8(value);
            }
        }
        if (visitor.cell)
            visitor.cell(c);
    };

    const bool ok = scanXml(
        bytes,
        [&](QByteArrayView name, const XmlAttributes &a, bool) {
            if (inCell) {
                if (name == "v") {
                    capture = Value;
                    hasValue = true;
                } else if (name == "f") {
                    const QByteArrayView ft = a.value("t");
                    formulaStandsAlone = ft.data() == nullptr || ft == "normal";
                    capture = Formula;
                } else if (name == "is") {
                    inInline = true;
                    inlineText.begin();
                } else if (inInline) {
                    inlineText.start(name);
                }
                return true;
            }
            if (name == "c") {
                inCell = true;
                cell = XlsxCell();
                cell.row = nextRow - 1;
                cell.col = nextCol;
                const QByteArrayView ref = a.value("r");
                if (ref.data() && !parseCellRef(ref, &cell.row, &cell.col)) {
                    corrupt = true;
                    return false;
                }
                if (cell.row < 0) {
                    corrupt = true;
                    return false;
                }
                nextCol = cell.col + 1;
                cell.style = toInt(a.value("s"));
                type = a.value("t").toByteArray();
                value.clear();
                formula.clear();
                hasValue = false;
                formulaStandsAlone = false;
                inInline = false;
                // Only formulas that stand on their own are carried; the cells of a shared or array formula keep
                // their last values.
            } else if (name == "row") {
                XlsxRowInfo r;
                r.row = a.has("r") ? toInt(a.value("r")) - 1 : nextRow;
                nextRow = r.row + 1;
                nextCol = 0;
                if (flagValue(a.value("customHeight"), false))
                    r.height = toDouble(a.value("ht"));
                r.hidden = flagValue(a.value("hidden"), false);
                if (flagValue(a.value("customFormat"), false))
                    r.style = toInt(a.value("s"));
                if (r.row < 0) {
                    corrupt = true;
                    return false;
                }
                if (visitor.row)
                    visitor.row(r);
            } else if (name == "col") {
                XlsxColumnInfo c;
                c.first = toInt(a.value("min")) - 1;
                c.last = std::min(toInt(a.value("max")) - 1, 16383);
                if (c.first >= 0 && c.last >= c.first) {
                    if (a.has("width"))
                        c.width = userWidth(toDouble(a.value("width")));
                    c.hidden = flagValue(a.value("hidden"), false);
                    if (a.has("style"))
                        c.style = toInt(a.value("style"));
                    if (visitor.column)
                        visitor.column(c);
                }
            } else if (name == "sheetData" && columnsOnly) {
                return false;
            }
            return true;
        },
        [&](QByteArrayView name) {
            if (!inCell)
                return;
            if (name == "c") {
                finishCell();
            } else if (name == "v" || name == "f") {
                capture = None;
            } else if (name == "is") {
                inInline = false;
            } else if (inInline) {
                inlineText.end(name);
            }
        },
        [&](const char *b, const char *e) {
            if (capture == Value)
                appendDecoded(value, b, e);
            else if (capture == Formula)
                appendDecoded(formula, b, e);
            else if (inInline)
                inlineText.text(b, e);
        });
    if (!ok || corrupt) {
        *error = QStringLiteral("工作表的内容已损坏");
        return false;
    }
    return true;
}

bool XlsxWorkbookReader::readSheetLayout(int index, QList<XlsxRange> *merges, XlsxRange *used, bool *hasCells,
                                         bool *rowSettings, QString *error) const
{
    QByteArray bytes;
    if (!loadSheetXml(index, &bytes, error))
        return false;
    merges->clear();
    *hasCells = false;
    {
        const qsizetype data = std::max<qsizetype>(0, bytes.indexOf("sheetData"));
        *rowSettings = bytes.indexOf("customHeight", data) >= 0 || bytes.indexOf("hidden=", data) >= 0;
    }

    // The merged ranges follow the cells: look for them behind the last mention of the cell data.
    const qsizetype dataEnd = bytes.lastIndexOf("sheetData");
    qsizetype at = dataEnd < 0 ? 0 : dataEnd;
    while ((at = bytes.indexOf("mergeCell", at)) >= 0) {
        at += 9;
        if (at >= bytes.size() || (bytes[at] != ' ' && bytes[at] != '\t' && bytes[at] != '\n' && bytes[at] != '\r'))
            continue;
        const qsizetype close = bytes.indexOf('>', at);
        const qsizetype refAt = bytes.indexOf("ref=\"", at);
        if (close < 0 || refAt < 0 || refAt > close)
            continue;
        const qsizetype refEnd = bytes.indexOf('"', refAt + 5);
        XlsxRange r;
        if (refEnd > 0 && ParseRangeReference(QString::fromLatin1(bytes.mid(refAt + 5, refEnd - refAt - 5)), &r))
            *merges << r;
    }

    // The cells' extent. Writers record it as the dimension; where it is missing the cells are scanned.
    const qsizetype dim = bytes.indexOf("<dimension ");
    const qsizetype dataStart = bytes.indexOf("sheetData");
    if (dim >= 0 && (dataStart < 0 || dim < dataStart)) {
        const qsizetype refAt = bytes.indexOf("ref=\"", dim);
        const qsizetype refEnd = refAt < 0 ? -1 : bytes.indexOf('"', refAt + 5);
        if (refEnd > 0 && ParseRangeReference(QString::fromLatin1(bytes.mid(refAt + 5, refEnd - refAt - 5)), used)) {
            // A sheet without cells records "A1".
            *hasCells = bytes.indexOf("<c ", dataStart < 0 ? 0 : dataStart) >= 0
                || bytes.indexOf(":c ", dataStart < 0 ? 0 : dataStart) >= 0;
            return true;
        }
    }
    XlsxRange extent{INT_MAX, INT_MAX, -1, -1};
    SheetVisitor v;
    v.cell = [&](const XlsxCell &c) {
        extent.firstRow = std::min(extent.firstRow, c.row);
        extent.lastRow = std::max(extent.lastRow, c.row);
        extent.firstCol = std::min(extent.firstCol, c.col);
        extent.lastCol = std::max(extent.lastCol, c.col);
    };
    if (!readSheet(index, v, error))
        return false;
    *hasCells = extent.lastRow >= 0;
    *used = *hasCells ? extent : XlsxRange{};
    return true;
}
