#include "MonthRanges.h"

#include <QStringList>
#include <algorithm>

bool ParseMonth(const QString &text, int *index)
{
    if (text.size() != 6)
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    const int year = text.left(4).toInt();
    const int month = text.mid(4).toInt();
    if (year < 1 || month < 1 || month > 12)
        return false;
    if (index)
        *index = year * 12 + (month - 1);
    return true;
}

QString CompactMonthRanges(const QString &text)
{
    if (!text.contains(QLatin1Char(',')))
        return text;
    const QStringList items = text.split(QLatin1Char(','));
    QString result;
    bool first = true;
    const auto append = [&](const QString &piece) {
        if (first) {
            result = piece;
            first = false;
        } else if (piece != result) {
            result += QLatin1Char(',') + piece;
        }
    };
    for (qsizetype k = 0; k < items.size();) {
        int lastIndex = 0;
        if (!ParseMonth(items[k], &lastIndex)) {
            append(items[k]);
            ++k;
            continue;
        }
        qsizetype end = k;
        int next = 0;
        while (end + 1 < items.size() && ParseMonth(items[end + 1], &next) && next == lastIndex + 1) {
            ++end;
            lastIndex = next;
        }
        append(end == k ? items[k] : items[k] + QLatin1Char('-') + items[end]);
        k = end + 1;
    }
    return result;
}

QString PaidMonthsSummary(const QString &joinedMonths)
{
    QStringList months = joinedMonths.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString &m : months)
        m = m.trimmed();
    std::sort(months.begin(), months.end());
    months.erase(std::unique(months.begin(), months.end()), months.end());
    return CompactMonthRanges(months.join(QLatin1Char(',')));
}
