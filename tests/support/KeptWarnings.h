#pragma once
// Qt's warnings while a test listens, each still passed on to the handler installed before.

#include <QString>
#include <QStringList>
#include <QtGlobal>

class KeptWarnings {
public:
    KeptWarnings()
    {
        list().clear();
        previous() = qInstallMessageHandler(keep);
    }
    ~KeptWarnings() { qInstallMessageHandler(previous()); }
    KeptWarnings(const KeptWarnings &) = delete;
    KeptWarnings &operator=(const KeptWarnings &) = delete;

    // The warnings so far that contain the text.
    static QStringList containing(const QString &text) { return list().filter(text); }

private:
    static QStringList &list()
    {
        static QStringList warnings;
        return warnings;
    }
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void keep(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtWarningMsg)
            list() << message;
        if (previous())
            previous()(type, context, message);
    }
};
