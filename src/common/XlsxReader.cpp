/*
 * Reads an existing .xlsx workbook for the export. A small ZIP reader keeps the whole file in
 * memory, indexes its central directory by member name, and inflates one member at a time with
 * zlib, checking each CRC. XlsxWorkbookReader::open must succeed first: it follows the package
 * relationships to the workbook part, rejects macro-enabled, template and add-in types, and loads
 * the sheet list, raw defined names, theme colours, shared strings and cell formats once. Sheets
 * are read later on demand through loadSheetXml, which keeps the last sheet's bytes; the large
 * sheet and shared-string parts go through a byte scanner instead of QXmlStreamReader. inspect
 * collects, as bits of a 64-bit set, the kinds of content the export cannot write back, and fills
 * the per-sheet settings that sheetSettings returns; XlsxShiftFormula gives each cell of a shared
 * formula its own moved text.
 */
#include "XlsxReader.h"

#include <QByteArrayView>
#include <QColor>
#include <QDateTime>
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

// Little-endian 16-bit value at byte offset at, as ZIP records store their fields; bytes 0x50 0x4B
// give 0x4B50. The caller must make sure two bytes exist there.
quint16 u16(const QByteArray &d, qsizetype at)
{
    const auto *p = reinterpret_cast<const uchar *>(d.constData() + at);
    return quint16(p[0] | (p[1] << 8));
}

// Little-endian 32-bit value at byte offset at; the bytes 50 4B 05 06 give 0x06054b50, the ZIP
// end-of-central-directory signature. The caller must make sure four bytes exist there.
quint32 u32(const QByteArray &d, qsizetype at)
{
    const auto *p = reinterpret_cast<const uchar *>(d.constData() + at);
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

// The one message used for every structural failure, so a damaged archive and a file of another
// kind read the same to the user.
QString notAWorkbook(const QString &path)
{
    return QStringLiteral("文件“%1”不是Excel工作簿（.xlsx）文件，无法打开").arg(path);
}

} // namespace

// Loads the whole file and builds the name-to-entry index from the central directory. No member
// data is read here; read() later slices members out of m_data by their recorded offsets. The
// index is cleared first, so a failed open never leaves entries from a file opened earlier.
bool XlsxPackage::open(const QString &path, QString *error)
{
    m_entries.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法打开文件“%1”：%2").arg(path, file.errorString());
        return false;
    }
    // m_data must live as long as the package: every Entry offset points into it, and read()
    // inflates straight from its bytes.
    m_data = file.readAll();
    const QByteArray &d = m_data;

    // The end-of-directory record is in the last 64 KiB + 22 bytes (its comment may be up to 64 KiB long).
    qsizetype eocd = -1;
    // Scans backwards from the last place a 22-byte end record can start, over at most 65535 bytes
    // of archive comment. A file shorter than 22 bytes gives a negative start, the loop never runs
    // and eocd stays -1. Scanning from the end finds the record nearest the end first.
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
    // The total entry count sits at offset 10 and the central directory offset at offset 16 of the
    // end record. All-ones values mean the real numbers are in ZIP64 records, which this reader
    // does not parse, so such a file is reported as too large.
    const quint16 count = u16(d, eocd + 10);
    const quint32 dirOffset = u32(d, eocd + 16);
    if (count == 0xFFFF || dirOffset == 0xFFFFFFFFu) {
        *error = QStringLiteral("文件“%1”过大，无法读取").arg(path);
        return false;
    }
    // at is a qsizetype, so adding the 32-bit offsets and 16-bit lengths below cannot wrap before
    // the bounds checks.
    qsizetype at = dirOffset;
    for (int i = 0; i < count; ++i) {
        // A central directory header has 46 fixed bytes followed by name, extra field and comment;
        // the size check and the 0x02014b50 signature stop the walk on a truncated or misplaced
        // directory.
        if (at + 46 > d.size() || u32(d, at) != 0x02014b50u) {
            *error = notAWorkbook(path);
            return false;
        }
        Entry e;
        // Field offsets within the header follow the ZIP format: flags 8, method 10, CRC 16,
        // compressed size 20, uncompressed size 24, name/extra/comment lengths 28/30/32, local
        // header offset 42.
        const quint16 flags = u16(d, at + 8);
        e.method = u16(d, at + 10);
        e.crc = u32(d, at + 16);
        e.compressedSize = u32(d, at + 20);
        e.size = u32(d, at + 24);
        const quint16 nameLen = u16(d, at + 28);
        const quint16 extraLen = u16(d, at + 30);
        const quint16 commentLen = u16(d, at + 32);
        e.localOffset = u32(d, at + 42);
        // Only the name bytes are read from this header, so only they are bounds-checked; the
        // extra field and comment are skipped by moving at.
        if (at + 46 + nameLen > d.size()) {
            *error = notAWorkbook(path);
            return false;
        }
        // Names are always taken as UTF-8, which is how Office writes them.
        const QString name = QString::fromUtf8(d.constData() + at + 46, nameLen);
        // Bit 0 of the general-purpose flags marks an encrypted member, which cannot be inflated
        // without a password.
        if (flags & 1) {
            *error = QStringLiteral("文件“%1”已加密，无法读取").arg(path);
            return false;
        }
        // QHash::insert replaces, so when two headers carry the same name the later one is what
        // read() finds.
        m_entries.insert(name, e);
        // Moves to the next header: 46 fixed bytes plus the three variable lengths of this one.
        at += 46 + nameLen + extraLen + commentLen;
    }
    return true;
}

// Returns one member's uncompressed bytes, or an empty array with *error set. It checks the local
// header, copies stored data or inflates deflated data, and compares the CRC-32 of the result with
// the central directory's value.
QByteArray XlsxPackage::read(const QString &member, QString *error) const
{
    const auto it = m_entries.constFind(member);
    if (it == m_entries.constEnd()) {
        *error = QStringLiteral("工作簿缺少“%1”").arg(member);
        return {};
    }
    const Entry &e = *it;
    const QByteArray &d = m_data;
    // The local header is checked separately, since the central directory offset alone does not
    // prove a local header sits there; 0x04034b50 is its signature.
    const qsizetype local = e.localOffset;
    if (local + 30 > d.size() || u32(d, local) != 0x04034b50u) {
        *error = QStringLiteral("工作簿中的“%1”已损坏").arg(member);
        return {};
    }
    // Data starts after the 30-byte local header and the local name and extra field, whose lengths
    // (offsets 26 and 28) may differ from those in the central directory. Local header at 100 with
    // a 19-byte name and no extra field: data starts at 149.
    const qsizetype start = local + 30 + u16(d, local + 26) + u16(d, local + 28);
    // Keeps the whole compressed range inside the file before any byte of it is read or handed to
    // zlib.
    if (start + qsizetype(e.compressedSize) > d.size()) {
        *error = QStringLiteral("工作簿中的“%1”已损坏").arg(member);
        return {};
    }
    QByteArray out;
    if (e.method == 0) {
        out = d.mid(start, e.compressedSize);
    } else if (e.method == 8) {
        // The output buffer is sized from the declared uncompressed size; inflation must fill it
        // exactly.
        out.resize(qsizetype(e.size));
        z_stream zs{};
        // Negative window bits select raw deflate without a zlib header, which is how ZIP stores
        // method 8 data.
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) {
            *error = QStringLiteral("无法解压“%1”").arg(member);
            return {};
        }
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(d.constData() + start));
        zs.avail_in = e.compressedSize;
        zs.next_out = reinterpret_cast<Bytef *>(out.data());
        zs.avail_out = uInt(out.size());
        // All input and the whole output buffer are given at once, so a single Z_FINISH call must
        // end the stream. Data that would need more room than the declared size stops with a
        // status other than Z_STREAM_END and is reported as damaged, as is a stream that ends
        // short.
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
    // The CRC is computed over the uncompressed bytes and compared with the central directory
    // value, for stored and inflated members alike.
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
    // Accepts an optional "$" before the column letters and before the row digits, upper-case
    // letters only, and nothing after the digits. "$B$3" gives column 1 and row 2 (0-based); "b3",
    // "B0", "B" and "B3x" are rejected. The limits are 16384 columns and 1048576 rows, the sheet
    // size.
    int c = 0;
    int i = 0;
    const int n = int(ref.size());
    if (i < n && ref[i] == QLatin1Char('$'))
        ++i;
    const int letters = i;
    while (i < n && ref[i] >= QLatin1Char('A') && ref[i] <= QLatin1Char('Z')) {
        c = c * 26 + (ref[i].unicode() - 'A' + 1);
        // Checked after each letter, so a long run of letters stops before c can overflow.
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
        // Checked after each digit; r is 64-bit and stops at the first digit past the limit, so a
        // long digit run cannot overflow.
        if (r > 1048576)
            return false;
        ++i;
    }
    // Letters and digits must both be present, the digits must reach the end of the text, and row
    // 0 does not exist.
    if (i == digits || i != n || r < 1)
        return false;
    *row = int(r - 1);
    *col = c - 1;
    return true;
}

bool ParseRangeReference(QStringView ref, XlsxRange *range)
{
    // A single cell becomes a one-cell range; a pair is normalised so first is never after last:
    // "C5:A1" gives rows 0 to 4 and columns 0 to 2.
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

// Matched with endsWith against relationship types, so any namespace URI ending in this suffix
// counts as the workbook relationship.
const QString kRelsOfficeDocument = QStringLiteral("/officeDocument");

// Finds an attribute by its local name, so a prefixed attribute such as r:id matches "id". A
// missing attribute gives a null view; callers use isNull to tell it from an empty value.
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
    // A missing attribute takes the caller's default; any value other than "0" or "false" counts
    // as true, so "1", "true" and an element with no val all switch the flag on.
    if (v.isNull())
        return absent;
    return !(v == QLatin1String("0") || v == QLatin1String("false"));
}

