#pragma once
// The program's locale is Chinese (China) whatever the machine's: a fresh Debian runs with LANG=C.UTF-8, where
// the system's short date would read "12/14/26". Where a printout or a box shows a date "in the system's short
// date format", it is the Chinese short form, "2026/12/14".

#include <QDate>
#include <QString>

// Makes Chinese (China) the default locale of the process; the program and the tests call it at start.
void UseChineseLocale();

// A date in the short date format of the program's locale: "2026/12/14", "2026/1/5".
QString ShortDateText(const QDate &date);
