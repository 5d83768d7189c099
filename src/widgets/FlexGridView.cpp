#include "FlexGridView.h"
#include "CellThreads.h"
#include "GridStyle.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QStyledItemDelegate>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------------------------------------------
// Painting shared by the body, the fixed rows, the fixed columns and the corner. Each area tells where its rows
// and columns lie in its own pixels and which of them can be seen, so merged runs are looked for only there.

namespace {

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
    void measure()
    {
        for (int r = rowLo; r <= rowHi; ++r) {
            tops.append(rowPos(r));
            heights.append(rowSize(r));
        }
        for (int c = colLo; c <= colHi; ++c) {
            lefts.append(colPos(c));
            widths.append(colSize(c));
        }
    }
};

int rowPx(const FlexGridModel *g, int row)
{
    return twipsToPixels(g->RowHeight(row));
}
int colPx(const FlexGridModel *g, int col)
{
    return twipsToPixels(g->ColWidth(col));
}

QColor orDefault(const QColor &c, const QColor &fallback)
{
    return c.isValid() ? c : fallback;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Pictures of cells: a cell's background and text as painted before, put in place when the same text is painted
// again in the same font, colours, alignment and size. Laying out, shaping and blending a cell's text is most of
// the cost of painting a grid, and a refilled list or a column of repeated texts paints the same cells again.
// Each picture is the cell's pixels as painted on the target where the whole cell is on it, else painted exactly as
// the cell itself would be (the same fill, then the same drawText in the same font, pen and rectangle, clipped to
// the cell) into an image of the target's own pixel format; it is put in place as a copy of whole pixels: only where
// that gives the same pixels (an opaque background, the raster engine on an image of 32-bit pixels, a painter that
// only moves by whole pixels).

namespace {

struct CellPictureKey {
    QString text;
    QFont font;
    QRgb fore = 0, back = 0;
    int flags = 0;
    QRect textRect; // from the cell's corner
    QSize cell;
    int hints = 0;
    int direction = 0;
    int format = 0;
    int dpiX = 0, dpiY = 0;

    bool operator==(const CellPictureKey &o) const
    {
        return text == o.text && fore == o.fore && back == o.back && flags == o.flags && textRect == o.textRect
               && cell == o.cell && hints == o.hints && direction == o.direction && format == o.format && dpiX == o.dpiX
               && dpiY == o.dpiY && font == o.font;
    }
};

size_t qHash(const CellPictureKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.text, k.fore, k.back, k.flags, k.cell.width(), k.cell.height(), k.textRect.x(),
                      k.textRect.y(), k.textRect.width(), k.textRect.height());
}

struct CellPictures {
    QHash<CellPictureKey, QImage> pictures;
    qsizetype bytes = 0;
    // The cells painted once: a picture is made of a cell when it is painted a second time, so that a list never
    // shown before costs its first paint little more than drawing its texts, and the cells painted again (a scroll
    // back, a repaint) are put in place from then on. A cell whose text comes again below it in the same paint (a
    // column of the same date, name or amount) has its picture made at once, and the cells below put in place.
    QSet<CellPictureKey> seenOnce;
    QImage scratch; // each new picture is painted here first: a painter begins on it without a new engine
};

CellPictures &cellPictures()
{
    static CellPictures kept;
    return kept;
}

// Texts drawn later from this many on are shared among threads; fewer cost less on one.
constexpr qsizetype kLaterTextsForThreads = 24;

// Pictures kept at most, in bytes with their keys; past it they are all let go and kept afresh. A null picture:
// the text is drawn each time.
constexpr qsizetype kCellPictureBytes = 16 * 1024 * 1024;
// Cells remembered as painted once at most; past it they are all forgotten.
constexpr qsizetype kCellsSeenOnce = 20000;

void keepPicture(const CellPictureKey &key, QImage picture)
{
    CellPictures &kept = cellPictures();
    const qsizetype bytes = picture.sizeInBytes() + 128 + key.text.size() * 2;
    if (kept.bytes + bytes > kCellPictureBytes) {
        kept.pictures.clear();
        kept.bytes = 0;
    }
    kept.bytes += bytes;
    kept.pictures.insert(key, std::move(picture));
}

} // namespace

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
    // Whether texts drawn afresh are drawn after the other cells (and may be shared among threads).
    bool drawsLater() const;

private:
    void setFont(bool bold, bool italic);
    void setPen(const QColor &color);
    void drawText(const QRect &cell, const QColor &back, const QRect &textRect, int flags, const QString &text,
                  bool repeated);
    bool drawKept(const QRect &cell, const QColor &back, const QRect &textRect, int flags, const QString &text,
                  bool repeated);
    bool wholeOnTarget(const QRect &cell) const;
    void drawLater(const QRect &cell, const QColor &back, const QRect &textRect, int flags, const QString &text,
                   const CellPictureKey *keep = nullptr);
    void drawLaterTexts();
    void drawPlain(const QRect &cell, const QColor &back, const QColor &fore, const QFont &font, const QRect &textRect,
                   int flags, const QString &text, QRect *laidOut = nullptr);
    void drawLine(const QPoint &from, const QPoint &to, const QColor &color);
    void drawLines();

    QPainter *const m_p;
    const FlexGridView *const m_view;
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
    // Cells whose text is drawn afresh (not put in place from a picture) are filled and drawn after the other
    // cells, before the grid lines, by several threads at once where there are many: each thread paints its own
    // cells, clipped to them, on the same image (see drawLaterTexts). A picture to be kept of such a cell is taken
    // then, and the cells of the same picture put in place from it.
    struct LaterText {
        QRect cell, textRect;
        QColor back, fore;
        int flags = 0;
        QString text;
        qsizetype font = 0;  // in m_laterFonts
        qsizetype keep = -1; // the picture's key in m_laterKeys, where one is kept of this cell
    };
    struct LaterCopy {
        qsizetype from; // in m_laterTexts
        QRect cell;
    };
    bool m_later = false;     // fresh texts may be drawn later
    bool m_cellLater = false; // the cell being painted may be
    QList<LaterText> m_laterTexts;
    QList<QFont> m_laterFonts;
    QList<CellPictureKey> m_laterKeys;
    QHash<CellPictureKey, qsizetype> m_laterPictures; // the cell drawn later each picture is to be taken from
    QList<LaterCopy> m_laterCopies;
    // Grid lines of one colour, filled pixel for pixel, are filled together after the cells: each lies inside its
    // own cell, where no other cell paints. Across: a row's lines end to end; down: a column's lines, a few rows at a
    // time (the lines down still open, and those closed).
    struct Line {
        QRect rect;
        QColor color;
    };
    bool m_linesLater = false;
    QList<Line> m_across, m_down, m_downClosed;
    qsizetype m_nextDown = 0; // where the next cell's line down is looked for first
};

