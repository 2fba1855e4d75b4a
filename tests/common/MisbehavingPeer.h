// An HTTP peer on 127.0.0.1 that answers as a broken portal or proxy would: a body without end, a head
// line without end, an answer one byte at a time, or no answer at all; or one that redirects every
// request elsewhere. Speaks https when given a certificate. Runs on a thread of its own, so that it floods
// as fast as a peer elsewhere would, whatever the test's thread is doing.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <linux/tcp.h> // the kernel's tcp_info, with its byte counters
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <optional>

class MisbehavingPeer : public QObject {
public:
    enum Kind { FloodsTheBody, FloodsAHeadLine, Trickles, Stalls, Redirects };
    struct Tls {
        QSslCertificate certificate;
        QSslKey key;
    };

    // A peer that Redirects sends every request to redirectTo.
    explicit MisbehavingPeer(Kind kind, std::optional<Tls> tls = std::nullopt, QString redirectTo = {})
        : mKind(kind), mTls(std::move(tls)), mRedirectTo(std::move(redirectTo)) {
        mThread.start();
        moveToThread(&mThread);
        QMetaObject::invokeMethod(
            this, [this] { listen(); }, Qt::BlockingQueuedConnection);
    }
    ~MisbehavingPeer() override {
        QMetaObject::invokeMethod(
            this, [this] { delete mServer; }, // with its connections
            Qt::BlockingQueuedConnection);
        mThread.quit();
        mThread.wait();
    }
    QString baseURL() const {
        return QStringLiteral("%1://127.0.0.1:%2/").arg(mTls ? "https" : "http").arg(mPort);
    }
    std::atomic<int> requests = 0;
    std::atomic<int> connectionsEnded = 0;
    // What the client's side acknowledged of the peer's answers (encrypted, for TLS), on the connection
    // that took the most: a flood that a busy machine kept under a client's bound did not reach it.
    std::atomic<qint64> bytesSent = 0;

private:
    void listen() {
        if (mTls) {
            auto* server = new QSslServer(this);
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setLocalCertificate(mTls->certificate);
            configuration.setPrivateKey(mTls->key);
            server->setSslConfiguration(configuration);
            mServer = server;
        } else {
            mServer = new QTcpServer(this);
        }
        mServer->listen(QHostAddress::LocalHost);
        mPort = mServer->serverPort();
        connect(mServer, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = mServer->nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    ++connectionsEnded;
                    socket->deleteLater();
                });
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                const auto acknowledged = [this, socket] {
                    tcp_info info{};
                    socklen_t length = sizeof info;
                    if (::getsockopt(int(socket->socketDescriptor()), IPPROTO_TCP, TCP_INFO, &info,
                                     &length) == 0)
                        bytesSent = std::max<qint64>(bytesSent, qint64(info.tcpi_bytes_acked));
                };
                if (auto* tls = qobject_cast<QSslSocket*>(socket))
                    connect(tls, &QSslSocket::encryptedBytesWritten, this, acknowledged);
                else
                    connect(socket, &QTcpSocket::bytesWritten, this, acknowledged);
            }
        });
    }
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
        case Redirects:
            // And the next request on the connection likewise.
            write(socket, "HTTP/1.1 302 Found\r\nLocation: " + mRedirectTo.toUtf8() +
                              "\r\nContent-Length: 0\r\n\r\n");
            head.remove(0, head.indexOf("\r\n\r\n") + 4);
            socket->setProperty("answering", false);
            if (head.contains("\r\n\r\n"))
                read(socket);
            break;
        }
    }
    void write(QTcpSocket* socket, const QByteArray& bytes) { socket->write(bytes); }
    // As fast as the client takes it, for as long as the connection lasts.
    void flood(QTcpSocket* socket, const QByteArray& chunk) {
        // Encrypted, what waits to go is in the TLS socket's second buffer.
        auto* tls = qobject_cast<QSslSocket*>(socket);
        const auto more = [this, socket, tls, chunk] {
            while (socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0) < 4 * chunk.size())
                write(socket, chunk);
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, more);
        if (tls)
            connect(tls, &QSslSocket::encryptedBytesWritten, socket, more);
        more();
    }
    void trickle(QTcpSocket* socket) {
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [this, socket] { write(socket, " "); });
        timer->start(100);
    }

    const Kind mKind;
    const std::optional<Tls> mTls;
    const QString mRedirectTo;
    QThread mThread;
    QTcpServer* mServer = nullptr; // on the peer's thread
    quint16 mPort = 0;
    QHash<QTcpSocket*, QByteArray> mHeads;
};
