#include "EInvoiceService.h"

#include "Base64Gbk.h"
#include "Database.h"
#include "HttpPost.h"
#include "Prompter.h"

#include <QUrl>

#include <pugixml.hpp>

#include <cstring>
#include <exception>

namespace {

// Element text: the characters XML gives a meaning escaped, characters XML cannot carry left out.
QString xmlText(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (u == u'&')
            out += QLatin1String("&amp;");
        else if (u == u'<')
            out += QLatin1String("&lt;");
        else if (u == u'>')
            out += QLatin1String("&gt;");
        else if (u == u'\r')
            out += QLatin1String("&#13;"); // as a reference, so that XML's line-end handling keeps it
        else if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r')
            continue;
        else if (u == 0xFFFE || u == 0xFFFF)
            continue;
        else
            out += c;
    }
    return out;
}

// A buyer field goes out on one line: every CR LF pair removed (a lone CR or LF stays).
QString oneLine(const QString &value)
{
    QString out = value;
    out.remove(QStringLiteral("\r\n"));
    return out;
}

void element(QString &xml, const char *name, const QString &value)
{
    const QString tag = QString::fromLatin1(name);
    xml += QLatin1Char('<') + tag + QLatin1Char('>') + xmlText(value) + QLatin1String("</") + tag + QLatin1Char('>');
}

// A reply whose every "成功" is negated ("开票不成功", "未成功", "没有成功"): it says plainly that nothing was issued.
bool saysNotIssued(const QString &reply)
{
    QString rest = reply;
    for (const QString &negated :
         {QStringLiteral("不成功"), QStringLiteral("未成功"), QStringLiteral("没有成功"), QStringLiteral("没成功")})
        rest.remove(negated);
    return !rest.contains(QStringLiteral("成功"));
}

QString unknownOutcomeText(const InvoicePanel &panel)
{
    const QString order =
        panel.orderNumber.isEmpty() ? QString() : QStringLiteral("（交易订单号：%1）").arg(panel.orderNumber);
    return QStringLiteral("无法确定这张电子发票是否已经开具%1。请先到电子发票平台查询该订单的开票结果，"
                          "确认没有开具后再重新开票，以免重复开具。")
        .arg(order);
}

} // namespace

std::optional<QString> LoadEInvoiceUrl(const QSqlDatabase &db)
{
    SqlQuery q(db);
    q.exec(QStringLiteral("SELECT 名称, 值 FROM 系统设置表 WHERE 名称 = ?"),
           {QString::fromUtf16(EInvoiceUrlSettingName)});
    if (!q.first())
        return std::nullopt;
    return q.text(1);
}

QString BuildEInvoiceRequestXml(const InvoicePanel &panel)
{
    QString xml;
    const InvoiceTotals &totals = panel.items.totals();
    element(xml, "GMF_NSRSBH", oneLine(panel.buyerTaxId));
    element(xml, "GMF_MC", oneLine(panel.buyerName));
    element(xml, "GMF_DZDH", oneLine(panel.buyerAddressPhone));
    element(xml, "GMF_YHZH", oneLine(panel.buyerBankAccount));
    element(xml, "KPR", panel.issuer);
    element(xml, "SKR", panel.payee);
    element(xml, "FHR", panel.payee);
    xml += QLatin1Char(' ');
    element(xml, "KPLX", QStringLiteral("0"));
    element(xml, "YFP_DM", {});
    element(xml, "YFP_HM", {});
    element(xml, "JSHJ", totals.withTax);
    element(xml, "HJJE", totals.withoutTax);
    element(xml, "HJSE", totals.tax);
    element(xml, "KCE", {});
    element(xml, "BZ", panel.remark);
    element(xml, "GMF_SJH", panel.buyerMobile);
    element(xml, "GMF_DZYX", panel.buyerEmail);
    element(xml, "FPT_ZH", {});
    element(xml, "HYLX", QStringLiteral("0"));
    for (int i = 1; i <= 10; ++i)
        element(xml, QStringLiteral("BY%1").arg(i).toLatin1().constData(), {});

    const QList<BillItemLine> &lines = panel.items.lines();
    xml += QStringLiteral("<COMMON_FPKJ_XMXXS class='COMMON_FPKJ_XMXX' size='%1'>").arg(lines.size());
    for (const BillItemLine &line : lines) {
        xml += QLatin1String("<COMMON_FPKJ_XMXX>");
        element(xml, "FPHXZ", QStringLiteral("0"));
        element(xml, "SPBM", QStringLiteral("3070401000000000000"));
        element(xml, "ZXBM", {});
        element(xml, "YHZCBS", {});
        element(xml, "LSLBS", {});
        element(xml, "ZZSTSGL", {});
        element(xml, "XMMC", line.taxItemName);
        element(xml, "GGXH", line.summary);
        element(xml, "DW", line.unit);
        element(xml, "XMSL", line.quantity);
        element(xml, "XMDJ", InvoiceMath::formatted(line.unitPriceExTax, 6));
        element(xml, "XMJE", InvoiceMath::formatted(line.amountExTax, 2));
        element(xml, "SL", InvoiceMath::formatted(line.rate, 2));
        element(xml, "SE", line.tax);
        for (int i = 1; i <= 6; ++i)
            element(xml, QStringLiteral("BY%1").arg(i).toLatin1().constData(), {});
        xml += QLatin1String("</COMMON_FPKJ_XMXX>");
    }
    xml += QLatin1String("</COMMON_FPKJ_XMXXS>");
    xml += QLatin1String("</REQUEST_COMMON_FPKJ>");
    return xml;
}

