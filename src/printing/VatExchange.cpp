/*
 * Builds the import document for the tax-control invoicing software, writes it into the directory
 * that software watches, and then waits for the result file it writes back. The dialog's side runs
 * in this order: load VatExchangeSettings, find the ".Cfg" by bill-type name, read its fields, map
 * its Windows directories to local folders, reserve a document number, build the document and
 * write it, then start a VatResultWait. Everything that touches the shared exchange directories
 * goes through LookUpExchangeFile (probes names without listing) or readExchangeFile (no links,
 * regular files only, capped size). The settings files use the plainer FindFileNoCase and
 * readCapped.
 */
#include "VatExchange.h"

#include "Base64Gbk.h"
#include "CheckedFileWrite.h"
#include "Database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Upper limit for every small text read here: settings files, ".Cfg" files and result files.
constexpr qint64 kSmallFileCap = 64 * 1024;

// Turns bytes into text through AnsiBytesToString. If that throws std::invalid_argument, it
// retries once without the last byte, so one cut character at the end costs one byte rather than
// the whole text.
QString gbkText(const QByteArray &bytes)
{
    try {
        return AnsiBytesToString(bytes);
    } catch (const std::invalid_argument &) {
        // A file cut inside a double-byte character: the last byte cannot be read.
        return AnsiBytesToString(bytes.left(bytes.size() - 1));
    }
}

// Returns nothing only when the file cannot be opened. A file longer than `cap` is quietly cut to
// its first `cap` bytes, not refused.
std::optional<QByteArray> readCapped(const QString &path, qint64 cap)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.read(cap);
}

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

// Reads a file of a directory shared with the tax-control software, at most `cap` bytes. The file is opened
// without following a symbolic link, and must be a regular file (a pipe planted there would block the read).
std::optional<QByteArray> readExchangeFile(const QString &path, qint64 cap, QString *error)
{
    // O_NOFOLLOW makes the open fail with ELOOP when the name is a link, and that case gets its
    // own message. O_NONBLOCK lets the open return at once even on a FIFO, so the S_ISREG check
    // below can refuse it.
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = errno == ELOOP ? VatTexts::LinkRefused(path)
                                : QStringLiteral("无法读取文件“%1”：%2").arg(path, FileErrorReason(errno));
        return std::nullopt;
    }
    // Once this open succeeds, QFile owns the descriptor through AutoCloseHandle. If it fails, the
    // descriptor is still ours, so it is closed by hand.
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = QStringLiteral("无法读取文件“%1”").arg(path);
        return std::nullopt;
    }
    // fstat checks the descriptor that was actually opened, not the name, so the file cannot be
    // swapped between the check and the read.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = QStringLiteral("开票接口目录中的“%1”不是普通文件，不会读取它").arg(path);
        return std::nullopt;
    }
    // A first check on the reported size refuses a large file without reading it.
    if (st.st_size > cap) {
        *error = QStringLiteral("开票结果文件“%1”过大，无法读取").arg(path);
        return std::nullopt;
    }
    // Reading cap + 1 bytes catches a file that grew after the fstat. For example, with a cap of
    // 65536, getting 65537 bytes means it is too large.
    QByteArray bytes = file.read(cap + 1);
    if (bytes.size() > cap) {
        *error = QStringLiteral("开票结果文件“%1”过大，无法读取").arg(path);
        return std::nullopt;
    }
    return bytes;
}

// True when something (a file, a link, a directory) has that name.
bool nameTaken(const QString &path)
{
    struct stat st {};
    // lstat does not follow links, so a dangling link still counts as a taken name.
    return ::lstat(nativePath(path).constData(), &st) == 0;
}

// Quotes are left as they are. The document puts values only into element text, never into
// attributes, and there only &, < and > need escaping.
QString xmlEscaped(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

// Why a value cannot go into the document, or an empty text.
QString valueProblem(const QString &field, const QString &value)
{
    // The control-character test comes first and covers tab, CR and LF too (all below 0x20), so
    // one message serves every line-breaking character.
    for (QChar c : value) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7F)
            return QStringLiteral("%1中含有回车、换行或其他控制字符，不能写入开票接口文件，请修改后再导出").arg(field);
    }
    // The common case costs a single whole-text encoding. The per-character search below runs only
    // to name the culprit.
    if (StringToGbkBytes(value))
        return {};
    // Working with UCS-4 code points keeps a surrogate pair together as one character. That way
    // the message quotes the whole character, not half of it.
    const QList<uint> points = value.toUcs4();
    for (uint p : points) {
        const QString one = QString::fromUcs4(reinterpret_cast<const char32_t *>(&p), 1);
        if (!StringToGbkBytes(one))
            return QStringLiteral("%1中的字符“%2”不能用 GBK 编码写入开票接口文件，请修改后再导出").arg(field, one);
    }
    return QStringLiteral("%1不能用 GBK 编码写入开票接口文件，请修改后再导出").arg(field);
}

