// The form post of the e-invoice exchange against a scripted server on 127.0.0.1.

#include "HttpPost.h"
#include "Prompter.h"
#include "ScriptedPrompter.h"

#include "../fakes/FakeHttpServer.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <zlib.h>

using Headers = QList<QPair<QByteArray, QByteArray>>;
// FakeHttpReply is registered as a metatype so it can serve as a QTest data column in
// damagedOrOversizedReplyFails and failureAfterSendingIsMarked.
Q_DECLARE_METATYPE(FakeHttpReply)

namespace {

// "开票成功" in GBK.
const QByteArray GbkKaiPiaoChengGong("\xBF\xAA\xC6\xB1\xB3\xC9\xB9\xA6");

// A port on 127.0.0.1 that nobody listens on.
quint16 closedPort()
{
    // Listening on port 0 lets the system choose a free port. Closing the probe then leaves that
    // port with no listener.
    QTcpServer probe;
    probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// These are zlib windowBits values. 15 + 16 writes a gzip wrapper, 15 a zlib header and trailer,
// and −15 bare deflate data with neither.
enum class Wrap { Gzip = 15 + 16, Zlib = 15, Raw = -15 };

// data (followed by zeroBytes zero bytes, fed in pieces so a bomb never exists whole) compressed by zlib.
QByteArray compressed(const QByteArray &data, Wrap wrap, qint64 zeroBytes = 0)
{
    // Zero-initialising the stream leaves zalloc, zfree and opaque null, so zlib uses its default
    // allocators. If initialisation fails, an empty array is returned.
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, int(wrap), 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out;
    char buffer[64 * 1024];
    // pump feeds one piece of input and drains the output in 64 KB buffers. It repeats while a
    // buffer came back full, meaning more output is pending, or while Z_FINISH still has input
    // left.
    const auto pump = [&](const QByteArray &in, int flush) {
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
        z.avail_in = uInt(in.size());
        do {
            z.next_out = reinterpret_cast<Bytef *>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
    };
    pump(data, Z_NO_FLUSH);
    // Zeros are fed in 1 MB slices. For 8 MB − 1 that is seven full slices and a last slice of 1
    // MB − 1, so the uncompressed data never exists in memory all at once.
    const QByteArray zeros(1 << 20, '\0');
    for (qint64 left = zeroBytes; left > 0; left -= zeros.size())
        pump(zeros.left(qsizetype(qMin<qint64>(left, zeros.size()))), Z_NO_FLUSH);
    // Finishing with empty input flushes what is pending and writes the trailer of the chosen
    // wrapper.
    pump(QByteArray(), Z_FINISH);
    deflateEnd(&z);
    return out;
}

// A body sent in the chunked transfer coding, pieces as given, optionally without its last chunk.
QByteArray chunkedReply(const QByteArray &headers, const QList<QByteArray> &pieces, bool whole)
{
    // `headers` must end with its own CRLF, as in "Content-Encoding: gzip\r\n", and an empty value
    // adds no header line.
    QByteArray out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n" + headers + "Connection: close\r\n\r\n";
    for (const QByteArray &p : pieces)
        out += QByteArray::number(p.size(), 16) + "\r\n" + p + "\r\n";
    // Without the final zero-size chunk the body never ends properly, which is how a cut transfer
    // is simulated.
    if (whole)
        out += "0\r\n\r\n";
    return out;
}

} // namespace

// Every test posts to a local fake server or a closed port. Prompts go to a ScriptedPrompter, and
// limits come from the Http settings group.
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
    void compressedReplyIsInflated_data();
    void compressedReplyIsInflated();
    void damagedOrOversizedReplyFails_data();
    void damagedOrOversizedReplyFails();
    void maxReplyBytesSetting_data();
    void maxReplyBytesSetting();
    void silentServerTimesOut();
    void timeoutComesFromSettings();
    void timeoutSetting_data();
    void timeoutSetting();
    void eventsRunDuringTheWaitAndNestedCallsAreIndependent();
    void redirectIsNotFollowed_data();
    void redirectIsNotFollowed();
    void failureAfterSendingIsMarked_data();
    void failureAfterSendingIsMarked();

private:
    // This folder holds the user-scope settings for the whole run and lives as long as the test
    // object.
    QTemporaryDir m_settingsDir;
};

void TestHttpPost::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    // Both the native and the INI user-scope settings are pointed at the temporary folder, so no
    // real settings are read or changed.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
    // Only ever the loopback fake: no proxy from the environment in between.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

void TestHttpPost::init()
{
    // The Http group is cleared before each test, so a cap or time-out stored by one test never
    // reaches the next.
    QSettings settings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    settings.remove(QStringLiteral("Http"));
}

void TestHttpPost::replyByMode_data()
{
    // mode is the reply mode passed as an int. 1 gives text, 2 raw bytes, 3 GBK, and any other
    // value an empty QString.
    QTest::addColumn<int>("mode");
    QTest::addColumn<Headers>("headers");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QVariant>("expected");

    const QByteArray utf8Xml = QStringLiteral("<r><msg>开票成功</msg></r>").toUtf8();
    QTest::newRow("1 text, no charset: UTF-8") << 1 << Headers{{"Content-Type", "text/xml"}} << utf8Xml
                                               << QVariant(QStringLiteral("<r><msg>开票成功</msg></r>"));
    QTest::newRow("1 text, no content type")
        << 1 << Headers{} << utf8Xml << QVariant(QStringLiteral("<r><msg>开票成功</msg></r>"));
    QTest::newRow("1 text, charset GBK") << 1 << Headers{{"Content-Type", "text/plain; charset=\"GBK\""}}
                                         << GbkKaiPiaoChengGong << QVariant(QStringLiteral("开票成功"));
    // The byte-order mark overrides the GBK charset, and the mark itself is not part of the
    // returned text.
    QTest::newRow("1 text, UTF-8 byte-order mark beats the charset")
        << 1 << Headers{{"Content-Type", "text/plain; charset=GBK"}} << QByteArray("\xEF\xBB\xBF") + utf8Xml
        << QVariant(QStringLiteral("<r><msg>开票成功</msg></r>"));
    // An empty body gives an empty QString in text mode, not an error.
    QTest::newRow("1 text, empty body") << 1 << Headers{} << QByteArray() << QVariant(QString());

    const QByteArray binary("\x00\x41\xFF\x80\xC4\x0D\x0A", 7);
    QTest::newRow("2 bytes, unchanged") << 2 << Headers{{"Content-Type", "text/plain; charset=utf-8"}} << binary
                                        << QVariant(binary);
    QTest::newRow("2 bytes, empty body") << 2 << Headers{} << QByteArray() << QVariant(QByteArray());

    // Mode 3 decodes as GBK even when the header says UTF-8.
    QTest::newRow("3 GBK, whatever the charset says")
        << 3 << Headers{{"Content-Type", "text/plain; charset=utf-8"}} << QByteArray("OK:") + GbkKaiPiaoChengGong
        << QVariant(QStringLiteral("OK:开票成功"));

    // Modes 7, 0 and −1 still send the request and wait for it (checked below), but return an
    // empty QString.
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

    const QVariant result =
        HttpPostForm(server.url(QStringLiteral("/fp")), QStringLiteral("nextContent=x"), mode, 5000);

    QCOMPARE(server.requests.size(), 1); // sent and waited for in every mode
    // The types are compared first, because the QVariant comparison on the next line could
    // otherwise let a QString match a QByteArray.
    QCOMPARE(result.metaType(), expected.metaType());
    QCOMPARE(result, expected);
    QVERIFY2(prompter.records.isEmpty(), qPrintable(prompter.texts().join('|')));
}

void TestHttpPost::requestIsSentUnchanged_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("pathAndQuery");

