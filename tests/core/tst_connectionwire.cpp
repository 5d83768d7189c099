// The road to SQL Server as it is travelled: the program's own start path and database layer, through Qt's ODBC
// driver and FreeTDS, to a TDS peer on loopback that records what arrives.
//
// Servers named without a port are reached on SQL Server's default port 1433, where the peer then listens; named
// instances are found through the SQL Server Browser, which the peer plays on UDP 1434. The name db01 of the
// README means this machine inside this test process only: the process's own getaddrinfo (which FreeTDS calls to
// find the server) answers 127.0.0.1 for it while a test asks, as a hosts entry would; everything else is looked
// up as always, and what FreeTDS is handed (server name, port) is the program's own.

#include "Database.h"
#include "FrmLogin.h"
#include "Login.h"
#include "Prompter.h"
#include "ScriptedPrompter.h"
#include "Session.h"
#include "TdsPeer.h"
#include "TestDatabase.h"

#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <thread>

#include <dlfcn.h>
#include <netdb.h>

namespace {
bool g_db01IsHere = false;
}

// FreeTDS's driver is loaded at run time and finds this definition first (the test exports its symbols).
extern "C" int getaddrinfo(const char *__restrict node, const char *__restrict service,
                           const struct addrinfo *__restrict hints, struct addrinfo **__restrict res)
{
    using Lookup = int (*)(const char *, const char *, const struct addrinfo *, struct addrinfo **);
    static const auto system = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (g_db01IsHere && node && qstricmp(node, "db01") == 0)
        node = "127.0.0.1";
    return system(node, service, hints, res);
}

namespace {

enum class Source { Settings, Host };

// The peer on the port a server form needs: 1433 for a server without port, any free one otherwise (with the
// browser on UDP 1434 for a named instance). Another test may hold a fixed port for a moment: wait for it.
bool startPeer(TdsPeer &peer, bool defaultPort, bool browser)
{
    for (int attempt = 0; attempt < 60; ++attempt) {
        if (peer.start(defaultPort ? 1433 : 0, browser))
            return true;
        QThread::msleep(500);
    }
    return false;
}

QString doubleQuoted(QString v)
{
    return QLatin1Char('"') + v.replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
}

// Sets the user settings' DBConfig section (as QSettings writes it, so any value is stored as it stands).
void writeSettings(const QString &server, const QString &user, const QString &password, const QString &database,
                   const QString &tdsVersion = QString())
{
    QSettings s(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    s.remove(QStringLiteral("DBConfig"));
    s.setValue(QStringLiteral("DBConfig/Svr"), server);
    s.setValue(QStringLiteral("DBConfig/UID"), user);
    s.setValue(QStringLiteral("DBConfig/PWD"), password);
    s.setValue(QStringLiteral("DBConfig/DBname"), database);
    if (!tdsVersion.isEmpty())
        s.setValue(QStringLiteral("DBConfig/TDSVersion"), tdsVersion);
    s.sync();
}

// Opens the shared connection the way the program does: from the settings (the login dialog's OK, or a host
// command line without connection string), or from the host's command line.
bool open(Source source, const QString &server, const QString &user, const QString &password, const QString &database)
{
    if (source == Source::Settings) {
        writeSettings(server, user, password, database);
        return OpenFromSettingsOrHost(QString(), QString());
    }
    QSettings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011")).remove(QStringLiteral("DBConfig"));
    const QString connection =
        QStringLiteral("Provider=SQLOLEDB.1;Password=%1;Persist Security Info=False;User "
                       "ID=%2;Initial Catalog=%3;Data Source=%4")
            .arg(doubleQuoted(password), doubleQuoted(user), doubleQuoted(database), doubleQuoted(server));
    const auto host =
        HostCommandLine::parse(QStringLiteral("1001{}张三{}D01{}财务部{}P01{}出纳{}C1{}职能{}K1{}管理【】") + connection
                               + QStringLiteral("【】示范物业"));
    if (!host)
        return false;
    return OpenFromSettingsOrHost(host->connection, host->company);
}

} // namespace

class TstConnectionWire : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { ResetSession(); }
    void cleanup();

