#pragma once
// A page set-up as printer drivers offer it: the paper, its orientation, and whether a page wider than the paper
// is scaled down to the paper's width.

#include <QList>
#include <QMetaType>
#include <QPageLayout>
#include <QPageSize>

struct PageSetup {
    QPageSize pageSize = QPageSize(QPageSize::A4);
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    bool fitToWidth = false;

    bool operator==(const PageSetup &other) const
    {
        return pageSize.isEquivalentTo(other.pageSize) && orientation == other.orientation
               && fitToWidth == other.fitToWidth;
    }
};

Q_DECLARE_METATYPE(PageSetup)

// The paper sizes offered where a device names none of its own: A3, A4, A5, B4, B5, Letter and Legal.
inline QList<QPageSize> standardPageSizes()
{
    return {QPageSize(QPageSize::A3),   QPageSize(QPageSize::A4), QPageSize(QPageSize::A5),
            QPageSize(QPageSize::B4),   QPageSize(QPageSize::B5), QPageSize(QPageSize::Letter),
            QPageSize(QPageSize::Legal)};
}
