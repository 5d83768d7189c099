#pragma once
// What the tests reach of the daily receipts report beyond its interface (defined in DailyReceipts.cpp).

#include "DailyReceipts.h"
#include "GridFit.h"

// The rows of a report, already read, shown in the grid as ShowDailyReceipts shows them (the rows are taken over).
void FillDailyReceiptsGrid(FlexGridModel &grid, QList<DailyReceiptRow> rows, const TextWidthTwips &textWidth);