    // The body contains &, =, + and %20, and the query contains %2F. Both must reach the server
    // byte for byte, without any escaping added or removed.
    QTest::newRow("Chinese XML with form signs")
        << QStringLiteral("nextContent=<FPKJ><GMF_MC>北京某物业管理有限公司</GMF_MC><BZ>a&b=c+d%20 e</BZ></FPKJ>")
        << QStringLiteral("/einvoice/kj.do?token=a%2Fb&x=1");
    QTest::newRow("ASCII") << QStringLiteral("nextContent=<FPKJ></FPKJ>") << QStringLiteral("/");
    // An empty body is still posted, with Content-Length 0.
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

    // An error status is still a reply: the page is returned as usual and no message is shown.
    const QString page = QStringLiteral("<error>参数不正确</error>");
    QTest::newRow("400 text") << 400 << 1 << QVariant(page);
    QTest::newRow("404 text") << 404 << 1 << QVariant(page);
    QTest::newRow("500 text") << 500 << 1 << QVariant(page);
    QTest::newRow("503 text") << 503 << 1 << QVariant(page);
    // In mode 2 the same page comes back as its UTF-8 bytes.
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

    // Every mode fails the same way here, because the connection is refused before anything is
    // sent.
    const QVariant result = HttpPostForm(url, QStringLiteral("nextContent=x"), mode, 5000);

