#include "AmountInCapitals.h"

#include "Money.h"

#include <array>

namespace {

constexpr int Decimals = 4;
// Digits of the integer part that the unit table covers: place values up to 10^14.
constexpr int MaxWholeDigits = 15;

const std::array<QChar, 10> &capitalDigits()
{
    static const std::array<QChar, 10> digits = {
        QChar(u'零'), QChar(u'壹'), QChar(u'贰'), QChar(u'叁'), QChar(u'肆'),
        QChar(u'伍'), QChar(u'陆'), QChar(u'柒'), QChar(u'捌'), QChar(u'玖'),
    };
    return digits;
}

// Unit by position from the right of the digit string; positions 0..3 are the four decimals.
const std::array<QChar, Decimals + MaxWholeDigits> &positionUnits()
{
    static const std::array<QChar, Decimals + MaxWholeDigits> units = {
        QChar(u'毫'), QChar(u'厘'), QChar(u'分'), QChar(u'角'), QChar(u'圆'), QChar(u'拾'), QChar(u'佰'),
        QChar(u'仟'), QChar(u'万'), QChar(u'拾'), QChar(u'佰'), QChar(u'仟'), QChar(u'亿'), QChar(u'拾'),
        QChar(u'佰'), QChar(u'仟'), QChar(u'万'), QChar(u'拾'), QChar(u'佰'),
    };
    return units;
}

bool isGroupPosition(int p)
{
    return p == 4 || p == 8 || p == 12 || p == 16;
}

// The absolute value of the leading number as its integer digits (no leading zeros, none at all below 1)
// followed by exactly four decimals, rounded half away from zero. Empty when the integer part would not fit
// the unit table.
QString fourDecimalDigits(const QString &amountText)
{
    QString number = ValText(amountText);
    if (number.startsWith(QLatin1Char('-')))
        number.remove(0, 1);
    const qsizetype pointAt = number.indexOf(QLatin1Char('.'));
    QString whole = pointAt < 0 ? number : number.left(pointAt);
    const QString frac = pointAt < 0 ? QString() : number.mid(pointAt + 1);

    qsizetype lead = 0;
    while (lead < whole.size() && whole[lead] == QLatin1Char('0'))
        ++lead;
    whole.remove(0, lead);
    if (whole.size() > MaxWholeDigits)
        return QString();

    QString digits = whole + frac.left(Decimals).leftJustified(Decimals, QLatin1Char('0'));
    // Only the first dropped decimal decides: 5 or more rounds the magnitude up.
    if (frac.size() > Decimals && frac[Decimals].digitValue() >= 5) {
        qsizetype k = digits.size() - 1;
        while (k >= 0 && digits[k] == QLatin1Char('9'))
            digits[k--] = QLatin1Char('0');
        if (k >= 0)
            digits[k] = QChar(char16_t(digits[k].unicode() + 1));
        else
            digits.prepend(QLatin1Char('1'));
        if (digits.size() - Decimals > MaxWholeDigits)
            return QString();
    }
    return digits;
}

} // namespace

QString AmountInCapitals(const QString &amountText)
{
    const QString digits = fourDecimalDigits(amountText);
    const auto &capitals = capitalDigits();
    const auto &units = positionUnits();
    const QChar zero = capitals[0];

    // Built from right to left; `last` is the piece most recently put in front.
    QString result;
    QString last;
    const int n = int(digits.size());
    for (int p = 0; p < n; ++p) {
        const QChar s = capitals[digits[n - 1 - p].digitValue()];
        if (s != zero || isGroupPosition(p)) {
            result.prepend(units[p]);
            last = units[p];
        }
        // A zero digit writes 零 only when the piece to its right is a non-zero digit.
        if (s != zero
            || !(last.isEmpty() || last == zero || last == QStringLiteral("圆") || last == QStringLiteral("万")
                 || last == QStringLiteral("亿"))) {
            result.prepend(s);
            last = s;
        }
    }

    // A 万 group that is all zeros leaves its unit right behind 亿.
    result.replace(QStringLiteral("亿万"), QStringLiteral("亿"));
    if (result.startsWith(zero))
        result.remove(0, 1);
    if (result.endsWith(QStringLiteral("圆")))
        result += QStringLiteral("整");
    return result;
}