// Excel writes characters that XML cannot carry as _xHHHH_.
QString decodeEscapes(QString text)
{
    // Most text has no "_x" at all, so the regular expression is skipped for it.
    if (!text.contains(QLatin1String("_x")))
        return text;
    static const QRegularExpression re(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        // Each escape stands for exactly one UTF-16 code unit given by four hex digits: "_x0041_"
        // becomes "A". Text that only resembles an escape, such as "_x12_", is left as it is.
        out += QChar(char16_t(m.captured(1).toUShort(nullptr, 16)));
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

// Resolves a relationship target to a package member name. A leading "/" means relative to the
// package root; otherwise the target is relative to baseDir, with "." dropped and ".." removing
// one folder. Base "xl" and target "worksheets/sheet1.xml" give "xl/worksheets/sheet1.xml";
// "../customXml/item1.xml" gives "customXml/item1.xml".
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

// Maps each relationship Id to its type and resolved member name. External targets (links to other
// files or web addresses) are skipped because they name no package member. A parse error ends the
// loop and what was read before it is returned.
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

// A colour from the attributes of a colour element (rgb, indexed, theme, tint); null views for those missing.
XlsxColor colorFrom(QStringView rgb, QStringView indexed, QStringView themeIndex, QStringView tintText,
                    const QList<XlsxColor> &theme)
{
    // Precedence is rgb, then indexed, then theme; -1 means no colour. rgb holds ARGB hex text and
    // the alpha byte is masked off, so "FF00B050" gives 0x00B050. Indexed values outside the
    // 64-entry palette and theme indexes outside the loaded theme stay -1.
    XlsxColor color = -1;
    if (!rgb.isNull()) {
        bool ok = false;
        const uint v = rgb.toUInt(&ok, 16);
        if (ok)
            color = v & 0xFFFFFF;
    } else if (!indexed.isNull()) {
        const int i = indexed.toInt();
        if (i >= 0 && i < 64)
            color = kIndexedColors[i];
    } else if (!themeIndex.isNull()) {
        const int i = themeIndex.toInt();
        if (i >= 0 && i < theme.size())
            color = theme[i];
    }
    // The tint changes only HSL lightness: a negative tint darkens towards black, a positive one
    // lightens towards white. With lightness 0.5, tint -0.25 gives 0.375 and tint 0.4 gives 0.5 *
    // 0.6 + 0.4 = 0.7.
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

XlsxColor readColor(const QXmlStreamReader &xml, const QList<XlsxColor> &theme)
{
    return colorFrom(attr(xml, QLatin1StringView("rgb")), attr(xml, QLatin1StringView("indexed")),
                     attr(xml, QLatin1StringView("theme")), attr(xml, QLatin1StringView("tint")), theme);
}

// The position in this list is the number returned for a border style, so entries must not be
// reordered; an unknown or missing name gives 0, no border.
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

// The position in this list is the fill pattern number returned; an unknown or missing pattern
// gives 0, no fill.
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

// The position in this list is the horizontal alignment number returned; a missing or unknown
// value gives 0, general.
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

// The font, fill and border entries of the styles part, collected in file order so that each cell
// format can pick its parts by index. -1 as a colour means none given or automatic.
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
    bool gradient = false;
};
struct BorderPart {
    int left = 0, right = 0, top = 0, bottom = 0, diagonal = 0, diagonalType = 0;
    XlsxColor leftColor = -1, rightColor = -1, topColor = -1, bottomColor = -1, diagonalColor = -1;
};

// Reads the children of one <font> (or a rich-text run's properties) until the font's end. Every
// child is skipped to its end after its attributes are read, so nested content cannot
// desynchronise the loop. Underline: 1 single (also with no val), 2 double, 3 and 4 the accounting
// forms.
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
            // 1 superscript, 2 subscript; "baseline" or anything else gives 0.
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

// Only patternFill is carried, with its foreground and background colours; a gradientFill only
// sets the flag so the caller can name it among the kinds that are not kept.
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
            f.gradient = xml.name() == QLatin1String("gradientFill"); // not carried
            xml.skipCurrentElement();
        }
    }
    return f;
}

// diagonalType packs the two diagonal flags as bit 1 for up and bit 2 for down, so both give 3.
// "start" and "end" are read as left and right.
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
        // Children without a side of their own, such as "vertical" and "horizontal", are skipped
        // whole.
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

// A fixed table of up to 40 attributes, filled anew for each start tag without allocating. add
// ignores attributes past the fortieth, so value() reports those as absent. The views point into
// the scanned document and are valid only during the start callback.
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
    // A present attribute with an empty value still has a non-null data pointer into the document,
    // so has() tells "x=\"\"" from no attribute at all.
    bool has(QByteArrayView name) const { return value(name).data() != nullptr; }
    void clear() { m_count = 0; }
    void add(QByteArrayView name, QByteArrayView value)
    {
        if (m_count < int(std::size(m_items)))
            m_items[m_count++] = {name, value};
    }

private:
    XmlAttribute m_items[40];
    int m_count = 0;
};

// Drops any namespace prefix: "x:row" gives "row", and "row" stays as it is.
QByteArrayView localName(QByteArrayView name)
{
    const qsizetype colon = name.lastIndexOf(':');
    return colon < 0 ? name : name.sliced(colon + 1);
}

// Appends text with its entity and character references resolved.
void appendDecoded(QByteArray &out, const char *b, const char *e)
{
    // Resolves the five predefined entities and numeric references. An "&" without a ";" within 12
    // bytes is copied as a plain "&"; an unknown named entity is copied with its "&" and ";".
    // "&#65;" and "&#x41;" both append "A"; code 0 and codes above U+10FFFF are dropped.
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
    // Walks the bytes with pointers. Text between tags is passed on undecoded, so handlers resolve
    // entities themselves; element and attribute names reach the handlers as local names. A
    // handler returning false ends the scan with a true result, so callers that stop on bad data
    // must record that themselves.
    const char *p = xml.constData();
    const char *const stop = p + xml.size();
    XmlAttributes attrs;
    while (p < stop) {
        const char *lt = static_cast<const char *>(memchr(p, '<', size_t(stop - p)));
        if (!lt)
            lt = stop;
        // Any text before the next tag is reported, whitespace between elements included; handlers
        // that only collect inside <v>, <f> or <t> ignore the rest.
        if (lt > p)
            text(p, lt);
        if (lt == stop)
            break;
        p = lt + 1;
        // A "<" as the document's last byte can start no tag, so the document is not well formed.
        if (p >= stop)
            return false;
        // "<?" starts a processing instruction or the XML declaration; "<!" starts CDATA, a
        // comment or a declaration such as DOCTYPE.
        if (*p == '?' || *p == '!') {
            if (stop - p >= 8 && memcmp(p, "![CDATA[", 8) == 0) {
                const QByteArrayView rest(p + 8, stop - p - 8);
                const qsizetype close = rest.indexOf("]]>");
                if (close < 0)
                    return false;
                // CDATA is text as it stands: pass it on with its characters escaped.
                QByteArray raw = rest.first(close).toByteArray();
                // CDATA content is literal, but text handlers decode entities; escaping "&" and
                // "<" first lets them recover it: "a<b" is sent as "a&lt;b" and decoded back to
                // "a<b". The bytes handed over live only for this call.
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
                // Other declarations and processing instructions are skipped up to the first ">".
                p = gt + 1;
            }
            continue;
        }
        const bool closing = *p == '/';
        if (closing)
            ++p;
        const char *nameStart = p;
        // The element name ends at ">", "/" or whitespace; a prefix is removed below.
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
            // An attribute name ends at "=", a space, ">" or "/".
            while (p < stop && *p != '=' && *p != ' ' && *p != '>' && *p != '/')
                ++p;
            const QByteArrayView attrName = localName(QByteArrayView(attrStart, p - attrStart));
            // Spaces and "=" are skipped together, so both a="1" and a = "1" are read.
            while (p < stop && (*p == ' ' || *p == '='))
                ++p;
            if (p >= stop || (*p != '"' && *p != '\''))
                return false;
            const char quote = *p++;
            // The value runs to the next quote of the same kind, so ">" or the other quote may
            // appear inside it.
            const char *valueEnd = static_cast<const char *>(memchr(p, quote, size_t(stop - p)));
            if (!valueEnd)
                return false;
            attrs.add(attrName, QByteArrayView(p, valueEnd - p));
            p = valueEnd + 1;
        }
        if (closing) {
            end(name);
        } else {
            // A false result from the start handler ends the scan here, and the scan still reports
            // success.
            if (!start(name, attrs, selfClosing))
                return true;
            // A self-closing element gets its end call right after its start, so handlers that
            // count depth or track open elements stay balanced.
            if (selfClosing)
                end(name);
        }
    }
    return true;
}

// XML as UTF-8: a part stored as UTF-16 is converted.
QByteArray asUtf8(const QByteArray &xml)
{
    // A UTF-16 part, recognised by its byte order mark, is converted to UTF-8 for the byte
    // scanner; a UTF-8 byte order mark is dropped so it is not reported as text before the root
    // element.
    if (xml.startsWith("\xFF\xFE") || xml.startsWith("\xFE\xFF")) {
        auto decode = QStringDecoder(xml.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        return QString(decode(xml.mid(2))).toUtf8();
    }
    if (xml.startsWith("\xEF\xBB\xBF"))
        return xml.mid(3);
    return xml;
}

// Parses leading decimal digits with an optional minus sign; an empty, null or non-numeric view
// gives the fallback. Only the leading number is read, so "12abc" gives 12, and toInt("", -1)
// gives -1.
int toInt(QByteArrayView v, int fallback = 0)
{
    int out = fallback;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), out);
    return r.ec == std::errc() ? out : fallback;
}

// std::from_chars accepts neither leading spaces nor "+", so those are skipped first; unparsable
// text leaves 0. The parse does not depend on the locale.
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
    // A null view means the attribute is absent and gives the default; any value but "0" or
    // "false" counts as true.
    if (v.data() == nullptr)
        return absent;
    return !(v == "0" || v == "false");
}

// Parses the "r" attribute of a cell as writers put it: upper-case letters, then digits, no "$".
// "AB12" gives column 27 and row 11 (0-based). Empty text, missing letters or digits, anything
// after the digits, row 0 and columns past 16384 are rejected.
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
    // Called at each <si> or <is>, so no text or phonetic nesting from the previous item leaks
    // into the next.
    void begin()
    {
        m_text.clear();
        m_inT = false;
        m_phonetic = 0;
    }
    void start(QByteArrayView name)
    {
        // A <t> collects only outside phonetic runs; the counter copes with nesting.
        // <si><r><t>ab</t></r><rPh><t>x</t></rPh></si> yields "ab".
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
    // The collected bytes are UTF-8 with entities already resolved; the _xHHHH_ escapes are
    // decoded last, after the conversion to QString.
    QString result() const { return decodeEscapes(QString::fromUtf8(m_text)); }

private:
    QByteArray m_text;
    bool m_inT = false;
    int m_phonetic = 0;
};

// Collects every child named item of the current element, skipping any other child whole. The
// reader must stand on the list element's start; on return it stands on that element's end.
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

