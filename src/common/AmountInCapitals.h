#pragma once

#include <QString>

// An amount of money in Chinese financial capital numerals, as bills print it beside the figures:
// "1234.56" -> "壹仟贰佰叁拾肆圆伍角陆分", "1" -> "壹圆整".
//
// The amount is the number with which the text begins, read as Val() reads it (blanks skipped, optional sign,
// "." as the decimal point, an optional exponent; no number reads as 0), and rounded exactly, half away from
// zero, to four decimals (毫). The sign is dropped. A zero amount gives empty text.
//
// The units reach 佰万亿 (10^14). An amount of 10^15 or more, after rounding, has no capital form here and
// also gives empty text.
QString AmountInCapitals(const QString &amountText);
