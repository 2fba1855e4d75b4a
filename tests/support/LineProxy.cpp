#include "LineProxy.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <utility>

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

qint64 nowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

LineProxy::LineProxy(Line line, quint16 servicePort, qintptr listening)
    : mLine(std::move(line)), mServicePort(servicePort) {
    mClockStart = nowMilliseconds();
    mThread.start();
    moveToThread(&mThread);
    QMetaObject::invokeMethod(
        this, [this, listening] { open(listening); }, Qt::BlockingQueuedConnection);
}

LineProxy::~LineProxy() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            for (Pipe& pipe : mPipes)
                if (!pipe.closed)
                    close(pipe, false);
            sweep();
            delete mTimer;
            delete mServer;
        },
        Qt::BlockingQueuedConnection);
    mThread.quit();
    mThread.wait();
}

QString LineProxy::baseURL(const QHostAddress& address) const {
    return QStringLiteral("http://%1:%2").arg(address.toString()).arg(mPort);
}

qint64 LineProxy::sinceStart() const {
    const qint64 started = mStartedAt;
    return started < 0 ? -1 : nowMilliseconds() - started;
}

void LineProxy::open(qintptr listening) {
    mServer = new QTcpServer(this);
    if (listening >= 0)
        mServer->setSocketDescriptor(listening);
    else
        mServer->listen(QHostAddress::LocalHost);
    mPort = mServer->serverPort();
    if (!mLine.unlimited) {
        // Accepted connections take the listener's buffers: what the line has not taken waits on the
        // program's side, in segments of a real line's size.
        const int bufferBytes = 4096;
        const int segmentBytes = 1448;
        const int descriptor = int(mServer->socketDescriptor());
        ::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
        ::setsockopt(descriptor, IPPROTO_TCP, TCP_MAXSEG, &segmentBytes, sizeof segmentBytes);
    }
    connect(mServer, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* program = mServer->nextPendingConnection()) {
            auto* service = new QTcpSocket(this);
            if (!mLine.unlimited)
                program->setReadBufferSize(2048);
            service->connectToHost(QHostAddress::LocalHost, mServicePort);
            mPipes.push_back({program, service});
            connect(service, &QTcpSocket::readyRead, program,
                    [program, service] { program->write(service->readAll()); });
            connect(service, &QTcpSocket::disconnected, program,
                    [program] { program->disconnectFromHost(); });
            connect(program, &QTcpSocket::disconnected, this, [this, program] {
                for (Pipe& pipe : mPipes)
                    if (pipe.program == program && !pipe.closed)
                        close(pipe, false);
                // Not while a tick walks the pipes.
                QMetaObject::invokeMethod(
                    this, [this] { sweep(); }, Qt::QueuedConnection);
            });
            if (mLine.unlimited)
                connect(program, &QTcpSocket::readyRead, this, [this, program] {
                    for (Pipe& pipe : mPipes)
                        if (pipe.program == program && !pipe.closed)
                            forward(pipe, pipe.program->bytesAvailable());
                    sweep();
                });
        }
    });
    mTimer = new QTimer(this);
    connect(mTimer, &QTimer::timeout, this, &LineProxy::tick);
    mLastTick = nowMilliseconds();
    mTimer->start(20);
}

qint64 LineProxy::rateAt(const Line& line, qint64 since) {
    if (line.steps.empty())
        return line.unlimited ? 1 : 0;
    if (since < 0)
        return line.beforeStart >= 0 ? line.beforeStart : line.steps.front().bytesPerSecond;
    if (line.repeatEvery > 0)
        since %= line.repeatEvery;
    qint64 rate = line.steps.front().bytesPerSecond;
    for (const Step& step : line.steps)
        if (step.from <= since)
            rate = step.bytesPerSecond;
    return rate;
}

qint64 LineProxy::rateNow() const {
    return rateAt(mLine, sinceStart());
}