    // Empty text whatever the mode, and one plain box with the failure's own description.
    QCOMPARE(result.metaType(), QMetaType::fromType<QString>());
    QVERIFY(result.toString().isEmpty());
    QCOMPARE(prompter.records.size(), 1);
    const PromptRecord &box = prompter.records.first();
    QVERIFY(!box.text.isEmpty());
    // The box is a plain one: no icon, an empty title and only an OK button.
    QCOMPARE(box.icon, PromptIcon::None);
    QCOMPARE(box.title, QString());
    QCOMPARE(box.buttons, PromptButtons::Ok);
}

void TestHttpPost::undecodableReplyFails_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<Headers>("headers");
    QTest::addColumn<QByteArray>("body");

    // A GBK lead byte with no trail byte cannot be decoded, which gives an empty text and one
    // message.
    QTest::newRow("3: GBK lead byte at the end") << 3 << Headers{} << QByteArray("AB\xC4");
    // A charset Qt does not know fails in the same way as an undecodable body.
    QTest::newRow("1: unknown charset") << 1 << Headers{{"Content-Type", "text/xml; charset=x-no-such-charset"}}
                                        << QByteArray("AB");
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

void TestHttpPost::compressedReplyIsInflated_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QVariant>("expected");

    const QString text = QStringLiteral("<r><msg>开票成功</msg><content>s8m5pg==</content></r>");
    const QByteArray utf8 = text.toUtf8();
    QTest::newRow("gzip, text") << 1 << QByteArray("gzip") << compressed(utf8, Wrap::Gzip) << QVariant(text);
    QTest::newRow("x-gzip, bytes") << 2 << QByteArray("x-gzip") << compressed(utf8, Wrap::Gzip) << QVariant(utf8);
    QTest::newRow("deflate as zlib stream")
        << 1 << QByteArray("deflate") << compressed(utf8, Wrap::Zlib) << QVariant(text);
    // "Deflate" with a capital letter and with no zlib header must still be inflated, so both the
    // coding's case and a bare stream are accepted.
    QTest::newRow("deflate as bare data")
        << 1 << QByteArray("Deflate") << compressed(utf8, Wrap::Raw) << QVariant(text);
    // The text is split after 9 bytes and each part is gzipped separately. Both members are
    // inflated and joined back into one text.
    QTest::newRow("two gzip members") << 1 << QByteArray("gzip")
                                      << compressed(utf8.left(9), Wrap::Gzip) + compressed(utf8.mid(9), Wrap::Gzip)
                                      << QVariant(text);
    QTest::newRow("gzip, GBK") << 3 << QByteArray("gzip") << compressed(GbkKaiPiaoChengGong, Wrap::Gzip)
                               << QVariant(QStringLiteral("开票成功"));
    QTest::newRow("identity") << 1 << QByteArray("identity") << utf8 << QVariant(text);
    // A gzip coding with an empty body gives empty text, not a damaged-data message.
    QTest::newRow("gzip, empty body") << 1 << QByteArray("gzip") << QByteArray() << QVariant(QString());
    // Just under the default cap once inflated.
    QTest::newRow("gzip, 8 MB less one byte")
        << 2 << QByteArray("gzip") << compressed(QByteArray(), Wrap::Gzip, 8 * 1024 * 1024 - 1)
        << QVariant(QByteArray(8 * 1024 * 1024 - 1, '\0'));
}