CellPainter::CellPainter(QPainter *p, const FlexGridView *view, const FlexGridModel *g, bool highlightOn)
    : m_p(p), m_view(view), m_g(g), m_plain(!view->keepsCellPictures()), m_highlightOn(highlightOn)
{
    const QPalette &pal = view->palette();
    m_focus = view->hasFocus();
    m_selection = g->selectionRect();
    m_back = orDefault(g->BackColor(), pal.color(QPalette::Base));
    m_fore = orDefault(g->ForeColor(), pal.color(QPalette::Text));
    m_backFixed = orDefault(g->BackColorFixed(), pal.color(QPalette::Button));
    m_foreFixed = orDefault(g->ForeColorFixed(), pal.color(QPalette::ButtonText));
    m_backSel = orDefault(g->BackColorSel(), pal.color(QPalette::Highlight));
    m_foreSel = orDefault(g->ForeColorSel(), pal.color(QPalette::HighlightedText));
    m_line = orDefault(g->GridColor(), QColor(0xC0, 0xC0, 0xC0));
    m_lineFixed = pal.color(QPalette::Mid);
    m_focusColor = pal.color(QPalette::Text);
    m_font = g->Font();
    m_foundFont = p->font();
    m_painterFont = m_foundFont;
    // Most cells are in the grid's plain font, which the painter mostly has already.
    m_foundIsPlain = !m_font.bold() && !m_font.italic() && m_foundFont == m_font;
    m_hadClipping = p->hasClipping();
    // Where DrawGridLine fills the lines.
    m_linesLater = !m_plain && !m_hadClipping && p->deviceTransform().type() <= QTransform::TxTranslate
                   && !p->testRenderHint(QPainter::Antialiasing) && p->device() && p->device()->devicePixelRatio() == 1
                   && p->compositionMode() == QPainter::CompositionMode_SourceOver && p->opacity() == 1;

    QPaintEngine *engine = p->paintEngine();
    if (m_plain || !engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice()
        || engine->paintDevice()->devType() != QInternal::Image || p->opacity() != 1
        || p->compositionMode() != QPainter::CompositionMode_SourceOver)
        return;
    m_target = static_cast<const QImage *>(engine->paintDevice());
    const QImage::Format format = m_target->format();
    if ((format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied)
        || m_target->devicePixelRatio() != 1)
        return;
    // Glyphs are placed by rounding half away from zero: only a text at or right of and below the device's corner is
    // placed alike at any whole-pixel distance from it (the text begins inside its cell, see drawKept).
    const QTransform t = p->deviceTransform();
    if (t.type() > QTransform::TxTranslate || t.dx() != std::round(t.dx()) || t.dy() != std::round(t.dy()))
        return;
    const QPaintDevice *device = p->device();
    if (!device || device->devicePixelRatio() != 1)
        return;
    m_offset = QPoint(int(t.dx()), int(t.dy()));
    m_systemClip = engine->systemClip();
    m_dpiX = device->logicalDpiX();
    m_dpiY = device->logicalDpiY();
    m_pictures = true;
    // A line that is not opaque is drawn at once, over its cell as painted by then.
    m_later = m_linesLater && m_line.alpha() == 255 && m_lineFixed.alpha() == 255;
}

CellPainter::~CellPainter()
{
    drawLaterTexts();
    if (!m_plain && !m_hadClipping)
        m_p->setClipping(false);
    drawLines();
}

void CellPainter::drawLine(const QPoint &from, const QPoint &to, const QColor &color)
{
    if (!m_linesLater || color.alpha() != 255) {
        DrawGridLine(m_p, from, to, color);
        return;
    }
    const QRect rect(from, to);
    if (from.y() == to.y()) {
        // The cells of a row come one after the other.
        if (!m_across.isEmpty()) {
            Line &last = m_across.last();
            if (last.rect.top() == rect.top() && last.rect.right() + 1 == rect.left() && last.color == color) {
                last.rect.setRight(rect.right());
                return;
            }
        }
        m_across.append({rect, color});
        return;
    }
    // The cells of a column come one below the other, row after row in the same order of columns.
    for (qsizetype n = 0; n < m_down.size(); ++n) {
        const qsizetype i = (m_nextDown + n) % m_down.size();
        Line &open = m_down[i];
        if (open.rect.left() != rect.left())
            continue;
        m_nextDown = i + 1;
        // The raster engine may hand a fill of more than about ninety pixel rows to its threads and wait for them
        // (see GridStyle.h).
        constexpr int kRowsAtOnce = 88;
        if (open.rect.bottom() + 1 == rect.top() && open.color == color
            && rect.bottom() - open.rect.top() < kRowsAtOnce) {
            open.rect.setBottom(rect.bottom());
        } else {
            m_downClosed.append(open);
            open = {rect, color};
        }
        return;
    }
    m_down.append({rect, color});
    m_nextDown = m_down.size();
}

// Fills the lines kept for later.
void CellPainter::drawLines()
{
    for (const Line &line : std::as_const(m_across))
        m_p->fillRect(line.rect, line.color);
    for (const Line &line : std::as_const(m_downClosed))
        m_p->fillRect(line.rect, line.color);
    for (const Line &line : std::as_const(m_down))
        m_p->fillRect(line.rect, line.color);
    m_across.clear();
    m_down.clear();
    m_downClosed.clear();
}

void CellPainter::setFont(bool bold, bool italic)
{
    if (m_plain) {
        if (bold || italic || m_font.bold() || m_font.italic() || m_p->font() != m_font) {
            QFont f = m_font;
            f.setBold(bold);
            f.setItalic(italic);
            m_p->setFont(f);
        }
        return;
    }
    const int wanted = !bold && !italic && m_foundIsPlain ? -1 : 1 + int(bold) + 2 * int(italic);
    if (wanted == m_fontSet)
        return;
    if (wanted == -1) {
        m_p->setFont(m_foundFont);
    } else {
        QFont f = m_font;
        f.setBold(bold);
        f.setItalic(italic);
        m_p->setFont(f);
    }
    m_fontSet = wanted;
    m_painterFont = m_p->font();
}

void CellPainter::setPen(const QColor &color)
{
    if (m_plain || color != m_pen || !m_pen.isValid()) {
        m_p->setPen(color);
        m_pen = m_plain ? QColor() : color;
    }
}

