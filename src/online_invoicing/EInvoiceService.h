#pragma once
// The exchange with the e-invoice service: its address from 系统设置表, the issue request of one order, the
// post, and the reply judged and decoded into invoice code, invoice number, PDF address and view address.
//
// The request's values are XML-escaped and the form body is percent-encoded (application/x-www-form-urlencoded),
// so a buyer name with "&", "<" or "'" reaches the service as typed. The reply's content is Base64 of a GBK XML
// document, read with pugixml as a fragment: one root element or a plain run of elements alike, a CDATA section
// giving its text, a document type declaration refused. An issue counts only when that content decodes and names a
// non-empty invoice code and number.

#include "InvoiceLines.h"

#include <QSqlDatabase>
#include <QString>

#include <optional>

// The name of the setting row that holds the service's URL.
inline constexpr auto EInvoiceUrlSettingName = u"电子发票接口URL";

// The URL of the service (系统设置表, 名称 "电子发票接口URL"), or nothing when there is no such row. Throws
// DbError when the table cannot be read.
std::optional<QString> LoadEInvoiceUrl(const QSqlDatabase &db);

// The request XML of one order: the fragment that follows "nextContent=" (no declaration, no opening root tag,
// ends with "</REQUEST_COMMON_FPKJ>").
QString BuildEInvoiceRequestXml(const InvoicePanel &panel);
// The whole form body: "nextContent=" and the XML, form-encoded (UTF-8, space as "+").
QString BuildEInvoiceRequestBody(const InvoicePanel &panel);

// What the service issued.
struct EInvoiceResult {
    QString FP_DM;   // invoice code: the book number of the bill
    QString FP_HM;   // invoice number: the bill number
    QString PDF_URL; // address of the invoice's PDF
    QString SP_URL;  // address for viewing the invoice
};

// Decodes a reply: the text between the last "<content>" and the first "</content>" after it (the whole reply
// without them), Base64, GBK, XML. Nothing when it cannot be decoded or lacks FP_DM or FP_HM; *why then says
// what was wrong.
std::optional<EInvoiceResult> DecodeEInvoiceReply(const QString &reply, QString *why = nullptr);

enum class EInvoiceOutcome {
    Issued,     // the service issued the invoice: `invoice` holds it
    NoService,  // no reply at all (unreachable, refused, dropped, damaged) or an empty one
    TimedOut,   // no reply within the time-out: whether the invoice was issued is unknown
    Rejected,   // a reply without "成功", or one that only says it failed ("开票不成功"), carrying no invoice
    Unreadable, // "成功" but no decodable content with an invoice code and number: outcome unknown
};

struct EInvoiceExchange {
    EInvoiceOutcome outcome = EInvoiceOutcome::NoService;
    EInvoiceResult invoice;
    // For the operator, in this order: the transport failure's own description (shown as the HTTP layer shows
    // it: no icon, the application's title), then the message (title "系统提示", information icon). Both empty
    // for Issued.
    QString transportFailure;
    QString message;
    // The service may have issued the invoice all the same (the request went out and no plain answer came back):
    // it must not be issued again before the service is asked.
    bool mayBeIssued = false;
};

// Posts the request of one order to url and judges the reply. Shows nothing; never retries. timeoutMs > 0
// overrides the Http/TimeoutSeconds setting.
EInvoiceExchange ExchangeEInvoice(const QString &url, const InvoicePanel &panel, int timeoutMs = 0);

// The window's 电子发票处理 for one order: the exchange, with every failure message shown (title "系统提示",
// information icon). The issued invoice, or nothing after a failure (nothing may be recorded then); *mayBeIssued
// then says whether the service may have issued it all the same.
std::optional<EInvoiceResult> 电子发票处理(const QString &url, const InvoicePanel &panel, bool *mayBeIssued = nullptr);

// Messages of the exchange.
namespace EInvoiceText {
inline const QString NoServer = QStringLiteral("电子发票开具失败，可能是服务器没有工作，请改用纸质发票开具");
inline const QString BadSettings = QStringLiteral("电子发票开具失败，可能是设置参数不正确，请改用纸质发票开具");
} // namespace EInvoiceText