// Takes decimal text such as "0", "-0.00", "+.0" or "12." and sets *numeric. It returns true only
// when every digit is 0, so "0.00" gives true and "0.01" gives false.
bool isZeroNumber(const QString &text, bool *numeric)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
    *numeric = number.match(text).hasMatch();
    if (!*numeric)
        return false;
    for (QChar c : text)
        if (c.isDigit() && c != QLatin1Char('0'))
            return false;
    return true;
}

QString trimRight(QString s)
{
    while (!s.isEmpty() && s.back().isSpace())
        s.chop(1);
    return s;
}

} // namespace

namespace VatTexts {
QString ConfigMissing(const QString &path)
{
    return QStringLiteral("未找到“%1”这个接口配置文件，暂时无法打印\r\n"
                          "按取消打印后，按[开票项目设置]按钮，点击[接口文件目录设置]进行设置")
        .arg(path);
}
QString NoGoodsCode(const QString &itemName)
{
    return QStringLiteral(
               "未设置%1项目的商品编号，暂时无法打印\r\n按取消打印后，按[开票项目设置]按钮在开票项目设置中进行设置")
        .arg(itemName);
}
QString LinkRefused(const QString &path)
{
    return QStringLiteral("开票接口目录中的“%1”是一个符号链接，为安全起见不会读写它，请检查开票接口目录").arg(path);
}
QString EmptyResult(const QString &path, const QString &documentNumber)
{
    return QStringLiteral("开票结果文件“%1”是空的，无法得知开票结果。\r\n"
                          "请先在开票软件中核对单据 %2 的开票情况，确认没有开具后再重新打印。")
        .arg(path, documentNumber);
}
QString IncompleteResult(const QString &path, const QString &documentNumber)
{
    return QStringLiteral("开票结果文件“%1”在等待时间内没有写完整，无法得知开票结果。\r\n"
                          "请先在开票软件中核对单据 %2 的开票情况，确认没有开具后再重新打印。")
        .arg(path, documentNumber);
}
QString DamagedResult(const QString &path, const QString &documentNumber)
{
    return QStringLiteral("开票结果文件“%1”中有不是 GBK 编码的字符，无法得知开票结果。\r\n"
                          "请先在开票软件中核对单据 %2 的开票情况，确认没有开具后再重新打印。")
        .arg(path, documentNumber);
}
QString MayHavePrinted(const QString &documentNumber)
{
    return QStringLiteral("开票软件已经取走导入单据 %1，但没有按时回写开票结果，该发票可能已经打印。\r\n"
                          "请先在开票软件中核对单据 %1 的开票情况，确认没有开具后再重新打印。")
        .arg(documentNumber);
}
} // namespace VatTexts

// ---------------------------------------------------------------------------------------------------------------
// Settings and files

QString VatExchangeSettings::defaultFolder()
{
    // Falls back to a fixed folder under home when Qt reports no application data location.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.local/share/TessoraMIS2011");
    return dir;
}

QMap<QString, QString> VatExchangeSettings::parseDrives(const QString &text)
{
    QMap<QString, QString> drives;
    // Example: "d=/mnt/x; E:=/srv ;bad;F:=" gives D: mapped to /mnt/x and E: mapped to /srv. "bad"
    // has no "=", and F: has an empty folder, so both are dropped. When a letter repeats, the
    // later entry wins because QMap::insert replaces.
    for (const QString &entry : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        // A bare letter gets its colon added, so "d" and "D:" both become the key "D:".
        QString drive = entry.left(eq).trimmed().toUpper();
        if (drive.size() == 1)
            drive += QLatin1Char(':');
        if (drive.size() != 2 || !drive[0].isLetter() || drive[1] != QLatin1Char(':'))
            continue;
        const QString folder = entry.mid(eq + 1).trimmed();
        if (!folder.isEmpty())
            drives.insert(drive, folder);
    }
    return drives;
}

