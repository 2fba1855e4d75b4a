/*
 * Implements an HTTP proxy for tests, with a thread and event loop of its own, that can forward,
 * open tunnels, ask for credentials or stall. Each accepted connection becomes a pipe, which joins
 * the program's socket to a server's socket and keeps an inbox of bytes not yet handled. pass()
 * moves those bytes on according to the pipe's mode: takeHead() reads a request's head and picks
 * the next mode, and a finished body leads back to the next head. Both directions stop at a small
 * backlog and go on when the sockets report written bytes. Tests read the recorded exchanges from
 * their own thread, so a mutex guards that list.
 */
#include "ForwardProxy.h"

#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>
#include <thread>
#include <utility>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace {

// What waits for the server's side before more is read from the program.
constexpr qint64 Backlog = 4096;

} // namespace

ForwardProxy::ForwardProxy(Options options, qintptr listening, QHostAddress address)
    : mOptions(std::move(options)), mAddress(address) {
    mThread.start();
    moveToThread(&mThread);
    // The server has to be created in the thread that will run it. Waiting for open() means that
    // the port is known when the constructor returns, so address() can be called at once.
    QMetaObject::invokeMethod(
        this, [this, listening] { open(listening); }, Qt::BlockingQueuedConnection);
}

ForwardProxy::~ForwardProxy() {
    // Sockets may only be touched in their own thread, so the cleanup runs there before the thread
    // stops. As this call blocks, the destructor must not run in the proxy's thread itself, where
    // it would wait for itself forever.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Each ends as a connection the program or the server cut ends (its sockets tell of it at once).
            while (!mPipes.empty())
                end(mPipes.back());
            delete mServer;
        },
        Qt::BlockingQueuedConnection);
    mThread.quit();
    mThread.wait();
}

QByteArray ForwardProxy::address(bool withCredentials) const {
    const QByteArray credentials =
        withCredentials ? mOptions.user + ':' + mOptions.password + '@' : QByteArray();
    return "http://" + credentials + mAddress.toString().toLatin1() + ':' + QByteArray::number(mPort);
}

std::vector<ForwardProxy::Exchange> ForwardProxy::exchanges() const {
    std::lock_guard lock(mExchangesMutex);
    return mExchanges;
}

void ForwardProxy::open(qintptr listening) {
    mServer = new QTcpServer(this);
    // A descriptor of zero or more is a socket that already listens and is taken over. Otherwise
    // the system picks a free port, which is why the port is read back afterwards.
    if (listening >= 0)
        mServer->setSocketDescriptor(listening);
    else
        mServer->listen(mAddress);
    mPort = mServer->serverPort();
    // Accepted connections take the listener's small buffers: what the proxy holds is little, as the
    // line's own buffers are.
    const int bufferBytes = 8192;
    ::setsockopt(int(mServer->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
    connect(mServer, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* program = mServer->nextPendingConnection())
            accept(program);
    });
}

bool ForwardProxy::stalled() const {
    // The count covers all connections together, so bytes from one can stall the others. A stall
    // holds back the server's answers as well as the program's data.
    return mOptions.kind == Kind::Stalls && fromProgram >= mOptions.stallAfterBytes;
}

void ForwardProxy::accept(QTcpSocket* program) {
    auto pipe = std::make_shared<Pipe>();
    pipe->program = program;
    // The listener owns the sockets it hands out; the new parent keeps them from being deleted
    // with it.
    program->setParent(this);
    // What the proxy does not take waits in the program's kernel, not here.
    program->setReadBufferSize(Backlog);
    mPipes.push_back(pipe);
    connect(program, &QTcpSocket::readyRead, this, [this, pipe] { pass(pipe); });
    connect(program, &QTcpSocket::disconnected, this, [this, pipe] { end(pipe); });
    connect(program, &QTcpSocket::errorOccurred, this, [this, pipe] { end(pipe); });
}