namespace {

// The kinds of content that the export cannot write again, in the order they are named to the user.
enum Unkept : int {
    // Bit positions in the quint64 sets built by mark, in the order the names are listed to the
    // user; every value must stay below 64. The two kinds from UnkeptNamedCount on have no name of
    // their own and are turned into named kinds at the end of inspect.
    UnkeptCharts,
    UnkeptPictures,
    UnkeptShapes,
    UnkeptChartSheets,
    UnkeptMacroSheets,
    UnkeptComments,
    UnkeptHyperlinks,
    UnkeptDataValidation,
    UnkeptConditionalFormats,
    UnkeptTables,
    UnkeptFilterSort,
    UnkeptPivotTables,
    UnkeptDefinedNames,
    UnkeptExternalLinks,
    UnkeptConnections,
    UnkeptSlicers,
    UnkeptEmbeddedObjects,
    UnkeptControls,
    UnkeptSparklines,
    UnkeptMacros,
    UnkeptProtection,
    UnkeptDataTables,
    UnkeptSharedFormulas,
    UnkeptCellPictures,
    UnkeptErrorValues,
    UnkeptRichText,
    UnkeptGradientFills,
    UnkeptHeaderPictures,
    UnkeptHeaderVariants,
    UnkeptBackground,
    UnkeptScenarios,
    UnkeptConsolidation,
    UnkeptCustomViews,
    UnkeptWatches,
    UnkeptVeryHidden,
    UnkeptDate1904,
    UnkeptOther,
    UnkeptNamedCount,
    // Found on the way and named as one of the kinds above once everything is known.
    UnkeptDrawingParts = UnkeptNamedCount, // drawings: named as charts or pictures where those are found
    UnkeptLegacyDrawing,                   // old-style drawings: comments, controls or shapes
};

// Indexed by Unkept: each name must stay in the position of its kind, and a kind added before
// UnkeptNamedCount needs a name here at the same place.
const char *const kUnkeptNames[UnkeptNamedCount] = {
    "图表",
    "图片",
    "图形",
    "图表工作表",
    "宏表或对话框工作表",
    "批注",
    "超链接",
    "数据验证",
    "条件格式",
    "表格（列表）",
    "筛选或排序",
    "数据透视表",
    "定义的名称",
    "外部链接",
    "数据连接或查询",
    "切片器或日程表",
    "嵌入的对象",
    "控件",
    "迷你图",
    "宏（VBA）",
    "工作表或工作簿的保护",
    "模拟运算表",
    "无法展开的共享公式",
    "单元格中的图片或数据类型",
    "单元格中的错误值",
    "单元格内的部分文字格式",
    "渐变填充",
    "页眉页脚中的图片",
    "首页或奇偶页不同的页眉页脚",
    "工作表背景",
    "方案",
    "合并计算",
    "自定义视图",
    "监视窗口",
    "深度隐藏的工作表",
    "1904日期系统",
    "其他内容",
};

// Sets the bit of one kind; marking a kind twice changes nothing.
void mark(quint64 *set, Unkept kind)
{
    *set |= quint64(1) << kind;
}

bool marked(quint64 set, Unkept kind)
{
    return set & (quint64(1) << kind);
}

// The content type of the workbook part of a plain .xlsx; macro-enabled workbooks, templates and
// add-ins declare other types for the same part.
const QString kWorkbookContentType = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");

} // namespace

// Resets every field first, the sheet cache included, so the reader can be opened again on another
// file. After the package opens, the workbook part is found and checked, then the sheet list,
// view, names and workbook-level flags are read, and finally the theme, shared strings and cell
// formats, in that order because colours in the styles may refer to the theme.
bool XlsxWorkbookReader::open(const QString &path, QString *error)
{
    m_sheets.clear();
    m_sharedStrings.clear();
    m_styles.clear();
    m_activeSheet = 0;
    m_path = path;
    m_theme.clear();
    m_bookUnkept = 0;
    m_rawNames.clear();
    m_names.clear();
    m_settings.clear();
    m_cachedSheet = -1;
    m_cachedXml.clear();
    if (!m_package.open(path, error))
        return false;
    m_members = m_package.members();

    // The conventional location, used when the package has no root relationships.
    QString workbookPart = QStringLiteral("xl/workbook.xml");
    if (m_package.contains(QStringLiteral("_rels/.rels"))) {
        const QByteArray rootRels = m_package.read(QStringLiteral("_rels/.rels"), error);
        // The target of the officeDocument relationship names the workbook part; when several
        // exist, the last one read is used.
        for (const Relationship &r : readRelationships(rootRels, QString())) {
            if (r.type.endsWith(kRelsOfficeDocument))
                workbookPart = r.target;
        }
    }
    if (!m_package.contains(workbookPart)) {
        *error = notAWorkbook(path);
        return false;
    }
    // Only a plain workbook can be written again under its name: Excel opens no macro-enabled workbook, template
    // or add-in whose content is that of a plain workbook.
    if (m_package.contains(QStringLiteral("[Content_Types].xml"))) {
        QString ignored;
        // Errors in reading the content types are ignored here; the check only refuses a workbook
        // whose own part declares a different type.
        QXmlStreamReader types(m_package.read(QStringLiteral("[Content_Types].xml"), &ignored));
        while (!types.atEnd()) {
            if (types.readNext() == QXmlStreamReader::StartElement && types.name() == QLatin1String("Override")
                && attr(types, QLatin1StringView("PartName")) == QString(QLatin1Char('/') + workbookPart)) {
                const QString type = attr(types, QLatin1StringView("ContentType")).toString();
                // A missing or empty content type lets the file through.
                if (!type.isEmpty() && type != kWorkbookContentType) {
                    *error = QStringLiteral("文件“%1”是启用宏的工作簿、模板或加载项，不能输出到这个文件，请选择一个普通的Excel工作簿（.xlsx）")
                                 .arg(path);
                    return false;
                }
            }
        }
    }
    // The workbook's folder: "xl/workbook.xml" gives "xl", and relsPart becomes
    // "xl/_rels/workbook.xml.rels". A workbook at the root gives an empty folder and
    // "_rels/workbook.xml.rels".
    const QString baseDir = workbookPart.section(QLatin1Char('/'), 0, -2);
    m_baseDir = baseDir;
    const QString relsPart = (baseDir.isEmpty() ? QString() : baseDir + QLatin1Char('/')) + QStringLiteral("_rels/")
        + workbookPart.section(QLatin1Char('/'), -1) + QStringLiteral(".rels");
    QHash<QString, Relationship> rels;
    if (m_package.contains(relsPart))
        rels = readRelationships(m_package.read(relsPart, error), baseDir);

    const QByteArray workbook = m_package.read(workbookPart, error);
    // An empty workbook part cannot describe any sheet, so it ends the open.
    if (workbook.isEmpty())
        return false;
    QXmlStreamReader xml(workbook);
    bool firstView = true;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        if (name == QLatin1String("workbookView")) {
            // Only the first workbookView's active tab is used; later views leave it alone.
            if (firstView && hasAttr(xml, QLatin1StringView("activeTab")))
                m_activeSheet = attr(xml, QLatin1StringView("activeTab")).toInt();
            firstView = false;
        } else if (name == QLatin1String("sheet")) {
            XlsxSheetEntry s;
            s.name = attr(xml, QLatin1StringView("name")).toString();
            const QStringView state = attr(xml, QLatin1StringView("state"));
            // Both hidden states are reported as hidden; a very hidden sheet is also marked
            // because the writer cannot give that state.
            s.hidden = state == QLatin1String("hidden") || state == QLatin1String("veryHidden");
            if (state == QLatin1String("veryHidden"))
                mark(&m_bookUnkept, UnkeptVeryHidden);
            // attr matches local names, so the relationship attribute r:id is found as "id". A
            // missing or unknown id gives an empty relationship and so no worksheet.
            const Relationship r = rels.value(attr(xml, QLatin1StringView("id")).toString());
            s.part = r.target;
            // Sheets that are not worksheets stay in the list, so list positions keep matching
            // activeTab and the localSheetId of defined names.
            s.worksheet = r.type.endsWith(QLatin1String("/worksheet")) && m_package.contains(s.part);
            if (r.type.endsWith(QLatin1String("/chartsheet")))
                mark(&m_bookUnkept, UnkeptChartSheets);
            else if (r.type.endsWith(QLatin1String("/dialogsheet")) || r.type.endsWith(QLatin1String("Macrosheet")))
                mark(&m_bookUnkept, UnkeptMacroSheets);
            else if (!s.worksheet)
                mark(&m_bookUnkept, UnkeptOther);
            m_sheets << s;
        } else if (name == QLatin1String("workbookPr")) {
            if (flagValue(attr(xml, QLatin1StringView("date1904")), false))
                mark(&m_bookUnkept, UnkeptDate1904);
        } else if (name == QLatin1String("workbookProtection") || name == QLatin1String("fileSharing")) {
            // Only a lock or a password protects anything; some writers put the element in empty.
            for (const QXmlStreamAttribute &a : xml.attributes()) {
                // "assword" catches password attributes whatever their first letter's case, such
                // as "workbookPassword" and "revisionsPassword"; "Hash" and "hash" catch the
                // hashed forms. Lock flags and readOnlyRecommended count only when set.
                const QString an = a.name().toString();
                if (an.contains(QLatin1String("assword")) || an.contains(QLatin1String("Hash"))
                    || an.contains(QLatin1String("hash"))
                    || ((an.startsWith(QLatin1String("lock")) || an == QLatin1String("readOnlyRecommended"))
                        && flagValue(a.value(), false)))
                    mark(&m_bookUnkept, UnkeptProtection);
            }
        } else if (name == QLatin1String("externalReference")) {
            mark(&m_bookUnkept, UnkeptExternalLinks);
        } else if (name == QLatin1String("pivotCache")) {
            mark(&m_bookUnkept, UnkeptPivotTables);
        } else if (name == QLatin1String("customWorkbookView")) {
            mark(&m_bookUnkept, UnkeptCustomViews);
        } else if (name == QLatin1String("slicerCache") || name == QLatin1String("timelineCacheRef")) {
            mark(&m_bookUnkept, UnkeptSlicers);
        } else if (name == QLatin1String("dataModel")) {
            mark(&m_bookUnkept, UnkeptConnections);
        } else if (name == QLatin1String("definedName")) {
            RawName n;
            n.name = attr(xml, QLatin1StringView("name")).toString();
            const QStringView scope = attr(xml, QLatin1StringView("localSheetId"));
            // No localSheetId means a name of the whole workbook, kept as -1.
            n.sheet = scope.isNull() ? -1 : scope.toInt();
            for (const QXmlStreamAttribute &a : xml.attributes()) {
                // A name stops being plain when it is hidden or carries any attribute besides its
                // name and scope, such as a comment or a function flag.
                const QStringView an = a.name();
                if (an == QLatin1String("hidden") ? flagValue(a.value(), false)
                                                   : an != QLatin1String("name") && an != QLatin1String("localSheetId"))
                    n.plain = false;
            }
            // Reads the formula text and leaves the reader on the element's end, so the loop
            // continues after it.
            n.formula = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            m_rawNames << n;
        }
    }
    if (xml.hasError()) {
        *error = notAWorkbook(path);
        return false;
    }
    // An active tab outside the sheet list falls back to the first sheet.
    if (m_activeSheet < 0 || m_activeSheet >= m_sheets.size())
        m_activeSheet = 0;

    QString stylesPart, stringsPart;
    // The styles and shared strings parts are found by the ending of their relationship type, not
    // by fixed member names.
    for (const Relationship &r : rels) {
        if (r.type.endsWith(QLatin1String("/styles")))
            stylesPart = r.target;
        else if (r.type.endsWith(QLatin1String("/sharedStrings")))
            stringsPart = r.target;
    }
    // Theme colours, for colours given as a theme index.
    for (const Relationship &r : rels) {
        // Only the first theme relationship whose part exists is read.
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
                        // A slot such as dk1 holds either an sRGB colour, read from val, or a
                        // system colour, read from its lastClr value.
                        const QStringView v = tx.name() == QLatin1String("srgbClr")
                            ? attr(tx, QLatin1StringView("val"))
                            : attr(tx, QLatin1StringView("lastClr"));
                        // Only the first colour of each slot is kept, and a colour seen before any
                        // slot name is ignored.
                        if (!slot.isEmpty() && !scheme.contains(slot))
                            scheme.insert(slot, XlsxColor(v.toUInt(nullptr, 16)));
                    } else if (inScheme) {
                        // Any other element inside the scheme names the slot for the colour that
                        // follows it.
                        slot = tx.name().toString();
                    }
                } else if (t == QXmlStreamReader::EndElement && tx.name() == QLatin1String("clrScheme")) {
                    break;
                }
            }
            // Theme colour indexes list lt1 before dk1 and lt2 before dk2, so index 1 is dk1, as
            // readFont's automatic-colour test expects. A slot the theme lacks becomes -1, no
            // colour.
            for (const char *slotName : {"lt1", "dk1", "lt2", "dk2", "accent1", "accent2", "accent3", "accent4",
                                         "accent5", "accent6", "hlink", "folHlink"})
                m_theme << scheme.value(QLatin1String(slotName), -1);
            break;
        }
    }

    // Shared strings are appended in document order, so a cell's "s" value is a direct index into
    // m_sharedStrings.
    if (!stringsPart.isEmpty() && m_package.contains(stringsPart)) {
        const QByteArray bytes = m_package.read(stringsPart, error);
        // A null result means the member could not be read; read() has already set the message.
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
                    // A run with a font of its own: formats inside the text, which the writer cannot give.
                    if (name == "rPr")
                        mark(&m_bookUnkept, UnkeptRichText);
                    // All elements inside an item go to the collector, which tracks <t> and
                    // phonetic runs itself.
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
        // A scan that fails on malformed XML is reported as not a workbook.
        if (!ok) {
            *error = notAWorkbook(path);
            return false;
        }
    }
    if (!stylesPart.isEmpty() && m_package.contains(stylesPart)) {
        const QByteArray bytes = m_package.read(stylesPart, error);
        if (bytes.isNull())
            return false;

        // The styles part is small, so it is read with QXmlStreamReader; the fonts, fills and
        // borders lists come before cellXfs in the styles schema, so they are filled when the
        // formats refer to them.
        const QList<XlsxColor> &theme = m_theme;
        QHash<int, QString> numFmts;
        QList<FontPart> fonts;
        QList<FillPart> fills;
        QList<BorderPart> borders;
        QXmlStreamReader st(bytes);
        // The first start element is the root, styleSheet; its children are handled in turn below.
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
                        // An id that is missing or out of range gives a default part through
                        // QList::value: no font name, no fill, no borders.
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
                        if (fill.gradient)
                            mark(&m_bookUnkept, UnkeptGradientFills);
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
                                // 0 to 90 are rising angles, 91 to 180 are stored as 90 plus the
                                // falling angle and become negative: 135 gives -45. 255 marks
                                // vertical stacked text and is passed on as 270.
                                s.rotation = rot == 255 ? 270 : rot > 90 ? 90 - rot : rot;
                            } else if (st.name() == QLatin1String("protection")) {
                                // Cells are locked unless the format says otherwise; hidden
                                // defaults to off.
                                s.locked = flagValue(attr(st, QLatin1StringView("locked")), true);
                                s.hidden = flagValue(attr(st, QLatin1StringView("hidden")), false);
                            }
                            st.skipCurrentElement();
                        }
                        // Formats are kept in cellXfs order, so a cell's "s" attribute indexes
                        // m_styles directly.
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
    // Only worksheets have a sheet part that can be read; chart and macro sheets are refused here.
    if (index < 0 || index >= m_sheets.size() || !m_sheets[index].worksheet) {
        *error = QStringLiteral("无法读取工作表");
        return false;
    }
    // A sheet is often read twice in a row (its layout, then its cells): the last one is kept.
    if (index != m_cachedSheet) {
        // The cache index is cleared before the read, so a failed read never leaves the old index
        // paired with new or empty bytes.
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
    // The stored width times 7 gives pixels at the default font; wide columns lose 5 pixels of
    // padding, narrow ones are scaled down. Stored 9.140625 gives 64 pixels and (64 - 5) / 7 =
    // 8.43; stored 1 gives 7 pixels and 7 / 12 = 0.58.
    const int pixels = qRound(stored * 7);
    return pixels >= 12 ? (pixels - 5) / 7.0 : pixels / 12.0;
}

} // namespace

