#pragma once
// Geometry of the main window's decorations, kept apart from the widgets so it can be checked directly.

#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>

// One copy of a slice of the banner picture, in twips.
struct BannerCopy {
    double sourceX;
    double sourceWidth; // < 0: up to the picture's right-hand end
    QRectF target;
};

// The copies that stretch the banner over a picture box of the given inner size (twips): the repeated
// 300-twip slice from x 8850, then the right-hand end in the last 4000 twips.
QList<BannerCopy> BannerCopies(double width, double height);

// The top-left corner that centres a window in the main window's client area (twips or pixels alike;
// fractions kept, nothing clamped).
QPointF CenterPosition(const QSizeF &client, const QSizeF &window);

// Where a child window goes so that it lies wholly inside a work area of the given size: no wider or higher than
// the area, moved left and up only as far as needed, never above or left of the area's corner.
QRect FitInside(const QRect &window, const QSize &area);