void TestHttpPost::compressedReplyIsInflated()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, raw);
    QFETCH(QVariant, expected);

    ScriptedPrompter prompter;
    FakeHttpServer server;
    server.reply.headers = {{"Content-Type", "text/xml; charset=utf-8"}, {"Content-Encoding", encoding}};
    server.reply.body = raw;

    // The longer 10 s time-out leaves room for inflating the 8 MB row.
    QCOMPARE(HttpPostForm(server.url(), QStringLiteral("nextContent=x"), mode, 10000), expected);
    QVERIFY2(prompter.records.isEmpty(), qPrintable(prompter.texts().join('|')));
    // The request offers the codings that the reply may use.
    QCOMPARE(server.requests.value(0).values("Accept-Encoding"), QList<QByteArray>{"gzip, deflate"});
}

void TestHttpPost::damagedOrOversizedReplyFails_data()
{
    QTest::addColumn<qint64>("cap"); // Http/MaxReplyBytes, 0: the default
    QTest::addColumn<FakeHttpReply>("reply");
    // An empty message always matches with startsWith, so those rows only require that some
    // message is shown.
    QTest::addColumn<QString>("message"); // the start of the one message

    const QByteArray text = QByteArray("<r>").append(QByteArray(4000, 'a')).append("</r>");
    const QByteArray gzip = compressed(text, Wrap::Gzip);
    // encoded builds a reply with only a Content-Encoding header and, by default, status 200.
    const auto encoded = [](const QByteArray &coding, const QByteArray &body, int status = 200) {
        FakeHttpReply r;
        r.status = status;
        r.headers = {{"Content-Encoding", coding}};
        r.body = body;
        return r;
    };
    const QString broken = QStringLiteral("服务器的回复无法解压：压缩内容已损坏");
    const QString cut = QStringLiteral("服务器的回复无法解压：压缩内容不完整");
    const QString tooLarge = QStringLiteral("服务器的回复超过 %1 字节的上限");

    QTest::newRow("broken deflate") << qint64(0) << encoded("deflate", "\x78\x9c not deflate data at all") << broken;
    QTest::newRow("bare deflate garbage") << qint64(0) << encoded("deflate", QByteArray(64, '\xff')) << broken;
    QTest::newRow("gzip header, garbage after it")
        << qint64(0) << encoded("gzip", "\x1f\x8b\x08\x00garbagegarbagegarbage") << cut;
    QTest::newRow("not gzip at all") << qint64(0) << encoded("gzip", "plain text, no gzip") << broken;
    QTest::newRow("gzip cut short") << qint64(0) << encoded("gzip", gzip.left(gzip.size() / 2)) << cut;
    // The last 8 bytes of a gzip member are its CRC-32 and length trailer. Overwriting them must
    // give the damaged-content message, not the incomplete-content one.
    QTest::newRow("gzip with a bad checksum")
        << qint64(0) << encoded("gzip", gzip.left(gzip.size() - 8) + QByteArray(8, '\x01')) << broken;
    // The body of an error status is inflated too, so a broken gzip on a 500 reply still fails.
    QTest::newRow("error page, broken gzip") << qint64(0) << encoded("gzip", gzip.left(20), 500) << cut;
    QTest::newRow("unknown coding") << qint64(0) << encoded("br", "abc")
                                    << QStringLiteral("服务器的回复使用了无法读取的内容编码：br");
    // A list of two codings is not read at all, and the message quotes the header as it came.
    QTest::newRow("two codings") << qint64(0) << encoded("gzip, deflate", gzip)
                                 << QStringLiteral("服务器的回复使用了无法读取的内容编码：gzip, deflate");

    // 1 GB of zeros in about 1 MB: stopped at the default cap of 8 MB.
    QTest::newRow("gzip bomb") << qint64(0) << encoded("gzip", compressed(QByteArray(), Wrap::Gzip, qint64(1) << 30))
                               << tooLarge.arg(8 * 1024 * 1024);
    // The cap of 100000 from the settings stops a 50 MB zlib stream long before it is fully
    // inflated.
    QTest::newRow("deflate bomb, small cap")
        << qint64(100000) << encoded("deflate", compressed(QByteArray(), Wrap::Zlib, 50 * 1024 * 1024))
        << tooLarge.arg(100000);

    FakeHttpReply longBody;
    longBody.body = QByteArray(300001, 'x');
    // 300001 bytes is one byte over the cap of 300000.
    QTest::newRow("long body with Content-Length") << qint64(300000) << longBody << tooLarge.arg(300000);
    FakeHttpReply claimed;
    claimed.headers = {{"Content-Length", "5000000000"}};
    claimed.streamBytes = 1;
    // A Content-Length above the cap is rejected with the default 8 MB figure.
    QTest::newRow("Content-Length above the cap") << qint64(0) << claimed << tooLarge.arg(8 * 1024 * 1024);
    FakeHttpReply endless;
    endless.streamBytes = qint64(1) << 40; // a terabyte, sent as long as anybody reads
    QTest::newRow("endless body, no Content-Length") << qint64(0) << endless << tooLarge.arg(8 * 1024 * 1024);
    FakeHttpReply longChunks;
    // Two chunks of 300000 bytes make 600000, over the cap of 500000, even though no
    // Content-Length announces the size.
    longChunks.raw = chunkedReply("", {QByteArray(300000, 'y'), QByteArray(300000, 'y')}, true);
    QTest::newRow("chunked body above the cap") << qint64(500000) << longChunks << tooLarge.arg(500000);

    FakeHttpReply shortBody;
    shortBody.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhello";
    QTest::newRow("body shorter than its Content-Length") << qint64(0) << shortBody << QString(); // Qt's description
    FakeHttpReply cutGzipChunks;
    cutGzipChunks.raw = chunkedReply("Content-Encoding: gzip\r\n",
                                     {gzip.left(gzip.size() / 3), gzip.mid(gzip.size() / 3, gzip.size() / 3)}, false);
    // Qt's "Connection closed" or the reader's "不完整", whichever notices first.
    QTest::newRow("chunked gzip, chunks missing") << qint64(0) << cutGzipChunks << QString();
    FakeHttpReply badChunkGzip;
    badChunkGzip.raw =
        chunkedReply("Content-Encoding: gzip\r\n",
                     {gzip.left(gzip.size() / 3), QByteArray(40, '\xee'), gzip.mid(gzip.size() / 3)}, true);
    QTest::newRow("chunked gzip, a chunk garbled") << qint64(0) << badChunkGzip << broken;
}