// One pass of the byte scanner over the sheet reports rows, columns and cells to the visitor's
// callbacks in document order. Per-cell state is gathered between <c> and </c> and turned into an
// XlsxCell by finishCell. With columnsOnly the scan stops at <sheetData>, after all column
// callbacks.
bool XlsxWorkbookReader::readSheet(int index, const SheetVisitor &visitor, QString *error, bool columnsOnly) const
{
    QByteArray bytes;
    if (!loadSheetXml(index, &bytes, error))
        return false;
    // The byte scanner needs UTF-8; a sheet stored as UTF-16 is converted first.
    bytes = asUtf8(bytes);

    // Positions for rows and cells written without an "r" attribute: a row follows the previous
    // row, a cell the previous cell of its row.
    int nextRow = 0;
    int nextCol = 0;
    bool corrupt = false;

    // The columns without a width of their own take the sheet's default width where the sheet has one; they are
    // reported with it once the columns have been read, as the writer knows no default width.
    double defaultWidth = -1;
    // The column ranges that were reported with a width, so finishColumns only fills the gaps
    // between them.
    std::vector<std::pair<int, int>> widthColumns;
    bool columnsDone = false;
    // Runs once, at </cols>, at <sheetData> or after the scan, whichever comes first. The default
    // width is reported for every column range not already reported with a width. With width
    // ranges (2,3) and (6,6) the gaps 0-1, 4-5 and 7-16383 get the default width.
    auto finishColumns = [&] {
        if (columnsDone)
            return;
        columnsDone = true;
        if (defaultWidth < 0 || !visitor.column)
            return;
        std::sort(widthColumns.begin(), widthColumns.end());
        auto gap = [&](int first, int last) {
            if (first > last)
                return;
            XlsxColumnInfo c;
            c.first = first;
            c.last = last;
            c.width = defaultWidth;
            visitor.column(c);
        };
        int from = 0;
        for (const auto &[first, last] : widthColumns) {
            gap(from, first - 1);
            // max keeps from moving forward when ranges overlap, so no gap is reported twice.
            from = std::max(from, last + 1);
        }
        gap(from, 16383);
    };

    // The cell being read.
    bool inCell = false;
    XlsxCell cell;
    QByteArray type;
    QByteArray value;
    QByteArray formula;
    bool hasValue = false;
    bool cellMetadata = false;
    enum class FormulaType { None, Own, Shared, DataTable } formulaType = FormulaType::None;
    int sharedIndex = -1;
    enum { CaptureNone, CaptureValue, CaptureFormula } capture = CaptureNone;
    bool inInline = false;
    StringItemText inlineText;
    // The formulas of shared formulas by their index, with the cell they are written for; the other cells of a
    // shared formula get it moved to their place.
    struct SharedFormula {
        QString formula;
        int row;
        int col;
    };
    QHash<int, SharedFormula> shared;

    // Ends the current cell. A shared formula's first cell stores its text under the shared index;
    // each later cell of that index gets the text moved by its offset from that first cell. With
    // "A1*2" written at B2, cell B4 gets "A3*2".
    auto finishCell = [&] {
        inCell = false;
        XlsxCell &c = cell;
        if (formulaType == FormulaType::Own) {
            c.formula = QString::fromUtf8(formula);
        } else if (formulaType == FormulaType::Shared) {
            if (!formula.isEmpty()) {
                c.formula = QString::fromUtf8(formula);
                shared.insert(sharedIndex, {c.formula, c.row, c.col});
            } else if (const auto it = shared.constFind(sharedIndex); it != shared.constEnd()) {
                c.formula = XlsxShiftFormula(it->formula, c.row - it->row, c.col - it->col);
            }
        }
        // The cells of a data table keep their values.
        if (c.formula.isEmpty())
            c.formulaKind = XlsxCell::SingleCell;
        const QByteArrayView t(type);
        // Absent or "n" type: numeric. A formula without a cached value still makes a number cell,
        // with the default number.
        if (t.isEmpty() || t == "n") {
            if (hasValue) {
                c.type = XlsxCell::Number;
                c.number = toDouble(value);
            } else if (!c.formula.isEmpty()) {
                c.type = XlsxCell::Number;
            }
        } else if (t == "s") {
            // A shared string index outside the table or a missing value leaves the cell's type as
            // XlsxCell() sets it.
            const int i = toInt(value, -1);
            if (hasValue && i >= 0 && i < m_sharedStrings.size()) {
                c.type = XlsxCell::String;
                c.text = m_sharedStrings[i];
            }
        } else if (t == "inlineStr") {
            c.type = XlsxCell::String;
            c.text = inlineText.result();
        } else if (t == "str") {
            if (hasValue || !c.formula.isEmpty()) {
                c.type = XlsxCell::String;
                c.text = decodeEscapes(QString::fromUtf8(value));
            }
        } else if (t == "d") {
            // A date written as text: the serial number that Excel keeps for it.
            if (hasValue) {
                // The text is read as an ISO date and time, else as a date alone at midnight.
                // "1900-03-01" counts from 1899-12-30 and gives 61; "1900-01-01" counts from
                // 1899-12-31 and gives 1; "12:00" on any day adds 0.5. Text that is no date stays
                // text.
                const QString text = QString::fromUtf8(value).trimmed();
                QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
                if (!at.isValid())
                    at = QDateTime(QDate::fromString(text, Qt::ISODate), QTime(0, 0));
                if (at.isValid()) {
                    const QDate day = at.date();
                    // Excel counts a 29 February 1900, so its numbers for the days before March 1900 are one less.
                    const QDate epoch = day < QDate(1900, 3, 1) ? QDate(1899, 12, 31) : QDate(1899, 12, 30);
                    c.type = XlsxCell::Number;
                    c.number = double(epoch.daysTo(day)) + at.time().msecsSinceStartOfDay() / 86400000.0;
                } else {
                    c.type = XlsxCell::String;
                    c.text = text;
                }
            }
        } else if (t == "b") {
            if (hasValue) {
                c.type = XlsxCell::Boolean;
                // Only "1" is true; any other value gives false.
                c.number = value.trimmed() == "1" ? 1 : 0;
            }
        } else if (t == "e") {
            if (hasValue) {
                c.type = XlsxCell::Error;
                // The error text such as "#N/A" is kept as the cell's text.
                c.text = QString::fromUtf8(value);
            }
        }
        if (visitor.cell)
            visitor.cell(c);
    };

    const bool ok = scanXml(
        bytes,
        [&](QByteArrayView name, const XmlAttributes &a, bool) {
            // Inside a cell, only <v>, <f> and <is> start something; elements inside <is> go to
            // the inline text collector.
            if (inCell) {
                if (name == "v") {
                    capture = CaptureValue;
                    hasValue = true;
                } else if (name == "f") {
                    capture = CaptureFormula;
                    const QByteArrayView ft = a.value("t");
                    // An <f> without a type or of type "normal" is the cell's own formula.
                    if (ft.data() == nullptr || ft == "normal") {
                        formulaType = FormulaType::Own;
                    } else if (ft == "shared") {
                        formulaType = FormulaType::Shared;
                        // A missing or bad "si" gives -1, an index no shared formula uses.
                        sharedIndex = toInt(a.value("si"), -1);
                    } else if (ft == "array") {
                        formulaType = FormulaType::Own;
                        // A cell with metadata ("cm") holds a dynamic array. The formula's range
                        // is kept only when it starts at this cell: "B2:B5" at B2 gives rows 1 to
                        // 4 in column 1; anything else falls back to the one cell.
                        cell.formulaKind = cellMetadata ? XlsxCell::DynamicArray : XlsxCell::Array;
                        XlsxRange r;
                        const QByteArrayView ref = a.value("ref");
                        if (ref.data() && ParseRangeReference(QString::fromLatin1(ref), &r) && r.firstRow == cell.row
                            && r.firstCol == cell.col)
                            cell.formulaRange = r;
                        else
                            cell.formulaRange = {cell.row, cell.col, cell.row, cell.col};
                    } else {
                        // Any other formula type, such as a data table, records no formula text,
                        // so the cell keeps its cached value.
                        formulaType = FormulaType::DataTable;
                    }
                } else if (name == "is") {
                    inInline = true;
                    inlineText.begin();
                } else if (inInline) {
                    inlineText.start(name);
                }
                return true;
            }
            // Each new cell resets all per-cell state; position comes from "r" when present, else
            // from the running row and column.
            if (name == "c") {
                inCell = true;
                cell = XlsxCell();
                cell.row = nextRow - 1;
                cell.col = nextCol;
                const QByteArrayView ref = a.value("r");
                // A malformed reference sets corrupt and stops the scan; the error is reported
                // after it.
                if (ref.data() && !parseCellRef(ref, &cell.row, &cell.col)) {
                    corrupt = true;
                    return false;
                }
                // A cell before any row, and without a reference, would have row -1 and is refused
                // as corrupt.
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
                cellMetadata = a.has("cm");
                formulaType = FormulaType::None;
                sharedIndex = -1;
                inInline = false;
            } else if (name == "row") {
                XlsxRowInfo r;
                // A row without "r" follows the previous one; "r" of 0 or missing digits gives a
                // negative row and is refused below.
                r.row = a.has("r") ? toInt(a.value("r")) - 1 : nextRow;
                nextRow = r.row + 1;
                nextCol = 0;
                // A height is passed on only when it is custom; otherwise it stays as XlsxRowInfo
                // sets it.
                if (flagValue(a.value("customHeight"), false))
                    r.height = toDouble(a.value("ht"));
                r.hidden = flagValue(a.value("hidden"), false);
                // A row format counts only with customFormat set; a lone "s" attribute is ignored.
                if (flagValue(a.value("customFormat"), false))
                    r.style = toInt(a.value("s"));
                // Outline levels are clamped to 0 to 7.
                r.level = std::clamp(toInt(a.value("outlineLevel")), 0, 7);
                r.collapsed = flagValue(a.value("collapsed"), false);
                if (r.row < 0) {
                    corrupt = true;
                    return false;
                }
                if (visitor.row)
                    visitor.row(r);
            } else if (name == "col") {
                XlsxColumnInfo c;
                // min and max are 1-based; max is clamped to the last column, and a range with a
                // missing or reversed bound is skipped.
                c.first = toInt(a.value("min")) - 1;
                c.last = std::min(toInt(a.value("max")) - 1, 16383);
                if (c.first >= 0 && c.last >= c.first) {
                    // A column with a width of its own is converted to the user's width; one
                    // without takes the default known so far, which the sheetFormatPr before the
                    // columns sets. Both are recorded so finishColumns does not report them again.
                    if (a.has("width")) {
                        c.width = userWidth(toDouble(a.value("width")));
                        widthColumns.emplace_back(c.first, c.last);
                    } else if (defaultWidth >= 0) {
                        c.width = defaultWidth;
                        widthColumns.emplace_back(c.first, c.last);
                    }
                    c.hidden = flagValue(a.value("hidden"), false);
                    if (a.has("style"))
                        c.style = toInt(a.value("style"));
                    c.level = std::clamp(toInt(a.value("outlineLevel")), 0, 7);
                    c.collapsed = flagValue(a.value("collapsed"), false);
                    if (visitor.column)
                        visitor.column(c);
                }
            } else if (name == "sheetFormatPr") {
                // The default width includes the cell padding like a column's width; the base width does not.
                if (a.has("defaultColWidth"))
                    defaultWidth = userWidth(toDouble(a.value("defaultColWidth")));
                else if (a.has("baseColWidth") && toInt(a.value("baseColWidth"), 8) != 8)
                    defaultWidth = toInt(a.value("baseColWidth"), 8);
            } else if (name == "sheetData") {
                finishColumns();
                // Returning false ends the scan before any cell; the result still counts as
                // success.
                if (columnsOnly)
                    return false;
            }
            return true;
        },
        [&](QByteArrayView name) {
            // Outside a cell only the end of <cols> matters, as it completes the column list.
            if (!inCell) {
                if (name == "cols")
                    finishColumns();
                return;
            }
            if (name == "c") {
                finishCell();
            } else if (name == "v" || name == "f") {
                // Text after </v> or </f> in the same cell is not added to the value or formula.
                capture = CaptureNone;
            } else if (name == "is") {
                inInline = false;
            } else if (inInline) {
                inlineText.end(name);
            }
        },
        [&](const char *b, const char *e) {
            // Text goes to the value or the formula while one is open, else to the inline string
            // collector.
            if (capture == CaptureValue)
                appendDecoded(value, b, e);
            else if (capture == CaptureFormula)
                appendDecoded(formula, b, e);
            else if (inInline)
                inlineText.text(b, e);
        });
    // A scan failure means malformed XML; corrupt means a bad reference or row number.
    if (!ok || corrupt) {
        *error = QStringLiteral("工作表的内容已损坏");
        return false;
    }
    // Sheets with neither <cols> nor <sheetData> still get their default-width columns reported.
    finishColumns();
    return true;
}