void ForwardProxy::connectServer(const std::shared_ptr<Pipe>& pipe, const QByteArray& target) {
    pipe->target = target;
    // The last colon parts host and port: "store.example:443" gives "store.example" and 443. When
    // everyServerAt is set, the connection goes to that local port instead, but the pipe still
    // remembers the requested target.
    const qsizetype colon = target.lastIndexOf(':');
    auto* server = new QTcpSocket(this);
    // Not through the proxy that the environment names: this one.
    server->setProxy(QNetworkProxy::NoProxy);
    pipe->server = server;
    // Answers pass back no faster than the program takes them.
    server->setReadBufferSize(Backlog);
    const auto passBack = [this, pipe, server] {
        // Reads are added only while fewer than 4096 bytes wait for the program, so at most 4095 +
        // 4096 = 8191 wait at a time. Each write to the program that completes calls this again.
        while (!stalled() && server->bytesAvailable() > 0 && pipe->program->bytesToWrite() < Backlog)
            pipe->program->write(server->read(Backlog));
    };
    connect(server, &QTcpSocket::readyRead, this, passBack);
    connect(pipe->program, &QTcpSocket::bytesWritten, server, passBack);
    connect(server, &QTcpSocket::bytesWritten, this, [this, pipe] { pass(pipe); });
    // The server's side closed the connection, or cut it: the proxy closes the program's once it has
    // passed on what came before.
    const auto closed = [this, pipe, server] {
        if (!stalled())
            pipe->program->write(server->readAll());
        pipe->program->disconnectFromHost();
        end(pipe, false);
    };
    // A failed connection attempt reports only an error, so both signals are needed. When a close
    // reports both, the second finds nothing to do, because end() has disconnected the handlers.
    connect(server, &QTcpSocket::disconnected, this, closed);
    connect(server, &QTcpSocket::errorOccurred, this, closed);
    if (mOptions.everyServerAt != 0)
        server->connectToHost(QHostAddress::LocalHost, mOptions.everyServerAt);
    else
        server->connectToHost(QString::fromLatin1(target.left(colon)),
                              quint16(target.mid(colon + 1).toUInt()));
}

// Takes one request's head from the inbox; false when it is not all in yet or the pipe ended.
bool ForwardProxy::takeHead(const std::shared_ptr<Pipe>& pipe) {
    // The inbox may hold part of a head, so it stays untouched until the blank line is in. The
    // head has to end by the time the inbox holds 4096 bytes, since pass() adds nothing from then
    // on.
    const qsizetype end = pipe->inbox.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    const QByteArray head = pipe->inbox.left(end);
    pipe->inbox.remove(0, end + 4);
    QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> request = lines.takeFirst().trimmed().split(' ');
    if (request.size() < 3) {
        this->end(pipe);
        return false;
    }
    QByteArray authorization;
    qint64 length = 0;
    QList<QByteArray> kept;
    Exchange exchange;
    for (const QByteArray& line : lines) {
        const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
        const QByteArray value = line.mid(line.indexOf(':') + 1).trimmed();
        // The two proxy headers are meant for this proxy and are not sent on to the server. The
        // credentials are kept for the exchange's record.
        if (name == "proxy-authorization")
            authorization = value;
        else if (name != "proxy-connection")
            kept.append(line.trimmed());
        if (name == "content-length")
            length = value.toLongLong();
        if (name == "x-bz-part-number")
            exchange.partNumber = value;
    }
    exchange.method = request[0];
    exchange.target = request[1];
    exchange.authorization = authorization;
    exchange.bodyLength = request[0] == "CONNECT" ? 0 : length;
    const bool firstOnItsConnection = pipe->requests++ == 0;
    // For user "u" and password "p" the header must be exactly "Basic dTpw". With
    // AgainOnEachConnection even the right credentials are refused on a connection's first request
    // and accepted from its second on.
    exchange.refused = mOptions.kind == Kind::AsksForCredentials &&
                       (authorization != "Basic " + (mOptions.user + ':' + mOptions.password).toBase64() ||
                        (mOptions.refusal == Refusal::AgainOnEachConnection && firstOnItsConnection));
    {
        std::lock_guard lock(mExchangesMutex);
        // The index stays valid as the list grows, so pass() can later add the body's bytes to
        // this exchange.
        pipe->exchange = int(mExchanges.size());
        mExchanges.push_back(exchange);
    }
    if (exchange.refused) {
        ++refused;
        // The refused body must still be read, or its bytes would be taken for the next request's
        // head. Without a body, the next data passes through this mode once with a count of zero
        // and is then read as a head.
        pipe->mode = Pipe::Mode::Discard;
        pipe->bodyLeft = exchange.bodyLength;
        if (mOptions.refusal == Refusal::AfterBody && pipe->bodyLeft > 0)
            pipe->refuseAfterBody = true;
        else
            refuse(pipe);
        return pipe->mode != Pipe::Mode::Closing;
    }
    if (request[0] == "CONNECT") {
        ++tunnels;
        connectServer(pipe, request[1]);
        connect(pipe->server, &QTcpSocket::connected, this,
                [pipe] { pipe->program->write("HTTP/1.1 200 Connection established\r\n\r\n"); });
        pipe->mode = Pipe::Mode::Tunnel;
        return true;
    }
    const QUrl url(QString::fromLatin1(request[1]));
    const QByteArray target = url.host().toLatin1() + ':' + QByteArray::number(url.port(80));
    if (!pipe->server)
        connectServer(pipe, target);
    else if (pipe->target != target) { // one server per connection, as a client's pool keeps them
        this->end(pipe);
        return false;
    }
    ++forwarded;
    QByteArray origin = url.path(QUrl::FullyEncoded).toLatin1();
    if (url.hasQuery())
        origin += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    pipe->server->write(request[0] + ' ' + (origin.isEmpty() ? "/" : origin) + ' ' + request[2] + "\r\n" +
                        kept.join("\r\n") + (kept.isEmpty() ? "" : "\r\n") + "\r\n");
    pipe->mode = Pipe::Mode::Body;
    pipe->bodyLeft = length;
    return true;
}