VatExchangeSettings VatExchangeSettings::load()
{
    QSettings s(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    s.beginGroup(QStringLiteral("VatExchange"));
    VatExchangeSettings v;
    v.folder = s.value(QStringLiteral("Folder")).toString();
    if (v.folder.isEmpty())
        v.folder = defaultFolder();
    v.drives = parseDrives(s.value(QStringLiteral("Drives")).toString());
    bool ok = false;
    // A missing value, a non-integer value, or one of zero or less all fall back to 90 seconds.
    const int wait = s.value(QStringLiteral("ResultWaitSeconds"), 90).toInt(&ok);
    v.resultWaitSeconds = ok && wait > 0 ? wait : 90;
    return v;
}

QString FindFileNoCase(const QString &dir, const QString &name)
{
    if (dir.isEmpty() || name.isEmpty())
        return {};
    // QFileInfo::isFile follows links here. Unlike LookUpExchangeFile, this path is for the
    // program's own settings folder.
    const QString exact = QDir(dir).filePath(name);
    if (QFileInfo(exact).isFile())
        return exact;
    // The listing includes hidden and system entries, so a name like ".Cfg" with a leading dot can
    // still be matched.
    const QStringList entries = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return QDir(dir).filePath(e);
    return {};
}

QString LookUpExchangeFile(const QString &dir, const QString &name)
{
    if (dir.isEmpty() || name.isEmpty())
        return {};
    const QDir d(dir);
    // Only ASCII letters change spelling. Chinese characters and digits stay as they are in every
    // variant.
    QList<qsizetype> letters;
    for (qsizetype i = 0; i < name.size(); ++i)
        if (name[i].unicode() < 0x80 && name[i].isLetter())
            letters << i;
    QStringList spellings{name};
    // Up to 8 letters, every upper/lower mix is tried: 2^n spellings, at most 256. For
    // "123_开票结果.txt", the letters t, x, t give 8 spellings. Mask 0 is all lower case, and
    // duplicates are skipped. With more letters, only the name as given, all lower case and all
    // upper case are tried.
    if (letters.size() <= 8) {
        for (int mask = 0; mask < (1 << letters.size()); ++mask) {
            QString s = name;
            for (int b = 0; b < letters.size(); ++b)
                s[letters[b]] = (mask >> b) & 1 ? s[letters[b]].toUpper() : s[letters[b]].toLower();
            if (!spellings.contains(s))
                spellings << s;
        }
    } else {
        spellings << name.toLower() << name.toUpper();
    }
    // `spellings` starts with the name as given, so the exact name wins whenever it exists.
    for (const QString &s : spellings) {
        const QString path = d.filePath(s);
        if (nameTaken(path))
            return path;
    }
    return {};
}

std::optional<QString> MapWindowsDirectory(const QString &windowsPath, const QMap<QString, QString> &drives,
                                           QString *error)
{
    const QString path = windowsPath.trimmed();
    // Only the second character is checked for ":". So "D:" alone or "D:\" maps to the drive's
    // folder itself, since there are no parts left after the split.
    if (path.size() < 2 || !path[0].isLetter() || path[1] != QLatin1Char(':')) {
        *error = QStringLiteral("接口目录“%1”不是带盘符的 Windows 目录，在本机无法找到").arg(windowsPath);
        return std::nullopt;
    }
    const QString drive = path.left(2).toUpper();
    const auto it = drives.constFind(drive);
    if (it == drives.constEnd()) {
        *error = QStringLiteral("接口目录“%1”所在的盘符 %2 没有对应的本机目录，请在设置中为盘符 %2 指定目录")
                     .arg(windowsPath, drive);
        return std::nullopt;
    }
    QString local = it.value();
    static const QRegularExpression separators(QStringLiteral("[\\\\/]+"));
    // Backslashes and slashes, including doubled ones, all separate parts. For example,
    // "d:\税控\\导入" gives the parts 税控 and 导入.
    for (const QString &part : path.mid(2).split(separators, Qt::SkipEmptyParts)) {
        if (part == QLatin1String("..")) {
            *error = QStringLiteral("接口目录“%1”中不能含有“..”").arg(windowsPath);
            return std::nullopt;
        }
        // Qt would take a name beginning with ":" for one of the program's own resources, outside the drive.
        if (part.startsWith(QLatin1Char(':'))) {
            *error = QStringLiteral("接口目录“%1”中的“%2”不是有效的目录名").arg(windowsPath, part);
            return std::nullopt;
        }
        if (part == QLatin1String("."))
            continue;
        QString next = QDir(local).filePath(part);
        // A part with no matching directory, in any case, is kept as typed. The mapped path may
        // therefore not exist, and the caller finds that out when it uses the path.
        if (!QFileInfo(next).exists()) {
            const QStringList entries = QDir(local).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
            for (const QString &e : entries) {
                if (e.compare(part, Qt::CaseInsensitive) == 0) {
                    next = QDir(local).filePath(e);
                    break;
                }
            }
        }
        local = next;
    }
    return local;
}

QStringList ReadVatFields(const QByteArray &bytes, int maxFields)
{
    QStringList fields;
    // Splitting on LF and dropping a trailing CR per line handles both LF and CR LF files.
    QStringList lines = gbkText(bytes).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast(); // the line end of the last line
    // Fields are counted across lines. Each line adds its own fields, and an empty line adds one
    // empty field. For example, `"C:\a", D:\b ,x` then `y` gives "C:\a", "D:\b", "x", "y".
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        qsizetype i = 0;
        const qsizetype n = line.size();
        // The `maxFields` limit is checked before each field, so a line is cut off mid-way once
        // the limit is reached.
        while (fields.size() < maxFields) {
            while (i < n && (line[i] == QLatin1Char(' ') || line[i] == QLatin1Char('\t')))
                ++i;
            QString field;
            // A quote without a closing quote runs to the end of the line. After a closing quote,
            // anything up to the next comma is thrown away, so `"a"b,c` gives "a" and "c".
            if (i < n && line[i] == QLatin1Char('"')) {
                const qsizetype close = line.indexOf(QLatin1Char('"'), i + 1);
                field = line.mid(i + 1, close < 0 ? -1 : close - i - 1);
                i = close < 0 ? n : close + 1;
                while (i < n && line[i] != QLatin1Char(','))
                    ++i;
            } else {
                // Unquoted fields lose trailing blanks as well as the leading ones skipped above.
                const qsizetype comma = line.indexOf(QLatin1Char(','), i);
                field = trimRight(line.mid(i, comma < 0 ? -1 : comma - i));
                i = comma < 0 ? n : comma;
            }
            fields << field;
            if (i >= n)
                break;
            ++i; // the comma: another field follows, on this line
        }
        // Stops reading further lines once the limit is met, so later lines are never decoded into
        // fields.
        if (fields.size() >= maxFields)
            break;
    }
    return fields;
}

