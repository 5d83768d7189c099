// Base64 decoding as the e-invoice reply needs it, and GBK bytes to text.

#include "Base64Gbk.h"

#include <QTest>

#include <iconv.h>

#include <stdexcept>

namespace {

// Test reference: text to GBK through iconv in the other direction.
QByteArray gbk(const QString &text)
{
    iconv_t cd = iconv_open("CP936", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    QByteArray in = text.toUtf8();
    QByteArray out(in.size() * 2 + 4, '\0');
    char *inPtr = in.data();
    char *outPtr = out.data();
    size_t inLeft = size_t(in.size());
    size_t outLeft = size_t(out.size());
    const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == size_t(-1))
        return {};
    out.truncate(out.size() - qsizetype(outLeft));
    return out;
}

} // namespace

class TestBase64Gbk : public QObject {
    Q_OBJECT

private slots:
    void base64_data();
    void base64();
    void gbkThroughBase64_data();
    void gbkThroughBase64();
    void ansiBytes_data();
    void ansiBytes();
    void ansiBytesFails_data();
    void ansiBytesFails();
    void strictGbk_data();
    void strictGbk();
};

void TestBase64Gbk::base64_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("hex");

    QTest::newRow("one group") << QStringLiteral("QUJD") << QByteArray("414243");
    QTest::newRow("two groups") << QStringLiteral("QUJDREVG") << QByteArray("414243444546");
    QTest::newRow("one pad") << QStringLiteral("QUI=") << QByteArray("4142");
    QTest::newRow("pad left off") << QStringLiteral("QUI") << QByteArray("4142");
    QTest::newRow("two pads") << QStringLiteral("QQ==") << QByteArray("41");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("starts with =") << QStringLiteral("=QUJD") << QByteArray();
    QTest::newRow("one character") << QStringLiteral("Q") << QByteArray();
    QTest::newRow("everything after the first = is ignored") << QStringLiteral("QUI=QUJD") << QByteArray("4142");
    QTest::newRow("five characters: the last one adds no byte") << QStringLiteral("QUJDR") << QByteArray("414243");
    QTest::newRow("+ and /") << QStringLiteral("+/+/") << QByteArray("fbffbf");
    // Characters outside the alphabet count as 63 and are not skipped.
    QTest::newRow("blank shifts the group") << QStringLiteral("QU JD") << QByteArray("414fc9");
    QTest::newRow("CR LF taken as data") << QStringLiteral("QUJD\r\nREVG") << QByteArray("414243fff44454");
    QTest::newRow("URL-safe signs are not in the alphabet") << QStringLiteral("-_-_") << QByteArray("ffffff");
    // A character outside ASCII takes the positions of its UTF-8 bytes (here 3), each worth 63.
    QTest::newRow("non-ASCII character") << QStringLiteral("QUJ中") << QByteArray("41427fff");
}

void TestBase64Gbk::base64()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, hex);
    QCOMPARE(Base64DecodeToBytes(text).toHex(), hex);
}

void TestBase64Gbk::gbkThroughBase64_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("成功: two pads") << QStringLiteral("成功");
    QTest::newRow("no pad") << QStringLiteral("发票A");
    QTest::newRow("one pad") << QStringLiteral("你好");
    QTest::newRow("e-invoice result") << QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"GBK\"?><RESPONSE><FP_DM>044031900111</FP_DM>"
        "<FP_HM>00123456</FP_HM><PDF_URL><![CDATA[http://fp.example/pdf?id=1&k=2]]></PDF_URL>"
        "<BZ>北京某物业管理有限公司 物业费（2024年1月）</BZ></RESPONSE>");
}

void TestBase64Gbk::gbkThroughBase64()
{
    QFETCH(QString, text);
    const QByteArray bytes = gbk(text);
    QVERIFY(!bytes.isEmpty());

    const QString base64 = QString::fromLatin1(bytes.toBase64());
    const QByteArray decoded = Base64DecodeToBytes(base64);
    QCOMPARE(decoded.toHex(), bytes.toHex());
    QCOMPARE(AnsiBytesToString(decoded), text);
}

void TestBase64Gbk::ansiBytes_data()
{
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<QString>("expected");

    QTest::newRow("ASCII") << QByteArray("4142") << QStringLiteral("AB");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("你好") << QByteArray("c4e3bac3") << QStringLiteral("你好");
    QTest::newRow("mixed") << QByteArray("41c4e30d0a42") << QStringLiteral("A你\r\nB");
    QTest::newRow("control and NUL bytes") << QByteArray("00097f") << QString::fromLatin1("\x00\x09\x7f", 3);
    QTest::newRow("code page 936 punctuation") << QByteArray("a1a4a1aa") << QStringLiteral("\u00b7\u2014");
    // 128 is a lead byte too: it takes the next byte with it, and the pair is no character.
    QTest::newRow("128 swallows the next byte") << QByteArray("8041") << QStringLiteral("\ufffd");
    QTest::newRow("invalid pair") << QByteArray("ff41c4e3") << QStringLiteral("\ufffd你");
    QTest::newRow("second byte below 64") << QByteArray("c43042") << QStringLiteral("\ufffdB");
}

void TestBase64Gbk::ansiBytes()
{
    QFETCH(QByteArray, hex);
    QFETCH(QString, expected);
    QCOMPARE(AnsiBytesToString(QByteArray::fromHex(hex)), expected);
}

void TestBase64Gbk::ansiBytesFails_data()
{
    QTest::addColumn<QByteArray>("hex");

    QTest::newRow("ASCII then a lead byte") << QByteArray("41c4");
    QTest::newRow("128 alone") << QByteArray("80");
    QTest::newRow("after a whole character") << QByteArray("c4e3ff");
}

void TestBase64Gbk::ansiBytesFails()
{
    QFETCH(QByteArray, hex);
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, AnsiBytesToString(QByteArray::fromHex(hex)));
}

void TestBase64Gbk::strictGbk_data()
{
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("endsInside"); // a character cut at the end, not an invalid one

    QTest::newRow("empty") << QByteArray() << true << QString() << false;
    QTest::newRow("mixed") << QByteArray("41c4e30d0a42") << true << QStringLiteral("A你\r\nB") << false;
    QTest::newRow("punctuation") << QByteArray("a1a4a1aa") << true << QStringLiteral("\u00b7\u2014") << false;
    QTest::newRow("invalid pair in the middle") << QByteArray("41ff41c4e30d0a") << false << QString() << false;
    QTest::newRow("second byte below 64") << QByteArray("c4300d0a") << false << QString() << false;
    QTest::newRow("128 alone") << QByteArray("418042") << false << QString() << false;
    QTest::newRow("128 as a trail byte") << QByteArray("8180") << true << QStringLiteral("\u4e90") << false;
    QTest::newRow("lead byte at the end") << QByteArray("41c4e3c4") << false << QString() << true;
}

void TestBase64Gbk::strictGbk()
{
    QFETCH(QByteArray, hex);
    QFETCH(bool, decodes);
    QFETCH(QString, expected);
    QFETCH(bool, endsInside);
    bool cut = !endsInside;
    const std::optional<QString> text = GbkBytesToStringStrict(QByteArray::fromHex(hex), &cut);
    QCOMPARE(bool(text), decodes);
    if (text)
        QCOMPARE(*text, expected);
    QCOMPARE(cut, endsInside);
}

QTEST_MAIN(TestBase64Gbk)
#include "tst_base64gbk.moc"
