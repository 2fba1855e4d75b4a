// A line between the program and a stand-in of a service: a TCP proxy that takes what the program sends
// at the line's rate (with small buffers and a real line's segments, so that the program's kernel counts
// what the line delivers), passes answers back at once, and can drop every connection after some bytes.
// The rate follows a schedule that starts when a request whose line begins with a given text comes
// through. Runs on a thread of its own; counters may be read from any thread.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QThread>

#include <atomic>
#include <functional>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QTimer;

class LineProxy : public QObject {
public:
    // Bytes a second from a moment on (milliseconds since the schedule started); 0 stalls the line.
    struct Step {
        qint64 from;
        qint64 bytesPerSecond;
    };
    struct Line {
        std::vector<Step> steps;   // from the start on
        qint64 beforeStart = -1;   // the rate until then; -1: the first step's
        qint64 repeatEvery = 0;    // the steps again every so often, when not 0
        qint64 dropAfterBytes = 0; // each connection is reset after this much, when not 0
        QByteArray startsAt;       // the request line that starts the schedule; empty: the first one
        bool unlimited = false;    // takes as fast as it comes (a real bottleneck shapes the line)
    };

    // Listens on 127.0.0.1, or on a listening descriptor made elsewhere (in another namespace), and
    // passes each connection on to the service.
    LineProxy(Line line, quint16 servicePort, qintptr listening = -1);
    ~LineProxy() override;

    quint16 port() const { return mPort; }
    QString baseURL(const QHostAddress& address = QHostAddress::LocalHost) const;
    // What came through from the program, in all: what the line delivered to the store's side (its
    // kernel took it), and of that what the proxy has passed on.
    qint64 bytesDelivered() const { return mDelivered; }
    qint64 bytesFromProgram() const { return mFromProgram; }
    int connectionsDropped() const { return mDropped; }
    // Milliseconds since the schedule started, -1 before.
    qint64 sinceStart() const;
    // The line's rate that long after its start (before it, when negative).
    static qint64 rateAt(const Line& line, qint64 since);
    // Called on the proxy's thread when the schedule starts.
    void setStartHandler(std::function<void()> handler) { mStartHandler = std::move(handler); }

private:
    struct Pipe {
        QTcpSocket* program;
        QTcpSocket* service;
        qint64 read = 0;
        qint64 delivered = 0; // as the store side's kernel counts it
        QByteArray head;      // the first request line, to start the schedule
        QByteArray holding;   // taken while the line stalls
        bool closed = false;
    };
    void open(qintptr listening);
    void tick();
    qint64 rateNow() const;
    void forward(Pipe& pipe, qint64 budget);
    void close(Pipe& pipe, bool reset);
    void sweep();
    // Counts what each connection's kernel took, and drops those the program reset: what they hold
    // unread never reaches the store, as a store drops a request cut short.
    void look();

    const Line mLine;
    const quint16 mServicePort;
    QThread mThread;
    QTcpServer* mServer = nullptr;
    QTimer* mTimer = nullptr;
    std::vector<Pipe> mPipes;
    quint16 mPort = 0;
    std::atomic<qint64> mFromProgram = 0;
    std::atomic<qint64> mDelivered = 0;
    qint64 mDeliveredByClosed = 0;
    std::atomic<int> mDropped = 0;
    std::atomic<qint64> mStartedAt = -1; // on the proxy's clock
    qint64 mClockStart = 0;
    qint64 mLastTick = 0;
    double mAllowance = 0;
    std::function<void()> mStartHandler;
};