std::optional<QStringList> ReadVatFieldsFile(const QString &path, int maxFields)
{
    const std::optional<QByteArray> bytes = readCapped(path, kSmallFileCap);
    if (!bytes)
        return std::nullopt;
    return ReadVatFields(*bytes, maxFields);
}

bool WriteVatLineFile(const QString &path, const QString &line, QString *error)
{
    const std::optional<QByteArray> bytes = StringToGbkBytes(line);
    if (!bytes) {
        *error = QStringLiteral("“%1”中有 GBK 编码不能表示的字符，无法保存").arg(line);
        return false;
    }
    // The line gets a CR LF end before being saved, so a one-line file still ends with a line end.
    return SaveWholeFile(path, *bytes + "\r\n", error);
}

std::optional<QString> VatConfigFileName(const QString &billTypeName)
{
    // ".." is refused anywhere in the name, even inside something like "a..b", not only as a path
    // part.
    if (billTypeName.isEmpty() || billTypeName.contains(QLatin1Char('/')) || billTypeName.contains(QLatin1Char('\\'))
        || billTypeName.contains(QLatin1String("..")) || billTypeName.contains(QChar(0))
        || billTypeName.startsWith(QLatin1Char(':'))) // Qt's resource paths
        return std::nullopt;
    return billTypeName + QStringLiteral(".Cfg");
}

VatInterfaceConfig ParseVatInterfaceConfig(const QStringList &fields)
{
    VatInterfaceConfig c;
    // fieldCount keeps the real number of fields. Missing fields read as empty strings through
    // QStringList::value, so a caller can tell "absent" from "empty".
    c.fieldCount = int(fields.size());
    c.importDir = fields.value(0);
    c.resultDir = fields.value(1);
    c.unused = fields.value(2);
    c.manualDir = fields.value(3);
    return c;
}

// ---------------------------------------------------------------------------------------------------------------
// Numbering