void TestHttpPost::damagedOrOversizedReplyFails()
{
    QFETCH(qint64, cap);
    QFETCH(FakeHttpReply, reply);
    QFETCH(QString, message);

    if (cap > 0) {
        QSettings settings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
        settings.setValue(QStringLiteral("Http/MaxReplyBytes"), cap);
    }
    // Each mode gets a new server and prompter, and the same damaged reply must fail the same way
    // in all three.
    for (int mode : {1, 2, 3}) {
        ScriptedPrompter prompter;
        FakeHttpServer server;
        server.reply = reply;

        QElapsedTimer clock;
        clock.start();
        const QVariant result = HttpPostForm(server.url(), QStringLiteral("nextContent=x"), mode, 20000);

        // Empty text whatever the mode, one message, and no waiting for the time-out.
        QCOMPARE(result, QVariant(QString()));
        // Any failure must come well before the 20 s time-out: 15 s is the limit.
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(prompter.records.size(), 1);
        QVERIFY2(prompter.records.first().text.startsWith(message), qPrintable(prompter.records.first().text));
        QVERIFY(!prompter.records.first().text.isEmpty());
        QCOMPARE(prompter.records.first().buttons, PromptButtons::Ok);
    }
}

void TestHttpPost::maxReplyBytesSetting_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<qint64>("bytes");

    // The default is 8 × 1024 × 1024 = 8388608. Zero, negative and non-numeric values fall back to
    // it.
    QTest::newRow("missing") << QVariant() << qint64(8388608);
    QTest::newRow("number") << QVariant(65536) << qint64(65536);
    // A stored string above 2^31 must still be read as a 64-bit number.
    QTest::newRow("above 2 GB") << QVariant(QStringLiteral("3000000000")) << qint64(3000000000);
    QTest::newRow("zero") << QVariant(0) << qint64(8388608);
    QTest::newRow("negative") << QVariant(-1) << qint64(8388608);
    QTest::newRow("not a number") << QVariant(QStringLiteral("8 MB")) << qint64(8388608);
}