void CellPainter::paint(const PaintArea &area, int row, int col, bool repeated)
{
    const FlexGridModel *g = m_g;
    const QRect cell(area.left(col), area.top(row), area.width(col), area.height(row));
    if (cell.width() <= 0 || cell.height() <= 0)
        return;
    const QRect run = g->MergeCells() == flexMergeNever
                          ? QRect(col, row, 1, 1)
                          : g->mergedRange(row, col, area.rowLo, area.rowHi, area.colLo, area.colHi);
    const QRect runRect = run.width() == 1 && run.height() == 1
                              ? cell
                              : QRect(QPoint(area.left(run.left()), area.top(run.top())),
                                      QPoint(area.left(run.right()) + area.width(run.right()) - 1,
                                             area.top(run.bottom()) + area.height(run.bottom()) - 1));
    const bool fixed = g->isFixedCell(row, col);
    const bool current = row == g->Row() && col == g->Col();
    const bool selected = !fixed && m_highlightOn && !current && m_selection.contains(col, row);

    QColor back, fore;
    if (selected) {
        back = m_backSel;
        fore = m_foreSel;
    } else {
        back = g->CellBackColor(row, col);
        if (!back.isValid())
            back = fixed ? m_backFixed : m_back;
        fore = g->CellForeColor(row, col);
        if (!fore.isValid())
            fore = fixed ? m_foreFixed : m_fore;
    }

    if (m_plain)
        m_p->save();
    m_p->setClipRect(cell);
    const QString &text = g->cellText(run.top(), run.left());
    if (text.isEmpty()) {
        m_p->fillRect(cell, back);
    } else {
        setFont(g->CellFontBold(row, col), g->CellFontItalic(row, col));
        setPen(fore);
        int flags = int(flexAlignmentToQt(g->effectiveAlignment(row, col), text));
        flags |= g->WordWrap() ? Qt::TextWordWrap : Qt::TextSingleLine;
        // The focus frame is drawn over the cell at once, so its text is drawn now.
        m_cellLater = m_later && !(current && !fixed && m_focus);
        drawText(cell, back, runRect.adjusted(3, 1, -3, -1), flags, text, repeated);
    }
    const QColor &line = fixed ? m_lineFixed : m_line;
    if (run.right() == col)
        drawLine(QPoint(cell.right(), cell.top()), QPoint(cell.right(), cell.bottom()), line);
    if (run.bottom() == row)
        drawLine(QPoint(cell.left(), cell.bottom()), QPoint(cell.right(), cell.bottom()), line);
    if (current && !fixed && m_focus) {
        QPen pen(m_focusColor);
        pen.setStyle(Qt::DotLine);
        m_p->setPen(pen);
        m_p->drawRect(cell.adjusted(1, 1, -2, -2));
        m_pen = QColor();
    }
    if (m_plain)
        m_p->restore();
}

void CellPainter::drawText(const QRect &cell, const QColor &back, const QRect &textRect, int flags, const QString &text,
                           bool repeated)
{
    if (m_pictures && drawKept(cell, back, textRect, flags, text, repeated))
        return;
    m_p->fillRect(cell, back);
    m_p->drawText(textRect, flags, text);
}

// Whether every pixel of the cell is on the target image and inside the part of it being painted.
bool CellPainter::wholeOnTarget(const QRect &cell) const
{
    const QRect onTarget = cell.translated(m_offset);
    if (m_hadClipping || !m_target->rect().contains(onTarget))
        return false;
    if (m_systemClip.isEmpty())
        return true;
    for (const QRect &part : m_systemClip)
        if (part.contains(onTarget))
            return true;
    return false;
}

// Fills the cell with back and draws the text, by putting a picture in place where that gives the same pixels, or
// paints the cell and keeps a picture of it when it is due; false where the cell is to be painted as usual. The
// painter is clipped to the cell, its font and pen set.
bool CellPainter::drawKept(const QRect &cell, const QColor &back, const QRect &textRect, int flags, const QString &text,
                           bool repeated)
{
    QPainter *p = m_p;
    if (back.alpha() != 255 || cell.left() + m_offset.x() < 0 || cell.top() + m_offset.y() < 0
        || p->pen().style() != Qt::SolidLine || p->pen().brush().style() != Qt::SolidPattern)
        return false;

    CellPictureKey key;
    key.text = text;
    key.font = m_painterFont;
    key.fore = p->pen().color().rgba();
    key.back = back.rgba();
    key.flags = flags;
    key.textRect = textRect.translated(-cell.topLeft());
    key.cell = cell.size();
    key.hints = int(p->renderHints());
    key.direction = int(p->layoutDirection());
    key.format = int(m_target->format());
    key.dpiX = m_dpiX;
    key.dpiY = m_dpiY;

    CellPictures &kept = cellPictures();
    auto found = kept.pictures.constFind(key);
    if (found != kept.pictures.cend()) {
        if (found->isNull())
            return false;
        p->drawImage(cell.topLeft(), *found);
        return true;
    }
    // Its picture is to be taken from a cell drawn later.
    if (const auto later = m_laterPictures.constFind(key); later != m_laterPictures.cend()) {
        if (!m_cellLater)
            return false;
        m_laterCopies.append({*later, cell});
        return true;
    }
    // A picture is made of a cell painted a second time, or at once of one whose text comes again in this paint.
    if (!kept.seenOnce.remove(key) && !repeated) {
        if (kept.seenOnce.size() >= kCellsSeenOnce)
            kept.seenOnce.clear();
        kept.seenOnce.insert(key);
        if (!m_cellLater || !wholeOnTarget(cell))
            return false;
        drawLater(cell, back, textRect, flags, text);
        return true;
    }
    // A text that begins left of or above its cell (wider or taller than it) is left to be drawn each time: there
    // its glyphs would be placed otherwise in the picture than on the target.
    if (!(flags & Qt::TextWordWrap) && wholeOnTarget(cell)) {
        if (m_cellLater) {
            m_laterPictures.insert(key, m_laterTexts.size());
            drawLater(cell, back, textRect, flags, text, &key);
            return true;
        }
        // The cell is painted here, and its pixels as painted are its picture. A single line is laid out alike
        // whether or not its bounds are asked for.
        p->fillRect(cell, back);
        QRect laidOut;
        p->drawText(textRect, flags, text, &laidOut);
        if (laidOut.left() < cell.left() || laidOut.top() < cell.top())
            keepPicture(key, QImage());
        else
            keepPicture(key, m_target->copy(cell.translated(m_offset)));
        return true;
    }
    const QRect laidOut = p->fontMetrics().boundingRect(textRect, flags, text);
    if (laidOut.left() < cell.left() || laidOut.top() < cell.top()) {
        keepPicture(key, QImage());
        return false;
    }
    // Painted apart, in an image of its own, and put in place.
    QImage &scratch = kept.scratch;
    const QImage::Format format = m_target->format();
    if (scratch.format() != format || scratch.width() < cell.width() || scratch.height() < cell.height())
        scratch = QImage(cell.size().expandedTo(scratch.size()).expandedTo(QSize(512, 64)), format);
    // The fonts are made for the scratch image as for the target: at the same dots per inch.
    scratch.setDotsPerMeterX(qRound(key.dpiX / 0.0254));
    scratch.setDotsPerMeterY(qRound(key.dpiY / 0.0254));
    if (scratch.logicalDpiX() != key.dpiX || scratch.logicalDpiY() != key.dpiY)
        return false;
    {
        QPainter s(&scratch);
        s.setRenderHints(p->renderHints());
        s.setLayoutDirection(p->layoutDirection());
        const QRect whole(QPoint(0, 0), cell.size());
        s.setClipRect(whole);
        s.fillRect(whole, back);
        s.setFont(key.font);
        s.setPen(p->pen());
        s.drawText(key.textRect, flags, text);
    }
    QImage picture = scratch.copy(QRect(QPoint(0, 0), cell.size()));
    p->drawImage(cell.topLeft(), picture);
    keepPicture(key, std::move(picture));
    return true;
}

