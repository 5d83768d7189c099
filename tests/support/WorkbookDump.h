#pragma once
// A workbook as stable text, for comparing exports with expected files: every sheet in workbook order with its
// column widths, merged ranges and cells (reference, value, and the cell's format as font size, bold, italic,
// alignments, borders and fill). Read with libzip and pugixml; a file that cannot be read gives one line
// "unreadable: <why>".

#include <QString>

QString DumpWorkbook(const QString &fileName);
