// A stand-in for the cloud storage on 127.0.0.1: the eight calls of the B2 native API v2 as the upload
// uses them. It checks every header, token and checksum it receives (problems), and can be told to
// answer a request otherwise (intercept), later or never. Runs on the test's main thread.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

class QTcpSocket;

class B2StandIn : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // lower-case names
        QByteArray body;
        QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    };
    struct Response {
        int status = 200;
        QByteArray body = "{}";
        int delayMilliseconds = 0; // -1: never answer
        qint64 acceptsBytes = 0;   // of a part or the one piece, held from the answer on
    };

    static inline const QByteArray ApplicationKey =
        "0012345678901234567890abc:K001abcdefghijklmnopqrstuvwxyz01";
    static inline const QByteArray BucketID = "0123456789abcdef01234567";
    static inline const QByteArray AccountToken = "account-token-secret";

    B2StandIn();
    ~B2StandIn() override;
    // Where the program reaches it: its own address, or that of a line in front of it.
    QString baseURL() const;
    quint16 port() const { return mServer.serverPort(); }
    QString publicBaseURL;
    // What the store holds: the parts (or the one piece) it accepted, and what it has read of those on
    // the way.
    qint64 heldBytes() const;

    qint64 recommendedPartSize = 6000000;
    // Return an answer to use it instead of the stand-in's own.
    std::function<std::optional<Response>(const Request&)> intercept;
    // Delay of the own answer to a part, by part number (from 1): answers out of order.
    QHash<int, int> partDelayMilliseconds;
    // A store that stops answering: a request to a path with this prefix is read halfway, then nothing
    // more is read from its connection and nothing is answered.
    QByteArray stallMidwayOnPathPrefix;
    int stalledRequests = 0;
    // A slow uplink shared by every connection: request bytes are read at this rate in all, and the
    // connections' receive buffers are small, so that what the client's kernel counts as delivered
    // follows the rate as over a real line (0: as fast as they come). Set before the first request.
    void setReadBytesPerSecond(qint64 bytesPerSecond);
    // A store that stops reading mid-request: nothing more is read from the connections open now.
    void stopReading() { mStopped = mThrottled; }
    qint64 bytesRead = 0; // through the throttle
    qint64 acceptedBytes = 0;
    // A store that trickles: the answer to a request to a path with this prefix comes head first, then
    // its body one byte every trickleMilliseconds, padded to trickleBodyBytes.
    QByteArray trickleOnPathPrefix;
    int trickleMilliseconds = 0;
    int trickleBodyBytes = 4096;

    std::vector<Request> requests;
    QStringList problems;
    int count(const QByteArray& pathPrefix) const;
    QMap<int, QByteArray> receivedPartSHA1; // part number -> checksum of the bytes received
    QByteArray receivedFileSHA1;

private:
    void readFrom(QTcpSocket* socket);
    void readThrottled();
    void trickle(QTcpSocket* socket, QByteArray rest);
    Response answer(const Request& request);
    void expect(bool condition, const QString& problem);
    void send(QTcpSocket* socket, const Response& response);

    QTcpServer mServer;
    struct Pending {
        std::optional<Request> request; // once its headers are in
        QByteArray data;
    };
    QHash<QTcpSocket*, Pending> mPending;
    int mPartAddresses = 0;
    qint64 mAwaitingBytes = 0; // of parts read whole, their answers still to come
    qint64 mReadBytesPerSecond = 0;
    QList<QPointer<QTcpSocket>> mThrottled;
    QList<QPointer<QTcpSocket>> mStopped;
    QTimer* mThrottle = nullptr;
    QElapsedTimer mThrottleClock;
    qint64 mThrottleLast = 0;
    double mAllowance = 0;
};