// Finds merges, the used range and whether rows carry settings by searching the bytes instead of
// parsing, falling back to a full cell scan only when the sheet has no dimension. It shares
// loadSheetXml's cache with readSheet.
bool XlsxWorkbookReader::readSheetLayout(int index, QList<XlsxRange> *merges, XlsxRange *used, bool *hasCells,
                                         bool *rowSettings, QString *error) const
{
    QByteArray bytes;
    if (!loadSheetXml(index, &bytes, error))
        return false;
    merges->clear();
    *hasCells = false;
    {
        // A byte search from the first "sheetData" on: any custom height, hidden flag or outline
        // level there means rows carry settings. Attributes of the columns, which come earlier,
        // are not counted.
        const qsizetype data = std::max<qsizetype>(0, bytes.indexOf("sheetData"));
        *rowSettings = bytes.indexOf("customHeight", data) >= 0 || bytes.indexOf("hidden=", data) >= 0
            || bytes.indexOf("outlineLevel", data) >= 0;
    }

    // The merged ranges follow the cells: look for them behind the last mention of the cell data.
    const qsizetype dataEnd = bytes.lastIndexOf("sheetData");
    qsizetype at = dataEnd < 0 ? 0 : dataEnd;
    // Starts after the last "sheetData" mention, where the merged ranges follow the cells.
    while ((at = bytes.indexOf("mergeCell", at)) >= 0) {
        at += 9;
        // "mergeCell" followed by whitespace is a <mergeCell ...> tag; the container <mergeCells
        // count=...> is followed by "s" and skipped.
        if (at >= bytes.size() || (bytes[at] != ' ' && bytes[at] != '\t' && bytes[at] != '\n' && bytes[at] != '\r'))
            continue;
        const qsizetype close = bytes.indexOf('>', at);
        const qsizetype refAt = bytes.indexOf("ref=\"", at);
        // The ref must belong to this tag, so it has to come before the tag's ">".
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
    // The dimension is used only when it comes before the cell data, where the schema puts it.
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
    // The extent starts inverted, so the first cell sets all four bounds; with no cells lastRow
    // stays -1.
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

// ---------------------------------------------------------------------------------------------------------------
// What a workbook holds besides what is carried over

namespace {

// Turns a scanner attribute into a QString and keeps a missing one null, so colorFrom can tell it
// from an empty value.
QString latin(QByteArrayView v)
{
    return v.data() ? QString::fromLatin1(v) : QString();
}

bool isAsciiLetter(QChar ch)
{
    return (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z')) || (ch >= QLatin1Char('a') && ch <= QLatin1Char('z'));
}

bool isAsciiDigit(QChar ch)
{
    return ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
}

// Splits a list of references at the commas that stand outside quoted sheet names.
QStringList splitAreas(QStringView text)
{
    // A quote toggles the quoted state, so "'My, Sheet'!$A$1,Sheet2!$B:$B" splits into two parts;
    // a doubled quote inside a name toggles twice and leaves the state as it was.
    QStringList parts;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\''))
            quoted = !quoted;
        else if (text[i] == QLatin1Char(',') && !quoted) {
            parts << text.mid(start, i - start).toString();
            start = i + 1;
        }
    }
    parts << text.mid(start).toString();
    return parts;
}

enum class AreaKind { Cells, Rows, Columns };

// One area of a print area or of print titles, with or without its sheet: "Sheet1!$A$1:$F$40", "'A b'!$1:$2",
// "Sheet1!$A:$B".
bool parseArea(QStringView text, XlsxRange *range, AreaKind *kind)
{
    // The sheet name before the last "!" is dropped and every "$" removed before the areas are
    // classified. "A:B" gives whole columns (rows 0 to 1048575), "1:2" whole rows (columns 0 to
    // 16383), anything else cells. Letters may be lower case; they are upper-cased before parsing.
    const qsizetype bang = text.lastIndexOf(QLatin1Char('!'));
    QString ref = text.mid(bang + 1).toString().trimmed();
    ref.remove(QLatin1Char('$'));
    const qsizetype colon = ref.indexOf(QLatin1Char(':'));
    const QString first = colon < 0 ? ref : ref.left(colon);
    const QString last = colon < 0 ? ref : ref.mid(colon + 1);
    auto allOf = [](const QString &s, bool (*test)(QChar)) {
        return !s.isEmpty() && std::all_of(s.begin(), s.end(), test);
    };
    if (colon >= 0 && allOf(first, isAsciiLetter) && allOf(last, isAsciiLetter)) {
        int r, c1, c2;
        if (!ParseCellReference(QString(first.toUpper() + QLatin1Char('1')), &r, &c1)
            || !ParseCellReference(QString(last.toUpper() + QLatin1Char('1')), &r, &c2))
            return false;
        *range = {0, std::min(c1, c2), 1048575, std::max(c1, c2)};
        *kind = AreaKind::Columns;
        return true;
    }
    if (colon >= 0 && allOf(first, isAsciiDigit) && allOf(last, isAsciiDigit)) {
        int c, r1, r2;
        if (!ParseCellReference(QString(QLatin1Char('A') + first), &r1, &c)
            || !ParseCellReference(QString(QLatin1Char('A') + last), &r2, &c))
            return false;
        *range = {std::min(r1, r2), 0, std::max(r1, r2), 16383};
        *kind = AreaKind::Rows;
        return true;
    }
    *kind = AreaKind::Cells;
    return ParseRangeReference(ref.toUpper(), range);
}

} // namespace

