#pragma once
// Hands a file or a web address to the desktop's program for it, and says when there was none.

#include <QObject>
#include <QUrl>

#include <functional>

// Opens a file or a web address with the desktop's opener (xdg-open, or Qt's own where there is none), without
// waiting for it. cannotOpen runs later, on the interface thread, when nothing could open it: no opener, an opener
// that could not start, or one that ended saying it found no program. context ends the watch when it goes.
void OpenWithDesktop(const QUrl &url, QObject *context, const std::function<void()> &cannotOpen);

// The name of the program the desktop opens files of the MIME type with (its menu entry's name, in Chinese where the
// entry has one), as xdg-mime says; empty when the desktop names none. Asked once per type for the process.
QString DesktopProgramNameFor(const QString &mimeType);
// The same for workbooks (.xlsx), else "表格程序".
QString SpreadsheetProgramName();