    void serverForms_data();
    void serverForms();
    void valuesArriveWhole_data();
    void valuesArriveWhole();
    void valueWithNoFormRefused_data();
    void valueWithNoFormRefused();
    void readmeFirstExampleConnects();
    void lockTimeoutArrivesAsBatch();
    void tdsVersionArrives_data();
    void tdsVersionArrives();
    void tdsVersionRefused();
    void firstLoginFailsAndTheWindowStays_data();
    void firstLoginFailsAndTheWindowStays();
    void databaseWithoutTheProgramsTables_data();
    void databaseWithoutTheProgramsTables();

private:
    // Makes db01 a name of this machine for this process (see the top of the file).
    void nameDb01();
    // The peer on a free port, shared by the tests that need no particular port (its record grows from test to
    // test: they read the last login).
    std::unique_ptr<TdsPeer> m_peer;
};

void TstConnectionWire::initTestCase()
{
    UseIsolatedSettings();
    const QString missing = TdsPeer::missingDriver();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    m_peer = std::make_unique<TdsPeer>();
    QVERIFY2(m_peer->start(), qPrintable(m_peer->error()));
}

void TstConnectionWire::cleanup()
{
    ResetSession();
    g_db01IsHere = false;
    QSettings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011")).remove(QStringLiteral("DBConfig"));
}

void TstConnectionWire::nameDb01()
{
    g_db01IsHere = true;
}

void TstConnectionWire::serverForms_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("server"); // %1: the peer's port
    QTest::addColumn<bool>("defaultPort");
    QTest::addColumn<bool>("browser");
    QTest::addColumn<bool>("db01");
    struct Form {
        const char *name;
        const char *server;
        bool defaultPort, browser, db01;
    };
    const Form forms[] = {
        {"db01", "db01", true, false, true},
        {"db01,port", "db01,%1", false, false, true},
        {"address without port", "127.0.0.1", true, false, false},
        {"(local)", "(local)", true, false, false},
        {".", ".", true, false, false},
        {"named instance", "127.0.0.1\\SQLEXPRESS", false, true, false},
        {"(local) named instance", "(local)\\SQLEXPRESS", false, true, false},
        {"tcp: with port", "tcp:127.0.0.1,%1", false, false, false},
        {"tcp:db01 without port", "tcp:db01", true, false, true},
    };
    for (const Form &f : forms) {
        QTest::addRow("settings, %s", f.name)
            << int(Source::Settings) << QString::fromUtf8(f.server) << f.defaultPort << f.browser << f.db01;
        QTest::addRow("host, %s", f.name)
            << int(Source::Host) << QString::fromUtf8(f.server) << f.defaultPort << f.browser << f.db01;
    }
}

void TstConnectionWire::serverForms()
{
    QFETCH(int, source);
    QFETCH(QString, server);
    QFETCH(bool, defaultPort);
    QFETCH(bool, browser);
    QFETCH(bool, db01);
    if (db01)
        nameDb01();
    TdsPeer peer;
    QVERIFY2(startPeer(peer, defaultPort, browser), qPrintable(peer.error()));
    if (server.contains(QLatin1String("%1")))
        server = server.arg(peer.port());
    ScriptedPrompter prompter;
    QVERIFY2(open(Source(source), server, QStringLiteral("bills"), QStringLiteral("pw"), QStringLiteral("物业")),
             qPrintable(prompter.texts().join(QLatin1Char('\n'))));
    QVERIFY(session().SharedConnection.isOpen());
    const QJsonObject login = peer.lastLogin();
    QCOMPARE(login.value(QStringLiteral("user")).toString(), QStringLiteral("bills"));
    QCOMPARE(login.value(QStringLiteral("database")).toString(), QStringLiteral("物业"));
    if (browser) {
        const auto asked = peer.events(QStringLiteral("browser"));
        QVERIFY(!asked.isEmpty());
        QCOMPARE(asked.last().value(QStringLiteral("request")).toString(), QStringLiteral("SQLEXPRESS"));
    }
}

void TstConnectionWire::valuesArriveWhole_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("database");
    const QStringList values{QStringLiteral("p;q"),          QStringLiteral("a,b"),      QStringLiteral("say \"hi\""),
                             QStringLiteral("o'neil"),       QStringLiteral("{b}"),      QStringLiteral("a}b"),
                             QStringLiteral("{x"),           QStringLiteral("x}"),       QStringLiteral("}}"),
                             QStringLiteral("a=b"),          QStringLiteral(" blanks "), QStringLiteral("物业管理"),
                             QStringLiteral("{中;文} =,'\"")};
    for (const QString &v : values) {
        for (int source : {int(Source::Settings), int(Source::Host)}) {
            const char *from = source == int(Source::Settings) ? "settings" : "host";
            QTest::addRow("%s, password %s", from, qPrintable(v))
                << source << QStringLiteral("bills") << v << QStringLiteral("物业");
            QTest::addRow("%s, login %s", from, qPrintable(v))
                << source << v << QStringLiteral("pw") << QStringLiteral("物业");
            QTest::addRow("%s, database %s", from, qPrintable(v))
                << source << QStringLiteral("bills") << QStringLiteral("pw") << v;
        }
    }
}

