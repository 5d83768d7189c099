#include "CellPainter.h"
#include "FlexGridView.h"
#include "GridStyle.h"

#include <QHash>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QSet>

#include <cmath>

void PaintArea::measure()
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

namespace {

QColor orDefault(const QColor &c, const QColor &fallback)
{
    return c.isValid() ? c : fallback;
}

// Pictures of cells: a cell's background and text as painted before, put in place when the same text is painted
// again in the same font, colours, alignment and size. Laying out, shaping and blending a cell's text is most of
// the cost of painting a grid, and a refilled list or a column of repeated texts paints the same cells again.
// Each picture is the cell's pixels as painted on the target where the whole cell is on it, else painted exactly as
// the cell itself would be (the same fill, then the same drawText in the same font, pen and rectangle, clipped to
// the cell) into an image of the target's own pixel format; it is put in place as a copy of whole pixels: only where
// that gives the same pixels (an opaque background, the raster engine on an image of 32-bit pixels, a painter that
// only moves by whole pixels).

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

CellPainter::CellPainter(QPainter *p, const FlexGridView *view, const FlexGridModel *g, bool highlightOn)
    : m_p(p), m_g(g), m_plain(!view->keepsCellPictures()), m_highlightOn(highlightOn)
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
}

CellPainter::~CellPainter()
{
    if (!m_plain && !m_hadClipping)
        m_p->setClipping(false);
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
        drawText(cell, back, runRect.adjusted(3, 1, -3, -1), flags, text, repeated);
    }
    const QColor &line = fixed ? m_lineFixed : m_line;
    if (run.right() == col)
        DrawGridLine(m_p, QPoint(cell.right(), cell.top()), QPoint(cell.right(), cell.bottom()), line);
    if (run.bottom() == row)
        DrawGridLine(m_p, QPoint(cell.left(), cell.bottom()), QPoint(cell.right(), cell.bottom()), line);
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
    // A picture is made of a cell painted a second time, or at once of one whose text comes again in this paint.
    if (!kept.seenOnce.remove(key) && !repeated) {
        if (kept.seenOnce.size() >= kCellsSeenOnce)
            kept.seenOnce.clear();
        kept.seenOnce.insert(key);
        return false;
    }
    // A text that begins left of or above its cell (wider or taller than it) is left to be drawn each time: there
    // its glyphs would be placed otherwise in the picture than on the target.
    if (!(flags & Qt::TextWordWrap) && wholeOnTarget(cell)) {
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

void CellPainter::forgetKeptPictures()
{
    CellPictures &kept = cellPictures();
    kept.pictures.clear();
    kept.seenOnce.clear();
    kept.bytes = 0;
}
