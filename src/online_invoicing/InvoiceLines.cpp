#include "InvoiceLines.h"

#include <limits>

namespace {

using Wide = __int128;

constexpr qint64 Pow10[] = {1LL,       10LL,       100LL,       1000LL,       10000LL,      100000LL,
                            1000000LL, 10000000LL, 100000000LL, 1000000000LL, 10000000000LL};

// num / den rounded half away from zero.
Wide roundDiv(Wide num, Wide den)
{
    if (den < 0) {
        num = -num;
        den = -den;
    }
    const bool negative = num < 0;
    if (negative)
        num = -num;
    Wide q = num / den;
    if ((num % den) * 2 >= den)
        ++q;
    return negative ? -q : q;
}

// Far beyond any amount a bill carries; keeps a hostile cell from overflowing the sums.
constexpr Wide UnitsLimit = Wide(std::numeric_limits<qint64>::max() / 1000);

qint64 clampUnits(Wide v)
{
    if (v > UnitsLimit)
        return qint64(UnitsLimit);
    if (v < -UnitsLimit)
        return -qint64(UnitsLimit);
    return qint64(v);
}

// units of 10^-decimals as text with that many decimals ("-12.50").
QString unitsText(Wide units, int decimals)
{
    const bool negative = units < 0;
    if (negative)
        units = -units;
    const qint64 whole = qint64(units / Pow10[decimals]);
    const qint64 frac = qint64(units % Pow10[decimals]);
    QString out = QString::number(whole);
    if (decimals > 0)
        out += QLatin1Char('.') + QString::number(frac).rightJustified(decimals, QLatin1Char('0'));
    return negative && units != 0 ? QLatin1Char('-') + out : out;
}

Money moneyOf(const QString &text)
{
    return Money::fromUnits(InvoiceMath::leadingUnits(text, 4));
}

// A piece of a month list read as a month: all digits, the last two the month (1-12), the rest the year.
// The index counts months on the calendar, so December to January is one step.
bool monthIndex(const QString &piece, qint64 *index)
{
    if (piece.size() < 3 || piece.size() > 12)
        return false;
    for (const QChar c : piece) {
        if (c.unicode() < '0' || c.unicode() > '9')
            return false;
    }
    const qint64 year = piece.left(piece.size() - 2).toLongLong();
    const int month = piece.right(2).toInt();
    if (year < 1 || month < 1 || month > 12)
        return false;
    *index = year * 12 + (month - 1);
    return true;
}

// Width of a character in the 规格型号 field: 2 for a code of 127 or more (every Chinese character), else 1.
int widthOf(char32_t c)
{
    return c >= 127 ? 2 : 1;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Exact decimals

qint64 InvoiceMath::leadingUnits(const QString &text, int decimals)
{
    decimals = qBound(0, decimals, 8);
    // The usual cell ("-12.50", "94.339623") is read in place; anything else (blanks, an exponent, trailing
    // text) goes through the general reading of a leading number first.
    bool plain = !text.isEmpty() && text.size() <= 30;
    for (qsizetype k = 0; plain && k < text.size(); ++k) {
        const char16_t u = text[k].unicode();
        plain = (u >= u'0' && u <= u'9') || u == u'.' || (u == u'-' && k == 0);
    }
    plain = plain && text.count(QLatin1Char('.')) <= 1 && text != QLatin1String("-") && text != QLatin1String(".")
            && text != QLatin1String("-.");
    const QString number = plain ? text : ValText(text);
    int i = 0;
    bool negative = false;
    if (number.startsWith(QLatin1Char('-'))) {
        negative = true;
        i = 1;
    }
    Wide units = 0;
    int fracDigits = -1; // -1 before the point
    int roundDigit = -1;
    for (; i < number.size(); ++i) {
        const QChar c = number[i];
        if (c == QLatin1Char('.')) {
            fracDigits = 0;
            continue;
        }
        const int d = c.unicode() - '0';
        if (d < 0 || d > 9)
            break;
        if (fracDigits >= decimals) {
            if (roundDigit < 0)
                roundDigit = d;
            continue;
        }
        units = units * 10 + d;
        if (fracDigits >= 0)
            ++fracDigits;
        if (units > UnitsLimit * 10)
            return negative ? -qint64(UnitsLimit) : qint64(UnitsLimit);
    }
    for (int k = qMax(fracDigits, 0); k < decimals; ++k)
        units *= 10;
    if (roundDigit >= 5)
        ++units;
    return clampUnits(negative ? -units : units);
}

QString InvoiceMath::formatted(const QString &text, int decimals)
{
    decimals = qBound(0, decimals, 8);
    return unitsText(leadingUnits(text, decimals), decimals);
}

QString InvoiceMath::unitPriceExTax(const QString &priceText, Money rate)
{
    const Wide price = leadingUnits(priceText, 6);              // 10^-6
    const Wide onePlusRate = Wide(Money::Scale) + rate.units(); // 10^-4, in fixed point
    if (onePlusRate == 0)
        return unitsText(0, 6);
    return unitsText(clampUnits(roundDiv(price * Money::Scale, onePlusRate)), 6);
}

QString InvoiceMath::amountExTax(qint64 quantity, const QString &unitPriceExTaxText)
{
    const Wide u = leadingUnits(unitPriceExTaxText, 6); // 10^-6
    return unitsText(clampUnits(roundDiv(Wide(quantity) * u, Pow10[4])), 2);
}

QString InvoiceMath::taxOf(Money rate, qint64 quantity, const QString &unitPriceExTaxText)
{
    const Wide u = leadingUnits(unitPriceExTaxText, 6); // 10^-6
    // rate (10^-4) x quantity x price (10^-6) is in 10^-10; to cents.
    return unitsText(clampUnits(roundDiv(Wide(rate.units()) * quantity * u, Pow10[8])), 2);
}

// ---------------------------------------------------------------------------------------------------------
// Lines

namespace {

// The line's cells by column, for reading and writing alike.
constexpr QString BillItemLine::*LineCells[BillItemLine::ColumnCount] = {
    &BillItemLine::item,        &BillItemLine::summary,     &BillItemLine::unit,
    &BillItemLine::quantity,    &BillItemLine::unitPrice,   &BillItemLine::amount,
    &BillItemLine::rate,        &BillItemLine::tax,         &BillItemLine::marker,
    &BillItemLine::subject,     &BillItemLine::itemCode,    &BillItemLine::taxableSubject,
    &BillItemLine::taxItemCode, &BillItemLine::taxItemName, &BillItemLine::unitPriceExTax,
    &BillItemLine::amountExTax};

} // namespace

QString BillItemLine::cell(int column) const
{
    return column >= 0 && column < ColumnCount ? this->*LineCells[column] : QString();
}

void BillItemLine::setCell(int column, const QString &text)
{
    if (column >= 0 && column < ColumnCount)
        this->*LineCells[column] = text;
}

bool BillItemLines::AddFeeChargeToBillItems(const InvoiceCharge &charge, Money rate, const TaxCodes &codes, bool merge,
                                            int &row)
{
    const QString &price = charge.amountText;
    int match = -1;
    for (int i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].unitPrice == price && m_lines[i].item == charge.itemName) {
            match = i;
            break;
        }
    }

