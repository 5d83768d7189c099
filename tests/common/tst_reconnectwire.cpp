// The shared connection when the server goes away, hangs or refuses, on the wire: the program's own connection and
// database layer, through Qt's ODBC driver and FreeTDS, to a TDS peer on loopback. The peer that plays the server
// after the loss takes the first one's port, as a restarted (or hung, or refusing) server would.

#include "Database.h"
#include "Prompter.h"
#include "RowReader.h"
#include "ScriptedPrompter.h"
#include "Session.h"
#include "TdsPeer.h"
#include "TestDatabase.h"
#include "WidgetHelpers.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSettings>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

namespace {

const QString kLostAt = QStringLiteral("SELECT 票据编号 FROM 票据");

// Starts the peer on that port (0: a free one). The port of a peer that has just gone may still be held for a moment.
bool startOn(TdsPeer &peer, quint16 port)
{
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (peer.start(port))
            return true;
        QThread::msleep(250);
    }
    return false;
}

// A server that answers every statement, except that the first list read (kLostAt) finds it gone: it closes the socket.
std::unique_ptr<TdsPeer> serverThatGoesAway()
{
    auto peer = std::make_unique<TdsPeer>();
    TdsPeer::Answer select;
    select.match = kLostAt;
    select.columns = {{QStringLiteral("票据编号"), QStringLiteral("nvarchar")}};
    select.rows = {{QStringLiteral("0001")}, {QStringLiteral("0002")}};
    select.disconnectAfterRows = 0;
    peer->answer(select);
    TdsPeer::Answer insert;
    insert.match = QStringLiteral("INSERT INTO");
    insert.rowCount = 1;
    peer->answer(insert);
    return peer;
}

// The list read that finds the server gone, as an operation reads it; the text the operation failed with.
QString loseTheConnection()
{
    try {
        SqlQuery q(sharedDb(), kLostAt);
        q.exec();
        while (q.next()) {
        }
    } catch (const DbError &e) {
        return e.description();
    }
    return QString();
}

// One operation as the windows run them: a list read (read: through the list reader), or a write in a transaction.
// The text it failed with; empty when it worked.
QString operation(bool read)
{
    try {
        if (read) {
            RowReader r(sharedDb(), QStringLiteral("SELECT 票据编号 FROM 票据 WHERE 状态 = ?"));
            r.bind(QStringLiteral("在库"));
            r.exec();
            while (r.next()) {
            }
        } else {
            Transaction tx(sharedDb());
            SqlQuery(sharedDb())
                .exec(QStringLiteral("INSERT INTO 票据日志 (说明) VALUES (?)"), {QStringLiteral("操作")});
            tx.commit();
        }
    } catch (const DbError &e) {
        return e.description().isEmpty() ? QStringLiteral("(no text)") : e.description();
    }
    return QString();
}

void writeSettings(quint16 port, const QString &user, const QString &tdsVersion)
{
    QSettings s(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    s.remove(QStringLiteral("DBConfig"));
    s.setValue(QStringLiteral("DBConfig/Svr"), QStringLiteral("127.0.0.1,%1").arg(port));
    s.setValue(QStringLiteral("DBConfig/UID"), user);
    s.setValue(QStringLiteral("DBConfig/PWD"), QStringLiteral("s3cret"));
    s.setValue(QStringLiteral("DBConfig/DBname"), QStringLiteral("物业管理"));
    s.setValue(QStringLiteral("DBConfig/TDSVersion"), tdsVersion);
    s.sync();
}

// The texts said by a failed operation while the server is away: the lost connection and why the reopen failed, as
// the clerk reads it (no driver's number before it).
bool saysLostAndWhy(const QString &said, const QString &why)
{
    const DbError e(said, 20009);
    return e.isConnectionLost() && said.startsWith(QStringLiteral("与数据库服务器的连接已断开，本次操作没有保存。"))
           && said.contains(why) && NumberedDbErrorText(e) == said;
}

// A reopen's wait for a server that does not answer its login ends at the short time-out. It is bounded at twice that
// time-out, not the time-out plus a margin: a loaded machine may take seconds longer to see the wait end, while a
// reopen that waited any longer time-out (the first login's) would still be caught.
bool reopenGaveUpEarly(qint64 ms)
{
    return ms < 2 * SharedDbConnection::ReopenLoginTimeoutSeconds * 1000;
}

} // namespace

class TstReconnectWire : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void hungServerAtAReopenCostsTheShortTimeOut();
    void firstLoginWaitsLongerThanAReopen();
    void lostInsideATransactionSendsNothingToANewConnection();
    void whileTheServerIsAwayOneLoginPerInterval();
};

void TstReconnectWire::initTestCase()
{
    UseIsolatedSettings();
    const QString missing = TdsPeer::missingDriver();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
}

void TstReconnectWire::cleanup()
{
    ResetSession();
    QSettings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011")).remove(QStringLiteral("DBConfig"));
}

