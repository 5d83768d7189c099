// The e-invoice exchange: the request of one order (XML and form body), the service's answers as the fake plays
// them, and the decoding of the reply.

#include "BillRecording.h"
#include "Database.h"
#include "EInvoiceService.h"
#include "Golden.h"
#include "InvoiceGuard.h"
#include "Prompter.h"
#include "ScriptedPrompter.h"
#include "TestDatabase.h"

#include "../fakes/FakeEInvoiceService.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QSettings>
#include <QTcpServer>
#include <QTest>

namespace {

// Same as the recording tests' helper, but the item code is chosen per charge, and that code
// decides the tax rate in samplePanel.
InvoiceCharge charge(const QString &item, const QString &amount, const QString &month, const QString &code, int id)
{
    InvoiceCharge c;
    c.itemName = item;
    c.amountText = amount;
    c.month = month;
    c.itemCode = code;
    c.subject = QStringLiteral("6001");
    c.chargeId = QString::number(id);
    return c;
}

// An order of three lines with every kind of awkward value in the buyer fields.
InvoicePanel samplePanel()
{
    InvoicePanel p;
    p.orderNumber = QStringLiteral("WX20240510000001");
    // The buyer fields hold XML specials (&, <, >, '), CR LF pairs, a lone LF, a lone CR and a
    // percent sign. They test escaping and line handling in the request.
    p.buyerName = QStringLiteral("张三 & 李四<有限公司>'s");
    p.buyerTaxId = QStringLiteral("91440300MA5F\r\n000X");
    p.buyerAddressPhone = QStringLiteral("深圳市南山区\r\n阳光花园1栋101室\n0755-1234 5678");
    p.buyerBankAccount = QStringLiteral("招商银行 6225&8801\r2345");
    p.remark = QStringLiteral("5月物业费\r\n含车位 100%");
    p.issuer = QStringLiteral("张敏");
    p.payee = QStringLiteral("李娜");
    p.buyerMobile = QStringLiteral("13800138000");
    p.buyerEmail = QStringLiteral("zhang+san@example.com");
    // WYF charges get 6 % and the tax name 物业管理服务. Any other code gets 10 %, written 0.1 and sent
    // as 0.10.
    const auto lookup = [](const QString &code, TaxCodes &remembered) -> Money {
        if (code == QLatin1String("WYF")) {
            remembered = {QStringLiteral("YS01"), QStringLiteral("304080101"), QStringLiteral("物业管理服务")};
            return *Money::parse(QStringLiteral("0.06"));
        }
        remembered = {QStringLiteral("YS02"), QStringLiteral("110020101"), QStringLiteral("水费")};
        return *Money::parse(QStringLiteral("0.1"));
    };
    TaxCodes remembered;
    // Five charges become three item lines, as the request's size='3' shows. The 物业费 of
    // 202403-202405 merge into one line, and the 水费 36.80 and the 80.00 of 202402 form the other
    // two.
    p.items = BuildOrderBillItems({charge(QStringLiteral("物业费"), "100.00", "202403", "WYF", 1),
                                   charge(QStringLiteral("物业费"), "100.00", "202404", "WYF", 2),
                                   charge(QStringLiteral("物业费"), "100.00", "202405", "WYF", 3),
                                   charge(QStringLiteral("水费"), "36.80", "202405", "SF", 4),
                                   charge(QStringLiteral("物业费"), "80.00", "202402", "WYF", 5)},
                                  lookup, remembered);
    return p;
}

QString base64Gbk(const QString &document)
{
    // Replies carry their content as GBK bytes in Base64; this builds such content from text.
    return QString::fromLatin1(FakeEInvoice::toGbk(document).toBase64());
}

} // namespace

class TestEInvoice : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void requestMatchesGolden();
    void requestCarriesValuesAsTyped();
    void requestWithoutLines();
    void urlFromSettings();

    void decode_data();
    void decode();

    void exchange_data();
    void exchange();
    void issuesIncrementingNumbers();
    void stallEndsAtTimeOutWithUnknownOutcome();
    void unreachableServer();
    void oversizedReply();
    void failureAfterTheRequestWentOut_data();
    void failureAfterTheRequestWentOut();
    void demoOrderIssuedAndRecorded_data();
    void demoOrderIssuedAndRecorded();