void TstConnectionWire::valuesArriveWhole()
{
    QFETCH(int, source);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, database);
    const TdsPeer &peer = *m_peer;
    const qsizetype before = peer.events(QStringLiteral("login")).size();
    ScriptedPrompter prompter;
    QVERIFY2(open(Source(source), QStringLiteral("127.0.0.1,%1").arg(peer.port()), user, password, database),
             qPrintable(prompter.texts().join(QLatin1Char('\n'))));
    QCOMPARE(peer.events(QStringLiteral("login")).size(), before + 1);
    const QJsonObject login = peer.lastLogin();
    QCOMPARE(login.value(QStringLiteral("user")).toString(), user);
    QCOMPARE(login.value(QStringLiteral("password")).toString(), password);
    QCOMPARE(login.value(QStringLiteral("database")).toString(), database);
}

void TstConnectionWire::valueWithNoFormRefused_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("setting");
    for (int source : {int(Source::Settings), int(Source::Host)}) {
        const char *from = source == int(Source::Settings) ? "settings" : "host";
        QTest::addRow("%s, password", from) << source << QStringLiteral("bills") << QStringLiteral("top};secret")
                                            << QStringLiteral("物业") << QStringLiteral("数据库设置 PWD");
        QTest::addRow("%s, login", from) << source << QStringLiteral("a};b") << QStringLiteral("topsecret")
                                         << QStringLiteral("物业") << QStringLiteral("数据库设置 UID");
        QTest::addRow("%s, database", from) << source << QStringLiteral("bills") << QStringLiteral("topsecret")
                                            << QStringLiteral("物};业") << QStringLiteral("数据库设置 DBname");
    }
}

void TstConnectionWire::valueWithNoFormRefused()
{
    // FreeTDS ends a braced value at the first "};", and an unbraced one at the first ";": such a value cannot
    // reach the server whole, so it is refused before anything is sent, naming the setting, never the password.
    QFETCH(int, source);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, database);
    QFETCH(QString, setting);
    const TdsPeer &peer = *m_peer;
    const qsizetype before = peer.events(QStringLiteral("login")).size();
    ScriptedPrompter prompter;
    QVERIFY(!open(Source(source), QStringLiteral("127.0.0.1,%1").arg(peer.port()), user, password, database));
    QCOMPARE(prompter.records.size(), 1);
    const QString said = prompter.records.at(0).text;
    QVERIFY2(said.startsWith(QStringLiteral("数据库连接失败!\n")) && said.contains(setting), qPrintable(said));
    QVERIFY2(!said.contains(QLatin1String("secret")), qPrintable(said));
    QCOMPARE(prompter.records.at(0).title, QStringLiteral("连接提示"));
    QCOMPARE(peer.events(QStringLiteral("login")).size(), before);
}

void TstConnectionWire::readmeFirstExampleConnects()
{
    // The settings file exactly as the README shows it, with FreeTDS's freetds.conf as installed: the server is on
    // SQL Server's default port 1433.
    nameDb01();
    TdsPeer peer;
    QVERIFY2(startPeer(peer, true, false), qPrintable(peer.error()));
    QString file;
    {
        QSettings s(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
        s.remove(QStringLiteral("DBConfig"));
        s.sync();
        file = s.fileName();
    }
    QByteArray text;
    {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            text = f.readAll();
    }
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text + "\n[DBConfig]\nSvr=db01\nUID=bills\nPWD=\"p;q\"\nDBname=物业\nTDSVersion=7.3\n");
    f.close();
    ScriptedPrompter prompter;
    QVERIFY2(OpenFromSettingsOrHost(QString(), QString()), qPrintable(prompter.texts().join(QLatin1Char('\n'))));
    const QJsonObject login = peer.lastLogin();
    QCOMPARE(login.value(QStringLiteral("user")).toString(), QStringLiteral("bills"));
    QCOMPARE(login.value(QStringLiteral("password")).toString(), QStringLiteral("p;q"));
    QCOMPARE(login.value(QStringLiteral("database")).toString(), QStringLiteral("物业"));
    QCOMPARE(login.value(QStringLiteral("tds_version")).toString(), QStringLiteral("7.3"));
}

