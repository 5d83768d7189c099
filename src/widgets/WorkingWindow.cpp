#include "WorkingWindow.h"

#include <QHash>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>

static QHash<QString, WindowFactory> &registry()
{
    static QHash<QString, WindowFactory> r;
    return r;
}

void RegisterWindow(const QString &objectName, WindowFactory factory)
{
    registry().insert(objectName, std::move(factory));
}

WindowFactory RegisteredWindow(const QString &objectName)
{
    return registry().value(objectName);
}

QStringList RegisteredWindowNames()
{
    QStringList names;
    for (auto it = registry().cbegin(); it != registry().cend(); ++it)
        if (it.value())
            names << it.key();
    names.sort();
    return names;
}

QWidget *CreatePlaceholderWindow(const QString &objectName, const QString &caption)
{
    auto *w = new QWidget;
    w->setObjectName(objectName);
    w->setWindowTitle(caption);
    w->resize(640, 420);
    return w;
}

void RunFormLoad(QWidget *window)
{
    if (auto *working = qobject_cast<WorkingWindow *>(window))
        working->Form_Load();
}

void WorkingWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    followActivation();
}

void WorkingWindow::followActivation()
{
    if (m_activationHooked)
        return;
    m_activationHooked = true;
    auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget());
    if (sub && sub->mdiArea()) {
        connect(sub->mdiArea(), &QMdiArea::subWindowActivated, this, [this, sub](QMdiSubWindow *active) {
            if (!active)
                return; // the work area lost the focus: no change of window
            const bool mine = active == sub;
            if (mine && !m_wasActive)
                Form_Activate();
            m_wasActive = mine;
        });
        if (sub->mdiArea()->activeSubWindow() != sub)
            return;
    }
    // Already the active window (or a separate one): its activation follows once the opening is done.
    m_wasActive = true;
    QTimer::singleShot(0, this, [this] { Form_Activate(); });
}
