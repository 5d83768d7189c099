#pragma once
// A stand-in for the e-invoice service on 127.0.0.1, built on FakeHttpServer: it takes the form-encoded issue
// request ("nextContent=" and the XML), and answers like the real service: a reply text with "成功" and, between
// <content> and </content>, the Base64 of a GBK XML result document with the invoice code, an invoice number
// that goes up by one per issued invoice, and the PDF and view addresses in CDATA sections; the document comes
// wrapped in a root element or as a rootless run of elements, as services send either. Tests script the
// answer of each request (rejection, empty body, error page, dropped connection, stall ...); the demo's
// stand-in executable uses it as it stands.

#include "FakeHttpServer.h"

#include <QByteArray>
#include <QDateTime>
#include <QQueue>
#include <QString>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <functional>

#include <iconv.h>

namespace FakeEInvoice {

// Text in code page 936 (GBK), through iconv.
inline QByteArray toGbk(const QString &text)
{
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return text.toUtf8();
    QByteArray in = text.toUtf8();
    QByteArray out(in.size() * 2 + 16, '\0');
    char *inPtr = in.data();
    size_t inLeft = size_t(in.size());
    char *outPtr = out.data();
    size_t outLeft = size_t(out.size());
    while (inLeft > 0) {
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1)) {
            // A character GBK lacks: "?" in its place.
            if (outLeft == 0)
                break;
            *outPtr++ = '?';
            --outLeft;
            const uchar lead = uchar(*inPtr);
            const int len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            inPtr += qMin<size_t>(size_t(len), inLeft);
            inLeft -= qMin<size_t>(size_t(len), inLeft);
        }
    }
    iconv_close(cd);
    out.truncate(out.size() - qsizetype(outLeft));
    return out;
}

// The XML of a form-encoded request body ("nextContent=" and the percent-encoded XML).
inline QString requestXml(const QByteArray &body)
{
    QByteArray value = body;
    if (value.startsWith("nextContent="))
        value = value.mid(12);
    value.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
}

// The text of the first element `name` of a request XML (the fragment is read inside a root of its own).
inline QString requestField(const QString &xml, const QString &name)
{
    QXmlStreamReader reader(QStringLiteral("<REQUEST_COMMON_FPKJ>") + xml);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == name)
            return reader.readElementText(QXmlStreamReader::IncludeChildElements);
    }
    return {};
}

// The result document of an issued invoice, in GBK, as the service puts it into <content>: a declaration and one
// root element, or (rootless) a plain run of elements without either, like the request.
inline QByteArray resultDocument(const QString &code, const QString &number, const QString &pdfUrl,
                                 const QString &viewUrl, const QString &buyerName, bool rootless = false)
{
    QString body;
    QXmlStreamWriter w(&body);
    if (!rootless)
        w.writeStartElement(QStringLiteral("RESPONSE_FPKJ"));
    w.writeTextElement(QStringLiteral("FPQQLSH"), QStringLiteral("LSH") + number);
    w.writeTextElement(QStringLiteral("JQBH"), QStringLiteral("499000000000"));
    w.writeStartElement(QStringLiteral("FP_DM"));
    w.writeCDATA(code);
    w.writeEndElement();
    w.writeTextElement(QStringLiteral("FP_HM"), number);
    w.writeTextElement(QStringLiteral("KPRQ"), QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")));
    w.writeTextElement(QStringLiteral("JYM"), QStringLiteral("12345678901234567890"));
    w.writeTextElement(QStringLiteral("GMF_MC"), buyerName);
    w.writeTextElement(QStringLiteral("RETURNMSG"), QStringLiteral("开票成功，发票已发送至购方邮箱"));
    w.writeStartElement(QStringLiteral("PDF_URL"));
    w.writeCDATA(pdfUrl);
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("SP_URL"));
    w.writeCDATA(viewUrl);
    w.writeEndElement();
    if (rootless)
        return toGbk(body);
    w.writeEndElement();
    return toGbk(QStringLiteral("<?xml version=\"1.0\" encoding=\"GBK\"?>\n") + body);
}

// The reply around a content: a small XML text with the return code and message.
inline QByteArray replyText(const QString &returnCode, const QString &message, const QByteArray &content)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><RESPONSE><returnCode>" + returnCode.toUtf8()
                     + "</returnCode><returnMessage>" + message.toHtmlEscaped().toUtf8() + "</returnMessage>";
    if (!content.isNull())
        out += "<content>" + content + "</content>";
    return out + "</RESPONSE>";
}