// The server is lost, and the one at its address then takes the connection and never answers: the next operation's
// reopen gives up after the short login time-out, under the wait cursor, and says the connection is lost and why.
void TstReconnectWire::hungServerAtAReopenCostsTheShortTimeOut()
{
    auto first = serverThatGoesAway();
    QVERIFY2(startOn(*first, 0), qPrintable(first->error()));
    const quint16 port = first->port();
    session().SharedConnection.open(
        first->connectionString(QStringLiteral("wy_user"), QStringLiteral("s3cret"), QStringLiteral("物业管理")));
    QCOMPARE(loseTheConnection(), DbText::ConnectionLost);
    first.reset();
    TdsPeer hung;
    hung.hang();
    QVERIFY2(startOn(hung, port), qPrintable(hung.error()));

    // While the program waits for the hung server (from the moment the server has its connection), the cursor is
    // looked at from another thread: the interface thread is the one that waits.
    std::atomic<int> shape{-1};
    std::atomic<bool> stop{false};
    std::thread watcher([&] {
        while (!stop && hung.events(QStringLiteral("connect")).isEmpty())
            QThread::msleep(20);
        if (!stop) {
            const QCursor *cursor = QGuiApplication::overrideCursor();
            shape = cursor ? int(cursor->shape()) : int(Qt::ArrowCursor);
        }
    });
    QElapsedTimer waited;
    waited.start();
    const QString said = operation(true);
    const qint64 ms = waited.elapsed();
    stop = true;
    watcher.join();

    QCOMPARE(hung.events(QStringLiteral("connect")).size(), 1);
    QVERIFY2(reopenGaveUpEarly(ms), qPrintable(QStringLiteral("the operation waited %1 ms").arg(ms)));
    QCOMPARE(shape.load(), int(Qt::WaitCursor));
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY2(saysLostAndWhy(said, QStringLiteral("秒内没有应答")), qPrintable(said));
    QVERIFY(!session().SharedConnection.isOpen());
}

// A slow server that answers the login after 7 s: the first login waits for it (it keeps its own, long time-out);
// a reopen after a loss does not.
void TstReconnectWire::firstLoginWaitsLongerThanAReopen()
{
    TdsPeer slow;
    slow.answerAfter(SharedDbConnection::ReopenLoginTimeoutSeconds + 2.5);
    TdsPeer::Answer select;
    select.match = kLostAt;
    select.columns = {{QStringLiteral("票据编号"), QStringLiteral("nvarchar")}};
    select.rows = {{QStringLiteral("0001")}};
    select.disconnectAfterRows = 0;
    slow.answer(select);
    QVERIFY2(startOn(slow, 0), qPrintable(slow.error()));
    session().ConnectionString =
        slow.connectionString(QStringLiteral("wy_user"), QStringLiteral("s3cret"), QStringLiteral("物业管理"));
    ScriptedPrompter prompter;
    QElapsedTimer waited;
    waited.start();
    QVERIFY2(OpenDatabaseConnection(), qPrintable(prompter.texts().join(QLatin1Char('\n'))));
    QVERIFY(waited.elapsed() >= SharedDbConnection::ReopenLoginTimeoutSeconds * 1000 + 2000);
    QCOMPARE(slow.events(QStringLiteral("login")).size(), 1);

    QCOMPARE(loseTheConnection(), DbText::ConnectionLost);
    waited.restart();
    const QString said = operation(false);
    const qint64 ms = waited.elapsed();
    QVERIFY2(reopenGaveUpEarly(ms), qPrintable(QStringLiteral("the operation waited %1 ms").arg(ms)));
    QVERIFY2(saysLostAndWhy(said, QStringLiteral("秒内没有应答")), qPrintable(said));
    QCOMPARE(slow.events(QStringLiteral("connect")).size(), 2);
    QVERIFY(prompter.records.isEmpty());
}

