/*
 * Opens addresses with the desktop's default program and finds the menu name of the default
 * program for a file type. OpenWithDesktop prefers xdg-open, whose exit status tells whether a
 * program took the address, and otherwise uses QDesktopServices; failures reach the caller only
 * through cannotOpen. DesktopProgramNameFor asks xdg-mime for the default menu entry and reads its
 * Name.
 */
#include "DesktopOpener.h"

#include <QDesktopServices>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>

void OpenWithDesktop(const QUrl &url, QObject *context, const std::function<void()> &cannotOpen)
{
    // Local files go to the opener as plain paths, other addresses in fully encoded form.
    const QString address = url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded);
    // The desktop's opener says by its exit status whether a program took the address; QDesktopServices only
    // says whether the opener could be started, so it serves only where there is no xdg-open.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        // Queued, so cannotOpen runs from the event loop after this call has returned, as on the
        // xdg-open path.
        if (!QDesktopServices::openUrl(url))
            QMetaObject::invokeMethod(context, cannotOpen, Qt::QueuedConnection);
        return;
    }
    auto *process = new QProcess(context);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::errorOccurred, context, [process, cannotOpen](QProcess::ProcessError error) {
        // Other errors such as a crash also end in finished, which reports them, so cannotOpen
        // runs once.
        if (error != QProcess::FailedToStart)
            return;
        cannotOpen();
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, context,
                     [process, cannotOpen](int exitCode, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || exitCode != 0)
                             cannotOpen();
                         process->deleteLater();
                     });
    process->start(opener, {address});
}

namespace {

// Name[zh_CN], Name[zh] or Name of a menu entry's [Desktop Entry] group.
QString menuEntryName(const QString &file)
{
    QFile f(file);
    // Files over 1 MiB are skipped and each line is read up to 64 KiB, keeping the read bounded.
    if (f.size() > 1024 * 1024 || !f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QHash<QString, QString> names;
    bool inEntry = false;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine(64 * 1024)).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inEntry || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (key == QLatin1String("Name") || key.startsWith(QLatin1String("Name[")))
            names.insert(key, line.mid(eq + 1).trimmed());
    }
    // Chinese names first; an empty value counts as missing, so an empty Name[zh_CN] falls through
    // to Name[zh].
    for (const char *key : {"Name[zh_CN]", "Name[zh]", "Name"})
        if (const QString name = names.value(QLatin1String(key)); !name.isEmpty())
            return name;
    return {};
}

} // namespace

QString DesktopProgramNameFor(const QString &mimeType)
{
    // Answers, empty ones too, are kept per MIME type for the process's life, so xdg-mime runs at
    // most once per type.
    static QHash<QString, QString> known;
    if (const auto it = known.constFind(mimeType); it != known.cend())
        return *it;
    QString name;
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (!xdgMime.isEmpty()) {
        QProcess query;
        query.setStandardErrorFile(QProcess::nullDevice());
        query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), mimeType});
        // Waits up to three seconds; a query that times out or fails leaves the name empty.
        if (query.waitForFinished(3000) && query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0) {
            const QString entry = QString::fromUtf8(query.readAllStandardOutput()).trimmed().section(u'\n', 0, 0);
            if (entry.endsWith(QLatin1String(".desktop")) && !entry.contains(QLatin1Char('/'))) {
                const QString file = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, entry);
                if (!file.isEmpty())
                    name = menuEntryName(file);
            }
        } else {
            query.kill();
            query.waitForFinished(1000);
        }
    }
    known.insert(mimeType, name);
    return name;
}

QString SpreadsheetProgramName()
{
    const QString name =
        DesktopProgramNameFor(QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"));
    // Generic label when no default program is known.
    return name.isEmpty() ? QStringLiteral("表格程序") : name;
}