private:
    void setHttp(const QString &key, const QVariant &value)
    {
        // Writes Http/<key> when given a value and removes it for an invalid QVariant, so the code
        // under test falls back to its own default.
        QSettings s(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
        if (value.isValid())
            s.setValue(QStringLiteral("Http/") + key, value);
        else
            s.remove(QStringLiteral("Http/") + key);
    }
};

void TestEInvoice::initTestCase()
{
    UseIsolatedSettings();
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

void TestEInvoice::init()
{
    // Cleared before each test so a timeout or reply cap set by one test can't carry into the
    // next.
    setHttp(QStringLiteral("TimeoutSeconds"), {});
    setHttp(QStringLiteral("MaxReplyBytes"), {});
}

void TestEInvoice::requestMatchesGolden()
{
    const InvoicePanel panel = samplePanel();
    // The built XML and form body must match the stored files exactly, apart from the added final
    // newline.
    COMPARE_GOLDEN(BuildEInvoiceRequestXml(panel) + QLatin1Char('\n'), "online_invoicing/data/einvoice_request.xml");
    COMPARE_GOLDEN(BuildEInvoiceRequestBody(panel) + QLatin1Char('\n'),
                   "online_invoicing/data/einvoice_request_body.txt");
}

void TestEInvoice::requestCarriesValuesAsTyped()
{
    // What the service reads back out of the body is exactly what the panel held (buyer fields on one line).
    const InvoicePanel panel = samplePanel();
    const QString body = BuildEInvoiceRequestBody(panel);
    QVERIFY(body.startsWith(QStringLiteral("nextContent=")));
    // Skips the 12 characters of "nextContent=".
    const QString encoded = body.mid(12);
    for (const QChar c : encoded) {
        // Each character after the prefix must be a letter, a digit, one of *-._, a '%' escape or
        // '+'. Anything else means a character went out unencoded.
        const bool plain = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')
                           || QStringLiteral("*-._%+").contains(c);
        QVERIFY2(plain, qPrintable(QStringLiteral("unencoded character ") + c));
    }
    // The fake decodes the body the way the service reads it, and the XML must come back
    // unchanged.
    const QString xml = FakeEInvoice::requestXml(body.toLatin1());
    QCOMPARE(xml, BuildEInvoiceRequestXml(panel));
    QCOMPARE(FakeEInvoice::requestField(xml, QStringLiteral("GMF_MC")), panel.buyerName);
    // CR LF pairs are removed from the taxpayer id, so "91440300MA5F\r\n000X" becomes
    // "91440300MA5F000X".
    QCOMPARE(FakeEInvoice::requestField(xml, QStringLiteral("GMF_NSRSBH")), QStringLiteral("91440300MA5F000X"));
    // In the address the CR LF pair is removed, but the lone LF before the phone number is kept.
    QCOMPARE(FakeEInvoice::requestField(xml, QStringLiteral("GMF_DZDH")),
             QStringLiteral("深圳市南山区阳光花园1栋101室\n0755-1234 5678"));
    // The lone CR in the bank account is kept, and the ampersand survives the escaping.
    QCOMPARE(FakeEInvoice::requestField(xml, QStringLiteral("GMF_YHZH")), QStringLiteral("招商银行 6225&8801\r2345"));
    QCOMPARE(FakeEInvoice::requestField(xml, QStringLiteral("BZ")), panel.remark); // CR LF kept
    QCOMPARE(FakeEInvoice::requestField(xml, QStringLiteral("GMF_DZYX")), panel.buyerEmail);
    // A space separates the issuer element from the invoice kind.
    QVERIFY(xml.contains(QStringLiteral("</FHR> <KPLX>0</KPLX>")));
    QVERIFY(xml.contains(QStringLiteral("<COMMON_FPKJ_XMXXS class='COMMON_FPKJ_XMXX' size='3'>")));
    QCOMPARE(xml.count(QStringLiteral("<COMMON_FPKJ_XMXX>")), 3);
    // The first line takes its name from the tax codes, not the item. Months are 202403-202405 and
    // quantity 3. Unit price is 100 / 1.06 = 94.339623, net 283.02 and tax 16.98.
    QVERIFY(xml.contains(QStringLiteral("<XMMC>物业管理服务</XMMC><GGXH>202403-202405</GGXH><DW>月</DW><XMSL>3</XMSL>"
                                        "<XMDJ>94.339623</XMDJ><XMJE>283.02</XMJE><SL>0.06</SL><SE>16.98</SE>")));
    QVERIFY(xml.contains(QStringLiteral("<SL>0.10</SL>")));
    // Totals cover every line. Gross is 300 + 36.80 + 80 = 416.80. Net is 283.02 + 33.45 (36.80 /
    // 1.1) + 75.47 (80 / 1.06) = 391.94. Tax is 16.98 + 3.35 + 4.53 = 24.86.
    QVERIFY(xml.contains(QStringLiteral("<JSHJ>416.80</JSHJ><HJJE>391.94</HJJE><HJSE>24.86</HJSE>")));
}

void TestEInvoice::requestWithoutLines()
{
    InvoicePanel panel;
    const QString xml = BuildEInvoiceRequestXml(panel);
    // An empty panel still writes the item list, with size='0'.
    QVERIFY(xml.endsWith(QStringLiteral("<COMMON_FPKJ_XMXXS class='COMMON_FPKJ_XMXX' size='0'></COMMON_FPKJ_XMXXS>"
                                        "</REQUEST_COMMON_FPKJ>")));
    QVERIFY(xml.startsWith(QStringLiteral("<GMF_NSRSBH></GMF_NSRSBH><GMF_MC></GMF_MC>")));
    // Empty fields are written as start and end tags, never self-closing.
    QVERIFY(!xml.contains(QStringLiteral("/>")));
}

void TestEInvoice::urlFromSettings()
{
    TestDatabase db;
    // Without a 电子发票接口URL row there is no URL.
    QCOMPARE(LoadEInvoiceUrl(db.db()), std::nullopt);
    db.exec(QStringLiteral(
        "INSERT INTO 系统设置表 (名称, 值) VALUES ('电子发票接口URL', 'http://127.0.0.1:8089/einvoice')"));
    QCOMPARE(LoadEInvoiceUrl(db.db()), std::optional<QString>(QStringLiteral("http://127.0.0.1:8089/einvoice")));
}

void TestEInvoice::decode_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("expected"); // "code|number|pdf|view", or empty for no result

    // CDATA wraps the code and the PDF link, whose & and ] characters would otherwise break or
    // change the XML.
    const QString doc = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"GBK\"?><R><FPQQLSH>1</FPQQLSH><FP_DM><![CDATA[044031900111]]></FP_DM>"
        "<FP_HM>12000009</FP_HM><JYM>7</JYM><PDF_URL><![CDATA[http://h/p?a=1&b=[2]]]></PDF_URL>"
        "<SP_URL><![CDATA[http://h/v]]></SP_URL><MSG>开票成功</MSG></R>");
    const QString good = QStringLiteral("044031900111|12000009|http://h/p?a=1&b=[2]|http://h/v");
    // CDATA is read as XML text, so the link keeps "&b=[2]" literally.
    QTest::newRow("CDATA read as XML") << "成功<content>" + base64Gbk(doc) + "</content>" << good;
    // CR LF inside and around the Base64 is ignored.
    QTest::newRow("Base64 in lines") << "成功<content>\r\n" + base64Gbk(doc).replace(40, 0, QStringLiteral("\r\n"))
                                            + "\r\n</content>"
                                     << good;
    // Of two content blocks, the last one decides.
    QTest::newRow("last content wins") << "成功<content>"
                                              + base64Gbk(QStringLiteral("<R><FP_DM>1</FP_DM><FP_HM>2</FP_HM></R>"))
                                              + "</content><content>" + base64Gbk(doc) + "</content>"
                                       << good;
    // FP_HM occurs twice, and the later one, nested under X, gives 3. The missing links leave
    // empty fields, giving "1|3||".
    QTest::newRow("later element wins") << "成功<content>"
                                               + base64Gbk(QStringLiteral(
                                                   "<R><FP_DM>1</FP_DM><FP_HM>2</FP_HM><X><FP_HM>3</FP_HM></X></R>"))
                                               + "</content>"
                                        << QStringLiteral("1|3||");
    // The result as a plain run of elements, like the request: no root, with or without a declaration.
    const QString run = QStringLiteral(
        "<FPQQLSH>1</FPQQLSH><FP_DM><![CDATA[044031900111]]></FP_DM><FP_HM>12000009</FP_HM><JYM>7</JYM>"
        "<PDF_URL><![CDATA[http://h/p?a=1&b=[2]]]></PDF_URL>\r\n<SP_URL><![CDATA[http://h/v]]></SP_URL>");
    // A run of elements with no root element is still read.
    QTest::newRow("rootless run") << "成功<content>" + base64Gbk(run) + "</content>" << good;
    QTest::newRow("rootless run after a declaration")
        << "成功<content>" + base64Gbk(QStringLiteral("<?xml version=\"1.0\" encoding=\"GBK\"?>\n") + run)
               + "</content>"
        << good;
    // A leading FP_HM is overridden by the one later in the run.
    QTest::newRow("rootless run, later element wins")
        << "成功<content>" + base64Gbk(QStringLiteral("<FP_HM>1</FP_HM>") + run) + "</content>" << good;
    // One element left open at the end rejects the whole result.
    QTest::newRow("rootless run, an element left open")
        << "成功<content>" + base64Gbk(run + QStringLiteral("<KPRQ>2024")) + "</content>" << QString();
    // A document type declaration before the run is refused.
    QTest::newRow("rootless run behind a DTD")
        << "成功<content>" + base64Gbk(QStringLiteral("<!DOCTYPE FP_DM [<!ENTITY a \"1\">]>") + run) + "</content>"
        << QString();
    // No content element at all.
    QTest::newRow("no content") << QStringLiteral("<returnMessage>成功</returnMessage>") << QString();
    QTest::newRow("empty content") << QStringLiteral("成功<content></content>") << QString();
    QTest::newRow("not Base64") << QStringLiteral("成功<content>这不是*Base64</content>") << QString();
    QTest::newRow("not XML") << "成功<content>" + base64Gbk(QStringLiteral("FP_DM=1;FP_HM=2")) + "</content>"
                             << QString();
    QTest::newRow("cut-off XML") << "成功<content>" + base64Gbk(QStringLiteral("<R><FP_DM>1</FP_DM><FP_HM>2</FP_HM>"))
                                        + "</content>"
                                 << QString();
    // A number made only of a blank counts as missing.
    QTest::newRow("no number") << "成功<content>" + base64Gbk(QStringLiteral("<R><FP_DM>1</FP_DM><FP_HM> </FP_HM></R>"))
                                      + "</content>"
                               << QString();
    QTest::newRow("no code") << "成功<content>" + base64Gbk(QStringLiteral("<R><FP_HM>12000001</FP_HM></R>"))
                                    + "</content>"
                             << QString();
    // The content ends partway through a GBK character, so decoding fails.
    QTest::newRow("GBK cut in a character")
        << "成功<content>" + QString::fromLatin1((FakeEInvoice::toGbk(QStringLiteral("<R/>")) + "\xB3").toBase64())
               + "</content>"
        << QString();
    // The declared entities are refused rather than expanded, so there is no result.
    QTest::newRow("entity bomb refused")
        << "成功<content>"
               + base64Gbk(QStringLiteral("<!DOCTYPE R [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
                                          "<R><FP_DM>&b;</FP_DM><FP_HM>1</FP_HM></R>"))
               + "</content>"
        << QString();
}

