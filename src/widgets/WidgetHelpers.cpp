/*
 * Small helpers for the windows. MakeStatusBar builds a status bar whose text panels are named
 * <prefix>1, <prefix>2 and so on, and ShowLoginInPanels later finds those panels by the same
 * names. StartPanelClock keeps a date panel and a time panel ticking every second. SelectComboData
 * and FitComboToPlaceholder work on combo boxes, and NumberedDbErrorText turns a database error
 * into text. StandardIcon keeps one set of the style's icons for the whole program, parented to
 * the application object and rebuilt when the style changes.
 */
#include "WidgetHelpers.h"

#include "Database.h"
#include "Session.h"

#include <QComboBox>
#include <QDateTime>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>

QStatusBar *MakeStatusBar(QWidget *parent, const QString &name, int count, const QString &panelPrefix,
                          const std::function<int(int)> &stretchOf, QLabel **panels)
{
    auto *bar = named(new QStatusBar(parent), name);
    bar->setSizeGripEnabled(false);
    // Panels count from 1 so that their names match what ShowLoginInPanels looks up; panel n goes
    // into panels[n - 1], so the array must have room for count entries.
    for (int n = 1; n <= count; ++n) {
        auto *panel = named(new QLabel(bar), panelPrefix + QString::number(n));
        bar->addWidget(panel, stretchOf(n));
        if (panels)
            panels[n - 1] = panel;
    }
    return bar;
}

void ShowLoginInPanels(QStatusBar *bar, const QString &panelPrefix)
{
    const LoginContext &login = session().loginContext;
    const QStringList texts = {QStringLiteral("操作员"),  login.LoginEmployeeName, QStringLiteral("部门"),
                               login.LoginDepartmentName, QStringLiteral("岗位"),  login.LoginPostName};
    // Text n goes to panel n; a panel the bar lacks is skipped. For example, a bar with 4 panels
    // shows 操作员, the name, 部门 and the department, and drops the post.
    for (int n = 1; n <= texts.size(); ++n)
        if (auto *panel = bar->findChild<QLabel *>(panelPrefix + QString::number(n)))
            panel->setText(texts.at(n - 1));
}

void StartPanelClock(QLabel *datePanel, QLabel *timePanel, const QString &timeFormat)
{
    auto tick = [datePanel, timePanel, timeFormat] {
        const QDateTime now = QDateTime::currentDateTime();
        datePanel->setText(now.date().toString(QStringLiteral("yyyy-MM-dd")));
        timePanel->setText(now.time().toString(timeFormat));
    };
    // The timer is a child of datePanel, so it stops and is deleted with that panel.
    auto *clock = new QTimer(datePanel);
    QObject::connect(clock, &QTimer::timeout, datePanel, tick);
    clock->start(1000);
    // Fills the panels at once instead of leaving them blank for the first second.
    tick();
}

void SelectComboData(QComboBox *combo, const QVariant &data, const std::function<QString()> &missingText)
{
    int index = combo->findData(data);
    // missingText is called only when no item holds data, so its text is worked out only when
    // needed.
    if (index < 0) {
        combo->addItem(missingText(), data);
        index = combo->count() - 1;
    }
    combo->setCurrentIndex(index);
}

QString NumberedDbErrorText(const DbError &error)
{
    // An error for which isPassing() holds is shown by its description alone. Any other error gets
    // its number in front, so number 1205 with description "x" gives "1205 x".
    if (error.isPassing())
        return error.description();
    return QStringLiteral("%1 %2").arg(error.number()).arg(error.description());
}

void FitComboToPlaceholder(QComboBox *combo)
{
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.currentText = combo->placeholderText();
    const QFontMetrics metrics = combo->fontMetrics();
    // The text with the room the style gives a shown text beside it (a character's width on either side).
    const QSize text(metrics.horizontalAdvance(combo->placeholderText()) + 2 * metrics.horizontalAdvance(u'x'),
                     metrics.height());
    // sizeFromContents adds the frame and drop-down arrow the style draws around the text. The
    // minimum width only ever grows here, never shrinks.
    const int needed = combo->style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, combo).width();
    if (needed > combo->minimumWidth())
        combo->setMinimumWidth(needed);
}

QIcon StandardIcon(QStyle::StandardPixmap which)
{
    // Kept beside the application, so that the icons go before it does.
    struct Icons : QObject {
        const QStyle *style = nullptr;
        QHash<int, QIcon> made;
    };
    // The QPointer turns null when the application deletes the Icons object, so a later call makes
    // a fresh one instead of using a dead one.
    static QPointer<Icons> icons;
    QStyle *style = QApplication::style();
    if (!icons) {
        icons = new Icons;
        icons->setParent(QCoreApplication::instance());
    }
    // Icons from an earlier style are dropped when the application style changes, so every icon
    // handed out matches the style in force.
    if (icons->style != style) {
        icons->made.clear();
        icons->style = style;
    }
    auto it = icons->made.constFind(int(which));
    if (it == icons->made.cend())
        it = icons->made.insert(int(which), style->standardIcon(which));
    return *it;
}