void TstConnectionWire::lockTimeoutArrivesAsBatch()
{
    // A SET inside a cursor call (sp_cursoropen) would be undone by the server when the call returns.
    TdsPeer peer;
    QVERIFY2(peer.start(), qPrintable(peer.error()));
    ScriptedPrompter prompter;
    QVERIFY2(open(Source::Host, QStringLiteral("127.0.0.1,%1").arg(peer.port()), QStringLiteral("bills"),
                  QStringLiteral("pw"), QStringLiteral("物业")),
             qPrintable(prompter.texts().join(QLatin1Char('\n'))));
    QVERIFY2(peer.statements().contains(QStringLiteral("batch: SET LOCK_TIMEOUT 30000")),
             qPrintable(peer.statements().join(QLatin1Char('\n'))));
    // The batch comes after the login, on the connection that logged in.
    const auto events = peer.events();
    qsizetype loginAt = -1;
    qsizetype setAt = -1;
    for (qsizetype i = 0; i < events.size(); ++i) {
        const QString event = events.at(i).value(QStringLiteral("event")).toString();
        if (event == QLatin1String("login"))
            loginAt = i;
        if (event == QLatin1String("batch")
            && events.at(i).value(QStringLiteral("text")).toString() == QLatin1String("SET LOCK_TIMEOUT 30000"))
            setAt = i;
    }
    QVERIFY(loginAt >= 0 && setAt > loginAt);
    QCOMPARE(events.at(setAt).value(QStringLiteral("connection")),
             events.at(loginAt).value(QStringLiteral("connection")));
}

void TstConnectionWire::tdsVersionArrives_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("arrives");
    QTest::newRow("default") << QString() << DefaultTdsVersion;
    for (const char *v : {"7.1", "7.2", "7.3", "7.4"})
        QTest::newRow(v) << QString::fromLatin1(v) << QString::fromLatin1(v);
    QTest::newRow("auto") << QStringLiteral("auto") << QStringLiteral("7.4");
}

void TstConnectionWire::tdsVersionArrives()
{
    QFETCH(QString, setting);
    QFETCH(QString, arrives);
    const TdsPeer &peer = *m_peer;
    const qsizetype before = peer.events(QStringLiteral("login")).size();
    writeSettings(QStringLiteral("127.0.0.1,%1").arg(peer.port()), QStringLiteral("bills"), QStringLiteral("pw"),
                  QStringLiteral("物业"), setting);
    ScriptedPrompter prompter;
    QVERIFY2(OpenFromSettingsOrHost(QString(), QString()), qPrintable(prompter.texts().join(QLatin1Char('\n'))));
    QCOMPARE(peer.events(QStringLiteral("login")).size(), before + 1);
    QCOMPARE(peer.lastLogin().value(QStringLiteral("tds_version")).toString(), arrives);
}

void TstConnectionWire::tdsVersionRefused()
{
    // 8.0 and 9.9 would go out as 7.4 without a word: refused, naming the value, and nothing is sent.
    const TdsPeer &peer = *m_peer;
    for (const QString &version : {QStringLiteral("8.0"), QStringLiteral("9.9")}) {
        const qsizetype before = peer.events(QStringLiteral("login")).size();
        writeSettings(QStringLiteral("127.0.0.1,%1").arg(peer.port()), QStringLiteral("bills"), QStringLiteral("pw"),
                      QStringLiteral("物业"), version);
        ScriptedPrompter prompter;
        QVERIFY(!OpenFromSettingsOrHost(QString(), QString()));
        QVERIFY2(prompter.texts().join(QLatin1Char('\n')).contains(QStringLiteral("TDSVersion 的值“%1”").arg(version)),
                 qPrintable(prompter.texts().join(QLatin1Char('\n'))));
        QCOMPARE(peer.events(QStringLiteral("login")).size(), before);
    }
}

namespace {
enum class Failing { Hung, Absent, WrongPassword, UnknownDatabase };
}

