/*
 * Money's parsing, conversion, rounding, formatting and arithmetic work on a signed count of
 * ten-thousandths, and Val and ValText read the leading number of a text. Rounding is half away
 * from zero throughout: roundDiv does it for division, parse rounds on the fifth decimal,
 * formatShort compares the remainder with half a step, and fromDouble uses llround. fromVariant
 * tries an exact parse first, then the exact leading number from ValText, and only then a double.
 * scanLeadingNumber splits a text into sign, digits and exponent, and ValText shifts the point as
 * text, so binary floating point never touches the digits. Products and scaled values are held in
 * __int128 before they are narrowed back to 64 bits.
 */
#include "Money.h"

#include <algorithm>
#include <cmath>

static std::int64_t roundDiv(__int128 num, __int128 den)
{
    // The sign moves to the numerator and the magnitude is rounded, so halves go away from zero:
    // roundDiv(-15, 10) takes 15 / 10 = 1, the remainder 5 doubled is 10 >= 10, so 2, returned as
    // -2.
    if (den < 0) {
        num = -num;
        den = -den;
    }
    const bool neg = num < 0;
    if (neg)
        num = -num;
    __int128 q = num / den;
    if ((num % den) * 2 >= den)
        ++q;
    return std::int64_t(neg ? -q : q);
}

std::optional<Money> Money::parse(const QString &input)
{
    const QString s = input.trimmed();
    if (s.isEmpty())
        return std::nullopt;
    int i = 0;
    bool neg = false;
    // The sign is applied only at the end, so the rounding below works on the magnitude.
    if (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+')) {
        neg = s[i] == QLatin1Char('-');
        ++i;
    }
    __int128 digits = 0;
    int decimals = 0;
    bool seenDigit = false, seenPoint = false;
    int roundDigit = -1;
    for (; i < s.size(); ++i) {
        const QChar c = s[i];
        // Only ASCII digits count; any other Unicode digit falls to the final branch and the text
        // is rejected.
        if (c.isDigit() && c.unicode() < 128) {
            seenDigit = true;
            // Past four decimals only the first extra digit is kept, as the rounding digit, and
            // later ones are ignored: "1.23456789" keeps 12345 and rounds on the 6 to 12346 units.
            if (seenPoint && decimals >= 4) {
                if (roundDigit < 0)
                    roundDigit = c.digitValue();
                continue;
            }
            digits = digits * 10 + c.digitValue();
            // This bound lies far above the int64 range and keeps the __int128 from overflowing on
            // a long run of digits; the exact int64 check comes after padding.
            if (digits > (__int128(1) << 100))
                return std::nullopt;
            if (seenPoint)
                ++decimals;
        } else if (c == QLatin1Char('.') && !seenPoint) {
            seenPoint = true;
        } else {
            return std::nullopt;
        }
    }
    if (!seenDigit)
        return std::nullopt;
    // Pads to exactly four decimals, so "5", "5." and "5.0" all become 50000 units.
    while (decimals < 4) {
        digits *= 10;
        ++decimals;
    }
    if (roundDigit >= 5)
        ++digits;
    if (digits > INT64_MAX)
        return std::nullopt;
    return fromUnits(neg ? -std::int64_t(digits) : std::int64_t(digits));
}

Money Money::fromDouble(double d)
{
    // llround rounds half away from zero, after the binary product d * Scale.
    return fromUnits(std::llround(d * Scale));
}

Money Money::fromVariant(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return Money();
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    // Integers are whole amounts, scaled by fromInt.
    case QMetaType::ULongLong: return fromInt(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: return fromDouble(v.toDouble());
    default:
        if (auto m = parse(v.toString()))
            return *m;
        // Text that only begins with a number: its leading number, still read exactly.
        if (auto m = parse(ValText(v.toString())))
            return *m;
        // Reached when the leading number is beyond what parse accepts, such as one with a large
        // exponent.
        return fromDouble(Val(v.toString()));
    }
}

Money Money::rounded(int decimals) const
{
    // Four decimals is already the full precision.
    if (decimals >= 4)
        return *this;
    // step is 10^(4 - decimals), and a negative count rounds to tens and above. At 2 decimals,
    // 123456 units (12.3456) give roundDiv(123456, 100) = 1235, times 100 = 123500, which is
    // 12.35.
    std::int64_t step = 1;
    for (int k = decimals; k < 4; ++k)
        step *= 10;
    return fromUnits(roundDiv(m_units, step) * step);
}