void TestHttpPost::maxReplyBytesSetting()
{
    QFETCH(QVariant, stored);
    QFETCH(qint64, bytes);
    if (stored.isValid()) {
        QSettings settings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
        settings.setValue(QStringLiteral("Http/MaxReplyBytes"), stored);
    }
    QCOMPARE(HttpMaxReplyBytes(), bytes);
}

void TestHttpPost::silentServerTimesOut()
{
    ScriptedPrompter prompter;
    FakeHttpServer server;
    server.reply.silent = true;

    QElapsedTimer clock;
    clock.start();
    // The 300 ms time-out applies to this call alone. The lower bound of 250 ms allows for timer
    // granularity.
    const QVariant result = HttpPostForm(server.url(), QStringLiteral("nextContent=x"), 1, 300);
    const qint64 elapsed = clock.elapsed();

    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(result, QVariant(QString()));
    // The upper bound of 5 s shows the time-out was not waited out at some longer default.
    QVERIFY2(elapsed >= 250 && elapsed < 5000, qPrintable(QString::number(elapsed)));
    QCOMPARE(prompter.records.size(), 1);
    QVERIFY(prompter.records.first().text.contains(QStringLiteral("超时")));
}

void TestHttpPost::timeoutComesFromSettings()
{
    {
        QSettings settings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
        // The QSettings object goes out of scope before posting, so the value is written before
        // the call reads it.
        settings.setValue(QStringLiteral("Http/TimeoutSeconds"), 1);
    }
    ScriptedPrompter prompter;
    FakeHttpServer server;
    server.reply.silent = true;

    QElapsedTimer clock;
    clock.start();
    // No time-out argument is passed, so the 1 s from the settings applies, which gives at least
    // 900 ms.
    QCOMPARE(HttpPostForm(server.url(), QStringLiteral("nextContent=x"), 1), QVariant(QString()));
    const qint64 elapsed = clock.elapsed();

    QVERIFY2(elapsed >= 900 && elapsed < 10000, qPrintable(QString::number(elapsed)));
    QCOMPARE(prompter.records.size(), 1);
}

void TestHttpPost::timeoutSetting_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("seconds");

    // With no stored value the time-out is 60 s. Blanks around a number are ignored, and zero,
    // negative or non-numeric values fall back to 60.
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
    FakeHttpServer inner;
    inner.reply.body = "inner";

    // The outer request reaching its server is an event the outer call's wait delivers; it starts a second post, as
    // a click in another window would. The outer server answers only once that second post has come back, so the
    // outer call is still waiting throughout.
    QVariant innerResult;
    // onRequest runs while the outer call is still waiting, so the inner post is nested inside it
    // and must get its own reply.
    outer.onRequest = [&](const FakeHttpRequest &) {
        innerResult = HttpPostForm(inner.url(), QStringLiteral("nextContent=inner"), 1, 20000);
    };

    const QVariant outerResult = HttpPostForm(outer.url(), QStringLiteral("nextContent=outer"), 1, 20000);

    QCOMPARE(innerResult, QVariant(QStringLiteral("inner")));
    QCOMPARE(outerResult, QVariant(QStringLiteral("outer")));
    // value(0) keeps these comparisons from indexing an empty list if a server received nothing.
    QCOMPARE(inner.requests.value(0).body, QByteArray("nextContent=inner"));
    QCOMPARE(outer.requests.value(0).body, QByteArray("nextContent=outer"));
    QVERIFY(prompter.records.isEmpty());
}

void TestHttpPost::redirectIsNotFollowed_data()
{
    QTest::addColumn<int>("status");
    for (int status : {301, 302, 303, 307, 308})
        QTest::addRow("%d", status) << status;
}

