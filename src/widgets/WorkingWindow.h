#pragma once
// The base of every working window that the main window's menus open, and how a subsystem makes its windows
// known to the main window.
//
// A subsystem offers one registration function (RegisterStockWindows(), RegisterIssueWindows(), ...) that calls
// RegisterWindow for each of its windows; main.cpp calls each of them once at start-up. (Registration through
// static objects would be dropped by the linker from a static library, so it is done by hand.) A menu item whose
// window is not registered opens a plain placeholder window with that window's caption.

#include <QString>
#include <QStringList>
#include <QWidget>

class QShowEvent;
#include <functional>

class WorkingWindow : public QWidget {
    Q_OBJECT
public:
    explicit WorkingWindow(QWidget *parent = nullptr) : QWidget(parent) {}

    // The window's load step: runs once, when the window stands in its place (in its frame inside the main
    // window, or shown as a separate window). A failure may throw; the main window reports it and drops the
    // window.
    virtual void Form_Load() {}

    // The window's activation step: runs each time the window becomes the active child window of the work area
    // (its first showing included; a separate window runs it once, when first shown). The work area losing the
    // focus to a message box or another program, and getting it back, is no change of window.
    virtual void Form_Activate() {}

protected:
    void showEvent(QShowEvent *event) override;

private:
    void followActivation();
    bool m_activationHooked = false;
    bool m_wasActive = false;
};

using WindowFactory = std::function<QWidget *()>;

void RegisterWindow(const QString &objectName, WindowFactory factory);
WindowFactory RegisteredWindow(const QString &objectName);
// The objectNames of every registered window, sorted.
QStringList RegisteredWindowNames();
// A new window of class T: the one registered under objectName, else a plain T.
template <typename T>
T *MakeRegisteredWindow(const QString &objectName)
{
    QWidget *made = nullptr;
    if (WindowFactory factory = RegisteredWindow(objectName))
        made = factory();
    if (auto *window = qobject_cast<T *>(made))
        return window;
    delete made;
    return new T;
}
// A plain window carrying the given objectName and caption.
QWidget *CreatePlaceholderWindow(const QString &objectName, const QString &caption);
// Runs the load step of a working window; other widgets have none.
void RunFormLoad(QWidget *window);
