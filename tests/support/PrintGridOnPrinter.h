#pragma once
// A grid report printed on the current printer (a PDF file where the machine has no printer), as a document named by
// the title: the program's grid printing as the report windows hand it a printer.

#include "GridPrint.h"
#include "PrinterSurface.h"

inline GridPrintResult PrintGrid(FlexGridModel &grid, int scaleMode, const QString &title, const QString &subtitle,
                                 bool withSignatures, int hiddenTrailingCols)
{
    PrinterSurface printer(title);
    return PrintGrid(printer, grid, scaleMode, title, subtitle, withSignatures, hiddenTrailingCols);
}
