#pragma once

#include <QApplication>
#include <QIcon>
#include <QString>
#include <QStyle>

#include <functional>

class DbError;
class QComboBox;
class QLabel;
class QStatusBar;
class QVariant;

// The hourglass for as long as the guard lives, however the work in between ends.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// The application style's standard icon, made once for the program: an icon made afresh by each window adds its
// pictures to Qt's pixmap cache under keys of its own at every opening of the window, a few kilobytes each time.
QIcon StandardIcon(QStyle::StandardPixmap which);

// Gives a control the name the windows and their tests find it by.
template <typename W>
W *named(W *widget, const QString &name)
{
    widget->setObjectName(name);
    return widget;
}

// Makes the item holding data the current one; an item the list lacks is first added at its end with the text
// missingText() gives.
void SelectComboData(QComboBox *combo, const QVariant &data, const std::function<QString()> &missingText);

// Widens a combo box, as far as needed, to show its placeholder text whole.
void FitComboToPlaceholder(QComboBox *combo);

// A status bar named `name` with `count` text panels named <panelPrefix>1 … <panelPrefix>N; stretchOf(n) is the
// share of the spare width panel n (from 1) takes. The panels are also put in `panels` when it is given.
QStatusBar *MakeStatusBar(QWidget *parent, const QString &name, int count, const QString &panelPrefix,
                          const std::function<int(int)> &stretchOf, QLabel **panels = nullptr);

// The login in panels <panelPrefix>1 … <panelPrefix>6: 操作员 and the name, 部门 and the department, 岗位 and
// the post.
void ShowLoginInPanels(QStatusBar *bar, const QString &panelPrefix);

// The status bar's own date and time panels: today's date and the time in `timeFormat`, kept current every second
// while `datePanel` lives.
void StartPanelClock(QLabel *datePanel, QLabel *timePanel, const QString &timeFormat);

// A database error as the windows that show its number say it: the number, a blank and the description; a message
// of the program's own (the database busy or full, the connection lost) is said alone, without the driver's number
// before it.
QString NumberedDbErrorText(const DbError &error);
