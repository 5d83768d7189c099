#include "GridStyle.h"

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

namespace {

class GridStyle : public QProxyStyle {
public:
    explicit GridStyle(QStyle *base) : QProxyStyle(base) {}

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override
    {
        if (control != CC_ScrollBar || !option || !painter || !painter->isActive()) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        if (!drawKeptBar(option, painter, widget))
            drawBar(option, painter, widget);
    }

    // Lets go of the pictures kept of the bars: each is drawn afresh at its next paint.
    void forgetBars()
    {
        for (KeptBar &kept : m_kept) {
            kept.option.rect = QRect();
            kept.image = QImage();
        }
    }

private:
    // A bar as it was last painted, and everything that decided its pixels.
    struct KeptBar {
        QStyleOptionSlider option;
        qreal ratio = 0;
        QPainter::RenderHints hints;
        QFont font;
        QPen pen;
        QBrush brush, background;
        Qt::BGMode backgroundMode = Qt::TransparentMode;
        QPointF brushOrigin; // from the bar's corner
        Qt::LayoutDirection layoutDirection = Qt::LeftToRight;
        QImage image; // null: the bar is not opaque and is drawn afresh each time
    };

    // Fewer device pixels than this along the bar in one fill stay on the painting thread.
    static constexpr int kBand = 88;

    // How far beyond its place the style draws a part of a bar (its outline), with room to spare.
    static constexpr int kPartReach = 3;

    // Whether the style draws each part of a bar only in and just around its place, the parts one after another
    // and each of them only where asked to: the Fusion style (the application's own on Linux) does.
    bool drawsPartsInPlace() const
    {
        return baseStyle()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0;
    }

    // Whether a tall bar drawn in bands comes out exactly as drawn whole on the painter: at these pixel ratios only
    // (at others the bands' edges fall between device pixels, or the style's lines come out otherwise cut short),
    // and at twice the pixels only unsmoothed.
    static bool bandsExactly(const QPainter *painter, double ratio)
    {
        return ratio == 1 || ratio == 1.5 || (ratio == 2 && !painter->testRenderHint(QPainter::Antialiasing));
    }

    // Whether the painter draws as on the device: moved or scaled by the device's pixel ratio only.
    static bool plainTransform(const QPainter *painter)
    {
        const QTransform t = painter->deviceTransform();
        const double ratio = painter->device() ? painter->device()->devicePixelRatio() : 1;
        return t.type() <= QTransform::TxTranslate
               || (t.type() == QTransform::TxScale && t.m11() == ratio && t.m22() == ratio);
    }