void TestEInvoice::decode()
{
    QFETCH(QString, reply);
    QFETCH(QString, expected);
    QString why;
    const std::optional<EInvoiceResult> r = DecodeEInvoiceReply(reply, &why);
    // A row with empty expected text must give no result and a non-empty reason. On failure the
    // message shows what was decoded instead.
    if (expected.isEmpty()) {
        QVERIFY2(!r, qPrintable(r ? r->FP_DM + QLatin1Char('|') + r->FP_HM : QString()));
        QVERIFY(!why.isEmpty());
        return;
    }
    QVERIFY2(r, qPrintable(why));
    // Joined in the same order as the expected column.
    QCOMPARE(QStringList({r->FP_DM, r->FP_HM, r->PDF_URL, r->SP_URL}).join(QLatin1Char('|')), expected);
}

void TestEInvoice::exchange_data()
{
    using A = FakeEInvoiceService::Answer;
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QStringList>("messages");

    // This warning is appended whenever the request may have reached the service.
    const QString unknown = QStringLiteral("无法确定这张电子发票是否已经开具");
    // Each row holds the reply, the outcome of ExchangeEInvoice and, in order, the prompts 电子发票处理
    // shows. "*" stands for any non-empty transport text.
    QTest::newRow("rejection") << int(A::Reject) << QByteArray() << int(EInvoiceOutcome::Rejected)
                               << QStringList{EInvoiceText::BadSettings};
    // An empty body or a dropped connection adds the unknown-outcome warning to NoServer, because
    // the request went out.
    QTest::newRow("empty body") << int(A::Empty) << QByteArray() << int(EInvoiceOutcome::NoService)
                                << QStringList{EInvoiceText::NoServer + "\n" + unknown};
    QTest::newRow("error page") << int(A::ErrorPage) << QByteArray() << int(EInvoiceOutcome::Rejected)
                                << QStringList{EInvoiceText::BadSettings};
    QTest::newRow("dropped connection") << int(A::Drop) << QByteArray() << int(EInvoiceOutcome::NoService)
                                        << QStringList{QStringLiteral("*"), EInvoiceText::NoServer + "\n" + unknown};
    // Success without content is Unreadable, and the message is the warning alone.
    QTest::newRow("成功 without content")
        << int(A::SuccessNoContent) << QByteArray() << int(EInvoiceOutcome::Unreadable) << QStringList{unknown};
    // A reply that says only that nothing was issued is a plain rejection, without the unknown-outcome warning.
    QTest::newRow("开票不成功") << int(A::Raw) << QStringLiteral("<returnMessage>开票不成功</returnMessage>").toUtf8()
                                << int(EInvoiceOutcome::Rejected) << QStringList{EInvoiceText::BadSettings};
    // A failure code and 未成功, with content that names no invoice fields, is a plain rejection too.
    QTest::newRow("未成功 with a content that names no invoice")
        << int(A::Raw)
        << FakeEInvoice::replyText(
               QStringLiteral("9999"), QStringLiteral("发票开具未成功"),
               FakeEInvoice::toGbk(QStringLiteral("<R><RETURNMSG>开票不成功</RETURNMSG></R>")).toBase64())
        << int(EInvoiceOutcome::Rejected) << QStringList{EInvoiceText::BadSettings};
    // One "成功" not negated: the service may have issued it.
    const QByteArray partly = QStringLiteral("<returnMessage>开票成功</returnMessage><push>推送不成功</push>").toUtf8();
    // The outcome is Unreadable, and the only message is the warning.
    QTest::newRow("成功 beside 不成功") << int(A::Raw) << partly << int(EInvoiceOutcome::Unreadable)
                                        << QStringList{unknown};
}

