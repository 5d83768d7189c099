#pragma once
// One bill on a custom layout, drawn on a PrintSurface in millimetres exactly where the layout puts each line,
// caption and field box. Texts are placed and measured by the published metrics of the font the layout names
// (PrintSurface::setUsePublishedMetrics), so pre-printed paper designed for 宋体 is met whatever font draws the
// glyphs. The summary (摘要) is the only text reshaped: when it is wider than its box its runs of months are
// compacted and it is cut into at most four lines.

#include "CustomBillLayout.h"

#include <QStringList>
#include <functional>

// The dialog's own font, which measures the summary and gives its line pitch.
PrintFont customBillCanvasFont();

// The piece of the compacted summary that starts at item I: the item itself, or a run of consecutive months
// written as its first and last item joined by "-". I moves to the last item the piece covers.
QString 简化处理(int &I, const QStringList &T1);

// The summary compacted (when it holds a ",") and cut into lines no wider than W, each ending with the
// character that first makes it wider than W; every line holds at least one character. measure gives a text's
// width in the canvas font, in millimetres.
QStringList 规格型号处理(const QString &GGXH, double W, const std::function<double(const QString &)> &measure);

// The thinnest pen on paper, in millimetres: a layout's pen of one dot would be invisible on a fine printer.
inline constexpr double kCustomBillMinimumPenMm = 0.1;

// Draws the whole bill as one page and ends the document. Returns false when the output failed.
bool 票据打印(PrintSurface &surface, const CustomBillFormat &format);
