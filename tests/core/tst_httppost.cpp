// The form post of the e-invoice exchange against a scripted server on 127.0.0.1.

#include "HttpPost.h"
#include "Prompter.h"

#include "../fakes/FakeHttpServer.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using Headers = QList<QPair<QByteArray, QByteArray>>;

namespace {

// "开票成功" in GBK.
const QByteArray GbkKaiPiaoChengGong("\xBF\xAA\xC6\xB1\xB3\xC9\xB9\xA6");

// A port on 127.0.0.1 that nobody listens on.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

class TestHttpPost : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void replyByMode_data();
    void replyByMode();
    void requestIsSentUnchanged_data();
    void requestIsSentUnchanged();
    void errorStatusIsAReply_data();
    void errorStatusIsAReply();
    void unreachableServerFails_data();
    void unreachableServerFails();
    void undecodableReplyFails_data();
    void undecodableReplyFails();
    void silentServerTimesOut();
    void timeoutComesFromSettings();
    void timeoutSetting_data();
    void timeoutSetting();
    void eventsRunDuringTheWaitAndNestedCallsAreIndependent();

private:
    QTemporaryDir m_settingsDir;
};

void TestHttpPost::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
    // Only ever the loopback fake: no proxy from the environment in between.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

void TestHttpPost::init()
{
    QSettings settings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    settings.remove(QStringLiteral("Http"));
}

void TestHttpPost::replyByMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<Headers>("headers");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QVariant>("expected");

    const QByteArray utf8Xml = QStringLiteral("<r><msg>开票成功</msg></r>").toUtf8();
    QTest::newRow("1 text, no charset: UTF-8")
        << 1 << Headers{{"Content-Type", "text/xml"}} << utf8Xml << QVariant(QStringLiteral("<r><msg>开票成功</msg></r>"));
    QTest::newRow("1 text, no content type")
        << 1 << Headers{} << utf8Xml << QVariant(QStringLiteral("<r><msg>开票成功</msg></r>"));
    QTest::newRow("1 text, charset GBK")
        << 1 << Headers{{"Content-Type", "text/plain; charset=\"GBK\""}} << GbkKaiPiaoChengGong
        << QVariant(QStringLiteral("开票成功"));
    QTest::newRow("1 text, UTF-8 byte-order mark beats the charset")
        << 1 << Headers{{"Content-Type", "text/plain; charset=GBK"}} << QByteArray("\xEF\xBB\xBF") + utf8Xml
        << QVariant(QStringLiteral("<r><msg>开票成功</msg></r>"));
    QTest::newRow("1 text, empty body") << 1 << Headers{} << QByteArray() << QVariant(QString());

    const QByteArray binary("\x00\x41\xFF\x80\xC4\x0D\x0A", 7);
    QTest::newRow("2 bytes, unchanged") << 2 << Headers{{"Content-Type", "text/plain; charset=utf-8"}} << binary
                                         << QVariant(binary);
    QTest::newRow("2 bytes, empty body") << 2 << Headers{} << QByteArray() << QVariant(QByteArray());

    QTest::newRow("3 GBK, whatever the charset says")
        << 3 << Headers{{"Content-Type", "text/plain; charset=utf-8"}} << QByteArray("OK:") + GbkKaiPiaoChengGong
        << QVariant(QStringLiteral("OK:开票成功"));

    for (int mode : {7, 0, -1})
        QTest::addRow("%d: empty text", mode) << mode << Headers{} << utf8Xml << QVariant(QString());
}

void TestHttpPost::replyByMode()
{
    QFETCH(int, mode);
    QFETCH(Headers, headers);
    QFETCH(QByteArray, body);
    QFETCH(QVariant, expected);

    ScriptedPrompter prompter;
    FakeHttpServer server;
    QVERIFY(server.isListening());
    server.reply.headers = headers;
    server.reply.body = body;

    const QVariant result = HttpPostForm(server.url(QStringLiteral("/fp")), QStringLiteral("nextContent=x"), mode, 5000);

    QCOMPARE(server.requests.size(), 1);    // sent and waited for in every mode
    QCOMPARE(result.metaType(), expected.metaType());
    QCOMPARE(result, expected);
    QVERIFY2(prompter.records.isEmpty(), qPrintable(prompter.texts().join('|')));
}

