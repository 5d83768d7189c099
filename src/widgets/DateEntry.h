#pragma once
// Dates typed into a date picker as into the desktop's own: the part of the date that the focus or a click lands
// on (year, month or day) is selected, so that typing replaces it. Without this the cursor stands beside a full
// year and the digits typed are refused.

#include <QString>

class QDate;
class QDateTimeEdit;
class QWidget;

void MakeDateTypeable(QDateTimeEdit *edit);

// A date range whose end lies before its start finds nothing: the windows that list by a range say so instead.
inline const QString ReversedDateRangeText = QStringLiteral("起始日期不能大于终止日期，请重新选择！");
// True, after the message (information icon, title "系统提示"), when both days are valid and the last one lies
// before the first.
bool RefuseReversedDateRange(const QDate &first, const QDate &last, QWidget *parent);
