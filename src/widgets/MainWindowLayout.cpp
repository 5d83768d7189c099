/*
 * Works out where the main window's decorations and child windows go, using plain numbers only.
 * The banner is tiled with repeated slices and then capped by its right-hand end. Windows are
 * centred or clamped into an area.
 */
#include "MainWindowLayout.h"

QList<BannerCopy> BannerCopies(double width, double height)
{
    QList<BannerCopy> copies;
    for (int i = 1; i <= 10000; ++i) {
        const double x = 8850 + 300.0 * i;
        if (!(width - 4000 > x))
            break;
        copies.append({8850, 300, QRectF(x, 0, 300, height)});
    }
    copies.append({8850, -1, QRectF(width - 4000, 0, 4000, height)});
    return copies;
}

QPointF CenterPosition(const QSizeF &client, const QSizeF &window)
{
    return QPointF(float((client.width() - window.width()) / 2), float((client.height() - window.height()) / 2));
}

QRect FitInside(const QRect &window, const QSize &area)
{
    const int w = qMax(0, qMin(window.width(), area.width()));
    const int h = qMax(0, qMin(window.height(), area.height()));
    // The x is clamped after the width is, so it is measured against the fitted width. For
    // example, a window at (500, 400) sized 300×200 in a 600×500 area stays 300×200 and moves to
    // (300, 300).
    const int x = qMax(0, qMin(window.x(), area.width() - w));
    const int y = qMax(0, qMin(window.y(), area.height() - h));
    return QRect(x, y, w, h);
}
