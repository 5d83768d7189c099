#include "Base64Gbk.h"

#include <iconv.h>

#include <cerrno>

#include <optional>
#include <stdexcept>

namespace {

// The 6-bit value of one byte; 63 for anything outside the alphabet.
quint32 base64Value(uchar c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    return 63; // "/" and every character that is not in the alphabet
}

// A converter between GBK (code page 936, under either of its names) and another encoding: into GBK when toGbk, else
// out of it.
iconv_t openGbk(const char *other, bool toGbk)
{
    for (const char *gbk : {"CP936", "GBK"}) {
        const iconv_t cd = toGbk ? iconv_open(gbk, other) : iconv_open(other, gbk);
        if (cd != reinterpret_cast<iconv_t>(-1))
            return cd;
    }
    throw std::runtime_error("系统不支持 GBK（代码页 936）的编码转换");
}

// The bytes converted whole by cd, which is closed after; none when some of them cannot be (*why: errno then).
std::optional<QByteArray> convertWhole(iconv_t cd, QByteArray in, int *why = nullptr)
{
    QByteArray out(in.size() * 2 + 8, Qt::Uninitialized); // two bytes out for one in, at most
    char *inPtr = in.data();
    size_t inLeft = size_t(in.size());
    char *outPtr = out.data();
    size_t outLeft = size_t(out.size());
    const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    const int error = errno;
    iconv_close(cd);
    if (rc == size_t(-1) || inLeft != 0) {
        if (why)
            *why = rc == size_t(-1) ? error : 0;
        return std::nullopt;
    }
    out.truncate(out.size() - qsizetype(outLeft));
    return out;
}

// Converts one double-byte character of code page 936 at a time.
class Cp936Pairs {
public:
    Cp936Pairs() : m_cd(openGbk("UTF-32LE", false)) {}
    ~Cp936Pairs() { iconv_close(m_cd); }
    Cp936Pairs(const Cp936Pairs &) = delete;
    Cp936Pairs &operator=(const Cp936Pairs &) = delete;

    // Both bytes always make one character: a pair that the code page reads as anything else (no character,
    // or two single-byte characters such as 0x80 followed by an ASCII letter) becomes the replacement character.
    char32_t convert(uchar first, uchar second)
    {
        char in[2] = {char(first), char(second)};
        char out[8] = {};
        char *inPtr = in;
        char *outPtr = out;
        size_t inLeft = sizeof in;
        size_t outLeft = sizeof out;
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        const size_t rc = iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft);
        if (rc == size_t(-1) || inLeft != 0 || sizeof out - outLeft != 4)
            return U'\uFFFD';
        const auto *b = reinterpret_cast<const uchar *>(out);
        return char32_t(b[0]) | char32_t(b[1]) << 8 | char32_t(b[2]) << 16 | char32_t(b[3]) << 24;
    }

private:
    iconv_t m_cd;
};

} // namespace

QByteArray Base64DecodeToBytes(const QString &text)
{
    const QByteArray in = text.toUtf8();
    qsizetype n = in.indexOf('=');
    if (n < 0)
        n = in.size();
    const qsizetype length = n * 3 / 4;
    if (length <= 0)
        return {};

    QByteArray out(length, '\0');
    const auto valueAt = [&in](qsizetype i) -> quint32 { return i < in.size() ? base64Value(uchar(in[i])) : 0; };
    for (qsizetype g = 0; g <= n - 1; g += 4) {
        const quint32 v = valueAt(g) << 18 | valueAt(g + 1) << 12 | valueAt(g + 2) << 6 | valueAt(g + 3);
        const qsizetype at = 3 * (g / 4);
        for (int k = 0; k < 3; ++k) {
            if (at + k < length)
                out[at + k] = char((v >> (16 - 8 * k)) & 0xFF);
        }
    }
    return out;
}

QString AnsiBytesToString(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    std::optional<Cp936Pairs> pairs; // opened on the first double-byte character only
    for (qsizetype i = 0; i < bytes.size();) {
        const uchar first = uchar(bytes[i]);
        if (first < 0x80) {
            text += QChar(first);
            ++i;
            continue;
        }
        if (i + 1 >= bytes.size())
            throw std::invalid_argument("无效的过程调用或参数");
        if (!pairs)
            pairs.emplace();
        const char32_t c = pairs->convert(first, uchar(bytes[i + 1]));
        text += QString::fromUcs4(&c, 1);
        i += 2;
    }
    return text;
}

std::optional<QString> GbkBytesToStringStrict(const QByteArray &bytes, bool *endsInsideCharacter)
{
    if (endsInsideCharacter)
        *endsInsideCharacter = false;
    if (bytes.isEmpty())
        return QString();
    // GBK as iconv knows it: a lead byte from 0x81 to 0xFE and its trail byte make one character; a single byte
    // above 0x7F, a pair that is no character and a lead byte at the end are reported, never replaced.
    int why = 0;
    const std::optional<QByteArray> utf16 = convertWhole(openGbk("UTF-16LE", false), bytes, &why);
    if (!utf16) {
        if (endsInsideCharacter)
            *endsInsideCharacter = why == EINVAL;
        return std::nullopt;
    }
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(utf16->constData()), utf16->size() / 2);
    // iconv reads a byte 128 alone as the euro sign, GBK's only way to it; here, as in AnsiBytesToString, 128 is
    // no character of its own.
    if (text.contains(QChar(0x20AC)))
        return std::nullopt;
    return text;
}

std::optional<QByteArray> StringToGbkBytes(const QString &text)
{
    if (text.isEmpty())
        return QByteArray();
    // A lone surrogate has no UTF-8 form; toUtf8 writes it as "?", which must not pass for a question mark.
    for (QChar c : text) {
        if (c.isSurrogate())
            return std::nullopt;
    }
    return convertWhole(openGbk("UTF-8", true), text.toUtf8());
}
