// The road to SQL Server as it is travelled: the program's own start path and database layer, through Qt's ODBC
// driver and FreeTDS, to a TDS peer on loopback that records what arrives.

#include "Login.h"
#include "Prompter.h"
#include "Session.h"
#include "TdsPeer.h"
#include "TestDatabase.h"

#include <QJsonArray>
#include <QtTest>

class TstConnectionWire : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { session().reset(); }
    void cleanup() { session().reset(); }

    void hostConnectionLogsIn();
};

void TstConnectionWire::initTestCase()
{
    UseIsolatedSettings();
    const QString missing = TdsPeer::missingDriver();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
}

void TstConnectionWire::hostConnectionLogsIn()
{
    TdsPeer peer;
    QVERIFY2(peer.start(), qPrintable(peer.error()));
    ScriptedPrompter prompter;
    const QString connection =
        peer.connectionString(QStringLiteral("wy_user"), QStringLiteral("s3cret"), QStringLiteral("物业管理"));
    QVERIFY2(OpenFromSettingsOrHost(connection, QStringLiteral("示范物业")), qPrintable(prompter.texts().join('\n')));
    QVERIFY(session().SharedConnection.isOpen());
    const QJsonObject login = peer.lastLogin();
    QCOMPARE(login.value("user").toString(), QStringLiteral("wy_user"));
    QCOMPARE(login.value("password").toString(), QStringLiteral("s3cret"));
    QCOMPARE(login.value("database").toString(), QStringLiteral("物业管理"));
    QCOMPARE(login.value("tds_version").toString(), DefaultTdsVersion);
}

QTEST_MAIN(TstConnectionWire)
#include "tst_connectionwire.moc"
