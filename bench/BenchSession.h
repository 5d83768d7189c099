#pragma once
// The session a window benchmark runs in: settings of this run only (in settingsDir), the database opened as the
// host command line would name it, user 1001 on his first post. false, with the reason on stderr, when it fails.

#include "Login.h"
#include "Session.h"

#include <QSettings>
#include <QStandardPaths>
#include <QString>

#include <cstdio>

inline bool OpenBenchSession(const QString &databaseFile, const QString &settingsDir)
{
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir);
    session().ConnectionString = QStringLiteral("Provider=SQLite;Data Source=") + databaseFile;
    session().SharedConnection.open(session().ConnectionString);
    if (!session().SharedConnection.isOpen()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(databaseFile));
        return false;
    }
    const auto posts = CurrentPosts(session().SharedConnection.database(), QStringLiteral("1001"));
    if (posts.isEmpty()) {
        std::fprintf(stderr, "no posts of user 1001\n");
        return false;
    }
    ChoosePost(posts.first().first);
    return true;
}