// The 407, and what the refusal does to the connection after it.
void ForwardProxy::refuse(const std::shared_ptr<Pipe>& pipe) {
    const Refusal refusal = mOptions.refusal;
    const bool closing = refusal == Refusal::Closes || refusal == Refusal::Resets;
    pipe->program->write(QByteArray("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
                                    "realm=\"proxy\"\r\n") +
                         (closing ? "Connection: close\r\n" : "") + "Content-Length: 0\r\n\r\n");
    if (!closing)
        return;
    pipe->mode = Pipe::Mode::Closing;
    // Sends the answer now, because the wait below keeps the event loop from doing it.
    pipe->program->flush();
    if (refusal == Refusal::Closes) {
        // What the program still sends is never read: the kernel resets the connection on the close.
        pipe->program->disconnectFromHost();
        return;
    }
    // Once the answer has left (a reset drops what waits to be sent), the connection is reset.
    const int descriptor = int(pipe->program->socketDescriptor());
    // Waits up to 200 rounds of a millisecond for the kernel's send queue to empty, and gives up
    // early if the queue cannot be read.
    for (int wait = 0; wait < 200; ++wait) {
        int unsent = 0;
        if (::ioctl(descriptor, SIOCOUTQ, &unsent) != 0 || unsent == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Lingering for zero seconds makes the close in end() send a reset instead of an orderly end.
    const linger abortive{1, 0};
    ::setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    end(pipe);
}

void ForwardProxy::pass(const std::shared_ptr<Pipe>& pipe) {
    for (;;) {
        if (stalled() || !pipe->program || pipe->mode == Pipe::Mode::Closing)
            return;
        if (pipe->server && pipe->server->bytesToWrite() >= Backlog)
            return;
        if (pipe->inbox.size() < Backlog && pipe->program->bytesAvailable() > 0) {
            // A stalling proxy reads exactly up to its limit: with 10000 bytes and full reads it
            // takes 4096, 4096 and 1808. The last piece is still handled in this round, as the
            // stall is checked only at the top of the loop.
            const QByteArray data = pipe->program->read(std::min<qint64>(
                pipe->program->bytesAvailable(),
                mOptions.kind == Kind::Stalls ? std::max<qint64>(1, mOptions.stallAfterBytes - fromProgram)
                                              : Backlog));
            fromProgram += data.size();
            pipe->inbox += data;
        }
        if (pipe->inbox.isEmpty())
            return;
        switch (pipe->mode) {
        case Pipe::Mode::Head:
            if (!takeHead(pipe))
                return;
            break;
        case Pipe::Mode::Tunnel:
            pipe->server->write(pipe->inbox);
            pipe->inbox.clear();
            break;
        case Pipe::Mode::Body:
        case Pipe::Mode::Discard: {
            // Bytes beyond the body belong to the next request: with 100 left and 150 in the
            // inbox, 100 are taken and 50 stay for the next head.
            const qint64 count = std::min<qint64>(pipe->bodyLeft, pipe->inbox.size());
            if (pipe->mode == Pipe::Mode::Body)
                pipe->server->write(pipe->inbox.left(count));
            pipe->inbox.remove(0, count);
            pipe->bodyLeft -= count;
            {
                std::lock_guard lock(mExchangesMutex);
                mExchanges[size_t(pipe->exchange)].bodyTaken += count;
            }
            if (pipe->bodyLeft == 0) {
                pipe->mode = Pipe::Mode::Head;
                if (std::exchange(pipe->refuseAfterBody, false))
                    refuse(pipe);
            }
            break;
        }
        case Pipe::Mode::Closing:
            return;
        }
    }
}

// The pipe is taken by value because erasing it from the list and disconnecting the handlers drop
// the other references. A pipe no longer in the list has already ended, so repeated calls do
// nothing.
void ForwardProxy::end(std::shared_ptr<Pipe> pipe, bool cutProgram) {
    const auto found = std::find(mPipes.begin(), mPipes.end(), pipe);
    if (found == mPipes.end())
        return;
    mPipes.erase(found);
    // Cut short, as a proxy drops a request whose client went: the server never takes it whole.
    QTcpSocket* program = pipe->program;
    QTcpSocket* server = pipe->server;
    program->disconnect(this);
    if (cutProgram) {
        program->abort();
        program->deleteLater();
    } else {
        // The program's socket lives on until what was queued for it has been sent and it
        // disconnects.
        connect(program, &QTcpSocket::disconnected, program, &QObject::deleteLater);
    }
    if (server) {
        server->disconnect(this);
        server->abort();
        // Deleted later, since this may run inside one of the socket's own signals.
        server->deleteLater();
    }
}
