#include "AppSetup.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

// The resources are compiled into the core library; a static library needs them registered by hand.
static void ensureAppResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(app);
        return true;
    }();
    (void)done;
}

bool InstallQtTranslations()
{
    static QTranslator *installed = nullptr;
    if (installed)
        return true;
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

QIcon ProgramIcon()
{
    ensureAppResources();
    QIcon icon;
    for (int size : {16, 32, 48, 256})
        icon.addFile(QStringLiteral(":/app/tessora-%1.png").arg(size), QSize(size, size));
    return icon;
}

void InstallProgramIcon()
{
    QApplication::setWindowIcon(ProgramIcon());
}

void PrepareApplication()
{
    InstallQtTranslations();
    InstallProgramIcon();
}