void TestEInvoice::exchange()
{
    QFETCH(int, answer);
    QFETCH(QByteArray, raw);
    QFETCH(int, outcome);
    QFETCH(QStringList, messages);

    FakeEInvoiceService service;
    QVERIFY(service.isListening());
    // Queued twice because the service is called twice, once by ExchangeEInvoice and once by
    // 电子发票处理.
    service.script.enqueue(FakeEInvoiceService::Answer(answer));
    service.script.enqueue(FakeEInvoiceService::Answer(answer));
    // Used only by the Raw answer.
    service.rawBody = raw;
    ScriptedPrompter prompter;
    const InvoicePanel panel = samplePanel();

    const EInvoiceExchange ex = ExchangeEInvoice(service.url(), panel);
    QCOMPARE(int(ex.outcome), outcome);
    // ExchangeEInvoice reports only an outcome; the prompts come from 电子发票处理.
    QCOMPARE(prompter.records.size(), 0); // the exchange itself shows nothing

    QVERIFY(!电子发票处理(service.url(), panel));
    QCOMPARE(service.requests().size(), 2);
    // 12000002 is the first number the fake hands out, as issuesIncrementingNumbers shows, so an
    // unmoved counter means neither call issued anything.
    QCOMPARE(service.nextNumber, 12000002); // nothing was issued
    QCOMPARE(prompter.records.size(), messages.size());
    for (int i = 0; i < messages.size(); ++i) {
        // "*" marks the transport's own description, which is shown without an icon.
        if (messages[i] == QLatin1String("*")) {
            QVERIFY(!prompter.records[i].text.isEmpty()); // the transport's own description
            QCOMPARE(prompter.records[i].icon, PromptIcon::None);
            continue;
        }
        QVERIFY2(prompter.records[i].text.contains(messages[i]), qPrintable(prompter.records[i].text));
        QCOMPARE(prompter.records[i].title, QStringLiteral("系统提示"));
        // For rejections the text must equal the message exactly, so no unknown-outcome warning
        // slipped in.
        if (outcome == int(EInvoiceOutcome::Rejected))
            QCOMPARE(prompter.records[i].text, messages[i]); // nothing about an unknown outcome
    }
}

