#pragma once
// Checks a shown window the way a person looks at it: every visible control lies inside its window, overlaps
// no visible sibling and gets at least the size it needs (its minimum size and minimum size hint). Composite
// controls (spin boxes, combo boxes, item views, tab bars, line edits, ...) are checked as one control; their
// own inner parts are Qt's business. The window should be shown (laid out) before the check.

#include <QString>
#include <QStringList>

class QWidget;

// Empty list = fine; otherwise one readable description per problem naming the controls by objectName (class
// and text where a control has no name) and the path of their parents inside the window.
QStringList windowGeometryProblems(QWidget *window);

// Saves QWidget::grab of the window as "<build folder>/pictures/<name>.png" and returns the path (empty when
// it could not be written). Characters that cannot be in a file name are replaced by '_'.
QString saveWindowPicture(QWidget *window, const QString &name);
