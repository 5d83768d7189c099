#include "HttpPost.h"

#include "Base64Gbk.h"
#include "Prompter.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <iconv.h>
#include <zlib.h>

#include <cerrno>
#include <climits>
#include <exception>
#include <optional>
#include <stdexcept>

namespace {

constexpr int DefaultTimeoutSeconds = 60;
constexpr qint64 DefaultMaxReplyBytes = 8 * 1024 * 1024;

QString tooLargeText(qint64 cap)
{
    return QStringLiteral("服务器的回复超过 %1 字节的上限，已停止接收。").arg(cap);
}

// The reply body as it arrives: counted against the cap on the wire and, when compressed, inflated through zlib
// piece by piece and counted again, so neither a long body nor a small compressed one that inflates to gigabytes
// is ever held whole.
class ReplyBodyReader {
public:
    explicit ReplyBodyReader(qint64 cap) : m_cap(cap) {}
    ~ReplyBodyReader()
    {
        if (m_inflating)
            inflateEnd(&m_z);
    }
    ReplyBodyReader(const ReplyBodyReader &) = delete;
    ReplyBodyReader &operator=(const ReplyBodyReader &) = delete;

    // The reply's Content-Encoding; false (see error()) for a coding that cannot be read.
    bool begin(const QByteArray &contentEncoding)
    {
        QList<QByteArray> codings;
        for (const QByteArray &part : contentEncoding.split(',')) {
            const QByteArray c = part.trimmed().toLower();
            if (!c.isEmpty() && c != "identity")
                codings << c;
        }
        if (codings.isEmpty())
            return true;
        if (codings.size() == 1 && (codings[0] == "gzip" || codings[0] == "x-gzip"))
            m_coding = Gzip;
        else if (codings.size() == 1 && codings[0] == "deflate")
            m_coding = Deflate;
        else
            return fail(QStringLiteral("服务器的回复使用了无法读取的内容编码：")
                        + QString::fromLatin1(contentEncoding.trimmed()));
        return true;
    }

    bool add(const QByteArray &bytes)
    {
        if (!m_error.isEmpty())
            return false;
        if (bytes.isEmpty())
            return true;
        m_wireBytes += bytes.size();
        if (m_wireBytes > m_cap)
            return fail(tooLargeText(m_cap));
        if (m_coding == None) {
            m_body += bytes;
            return true;
        }
        m_pending += bytes;
        return inflatePending();
    }

    // The body arrived whole: a compressed one must have come to its end.
    bool end()
    {
        if (!m_error.isEmpty())
            return false;
        if (m_coding != None && m_wireBytes > 0) {
            if (!inflatePending())
                return false;
            if (!m_streamEnded)
                return fail(QStringLiteral("服务器的回复无法解压：压缩内容不完整"));
        }
        return true;
    }

    const QByteArray &body() const { return m_body; }
    const QString &error() const { return m_error; }

private:
    enum Coding { None, Gzip, Deflate };

    bool fail(const QString &text)
    {
        if (m_error.isEmpty())
            m_error = text;
        return false;
    }

    bool startInflate()
    {
        int windowBits = 15 + 16; // gzip
        if (m_coding == Deflate) {
            // "deflate" is meant as a zlib stream, but some servers send the bare deflate data.
            if (m_pending.size() < 2)
                return true;
            const auto b0 = quint8(m_pending[0]);
            const auto b1 = quint8(m_pending[1]);
            const bool zlibHeader = (b0 & 0x0F) == 8 && (b0 * 256 + b1) % 31 == 0;
            windowBits = zlibHeader ? 15 : -15;
        }
        m_z = z_stream{};
        if (inflateInit2(&m_z, windowBits) != Z_OK)
            return fail(QStringLiteral("服务器的回复无法解压：解压程序无法启动"));
        m_inflating = true;
        return true;
    }