void TestEInvoice::issuesIncrementingNumbers()
{
    FakeEInvoiceService service;
    ScriptedPrompter prompter;
    const InvoicePanel panel = samplePanel();
    // Two calls give consecutive numbers, 12000002 then 12000003, under the same book code.
    const std::optional<EInvoiceResult> first = 电子发票处理(service.url(), panel);
    const std::optional<EInvoiceResult> second = 电子发票处理(service.url(), panel);
    QVERIFY(first && second);
    QCOMPARE(first->FP_DM, QStringLiteral("044031900111"));
    QCOMPARE(first->FP_HM, QStringLiteral("12000002"));
    QCOMPARE(second->FP_HM, QStringLiteral("12000003"));
    // The fake builds the links from the book code and the number.
    QCOMPARE(first->PDF_URL, service.url(QStringLiteral("/invoice/pdf?fpdm=044031900111&fphm=12000002")));
    QCOMPARE(second->SP_URL, service.url(QStringLiteral("/invoice/view?fpdm=044031900111&fphm=12000003")));
    QVERIFY(prompter.records.isEmpty());

    // The service saw the request with its headers, the body form-encoded.
    const FakeHttpRequest &request = service.requests().first();
    // The request is a POST with a form-encoded Content-Type, and its body equals the built
    // request body.
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.values("Content-Type").value(0), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(request.body, BuildEInvoiceRequestBody(panel).toLatin1());
}

