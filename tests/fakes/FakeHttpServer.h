#pragma once
// A scripted HTTP/1.1 server on 127.0.0.1 for tests: records every request as received (header names in the
// case they were sent) and answers with the reply the test set, optionally late or never. It runs on the
// test's own thread, so it only answers while the code under test processes events.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>

struct FakeHttpRequest {
    QByteArray method;
    QByteArray target; // path and query exactly as sent
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Every value of a header, name compared without case.
    QList<QByteArray> values(const QByteArray &name) const
    {
        QList<QByteArray> found;
        for (const auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                found << h.second;
        }
        return found;
    }
    // The names of a header as they were written on the wire.
    QList<QByteArray> namesAsSent(const QByteArray &name) const
    {
        QList<QByteArray> found;
        for (const auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                found << h.first;
        }
        return found;
    }
};

struct FakeHttpReply {
    int status = 200;
    QByteArray reason = "OK";
    QList<QPair<QByteArray, QByteArray>> headers; // Content-Length and Connection: close are added
    QByteArray body;
    int delayMs = 0;     // answer this long after the request arrived
    bool silent = false; // never answer (the connection stays open)
    // When set: these bytes go out exactly as they stand (status line, headers, body), then the connection
    // closes. For replies no well-behaved server sends (a broken chunked body, say).
    QByteArray raw;
    // When > 0: after the status line and the headers (no Content-Length is added), this many bytes of 'x'
    // follow in pieces, each sent when the client has taken the one before, until the client goes away.
    qint64 streamBytes = 0;
    bool drop = false; // close the connection at once, without a byte of reply
};

class FakeHttpServer {
public:
    // Listens on 127.0.0.1 at `port` (0: any free port).
    explicit FakeHttpServer(quint16 port = 0)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { acceptAll(); });
        m_server.listen(QHostAddress(QHostAddress::LocalHost), port);
    }
    ~FakeHttpServer()
    {
        const QList<QTcpSocket *> sockets = m_server.findChildren<QTcpSocket *>();
        for (QTcpSocket *socket : sockets)
            QObject::disconnect(socket, nullptr, nullptr, nullptr);
    }
    FakeHttpServer(const FakeHttpServer &) = delete;
    FakeHttpServer &operator=(const FakeHttpServer &) = delete;

    bool isListening() const { return m_server.isListening(); }
    QString errorString() const { return m_server.errorString(); }
    quint16 port() const { return m_server.serverPort(); }
    QString url(const QString &pathAndQuery = QStringLiteral("/")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(pathAndQuery);
    }

    FakeHttpReply reply;                                    // the answer to every request
    QList<FakeHttpRequest> requests;                        // in the order they arrived
    std::function<void(const FakeHttpRequest &)> onRequest; // called when a request has arrived whole

private:
    void acceptAll()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { readFrom(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    }

    void readFrom(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        FakeHttpRequest request;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
        }
        const qsizetype length = request.values("Content-Length").value(0, "0").toLongLong();
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.clear();
        requests.append(request);
        if (onRequest)
            onRequest(request);
        answer(socket);
    }

    void answer(QTcpSocket *socket)
    {
        const FakeHttpReply r = reply;
        if (r.silent)
            return;
        if (r.drop) {
            socket->abort();
            return;
        }
        if (!r.raw.isEmpty()) {
            socket->write(r.raw);
            socket->disconnectFromHost();
            return;
        }
        if (r.streamBytes > 0) {
            stream(socket, r);
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + r.reason + "\r\n";
        bool hasLength = false;
        for (const auto &h : r.headers) {
            out += h.first + ": " + h.second + "\r\n";
            hasLength = hasLength || h.first.compare("Content-Length", Qt::CaseInsensitive) == 0;
        }
        if (!hasLength)
            out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n" + r.body;
        const auto send = [socket, out] {
            socket->write(out);
            socket->disconnectFromHost();
        };
        if (r.delayMs > 0)
            QTimer::singleShot(r.delayMs, socket, send);
        else
            send();
    }

    void stream(QTcpSocket *socket, const FakeHttpReply &r)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + r.reason + "\r\n";
        for (const auto &h : r.headers)
            head += h.first + ": " + h.second + "\r\n";
        socket->write(head + "Connection: close\r\n\r\n");
        auto left = std::make_shared<qint64>(r.streamBytes);
        const auto more = [socket, left] {
            static const QByteArray piece(64 * 1024, 'x');
            if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() > piece.size())
                return;
            const qint64 n = qMin<qint64>(*left, piece.size());
            if (n <= 0)
                return;
            *left -= n;
            socket->write(piece.constData(), n);
            if (*left == 0)
                socket->disconnectFromHost();
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
    }

    QHash<QTcpSocket *, QByteArray> m_buffers;
    QTcpServer m_server; // after m_buffers: its sockets go first
};