// The text of units / 10,000 with 0 to 4 decimals, rounded half away from zero, written straight into characters
// (lists format thousands of amounts); trimmed drops trailing zeros and a trailing point.
static QLatin1StringView formatShort(std::int64_t units, int decimals, bool trimmed, Money::TextRoom &room)
{
    std::uint64_t step = 1;
    for (int k = decimals; k < 4; ++k)
        step *= 10;
    // The magnitude is taken in unsigned arithmetic, so INT64_MIN negates without overflow.
    const std::uint64_t magnitude = units < 0 ? 0 - std::uint64_t(units) : std::uint64_t(units);
    std::uint64_t rounded = magnitude / step;
    if ((magnitude % step) * 2 >= step)
        ++rounded;
    // Digits are written backwards from the end of room; 32 bytes hold a sign, 20 digits, a point
    // and four decimals. The returned view points into room and is valid only while room lives.
    char *const end = room.data() + room.size();
    char *p = end;
    std::uint64_t pow = 1;
    for (int k = 0; k < decimals; ++k)
        pow *= 10;
    std::uint64_t whole = rounded / pow;
    std::uint64_t fraction = rounded % pow;
    // Example: -123456 units at 2 decimals give rounded 1235, whole 12 and fraction 35, written as
    // "-12.35".
    int digits = decimals;
    if (trimmed) {
        while (digits > 0 && fraction % 10 == 0) {
            fraction /= 10;
            --digits;
        }
    }
    if (digits > 0) {
        for (int k = 0; k < digits; ++k) {
            *--p = char('0' + fraction % 10);
            fraction /= 10;
        }
        *--p = '.';
    }
    do {
        *--p = char('0' + whole % 10);
        whole /= 10;
    } while (whole);
    // No minus sign is written when the amount rounds to zero, so -40 units at 2 decimals print as
    // "0.00".
    if (units < 0 && rounded != 0)
        *--p = '-';
    return QLatin1StringView(p, end - p);
}

static QString formatShort(std::int64_t units, int decimals, bool trimmed)
{
    Money::TextRoom room;
    // The view is copied into the QString before the local room goes.
    return QString(formatShort(units, decimals, trimmed, room));
}

QLatin1StringView Money::format(int decimals, TextRoom &room) const
{
    // The room form covers only 0 to 4 decimals, so the count is clamped.
    return formatShort(m_units, std::clamp(decimals, 0, 4), false, room);
}

QString Money::format(int decimals) const
{
    if (decimals < 0)
        decimals = 0;
    if (decimals <= 4)
        return formatShort(m_units, decimals, false);
    // More decimals than the units hold: the units' digits, then zeros.
    __int128 scaled = m_units;
    for (int k = 4; k < decimals; ++k)
        scaled *= 10;
    const bool neg = scaled < 0;
    if (neg)
        scaled = -scaled;
    __int128 pow = 1;
    for (int k = 0; k < decimals; ++k)
        pow *= 10;
    const auto whole = std::uint64_t(scaled / pow);
    const auto frac = std::uint64_t(scaled % pow);
    QString out = QString::number(whole);
    if (decimals > 0)
        out += QLatin1Char('.') + QString::number(frac).rightJustified(decimals, QLatin1Char('0'));
    return neg ? QLatin1Char('-') + out : out;
}

Money Money::times(Money factor) const
{
    // The product of two unit counts carries Scale twice, so one Scale is divided out: 2.5 × 1.2
    // is 25000 × 12000 = 300000000, and / 10000 gives 30000 units, which is 3.0000.
    return fromUnits(roundDiv(__int128(m_units) * factor.m_units, Scale));
}

Money Money::dividedBy(Money divisor) const
{
    if (divisor.m_units == 0)
        return Money();
    // The dividend is scaled up first so the quotient comes out in units: 1 / 3 is 100000000 /
    // 30000, rounded to 3333 units, which is 0.3333.
    return fromUnits(roundDiv(__int128(m_units) * Scale, divisor.m_units));
}

