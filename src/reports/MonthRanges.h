#pragma once
// Charge-month summaries of the collection reports: "YYYYMM" texts joined by ",", a run of consecutive months
// written as its first month, "-" and its last month.

#include <QString>

// Tidies a summary: each run of months one calendar month apart becomes "first-last"; every other item stays as
// it is; a piece equal to everything built before it is dropped (the same month twice gives it once). A text
// without "," comes back unchanged.
QString CompactMonthRanges(const QString &text);

// The summary of the months a group of payments actually paid, given as "YYYYMM" texts joined by "," in any
// order and possibly repeated: sorted, each month once, runs compacted ("202401-202403,202405"; one month alone
// is that month).
QString PaidMonthsSummary(const QString &joinedMonths);

// Whether a text is a month "YYYYMM" (six digits, month 01 to 12); *index counts months from year 0.
bool ParseMonth(const QString &text, int *index = nullptr);