void TestHttpPost::requestIsSentUnchanged_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("pathAndQuery");

    QTest::newRow("Chinese XML with form signs")
        << QStringLiteral("nextContent=<FPKJ><GMF_MC>北京某物业管理有限公司</GMF_MC><BZ>a&b=c+d%20 e</BZ></FPKJ>")
        << QStringLiteral("/einvoice/kj.do?token=a%2Fb&x=1");
    QTest::newRow("ASCII") << QStringLiteral("nextContent=<FPKJ></FPKJ>") << QStringLiteral("/");
    QTest::newRow("empty body") << QString() << QStringLiteral("/kj");
}

void TestHttpPost::requestIsSentUnchanged()
{
    QFETCH(QString, body);
    QFETCH(QString, pathAndQuery);

    ScriptedPrompter prompter;
    FakeHttpServer server;
    server.reply.body = "ok";

    QCOMPARE(HttpPostForm(server.url(pathAndQuery), body, 1, 5000), QVariant(QStringLiteral("ok")));
    QCOMPARE(server.requests.size(), 1);
    const FakeHttpRequest &request = server.requests.first();

    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, pathAndQuery.toUtf8());
    QCOMPARE(request.body, body.toUtf8());

    // The header name goes out in capitals, with no charset added to the value.
    QCOMPARE(request.namesAsSent("Content-Type"), QList<QByteArray>{"CONTENT-TYPE"});
    QCOMPARE(request.values("Content-Type"), QList<QByteArray>{"application/x-www-form-urlencoded"});

    // Content-Length counts the bytes on the wire, not the characters of the text.
    QCOMPARE(request.values("Content-Length"), QList<QByteArray>{QByteArray::number(body.toUtf8().size())});
    QVERIFY(prompter.records.isEmpty());
}

void TestHttpPost::errorStatusIsAReply_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QVariant>("expected");

    const QString page = QStringLiteral("<error>参数不正确</error>");
    QTest::newRow("400 text") << 400 << 1 << QVariant(page);
    QTest::newRow("404 text") << 404 << 1 << QVariant(page);
    QTest::newRow("500 text") << 500 << 1 << QVariant(page);
    QTest::newRow("503 text") << 503 << 1 << QVariant(page);
    QTest::newRow("500 bytes") << 500 << 2 << QVariant(page.toUtf8());
}

void TestHttpPost::errorStatusIsAReply()
{
    QFETCH(int, status);
    QFETCH(int, mode);
    QFETCH(QVariant, expected);

    ScriptedPrompter prompter;
    FakeHttpServer server;
    server.reply.status = status;
    server.reply.reason = "Error";
    server.reply.headers = {{"Content-Type", "text/xml; charset=utf-8"}};
    server.reply.body = QStringLiteral("<error>参数不正确</error>").toUtf8();

    QCOMPARE(HttpPostForm(server.url(), QStringLiteral("nextContent="), mode, 5000), expected);
    QVERIFY2(prompter.records.isEmpty(), qPrintable(prompter.texts().join('|')));
}

void TestHttpPost::unreachableServerFails_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("text") << 1;
    QTest::newRow("bytes") << 2;
    QTest::newRow("GBK") << 3;
    QTest::newRow("other") << 7;
}

void TestHttpPost::unreachableServerFails()
{
    QFETCH(int, mode);

    ScriptedPrompter prompter;
    const QString url = QStringLiteral("http://127.0.0.1:%1/fp").arg(closedPort());

    const QVariant result = HttpPostForm(url, QStringLiteral("nextContent=x"), mode, 5000);

    // Empty text whatever the mode, and one plain box with the failure's own description.
    QCOMPARE(result.metaType(), QMetaType::fromType<QString>());
    QVERIFY(result.toString().isEmpty());
    QCOMPARE(prompter.records.size(), 1);
    const PromptRecord &box = prompter.records.first();
    QVERIFY(!box.text.isEmpty());
    QCOMPARE(box.icon, PromptIcon::None);
    QCOMPARE(box.title, QString());
    QCOMPARE(box.buttons, PromptButtons::Ok);
}

