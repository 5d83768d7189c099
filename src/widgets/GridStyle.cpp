#include "GridStyle.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPaintDevice>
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

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element == PE_PanelItemViewRow) {
            // What the row panel draws: the highlight under a selected row where the style shows it so, or the
            // alternate background; nothing else.
            const auto *item = qstyleoption_cast<const QStyleOptionViewItem *>(option);
            if (item && !(item->features & QStyleOptionViewItem::Alternate)
                && !((item->state & State_Selected) && styleHint(SH_ItemView_ShowDecorationSelected, option, widget)))
                return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override
    {
        // Fewer device pixels than this along the bar in one fill stay on the painting thread.
        constexpr int kBand = 88;
        const QTransform t = painter ? painter->deviceTransform() : QTransform();
        const double ratio = painter && painter->device() ? painter->device()->devicePixelRatio() : 1;
        const bool plain = t.type() <= QTransform::TxTranslate
                           || (t.type() == QTransform::TxScale && t.m11() == ratio && t.m22() == ratio);
        // Only a tall vertical bar: a wide one drawn in bands side by side differs from the whole in a few edge
        // pixels.
        const QRect r = option ? option->rect : QRect();
        if (control != CC_ScrollBar || !option || !painter || !painter->isActive() || !plain
            || r.height() * ratio <= kBand || r.width() * ratio > kBand) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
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
        for (int at = r.top(); at <= r.bottom(); at += band) {
            const QRect part(r.left(), at, r.width(), std::min(band, r.bottom() - at + 1));
            image.fill(Qt::transparent);
            {
                QPainter p(&image);
                // The painter as the bar's own painter stands: what the style takes from it, it finds here too.
                p.setRenderHints(painter->renderHints());
                p.setFont(painter->font());
                p.setPen(painter->pen());
                p.setBrush(painter->brush());
                p.setBackground(painter->background());
                p.setBackgroundMode(painter->backgroundMode());
                p.setOpacity(painter->opacity());
                p.setClipRect(QRect(QPoint(0, 0), part.size()));
                p.translate(-part.topLeft());
                p.setBrushOrigin(painter->brushOrigin());
                QProxyStyle::drawComplexControl(control, option, &p, widget);
            }
            painter->drawImage(part.topLeft(), image, QRectF(QPointF(0, 0), QSizeF(part.size()) * ratio));
        }
    }
};

QStyle *gridStyle()
{
    // One for every grid, in the application's own style; never freed, as grids may outlive any owner of it.
    static QStyle *style = [] {
        QStyle *base = QStyleFactory::create(QApplication::style()->name());
        return static_cast<QStyle *>(new GridStyle(base));
    }();
    return style;
}

} // namespace

void PaintInGridStyle(QWidget *widget)
{
    if (widget && qobject_cast<QApplication *>(QCoreApplication::instance()))
        widget->setStyle(gridStyle());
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
