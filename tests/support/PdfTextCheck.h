#pragma once
// Reading a printed PDF back as its reader sees it: the words poppler finds on each page with their boxes,
// and a check that no two texts on a page run into each other. Recording-surface dumps use fixed metrics;
// this check sees the real fonts the printout was drawn with.

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

struct PdfWord {
    int page = 0; // 1-based
    QRectF box;   // in points, origin at the top left of the page
    QString text; // NFKC-normalised (full-width Latin and compatibility forms folded)
};

// The words of every page, as `pdftotext -bbox-layout` splits them (a word per run of glyphs without a gap).
// Empty when the file cannot be read; *error (when given) then says why.
QList<PdfWord> readPdfWords(const QString &pdfPath, QString *error = nullptr);

// The size of every page in points, as pdftotext reports it; empty when the file cannot be read.
QList<QSizeF> readPdfPageSizes(const QString &pdfPath);

// Empty when no two words on one page overlap; otherwise one readable line per overlapping pair (page, both
// texts, both boxes and the size of the overlap). Edges that only touch, and slivers thinner than 0.3 pt,
// do not count: glyph runs of one drawn text may touch, and a box's edge is a rounding away from the next.
// A box is as tall as its font's line height (ascent + descent, ~1.45 em for CJK fonts) while the glyphs
// keep within about an em, so rows whose boxes share up to a quarter of the smaller box's height are not
// counted; texts on one line that run into each other always are.
// A file that cannot be read gives one line saying so, never an empty list.
QStringList pdfTextOverlaps(const QString &pdfPath);