void TstConnectionWire::firstLoginFailsAndTheWindowStays_data()
{
    QTest::addColumn<int>("failing");
    QTest::addColumn<QString>("what");   // the program's words for it
    QTest::addColumn<QString>("detail"); // the driver's or server's words, after them
    QTest::newRow("hung server") << int(Failing::Hung)
                                 << QStringLiteral("在 %1 秒内没有应答").arg(SharedDbConnection::LoginTimeoutSeconds)
                                 << QStringLiteral("Timeout expired");
    QTest::newRow("nothing listens") << int(Failing::Absent) << QStringLiteral("该地址上没有数据库服务器应答")
                                     << QStringLiteral("Unable to connect");
    QTest::newRow("wrong password") << int(Failing::WrongPassword) << QStringLiteral("拒绝了登录名“bills”的登录")
                                    << QStringLiteral("Login failed for user 'bills'.");
    QTest::newRow("unknown database") << int(Failing::UnknownDatabase) << QStringLiteral("没有名为“物业”的数据库")
                                      << QStringLiteral("Cannot open database \"物业\"");
}

// The login dialog's first login fails at the connection (a hung server, nothing at the address, a SQL login or a
// database the server refuses): the wait is under the wait cursor and bounded, one message in Chinese names the server
// and what to check, with the driver's words after it, and the dialog stays; the next try with the server there works.
void TstConnectionWire::firstLoginFailsAndTheWindowStays()
{
    QFETCH(int, failing);
    QFETCH(QString, what);
    QFETCH(QString, detail);
    auto peer = std::make_unique<TdsPeer>();
    switch (Failing(failing)) {
    case Failing::Hung: peer->hang(); break;
    case Failing::WrongPassword: peer->refuseLogin(18456, QStringLiteral("Login failed for user 'bills'.")); break;
    case Failing::UnknownDatabase:
        peer->refuseLogin(4060,
                          QStringLiteral("Cannot open database \"物业\" requested by the login. The login failed."));
        break;
    case Failing::Absent: break;
    }
    QVERIFY2(peer->start(), qPrintable(peer->error()));
    const QString server = QStringLiteral("127.0.0.1,%1").arg(peer->port());
    if (Failing(failing) == Failing::Absent)
        peer.reset(); // nothing listens at its port any more
    writeSettings(server, QStringLiteral("bills"), QStringLiteral("pw"), QStringLiteral("物业"));

    ScriptedPrompter prompter;
    FrmLogin w;
    QSignalSpy ended(&w, &FrmLogin::programEndRequested);
    QSignalSpy logged(&w, &FrmLogin::loggedIn);
    w.show();
    w.TxtUser->setText(QStringLiteral("1001"));
    w.txtPassword->setText(QStringLiteral("pw"));
    // While the hung server holds the login, the cursor is looked at from another thread.
    std::atomic<int> shape{-1};
    std::atomic<bool> stop{false};
    std::thread watcher([&] {
        if (Failing(failing) != Failing::Hung)
            return;
        while (!stop && peer->events(QStringLiteral("connect")).isEmpty())
            QThread::msleep(20);
        if (!stop) {
            const QCursor *cursor = QGuiApplication::overrideCursor();
            shape = cursor ? int(cursor->shape()) : int(Qt::ArrowCursor);
        }
    });
    QElapsedTimer waited;
    waited.start();
    w.cmdOK->click();
    const qint64 ms = waited.elapsed();
    stop = true;
    watcher.join();
    qInfo("the failed login took %lld ms", ms);

    QCOMPARE(prompter.records.size(), 1);
    const QString said = prompter.records.at(0).text;
    QVERIFY2(said.startsWith(QStringLiteral("数据库连接失败!\n")) && said.contains(server) && said.contains(what)
                 && said.contains(QStringLiteral("请检查")),
             qPrintable(said));
    // The driver's words come only after the program's own, as a detail.
    const qsizetype detailAt = said.indexOf(QStringLiteral("\n详细信息："));
    QVERIFY2(detailAt > said.indexOf(what) && said.indexOf(detail, detailAt) > detailAt
                 && !said.left(detailAt).contains(detail),
             qPrintable(said));
    QCOMPARE(prompter.records.at(0).title, QStringLiteral("连接提示"));
    QVERIFY2(ms < (SharedDbConnection::LoginTimeoutSeconds + 10) * 1000, qPrintable(QString::number(ms)));
    if (Failing(failing) == Failing::Hung)
        QCOMPARE(shape.load(), int(Qt::WaitCursor));
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(w.isVisible());
    QCOMPARE(ended.size(), 0);
    QCOMPARE(logged.size(), 0);

    // The clerk tries again once the server is there: the same dialog logs in.
    writeSettings(QStringLiteral("127.0.0.1,%1").arg(m_peer->port()), QStringLiteral("bills"), QStringLiteral("pw"),
                  QStringLiteral("物业"));
    w.TxtUser->setText(LoginTexts::SuperUserId);
    w.txtPassword->setText(UserSettings::superUserPassword());
    w.cmdOK->click();
    QCOMPARE(prompter.records.size(), 1);
    QCOMPARE(logged.size(), 1);
    QCOMPARE(ended.size(), 0);
    QVERIFY(session().SharedConnection.isOpen());
}

