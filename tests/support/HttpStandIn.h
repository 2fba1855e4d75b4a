// A small HTTP/1.1 server on 127.0.0.1 for the older support path's tests: records every request and
// answers it through a handler. One request per connection. Runs on the test's main thread.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <optional>
#include <vector>

// Bytes gather per socket until the head and the announced body are in; then the request is
// recorded, the handler asked and the connection closed. It all happens in slots, so the test must
// run its event loop, and nothing needs a lock.
class HttpStandIn : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray target;                    // path and query as sent
        QMap<QByteArray, QByteArray> headers; // lower-case names
        QByteArray body;
        bool hasHeader(const QByteArray& name) const { return headers.contains(name.toLower()); }
        // Empty both for a header without a value and for a missing one; hasHeader() tells them
        // apart.
        QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
        QByteArray path() const { return target.split('?').value(0); }
        // Everything after the first question mark: "/a?b=1?c" has the path "/a" and the query
        // "b=1?c".
        QByteArray query() const {
            return target.contains('?') ? target.mid(target.indexOf('?') + 1) : QByteArray();
        }
    };
    struct Response {
        int status = 200;
        QByteArray body;
        // Content-Length and Connection are written by readFrom(), so a handler should not set
        // them.
        QMap<QByteArray, QByteArray> headers;
        bool neverAnswer = false; // a server that has stopped answering
    };
    using Handler = std::function<Response(const Request&)>;

    explicit HttpStandIn(Handler handler) : mHandler(std::move(handler)) {
        mServer.listen(QHostAddress::LocalHost);
        connect(&mServer, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections.
            while (QTcpSocket* socket = mServer.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            }
        });
    }
    QString baseURL() const { return QStringLiteral("http://127.0.0.1:%1").arg(mServer.serverPort()); }
    // Applies to requests completed from now on, as the handler is looked up for each one.
    void setHandler(Handler handler) { mHandler = std::move(handler); }

    std::vector<Request> requests;

private:
    void readFrom(QTcpSocket* socket) {
        QByteArray& data = mPending[socket];
        data += socket->readAll();
        const qsizetype headerEnd = data.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        Request request;
        const QList<QByteArray> lines = data.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // A line without a name is skipped. The first colon divides, so a value may hold
            // others; a repeated header keeps its last value.
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                       lines[i].mid(colon + 1).trimmed());
        }
        // A missing header reads as 0, a request without a body.
        const qsizetype length = request.header("Content-Length").toLongLong();
        // The 4 is the blank line's "\r\n\r\n". With the head ending at 34 and a length of 5, the
        // request is complete at 43 bytes; until then the next readyRead goes on.
        if (data.size() < headerEnd + 4 + length)
            return;
        request.body = data.mid(headerEnd + 4, length);
        // This ends the life of what data refers to, so the body is copied out first.
        mPending.remove(socket);
        requests.push_back(request);
        const Response response = mHandler(request);
        // The request is already recorded and the connection stays open, so the client is left
        // waiting.
        if (response.neverAnswer)
            return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Stand-in\r\n";
        for (auto header = response.headers.cbegin(); header != response.headers.cend(); ++header)
            head += header.key() + ": " + header.value() + "\r\n";
        socket->write(head + "Content-Length: " + QByteArray::number(response.body.size()) +
                      "\r\nConnection: close\r\n\r\n" + response.body);
        // Closes after the written bytes have gone out.
        socket->disconnectFromHost();
    }

    Handler mHandler;
    QTcpServer mServer;
    QHash<QTcpSocket*, QByteArray> mPending;
};