QString BuildEInvoiceRequestBody(const InvoicePanel &panel)
{
    // application/x-www-form-urlencoded: UTF-8, letters, digits and "*-._" as they are, a blank as "+", every
    // other byte as %XX.
    QByteArray encoded = QUrl::toPercentEncoding(BuildEInvoiceRequestXml(panel), "*", "~");
    encoded.replace("%20", "+");
    return QStringLiteral("nextContent=") + QString::fromLatin1(encoded);
}

std::optional<EInvoiceResult> DecodeEInvoiceReply(const QString &reply, QString *why)
{
    const auto fail = [why](const QString &text) -> std::optional<EInvoiceResult> {
        if (why)
            *why = text;
        return std::nullopt;
    };

    QString content = reply;
    const qsizetype open = reply.lastIndexOf(QLatin1String("<content>"));
    if (open >= 0)
        content = reply.mid(open + 9);
    const qsizetype close = content.indexOf(QLatin1String("</content>"));
    if (close >= 0)
        content = content.left(close);

    // Base64, as Qt reads it; line breaks and blanks that some services put into long Base64 are left out first.
    QByteArray base64;
    base64.reserve(content.size());
    for (const QChar c : content) {
        const char16_t u = c.unicode();
        if (u == u' ' || u == u'\t' || u == u'\r' || u == u'\n')
            continue;
        if (u >= 128)
            return fail(QStringLiteral("发票内容不是 Base64 编码"));
        base64 += char(u);
    }
    if (base64.isEmpty())
        return fail(QStringLiteral("回复中没有发票内容"));
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(base64, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return fail(QStringLiteral("发票内容不是 Base64 编码"));

    QString document;
    try {
        document = AnsiBytesToString(*decoded);
    } catch (const std::exception &) {
        return fail(QStringLiteral("发票内容不是 GBK 编码的文本"));
    }

    // XML cannot carry U+0000; the reader would take it for the end of the text.
    if (document.contains(QChar(u'\0')))
        return fail(QStringLiteral("发票内容含有无效字符"));

    // The result document may have one root element or be a plain run of elements like the request
    // ("<FPQQLSH>…</FPQQLSH><FP_DM>…</FP_DM>…"): read as a fragment, any number of top-level elements. The document
    // type declaration is kept as a node so that it can be refused (a result has no business declaring entities).
    const QByteArray utf8 = document.toUtf8();
    pugi::xml_document xml;
    const pugi::xml_parse_result parsed =
        xml.load_buffer(utf8.constData(), size_t(utf8.size()),
                        pugi::parse_default | pugi::parse_fragment | pugi::parse_doctype, pugi::encoding_utf8);
    if (!parsed)
        return fail(QStringLiteral("发票内容不是完整的 XML 文档：%1").arg(QString::fromUtf8(parsed.description())));

    EInvoiceResult result;
    bool hasDoctype = false;
    struct Walker : pugi::xml_tree_walker {
        EInvoiceResult *result = nullptr;
        bool *hasDoctype = nullptr;
        bool for_each(pugi::xml_node &node) override
        {
            if (node.type() == pugi::node_doctype) {
                *hasDoctype = true;
                return false;
            }
            if (node.type() != pugi::node_element)
                return true;
            QString *field = nullptr;
            const char *name = node.name();
            if (std::strcmp(name, "FP_DM") == 0)
                field = &result->FP_DM;
            else if (std::strcmp(name, "FP_HM") == 0)
                field = &result->FP_HM;
            else if (std::strcmp(name, "PDF_URL") == 0)
                field = &result->PDF_URL;
            else if (std::strcmp(name, "SP_URL") == 0)
                field = &result->SP_URL;
            if (field) {
                // The element's own text and CDATA sections, as XML reads them; child elements are skipped.
                QString text;
                for (const pugi::xml_node child : node.children()) {
                    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
                        text += QString::fromUtf8(child.value());
                }
                *field = text.trimmed(); // a later element of the same name wins
            }
            return true;
        }
    } walker;
    walker.result = &result;
    walker.hasDoctype = &hasDoctype;
    xml.traverse(walker);
    if (hasDoctype)
        return fail(QStringLiteral("发票内容含有文档类型定义"));
    if (result.FP_DM.isEmpty() || result.FP_HM.isEmpty())
        return fail(QStringLiteral("发票内容中没有发票代码或发票号码"));
    return result;
}

EInvoiceExchange ExchangeEInvoice(const QString &url, const InvoicePanel &panel, int timeoutMs)
{
    EInvoiceExchange exchange;
    const HttpPostResult posted =
        HttpPostFormQuiet(url, BuildEInvoiceRequestBody(panel), HttpReplyMode::Text, timeoutMs);
    if (!posted.ok()) {
        if (posted.timedOut) {
            // The service may have issued the invoice after all: nothing may be retried blindly.
            exchange.outcome = EInvoiceOutcome::TimedOut;
            exchange.mayBeIssued = true;
            exchange.message =
                QStringLiteral("电子发票开具失败：%1。\n").arg(posted.failure) + unknownOutcomeText(panel);
        } else {
            exchange.outcome = EInvoiceOutcome::NoService;
            exchange.transportFailure = posted.failure;
            exchange.message = EInvoiceText::NoServer;
            // The request went out, or the service began to answer, before the failure: the service may have
            // issued the invoice.
            if (posted.afterSending) {
                exchange.message += QLatin1Char('\n') + unknownOutcomeText(panel);
                exchange.mayBeIssued = true;
            }
        }
        return exchange;
    }

    const QString reply = posted.reply.toString();
    if (reply.trimmed().isEmpty()) {
        // The service took the request and answered nothing: it may have issued the invoice all the same.
        exchange.outcome = EInvoiceOutcome::NoService;
        exchange.message = EInvoiceText::NoServer + QLatin1Char('\n') + unknownOutcomeText(panel);
        exchange.mayBeIssued = true;
        return exchange;
    }
    if (!reply.contains(QStringLiteral("成功"))) {
        exchange.outcome = EInvoiceOutcome::Rejected;
        exchange.message = EInvoiceText::BadSettings;
        return exchange;
    }
    QString why;
    if (const std::optional<EInvoiceResult> invoice = DecodeEInvoiceReply(reply, &why)) {
        exchange.outcome = EInvoiceOutcome::Issued;
        exchange.invoice = *invoice;
        return exchange;
    }
    if (saysNotIssued(reply)) {
        // Nothing to decode and a plain "not issued": a definite rejection, safe to issue again.
        exchange.outcome = EInvoiceOutcome::Rejected;
        exchange.message = EInvoiceText::BadSettings;
        return exchange;
    }
    exchange.outcome = EInvoiceOutcome::Unreadable;
    exchange.mayBeIssued = true;
    exchange.message = QStringLiteral("电子发票服务的回复无法识别：%1。\n").arg(why) + unknownOutcomeText(panel);
    return exchange;
}

std::optional<EInvoiceResult> 电子发票处理(const QString &url, const InvoicePanel &panel, bool *mayBeIssued)
{
    const EInvoiceExchange exchange = ExchangeEInvoice(url, panel);
    if (mayBeIssued)
        *mayBeIssued = exchange.mayBeIssued;
    if (exchange.outcome == EInvoiceOutcome::Issued)
        return exchange.invoice;
    if (!exchange.transportFailure.isEmpty())
        prompt(exchange.transportFailure, PromptIcon::None, QString(), PromptButtons::Ok);
    if (!exchange.message.isEmpty())
        prompt(exchange.message, PromptIcon::Information, QStringLiteral("系统提示"), PromptButtons::Ok);
    return std::nullopt;
}
