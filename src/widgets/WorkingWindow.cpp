#include "WorkingWindow.h"

#include <QHash>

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