const XlsxSheetSettings &XlsxWorkbookReader::sheetSettings(int index) const
{
    // Indexes outside the settings, including every index before inspect has run, get one shared
    // default.
    static const XlsxSheetSettings none;
    return index >= 0 && index < m_settings.size() ? m_settings[index] : none;
}

// Starts from the marks made while opening, then classifies every package member, scans each
// worksheet, and checks the defined names. Drawings are then turned into named kinds, and the
// names are listed in enum order. It fills m_settings, which sheetSettings returns afterwards.
bool XlsxWorkbookReader::inspect(QStringList *unkept, QString *error)
{
    unkept->clear();
    quint64 found = m_bookUnkept;

    // The parts of the package. Those that hold no content of their own, or whose content is read, pass.
    const QString base = m_baseDir.isEmpty() ? QString() : m_baseDir + QLatin1Char('/');
    // Prefixes relative to the workbook's folder; the first match decides, so "comments" catches
    // "comments1.xml" before any other entry.
    static const struct {
        const char *prefix;
        int kind; // -1: carried over, or no content of the workbook
    } parts[] = {
        {"worksheets/", -1},        {"_rels/", -1},
        {"theme/", -1},             {"printerSettings/", -1},
        {"persons/", -1},           {"calcChain.xml", -1},
        {"metadata.xml", -1},       {"styles.xml", -1},
        {"sharedStrings.xml", -1},  {"workbook.xml", -1},
        {"drawings/", UnkeptDrawingParts}, {"charts/", UnkeptCharts},
        {"chartsheets/", UnkeptChartSheets}, {"media/", UnkeptPictures},
        {"diagrams/", UnkeptShapes},     {"ink/", UnkeptShapes},
        {"comments", UnkeptComments},    {"threadedComments/", UnkeptComments},
        {"pivotTables/", UnkeptPivotTables}, {"pivotCache/", UnkeptPivotTables},
        {"vbaProject", UnkeptMacros},    {"externalLinks/", UnkeptExternalLinks},
        {"tables/", UnkeptTables},       {"queryTables/", UnkeptConnections},
        {"connections.xml", UnkeptConnections}, {"model/", UnkeptConnections},
        {"slicers/", UnkeptSlicers},     {"slicerCaches/", UnkeptSlicers},
        {"timelines/", UnkeptSlicers},   {"timelineCaches/", UnkeptSlicers},
        {"embeddings/", UnkeptEmbeddedObjects}, {"activeX/", UnkeptControls},
        {"ctrlProps/", UnkeptControls},  {"macrosheets/", UnkeptMacroSheets},
        {"dialogsheets/", UnkeptMacroSheets}, {"richData/", UnkeptCellPictures},
    };
    static const char *const packageParts[] = {"[Content_Types].xml", "_rels/", "docProps/", "customXml/", "docMetadata/"};
    // Members outside the workbook's folder that are not package-level parts fall through as
    // UnkeptOther.
    for (const QString &member : std::as_const(m_members)) {
        if (member.endsWith(QLatin1Char('/')))
            continue; // a folder
        if (std::any_of(std::begin(packageParts), std::end(packageParts),
                        [&](const char *p) { return member.startsWith(QLatin1String(p)); }))
            continue;
        int kind = UnkeptOther;
        // VML parts are recognised by their ending wherever they are, since their folder and name
        // vary.
        if (member.endsWith(QLatin1String(".vml")) || member.endsWith(QLatin1String(".vml.rels"))) {
            kind = UnkeptLegacyDrawing; // by whatever name its writer gave it
        } else if (member.startsWith(base)) {
            const QStringView rest = QStringView(member).mid(base.size());
            for (const auto &p : parts) {
                if (rest.startsWith(QLatin1String(p.prefix))) {
                    kind = p.kind;
                    break;
                }
            }
        }
        if (kind >= 0)
            mark(&found, Unkept(kind));
    }

    // One default settings entry per sheet, so inspectSheet and inspectNames can fill them by
    // sheet index; it must be sized before either runs.
    m_settings = QList<XlsxSheetSettings>(m_sheets.size());
    for (int i = 0; i < m_sheets.size(); ++i) {
        // A worksheet whose part cannot be read or parsed ends the inspection with its message.
        if (m_sheets[i].worksheet && !inspectSheet(i, &found, error))
            return false;
    }
    inspectNames(&found);

    // Drawings are named by what they hold where that is known; an old-style drawing holds the comments, the
    // controls, or else shapes.
    if (marked(found, UnkeptDrawingParts) && !marked(found, UnkeptCharts) && !marked(found, UnkeptPictures))
        mark(&found, UnkeptShapes);
    if (marked(found, UnkeptLegacyDrawing) && !marked(found, UnkeptComments) && !marked(found, UnkeptControls)
        && !marked(found, UnkeptHeaderPictures))
        mark(&found, UnkeptShapes);
    for (int k = 0; k < UnkeptNamedCount; ++k) {
        if (marked(found, Unkept(k)))
            *unkept << QString::fromUtf8(kUnkeptNames[k]);
    }
    return true;
}

