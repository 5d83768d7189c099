#include "DesktopOpener.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

void OpenWithDesktop(const QUrl &url, QObject *context, const std::function<void()> &cannotOpen)
{
    const QString address = url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded);
    // The desktop's opener says by its exit status whether a program took the address; QDesktopServices only
    // says whether the opener could be started, so it serves only where there is no xdg-open.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        if (!QDesktopServices::openUrl(url))
            QMetaObject::invokeMethod(context, cannotOpen, Qt::QueuedConnection);
        return;
    }
    auto *process = new QProcess(context);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::errorOccurred, context, [process, cannotOpen](QProcess::ProcessError error) {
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