// A statement of a transaction finds the server gone, its caller goes on with the next statement of the same
// transaction: nothing of it goes to a new connection (it would be kept while the first part is rolled back), and the
// clerk reads the lost connection at that statement and at the commit. The next operation opens a new connection.
void TstReconnectWire::lostInsideATransactionSendsNothingToANewConnection()
{
    auto peer = serverThatGoesAway();
    QVERIFY2(startOn(*peer, 0), qPrintable(peer->error()));
    session().SharedConnection.open(
        peer->connectionString(QStringLiteral("wy_user"), QStringLiteral("s3cret"), QStringLiteral("物业管理")));
    QStringList said;
    bool saved = false;
    try {
        Transaction tx(sharedDb());
        SqlQuery(sharedDb()).exec(QStringLiteral("INSERT INTO 票据日志 (说明) VALUES (?)"), {QStringLiteral("第一步")});
        said << loseTheConnection();
        try {
            SqlQuery(sharedDb())
                .exec(QStringLiteral("INSERT INTO 票据日志 (说明) VALUES (?)"), {QStringLiteral("第二步")});
        } catch (const DbError &e) {
            said << e.description();
        }
        tx.commit();
        saved = true;
    } catch (const DbError &e) {
        said << e.description();
    }
    QVERIFY(!saved);
    QCOMPARE(said, QStringList(3, DbText::ConnectionLost));
    QCOMPARE(peer->events(QStringLiteral("login")).size(), 1);
    const QStringList statements = peer->statements();
    QVERIFY2(statements.filter(QStringLiteral("第二步")).isEmpty(), qPrintable(statements.join(QLatin1Char('\n'))));
    for (const QJsonObject &rpc : peer->rpcs())
        for (const QJsonValue &v : rpc.value(QStringLiteral("values")).toArray())
            QVERIFY(v.toObject().value(QStringLiteral("value")).toString() != QStringLiteral("第二步"));
    for (const QJsonObject &t : peer->events(QStringLiteral("transaction")))
        QVERIFY(t.value(QStringLiteral("request")).toString() != QStringLiteral("commit"));

    // Outside the transaction the next operation works on a new connection.
    QCOMPARE(operation(false), QString());
    QCOMPARE(peer->events(QStringLiteral("login")).size(), 2);
}

// The server stays away (it refuses every login) after a loss: the program logs in at most once per interval, however
// many operations the clerk starts; each says the connection is lost and why the reopen failed, the list reader too.
// When the server is back, the next operation after the interval works, logged in as the first login was (user,
// database, TDS version, packet size, language), although the settings file changed since.
void TstReconnectWire::whileTheServerIsAwayOneLoginPerInterval()
{
    auto first = serverThatGoesAway();
    QVERIFY2(startOn(*first, 0), qPrintable(first->error()));
    const quint16 port = first->port();
    writeSettings(port, QStringLiteral("wy_user"), QStringLiteral("7.3"));
    session().ConnectionString = UserSettings::connectionString();
    ScriptedPrompter prompter;
    QVERIFY2(OpenDatabaseConnection(), qPrintable(prompter.texts().join(QLatin1Char('\n'))));
    const QJsonObject firstLogin = first->lastLogin();
    QCOMPARE(firstLogin.value(QStringLiteral("tds_version")).toString(), QStringLiteral("7.3"));
    writeSettings(port, QStringLiteral("someone_else"), QStringLiteral("7.1"));
    QCOMPARE(loseTheConnection(), DbText::ConnectionLost);
    first.reset();

    auto away = std::make_unique<TdsPeer>();
    away->refuseLogin(18456, QStringLiteral("Login failed for user 'wy_user'."));
    QVERIFY2(startOn(*away, port), qPrintable(away->error()));
    QElapsedTimer sinceFailure;
    QString said = operation(true);
    sinceFailure.start();
    QVERIFY2(saysLostAndWhy(said, QStringLiteral("Login failed for user 'wy_user'.")), qPrintable(said));
    QCOMPARE(away->events(QStringLiteral("login")).size(), 1);
    for (int i = 0; i < 30; ++i) {
        said = operation(i % 2 == 0);
        QVERIFY2(saysLostAndWhy(said, QStringLiteral("Login failed for user 'wy_user'.")), qPrintable(said));
        QVERIFY(!session().SharedConnection.isOpen());
    }
    QCOMPARE(away->events(QStringLiteral("login")).size(), 1);

    // The server is back; nothing tries it before the interval has passed since the failed login.
    away.reset();
    auto back = std::make_unique<TdsPeer>();
    TdsPeer::Answer insert;
    insert.match = QStringLiteral("INSERT INTO");
    insert.rowCount = 1;
    back->answer(insert);
    QVERIFY2(startOn(*back, port), qPrintable(back->error()));
    qint64 workedAt = -1;
    while (sinceFailure.elapsed() < SharedDbConnection::ReopenIntervalMs + 60000) {
        if (operation(false).isEmpty()) {
            workedAt = sinceFailure.elapsed();
            break;
        }
        QThread::msleep(100);
    }
    QVERIFY2(workedAt >= SharedDbConnection::ReopenIntervalMs - 100, qPrintable(QString::number(workedAt)));
    QCOMPARE(back->events(QStringLiteral("login")).size(), 1);
    const QJsonObject again = back->lastLogin();
    for (const char *field : {"user", "password", "database", "tds_version", "packet_size", "language", "app"})
        QCOMPARE(again.value(QLatin1String(field)), firstLogin.value(QLatin1String(field)));
    QVERIFY(back->statements().contains(QStringLiteral("batch: SET LOCK_TIMEOUT 30000")));
    QVERIFY(session().SharedConnection.isOpen());
}

QTEST_MAIN(TstReconnectWire)
#include "tst_reconnectwire.moc"
