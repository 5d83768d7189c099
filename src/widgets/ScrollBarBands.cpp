#include "ScrollBarBands.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

namespace {

class BandedScrollBarStyle : public QProxyStyle {
public:
    explicit BandedScrollBarStyle(QStyle *base) : QProxyStyle(base) {}

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override
    {
        // Fewer device pixels than this along the bar in one fill stay on the painting thread.
        constexpr int kBand = 88;
        const QTransform t = painter ? painter->deviceTransform() : QTransform();
        const double ratio = painter && painter->device() ? painter->device()->devicePixelRatio() : 1;
        const bool plain = t.type() <= QTransform::TxTranslate
                           || (t.type() == QTransform::TxScale && t.m11() == ratio && t.m22() == ratio);
        if (control != CC_ScrollBar || !option || !painter || !painter->isActive() || !plain) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        const QRect r = option->rect;
        // A vertical bar: a wide one drawn in bands side by side differs from the whole in a few edge pixels.
        if (r.height() * ratio <= kBand || r.width() * ratio > kBand) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        // Each band is drawn whole into an image of its own (the style sets clips of its own, so a clip on this
        // painter would not hold it to the band) and the image put in its place.
        const int band = std::max(1, int(kBand / ratio));
        for (int at = r.top(); at <= r.bottom(); at += band) {
            const QRect part(r.left(), at, r.width(), std::min(band, r.bottom() - at + 1));
            QImage image(part.size() * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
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
                p.translate(-part.topLeft());
                p.setBrushOrigin(painter->brushOrigin());
                QProxyStyle::drawComplexControl(control, option, &p, widget);
            }
            painter->drawImage(part.topLeft(), image);
        }
    }
};

QStyle *bandedStyle()
{
    // One for every bar, in the application's own style; never freed, as bars may outlive any owner of it.
    static QStyle *style = [] {
        QStyle *base = QStyleFactory::create(QApplication::style()->name());
        return static_cast<QStyle *>(new BandedScrollBarStyle(base));
    }();
    return style;
}

} // namespace

void PaintInBands(QScrollBar *bar)
{
    if (bar && qobject_cast<QApplication *>(QCoreApplication::instance()))
        bar->setStyle(bandedStyle());
}