    // The bar as the style draws it; a tall, narrow one band by band.
    void drawBar(const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const
    {
        const double ratio = painter->device() ? painter->device()->devicePixelRatio() : 1;
        // Only a tall vertical bar: a wide one drawn in bands side by side differs from the whole in a few edge
        // pixels.
        const QRect r = option->rect;
        if (!plainTransform(painter) || !bandsExactly(painter, ratio) || r.height() * ratio <= kBand
            || r.width() * ratio > kBand) {
            QProxyStyle::drawComplexControl(CC_ScrollBar, option, painter, widget);
            return;
        }
        // Each band is drawn whole into an image of its own (the style sets clips of its own, so a clip on this
        // painter would not hold it to the band) and the image put in its place.
        const int band = std::max(1, int(kBand / ratio));
        // One image for the bands, kept from bar to bar: a painter begins on it without making its engine again.
        static QImage image;
        const QSize bandPixels(int(std::ceil(r.width() * ratio)), int(std::ceil(band * ratio)));
        if (image.width() < bandPixels.width() || image.height() < bandPixels.height())
            image = QImage(bandPixels.expandedTo(image.size()), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        // Each band draws only the parts of the bar that reach into it: the groove spans the bar, the handle and
        // the arrow buttons (with their outlines, a pixel beyond their places) lie in a band or two each, and the
        // style's work for a part it draws nowhere in the band is wasted.
        const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option);
        const bool byParts = slider && drawsPartsInPlace();
        QStyleOptionSlider bandOption;
        QRect handle, subLine, addLine;
        if (byParts) {
            bandOption = *slider;
            const QMargins reach(kPartReach, kPartReach, kPartReach, kPartReach);
            handle = proxy()->subControlRect(CC_ScrollBar, slider, SC_ScrollBarSlider, widget) + reach;
            subLine = proxy()->subControlRect(CC_ScrollBar, slider, SC_ScrollBarSubLine, widget) + reach;
            addLine = proxy()->subControlRect(CC_ScrollBar, slider, SC_ScrollBarAddLine, widget) + reach;
        }
        for (int at = r.top(); at <= r.bottom(); at += band) {
            const QRect part(r.left(), at, r.width(), std::min(band, r.bottom() - at + 1));
            if (byParts) {
                SubControls parts = ~(SC_ScrollBarSlider | SC_ScrollBarSubLine | SC_ScrollBarAddLine);
                if (handle.intersects(part))
                    parts |= SC_ScrollBarSlider;
                if (subLine.intersects(part))
                    parts |= SC_ScrollBarSubLine;
                if (addLine.intersects(part))
                    parts |= SC_ScrollBarAddLine;
                bandOption.subControls = slider->subControls & parts;
            }
            image.fill(Qt::transparent);
            {
                QPainter p(&image);
                paintAs(&p, painter, part);
                QProxyStyle::drawComplexControl(CC_ScrollBar, byParts ? &bandOption : option, &p, widget);
            }
            painter->drawImage(part.topLeft(), image, QRectF(QPointF(0, 0), QSizeF(part.size()) * ratio));
        }
    }

    // A painter on an image of a part of the bar, set as the bar's own painter stands: what the style takes from
    // it, it finds here too.
    static void paintAs(QPainter *p, const QPainter *painter, const QRect &part)
    {
        p->setRenderHints(painter->renderHints());
        p->setFont(painter->font());
        p->setPen(painter->pen());
        p->setBrush(painter->brush());
        p->setBackground(painter->background());
        p->setBackgroundMode(painter->backgroundMode());
        p->setOpacity(painter->opacity());
        p->setLayoutDirection(painter->layoutDirection());
        p->setClipRect(QRect(QPoint(0, 0), part.size()));
        p->translate(-part.topLeft());
        p->setBrushOrigin(painter->brushOrigin());
    }

    // A scroll bar painted as it was the last time puts the picture kept of it in its place: a list refilled
    // leaves its bars as they were, and a wide bar's long lines each wait for the threads of the raster engine
    // (see drawBar). The picture is kept only where putting it in place gives exactly the pixels the style
    // draws: the bar whole in view, opaque, at whole device pixels, the painter plain. False where the bar is to
    // be drawn as usual.
    bool drawKeptBar(const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const
    {
        const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option);
        QPaintDevice *device = painter->device();
        if (!slider || !device || !qobject_cast<const QScrollBar *>(widget)
            || proxy()->styleHint(SH_ScrollBar_Transient, option, widget))
            return false;
        const qreal ratio = device->devicePixelRatio();
        const QRect r = option->rect;
        const QTransform t = painter->deviceTransform();
        const QRectF onDevice = t.mapRect(QRectF(r));
        if (r.isEmpty() || ratio != std::round(ratio) || !plainTransform(painter) || t.dx() != std::round(t.dx())
            || t.dy() != std::round(t.dy()) || painter->opacity() != 1
            || painter->compositionMode() != QPainter::CompositionMode_SourceOver)
            return false;
        // Only the bar's own paint, of all of it: clipped anywhere inside, the style's lines end at the clip and may
        // shade its pixels otherwise, and unclipped outside, the style draws a little beyond the bar.
        const QRegion system = painter->paintEngine() ? painter->paintEngine()->systemClip() : QRegion();
        if (system != QRegion(onDevice.toRect())
            || (painter->hasClipping() && !(QRegion(r) - painter->clipRegion()).isEmpty()))
            return false;

        KeptBar &kept = m_kept[widget];
        if (!kept.option.rect.isValid() || !sameBar(kept, *slider, painter, ratio)) {
            if (kept.ratio == 0)
                connect(widget, &QObject::destroyed, this, [this, widget] { m_kept.remove(widget); });
            kept.option = *slider;
            kept.ratio = ratio;
            kept.hints = painter->renderHints();
            kept.font = painter->font();
            kept.pen = painter->pen();
            kept.brush = painter->brush();
            kept.background = painter->background();
            kept.backgroundMode = painter->backgroundMode();
            kept.brushOrigin = painter->brushOrigin() - QPointF(r.topLeft());
            kept.layoutDirection = painter->layoutDirection();
            QImage image(r.size() * int(ratio), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            {
                QPainter p(&image);
                paintAs(&p, painter, r);
                drawBar(option, &p, widget);
            }
            kept.image = opaque(image) ? image : QImage();
        }
        if (kept.image.isNull())
            return false;
        // Put in place band by band too: the engine hands a tall image's rows to its threads as it does a fill's.
        const int band = std::max(1, int(kBand / ratio));
        for (int at = 0; at < r.height(); at += band)
            painter->drawImage(QPoint(r.left(), r.top() + at), kept.image,
                               QRectF(0, at * ratio, r.width() * ratio, std::min(band, r.height() - at) * ratio));
        return true;
    }

    static bool sameBar(const KeptBar &kept, const QStyleOptionSlider &o, const QPainter *painter, qreal ratio)
    {
        const QStyleOptionSlider &k = kept.option;
        return k.version == o.version && k.type == o.type && k.state == o.state && k.direction == o.direction
               && k.rect == o.rect && k.fontMetrics == o.fontMetrics && k.palette == o.palette
               && k.palette.currentColorGroup() == o.palette.currentColorGroup() && k.styleObject == o.styleObject
               && k.subControls == o.subControls && k.activeSubControls == o.activeSubControls
               && k.orientation == o.orientation && k.minimum == o.minimum && k.maximum == o.maximum
               && k.tickPosition == o.tickPosition && k.tickInterval == o.tickInterval && k.upsideDown == o.upsideDown
               && k.sliderPosition == o.sliderPosition && k.sliderValue == o.sliderValue && k.singleStep == o.singleStep
               && k.pageStep == o.pageStep && k.notchTarget == o.notchTarget && k.dialWrapping == o.dialWrapping
               && k.keyboardModifiers == o.keyboardModifiers && kept.ratio == ratio
               && kept.hints == painter->renderHints() && kept.font == painter->font() && kept.pen == painter->pen()
               && kept.brush == painter->brush() && kept.background == painter->background()
               && kept.backgroundMode == painter->backgroundMode()
               && kept.brushOrigin == painter->brushOrigin() - QPointF(o.rect.topLeft())
               && kept.layoutDirection == painter->layoutDirection();
    }

    // Every pixel fully covered: put over anything, the picture gives its own pixels.
    static bool opaque(const QImage &image)
    {
        const int width = image.width(), height = image.height();
        for (int y = 0; y < height; ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < width; ++x)
                if (qAlpha(line[x]) != 255)
                    return false;
        }
        return true;
    }

    mutable QHash<const QWidget *, KeptBar> m_kept;
};

GridStyle *gridStyle()
{
    // One for every grid, in the application's own style; never freed, as grids may outlive any owner of it.
    static GridStyle *style = new GridStyle(QStyleFactory::create(QApplication::style()->name()));
    return style;
}

} // namespace

void PaintInGridStyle(QWidget *widget)
{
    if (widget && qobject_cast<QApplication *>(QCoreApplication::instance()))
        widget->setStyle(gridStyle());
}

void ForgetKeptBarPictures()
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        gridStyle()->forgetBars();
}

void DrawGridLine(QPainter *painter, const QPoint &from, const QPoint &to, const QColor &color)
{
    const QTransform t = painter->deviceTransform();
    // Down or to the right only: the pen leaves out an end of a line drawn the other way.
    const bool straight = (from.x() == to.x() && from.y() <= to.y()) || (from.y() == to.y() && from.x() <= to.x());
    if (straight && color.alpha() == 255 && t.type() <= QTransform::TxTranslate
        && !painter->testRenderHint(QPainter::Antialiasing) && painter->device()
        && painter->device()->devicePixelRatio() == 1
        && painter->compositionMode() == QPainter::CompositionMode_SourceOver && painter->opacity() == 1) {
        painter->fillRect(QRect(from, to), color);
        return;
    }
    painter->save();
    painter->setPen(color);
    painter->drawLine(from, to);
    painter->restore();
}
