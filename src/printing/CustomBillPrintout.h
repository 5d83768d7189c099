#pragma once
// One bill on a custom layout, drawn on a PrintSurface in millimetres exactly where the layout puts each line,
// caption and field box. Texts are placed and measured by the published metrics of the font the layout names
// (PrintSurface::setUsePublishedMetrics), so pre-printed paper designed for 宋体 is met whatever font draws the
// glyphs. The summary (摘要) is reshaped: when it is wider than its box its runs of months are compacted and it
// is cut into at most four lines. On pre-printed stationery nothing may leave its box: a field's text (a summary
// line too) wider than its box is printed in a smaller size of its font until it fits, down to a legible
// smallest size, and cut at the box beyond that. The dialog's preview draws through the same code.

#include "CustomBillLayout.h"

#include <QStringList>
#include <functional>

// The piece of the compacted summary that starts at item I: the item itself, or a run of consecutive months
// written as its first and last item joined by "-". I moves to the last item the piece covers.
QString 简化处理(int &I, const QStringList &T1);

// The summary compacted (when it holds a ",") and cut into lines no wider than W, each ending with the
// character that first makes it wider than W; every line holds at least one character. measure gives a text's
// width in the canvas font, in millimetres.
QStringList 规格型号处理(const QString &GGXH, double W, const std::function<double(const QString &)> &measure);

// The thinnest pen on paper, in millimetres: a layout's pen of one dot would be invisible on a fine printer.
inline constexpr double kCustomBillMinimumPenMm = 0.1;

// The smallest size, in points, a field's text is shrunk to before it is cut at its box.
inline constexpr double kCustomBillSmallestFontPoints = 6.0;

struct FittedText {
    PrintFont font;
    QString text;
    bool cut = false; // the text lost its end at the box
};
// A field's text as it goes into a box `width` wide (in the surface's unit), measured as its glyphs are drawn
// (PrintSurface::DrawnWidth): in its own font when it fits;
// otherwise in the largest smaller size of that font, in quarter points, that fits, but not below
// kCustomBillSmallestFontPoints (nor below the font's own size); a text too wide even then keeps the beginning
// that fits. The size and the width are those a layout may have (customBillUnusableValue refuses every other
// before anything is drawn). Leaves the surface's font as it was.
FittedText FitTextToBox(PrintSurface &surface, const PrintFont &font, const QString &text, double width);

// Called with a field box before its text is drawn (the preview colours the boxes' texts).
using CustomBillFieldHook = std::function<void(const CustomBillFormatField &)>;

// Draws the whole bill (lines, captions, the field boxes' texts) without ending the document: what the printout
// puts on paper and what the dialog's preview shows.
void DrawCustomBill(PrintSurface &surface, const CustomBillFormat &format, const CustomBillFieldHook &beforeField = {});

// The field boxes (their indexes in format.fields, ascending) whose text does not reach the paper whole: cut at
// the box, or a summary with more than four lines. Measured exactly as DrawCustomBill draws; nothing is drawn.
QList<int> CustomBillCutFields(PrintSurface &surface, const CustomBillFormat &format);

// Draws the whole bill as one page and ends the document. Returns false when the output failed.
bool 票据打印(PrintSurface &surface, const CustomBillFormat &format);