void TestHttpPost::undecodableReplyFails_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<Headers>("headers");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("3: GBK lead byte at the end") << 3 << Headers{} << QByteArray("AB\xC4");
    QTest::newRow("1: unknown charset")
        << 1 << Headers{{"Content-Type", "text/xml; charset=x-no-such-charset"}} << QByteArray("AB");
}

void TestHttpPost::undecodableReplyFails()
{
    QFETCH(int, mode);
    QFETCH(Headers, headers);
    QFETCH(QByteArray, body);

    ScriptedPrompter prompter;
    FakeHttpServer server;
    server.reply.headers = headers;
    server.reply.body = body;

    QCOMPARE(HttpPostForm(server.url(), QStringLiteral("nextContent=x"), mode, 5000), QVariant(QString()));
    QCOMPARE(prompter.records.size(), 1);
    QVERIFY(!prompter.records.first().text.isEmpty());
}

void TestHttpPost::silentServerTimesOut()
{
    ScriptedPrompter prompter;
    FakeHttpServer server;
    server.reply.silent = true;

    QElapsedTimer clock;
    clock.start();
    const QVariant result = HttpPostForm(server.url(), QStringLiteral("nextContent=x"), 1, 300);
    const qint64 elapsed = clock.elapsed();

    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(result, QVariant(QString()));
    QVERIFY2(elapsed >= 250 && elapsed < 5000, qPrintable(QString::number(elapsed)));
    QCOMPARE(prompter.records.size(), 1);
    QVERIFY(prompter.records.first().text.contains(QStringLiteral("超时")));
}

void TestHttpPost::timeoutComesFromSettings()
{
    {
        QSettings settings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
        settings.setValue(QStringLiteral("Http/TimeoutSeconds"), 1);
    }
    ScriptedPrompter prompter;
    FakeHttpServer server;
    server.reply.silent = true;

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(HttpPostForm(server.url(), QStringLiteral("nextContent=x"), 1), QVariant(QString()));
    const qint64 elapsed = clock.elapsed();

    QVERIFY2(elapsed >= 900 && elapsed < 10000, qPrintable(QString::number(elapsed)));
    QCOMPARE(prompter.records.size(), 1);
}

void TestHttpPost::timeoutSetting_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("seconds");

    QTest::newRow("missing") << QVariant() << 60;
    QTest::newRow("number") << QVariant(5) << 5;
    QTest::newRow("text with blanks") << QVariant(QStringLiteral(" 120 ")) << 120;
    QTest::newRow("zero") << QVariant(0) << 60;
    QTest::newRow("negative") << QVariant(-3) << 60;
    QTest::newRow("not a number") << QVariant(QStringLiteral("abc")) << 60;
}

void TestHttpPost::timeoutSetting()
{
    QFETCH(QVariant, stored);
    QFETCH(int, seconds);
    if (stored.isValid()) {
        QSettings settings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
        settings.setValue(QStringLiteral("Http/TimeoutSeconds"), stored);
    }
    QCOMPARE(HttpTimeoutSeconds(), seconds);
}

void TestHttpPost::eventsRunDuringTheWaitAndNestedCallsAreIndependent()
{
    ScriptedPrompter prompter;
    FakeHttpServer outer;
    outer.reply.body = "outer";
    outer.reply.delayMs = 400;
    FakeHttpServer inner;
    inner.reply.body = "inner";

    // A timer that fires while the outer call waits starts a second post, as a click in another window would.
    QVariant innerResult;
    bool outerStillWaiting = false;
    QTimer::singleShot(50, [&] {
        outerStillWaiting = outer.requests.size() == 1;
        innerResult = HttpPostForm(inner.url(), QStringLiteral("nextContent=inner"), 1, 5000);
    });

    const QVariant outerResult = HttpPostForm(outer.url(), QStringLiteral("nextContent=outer"), 1, 5000);

    QVERIFY(outerStillWaiting);
    QCOMPARE(innerResult, QVariant(QStringLiteral("inner")));
    QCOMPARE(outerResult, QVariant(QStringLiteral("outer")));
    QCOMPARE(inner.requests.value(0).body, QByteArray("nextContent=inner"));
    QCOMPARE(outer.requests.value(0).body, QByteArray("nextContent=outer"));
    QVERIFY(prompter.records.isEmpty());
}

QTEST_MAIN(TestHttpPost)
#include "tst_httppost.moc"
