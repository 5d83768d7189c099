#pragma once
// Which widget each menu item opens. Subsystems register their windows at start-up; an item whose window is
// not registered opens a plain child window with that window's caption. A window with an invokable
// "Form_Load" gets it called once it stands in its place (in its frame inside the main window).

#include <QString>
#include <functional>

class QWidget;

using WindowFactory = std::function<QWidget *()>;

void RegisterWindow(const QString &objectName, WindowFactory factory);
WindowFactory RegisteredWindow(const QString &objectName);
// A plain window carrying the given objectName and caption.
QWidget *CreatePlaceholderWindow(const QString &objectName, const QString &caption);