QString VatDocumentNumber(qint32 prefix, qint32 counter)
{
    const qint64 c = counter;
    // Working in qint64 lets the sign be split off even for INT_MIN. Examples: prefix 12 with
    // counter 345 gives "1200000345". Counter -5 gives "12-00000005". A counter with more than 8
    // digits is not cut.
    const QString digits = QStringLiteral("%1").arg(c < 0 ? -c : c, 8, 10, QLatin1Char('0'));
    return QString::number(prefix) + (c < 0 ? QStringLiteral("-") : QString()) + digits;
}

std::optional<VatDocumentReservation> ReserveVatDocumentNumber(const QSqlDatabase &db, const QString &billTypeCode,
                                                               QString *error)
{
    try {
        // The UPDATE below only succeeds if the counter still holds the value read, which catches
        // a concurrent taker. Up to five read-and-update rounds are tried before giving up with a
        // busy message.
        for (int attempt = 0; attempt < 5; ++attempt) {
            Transaction transaction(db);
            SqlQuery q(db);
            q.exec(QStringLiteral("SELECT 编号字, 起始编号 FROM ")
                       + dialectOf(db).lockedForAllocation(QStringLiteral("设置管理处"))
                       + QStringLiteral(" WHERE GYD_DH = ?"),
                   {billTypeCode});
            // A missing row and a Null prefix are both treated as "no numbering rule".
            if (!q.first() || q.value(0).isNull()) {
                *error = VatTexts::NoNumberingRule;
                return std::nullopt;
            }
            const QString prefixText = q.text(0).trimmed();
            bool ok = false;
            const qint32 prefix = prefixText.toInt(&ok);
            if (!ok) {
                *error = QStringLiteral("导出文件编号规则的编号字“%1”不是整数，暂时无法导出文件").arg(q.text(0));
                return std::nullopt;
            }
            if (q.value(1).isNull()) {
                *error = QStringLiteral("导出文件编号规则的起始编号为空，暂时无法导出文件");
                return std::nullopt;
            }
            const qint64 counter = q.value(1).toLongLong(&ok);
            // The upper bound is exclusive so that counter + 1 still fits in qint32. A stored
            // 2147483647 is refused rather than being handed out and advanced past the limit.
            if (!ok || counter >= qint64(INT_MAX) || counter < qint64(INT_MIN)) {
                *error = QStringLiteral("导出文件编号规则的起始编号“%1”已经超出 2147483647，暂时无法导出文件")
                             .arg(q.text(1));
                return std::nullopt;
            }
            SqlQuery u(db);
            // Matching on the old counter value as well as the code makes this a compare-and-set.
            // It changes exactly one row only if nobody advanced the counter since the SELECT.
            u.exec(QStringLiteral("UPDATE 设置管理处 SET 起始编号 = ? WHERE GYD_DH = ? AND 起始编号 = ?"),
                   {counter + 1, billTypeCode, counter});
            if (u.numRowsAffected() != 1)
                continue; // taken by another workstation between the two statements: read again
            transaction.commit();
            VatDocumentReservation r;
            r.prefix = prefix;
            r.counter = qint32(counter);
            r.number = VatDocumentNumber(prefix, r.counter);
            return r;
        }
        *error = QStringLiteral("导出文件编号被其他工作站同时占用，请稍后再试");
    } catch (const DbError &e) {
        *error = QStringLiteral("读取导出文件编号时出错：%1").arg(e.description());
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------------
// The import document

QString FormatDecimalText(const QString &text, int decimals)
{
    static const QRegularExpression number(QStringLiteral("^\\s*([+-]?)(\\d*)(?:\\.(\\d*))?\\s*$"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch() || (m.captured(2).isEmpty() && m.captured(3).isEmpty()))
        return text;
    const bool negative = m.captured(1) == QLatin1String("-");
    QString whole = m.captured(2);
    QString fraction = m.captured(3);
    fraction = fraction.leftJustified(decimals + 1, QLatin1Char('0'));
    const bool roundUp = fraction[decimals] >= QLatin1Char('5');
    QString digits = whole + fraction.left(decimals);
    if (digits.isEmpty())
        digits = QStringLiteral("0");
    if (roundUp) {
        qsizetype i = digits.size() - 1;
        for (; i >= 0; --i) {
            if (digits[i] == QLatin1Char('9')) {
                digits[i] = QLatin1Char('0');
            } else {
                digits[i] = QChar(digits[i].unicode() + 1);
                break;
            }
        }
        if (i < 0)
            digits.prepend(QLatin1Char('1'));
    }
    QString intPart = digits.left(digits.size() - decimals);
    const QString fracPart = digits.right(decimals);
    while (intPart.size() > 1 && intPart[0] == QLatin1Char('0'))
        intPart.remove(0, 1);
    if (intPart.isEmpty())
        intPart = QStringLiteral("0");
    bool zero = true;
    for (QChar c : intPart + fracPart)
        zero = zero && c == QLatin1Char('0');
    QString out = (negative && !zero ? QStringLiteral("-") : QString()) + intPart;
    if (decimals > 0)
        out += QLatin1Char('.') + fracPart;
    return out;
}

std::optional<QByteArray> BuildVatImportDocument(const VatDocumentInput &input, QString *error)
{
    QStringList lines;
    QString problem;
    // Only the first problem is kept, but every element is still appended. The message names the
    // earliest bad field in document order, and the document is thrown away if there is any
    // problem.
    const auto element = [&](const QString &tag, const QString &value, const QString &field) {
        if (problem.isEmpty())
            problem = valueProblem(field, value);
        lines << QStringLiteral("<%1>%2</%1>").arg(tag, xmlEscaped(value));
    };
    lines << QStringLiteral("<?xml version=\"1.0\" encoding=\"GBK\" ?>") << QStringLiteral("<Kp>")
          << QStringLiteral("<Version>2.0</Version>") << QStringLiteral("<Fpxx>") << QStringLiteral("<Zsl>1</Zsl>")
          << QStringLiteral("<Fpsj>") << QStringLiteral("<Fp>");
    element(QStringLiteral("Djh"), input.number, QStringLiteral("单据号"));
    element(QStringLiteral("Gfmc"), input.buyer.value(0), QStringLiteral("购方名称"));
    element(QStringLiteral("Gfsh"), input.buyer.value(1), QStringLiteral("购方纳税人识别号"));
    // The buyer list is ordered name, taxpayer number, address, bank account, remark. The document
    // wants the bank account (index 3) before the address (index 2).
    element(QStringLiteral("Gfyhzh"), input.buyer.value(3), QStringLiteral("购方开户行及账号"));
    element(QStringLiteral("Gfdzdh"), input.buyer.value(2), QStringLiteral("购方地址、电话"));
    element(QStringLiteral("Bz"), input.buyer.value(4), QStringLiteral("备注"));
    element(QStringLiteral("Fhr"), input.issuer, QStringLiteral("复核人"));
    element(QStringLiteral("Skr"), input.issuer, QStringLiteral("收款人"));
    element(QStringLiteral("Spbmbbh"), input.goodsVersion, QStringLiteral("商品编码版本号"));
    lines << QStringLiteral("<Hsbz>0</Hsbz>") << QStringLiteral("<Sgbz>0</Sgbz>") << QStringLiteral("<Spxx>");
    // Rows are numbered from 1 both in Xh and in the field names used in messages. For example,
    // the third item's price problem names "第3行的单价".
    for (int r = 0; r < input.items.size(); ++r) {
        const VatDocumentItem &it = input.items[r];
        const QString row = QStringLiteral("第%1行").arg(r + 1);
        lines << QStringLiteral("<Sph>");
        element(QStringLiteral("Xh"), QString::number(r + 1), row);
        element(QStringLiteral("Spmc"), it.name, row + QStringLiteral("的项目名称"));
        element(QStringLiteral("Ggxh"), it.model, row + QStringLiteral("的规格型号"));
        element(QStringLiteral("Jldw"), it.unit, row + QStringLiteral("的单位"));
        element(QStringLiteral("Spbm"), it.code, row + QStringLiteral("的商品编码"));
        lines << QStringLiteral("<Qyspbm>01</Qyspbm>") << QStringLiteral("<Syyhzcbz>0</Syyhzcbz>")
              << QStringLiteral("<Lslbz></Lslbz>") << QStringLiteral("<Yhzcsm></Yhzcsm>");
        // Price goes out rounded to 6 places and amount to 2. Quantity and rate are sent exactly
        // as entered.
        element(QStringLiteral("Dj"), FormatDecimalText(it.price, 6), row + QStringLiteral("的单价"));
        element(QStringLiteral("Sl"), it.quantity, row + QStringLiteral("的数量"));
        element(QStringLiteral("Je"), FormatDecimalText(it.amount, 2), row + QStringLiteral("的金额"));
        element(QStringLiteral("Slv"), it.rate, row + QStringLiteral("的税率"));
        lines << QStringLiteral("<Kce></Kce>") << QStringLiteral("</Sph>");
    }
    lines << QStringLiteral("</Spxx>") << QStringLiteral("</Fp>") << QStringLiteral("</Fpsj>")
          << QStringLiteral("</Fpxx>") << QStringLiteral("</Kp>");
    // This check runs after the document is complete, so a bad value leaves *error set and returns
    // nothing, never partial bytes.
    if (!problem.isEmpty()) {
        *error = problem;
        return std::nullopt;
    }
    // The fixed tags encode to GBK, so a failure here can only come from something the per-value
    // check let through.
    const std::optional<QByteArray> bytes =
        StringToGbkBytes(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    if (!bytes) {
        *error = QStringLiteral("开票接口文件不能用 GBK 编码写入");
        return std::nullopt;
    }
    return bytes;
}

std::optional<QString> WriteVatImportDocument(const QString &dir, const QString &number, const QByteArray &content,
                                              QString *error)
{
    const QString name = number + QStringLiteral(".XML");
    const QString path = QDir(dir).filePath(name);
    const auto cannotWrite = [&](int errorNumber) {
        *error = QStringLiteral("无法写入导入文件“%1”：%2").arg(path, FileErrorReason(errorNumber));
        return std::nullopt;
    };
    // The directory is shared with the tax-control software: whatever stands under the name is looked at
    // without following it, and a link there is refused, never written through.
    struct stat st {};
    // A name that is free, or a regular file, may be replaced. A link or any other kind of entry
    // stops the write with its own message.
    if (::lstat(nativePath(path).constData(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            *error = VatTexts::LinkRefused(path);
            return std::nullopt;
        }
        if (!S_ISREG(st.st_mode)) {
            *error = QStringLiteral("开票接口目录中的“%1”不是普通文件，无法写入导入文件").arg(path);
            return std::nullopt;
        }
    }
    // The same document under another letter case would be a second copy for the software.
    const QString existing = LookUpExchangeFile(dir, name);
    // Only a spelling that differs from `name` is removed. The exact name is left for the save
    // below to replace.
    if (!existing.isEmpty() && QFileInfo(existing).fileName() != name)
        QFile::remove(existing);

    // Written whole under a new name of our own that the software does not take for a document, then renamed:
    // rename replaces whatever has the name and never writes through a link; a link put there meanwhile is refused.
    const int failed = SaveWholeFile(path, content, FileLinks::Refuse);
    // SaveWholeFile returns an errno-style code, with 0 meaning success. ELOOP means a link
    // appeared under the name, and it is reported as such.
    if (failed == ELOOP) {
        *error = VatTexts::LinkRefused(path);
        return std::nullopt;
    }
    if (failed)
        return cannotWrite(failed);
    return path;
}

void RemoveEarlierVatDocuments(const QString &dir)
{
    // Matches names made of digits with an optional leading minus and ".xml" in any case. Unlike
    // the lookups above, this lists the directory, and it only looks at files.
    static const QRegularExpression ours(QStringLiteral("^-?\\d+\\.xml$"), QRegularExpression::CaseInsensitiveOption);
    const QStringList entries = QDir(dir).entryList(QDir::Files);
    for (const QString &e : entries)
        if (ours.match(e).hasMatch())
            QFile::remove(QDir(dir).filePath(e));
}

QString VatResultFileName(const QString &documentNumber)
{
    return documentNumber + QStringLiteral("_开票结果.txt");
}

std::optional<VatResult> ParseVatResultLine(const QString &line)
{
    // Pieces are split at the full-width colon and items at the full-width comma. For example,
    // "A：B：0，x，N" gives the items "0", "x", "N": code 0 means failure, and the invoice number is
    // "N". Pieces after the third are ignored.
    const QStringList pieces = line.split(QChar(0xFF1A));
    if (pieces.size() < 3)
        return std::nullopt;
    const QStringList items = pieces[2].split(QChar(0xFF0C));
    if (items.size() < 3)
        return std::nullopt;
    bool numeric = false;
    // A code that is not a decimal number makes the whole line unrecognised, rather than counting
    // as failure.
    const bool zero = isZeroNumber(items[0].trimmed(), &numeric);
    if (!numeric)
        return std::nullopt;
    VatResult r;
    r.success = !zero;
    r.invoiceNumber = items[2].trimmed();
    return r;
}

std::optional<QString> FirstLineOfVatResult(const QByteArray &bytes, bool *damaged)
{
    if (damaged)
        *damaged = false;
    // The whole file must read as GBK: cut inside a character, it is still growing; with a sequence that is no
    // character it is damaged, and its line is not taken.
    bool growing = false;
    // Bytes that end inside a double-byte character set `growing`. Only a bad sequence elsewhere,
    // with `growing` false, counts as damage.
    const std::optional<QString> text = GbkBytesToStringStrict(bytes, &growing);
    if (!text) {
        if (damaged)
            *damaged = !growing;
        return std::nullopt;
    }
    // Only the first LF matters. Text after it, complete or not, is never looked at.
    const qsizetype nl = text->indexOf(QLatin1Char('\n'));
    if (nl < 0)
        return std::nullopt; // still being written: a line counts only with its end
    return trimRight(text->left(nl));
}

// ---------------------------------------------------------------------------------------------------------------
// The wait

VatResultWait::VatResultWait(QString resultDir, QString documentNumber, int waitSeconds, int pollMs, QObject *parent)
    : QObject(parent),
      m_dir(std::move(resultDir)),
      m_number(std::move(documentNumber)),
      m_limitMs(qint64(waitSeconds) * 1000)
{
    // Polls are at least 20 ms apart, whatever the caller asks. The time limit is in qint64
    // milliseconds so that large second counts do not overflow.
    m_timer.setInterval(qMax(20, pollMs));
    connect(&m_timer, &QTimer::timeout, this, &VatResultWait::poll);
}

void VatResultWait::start()
{
    m_seen = false;
    m_last.clear();
    m_path.clear();
    m_message.clear();
    m_clock.start(); // monotonic: a change of the wall clock (midnight, a time sync) does not end or stretch it
    m_timer.start();
}

void VatResultWait::poll()
{
    // `late` is decided before the file is read. A file found on the poll that crosses the
    // deadline is still examined once, taken as it stands, before the wait reports a timeout.
    const bool late = m_clock.elapsed() > m_limitMs;
    // The file is looked up again at every poll. A file that appears late or under another letter
    // case is still found.
    const QString path = LookUpExchangeFile(m_dir, VatResultFileName(m_number));
    if (!path.isEmpty()) {
        m_path = path;
        // A link, a non-regular file or an oversized file ends the wait at once with
        // readExchangeFile's message.
        const std::optional<QByteArray> bytes = readExchangeFile(path, kSmallFileCap, &m_message);
        if (!bytes) {
            finish(Outcome::Unreadable);
            return;
        }
        // Taken once it reads the same at two polls (or the time is up), and only with a complete first line.
        const bool settled = m_seen && *bytes == m_last;
        m_seen = true;
        m_last = *bytes;
        // Settled content with no line end yet, or cut inside a character, is not final. It falls
        // through and is polled again until it changes or the time runs out.
        if (settled || late) {
            if (bytes->isEmpty()) {
                m_message = VatTexts::EmptyResult(path, m_number);
                finish(Outcome::Unreadable);
                return;
            }
            bool damaged = false;
            const std::optional<QString> line = FirstLineOfVatResult(*bytes, &damaged);
            if (damaged) {
                m_message = VatTexts::DamagedResult(path, m_number);
                finish(Outcome::Unreadable);
                return;
            }
            // A complete first line always ends the wait, as either a result or an unrecognised
            // line. Only a missing line can keep the wait going.
            if (line) {
                if (const std::optional<VatResult> parsed = ParseVatResultLine(*line)) {
                    m_result = *parsed;
                    finish(Outcome::Result);
                } else {
                    m_message = QStringLiteral("开票结果文件“%1”的内容无法识别：%2").arg(path, *line);
                    finish(Outcome::Unreadable);
                }
                return;
            }
            // Past the deadline with no complete first line, the file is reported as incomplete
            // instead of timed out, because it does exist.
            if (late) {
                m_message = VatTexts::IncompleteResult(path, m_number);
                finish(Outcome::Unreadable);
                return;
            }
        }
    }
    // Reached with no file found, or with a file still settling before the deadline. Only the
    // deadline ends the wait here.
    if (late)
        finish(Outcome::TimedOut);
}

void VatResultWait::finish(Outcome outcome)
{
    // The timer is stopped before the signal is sent. Receivers therefore see isRunning() as
    // false, and no further poll runs, so finished() comes once for each start().
    m_timer.stop();
    m_outcome = outcome;
    emit finished();
}