void CellPainter::drawLater(const QRect &cell, const QColor &back, const QRect &textRect, int flags,
                            const QString &text, const CellPictureKey *keep)
{
    qsizetype font = m_laterFonts.size() - 1;
    if (font < 0 || m_laterFonts[font] != m_painterFont) {
        font = m_laterFonts.indexOf(m_painterFont);
        if (font < 0) {
            m_laterFonts.append(m_painterFont);
            font = m_laterFonts.size() - 1;
        }
    }
    qsizetype key = -1;
    if (keep) {
        key = m_laterKeys.size();
        m_laterKeys.append(*keep);
    }
    m_laterTexts.append({cell, textRect, back, m_p->pen().color(), flags, text, font, key});
}

// Fills the cell and draws its text on this painter as drawText does, in the font and pen given.
void CellPainter::drawPlain(const QRect &cell, const QColor &back, const QColor &fore, const QFont &font,
                            const QRect &textRect, int flags, const QString &text, QRect *laidOut)
{
    if (font != m_painterFont) {
        m_p->setFont(font);
        m_painterFont = m_p->font();
        m_fontSet = 0; // neither as found nor one the cells asked for
    }
    setPen(fore);
    m_p->setClipRect(cell);
    m_p->fillRect(cell, back);
    m_p->drawText(textRect, flags, text, laidOut);
}

bool CellPainter::drawsLater() const
{
    return m_later;
}

// Fills and draws the cells kept for later, each exactly as drawText would have: clipped to the cell, in the
// painter's font and pen as they were. Where there are many, helper threads take a few at a time as this one does
// and paint on the same image through a painter of their own, set as this one (its hints, direction and place on
// the image); no two paint on the same pixels. Then the pictures are taken and the cells of each put in place.
void CellPainter::drawLaterTexts()
{
    if (m_laterTexts.isEmpty())
        return;

    const qsizetype count = m_laterTexts.size();
    std::vector<QRect> laidOut(static_cast<size_t>(count)); // where a kept cell's text was laid out
    const LaterText *const texts = m_laterTexts.constData();
    const QImage &target = *m_target;
    // Each helper paints through a painter of its own, in fonts of its own.
    struct Helper {
        QList<QFont> fonts;
        std::unique_ptr<QImage> image;
        std::unique_ptr<QPainter> painter;
        qsizetype font = -1;
        QColor pen;
    };
    std::vector<Helper> helpers(static_cast<size_t>(CellThreads::Helpers() + 1));
    if (count >= kLaterTextsForThreads)
        for (size_t h = 1; h < helpers.size(); ++h)
            for (const QFont &f : std::as_const(m_laterFonts))
                helpers[h].fonts.append(CellThreads::FontOfItsOwn(f));
    const QPainter::RenderHints hints = m_p->renderHints();
    const Qt::LayoutDirection direction = m_p->layoutDirection();
    // A few texts at a time: each thread comes back for more as it is done.
    const qsizetype atATime = count >= kLaterTextsForThreads ? 2 : count;
    CellThreads::Run(
        int((count + atATime - 1) / atATime),
        [&](int worker, int part) {
            const qsizetype from = part * atATime, to = std::min(count, from + atATime);
            if (worker == 0) {
                for (qsizetype i = from; i < to; ++i) {
                    const LaterText &t = texts[i];
                    drawPlain(t.cell, t.back, t.fore, m_laterFonts[t.font], t.textRect, t.flags, t.text,
                              t.keep >= 0 ? &laidOut[size_t(i)] : nullptr);
                }
                return;
            }
            Helper &h = helpers[size_t(worker)];
            if (!h.painter) {
                // The image's pixels as the interface's painter has them.
                h.image = std::make_unique<QImage>(const_cast<uchar *>(target.constBits()), target.width(),
                                                   target.height(), target.bytesPerLine(), target.format());
                h.image->setDotsPerMeterX(qRound(m_dpiX / 0.0254));
                h.image->setDotsPerMeterY(qRound(m_dpiY / 0.0254));
                h.painter = std::make_unique<QPainter>(h.image.get());
                h.painter->setRenderHints(hints);
                h.painter->setLayoutDirection(direction);
                h.painter->translate(m_offset);
            }
            QPainter &p = *h.painter;
            for (qsizetype i = from; i < to; ++i) {
                const LaterText &t = texts[i];
                if (t.font != h.font) {
                    p.setFont(h.fonts[t.font]);
                    h.font = t.font;
                }
                if (t.fore != h.pen || !h.pen.isValid()) {
                    p.setPen(t.fore);
                    h.pen = t.fore;
                }
                p.setClipRect(t.cell);
                p.fillRect(t.cell, t.back);
                p.drawText(t.textRect, t.flags, t.text, t.keep >= 0 ? &laidOut[size_t(i)] : nullptr);
            }
        },
        [&](int worker) {
            Helper &h = helpers[size_t(worker)];
            h.painter.reset();
            h.image.reset();
        });

    // A text laid out beginning left of or above its cell is drawn each time (see drawKept).
    QHash<qsizetype, QImage> pictures;
    for (qsizetype i = 0; i < count; ++i) {
        const LaterText &t = texts[i];
        if (t.keep < 0)
            continue;
        QImage picture;
        const QRect &laid = laidOut[size_t(i)];
        if (laid.left() >= t.cell.left() && laid.top() >= t.cell.top())
            picture = target.copy(t.cell.translated(m_offset));
        pictures.insert(i, picture);
        keepPicture(m_laterKeys[t.keep], std::move(picture));
    }
    for (const LaterCopy &c : std::as_const(m_laterCopies)) {
        const QImage picture = pictures.value(c.from);
        if (!picture.isNull()) {
            m_p->setClipRect(c.cell);
            m_p->drawImage(c.cell.topLeft(), picture);
            continue;
        }
        const LaterText &t = texts[c.from];
        drawPlain(c.cell, t.back, t.fore, m_laterFonts[t.font],
                  t.textRect.translated(c.cell.topLeft() - t.cell.topLeft()), t.flags, t.text);
    }
    m_laterTexts.clear();
    m_laterKeys.clear();
    m_laterPictures.clear();
    m_laterCopies.clear();
}

// ---------------------------------------------------------------------------------------------------------------
// Body cells: the view paints them itself (see paintEvent); the delegate paints one the same way wherever the item
// view asks it to.

class FlexGridDelegate : public QStyledItemDelegate {
public:
    explicit FlexGridDelegate(FlexGridView *view) : QStyledItemDelegate(view), m_view(view) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        const FlexGridView *v = m_view;
        PaintArea area;
        area.rowPos = [v](int r) { return v->rowViewportPosition(r); };
        area.rowSize = [v](int r) { return v->rowHeight(r); };
        area.colPos = [v](int c) { return v->columnViewportPosition(c); };
        area.colSize = [v](int c) { return v->columnWidth(c); };
        area.rowLo = v->m_paintRowLo;
        area.rowHi = v->m_paintRowHi;
        area.colLo = v->m_paintColLo;
        area.colHi = v->m_paintColHi;
        CellPainter(painter, v, v->grid(), v->highlightOn()).paint(area, index.row(), index.column());
    }

