#include "ScrollBarBands.h"

#include <QApplication>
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
        // Fewer pixels than this along the bar in one fill stay on the painting thread.
        constexpr double kBand = 88;
        const QTransform t = painter ? painter->deviceTransform() : QTransform();
        if (control != CC_ScrollBar || !option || !painter || !painter->isActive() || t.type() > QTransform::TxScale) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        const QRect r = option->rect;
        const bool across = r.width() * std::abs(t.m11()) > kBand; // a horizontal bar: bands side by side
        const bool down = r.height() * std::abs(t.m22()) > kBand;
        if (across == down) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        const int band = std::max(1, int(kBand / std::abs(down ? t.m22() : t.m11())));
        const int from = down ? r.top() : r.left();
        const int to = down ? r.bottom() : r.right();
        for (int at = from; at <= to; at += band) {
            const int size = std::min(band, to - at + 1);
            painter->save();
            painter->setClipRect(down ? QRect(r.left(), at, r.width(), size) : QRect(at, r.top(), size, r.height()),
                                 Qt::IntersectClip);
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            painter->restore();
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
