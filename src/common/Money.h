#pragma once
// Money as the original Currency type: a 64-bit integer count of 1/10000 units. Exact for every amount a bill
// carries; formatting and rounding as the windows print them.

#include <QString>
#include <QVariant>
#include <array>
#include <cstdint>
#include <optional>

class Money {
public:
    static constexpr std::int64_t Scale = 10000;

    constexpr Money() = default;
    static constexpr Money fromUnits(std::int64_t units)
    {
        Money m;
        m.m_units = units;
        return m;
    }
    static Money fromInt(std::int64_t whole) { return fromUnits(whole * Scale); }
    // Exact decimal text such as "-1234.5" (more than four decimals round half away from zero).
    static std::optional<Money> parse(const QString &text);
    // Database values: decimal text, integers, or doubles (rounded to four decimals). Null is zero.
    static Money fromVariant(const QVariant &v);
    static Money fromDouble(double d);

    std::int64_t units() const { return m_units; }
    double toDouble() const { return double(m_units) / Scale; }
    bool isZero() const { return m_units == 0; }

    // Fixed number of decimals, rounded half away from zero, no grouping: format(2) is "0.00" / "#0.00".
    QString format(int decimals = 2) const;
    // The same for 0 to 4 decimals, written into the caller's room (a list measures thousands of amounts).
    using TextRoom = std::array<char, 32>;
    QLatin1StringView format(int decimals, TextRoom &room) const;
    // The same without trailing zeros or a trailing point: formatTrimmed(2) of 33.3300 is "33.33", of 10 is "10".
    QString formatTrimmed(int decimals) const;
    // The value for binding into a statement: exact decimal text with four decimals.
    QVariant toDb() const { return format(4); }
    Money rounded(int decimals) const;

    Money operator+(Money o) const { return fromUnits(m_units + o.m_units); }
    Money operator-(Money o) const { return fromUnits(m_units - o.m_units); }
    Money operator-() const { return fromUnits(-m_units); }
    Money &operator+=(Money o)
    {
        m_units += o.m_units;
        return *this;
    }
    Money &operator-=(Money o)
    {
        m_units -= o.m_units;
        return *this;
    }
    Money operator*(std::int64_t k) const { return fromUnits(m_units * k); }
    // Multiplication by a rate or quantity given as Money, rounded to four decimals.
    Money times(Money factor) const;
    // Division rounded to four decimals; division by zero gives zero.
    Money dividedBy(Money divisor) const;
    auto operator<=>(const Money &) const = default;

private:
    std::int64_t m_units = 0;
};

// The leading number of a text, as the old Val(): blanks skipped, optional sign, digits with one '.', an
// optional exponent; stops at the first character that cannot continue the number; no number reads as 0.
double Val(const QString &text);
// The same, read exactly into a decimal text of the digits (for amounts): "  -12.50abc" -> "-12.50".
QString ValText(const QString &text);
