#pragma once
// Dates typed into a date picker as into the desktop's own: the part of the date that the focus or a click lands
// on (year, month or day) is selected, so that typing replaces it. Without this the cursor stands beside a full
// year and the digits typed are refused.

class QDateTimeEdit;

void MakeDateTypeable(QDateTimeEdit *edit);