void TstConnectionWire::databaseWithoutTheProgramsTables_data()
{
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<QString>("said"); // besides the server and the database; empty: the login goes on
    QTest::newRow("the host's database") << QStringList() << QString();
    QTest::newRow("two tables missing") << QStringList{QStringLiteral("票据核销"), QStringLiteral("GroupPrivilege")}
                                        << QStringLiteral("其中缺少本系统需要的数据表：票据核销、GroupPrivilege");
    QStringList all{QStringLiteral("员工档案"),     QStringLiteral("岗位员工new"),    QStringLiteral("岗位信息new"),
                    QStringLiteral("职能部门new"),  QStringLiteral("岗位类别"),       QStringLiteral("职能部门类别"),
                    QStringLiteral("岗位权限设置"), QStringLiteral("GroupPrivilege"), QStringLiteral("专项审核权限表"),
                    QStringLiteral("票据类型"),     QStringLiteral("票据管理人组"),   QStringLiteral("票据管理人员"),
                    QStringLiteral("票据入库单"),   QStringLiteral("票据"),           QStringLiteral("票据开票数据"),
                    QStringLiteral("票据领用记录"), QStringLiteral("票据领用清单"),   QStringLiteral("票据核销记录"),
                    QStringLiteral("票据核销")};
    QTest::newRow("another program's database") << all << QStringLiteral("其中没有本系统需要的任何数据表");
}

// The login checks that the database is the host's, with the tables the program needs, in one statement whose names
// are bound; a database without them is said once, naming the server, the database and the tables missing, and the
// login window stays.
void TstConnectionWire::databaseWithoutTheProgramsTables()
{
    QFETCH(QStringList, missing);
    QFETCH(QString, said);
    TdsPeer peer;
    peer.lackTables(missing);
    QVERIFY2(peer.start(), qPrintable(peer.error()));
    const QString server = QStringLiteral("127.0.0.1,%1").arg(peer.port());
    writeSettings(server, QStringLiteral("bills"), QStringLiteral("pw"), QStringLiteral("物业"));

    ScriptedPrompter prompter;
    FrmLogin w;
    QSignalSpy logged(&w, &FrmLogin::loggedIn);
    w.show();
    w.TxtUser->setText(LoginTexts::SuperUserId);
    w.txtPassword->setText(UserSettings::superUserPassword());
    w.cmdOK->click();

    // One statement asked for the tables, their names as values, not in its text.
    QList<QJsonObject> checks;
    for (const QJsonObject &rpc : peer.rpcs())
        if (rpc.value(QStringLiteral("statement")).toString().contains(QStringLiteral("OBJECT_ID")))
            checks << rpc;
    QCOMPARE(checks.size(), 1);
    QVERIFY(!checks.at(0).value(QStringLiteral("statement")).toString().contains(QStringLiteral("员工档案")));
    QStringList asked;
    for (const QJsonValue &v : checks.at(0).value(QStringLiteral("values")).toArray())
        asked << v.toObject().value(QStringLiteral("value")).toString();
    QVERIFY2(asked.contains(QStringLiteral("员工档案")) && asked.contains(QStringLiteral("票据核销")),
             qPrintable(asked.join(QLatin1Char(','))));

    if (said.isEmpty()) {
        QVERIFY2(prompter.records.isEmpty(), qPrintable(prompter.texts().join(QLatin1Char('\n'))));
        QCOMPARE(logged.size(), 1);
        QVERIFY(session().SharedConnection.isOpen());
        return;
    }
    QCOMPARE(prompter.records.size(), 1);
    const QString text = prompter.records.at(0).text;
    QVERIFY2(text.startsWith(QStringLiteral("数据库连接失败!\n")) && text.contains(server)
                 && text.contains(QStringLiteral("“物业”不是本系统的数据库")) && text.contains(said),
             qPrintable(text));
    QCOMPARE(prompter.records.at(0).title, QStringLiteral("连接提示"));
    QCOMPARE(logged.size(), 0);
    QVERIFY(w.isVisible());
    QVERIFY(!session().SharedConnection.isOpen());
}

QTEST_MAIN(TstConnectionWire)
#include "tst_connectionwire.moc"