private:
    FlexGridView *m_view;
};

// ---------------------------------------------------------------------------------------------------------------
// The fixed rows and columns are drawn by the item view's headers. The header notes each section it paints and
// paints their cells together once it has painted the rest (the area past the last section): with one painter of
// cells for them all rather than one for each section.

class FlexFixedHeader : public QHeaderView {
public:
    FlexFixedHeader(Qt::Orientation orientation, FlexGridView *view) : QHeaderView(orientation, view), m_view(view)
    {
        setSectionResizeMode(QHeaderView::Fixed);
        setMinimumSectionSize(0);
        setHighlightSections(false);
        setSectionsClickable(false);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *e) override
    {
        m_sections.clear();
        QHeaderView::paintEvent(e);
        if (m_sections.isEmpty())
            return;
        QPainter painter(viewport());
        paintCells(&painter, m_sections);
        m_sections.clear();
    }
    void paintSection(QPainter *, const QRect &, int logicalIndex) const override { m_sections.append(logicalIndex); }
    // Paints the cells of the sections.
    virtual void paintCells(QPainter *painter, const QList<int> &sections) const = 0;

    FlexGridView *m_view;

private:
    mutable QList<int> m_sections;
};

// Fixed rows: the horizontal header draws every fixed row of each column, so they stay in place like headings.

class FlexFixedRowsHeader : public FlexFixedHeader {
public:
    explicit FlexFixedRowsHeader(FlexGridView *view) : FlexFixedHeader(Qt::Horizontal, view)
    {
        setDefaultSectionSize(twipsToPixels(FlexGridModel::kDefaultColWidth));
    }

    QSize sizeHint() const override { return QSize(length(), m_view->fixedRowsHeight()); }

protected:
    void paintCells(QPainter *painter, const QList<int> &sections) const override
    {
        const FlexGridView *v = m_view;
        const FlexGridModel *g = v->grid();
        PaintArea area;
        area.rowPos = [v](int r) { return v->fixedRowTop(r); };
        area.rowSize = [g](int r) { return rowPx(g, r); };
        area.colPos = [this](int c) { return sectionViewportPosition(c); };
        area.colSize = [this](int c) { return sectionSize(c); };
        area.rowLo = 0;
        area.rowHi = g->FixedRows() - 1;
        const int first = logicalIndexAt(0);
        const int last = logicalIndexAt(viewport()->width() - 1);
        area.colLo = qMax(g->FixedCols(), first < 0 ? 0 : first);
        area.colHi = last < 0 ? g->Cols() - 1 : last;
        area.measure();
        CellPainter cells(painter, v, g, false);
        for (const int col : sections)
            for (int r = 0; r < g->FixedRows(); ++r)
                cells.paint(area, r, col);
    }

    void mousePressEvent(QMouseEvent *e) override { m_view->cellMousePress(e, rowAt(e), colAt(e), this); }
    void mouseMoveEvent(QMouseEvent *e) override { m_view->cellMouseMove(e, rowAt(e), colAt(e)); }
    void mouseReleaseEvent(QMouseEvent *e) override { m_view->cellMouseRelease(e, rowAt(e), colAt(e), this); }
    void mouseDoubleClickEvent(QMouseEvent *e) override { m_view->cellMouseDoubleClick(e, rowAt(e), colAt(e), this); }

private:
    int rowAt(QMouseEvent *e) const { return m_view->fixedRowAt(int(e->position().y())); }
    int colAt(QMouseEvent *e) const { return logicalIndexAt(int(e->position().x())); }
};

// Fixed columns: the vertical header draws every fixed column of each row; its sections are the row heights.

class FlexFixedColsHeader : public FlexFixedHeader {
public:
    explicit FlexFixedColsHeader(FlexGridView *view) : FlexFixedHeader(Qt::Vertical, view) {}

    QSize sizeHint() const override { return QSize(m_view->fixedColsWidth(), length()); }

protected:
    void paintCells(QPainter *painter, const QList<int> &sections) const override
    {
        const FlexGridView *v = m_view;
        const FlexGridModel *g = v->grid();
        PaintArea area;
        area.rowPos = [this](int r) { return sectionViewportPosition(r); };
        area.rowSize = [this](int r) { return sectionSize(r); };
        area.colPos = [v](int c) { return v->fixedColLeft(c); };
        area.colSize = [g](int c) { return colPx(g, c); };
        const int first = logicalIndexAt(0);
        const int last = logicalIndexAt(viewport()->height() - 1);
        area.rowLo = qMax(g->FixedRows(), first < 0 ? 0 : first);
        area.rowHi = last < 0 ? g->Rows() - 1 : last;
        area.colLo = 0;
        area.colHi = g->FixedCols() - 1;
        area.measure();
        CellPainter cells(painter, v, g, false);
        for (const int row : sections)
            for (int c = 0; c < g->FixedCols(); ++c)
                cells.paint(area, row, c);
    }

    void mousePressEvent(QMouseEvent *e) override { m_view->cellMousePress(e, rowAt(e), colAt(e), this); }
    void mouseMoveEvent(QMouseEvent *e) override { m_view->cellMouseMove(e, rowAt(e), colAt(e)); }
    void mouseReleaseEvent(QMouseEvent *e) override { m_view->cellMouseRelease(e, rowAt(e), colAt(e), this); }
    void mouseDoubleClickEvent(QMouseEvent *e) override { m_view->cellMouseDoubleClick(e, rowAt(e), colAt(e), this); }

private:
    int rowAt(QMouseEvent *e) const { return logicalIndexAt(int(e->position().y())); }
    int colAt(QMouseEvent *e) const { return m_view->fixedColAt(int(e->position().x())); }
};

// The cells that are in a fixed row and a fixed column at once.

class FlexFixedCorner : public QWidget {
public:
    explicit FlexFixedCorner(FlexGridView *view) : QWidget(view), m_view(view) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const FlexGridView *v = m_view;
        const FlexGridModel *g = v->grid();
        PaintArea area;
        area.rowPos = [v](int r) { return v->fixedRowTop(r); };
        area.rowSize = [g](int r) { return rowPx(g, r); };
        area.colPos = [v](int c) { return v->fixedColLeft(c); };
        area.colSize = [g](int c) { return colPx(g, c); };
        area.rowHi = g->FixedRows() - 1;
        area.colHi = g->FixedCols() - 1;
        p.fillRect(rect(), palette().color(QPalette::Button));
        CellPainter cells(&p, v, g, false);
        for (int r = 0; r < g->FixedRows(); ++r)
            for (int c = 0; c < g->FixedCols(); ++c)
                cells.paint(area, r, c);
    }

    void mousePressEvent(QMouseEvent *e) override { m_view->cellMousePress(e, rowAt(e), colAt(e), this); }
    void mouseMoveEvent(QMouseEvent *e) override { m_view->cellMouseMove(e, rowAt(e), colAt(e)); }
    void mouseReleaseEvent(QMouseEvent *e) override { m_view->cellMouseRelease(e, rowAt(e), colAt(e), this); }
    void mouseDoubleClickEvent(QMouseEvent *e) override { m_view->cellMouseDoubleClick(e, rowAt(e), colAt(e), this); }

