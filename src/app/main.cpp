#include "AllWindows.h"
#include "AppLocale.h"
#include "AppSetup.h"
#include "AppStart.h"
#include "PrintSurface.h"
#include "Session.h"
#include "WidgetPrompter.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    UseChineseLocale();
    QCoreApplication::setOrganizationName(QStringLiteral("TessoraMIS2011"));
    QCoreApplication::setApplicationName(QStringLiteral("TessoraMIS2011"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));
    // The menu entry this program is started from (the window's application id on Wayland).
    QGuiApplication::setDesktopFileName(QStringLiteral("example.tessora.bills"));
    UserSettings::keepPrivate();
    QApplication::setQuitOnLastWindowClosed(false);
    EnsureChineseFontSubstitutes();
    InstallWidgetPrompter();
    PrepareApplication();
    // Each subsystem makes its windows known to the main window.
    RegisterAllWindows();

    AppStart start(app.arguments().mid(1));
    QObject::connect(
        &start, &AppStart::programEndRequested, &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    start.start();
    if (start.ended())
        return 0;
    return app.exec();
}
