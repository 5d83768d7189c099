#pragma once
// The desktop's opener played by a script: while a ScriptedOpener lives, PATH holds only a folder with an
// `xdg-open` that writes the address it was given to seenPath() and then runs `body` (for example "exit 3": no
// program for it). An empty body puts no opener there at all. PATH is restored when it goes.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

class ScriptedOpener {
public:
    explicit ScriptedOpener(const QString &body) : m_path(qgetenv("PATH"))
    {
        if (!body.isEmpty()) {
            QFile script(m_bin.filePath(QStringLiteral("xdg-open")));
            if (script.open(QIODevice::WriteOnly)) {
                script.write(
                    QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n%2\n").arg(seenPath(), body).toUtf8());
                script.close();
                script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            }
        }
        qputenv("PATH", QFile::encodeName(m_bin.path()));
    }
    ~ScriptedOpener() { qputenv("PATH", m_path); }
    ScriptedOpener(const ScriptedOpener &) = delete;
    ScriptedOpener &operator=(const ScriptedOpener &) = delete;

    QString folder() const { return m_bin.path(); }
    QString seenPath() const { return m_bin.filePath(QStringLiteral("seen.txt")); }
    // What the opener was given; empty when it never ran.
    QString seen() const
    {
        QFile f(seenPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QByteArray m_path;
    QTemporaryDir m_bin;
};