private:
    int rowAt(QMouseEvent *e) const { return m_view->fixedRowAt(int(e->position().y())); }
    int colAt(QMouseEvent *e) const { return m_view->fixedColAt(int(e->position().x())); }

    FlexGridView *m_view;
};

// ---------------------------------------------------------------------------------------------------------------
// FlexGridView

FlexGridView::FlexGridView(QWidget *parent) : QTableView(parent)
{
    m_own = new FlexGridModel(this);
    m_grid = m_own;
    m_rowsHeader = new FlexFixedRowsHeader(this);
    m_colsHeader = new FlexFixedColsHeader(this);
    setHorizontalHeader(m_rowsHeader);
    setVerticalHeader(m_colsHeader);
    m_delegate = new FlexGridDelegate(this);
    setItemDelegate(m_delegate);
    m_corner = new FlexFixedCorner(this);
    m_corner->hide();
    setCornerButtonEnabled(false);
    setShowGrid(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTabKeyNavigation(false);
    setDragEnabled(false);
    setAutoScroll(false);
    setFocusPolicy(Qt::StrongFocus);
    PaintInGridStyle(this);
    PaintInGridStyle(verticalScrollBar());   // a long list's bar is tall
    PaintInGridStyle(horizontalScrollBar()); // a wide list's bar is long
    m_own->setFont(font());
    attach(m_own);
}

void FlexGridView::showEvent(QShowEvent *event)
{
    QTableView::showEvent(event);
    // The helper threads that draw a grid's texts load their fonts while the window opens.
    CellThreads::Prepare(font());
}

FlexGridView::~FlexGridView()
{
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
}

void FlexGridView::setGridModel(FlexGridModel *model)
{
    attach(model ? model : m_own);
}

void FlexGridView::attach(FlexGridModel *model)
{
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_grid = model;
    setModel(model);
    // Connected after setModel, so these run after the view's own handling of the same signals.
    m_connections << connect(model, &QAbstractItemModel::modelReset, this, &FlexGridView::syncAll);
    m_connections << connect(model, &QAbstractItemModel::rowsInserted, this,
                             [this](const QModelIndex &, int first, int last) {
                                 // Hidden flags move with inserted rows; the rows at the top must again be hidden
                                 // exactly when fixed.
                                 // New rows come with the default height, which their header sections already have.
                                 if (first <= m_grid->FixedRows())
                                     for (int r = 0; r <= qMin(last + 1, m_grid->Rows() - 1); ++r)
                                         setRowHidden(r, r < m_grid->FixedRows());
                             });
    m_connections << connect(model, &QAbstractItemModel::columnsInserted, this, [this] { syncColumns(); });
    m_connections << connect(model, &QAbstractItemModel::columnsRemoved, this, [this] { syncColumns(); });
    m_connections << connect(model, &FlexGridModel::colGeometryChanged, this, [this](int col) {
        if (col < 0 || col < m_grid->FixedCols())
            syncColumns();
        else
            syncColumn(col);
    });
    m_connections << connect(model, &FlexGridModel::rowGeometryChanged, this, &FlexGridView::syncRows);
    m_connections << connect(model, &FlexGridModel::fixedChanged, this, &FlexGridView::syncFixed);
    m_connections << connect(model, &FlexGridModel::appearanceChanged, this, &FlexGridView::repaintAll);
    m_connections << connect(model, &FlexGridModel::cursorChanged, this, &FlexGridView::repaintAll);
    m_connections << connect(model, &FlexGridModel::fontChanged, this, [this] {
        if (font() == m_grid->Font())
            return;
        m_syncingFont = true;
        setFont(m_grid->Font());
        m_syncingFont = false;
    });
    if (font() != model->Font()) {
        m_syncingFont = true;
        setFont(model->Font());
        m_syncingFont = false;
    }
    syncAll();
}

void FlexGridView::syncAll()
{
    syncFixed();
    syncRows(-1);
    repaintAll();
}

void FlexGridView::syncColumn(int col)
{
    if (col < 0 || col >= m_grid->Cols())
        return;
    const int twips = m_grid->ColWidth(col);
    if (col < m_grid->FixedCols() || twips == 0) {
        if (!isColumnHidden(col))
            setColumnHidden(col, true);
        return;
    }
    if (isColumnHidden(col))
        setColumnHidden(col, false);
    const int px = twipsToPixels(twips);
    if (columnWidth(col) != px)
        setColumnWidth(col, px);
}

void FlexGridView::syncColumns()
{
    for (int c = 0; c < m_grid->Cols(); ++c)
        syncColumn(c);
    m_colsHeader->setVisible(m_grid->FixedCols() > 0 && fixedColsWidth() > 0);
    updateGeometries();
    repaintAll();
}

void FlexGridView::syncRows(int row)
{
    const int fixedRows = m_grid->FixedRows();
    if (row >= 0) {
        if (row >= m_grid->Rows())
            return;
        if (row < fixedRows) {
            updateGeometries();
            repaintAll();
        } else {
            setRowHeight(row, twipsToPixels(m_grid->RowHeight(row)));
        }
        return;
    }
    const int defaultPx = twipsToPixels(m_grid->defaultRowHeight());
    if (m_colsHeader->defaultSectionSize() != defaultPx)
        m_colsHeader->setDefaultSectionSize(defaultPx);
    const auto &info = m_grid->m_rowInfo;
    for (int r = fixedRows; r < info.size(); ++r) {
        const int px = info.at(r).height >= 0 ? twipsToPixels(m_grid->RowHeight(r)) : defaultPx;
        if (info.at(r).height >= 0 || rowHeight(r) != defaultPx)
            setRowHeight(r, px);
    }
    updateGeometries();
    repaintAll();
}

void FlexGridView::syncFixed()
{
    const int fixedRows = m_grid->FixedRows();
    // Rows that were fixed before may follow the fixed ones; a reset clears every hidden flag anyway.
    for (int r = 0; r < m_grid->Rows(); ++r) {
        const bool hide = r < fixedRows;
        if (isRowHidden(r) != hide)
            setRowHidden(r, hide);
        else if (r >= fixedRows && !hide)
            break;
    }
    m_rowsHeader->setVisible(fixedRows > 0);
    syncColumns();
}

void FlexGridView::repaintAll()
{
    viewport()->update();
    m_rowsHeader->viewport()->update();
    m_colsHeader->viewport()->update();
    m_corner->update();
}

void FlexGridView::updateGeometries()
{
    QTableView::updateGeometries();
    if (!m_corner)
        return;
    if (!m_rowsHeader->isHidden() && !m_colsHeader->isHidden()) {
        m_corner->setGeometry(m_colsHeader->x(), m_rowsHeader->y(), m_colsHeader->width(), m_rowsHeader->height());
        m_corner->show();
        m_corner->raise();
    } else {
        m_corner->hide();
    }
}

int FlexGridView::fixedRowsHeight() const
{
    int h = 0;
    for (int r = 0; r < m_grid->FixedRows(); ++r)
        h += rowPx(m_grid, r);
    return h;
}

int FlexGridView::fixedColsWidth() const
{
    int w = 0;
    for (int c = 0; c < m_grid->FixedCols(); ++c)
        w += colPx(m_grid, c);
    return w;
}

int FlexGridView::fixedRowTop(int row) const
{
    int y = 0;
    for (int r = 0; r < row; ++r)
        y += rowPx(m_grid, r);
    return y;
}

int FlexGridView::fixedColLeft(int col) const
{
    int x = 0;
    for (int c = 0; c < col; ++c)
        x += colPx(m_grid, c);
    return x;
}

int FlexGridView::fixedRowAt(int y) const
{
    int top = 0;
    for (int r = 0; r < m_grid->FixedRows(); ++r) {
        const int h = rowPx(m_grid, r);
        if (y >= top && y < top + h)
            return r;
        top += h;
    }
    return -1;
}

int FlexGridView::fixedColAt(int x) const
{
    int left = 0;
    for (int c = 0; c < m_grid->FixedCols(); ++c) {
        const int w = colPx(m_grid, c);
        if (x >= left && x < left + w)
            return c;
        left += w;
    }
    return -1;
}

bool FlexGridView::highlightOn() const
{
    if (m_grid->MergeCells() != flexMergeNever)
        return false; // merged cells and a highlighted range do not mix
    switch (m_grid->HighLight()) {
    case flexHighlightNever: return false;
    case flexHighlightWithFocus: return hasFocus();
    case flexHighlightAlways: break;
    }
    return true;
}

// --- scrolling

int FlexGridView::TopRow() const
{
    const int r = rowAt(0);
    return r < 0 ? m_grid->FixedRows() : r;
}

bool FlexGridView::setTopRow(int row)
{
    if (row < m_grid->FixedRows() || row >= m_grid->Rows())
        return false;
    // Scrolling is by whole rows, and only the fixed rows are hidden, so the scroll value counts the rows
    // below the fixed ones; the scroll bar stops where the last row is in view.
    verticalScrollBar()->setValue(row - m_grid->FixedRows());
    return true;
}

bool FlexGridView::RowIsVisible(int row) const
{
    if (row < 0 || row >= m_grid->Rows())
        return false;
    if (row < m_grid->FixedRows())
        return true;
    const int y = rowViewportPosition(row);
    return y + rowHeight(row) > 0 && y < viewport()->height();
}

void FlexGridView::scrollToCurrent()
{
    const int r = m_grid->RowSel(), c = m_grid->ColSel();
    if (r < m_grid->FixedRows() || c < m_grid->FixedCols() || r >= m_grid->Rows() || c >= m_grid->Cols())
        return;
    scrollTo(m_grid->index(r, c));
}

QRect FlexGridView::cellRect() const
{
    const int r = m_grid->Row(), c = m_grid->Col();
    if (r < 0 || r >= m_grid->Rows() || c < 0 || c >= m_grid->Cols())
        return QRect();
    int x, w, y, h;
    if (c < m_grid->FixedCols()) {
        x = m_colsHeader->x() + fixedColLeft(c);
        w = colPx(m_grid, c);
    } else {
        x = viewport()->x() + columnViewportPosition(c);
        w = columnWidth(c);
    }
    if (r < m_grid->FixedRows()) {
        y = m_rowsHeader->y() + fixedRowTop(r);
        h = rowPx(m_grid, r);
    } else {
        y = viewport()->y() + rowViewportPosition(r);
        h = rowHeight(r);
    }
    return QRect(x, y, w, h);
}

void FlexGridView::setRedraw(bool redraw)
{
    m_redraw = redraw;
    setUpdatesEnabled(redraw);
    if (redraw)
        repaintAll();
}

QPointF FlexGridView::twipsAt(const QPoint &widgetPos) const
{
    return QPointF(widgetPos.x() * double(kTwipsPerPixel), widgetPos.y() * double(kTwipsPerPixel));
}

// --- painting

void FlexGridView::paintEvent(QPaintEvent *event)
{
    const int top = rowAt(0), bottom = rowAt(viewport()->height() - 1);
    const int left = columnAt(0), right = columnAt(viewport()->width() - 1);
    m_paintRowLo = qMax(m_grid->FixedRows(), top < 0 ? 0 : top);
    m_paintRowHi = bottom < 0 ? m_grid->Rows() - 1 : bottom;
    m_paintColLo = qMax(m_grid->FixedCols(), left < 0 ? 0 : left);
    m_paintColHi = right < 0 ? m_grid->Cols() - 1 : right;
    // The body's cells are painted here rather than by the table view through the delegate: the view makes a
    // style option for each cell and has the style paint a row panel under it, which costs more than many cells.
    QPainter painter(viewport());
    PaintArea area;
    area.rowPos = [this](int r) { return rowViewportPosition(r); };
    area.rowSize = [this](int r) { return rowHeight(r); };
    area.colPos = [this](int c) { return columnViewportPosition(c); };
    area.colSize = [this](int c) { return columnWidth(c); };
    area.rowLo = m_paintRowLo;
    area.rowHi = m_paintRowHi;
    area.colLo = m_paintColLo;
    area.colHi = m_paintColHi;
    if (area.rowLo > area.rowHi || area.colLo > area.colHi)
        return;
    area.measure();
    // Only the rows and columns in the part to be painted.
    const QRect dirty = event->region().boundingRect();
    QVarLengthArray<int, 64> rows, cols;
    for (int r = area.rowLo; r <= area.rowHi; ++r) {
        const int y = area.top(r), h = area.height(r);
        if (h > 0 && y <= dirty.bottom() && y + h > dirty.top())
            rows.append(r);
    }
    for (int c = area.colLo; c <= area.colHi; ++c) {
        const int x = area.left(c), w = area.width(c);
        if (w > 0 && x <= dirty.right() && x + w > dirty.left())
            cols.append(c);
    }
    bool woken = false;
    {
        CellPainter cells(&painter, this, m_grid, highlightOn());
        // Helpers are woken first thing to share the texts drawn afresh at the end (see CellThreads.h), where there
        // can be many.
        woken = cells.drawsLater() && rows.size() * cols.size() >= kLaterTextsForThreads;
        if (woken)
            CellThreads::Wake();
        // The texts that come again in their column: the pictures of their cells are kept at their first paint,
        // and the cells below put in place from them.
        QVarLengthArray<bool, 1024> repeated(rows.size() * cols.size(), false);
        if (m_keepsCellPictures) {
            QHash<QStringView, qsizetype> first;
            first.reserve(rows.size());
            for (qsizetype j = 0; j < cols.size(); ++j) {
                first.clear();
                for (qsizetype i = 0; i < rows.size(); ++i) {
                    const QString &text = m_grid->cellText(rows[i], cols[j]);
                    if (text.isEmpty())
                        continue;
                    const qsizetype at = i * cols.size() + j;
                    const auto seen = first.constFind(text);
                    if (seen == first.cend()) {
                        first.insert(text, at);
                    } else {
                        repeated[*seen] = true;
                        repeated[at] = true;
                    }
                }
            }
        }
        for (qsizetype i = 0; i < rows.size(); ++i)
            for (qsizetype j = 0; j < cols.size(); ++j)
                cells.paint(area, rows[i], cols[j], repeated[i * cols.size() + j]);
    }
    if (woken)
        CellThreads::Release();
}

void FlexGridView::forgetKeptPictures()
{
    CellPictures &kept = cellPictures();
    kept.pictures.clear();
    kept.seenOnce.clear();
    kept.bytes = 0;
    ForgetKeptBarPictures();
}

void FlexGridView::setKeepsCellPictures(bool keep)
{
    m_keepsCellPictures = keep;
    repaintAll();
}

void FlexGridView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    if (m_grid->MergeCells() != flexMergeNever)
        viewport()->update(); // a changed text can join or split the runs around it
    else
        QTableView::dataChanged(topLeft, bottomRight, roles);
    if (topLeft.row() < m_grid->FixedRows() || topLeft.column() < m_grid->FixedCols()) {
        m_rowsHeader->viewport()->update();
        m_colsHeader->viewport()->update();
        m_corner->update();
    }
}