// The rate's share of the time that has passed, whatever the timer's lateness, split over the
// connections that have bytes waiting.
namespace {

// What the connection's kernel took from the program, and whether the program reset it.
bool kernelReceived(QTcpSocket* socket, qint64& received) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (socket->socketDescriptor() < 0 ||
        ::getsockopt(int(socket->socketDescriptor()), IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return false;
    received = std::max<qint64>(received, qint64(info.tcpi_bytes_received));
    return info.tcpi_state == 7; // TCP_CLOSE: reset
}

} // namespace

void LineProxy::look() {
    qint64 open = 0;
    for (Pipe& pipe : mPipes) {
        if (pipe.closed)
            continue;
        if (kernelReceived(pipe.program, pipe.delivered))
            close(pipe, true);
        else
            open += pipe.delivered;
    }
    mDelivered = mDeliveredByClosed + open;
}

void LineProxy::tick() {
    const qint64 now = nowMilliseconds();
    look();
    if (rateNow() > 0)
        for (Pipe& pipe : mPipes)
            if (!pipe.closed && !pipe.holding.isEmpty())
                pipe.service->write(std::exchange(pipe.holding, QByteArray()));
    if (mLine.unlimited) {
        mLastTick = now;
        sweep();
        return;
    }
    const qint64 rate = rateNow();
    mAllowance = std::min(mAllowance + double(rate) * double(now - mLastTick) / 1000.0, double(rate));
    mLastTick = now;
    std::vector<size_t> waiting;
    for (size_t i = 0; i < mPipes.size(); ++i)
        if (!mPipes[i].closed && mPipes[i].program->bytesAvailable() > 0)
            waiting.push_back(i);
    if (!waiting.empty()) {
        const qint64 share = qint64(mAllowance / double(waiting.size()));
        for (const size_t i : waiting)
            if (share > 0 && !mPipes[i].closed)
                forward(mPipes[i], share);
    }
    sweep();
}

void LineProxy::sweep() {
    std::erase_if(mPipes, [](const Pipe& pipe) {
        if (pipe.closed) {
            pipe.program->deleteLater();
            pipe.service->deleteLater();
        }
        return pipe.closed;
    });
}

void LineProxy::forward(Pipe& pipe, qint64 budget) {
    if (mLine.dropAfterBytes > 0)
        budget = std::min(budget, mLine.dropAfterBytes - pipe.read);
    const QByteArray bytes = pipe.program->read(std::max<qint64>(0, budget));
    if (!mLine.unlimited)
        mAllowance -= double(bytes.size());
    pipe.read += bytes.size();
    mFromProgram += bytes.size();
    if (pipe.head.size() < 512 && !pipe.head.contains('\n')) {
        pipe.head += bytes.left(512);
        if (pipe.head.contains('\n') && mStartedAt < 0 && pipe.head.startsWith(mLine.startsAt)) {
            mStartedAt = nowMilliseconds();
            if (mStartHandler)
                mStartHandler();
        }
    }
    // A stalled line holds what it has taken, the request that started the stall included.
    pipe.holding += bytes;
    if (rateNow() > 0)
        pipe.service->write(std::exchange(pipe.holding, QByteArray()));
    if (mLine.dropAfterBytes > 0 && pipe.read >= mLine.dropAfterBytes) {
        ++mDropped;
        close(pipe, true);
    }
}

void LineProxy::close(Pipe& pipe, bool reset) {
    kernelReceived(pipe.program, pipe.delivered);
    mDeliveredByClosed += pipe.delivered;
    pipe.closed = true;
    if (reset && pipe.program->socketDescriptor() >= 0) {
        // As a middle box that drops the connection does: a reset, not a close.
        const linger abortive{1, 0};
        ::setsockopt(int(pipe.program->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive,
                     sizeof abortive);
        pipe.program->abort();
        pipe.service->abort();
        return;
    }
    pipe.service->disconnectFromHost();
}
