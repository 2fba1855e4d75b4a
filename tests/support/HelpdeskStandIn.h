// A stand-in for the helpdesk on 127.0.0.1: answers every request with one status and counts them.
// Runs on the test's main thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

class HelpdeskStandIn : public QObject {
public:
    int status = 200;
    QList<QByteArray> requestLines;

    HelpdeskStandIn() {
        mServer.listen(QHostAddress::LocalHost);
        connect(&mServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = mServer.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    mPending[socket] += socket->readAll();
                    if (!mPending[socket].contains("\r\n\r\n"))
                        return;
                    requestLines << mPending.take(socket).split('\r').constFirst();
                    socket->write("HTTP/1.1 " + QByteArray::number(status) +
                                  " Answer\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
            }
        });
    }
    // The helpdesk address setting: a host and port.
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(mServer.serverPort()); }

private:
    QTcpServer mServer;
    QHash<QTcpSocket*, QByteArray> mPending;
};