void FlexGridView::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange && !m_syncingFont && m_grid && m_grid->Font() != font())
        m_grid->setFont(font());
}

// --- mouse and keyboard

static int vbButton(Qt::MouseButton b)
{
    switch (b) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 4;
    default: return 0;
    }
}

static int vbShift(Qt::KeyboardModifiers m)
{
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}

int FlexGridView::bodyRowAt(int y) const
{
    return rowAt(y);
}
int FlexGridView::bodyColAt(int x) const
{
    return columnAt(x);
}

void FlexGridView::mousePressEvent(QMouseEvent *e)
{
    cellMousePress(e, bodyRowAt(int(e->position().y())), bodyColAt(int(e->position().x())), viewport());
}

void FlexGridView::mouseMoveEvent(QMouseEvent *e)
{
    cellMouseMove(e, bodyRowAt(int(e->position().y())), bodyColAt(int(e->position().x())));
}

void FlexGridView::mouseReleaseEvent(QMouseEvent *e)
{
    cellMouseRelease(e, bodyRowAt(int(e->position().y())), bodyColAt(int(e->position().x())), viewport());
}

void FlexGridView::mouseDoubleClickEvent(QMouseEvent *e)
{
    cellMouseDoubleClick(e, bodyRowAt(int(e->position().y())), bodyColAt(int(e->position().x())), viewport());
}

