// Every test process starts as the program does: the default locale is Chinese (China) whatever the machine's
// (ctest runs the tests with LC_ALL=C.UTF-8).

#include "AppLocale.h"

#include <QCoreApplication>

static void startLikeTheProgram()
{
    UseChineseLocale();
}
Q_COREAPP_STARTUP_FUNCTION(startLikeTheProgram)
