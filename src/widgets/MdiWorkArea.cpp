/*
 * Keeps one work area for the whole program, and every helper here reads it. The helpers add,
 * show, place, raise, maximise and close windows. A window living in the work area is handled
 * through its QMdiSubWindow frame, found as its parent widget. Any other window is handled
 * directly.
 */
#include "MdiWorkArea.h"

#include "MainWindowLayout.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

// A QPointer becomes null once the area is destroyed. After that, the helpers return early instead
// of touching a deleted area.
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
    // Inside the work area, the frame is what moves. Its size includes the title bar and border.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(window->parentWidget()))
        frame = sub;
    const QPointF p = CenterPosition(QSizeF(area->viewport()->size()), QSizeF(frame->size()));
    QPoint target = p.toPoint();
    // A separate top-level window is placed in screen coordinates. The viewport-relative centre is
    // mapped out to the screen.
    if (frame->isWindow())
        target = area->viewport()->mapToGlobal(target);
    frame->move(target);
}

QMdiSubWindow *AddToWorkArea(QWidget *window)
{
    QMdiArea *area = g_area.data();
    if (!area || !window)
        return nullptr;
    QMdiSubWindow *frame = area->addSubWindow(window);
    // Closing the frame deletes it together with the window it holds.
    frame->setAttribute(Qt::WA_DeleteOnClose);
    return frame;
}

void ShowInWorkArea(QMdiSubWindow *frame)
{
    if (!frame)
        return;
    QWidget *window = frame->widget();
    // The frame is put around the window's own size.
    const QSize wanted = window ? window->size() : QSize();
    if (window)
        window->show();
    frame->show();
    // After showing, the frame may have changed the window's size. The border is the frame's size
    // minus the window's size, so adding it to the size saved beforehand gives a frame around the
    // window's own size.
    if (window && !frame->isMaximized())
        frame->resize(wanted + (frame->size() - window->size()));
    KeepInsideWorkArea(frame);
}

void KeepInsideWorkArea(QMdiSubWindow *frame)
{
    if (!frame || !frame->mdiArea() || frame->isMaximized() || frame->isMinimized())
        return;
    const QRect fitted = FitInside(frame->geometry(), frame->mdiArea()->viewport()->size());
    // Growing back to the minimum size can leave a frame larger than the area, sticking out at the
    // right or bottom.
    frame->setGeometry(QRect(fitted.topLeft(), fitted.size().expandedTo(frame->minimumSize())));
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