    if (match >= 0) {
        row = 0;
        if (merge) {
            BillItemLine &line = m_lines[match];
            const qint64 quantity = InvoiceMath::leadingUnits(line.quantity, 0) + 1;
            line.quantity = QString::number(quantity);
            line.amount = (moneyOf(line.amount) + moneyOf(price)).format(2);
            // The unit price without tax stays as the line's first charge made it; the tax takes the rate of the
            // charge just added.
            line.amountExTax = InvoiceMath::amountExTax(quantity, line.unitPriceExTax);
            line.tax = InvoiceMath::taxOf(rate, quantity, line.unitPriceExTax);
            row = match + 1;
        }
    } else {
        BillItemLine line;
        line.item = charge.itemName;
        line.summary = charge.month;
        line.unit = QStringLiteral("月");
        line.quantity = QStringLiteral("1");
        line.unitPrice = price;
        line.amount = price;
        line.rate = rate.format(2);
        line.subject = charge.subject;
        line.itemCode = charge.itemCode;
        line.taxableSubject = codes.taxableSubject;
        line.taxItemCode = codes.taxItemCode;
        line.taxItemName = codes.taxItemName;
        line.unitPriceExTax = InvoiceMath::unitPriceExTax(price, rate);
        line.amountExTax = InvoiceMath::amountExTax(1, line.unitPriceExTax);
        line.tax = InvoiceMath::taxOf(rate, 1, line.unitPriceExTax);
        line.rowMark = 1;
        m_lines.append(line);
        row = int(m_lines.size());
    }

    recomputeTotals();
    return true;
}

void BillItemLines::recomputeTotals()
{
    // Each running total is written "#0.00" and read back before the next line is added: rounded to cents at
    // every step.
    Money withTax, tax;
    for (const BillItemLine &line : std::as_const(m_lines)) {
        withTax = (withTax + moneyOf(line.amount)).rounded(2);
        tax = (moneyOf(line.tax) + tax).rounded(2);
    }
    m_totals.withTax = m_lines.isEmpty() ? QStringLiteral("0") : withTax.format(2);
    m_totals.tax = m_lines.isEmpty() ? QStringLiteral("0") : tax.format(2);
    m_totals.withoutTax = (withTax - tax).format(2);
}

