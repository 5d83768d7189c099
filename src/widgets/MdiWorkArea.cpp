#include "MdiWorkArea.h"

#include "MainWindowLayout.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

static QPointer<QMdiArea> g_area;

void SetMdiWorkArea(QMdiArea *area)
{
    g_area = area;
}

QMdiArea *MdiWorkArea()
{
    return g_area.data();
}

void CenterFormInMdi(QWidget *window)
{
    QMdiArea *area = g_area.data();
    if (!area || !window)
        return;
    QWidget *frame = window;
    if (auto *sub = qobject_cast<QMdiSubWindow *>(window->parentWidget()))
        frame = sub;
    const QPointF p = CenterPosition(QSizeF(area->viewport()->size()), QSizeF(frame->size()));
    QPoint target = p.toPoint();
    if (frame->isWindow())
        target = area->viewport()->mapToGlobal(target);
    frame->move(target);
}

void BringWindowToFront(QWidget *window)
{
    window->show();
    if (auto *sub = qobject_cast<QMdiSubWindow *>(window->parentWidget())) {
        sub->show();
        if (QMdiArea *area = sub->mdiArea())
            area->setActiveSubWindow(sub);
        sub->raise();
    } else {
        window->raise();
        window->activateWindow();
    }
}

void CloseWindowFrame(QWidget *window)
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(window->parentWidget()))
        sub->close();
    else
        window->close();
}

void ShowMaximizedInFrame(QWidget *window)
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(window->parentWidget())) {
        if (!sub->isMaximized())
            sub->showMaximized();
    } else if (window->isWindow() && !window->isMaximized()) {
        window->showMaximized();
    }
}