void TestEInvoice::stallEndsAtTimeOutWithUnknownOutcome()
{
    // A timeout of one second, read from settings.
    setHttp(QStringLiteral("TimeoutSeconds"), 1);
    FakeEInvoiceService service;
    service.script.enqueue(FakeEInvoiceService::Answer::Stall);
    ScriptedPrompter prompter;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!电子发票处理(service.url(), samplePanel()));
    // The stall ends at about the timeout. 900 ms allows for timer slack, and 10000 ms shows the
    // call didn't hang.
    QVERIFY2(clock.elapsed() >= 900 && clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(prompter.records.size(), 1);
    const QString text = prompter.records.first().text;
    // The message names the timeout, the unknown outcome and the order number, so the order can be
    // looked up.
    QVERIFY2(text.contains(QStringLiteral("超时")) && text.contains(QStringLiteral("无法确定这张电子发票是否已经开具"))
                 && text.contains(QStringLiteral("WX20240510000001")),
             qPrintable(text));
    // A request that may have reached the service isn't sent again.
    QCOMPARE(service.requests().size(), 1); // not retried
}

void TestEInvoice::unreachableServer()
{
    // Listening on port 0 takes a free port, and closing it leaves that port with no listener.
    QTcpServer probe;
    probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
    const quint16 port = probe.serverPort();
    probe.close();
    ScriptedPrompter prompter;
    QVERIFY(!电子发票处理(QStringLiteral("http://127.0.0.1:%1/einvoice").arg(port), samplePanel()));
    // The second prompt is exactly NoServer. Nothing was sent, so no unknown-outcome warning is
    // added.
    QCOMPARE(prompter.records.size(), 2);
    QCOMPARE(prompter.records[1].text, EInvoiceText::NoServer);
}

