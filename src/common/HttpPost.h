#pragma once
// The form-encoded HTTP POST of the electronic-invoice exchange.

#include <QString>
#include <QVariant>

// What HttpPostForm hands back. Any other mode sends the request, waits for it and returns empty text.
namespace HttpReplyMode {
constexpr int Text = 1;     // the reply body as text, decoded by its charset (UTF-8 when it names none)
constexpr int Bytes = 2;    // the reply body as a QByteArray
constexpr int AnsiText = 3; // the reply body's bytes through AnsiBytesToString (GBK)
} // namespace HttpReplyMode

// Seconds a post waits for its reply: the setting TimeoutSeconds in group "Http" of the application's settings
// (organisation and application "TessoraMIS2011"); 60 when it is missing, not a number or not positive.
int HttpTimeoutSeconds();

// The most bytes a reply body may have, on the wire and after decompression alike: the setting MaxReplyBytes in
// group "Http"; 8 MB (8388608) when it is missing, not a number or not positive. A longer reply is a failure.
qint64 HttpMaxReplyBytes();

// Posts body, unchanged and as UTF-8, to url, unchanged, once (never resent, even when the connection closes
// before the reply), with the headers "CONTENT-TYPE:
// application/x-www-form-urlencoded" and "Content-Length" (the body's byte count), and waits for the reply in
// a local event loop, so the windows stay responsive (the caller locks its own controls if the operation must
// not start twice; a nested call is safe). The HTTP status is not examined: an error page is a reply like any
// other. A redirect is not followed: it is a failure that names the address it points to.
//
// The reply may come compressed (gzip or deflate, which the request offers); it is inflated as it arrives.
//
// Returns a QString (modes 1, 3 and any other) or a QByteArray (mode 2). Any failure (unreachable server,
// unreadable or undecodable reply, a compressed body that is damaged or cut short, a body longer than
// HttpMaxReplyBytes(), no reply within the time-out) shows one message box with the failure's description and
// returns empty text, whatever the mode. timeoutMs > 0 overrides HttpTimeoutSeconds().
QVariant HttpPostForm(const QString &url, const QString &body, int mode, int timeoutMs = 0);

// The same post without any message: the caller reports the failure itself.
struct HttpPostResult {
    QVariant reply;        // as HttpPostForm returns it; empty text after a failure
    QString failure;       // null when the reply arrived whole, else the failure's description
    bool timedOut = false; // the failure is the time-out: the server may still have acted on the request
    // The request went out whole, or the server began to answer, before the failure (a time-out, the connection
    // closed without a reply, a reply cut short, undecodable, over the cap or badly framed, a redirect): the server
    // may have acted on it. A request is never sent twice.
    bool afterSending = false;
    bool ok() const { return failure.isNull(); }
};
HttpPostResult HttpPostFormQuiet(const QString &url, const QString &body, int mode, int timeoutMs = 0);
