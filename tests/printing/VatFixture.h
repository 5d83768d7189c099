#pragma once
// Shared by the VAT tests: the stand-in tax program run as a separate process over a temporary exchange
// folder, and the exchange settings pointing at that folder.

#include "VatExchange.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace VatFixture {

// An exchange folder: the settings folder (for the ".Cfg"), the drive T: mapped to it, and the directories
// T:\税控\导入 (import), T:\税控\结果 (result) and T:\税控\手动 (manual, not made).
struct Exchange {
    QTemporaryDir root;
    QString settings() const { return root.filePath(QStringLiteral("settings")); }
    QString importDir() const { return root.filePath(QStringLiteral("税控/导入")); }
    QString resultDir() const { return root.filePath(QStringLiteral("税控/结果")); }
    QString manualDir() const { return root.filePath(QStringLiteral("税控/手动")); }

    Exchange(int waitSeconds = 2)
    {
        QDir().mkpath(settings());
        QDir().mkpath(importDir());
        QDir().mkpath(resultDir());
        QSettings s(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
        s.setValue(QStringLiteral("VatExchange/Folder"), settings());
        s.setValue(QStringLiteral("VatExchange/Drives"), QStringLiteral("T:=") + root.path());
        s.setValue(QStringLiteral("VatExchange/ResultWaitSeconds"), waitSeconds);
    }
    // The ".Cfg" of a bill-type name, GBK with CR LF.
    void writeConfig(const QString &typeName, const QByteArray &gbkText) const
    {
        QFile f(QDir(settings()).filePath(typeName + QStringLiteral(".Cfg")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(gbkText);
    }
};

// The stand-in tax program over an exchange folder, answering as `mode` says.
class TaxProgram {
public:
    TaxProgram(const Exchange &ex, const QString &mode, int delayMs = 0,
               const QString &first = QStringLiteral("12345611"))
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(VAT_STANDIN_PATH),
                        {QStringLiteral("--import"), ex.importDir(), QStringLiteral("--result"), ex.resultDir(),
                         QStringLiteral("--mode"), mode, QStringLiteral("--delay"), QString::number(delayMs),
                         QStringLiteral("--first"), first});
        m_process.waitForStarted();
        m_process.waitForReadyRead(5000); // "watching ..."
    }
    ~TaxProgram()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    bool running() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
};

} // namespace VatFixture