void TestEInvoice::oversizedReply()
{
    // The cap is 4096 bytes, and the reply is over 8192.
    setHttp(QStringLiteral("MaxReplyBytes"), 4096);
    FakeEInvoiceService service;
    service.script.enqueue(FakeEInvoiceService::Answer::Raw);
    service.rawBody = "成功<content>" + QByteArray(8192, 'A') + "</content>";
    ScriptedPrompter prompter;
    const EInvoiceExchange ex = ExchangeEInvoice(service.url(), samplePanel());
    // Going over the cap is a transport failure, and its text mentions 上限.
    QCOMPARE(ex.outcome, EInvoiceOutcome::NoService);
    QVERIFY2(ex.transportFailure.contains(QStringLiteral("上限")), qPrintable(ex.transportFailure));
}

void TestEInvoice::failureAfterTheRequestWentOut_data()
{
    QTest::addColumn<QByteArray>("wire"); // the reply exactly as it goes out
    // A cap of 0 leaves Http/MaxReplyBytes unset, since init cleared it.
    QTest::addColumn<qint64>("cap");      // Http/MaxReplyBytes, 0: the default

    // A success reply; each row damages the way it arrives.
    const QByteArray success = "<returnMessage>开票成功</returnMessage><content>" + QByteArray(64, 'A') + "</content>";
    // Content-Length 500 promises more bytes than are sent.
    QTest::newRow("cut short") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n" + success) << qint64(0);
    // "zz" isn't a valid hex chunk size.
    QTest::newRow("broken chunk framing")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n" + success + "\r\n0\r\n\r\n")
        << qint64(0);
    // The final zero-length chunk never comes.
    QTest::newRow("chunks missing") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                                  + QByteArray::number(success.size(), 16) + "\r\n" + success + "\r\n")
                                    << qint64(0);
    // Two Content-Length headers that disagree.
    QTest::newRow("two Content-Length headers")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(success.size())
                      + "\r\nContent-Length: 7\r\n\r\n" + success)
        << qint64(0);
    // A charset the reply can't be decoded from.
    QTest::newRow("undecodable") << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=x-none\r\n"
                                               "Content-Length: "
                                               + QByteArray::number(success.size()) + "\r\n\r\n" + success)
                                 << qint64(0);
    // A 32-byte cap, smaller than the body.
    QTest::newRow("over the size cap") << QByteArray(
        "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(success.size()) + "\r\n\r\n" + success)
                                       << qint64(32);
    // A redirect also counts as a failure after the request went out.
    QTest::newRow("redirect") << QByteArray("HTTP/1.1 307 Temporary Redirect\r\nLocation: http://127.0.0.1:9/elsewhere"
                                            "\r\nContent-Length: 0\r\n\r\n")
                              << qint64(0);
}

void TestEInvoice::failureAfterTheRequestWentOut()
{
    // The request reached the service and its answer was lost on the way: the invoice may exist, so the operator
    // is told to look it up before invoicing the order again.
    QFETCH(QByteArray, wire);
    QFETCH(qint64, cap);
    // Only rows with a nonzero cap set one.
    if (cap > 0)
        setHttp(QStringLiteral("MaxReplyBytes"), cap);
    FakeEInvoiceService service;
    service.script.enqueue(FakeEInvoiceService::Answer::Wire);
    service.wireBytes = wire;
    ScriptedPrompter prompter;

    // Every row ends with no result, after exactly one request to the fake.
    QVERIFY(!电子发票处理(service.url(), samplePanel()));
    QCOMPARE(service.requests().size(), 1);
    // The transport's own description (where the HTTP layer noticed the damage), then the message.
    QVERIFY(!prompter.records.isEmpty() && prompter.records.size() <= 2);
    // The last prompt always carries the unknown-outcome warning and the order number.
    const QString text = prompter.records.last().text;
    QVERIFY2(text.contains(QStringLiteral("无法确定这张电子发票是否已经开具"))
                 && text.contains(QStringLiteral("WX20240510000001")),
             qPrintable(text));
    QCOMPARE(prompter.records.last().title, QStringLiteral("系统提示"));
}

void TestEInvoice::demoOrderIssuedAndRecorded_data()
{
    QTest::addColumn<int>("form");
    QTest::newRow("result in a root") << int(FakeEInvoiceService::ResultForm::Wrapped);
    QTest::newRow("rootless result") << int(FakeEInvoiceService::ResultForm::Rootless);
}

