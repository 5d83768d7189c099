#pragma once
// Cell references and formulas of a worksheet as text: "B3" and "A1:C4" read with Excel's limits (columns A to
// XFD, rows 1 to 1048576), and a formula moved as Excel moves a copied formula.

#include <QByteArrayView>
#include <QString>
#include <QStringView>

struct XlsxRange {
    int firstRow = 0, firstCol = 0, lastRow = 0, lastCol = 0; // 0-based, inclusive

    bool contains(int row, int col) const
    {
        return row >= firstRow && row <= lastRow && col >= firstCol && col <= lastCol;
    }
    bool intersects(const XlsxRange &o) const
    {
        return firstRow <= o.lastRow && o.firstRow <= lastRow && firstCol <= o.lastCol && o.firstCol <= lastCol;
    }
    bool containsRange(const XlsxRange &o) const
    {
        return o.firstRow >= firstRow && o.lastRow <= lastRow && o.firstCol >= firstCol && o.lastCol <= lastCol;
    }
    bool operator==(const XlsxRange &) const = default;
};

inline constexpr int kXlsxMaxRows = 1048576;
inline constexpr int kXlsxMaxCols = 16384;

// "B3" -> row 2, column 1 (0-based). False for a text that is no cell reference of a sheet: more than three
// column letters, a column beyond XFD, a row beyond 1048576, anything else around it.
bool ParseCellReference(QByteArrayView ref, int *row, int *col);
// "A1:C4" or "B2" -> 0-based inclusive range, corners in any order.
bool ParseRangeReference(QByteArrayView ref, XlsxRange *range);
// Column 0 -> "A", 16383 -> "XFD".
QString XlsxColumnLetters(int col);
// Row and column (0-based) -> "B3".
QString XlsxCellName(int row, int col);
QString XlsxRangeName(const XlsxRange &range);

// A formula moved by rows and columns, as Excel moves a copied formula: relative references move, absolute ones
// ($A$1) stay, and a reference moved off the sheet becomes #REF!.
QString XlsxShiftFormula(QStringView formula, int rows, int cols);