// Scans one worksheet once, tracking depth: depth 2 is a child of the worksheet, whose name is
// kept in top to route the elements below it. Settings the writer can give go into
// m_settings[index]; everything else is marked in *found.
bool XlsxWorkbookReader::inspectSheet(int index, quint64 *found, QString *error)
{
    QByteArray bytes;
    if (!loadSheetXml(index, &bytes, error))
        return false;
    bytes = asUtf8(bytes);
    XlsxSheetSettings &st = m_settings[index];

    int depth = 0;
    QByteArray top;        // the child of the worksheet being read
    bool alternate = false; // inside a choice of alternative contents, whose children count as the worksheet's
    bool firstView = true;
    // Headers and footers.
    enum { NoText, OddHeader, OddFooter, OtherHeaderFooter } headerPart = NoText;
    QByteArray headerText;
    bool differentFirst = false, differentOddEven = false;
    // Cells.
    QByteArray cellType;
    bool cellFormula = false;
    bool sharedFormula = false;
    bool formulaText = false;
    int sharedIndex = -1;
    QSet<int> sharedWritten;

    // Maps a worksheet child to a kind; children with -1 are carried over or hold nothing, and a
    // name not in the table is marked as other content.
    auto sheetChild = [&](QByteArrayView name) {
        static const struct {
            const char *name;
            int kind; // -1: carried over or no content
        } children[] = {
            {"sheetPr", -1}, {"dimension", -1}, {"sheetViews", -1}, {"sheetFormatPr", -1}, {"cols", -1},
            {"sheetData", -1}, {"sheetCalcPr", -1}, {"mergeCells", -1}, {"phoneticPr", -1}, {"printOptions", -1},
            {"pageMargins", -1}, {"pageSetup", -1}, {"headerFooter", -1}, {"rowBreaks", -1}, {"colBreaks", -1},
            {"ignoredErrors", -1}, {"extLst", -1}, {"drawing", UnkeptDrawingParts},
            {"legacyDrawing", UnkeptLegacyDrawing}, {"legacyDrawingHF", UnkeptHeaderPictures},
            {"drawingHF", UnkeptHeaderPictures}, {"picture", UnkeptBackground}, {"sheetProtection", -1},
            {"protectedRanges", UnkeptProtection}, {"scenarios", UnkeptScenarios}, {"autoFilter", UnkeptFilterSort},
            {"sortState", UnkeptFilterSort}, {"dataConsolidate", UnkeptConsolidation},
            {"customSheetViews", UnkeptCustomViews}, {"conditionalFormatting", UnkeptConditionalFormats},
            {"dataValidations", UnkeptDataValidation}, {"hyperlinks", UnkeptHyperlinks}, {"cellWatches", UnkeptWatches},
            {"oleObjects", UnkeptEmbeddedObjects}, {"controls", UnkeptControls}, {"tableParts", UnkeptTables},
        };
        for (const auto &c : children) {
            if (name == c.name) {
                if (c.kind >= 0)
                    mark(found, Unkept(c.kind));
                return;
            }
        }
        mark(found, UnkeptOther);
    };

    const bool ok = scanXml(
        bytes,
        [&](QByteArrayView name, const XmlAttributes &a, bool) {
            // Every start raises the depth and every end lowers it; self-closing elements also get
            // an end call, so the count stays balanced.
            ++depth;
            if (depth == 2) {
                top = name.toByteArray();
                if (name == "AlternateContent")
                    alternate = true;
                else
                    sheetChild(name);
                if (name == "sheetFormatPr") {
                    // The default row height counts only when it is marked custom.
                    if (flagValue(a.value("customHeight"), false) && a.has("defaultRowHeight"))
                        st.defaultRowHeight = toDouble(a.value("defaultRowHeight"));
                    st.hideUnusedRows = flagValue(a.value("zeroHeight"), false);
                } else if (name == "printOptions") {
                    st.printGridlines = flagValue(a.value("gridLines"), false);
                    st.printHeadings = flagValue(a.value("headings"), false);
                    st.centerHorizontally = flagValue(a.value("horizontalCentered"), false);
                    st.centerVertically = flagValue(a.value("verticalCentered"), false);
                } else if (name == "pageMargins") {
                    auto margin = [&](const char *key, double *to) {
                        if (a.has(key))
                            *to = toDouble(a.value(key));
                    };
                    margin("left", &st.marginLeft);
                    margin("right", &st.marginRight);
                    margin("top", &st.marginTop);
                    margin("bottom", &st.marginBottom);
                    margin("header", &st.marginHeader);
                    margin("footer", &st.marginFooter);
                } else if (name == "pageSetup") {
                    const QByteArrayView orientation = a.value("orientation");
                    st.orientation = orientation == "landscape" ? 2 : orientation == "portrait" ? 1 : 0;
                    // The paper size is kept within 0 to 255; scale defaults to 100 and both fit
                    // counts to 1 when absent.
                    st.paperSize = std::clamp(toInt(a.value("paperSize")), 0, 255);
                    st.scale = toInt(a.value("scale"), 100);
                    st.fitWidth = toInt(a.value("fitToWidth"), 1);
                    st.fitHeight = toInt(a.value("fitToHeight"), 1);
                    if (flagValue(a.value("useFirstPageNumber"), false))
                        st.firstPageNumber = toInt(a.value("firstPageNumber"), 1);
                    // Any page order other than "overThenDown" means down then over.
                    st.overThenDown = a.value("pageOrder") == "overThenDown";
                } else if (name == "sheetProtection") {
                    // Protection is on with the sheet flag; a password kept for it counts as well.
                    if (flagValue(a.value("sheet"), false) || a.has("password") || a.has("hashValue"))
                        mark(found, UnkeptProtection);
                } else if (name == "headerFooter") {
                    differentFirst = flagValue(a.value("differentFirst"), false);
                    differentOddEven = flagValue(a.value("differentOddEven"), false);
                }
                return true;
            }
            // Inside AlternateContent, depth 3 is the Choice or Fallback and depth 4 the real
            // worksheet child. Only the marks come from these; their settings are not read.
            if (depth == 4 && alternate && top == "AlternateContent") {
                sheetChild(name); // the choice's or the fallback's child
                return true;
            }
            if (top == "sheetData") {
                if (name == "c") {
                    cellType = a.value("t").toByteArray();
                    cellFormula = false;
                    // "vm" links a cell to value metadata, used for pictures and data types placed
                    // in cells.
                    if (a.has("vm"))
                        mark(found, UnkeptCellPictures);
                } else if (name == "f") {
                    cellFormula = true;
                    const QByteArrayView t = a.value("t");
                    if (t == "dataTable")
                        mark(found, UnkeptDataTables);
                    // Every <f> records its shared index and clears formulaText, so the text
                    // handler can tell whether this one carries the formula.
                    sharedFormula = t == "shared";
                    sharedIndex = toInt(a.value("si"), -1);
                    formulaText = false;
                } else if (name == "rPr") {
                    mark(found, UnkeptRichText);
                }
            } else if (top == "sheetPr" && depth == 3) {
                if (name == "tabColor") {
                    st.tabColor = colorFrom(latin(a.value("rgb")), latin(a.value("indexed")), latin(a.value("theme")),
                                            latin(a.value("tint")), m_theme);
                } else if (name == "outlinePr") {
                    // Summary rows below and summary columns to the right are the default when the
                    // attributes are absent.
                    st.summaryBelow = flagValue(a.value("summaryBelow"), true);
                    st.summaryRight = flagValue(a.value("summaryRight"), true);
                } else if (name == "pageSetUpPr") {
                    st.fitToPage = flagValue(a.value("fitToPage"), false);
                }
            } else if (top == "sheetViews" && firstView) {
                if (name == "sheetView" && depth == 3) {
                    st.gridlines = flagValue(a.value("showGridLines"), true);
                    st.zeros = flagValue(a.value("showZeros"), true);
                    st.rightToLeft = flagValue(a.value("rightToLeft"), false);
                    st.outlineSymbols = flagValue(a.value("showOutlineSymbols"), true);
                    // Zoom is kept within 10 to 400 percent, defaulting to 100.
                    st.zoom = std::clamp(toInt(a.value("zoomScale"), 100), 10, 400);
                    st.pageLayoutView = a.value("view") == "pageLayout";
                } else if (name == "pane" && depth == 4) {
                    const QByteArrayView state = a.value("state");
                    if (state == "frozen" || state == "frozenSplit") {
                        // xSplit and ySplit give the frozen column and row counts. Without a valid
                        // topLeftCell the first scrolling cell is the one right after the panes:
                        // ySplit 1 gives topRow 1.
                        st.frozenCols = std::clamp(int(toDouble(a.value("xSplit"))), 0, 16383);
                        st.frozenRows = std::clamp(int(toDouble(a.value("ySplit"))), 0, 1048575);
                        if (!parseCellRef(a.value("topLeftCell"), &st.topRow, &st.leftCol)) {
                            st.topRow = st.frozenRows;
                            st.leftCol = st.frozenCols;
                        }
                    }
                }
            } else if (top == "headerFooter" && depth == 3) {
                // Only the odd-page header and footer are kept as the sheet's header and footer;
                // the others matter only if the variant flags are set.
                headerPart = name == "oddHeader" ? OddHeader : name == "oddFooter" ? OddFooter : OtherHeaderFooter;
                headerText.clear();
            } else if ((top == "rowBreaks" || top == "colBreaks") && name == "brk") {
                const int at = toInt(a.value("id"));
                // Only manual breaks with a positive position are kept.
                if (flagValue(a.value("man"), false) && at > 0)
                    (top == "rowBreaks" ? st.rowBreaks : st.colBreaks) << at;
            } else if (top == "extLst" && depth == 4) {
                static const struct {
                    const char *name;
                    Unkept kind;
                } extensions[] = {
                    {"conditionalFormattings", UnkeptConditionalFormats},
                    {"dataValidations", UnkeptDataValidation},
                    {"sparklineGroups", UnkeptSparklines},
                    {"slicerList", UnkeptSlicers},
                    {"timelineRefs", UnkeptSlicers},
                    {"protectedRanges", UnkeptProtection},
                    {"webExtensions", UnkeptOther},
                };
                for (const auto &e : extensions) {
                    if (name == e.name)
                        mark(found, e.kind);
                }
            }
            return true;
        },
        [&](QByteArrayView name) {
            if (top == "sheetData") {
                // The end of a shared <f>: one with text records its index as written; one without
                // text whose index was never written before cannot be expanded.
                if (name == "f" && sharedFormula) {
                    // A cell of a shared formula takes it from the cell that has it written, which comes first.
                    if (formulaText)
                        sharedWritten.insert(sharedIndex);
                    else if (!sharedWritten.contains(sharedIndex))
                        mark(found, UnkeptSharedFormulas);
                    sharedFormula = false;
                } else if (name == "c" && cellType == "e" && !cellFormula) {
                    mark(found, UnkeptErrorValues);
                }
            } else if (top == "sheetViews" && name == "sheetView" && depth == 3) {
                firstView = false;
            } else if (top == "headerFooter" && depth == 3) {
                const QString text = QString::fromUtf8(headerText);
                if (headerPart == OddHeader)
                    st.header = text;
                else if (headerPart == OddFooter)
                    st.footer = text;
                else if (!text.isEmpty() && (differentFirst || differentOddEven))
                    mark(found, UnkeptHeaderVariants);
                headerPart = NoText;
            }
            // Leaving any worksheet child ends an AlternateContent block.
            if (depth == 2)
                alternate = false;
            --depth;
        },
        [&](const char *b, const char *e) {
            if (headerPart != NoText) {
                appendDecoded(headerText, b, e);
            } else if (sharedFormula) {
                // Whitespace alone is not formula text; formulaText becomes true at the first
                // other character.
                for (const char *p = b; p < e && !formulaText; ++p)
                    formulaText = *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n';
            }
        });
    if (!ok) {
        *error = QStringLiteral("工作表“%1”的内容已损坏").arg(m_sheets[index].name);
        return false;
    }
    // A picture in a header or footer (&G) goes; so does a header longer than Excel allows.
    for (const QString *text : {&st.header, &st.footer}) {
        for (qsizetype i = 0; i + 1 < text->size(); ++i) {
            if (text->at(i) == QLatin1Char('&')) {
                if (text->at(i + 1) == QLatin1Char('G'))
                    mark(found, UnkeptHeaderPictures);
                ++i;
            }
        }
        if (text->size() > 255)
            mark(found, UnkeptOther);
    }
    // Fit counts matter only with fitToPage, so without it they go back to one page wide and tall.
    if (!st.fitToPage) {
        st.fitWidth = 1;
        st.fitHeight = 1;
    }
    return true;
}

