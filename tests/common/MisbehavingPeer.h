// An HTTP peer on 127.0.0.1 that answers as a broken portal or proxy would: a body without end, a head
// line without end, an answer one byte at a time, or no answer at all. Runs on the test's main thread.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

class MisbehavingPeer : public QObject {
public:
    enum Kind { FloodsTheBody, FloodsAHeadLine, Trickles, Stalls };

    explicit MisbehavingPeer(Kind kind) : mKind(kind) {
        mServer.listen(QHostAddress::LocalHost);
        connect(&mServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = mServer.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    ++connectionsEnded;
                    socket->deleteLater();
                });
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            }
        });
    }
    QString baseURL() const { return QStringLiteral("http://127.0.0.1:%1/").arg(mServer.serverPort()); }
    qint64 bytesSent = 0;
    int requests = 0;
    int connectionsEnded = 0;

private:
    void read(QTcpSocket* socket) {
        QByteArray& head = mHeads[socket];
        head += socket->readAll();
        if (!head.contains("\r\n\r\n") || socket->property("answering").toBool())
            return;
        socket->setProperty("answering", true);
        ++requests;
        switch (mKind) {
        case FloodsTheBody:
            write(socket, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"results\": [");
            flood(socket, QByteArray(64 * 1024, ' '));
            break;
        case FloodsAHeadLine:
            write(socket, "HTTP/1.1 200 OK\r\nX-Endless: ");
            flood(socket, QByteArray(64 * 1024, 'a'));
            break;
        case Trickles:
            write(socket,
                  "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n");
            trickle(socket);
            break;
        case Stalls:
            break;
        }
    }
    void write(QTcpSocket* socket, const QByteArray& bytes) {
        socket->write(bytes);
        bytesSent += bytes.size();
    }
    // As fast as the client takes it, for as long as the connection lasts.
    void flood(QTcpSocket* socket, const QByteArray& chunk) {
        const auto more = [this, socket, chunk] {
            while (socket->bytesToWrite() < 4 * chunk.size())
                write(socket, chunk);
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
    }
    void trickle(QTcpSocket* socket) {
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [this, socket] { write(socket, " "); });
        timer->start(100);
    }

    const Kind mKind;
    QTcpServer mServer;
    QHash<QTcpSocket*, QByteArray> mHeads;
};