namespace {

// The leading number of a text, split into its parts. Blanks, tabs and line feeds are skipped wherever they
// stand, as the old Val() strips them before it reads.
struct LeadingNumber {
    bool negative = false;
    bool hasDigit = false;
    QString intDigits;
    QString fracDigits;
    // Clamped to ±1000; it stays zero when no digits follow the e.
    int exponent = 0;
};

bool isValBlank(QChar c)
{
    // Carriage returns and other whitespace are not skipped, so they end the number.
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n');
}

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

LeadingNumber scanLeadingNumber(const QString &text)
{
    // Far beyond any double; keeps an absurd exponent from building a huge text.
    constexpr int ExponentLimit = 1000;
    LeadingNumber n;
    const int len = text.size();
    int i = 0;
    while (i < len && isValBlank(text[i]))
        ++i;
    if (i < len && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        n.negative = text[i] == QLatin1Char('-');
        ++i;
    }
    bool point = false;
    // Blanks inside the number are passed over, so "1 2.5" reads as 12.5; a second point or any
    // other character ends it.
    for (; i < len; ++i) {
        const QChar c = text[i];
        if (isAsciiDigit(c)) {
            (point ? n.fracDigits : n.intDigits) += c;
            n.hasDigit = true;
        } else if (c == QLatin1Char('.') && !point) {
            point = true;
        } else if (!isValBlank(c)) {
            break;
        }
    }
    // An exponent is read only where the digit scan stopped on e or E; "1e" with no exponent
    // digits keeps exponent 0.
    if (!n.hasDigit || i >= len || (text[i] != QLatin1Char('e') && text[i] != QLatin1Char('E')))
        return n;
    int j = i + 1;
    while (j < len && isValBlank(text[j]))
        ++j;
    bool expNegative = false;
    if (j < len && (text[j] == QLatin1Char('-') || text[j] == QLatin1Char('+'))) {
        expNegative = text[j] == QLatin1Char('-');
        ++j;
    }
    int exponent = 0;
    bool expDigit = false;
    for (; j < len; ++j) {
        const QChar c = text[j];
        if (isAsciiDigit(c)) {
            expDigit = true;
            // Clamped at each step, so the int cannot overflow however many digits follow.
            exponent = std::min(exponent * 10 + c.digitValue(), ExponentLimit);
        } else if (!isValBlank(c)) {
            break;
        }
    }
    if (expDigit)
        n.exponent = expNegative ? -exponent : exponent;
    return n;
}

} // namespace

QString ValText(const QString &text)
{
    const LeadingNumber n = scanLeadingNumber(text);
    if (!n.hasDigit)
        return QStringLiteral("0");
    QString out = n.negative ? QStringLiteral("-") : QString();
    if (n.exponent == 0) {
        // The digits as they were written: "-12.50" stays "-12.50", ".5" becomes "0.5".
        out += n.intDigits.isEmpty() ? QStringLiteral("0") : n.intDigits;
        if (!n.fracDigits.isEmpty())
            out += QLatin1Char('.') + n.fracDigits;
        return out;
    }
    // Move the decimal point by the exponent, exactly: "1.25e2" -> "125", "5e-3" -> "0.005".
    const QString all = n.intDigits + n.fracDigits;
    // point is where the decimal point falls within all: the count of integer digits plus the
    // exponent.
    const int point = int(n.intDigits.size()) + n.exponent;
    QString whole, frac;
    if (point <= 0) {
        frac = QString(-point, QLatin1Char('0')) + all;
    } else if (point >= all.size()) {
        whole = all + QString(point - all.size(), QLatin1Char('0'));
    } else {
        whole = all.left(point);
        frac = all.mid(point);
    }
    // Leading zeros go but the last digit stays, so "007" becomes "7" and "000" becomes "0".
    // Trailing fraction zeros are kept, so "1.50e1" gives "15.0".
    int lead = 0;
    while (lead < whole.size() - 1 && whole[lead] == QLatin1Char('0'))
        ++lead;
    whole = whole.mid(lead);
    out += whole.isEmpty() ? QStringLiteral("0") : whole;
    if (!frac.isEmpty())
        out += QLatin1Char('.') + frac;
    return out;
}

double Val(const QString &text)
{
    // Converted from the exact text in one step, so "0.14e2" is 14 and not 14.000000000000002.
    return ValText(text).toDouble();
}

QString Money::formatTrimmed(int decimals) const
{
    if (decimals >= 0 && decimals <= 4)
        return formatShort(m_units, decimals, true);
    QString text = format(decimals);
    // Zeros are stripped only after a point, so "100" keeps its zeros.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}