void TestHttpPost::redirectIsNotFollowed()
{
    // The post goes to the address it was meant for, once: a redirect is a failure that names where it points.
    QFETCH(int, status);
    ScriptedPrompter prompter;
    FakeHttpServer elsewhere;
    FakeHttpServer server;
    server.reply.status = status;
    server.reply.reason = "Moved";
    const QString target = elsewhere.url(QStringLiteral("/other/fp"));
    server.reply.headers = {{"Location", target.toLatin1()}};
    server.reply.body = "<html>moved</html>";

    // HttpPostFormQuiet returns the failure in the result and shows no message, which is checked
    // at the end.
    const HttpPostResult result = HttpPostFormQuiet(server.url(QStringLiteral("/fp")), QStringLiteral("nextContent=x"),
                                                    HttpReplyMode::Text, 5000);
    QVERIFY(!result.ok());
    QVERIFY2(result.failure.contains(target), qPrintable(result.failure));
    // afterSending is true because the request reached the server before the redirect came back.
    QVERIFY(result.afterSending);
    QCOMPARE(result.reply, QVariant(QString()));
    QCOMPARE(server.requests.size(), 1);
    // The address in Location is never contacted.
    QCOMPARE(elsewhere.requests.size(), 0);

    // A relative address is named in full.
    server.reply.headers = {{"Location", "/moved/here"}};
    const HttpPostResult relative = HttpPostFormQuiet(server.url(QStringLiteral("/fp")),
                                                      QStringLiteral("nextContent=x"), HttpReplyMode::Text, 5000);
    // A relative Location is resolved against the address that was posted to, and the failure
    // names that full address.
    QVERIFY2(relative.failure.contains(server.url(QStringLiteral("/moved/here"))), qPrintable(relative.failure));
    QVERIFY(prompter.records.isEmpty());
}

void TestHttpPost::failureAfterSendingIsMarked_data()
{
    QTest::addColumn<FakeHttpReply>("reply");
    QTest::addColumn<qint64>("cap"); // Http/MaxReplyBytes, 0: the default
    QTest::addColumn<bool>("afterSending");

    // wire wraps exact response bytes, so malformed framing can be sent as it stands.
    const auto wire = [](const QByteArray &bytes) {
        FakeHttpReply r;
        r.raw = bytes;
        return r;
    };
    FakeHttpReply dropped;
    dropped.drop = true;
    FakeHttpReply large;
    large.body = QByteArray(5000, 'x');
    QTest::newRow("closed without a reply") << dropped << qint64(0) << true;
    QTest::newRow("cut short") << wire("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhello") << qint64(0) << true;
    // Two Content-Length headers that disagree make the reply unreadable. The request was still
    // delivered, so afterSending is true.
    QTest::newRow("two Content-Length headers")
        << wire("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 3\r\n\r\nhello") << qint64(0) << true;
    QTest::newRow("undecodable") << wire("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=x-none\r\n"
                                         "Content-Length: 5\r\n\r\nhello")
                                 << qint64(0) << true;
    // A 5000-byte body against a cap of 1000 fails after the request was sent.
    QTest::newRow("over the cap") << large << qint64(1000) << true;
    QTest::newRow("broken gzip") << wire("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 5\r\n\r\nhello")
                                 << qint64(0) << true;
}

void TestHttpPost::failureAfterSendingIsMarked()
{
    QFETCH(FakeHttpReply, reply);
    QFETCH(qint64, cap);
    QFETCH(bool, afterSending);
    if (cap > 0) {
        QSettings settings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
        settings.setValue(QStringLiteral("Http/MaxReplyBytes"), cap);
    }
    FakeHttpServer server;
    server.reply = reply;
    const HttpPostResult result =
        HttpPostFormQuiet(server.url(), QStringLiteral("nextContent=x"), HttpReplyMode::Text, 5000);
    QVERIFY(!result.ok());
    QCOMPARE(result.afterSending, afterSending);
    // In each row the server received the request exactly once, which is what afterSending
    // reports.
    QCOMPARE(server.requests.size(), 1);

    // Nothing reached a server that does not listen: nothing can have happened there.
    const HttpPostResult unreachable = HttpPostFormQuiet(QStringLiteral("http://127.0.0.1:%1/fp").arg(closedPort()),
                                                         QStringLiteral("nextContent=x"), HttpReplyMode::Text, 5000);
    QVERIFY(!unreachable.ok());
    QVERIFY(!unreachable.afterSending);
}

// QTEST_MAIN supplies main() for this test binary. The moc include that follows provides the
// Q_OBJECT code for TestHttpPost.
QTEST_MAIN(TestHttpPost)
#include "tst_httppost.moc"