// Sorts the raw names: names on a missing sheet or on a sheet that is not a worksheet are marked,
// the filter's name is dropped, a single print area and row or column print titles go into the
// sheet's settings, and plain names of the user are carried. Any name that fits none of these
// falls through to the mark at the end.
void XlsxWorkbookReader::inspectNames(quint64 *found)
{
    m_names.clear();
    for (const RawName &n : std::as_const(m_rawNames)) {
        // A negative sheet means workbook scope and passes this check.
        if (n.sheet >= m_sheets.size() || (n.sheet >= 0 && !m_sheets[n.sheet].worksheet)) {
            mark(found, UnkeptDefinedNames);
            continue;
        }
        const QString lower = n.name.toLower();
        if (lower == QLatin1String("_xlnm._filterdatabase")) {
            continue; // belongs to the filter, which is named as such
        } else if (lower == QLatin1String("_xlnm.print_area") && n.sheet >= 0 && n.plain) {
            // The writer gives a sheet one print area.
            XlsxRange r;
            AreaKind kind;
            const QStringList areas = splitAreas(n.formula);
            // More than one area, or one that does not parse, falls through to the mark.
            if (areas.size() == 1 && parseArea(areas[0], &r, &kind)) {
                m_settings[n.sheet].hasPrintArea = true;
                m_settings[n.sheet].printArea = r;
                continue;
            }
        } else if (lower == QLatin1String("_xlnm.print_titles") && n.sheet >= 0 && n.plain) {
            XlsxSheetSettings &st = m_settings[n.sheet];
            bool all = true;
            for (const QString &area : splitAreas(n.formula)) {
                XlsxRange r;
                AreaKind kind;
                // Print titles may be rows, columns or both; a cell area or an unparsable one
                // falls through to the mark.
                if (!parseArea(area, &r, &kind) || kind == AreaKind::Cells) {
                    all = false;
                } else if (kind == AreaKind::Rows) {
                    st.repeatFirstRow = r.firstRow;
                    st.repeatLastRow = r.lastRow;
                } else {
                    st.repeatFirstCol = r.firstCol;
                    st.repeatLastCol = r.lastCol;
                }
            }
            if (all)
                continue;
        } else if (!lower.startsWith(QLatin1String("_xlnm.")) && n.plain && !n.name.isEmpty()) {
            m_names << XlsxDefinedName{n.name, n.formula, n.sheet};
            continue;
        }
        mark(found, UnkeptDefinedNames);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Moving formulas

namespace {

// Characters of a formula word: letters, digits and those that occur in names, references and
// numbers. "$" keeps "$B$3" together, "." keeps "1.5" together.
bool isNameChar(QChar ch)
{
    return ch.isLetterOrNumber() || ch == QLatin1Char('_') || ch == QLatin1Char('.') || ch == QLatin1Char('$')
        || ch == QLatin1Char('\\') || ch == QLatin1Char('?');
}

// Bijective base 26: column 0 gives "A", 25 "Z", 26 "AA" and 16383 "XFD".
QString columnLetters(int col)
{
    QString letters;
    for (int c = col + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters;
}

// The parts of a reference word: "$B$3" -> column 1 absolute, row 2 absolute. A part not present is -1.
struct RefWord {
    int col = -1, row = -1;
    bool colAbsolute = false, rowAbsolute = false;
};

bool parseRefWord(QStringView w, RefWord *out)
{
    // Parses a reference with a column, a row or both: "$B$3", "B" or "3". At most three letters
    // and eight digits are read, so "ABCD1" fails because characters are left over. Columns past
    // 16384, rows outside 1 to 1048576 and a "$" that belongs to nothing are rejected.
    RefWord r;
    qsizetype i = 0;
    const qsizetype n = w.size();
    bool dollar = i < n && w[i] == QLatin1Char('$');
    if (dollar)
        ++i;
    const qsizetype letters = i;
    int col = 0;
    while (i < n && isAsciiLetter(w[i]) && i - letters < 3) {
        col = col * 26 + (w[i].toUpper().unicode() - 'A' + 1);
        ++i;
    }
    if (i > letters) {
        if (col > 16384)
            return false;
        r.col = col - 1;
        r.colAbsolute = dollar;
        dollar = i < n && w[i] == QLatin1Char('$');
        if (dollar)
            ++i;
    } else if (dollar && i < n && !isAsciiDigit(w[i])) {
        return false;
    }
    const qsizetype digits = i;
    qint64 row = 0;
    while (i < n && isAsciiDigit(w[i]) && i - digits < 8) {
        row = row * 10 + (w[i].unicode() - '0');
        ++i;
    }
    if (i > digits) {
        if (row < 1 || row > 1048576)
            return false;
        r.row = int(row - 1);
        r.rowAbsolute = dollar;
    } else if (dollar) {
        return false; // a "$" that belongs to nothing
    }
    if (i != n || (r.col < 0 && r.row < 0))
        return false;
    *out = r;
    return true;
}

// Moves the relative parts of a reference; false when it leaves the sheet.
bool moveRef(RefWord *r, int rows, int cols)
{
    // Absolute parts and parts not present stay; the others move. Row 2 moved by 3 gives row 5; a
    // move below row 0 or past the last row or column fails.
    if (r->row >= 0 && !r->rowAbsolute) {
        r->row += rows;
        if (r->row < 0 || r->row > 1048575)
            return false;
    }
    if (r->col >= 0 && !r->colAbsolute) {
        r->col += cols;
        if (r->col < 0 || r->col > 16383)
            return false;
    }
    return true;
}

// Writes the parts that are present with their "$" marks, the row 1-based: column 1 absolute, row
// 2 absolute gives "$B$3".
QString refText(const RefWord &r)
{
    QString out;
    if (r.col >= 0)
        out += (r.colAbsolute ? QStringLiteral("$") : QString()) + columnLetters(r.col);
    if (r.row >= 0)
        out += (r.rowAbsolute ? QStringLiteral("$") : QString()) + QString::number(r.row + 1);
    return out;
}

} // namespace

// Walks the formula and copies it, moving the relative parts of every reference by rows and cols.
// Strings, quoted sheet names, bracketed parts and error values are copied unchanged. Shifting
// "SUM(A1:B2)*$C$1" by one row and one column gives "SUM(B2:C3)*$C$1". A reference that would
// leave the sheet becomes "#REF!".
QString XlsxShiftFormula(QStringView f, int rows, int cols)
{
    QString out;
    out.reserve(f.size() + 8);
    const qsizetype n = f.size();
    qsizetype i = 0;
    // Copies a quoted text (a string or a quoted sheet name), with its doubled quotes, from i.
    auto copyQuoted = [&](QChar quote) {
        qsizetype j = i + 1;
        while (j < n) {
            if (f[j] == quote) {
                if (j + 1 < n && f[j + 1] == quote) {
                    j += 2;
                    continue;
                }
                ++j;
                break;
            }
            ++j;
        }
        out += f.mid(i, j - i);
        i = j;
    };
    auto wordEnd = [&](qsizetype from) {
        while (from < n && isNameChar(f[from]))
            ++from;
        return from;
    };
    while (i < n) {
        const QChar ch = f[i];
        if (ch == QLatin1Char('"') || ch == QLatin1Char('\'')) {
            copyQuoted(ch);
        } else if (ch == QLatin1Char('[')) {
            // A structured reference or a workbook index: copied as it stands.
            qsizetype j = i;
            // Counts nested brackets, so "[[#This Row],[Qty]]" is copied as one piece.
            int depth = 0;
            do {
                if (f[j] == QLatin1Char('['))
                    ++depth;
                else if (f[j] == QLatin1Char(']'))
                    --depth;
                ++j;
            } while (j < n && depth > 0);
            out += f.mid(i, j - i);
            i = j;
        } else if (ch == QLatin1Char('#')) {
            // An error value such as #REF! or #N/A.
            qsizetype j = i + 1;
            // Letters, digits, "/" and "_" continue an error value, and a closing "!" or "?"
            // belongs to it: "#N/A", "#REF!", "#NAME?".
            while (j < n && (f[j].isLetterOrNumber() || f[j] == QLatin1Char('/') || f[j] == QLatin1Char('_')))
                ++j;
            if (j < n && (f[j] == QLatin1Char('!') || f[j] == QLatin1Char('?')))
                ++j;
            out += f.mid(i, j - i);
            i = j;
        } else if (isNameChar(ch)) {
            const qsizetype end = wordEnd(i);
            const QStringView word = f.mid(i, end - i);
            const QChar next = end < n ? f[end] : QChar();
            RefWord first;
            // A function, a sheet or a table is no reference; neither is a number or a name.
            if (next == QLatin1Char('(') || next == QLatin1Char('!') || next == QLatin1Char('[')
                || !parseRefWord(word, &first)) {
                out += word;
                i = end;
                continue;
            }
            // A range "A1:B2", "A:C" or "1:3" moves as a whole.
            RefWord second;
            qsizetype rangeEnd = end;
            bool range = false;
            if (next == QLatin1Char(':')) {
                const qsizetype end2 = wordEnd(end + 1);
                const QChar after = end2 < n ? f[end2] : QChar();
                // The second word must also be a reference, not followed by "(" or "!", with the
                // same parts present as the first, so "A1:B" is no range.
                if (end2 > end + 1 && after != QLatin1Char('(') && after != QLatin1Char('!')
                    && parseRefWord(f.mid(end + 1, end2 - end - 1), &second)
                    && (first.col >= 0) == (second.col >= 0) && (first.row >= 0) == (second.row >= 0)) {
                    range = true;
                    rangeEnd = end2;
                }
            }
            // A lone column ("A") or row ("3") is a name or a number, not a reference.
            if (!range && (first.col < 0 || first.row < 0)) {
                out += word;
                i = end;
                continue;
            }
            // When either end of a range leaves the sheet, the whole range is replaced by "#REF!".
            if (!moveRef(&first, rows, cols) || (range && !moveRef(&second, rows, cols)))
                out += QStringLiteral("#REF!");
            else
                out += range ? refText(first) + QLatin1Char(':') + refText(second) : refText(first);
            i = rangeEnd;
        } else {
            out += ch;
            ++i;
        }
    }
    return out;
}