void BillItemLines::BuildBillItemMonthSummary(const QList<InvoiceCharge> &charges, const QString &name,
                                              const QString &amount, int row)
{
    if (row < 1 || row > m_lines.size())
        return;
    QStringList months;
    for (const InvoiceCharge &c : charges) {
        if (c.itemName == name && c.amountText == amount)
            months << c.month;
    }
    m_lines[row - 1].summary = MonthSummary(months);
}

BillItemLines BuildOrderBillItems(const QList<InvoiceCharge> &charges, const FeeItemTaxLookup &lookup,
                                  TaxCodes &remembered)
{
    BillItemLines lines;
    for (const InvoiceCharge &charge : charges) {
        const Money rate = lookup ? lookup(charge.itemCode, remembered) : Money();
        const int before = lines.rowCount();
        int row = 0;
        if (!lines.AddFeeChargeToBillItems(charge, rate, remembered, true, row))
            continue;
        // The summary of a line covers every charge of its item and amount in the whole order, so it is the
        // same after each of them: built once, when the line is made.
        if (lines.rowCount() != before)
            lines.BuildBillItemMonthSummary(charges, charge.itemName, charge.amountText, row);
    }
    return lines;
}

// ---------------------------------------------------------------------------------------------------------
// Month summaries

QString MonthSummary(const QStringList &monthList)
{
    const QString months = monthList.join(QLatin1Char(','));
    if (months.isEmpty() || !months.contains(QLatin1Char(',')))
        return months;
    const QStringList pieces = months.split(QLatin1Char(','));
    QStringList runs;
    for (int k = 0; k < pieces.size(); ++k)
        runs << CompactMonthRun(k, pieces);
    return runs.join(QLatin1Char(','));
}

QString CompactMonthRun(int &k, const QStringList &pieces)
{
    const int n = int(pieces.size());
    if (k < 0 || k >= n)
        return {};
    qint64 lastIndex = 0;
    if (!monthIndex(pieces[k], &lastIndex))
        return pieces[k];
    const QString first = pieces[k];
    QString last = first;
    const auto run = [&] { return first == last ? first : first + QLatin1Char('-') + last; };
    for (int j = k + 1; j < n; ++j) {
        qint64 index = 0;
        if (!monthIndex(pieces[j], &index))
            return first;
        if (index == lastIndex + 1) {
            last = pieces[j];
            lastIndex = index;
        } else if (index != lastIndex) {
            k = j - 1;
            return run();
        }
    }
    k = n - 1;
    return run();
}

// ---------------------------------------------------------------------------------------------------------
// 规格型号

QString 规格型号处理(const QString &GGXH)
{
    constexpr int Limit = 40;
    const QList<uint> codes = GGXH.toUcs4();
    int width = 0;
    for (const uint c : codes)
        width += widthOf(c);
    if (width <= Limit)
        return GGXH;

    if (!GGXH.contains(QLatin1Char(','))) {
        int used = 0;
        QString out;
        for (const uint c : codes) {
            if (used + widthOf(c) > Limit)
                break;
            used += widthOf(c);
            const char32_t one = c;
            out += QString::fromUcs4(&one, 1);
        }
        return out;
    }

    const QStringList pieces = GGXH.split(QLatin1Char(','));
    const int n = int(pieces.size()) - 1; // pieces 0..n, n >= 1
    // A piece continues the one before when its leading number is at most one above it (any smaller or equal
    // month included) or exactly 13 above it.
    const auto continues = [&](int i) {
        const double step = Val(pieces[i]) - Val(pieces[i - 1]);
        return step <= 1 || step == 13;
    };
    QString out = pieces[0];
    int s = 0;
    for (int i = 1; i <= n - 1; ++i) {
        if (continues(i))
            continue;
        if (s == i - 1)
            out += QLatin1Char(',') + pieces[i];
        else
            out += QLatin1Char('-') + pieces[i - 1].right(2) + QLatin1Char(',') + pieces[i];
        s = i;
    }
    if (continues(n)) {
        out += QLatin1Char('-') + pieces[n].right(2);
    } else {
        if (s != n - 1)
            out += QLatin1Char('-') + pieces[n - 1].right(2);
        out += QLatin1Char(',') + pieces[n];
    }
    if (out.size() > Limit)
        out = out.left(Limit);
    return out;
}