void TestEInvoice::demoOrderIssuedAndRecorded()
{
    // The demo database with the stand-in service: its first invoice follows the one the demo already holds.
    QFETCH(int, form);
    // The demo seed already holds one bill in book 044031900111.
    TestDatabase db(TestDatabase::DemoSeed);
    // The demo's URL points at a local port, but the test sends to the fake's own URL.
    const QString url = *LoadEInvoiceUrl(db.db());
    QVERIFY(url.startsWith(QStringLiteral("http://127.0.0.1:")));
    FakeEInvoiceService service;
    service.resultForm = FakeEInvoiceService::ResultForm(form);

    QList<InvoiceCharge> charges;
    SqlQuery q(db.db());
    // The order's open charges, joined to their item names and ordered by payment date, then
    // month.
    q.exec(QStringLiteral("SELECT ZJ_ID, XM, ZJ_CNY, ZJ_JE, ZJ_LX FROM WYZJ JOIN SETUPSFXM ON ZJ_LX = DH "
                          "WHERE 交易订单号 = 'WX20240510000001' AND 发票号码 IS NULL ORDER BY ZJ_SKRQ, ZJ_CNY"));
    while (q.next()) {
        InvoiceCharge c;
        c.chargeId = q.text(0);
        c.itemName = q.text(1);
        c.month = q.text(2);
        // Amounts are reformatted to two decimals for the amount text.
        c.amountText = Money::fromVariant(q.value(3)).format(2);
        c.itemCode = q.text(4);
        charges << c;
    }
    QVERIFY(!charges.isEmpty());
    InvoicePanel panel;
    panel.orderNumber = QStringLiteral("WX20240510000001");
    panel.buyerName = QStringLiteral("演示业主");
    panel.invoiceDate = QDate(2024, 5, 20);
    panel.officeCode = QStringLiteral("YG");
    TaxCodes codes;
    // A 6 % rate for every code, with the tax codes left untouched.
    panel.items = BuildOrderBillItems(
        charges, [](const QString &, TaxCodes &) { return *Money::parse(QStringLiteral("0.06")); }, codes);
    QStringList types;
    {
        const UnrecordedStatements testsOwn;
        // Types as "code name", ordered by ID, which is the form EInvoiceBillTypeCode reads.
        q.exec(QStringLiteral("SELECT 票据类型代号 || ' ' || 票据类型 FROM 票据类型 ORDER BY ID"));
        while (q.next())
            types << q.text(0);
    }

    ScriptedPrompter prompter;
    const std::optional<EInvoiceResult> issued = 电子发票处理(service.url(), panel);
    QVERIFY(issued);
    QCOMPARE(issued->FP_DM, QStringLiteral("044031900111"));
    QCOMPARE(issued->FP_HM, QStringLiteral("12000002"));
    QCOMPARE(issued->SP_URL, service.url(QStringLiteral("/invoice/view?fpdm=044031900111&fphm=12000002")));
    IssuedInvoice inv;
    inv.road = InvoiceRoad::EInvoice;
    inv.orderNumber = panel.orderNumber;
    inv.bookNumber = issued->FP_DM;
    inv.billNumber = issued->FP_HM;
    inv.pdfUrl = issued->PDF_URL;
    inv.viewUrl = issued->SP_URL;
    inv.billTypeCode = EInvoiceBillTypeCode(types);
    inv.panel = panel;
    inv.charges = charges;
    QCOMPARE(RecordIssuedInvoice(db.db(), inv), IssuedRecordResult::Recorded);
    // Recorded under the service's book code and number.
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 = '044031900111' AND 票据编号 = "
                                      "'12000002'"))
                 .toInt(),
             1);
    // Neither issuing nor recording raised a prompt.
    QVERIFY2(prompter.records.isEmpty(), qPrintable(prompter.texts().join(QLatin1Char('\n'))));
    // Two bills in the book: the demo's and the new one.
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据 WHERE 入库单编号 = '044031900111'")).toInt(), 2);
    // The existing book row is reused.
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM 票据入库单 WHERE 入库单编号 = '044031900111'")).toInt(), 1);
    // Every charge of the order has been written back.
    QCOMPARE(db.scalar(QStringLiteral(
                           "SELECT COUNT(*) FROM WYZJ WHERE 交易订单号 = 'WX20240510000001' AND 发票号码 IS NULL"))
                 .toInt(),
             0);
}

QTEST_GUILESS_MAIN(TestEInvoice)
#include "tst_einvoice.moc"