    bool inflatePending()
    {
        if (!m_inflating && !startInflate())
            return false;
        if (!m_inflating)
            return true; // waiting for the first two bytes
        qsizetype used = 0;
        char out[64 * 1024];
        while (used < m_pending.size()) {
            if (m_streamEnded) {
                // Another gzip member may follow (a concatenated file); anything else after the end is left over.
                if (m_coding != Gzip || quint8(m_pending[used]) != 0x1f) {
                    used = m_pending.size();
                    break;
                }
                inflateReset(&m_z);
                m_streamEnded = false;
            }
            m_z.next_in = reinterpret_cast<Bytef *>(m_pending.data() + used);
            m_z.avail_in = uInt(qMin<qsizetype>(m_pending.size() - used, 1 << 20));
            const uInt given = m_z.avail_in;
            m_z.next_out = reinterpret_cast<Bytef *>(out);
            m_z.avail_out = sizeof out;
            const int rc = inflate(&m_z, Z_NO_FLUSH);
            used += given - m_z.avail_in;
            const qsizetype produced = qsizetype(sizeof out - m_z.avail_out);
            if (produced > 0) {
                if (m_body.size() + produced > m_cap)
                    return fail(tooLargeText(m_cap));
                m_body.append(out, produced);
            }
            if (rc == Z_STREAM_END) {
                m_streamEnded = true;
                continue;
            }
            if (rc == Z_BUF_ERROR || (rc == Z_OK && produced == 0 && m_z.avail_in == 0))
                break; // needs more input
            if (rc != Z_OK)
                return fail(QStringLiteral("服务器的回复无法解压：压缩内容已损坏（%1）")
                                .arg(QString::fromLatin1(m_z.msg ? m_z.msg : zError(rc))));
        }
        m_pending.remove(0, used);
        return true;
    }

