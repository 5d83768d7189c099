#pragma once
// The main window's work area, where the working windows live as child windows. The main window makes itself
// known here, so that dialogs and windows can place themselves without depending on the main window.

#include <QMdiArea>
#include <QMdiSubWindow>

class QWidget;

// Set by the main window when it is made; nullptr when none is open.
void SetMdiWorkArea(QMdiArea *area);
QMdiArea *MdiWorkArea();

// The child window of class T open in the work area (the last one listed), or nullptr.
template <typename T>
T *OpenChildWindow()
{
    QMdiArea *area = MdiWorkArea();
    T *found = nullptr;
    if (area) {
        for (QMdiSubWindow *sub : area->subWindowList())
            if (auto *w = qobject_cast<T *>(sub->widget()))
                found = w;
    }
    return found;
}

// Puts a new window into the work area in a frame, not shown yet, and returns the frame (nullptr without a work
// area). The caller loads the window and then shows it with ShowInWorkArea, so that its first activation finds it
// loaded.
QMdiSubWindow *AddToWorkArea(QWidget *window);
// Shows a frame of the work area for the first time: made around its window's own size, where the work area
// places a new window, and kept wholly inside the work area.
void ShowInWorkArea(QMdiSubWindow *frame);
// Moves (and if need be shrinks, down to its minimum size) a child window's frame so that it lies wholly inside
// its work area. A maximised or minimised frame stays as it is.
void KeepInsideWorkArea(QMdiSubWindow *frame);

// Closes a window with its frame (a child window's frame in the work area goes with it).
void CloseWindowFrame(QWidget *window);
// Shows a window maximised: a child window in its frame, a separate window itself.
void ShowMaximizedInFrame(QWidget *window);

// Shows a window in front: a child window in its frame as the active one, a separate window raised and
// activated.
void BringWindowToFront(QWidget *window);

// Places a window in the middle of the main window's client area. A separate window (the export dialog) gets the
// same numbers counted from the client area's corner on the screen. Nothing happens without a main window.
void CenterFormInMdi(QWidget *window);