void FlexGridView::cellMousePress(QMouseEvent *e, int row, int col, QWidget *source)
{
    m_mouseRow = row;
    m_mouseCol = col;
    if (focusPolicy() & Qt::ClickFocus)
        setFocus(Qt::MouseFocusReason);
    const bool onBodyCell = row >= 0 && col >= 0 && !m_grid->isFixedCell(row, col);
    if (e->button() == Qt::LeftButton && onBodyCell) {
        if (e->modifiers() & Qt::ShiftModifier) {
            m_grid->setRowSel(row);
            m_grid->setColSel(col);
        } else {
            m_grid->setRow(row);
            m_grid->setCol(col);
        }
        m_dragging = true;
        scrollToCurrent();
    }
    const QPointF t = twipsAt(source->mapTo(this, e->position().toPoint()));
    emit MouseDown(vbButton(e->button()), vbShift(e->modifiers()), t.x(), t.y());
}

void FlexGridView::cellMouseMove(QMouseEvent *e, int row, int col)
{
    if (!m_dragging || !(e->buttons() & Qt::LeftButton))
        return;
    if (row >= 0 && col >= 0 && !m_grid->isFixedCell(row, col)
        && (row != m_grid->RowSel() || col != m_grid->ColSel())) {
        m_mouseRow = row;
        m_mouseCol = col;
        m_grid->setRowSel(row);
        m_grid->setColSel(col);
    }
}

void FlexGridView::cellMouseRelease(QMouseEvent *e, int, int, QWidget *source)
{
    m_dragging = false;
    const QPointF t = twipsAt(source->mapTo(this, e->position().toPoint()));
    emit MouseUp(vbButton(e->button()), vbShift(e->modifiers()), t.x(), t.y());
    if (e->button() == Qt::LeftButton && !m_afterDoubleClick)
        emit Click();
    m_afterDoubleClick = false;
}

void FlexGridView::cellMouseDoubleClick(QMouseEvent *e, int row, int col, QWidget *)
{
    // The first press of a double click was already a click; this one only reports the double click.
    m_mouseRow = row;
    m_mouseCol = col;
    if (e->button() == Qt::LeftButton) {
        m_afterDoubleClick = true;
        emit DblClick();
    }
}

void FlexGridView::keyPressEvent(QKeyEvent *e)
{
    const int firstRow = m_grid->FixedRows(), lastRow = m_grid->Rows() - 1;
    const int firstCol = m_grid->FixedCols(), lastCol = m_grid->Cols() - 1;
    if (firstRow > lastRow || firstCol > lastCol) {
        e->ignore();
        return;
    }
    const bool extend = e->modifiers() & Qt::ShiftModifier;
    int r = extend ? m_grid->RowSel() : m_grid->Row();
    int c = extend ? m_grid->ColSel() : m_grid->Col();
    const int page = qMax(1, viewport()->height() / qMax(1, twipsToPixels(m_grid->defaultRowHeight())) - 1);
    auto stepCol = [&](int from, int step) {
        // Hidden (zero-width) columns are passed over.
        for (int x = from + step; x >= firstCol && x <= lastCol; x += step)
            if (m_grid->ColWidth(x) > 0)
                return x;
        return from;
    };
    switch (e->key()) {
    case Qt::Key_Up: --r; break;
    case Qt::Key_Down: ++r; break;
    case Qt::Key_Left: c = stepCol(c, -1); break;
    case Qt::Key_Right: c = stepCol(c, 1); break;
    case Qt::Key_PageUp: r -= page; break;
    case Qt::Key_PageDown: r += page; break;
    case Qt::Key_Home:
        if (e->modifiers() & Qt::ControlModifier)
            r = firstRow;
        c = stepCol(firstCol - 1, 1);
        break;
    case Qt::Key_End:
        if (e->modifiers() & Qt::ControlModifier)
            r = lastRow;
        c = stepCol(lastCol + 1, -1);
        break;
    default: e->ignore(); return;
    }
    r = qBound(firstRow, r, lastRow);
    c = qBound(firstCol, c, lastCol);
    if (extend) {
        m_grid->setRowSel(r);
        m_grid->setColSel(c);
    } else {
        m_grid->setRow(r);
        m_grid->setCol(c);
    }
    scrollToCurrent();
    e->accept();
}

void FlexGridView::focusInEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusInEvent(e);
    repaintAll();
    emit GotFocus();
}

void FlexGridView::focusOutEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusOutEvent(e);
    repaintAll();
    emit LostFocus();
}
