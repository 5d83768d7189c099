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

#include <cerrno>
#include <climits>
#include <exception>
#include <optional>
#include <stdexcept>

namespace {

constexpr int DefaultTimeoutSeconds = 60;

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
// reports 4xx and 5xx statuses as errors, but an error page is a reply like any other here.
bool isWholeReply(const QNetworkReply *reply)
{
    switch (reply->error()) {
    case QNetworkReply::NoError:
        return true;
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
    case QNetworkReply::UnknownServerError:
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    default:
        return false;
    }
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

QVariant HttpPostForm(const QString &url, const QString &body, int mode, int timeoutMs)
{
    const int limitMs = timeoutMs > 0 ? timeoutMs : int(qMin<qint64>(qint64(HttpTimeoutSeconds()) * 1000, INT_MAX));

    QString failure;
    QVariant result = QString();
    {
        // A manager of its own for every call: nothing is shared with a call nested in this one's wait.
        QNetworkAccessManager manager;
        QNetworkRequest request{QUrl(url)};
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        const QByteArray payload = body.toUtf8();
        request.setRawHeader("CONTENT-TYPE", "application/x-www-form-urlencoded");
        request.setRawHeader("Content-Length", QByteArray::number(payload.size()));

        QNetworkReply *reply = manager.post(request, payload);
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        bool timedOut = false;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        deadline.start(limitMs);
        if (!reply->isFinished())
            loop.exec();
        deadline.stop();

        if (!reply->isFinished()) {
            reply->abort();
            failure = timedOut ? QStringLiteral("操作超时：服务器在 %1 秒内没有回复").arg((limitMs + 999) / 1000)
                               : reply->errorString();
        } else if (!isWholeReply(reply)) {
            failure = reply->errorString();
        } else {
            try {
                const QByteArray bytes = reply->readAll();
                switch (mode) {
                case HttpReplyMode::Text:
                    result = replyText(bytes, reply->rawHeader("Content-Type"));
                    break;
                case HttpReplyMode::Bytes:
                    result = bytes;
                    break;
                case HttpReplyMode::AnsiText:
                    result = AnsiBytesToString(bytes);
                    break;
                default:
                    break;
                }
            } catch (const std::exception &e) {
                failure = QString::fromUtf8(e.what());
            }
        }
    }

    if (!failure.isNull()) {
        if (failure.isEmpty())
            failure = QStringLiteral("未知错误");
        prompt(failure, PromptIcon::None, QString(), PromptButtons::Ok);
        return QString();
    }
    return result;
}