inline QByteArray successReply(const QString &code, const QString &number, const QString &pdfUrl,
                               const QString &viewUrl, const QString &buyerName, bool rootless = false)
{
    return replyText(QStringLiteral("0000"), QStringLiteral("开票成功"),
                     resultDocument(code, number, pdfUrl, viewUrl, buyerName, rootless).toBase64());
}

} // namespace FakeEInvoice

class FakeEInvoiceService {
public:
    enum class Answer {
        Issue,            // issue the next number
        Reject,           // a reply without "成功"
        Empty,            // 200 with an empty body
        ErrorPage,        // 500 with an HTML page
        Drop,             // the connection closed without a reply
        Stall,            // never answer
        SuccessNoContent, // "成功" without any content
        Raw,              // the body set in rawBody, status 200
        Wire,             // the bytes set in wireBytes exactly as they stand (status line, headers, body)
    };

    // The form of the result document of an issued invoice.
    enum class ResultForm {
        Alternating, // wrapped in a root for an even invoice number, a rootless run of elements for an odd one
        Wrapped,
        Rootless,
    };

    explicit FakeEInvoiceService(quint16 port = 0) : m_server(port)
    {
        m_server.onRequest = [this](const FakeHttpRequest &request) { m_server.reply = answer(request); };
    }

    bool isListening() const { return m_server.isListening(); }
    QString errorString() const { return m_server.errorString(); }
    QString url(const QString &path = QStringLiteral("/einvoice")) const { return m_server.url(path); }
    quint16 port() const { return m_server.port(); }
    const QList<FakeHttpRequest> &requests() const { return m_server.requests; }
    QString requestXml(int i) const { return FakeEInvoice::requestXml(m_server.requests.value(i).body); }

    QString invoiceCode = QStringLiteral("044031900111");
    qint64 nextNumber = 12000002; // the number the next issued invoice gets
    int numberDigits = 8;
    QQueue<Answer> script;                               // the answers of the coming requests; empty: Issue
    QByteArray rawBody;                                  // for Answer::Raw
    QByteArray wireBytes;                                // for Answer::Wire
    std::function<void(const QString &number)> onIssued; // after an invoice number was handed out
    ResultForm resultForm = ResultForm::Alternating;

    QString formattedNumber(qint64 n) const
    {
        return QString::number(n).rightJustified(numberDigits, QLatin1Char('0'));
    }

private:
    FakeHttpReply answer(const FakeHttpRequest &request)
    {
        const Answer what = script.isEmpty() ? Answer::Issue : script.dequeue();
        FakeHttpReply r;
        r.headers = {{"Content-Type", "text/xml; charset=UTF-8"}};
        switch (what) {
        case Answer::Issue: {
            const QString xml = FakeEInvoice::requestXml(request.body);
            if (!request.body.startsWith("nextContent=") || !xml.endsWith(QStringLiteral("</REQUEST_COMMON_FPKJ>"))
                || !xml.contains(QStringLiteral("<COMMON_FPKJ_XMXX>"))) {
                r.body =
                    FakeEInvoice::replyText(QStringLiteral("9999"), QStringLiteral("请求内容不完整，开票失败"), {});
                break;
            }
            const bool rootless =
                resultForm == ResultForm::Rootless || (resultForm == ResultForm::Alternating && nextNumber % 2 != 0);
            const QString number = formattedNumber(nextNumber++);
            const QString base = m_server.url(QStringLiteral("/invoice"));
            r.body = FakeEInvoice::successReply(invoiceCode, number,
                                                base + QStringLiteral("/pdf?fpdm=%1&fphm=%2").arg(invoiceCode, number),
                                                base + QStringLiteral("/view?fpdm=%1&fphm=%2").arg(invoiceCode, number),
                                                FakeEInvoice::requestField(xml, QStringLiteral("GMF_MC")), rootless);
            if (onIssued)
                onIssued(number);
            break;
        }
        case Answer::Reject:
            r.body = FakeEInvoice::replyText(QStringLiteral("3001"), QStringLiteral("购方税号校验失败，开票失败"), {});
            break;
        case Answer::Empty: r.body = QByteArray(); break;
        case Answer::ErrorPage:
            r.status = 500;
            r.reason = "Internal Server Error";
            r.headers = {{"Content-Type", "text/html"}};
            r.body = "<html><body><h1>500 Internal Server Error</h1></body></html>";
            break;
        case Answer::Drop: r.drop = true; break;
        case Answer::Stall: r.silent = true; break;
        case Answer::SuccessNoContent:
            r.body = FakeEInvoice::replyText(QStringLiteral("0000"), QStringLiteral("成功"), {});
            break;
        case Answer::Raw: r.body = rawBody; break;
        case Answer::Wire: r.raw = wireBytes; break;
        }
        return r;
    }

    FakeHttpServer m_server;
};
