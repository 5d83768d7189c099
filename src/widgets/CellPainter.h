#pragma once
// Painting a grid's cells, shared by the view's body, its fixed rows, its fixed columns and its corner, and the
// pictures kept of cells painted before. Laying out, shaping and blending a cell's text is most of the cost of
// painting a grid, and a refilled list, a scroll back or a column of repeated texts paints the same cells again: such
// a cell puts its background and text in place from the picture kept of it, pixel for pixel as drawn afresh.

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QVarLengthArray>

#include <functional>

class FlexGridModel;
class FlexGridView;
class QImage;
class QPainter;

// Where an area (the body, the fixed rows, the fixed columns, the corner) has its rows and columns in its own pixels
// and which of them can be seen, so merged runs are looked for only there.
struct PaintArea {
    std::function<int(int)> rowPos, rowSize, colPos, colSize;
    int rowLo = 0, rowHi = -1, colLo = 0, colHi = -1;
    // The places and sizes of the rows from rowLo and of the columns from colLo on, where the area worked them out
    // once for a paint of many cells.
    QVarLengthArray<int, 64> tops, heights, lefts, widths;

    int top(int r) const { return r >= rowLo && r - rowLo < tops.size() ? tops[r - rowLo] : rowPos(r); }
    int height(int r) const { return r >= rowLo && r - rowLo < heights.size() ? heights[r - rowLo] : rowSize(r); }
    int left(int c) const { return c >= colLo && c - colLo < lefts.size() ? lefts[c - colLo] : colPos(c); }
    int width(int c) const { return c >= colLo && c - colLo < widths.size() ? widths[c - colLo] : colSize(c); }
    // Works out the places of the rows and columns rowLo..rowHi and colLo..colHi.
    void measure();
};

// Paints the cells of an area on one painter. What is the same for every cell (the colours of the palette and the
// grid, what the painter can take pictures from) is worked out once. The painter's clip, font and pen are set
// where a cell needs them otherwise than the cell before, and its clipping is left as found at the end; a view that
// keeps no pictures of its cells saves and restores the painter around each cell instead, as the plain way of
// painting the others are measured against.
class CellPainter {
public:
    CellPainter(QPainter *p, const FlexGridView *view, const FlexGridModel *g, bool highlightOn);
    ~CellPainter();
    CellPainter(const CellPainter &) = delete;
    CellPainter &operator=(const CellPainter &) = delete;

    // repeated: the cell's text is painted again in this paint (below it, in the same column), so a picture of it
    // is kept the first time already.
    void paint(const PaintArea &area, int row, int col, bool repeated = false);

    // Lets go of every picture kept of cells: the next paint draws them all afresh.
    static void forgetKeptPictures();

private:
    void setFont(bool bold, bool italic);
    void setPen(const QColor &color);
    void drawText(const QRect &cell, const QColor &back, const QRect &textRect, int flags, const QString &text,
                  bool repeated);
    bool drawKept(const QRect &cell, const QColor &back, const QRect &textRect, int flags, const QString &text,
                  bool repeated);
    bool wholeOnTarget(const QRect &cell) const;

    QPainter *const m_p;
    const FlexGridModel *const m_g;
    const bool m_plain;
    bool m_highlightOn = false;
    bool m_focus = false;
    QRect m_selection;
    QColor m_back, m_fore, m_backFixed, m_foreFixed, m_backSel, m_foreSel, m_line, m_lineFixed, m_focusColor;
    QFont m_font;
    // The painter's font as found (the grid's font), and the one the cells set: -1 as found, else 1 + bold +
    // 2 * italic.
    bool m_foundIsPlain = false;
    QFont m_foundFont;
    int m_fontSet = -1;
    QFont m_painterFont; // the painter's font as it stands
    QColor m_pen;        // invalid: not set by the cells
    bool m_hadClipping = false;
    // Pictures: put in place only where that gives the same pixels (see drawKept).
    bool m_pictures = false;
    const QImage *m_target = nullptr; // the image the engine paints on
    QPoint m_offset;                  // from the painter's pixels to the image's
    QRegion m_systemClip;             // in the image's pixels; empty: all of it
    int m_dpiX = 0, m_dpiY = 0;
};