    const qint64 m_cap;
    Coding m_coding = None;
    qint64 m_wireBytes = 0;
    QByteArray m_pending;
    QByteArray m_body;
    z_stream m_z{};
    bool m_inflating = false;
    bool m_streamEnded = false;
    QString m_error;
};

// The request body, readable once and never rewound. Qt resends a request by itself when the connection closes
// before any reply came; a form post that the server may already have acted on (an issued invoice) must never go
// out twice, and a body that cannot be rewound makes that resend fail instead.
class OnceReadableBody : public QIODevice {
public:
    explicit OnceReadableBody(QByteArray data) : m_data(std::move(data)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override { return m_data.size() - m_pos + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return m_pos >= m_data.size() && QIODevice::bytesAvailable() == 0; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = qMin<qint64>(maxSize, m_data.size() - m_pos);
        if (n <= 0)
            return m_pos >= m_data.size() ? -1 : 0;
        memcpy(data, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_pos = 0;
};

// The charset parameter of a Content-Type value ("text/xml; charset=GBK"), lower case, quotes removed.
QByteArray charsetOf(const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        const qsizetype eq = part.indexOf('=');
        if (eq < 0 || part.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = part.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value.trimmed().toLower();
    }
    return {};
}

// Decodes bytes of a named character set through iconv; a byte that cannot be read becomes U+FFFD.
// Empty when iconv does not know the character set.
std::optional<QString> decodeThroughIconv(const QByteArray &bytes, const QByteArray &charset)
{
    iconv_t cd = iconv_open("UTF-8", charset.constData());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    QByteArray utf8;
    utf8.reserve(bytes.size() * 2);
    QByteArray input = bytes;
    char *in = input.data();
    size_t inLeft = size_t(input.size());
    char buffer[4096];
    while (inLeft > 0) {
        char *out = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
        utf8.append(buffer, qsizetype(sizeof buffer - outLeft));
        if (rc != size_t(-1) || errno == E2BIG)
            continue;
        // EILSEQ or EINVAL (a sequence cut off at the end): skip one byte.
        utf8.append("\xEF\xBF\xBD");
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char *out = buffer;
    size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &out, &outLeft);
    utf8.append(buffer, qsizetype(sizeof buffer - outLeft));
    iconv_close(cd);
    return QString::fromUtf8(utf8);
}

// The reply as text, as a browser's request object gives it: a byte-order mark decides first, then the charset
// of the Content-Type header, else UTF-8. A charset nobody knows makes the reply undecodable.
QString replyText(const QByteArray &body, const QByteArray &contentType)
{
    if (body.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(body.mid(3));
    if (body.startsWith("\xFF\xFE") || body.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(QStringDecoder::Utf16, QStringDecoder::Flag::ConvertInitialBom);
        return decoder.decode(body);
    }
    const QByteArray charset = charsetOf(contentType);
    if (charset.isEmpty() || charset == "utf-8" || charset == "utf8")
        return QString::fromUtf8(body);
    if (charset == "iso-8859-1" || charset == "latin1")
        return QString::fromLatin1(body);
    if (const std::optional<QString> text = decodeThroughIconv(body, charset))
        return *text;
    throw std::runtime_error("无法识别回复的字符集：" + charset.toStdString());
}

// True when the server answered with a status line and the reply arrived whole, whatever the status: Qt
// reports 4xx and 5xx statuses as errors, but an error page is a reply like any other here. The same error codes
// with a status below 400 are a reply that could not be read (Qt's "Decompression failed" is one).
bool isWholeReply(const QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    switch (reply->error()) {
    case QNetworkReply::NoError: return true;
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentReSendError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError: return status >= 400;
    default: return false;
    }
}

// The address a redirect reply points to (its Location, resolved against the request's URL), or nothing when
// the reply is no redirect.
std::optional<QString> redirectTarget(const QNetworkReply *reply, const QUrl &requestUrl)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 300 || status > 399)
        return std::nullopt;
    const QByteArray location = reply->rawHeader("Location").trimmed();
    const bool redirectStatus = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    if (location.isEmpty())
        return redirectStatus ? std::optional<QString>(QStringLiteral("（服务器没有给出地址）")) : std::nullopt;
    return requestUrl.resolved(QUrl::fromEncoded(location)).toDisplayString();
}

} // namespace

int HttpTimeoutSeconds()
{
    QSettings settings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    settings.beginGroup(QStringLiteral("Http"));
    bool ok = false;
    const int seconds = settings.value(QStringLiteral("TimeoutSeconds")).toString().trimmed().toInt(&ok);
    return ok && seconds > 0 ? seconds : DefaultTimeoutSeconds;
}

qint64 HttpMaxReplyBytes()
{
    QSettings settings(QStringLiteral("TessoraMIS2011"), QStringLiteral("TessoraMIS2011"));
    settings.beginGroup(QStringLiteral("Http"));
    bool ok = false;
    const qint64 bytes = settings.value(QStringLiteral("MaxReplyBytes")).toString().trimmed().toLongLong(&ok);
    return ok && bytes > 0 ? bytes : DefaultMaxReplyBytes;
}

QVariant HttpPostForm(const QString &url, const QString &body, int mode, int timeoutMs)
{
    const HttpPostResult result = HttpPostFormQuiet(url, body, mode, timeoutMs);
    if (!result.ok()) {
        prompt(result.failure, PromptIcon::None, QString(), PromptButtons::Ok);
        return QString();
    }
    return result.reply;
}

HttpPostResult HttpPostFormQuiet(const QString &url, const QString &body, int mode, int timeoutMs)
{
    const int limitMs = timeoutMs > 0 ? timeoutMs : int(qMin<qint64>(qint64(HttpTimeoutSeconds()) * 1000, INT_MAX));

    QString failure;
    bool failedByTimeout = false;
    bool failedAfterSending = false;
    QVariant result = QString();
    {
        // A manager of its own for every call: nothing is shared with a call nested in this one's wait.
        QNetworkAccessManager manager;
        QNetworkRequest request{QUrl(url)};
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        // A redirect is handed back, not followed: the post is never re-sent to another address.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        const QByteArray payload = body.toUtf8();
        request.setRawHeader("CONTENT-TYPE", "application/x-www-form-urlencoded");
        request.setRawHeader("Content-Length", QByteArray::number(payload.size()));

        // Offered by the request itself, so that Qt hands the compressed bytes over and the reader below inflates
        // them with its own bounds and its own check that the compressed data is whole.
        request.setRawHeader("Accept-Encoding", "gzip, deflate");

        ReplyBodyReader reader(HttpMaxReplyBytes());
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        auto *upload = new OnceReadableBody(payload);
        QNetworkReply *reply = manager.post(request, upload);
        upload->setParent(reply);
        bool bodySent = false;
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [&](qint64 sent, qint64 total) {
            if (total > 0 && sent >= total)
                bodySent = true;
        });
        reply->setReadBufferSize(256 * 1024);
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        bool timedOut = false;
        bool started = false;
        QString readFailure;
        const auto stopWith = [&](const QString &why) {
            readFailure = why;
            reply->abort();
        };
        const auto takeHeaders = [&] {
            if (started || !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
                return;
            started = true;
            // Two Content-Length headers that disagree (Qt joins them with ", "): where the body ends is not known.
            const QList<QByteArray> lengths = reply->rawHeader("Content-Length").split(',');
            for (const QByteArray &l : lengths) {
                if (l.trimmed() != lengths.first().trimmed())
                    return stopWith(QStringLiteral("服务器的回复带有互相矛盾的 Content-Length 头"));
            }
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > HttpMaxReplyBytes())
                return stopWith(tooLargeText(HttpMaxReplyBytes()));
            if (!reader.begin(reply->rawHeader("Content-Encoding")))
                stopWith(reader.error());
        };
        const auto takeBody = [&] {
            takeHeaders();
            if (!readFailure.isNull())
                return;
            if (!reader.add(reply->readAll()))
                stopWith(reader.error());
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, takeHeaders);
        QObject::connect(reply, &QNetworkReply::readyRead, &loop, takeBody);
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        deadline.start(limitMs);
        if (!reply->isFinished())
            loop.exec();
        deadline.stop();

        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!readFailure.isNull()) {
            failure = readFailure;
        } else if (!reply->isFinished()) {
            reply->abort();
            failedByTimeout = timedOut;
            failure = timedOut ? QStringLiteral("操作超时：服务器在 %1 秒内没有回复").arg((limitMs + 999) / 1000)
                               : reply->errorString();
        } else if (const std::optional<QString> target = redirectTarget(reply, request.url())) {
            // The request is never sent on to another address: a form post must reach the address it was meant
            // for, once.
            failure = QStringLiteral("服务器要求把请求转到另一个地址：%1。请求没有转发，请检查服务地址。").arg(*target);
        } else if (reply->error() == QNetworkReply::ContentReSendError
                   || (reply->error() == QNetworkReply::RemoteHostClosedError && !status.isValid())) {
            failure = QStringLiteral("服务器没有回复就关闭了连接");
            failedAfterSending = payload.isEmpty() || reply->error() == QNetworkReply::ContentReSendError;
        } else if (!isWholeReply(reply)) {
            failure = reply->errorString();
        } else if (takeBody(), !readFailure.isNull()) {
            failure = readFailure;
        } else if (!reader.end()) {
            failure = reader.error();
        } else {
            try {
                const QByteArray &bytes = reader.body();
                switch (mode) {
                case HttpReplyMode::Text: result = replyText(bytes, reply->rawHeader("Content-Type")); break;
                case HttpReplyMode::Bytes: result = bytes; break;
                case HttpReplyMode::AnsiText: result = AnsiBytesToString(bytes); break;
                default: break;
                }
            } catch (const std::exception &e) {
                failure = QString::fromUtf8(e.what());
            }
        }
        // A failure once the request went out whole, or once the server began to answer (a reply cut short,
        // undecodable, over the cap, badly framed, a redirect ...), leaves the server's action unknown.
        if (!failure.isNull() && (timedOut || bodySent || status.isValid()))
            failedAfterSending = true;
    }

    if (!failure.isNull()) {
        if (failure.isEmpty())
            failure = QStringLiteral("未知错误");
        return {QString(), failure, failedByTimeout, failedAfterSending};
    }
    return {result, QString(), false, false};
}
