/*
 * Supplies loopback peers and measuring tools for tests that stream audio over TCP: scripted
 * servers, a relay that can be held, a real icecast2 process, a stream listener and a tone source.
 * The in-process peers work on background threads that look at a stop flag between short waits, so
 * stopping or destroying one means setting the flag and joining. What a connection receives is
 * stored under a lock and handed to the test as a copy. Captured bytes can then be scanned as ADTS
 * frames, or decoded with ffprobe and ffmpeg to compare samples. Server ports come in pairs, the
 * second being the base port plus one.
 */
#include "StreamerTestSupport.h"

#include "audio/CompressedPacketStreamer.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Returns a listening descriptor that the caller must close, or -1 if any step up to listen()
// fails. It is bound to loopback, so nothing outside the machine can connect.
int listenOn(std::uint16_t port, bool smallWindow = false) {
    // Close-on-exec matters because the tests start child processes: a child that inherited the
    // listener would keep the port occupied after this process had closed it.
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return -1;
    const int yes = 1;
    // Without this, a server restarted on the same port could fail to bind while connections of
    // its predecessor linger in TIME_WAIT.
    setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (smallWindow) {
        // Set before listening so the handshake already announces them: a peer that stops reading then
        // pushes back on its sender after a few kilobytes instead of megabytes.
        const int bufferSize = 4096;
        const int segmentSize = 536;
        setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
        setsockopt(descriptor, IPPROTO_TCP, TCP_MAXSEG, &segmentSize, sizeof segmentSize);
    }
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(descriptor, 16) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

// Blocks until the loopback connection is made or refused. The caller owns the returned
// descriptor; -1 means nobody accepted on that port.
int connectTo(std::uint16_t port) {
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

// Also true when the peer has hung up or the socket has an error, since poll() counts those as
// events too; the caller finds out from the recv() that follows. False covers both a timeout and a
// failed poll().
bool waitReadable(int descriptor, int milliseconds) {
    pollfd entry = {descriptor, POLLIN, 0};
    return ::poll(&entry, 1, milliseconds) == 1;
}

// Returns headers and body together, empty if the connection is refused. Asking with HTTP/1.0 lets
// the server's close mark the end of the reply. The 3 seconds apply to each wait, not the whole
// exchange, and after a timeout whatever has arrived is returned.
QByteArray httpGet(std::uint16_t port, const QByteArray& target) {
    const int descriptor = connectTo(port);
    if (descriptor < 0)
        return QByteArray();
    ScriptedServer::writeAll(descriptor, "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray reply;
    char bytes[4096];
    while (waitReadable(descriptor, 3000)) {
        const ssize_t count = ::recv(descriptor, bytes, sizeof bytes, 0);
        if (count <= 0)
            break;
        reply.append(bytes, count);
    }
    ::close(descriptor);
    return reply;
}

} // namespace

// Polls about every 10 ms while running the calling thread's Qt events, so conditions that depend
// on queued signals or on QProcess state can come true. The condition is tested before the
// deadline, so one that already holds succeeds even with a zero timeout.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    return true;
}

// Finds a base port where both it and the next one can be bound, and returns 0 after 200 failed
// attempts. Both are released before returning, so the result describes the moment of the check
// and reserves nothing.
std::uint16_t freePortPair() {
    // Below the range the system hands out to outgoing connections: a server stopped and started again on
    // its port would otherwise find it taken by some client's socket in a busy run of the suite.
    int ephemeralLow = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly))
        ephemeralLow = std::max(
            2000, QString::fromLatin1(range.readAll()).split(QRegularExpression("\\s+")).value(0).toInt());
    std::mt19937 random(std::random_device{}());
    // The upper bound leaves room for base + 1 below the ephemeral range. With a low end of 32768
    // the base is drawn from 16384 to 32766, so the second port is at most 32767.
    std::uniform_int_distribution<int> ports(std::min(20000, ephemeralLow / 2), ephemeralLow - 2);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto base = std::uint16_t(ports(random));
        const int first = listenOn(base);
        // The first listener stays open while the second is tried, so the two ports are known to
        // be free at the same time.
        const int second = first >= 0 ? listenOn(std::uint16_t(base + 1)) : -1;
        if (first >= 0)
            ::close(first);
        if (second >= 0)
            ::close(second);
        if (first >= 0 && second >= 0)
            return base;
    }
    return 0;
}

// MARK: ScriptedServer

AcceptingShoutcastServer::AcceptingShoutcastServer(std::uint16_t basePort)
    : admin(basePort,
            [](int socket, ScriptedServer& server, std::size_t index) {
                // One reply per connection: when the script returns, acceptLoop() closes the
                // socket, which ends the HTTP/1.0 response.
                if (server.readUntil(socket, index, "\r\n\r\n"))
                    ScriptedServer::writeAll(socket, "HTTP/1.0 200 OK\r\n\r\n");
            }),
      source(std::uint16_t(basePort + 1), [](int socket, ScriptedServer& server, std::size_t index) {
          if (!server.readUntil(socket, index, "\r\n\r\n"))
              return;
          ScriptedServer::writeAll(socket, "OK2\r\nicy-caps:11\r\n\r\n");
          // Holding the script here keeps the source connection open and goes on recording audio.
          // It ends when the client closes, the server is destroyed or ten minutes have passed.
          server.readAll(socket, index, std::chrono::minutes(10));
      }) {}

// Counts the bytes of the latest connection, including what was sent before the OK2 reply, so the
// figure starts again from zero when a source reconnects.
std::size_t AcceptingShoutcastServer::received() const {
    const auto connections = source.connections();
    return connections.empty() ? 0 : std::size_t(connections.back().received.size());
}

ScriptedServer::ScriptedServer(std::uint16_t port, Script script, bool smallWindow)
    : mScript(std::move(script)) {
    // If the port cannot be bound, no thread starts and the object stays inert; port() then
    // returns 0, which is how a caller can tell.
    mListener = listenOn(port, smallWindow);
    if (mListener >= 0)
        mAcceptThread = std::thread(&ScriptedServer::acceptLoop, this);
}

// Takes ownership of a descriptor that is already listening; the destructor closes it.
ScriptedServer::ScriptedServer(Listening listening, Script script)
    : mListener(listening.descriptor), mScript(std::move(script)) {
    if (mListener >= 0)
        mAcceptThread = std::thread(&ScriptedServer::acceptLoop, this);
}

// Asks the kernel instead of remembering a number, so it also works for an adopted listener whose
// port the system picked.
std::uint16_t ScriptedServer::port() const {
    sockaddr_in address = {};
    socklen_t length = sizeof address;
    if (mListener < 0 || ::getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

// The order matters. The accept thread appends to mConnectionThreads, so it must be joined before
// that vector is walked, and the listener may be closed only once nobody polls it. Scripts have to
// return for this to finish: readUntil() and readAll() notice mStopping within about 20 ms, but a
// script that blocks elsewhere holds up the destructor.
ScriptedServer::~ScriptedServer() {
    mStopping = true;
    if (mAcceptThread.joinable())
        mAcceptThread.join();
    for (std::thread& thread : mConnectionThreads)
        thread.join();
    if (mListener >= 0)
        ::close(mListener);
}

void ScriptedServer::acceptLoop() {
    while (!mStopping) {
        if (!waitReadable(mListener, 20))
            continue;
        const int socket = ::accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0)
            continue;
        // The index stands for the connection from here on. Entries are appended and not removed,
        // so it stays valid even when the vector reallocates, which a reference or pointer into it
        // would not.
        std::size_t index;
        {
            std::lock_guard lock(mLock);
            index = mConnections.size();
            mConnections.push_back({std::chrono::steady_clock::now(), QByteArray(), false});
        }
        mConnectionThreads.emplace_back([this, socket, index] {
            mScript(socket, *this, index);
            ::close(socket);
            // The flag is set after the socket is closed, so a test that sees ended knows that
            // this side has already hung up.
            std::lock_guard lock(mLock);
            mConnections[index].ended = true;
        });
    }
}

std::vector<ScriptedServer::Connection> ScriptedServer::connections() const {
    std::lock_guard lock(mLock);
    // Deep copies: the connection threads go on appending to the originals.
    std::vector<Connection> copies = mConnections;
    // Copying a QByteArray merely shares its buffer; building a new one from pointer and length
    // forces the separate copy.
    for (Connection& copy : copies)
        copy.received = QByteArray(copy.received.constData(), copy.received.size());
    return copies;
}

void ScriptedServer::record(std::size_t connectionIndex, const char* bytes, std::size_t count) {
    std::lock_guard lock(mLock);
    mConnections[connectionIndex].received.append(bytes, qsizetype(count));
}

// Searches everything received on the connection so far, so a text split across two reads is found
// and one that came earlier succeeds at once. Bytes after the text may be read along with it and
// stay in the record. False means timeout, shutdown, or a connection that closed or failed.
bool ScriptedServer::readUntil(int socket, std::size_t connectionIndex, const QByteArray& text,
                               std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!mStopping && std::chrono::steady_clock::now() < deadline) {
        {
            // The lock is confined to this block because record() takes it again below, and
            // connections() must not be kept waiting while the socket is polled.
            std::lock_guard lock(mLock);
            if (mConnections[connectionIndex].received.contains(text))
                return true;
        }
        if (!waitReadable(socket, 20))
            continue;
        char bytes[4096];
        const ssize_t count = ::recv(socket, bytes, sizeof bytes, 0);
        if (count <= 0)
            return false;
        record(connectionIndex, bytes, std::size_t(count));
    }
    return false;
}

// Records until the peer closes, the timeout passes or the server stops. Unlike readUntil() it
// gives no result, so a script calls it to keep a connection open and draining.
void ScriptedServer::readAll(int socket, std::size_t connectionIndex, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!mStopping && std::chrono::steady_clock::now() < deadline) {
        if (!waitReadable(socket, 20))
            continue;
        char bytes[4096];
        const ssize_t count = ::recv(socket, bytes, sizeof bytes, 0);
        if (count <= 0)
            return;
        record(connectionIndex, bytes, std::size_t(count));
    }
}

// Loops because send() may accept just part of the data. MSG_NOSIGNAL turns a vanished peer into
// an error return instead of a SIGPIPE that would end the test process. On error the rest is
// dropped and the caller is not told.
void ScriptedServer::writeAll(int socket, const QByteArray& bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count =
            ::send(socket, bytes.constData() + written, std::size_t(bytes.size() - written), MSG_NOSIGNAL);
        if (count <= 0)
            return;
        written += count;
    }
}

// MARK: StallingRelay

StallingRelay::StallingRelay(std::uint16_t port, std::uint16_t serverPort) : mServerPort(serverPort) {
    mListener = listenOn(port);
    if (mListener >= 0)
        mAcceptThread = std::thread(&StallingRelay::acceptLoop, this);
}

// Joining the accept thread is enough, because acceptLoop() joins the pumps before it returns.
StallingRelay::~StallingRelay() {
    mStopping = true;
    if (mAcceptThread.joinable())
        mAcceptThread.join();
    if (mListener >= 0)
        ::close(mListener);
}

void StallingRelay::acceptLoop() {
    while (!mStopping) {
        if (!waitReadable(mListener, 20))
            continue;
        const int client = ::accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0)
            mPumps.emplace_back(&StallingRelay::pump, this, client);
    }
    for (std::thread& pump : mPumps)
        pump.join();
}

// Carries one client's traffic in both directions over its own connection to the server. If the
// server refuses, the loop is skipped and the client is simply disconnected. An end on either side
// closes both.
void StallingRelay::pump(int client) {
    const int server = connectTo(mServerPort);
    while (server >= 0 && !mStopping) {
        // While held, neither side is read but both connections stay open. The kernel buffers fill
        // and the sender is blocked, which looks like a stalled network and not like a disconnect.
        if (mHeld) {
            std::this_thread::sleep_for(10ms);
            continue;
        }
        pollfd entries[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(entries, 2, 20) <= 0)
            continue;
        bool ended = false;
        for (int side = 0; side < 2 && !ended; ++side) {
            // Any event leads to a read, hang-ups and errors included, so that recv() reports the
            // end of the connection.
            if (!entries[side].revents)
                continue;
            char bytes[16384];
            const ssize_t count = ::recv(entries[side].fd, bytes, sizeof bytes, 0);
            ended = count <= 0;
            // fromRawData() wraps the local buffer without copying; that works because writeAll()
            // has finished with it before the buffer goes out of scope.
            if (!ended)
                ScriptedServer::writeAll(entries[1 - side].fd, QByteArray::fromRawData(bytes, count));
        }
        if (ended)
            break;
    }
    if (server >= 0)
        ::close(server);
    ::close(client);
}

// MARK: IcecastServer

IcecastServer::IcecastServer(std::uint16_t basePort, const QString& sourcePassword,
                             const QString& bindAddress)
    : mPort(basePort), mPassword(sourcePassword), mBindAddress(bindAddress) {}

// Process ID and port together identify this instance. start() writes the text into the
// configuration and looks for it in the status reply, which tells this server from one that
// another test process runs on the same port.
QString IcecastServer::location() const {
    return QStringLiteral("loopback-%1-%2").arg(QCoreApplication::applicationPid()).arg(mPort);
}

IcecastServer::~IcecastServer() {
    stop();
}

bool IcecastServer::isInstalled() {
    return !QStandardPaths::findExecutable(QStringLiteral("icecast2")).isEmpty();
}

// Writes a configuration, launches icecast2 and returns true once the server answers with its own
// location. On failure the process has been stopped and *error, which must point to a string, says
// why.
bool IcecastServer::start(QString* error) {
    // icecast2 refuses to run as root unless told which user to become once its sockets are bound.
    const QString security = ::geteuid() == 0 ? QStringLiteral("<security><chroot>0</chroot><changeowner>"
                                                               "<user>nobody</user><group>nogroup</group>"
                                                               "</changeowner></security>")
                                              : QStringLiteral("<security><chroot>0</chroot></security>");
    // Plain HTTP is served on mPort and the shoutcast-compatible listener on mPort + 1, so both
    // must be free. A burst size of 0 means that a new listener gets no backlog, just what arrives
    // after it joined. The last arg() call fills %4 to %8 in a single pass, so a percent sign in
    // one of those values is not taken for another placeholder.
    const QString configuration =
        QStringLiteral(
            "<icecast>\n"
            "  <location>%7</location><admin>test@localhost</admin>\n"
            "  <limits><clients>20</clients><sources>4</sources><source-timeout>10</source-timeout>"
            "<burst-size>0</burst-size></limits>\n"
            "  <authentication><source-password>%1</source-password><admin-user>admin</admin-user>"
            "<admin-password>admin-%1</admin-password></authentication>\n"
            "  <hostname>127.0.0.1</hostname>\n"
            "  <listen-socket><port>%2</port><bind-address>%8</bind-address></listen-socket>\n"
            "  <listen-socket><port>%3</port><bind-address>%8</bind-address>"
            "<shoutcast-compat>1</shoutcast-compat></listen-socket>\n"
            "  <shoutcast-mount>%4</shoutcast-mount>\n"
            // Song titles arrive as UTF-8; without this the server takes them for ISO-8859-1.
            "  <mount><mount-name>/live.aac</mount-name><charset>UTF-8</charset></mount>\n"
            "  <mount><mount-name>%4</mount-name><charset>UTF-8</charset></mount>\n"
            "  <fileserve>1</fileserve>\n"
            "  <paths><logdir>%5</logdir><webroot>/usr/share/icecast2/web</webroot>"
            "<adminroot>/usr/share/icecast2/admin</adminroot></paths>\n"
            "  "
            "<logging><accesslog>access.log</accesslog><errorlog>-</errorlog><loglevel>2</loglevel></"
            "logging>\n"
            "  %6\n"
            "</icecast>\n")
            .arg(mPassword.toHtmlEscaped())
            .arg(mPort)
            .arg(mPort + 1)
            .arg(shoutcastMount(), mDir.path(), security, location(), mBindAddress.toHtmlEscaped());
    const QString path = mDir.filePath(QStringLiteral("icecast.xml"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(configuration.toUtf8()) < 0) {
        *error = QStringLiteral("cannot write the configuration");
        return false;
    }
    // Closing flushes the buffered text to disk before icecast2 reads it.
    file.close();
    // The server may drop to another user before it opens its access log in this folder.
    QFile::setPermissions(mDir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                           QFileDevice::WriteOther | QFileDevice::ExeOther);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);

    // icecast2 now and then crashes while it starts on a busy machine (seen as SIGSEGV just after it has
    // dropped to nobody): started again on the same port, which a restarting test needs to keep.
    for (int attempt = 0;; ++attempt) {
        mProcess = std::make_unique<QProcess>();
        // The error log is configured as "-", so forwarding the channels puts the server's
        // messages into the test output.
        mProcess->setProcessChannelMode(QProcess::ForwardedChannels);
        mProcess->start(QStringLiteral("icecast2"), {QStringLiteral("-c"), path});
        if (!mProcess->waitForStarted(5000)) {
            *error = QStringLiteral("icecast2 did not start");
            mProcess.reset();
            return false;
        }
        // Until it answers, or has given up (a port it could not bind, say); a loaded machine may take a
        // while. The answer must be this server's: in a busy run another process's server may hold the port.
        const auto answered = [this] {
            return httpGet(mPort, "/status-json.xsl").contains(location().toUtf8());
        };
        waitUntil([&] { return mProcess->state() == QProcess::NotRunning || answered(); }, 30s);
        // The wait ends for three reasons: an answer, an exit or the timeout. Checking again tells
        // them apart.
        const bool up = mProcess->state() != QProcess::NotRunning && answered();
        if (up)
            return true;
        // The exit details must be read before stop(), which destroys mProcess.
        const bool exited = mProcess->state() == QProcess::NotRunning;
        const bool crashed = exited && mProcess->exitStatus() == QProcess::CrashExit;
        const int code = exited ? mProcess->exitCode() : 0;
        stop();
        if (crashed && attempt < 3)
            continue;
        *error = crashed  ? QStringLiteral("icecast2 crashed (signal %1) on port %2").arg(code).arg(mPort)
                 : exited ? QStringLiteral("icecast2 ended with status %1 on port %2").arg(code).arg(mPort)
                          : QStringLiteral("icecast2 did not answer on port %1").arg(mPort);
        return false;
    }
}

// Does nothing without a process, so it can be called repeatedly and again from the destructor.
// SIGTERM gets ten seconds before a hard kill; the second wait lets a killed process be collected
// before the QProcess is destroyed.
void IcecastServer::stop() {
    if (!mProcess)
        return;
    // Stopped by its process ID; it may run as another user, which a signal from us still reaches.
    if (const qint64 pid = mProcess->processId(); pid > 0)
        ::kill(pid_t(pid), SIGTERM);
    if (!mProcess->waitForFinished(10000))
        mProcess->kill();
    mProcess->waitForFinished(5000);
    mProcess.reset();
}

// Maps each mount path to its entry in the server's status. The result is empty if the server is
// unreachable, its reply has no body or no source is connected.
QJsonObject IcecastServer::sourcesByMount() const {
    const QByteArray reply = httpGet(mPort, "/status-json.xsl");
    const qsizetype body = reply.indexOf("\r\n\r\n");
    if (body < 0)
        return QJsonObject();
    const QJsonObject stats =
        QJsonDocument::fromJson(reply.mid(body + 4)).object().value("icestats").toObject();
    QJsonArray sources;
    // The status holds a single object for one source and an array for several, so both are
    // brought into array form.
    const QJsonValue value = stats.value("source");
    if (value.isArray())
        sources = value.toArray();
    else if (value.isObject())
        sources.append(value);
    QJsonObject byMount;
    for (const QJsonValue& source : sources) {
        const QString url = source.toObject().value("listenurl").toString();
        // The search starts behind the "//" so that the path's slash is found and not the
        // scheme's. In "//host:8000/live.aac" it starts at 2 and finds index 11, giving
        // "/live.aac". A URL without a path is used whole as the key.
        const qsizetype slash = url.indexOf('/', url.indexOf("//") + 2);
        byMount.insert(slash < 0 ? url : url.mid(slash), source);
    }
    return byMount;
}

// MARK: StreamListener

StreamListener::StreamListener(std::uint16_t port, const QString& mount)
    : mThread(&StreamListener::run, this, port, mount) {}

StreamListener::~StreamListener() {
    stop();
}

// Ends the thread but keeps what was received, so body() and headers() can still be read
// afterwards. Calling it again is harmless because the thread is no longer joinable.
void StreamListener::stop() {
    mStopping = true;
    if (mThread.joinable())
        mThread.join();
}

QByteArray StreamListener::body() const {
    std::lock_guard lock(mLock);
    return mBody;
}

QByteArray StreamListener::headers() const {
    std::lock_guard lock(mLock);
    return mHeaders;
}

// Runs on mThread, which starts in the constructor's initializer list, so the members used here
// must be declared before mThread. mConnected is cleared on every way out: refused, closed by the
// server or stopped.
void StreamListener::run(std::uint16_t port, QString mount) {
    const int descriptor = connectTo(port);
    if (descriptor < 0) {
        mConnected = false;
        return;
    }
    ScriptedServer::writeAll(descriptor, "GET " + mount.toUtf8() +
                                             " HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n");
    QByteArray pending;
    bool inBody = false;
    while (!mStopping) {
        if (!waitReadable(descriptor, 20))
            continue;
        char bytes[8192];
        const ssize_t count = ::recv(descriptor, bytes, sizeof bytes, 0);
        if (count <= 0)
            break;
        // Held to the end of the iteration, so a reader sees headers and the first body bytes
        // appear together.
        std::lock_guard lock(mLock);
        if (inBody) {
            mBody.append(bytes, count);
            continue;
        }
        pending.append(bytes, count);
        // The blank line may arrive split over several reads, hence the search in everything
        // pending. For "HTTP/1.0 200 OK\r\n\r\nAB" the match is at 15: the first 19 bytes become
        // the headers and "AB" starts the body.
        const qsizetype end = pending.indexOf("\r\n\r\n");
        if (end >= 0) {
            mHeaders = pending.left(end + 4);
            mBody = pending.mid(end + 4);
            inBody = true;
        }
    }
    ::close(descriptor);
    mConnected = false;
}

// MARK: ToneFeeder

ToneFeeder::ToneFeeder(std::vector<CompressedPacketStreamer*> streamers, double frequency, float amplitude) {
    // The streamer pointers are copied, not owned, so the streamers must outlive this thread; call
    // stop() before destroying them.
    mThread = std::thread([this, streamers, frequency, amplitude] {
        constexpr std::uint32_t kBlock = 480;
        std::vector<float> left(kBlock), right(kBlock);
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(kBlock / kSampleRate));
        auto next = std::chrono::steady_clock::now();
        std::uint64_t frame = 0;
        while (!mStopping) {
            for (std::uint32_t index = 0; index < kBlock; ++index) {
                // The phase comes from the running frame count, not the position in the block, so
                // the sine continues without a jump at block boundaries.
                const double phase = 2.0 * M_PI * frequency * double(frame + index) / kSampleRate;
                left[index] = amplitude * float(std::sin(phase));
                // The right channel runs a quarter period ahead: at frame 0 the left is 0 and the
                // right is at full amplitude. Swapped or merged channels therefore show up in the
                // decoded audio.
                right[index] = amplitude * float(std::sin(phase + M_PI / 2));
            }
            for (CompressedPacketStreamer* streamer : streamers)
                streamer->pushAudioBuffers(left.data(), right.data(), kBlock);
            frame += kBlock;
            // Published after every streamer has been given the block, so the count does not run
            // ahead of what was pushed.
            mFramesPushed = frame;
            // Advancing a fixed schedule keeps the time spent pushing from adding up as drift.
            // After a delay sleep_until() returns immediately until the feeder has caught up.
            next += period;
            std::this_thread::sleep_until(next);
        }
    });
}

ToneFeeder::~ToneFeeder() {
    stop();
}

void ToneFeeder::stop() {
    mStopping = true;
    if (mThread.joinable())
        mThread.join();
}

// MARK: reading back

bool readBackStream(const QByteArray& bytes, ReceivedStream* stream, QString* error) {
    // The folder and the file in it are deleted when the function returns, on the failure paths
    // too.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("received.aac"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        *error = QStringLiteral("cannot write the received stream");
        return false;
    }
    // ffprobe and ffmpeg open the file themselves, so buffered bytes must reach it first.
    file.close();

    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {"-v", "error", "-show_streams", "-show_format", "-of", "json", path});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0) {
        *error = QStringLiteral("ffprobe failed: ") + QString::fromUtf8(probe.readAllStandardError());
        return false;
    }
    const QJsonObject probed = QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
    // If no stream was found this is an empty object. The probe fields are filled before decoding,
    // so they may be set even when the function later returns false.
    stream->probedStream = probed.value("streams").toArray().at(0).toObject();
    stream->formatName = probed.value("format").toObject().value("format_name").toString();

    QProcess decode;
    // The output is forced to interleaved 32-bit float stereo at 44100 Hz whatever the stream
    // carries, so callers can rely on that rate and layout.
    decode.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-i", path, "-f", "f32le", "-ar", "44100", "-ac", "2", "pipe:1"});
    if (!decode.waitForFinished(60000) || decode.exitCode() != 0) {
        *error = QStringLiteral("ffmpeg failed: ") + QString::fromUtf8(decode.readAllStandardError());
        return false;
    }
    const QByteArray pcm = decode.readAllStandardOutput();
    const auto* samples = reinterpret_cast<const float*>(pcm.constData());
    // One stereo frame takes 8 bytes, so 80 bytes give 10 frames; an incomplete frame at the end
    // is dropped by the division.
    const std::size_t frames = std::size_t(pcm.size()) / (2 * sizeof(float));
    stream->left.resize(frames);
    stream->right.resize(frames);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        stream->left[frame] = samples[2 * frame];
        stream->right[frame] = samples[2 * frame + 1];
    }
    return true;
}

namespace {

// Tests the twelve sync bits and that the two layer bits are zero, leaving the version and CRC
// bits free. 0xFF 0xF1 and 0xFF 0xF9 pass, while 0xFF 0xFB fails because a layer bit is set.
bool isSync(const std::uint8_t* data) {
    return data[0] == 0xFF && (data[1] & 0xF6) == 0xF0;
}

// The 13-bit length, header included, is spread over three bytes: 2 bits, 8 bits, 3 bits. For 0x40
// 0x2E 0x7F that is 0 + 46 * 8 + 3 = 371. The caller must make sure that the header bytes are
// there.
std::size_t frameLength(const std::uint8_t* data) {
    return (std::size_t(data[3] & 0x3) << 11) | (std::size_t(data[4]) << 3) | (data[5] >> 5);
}

// A sync word whose next frames chain too, so that a 0xFFF inside a payload is not taken for a frame.
bool startsChain(const std::uint8_t* data, std::size_t size, std::size_t offset) {
    for (int frame = 0; frame < 3; ++frame) {
        // Too little data left to hold another header cannot disprove the chain, so a capture that
        // ends early still counts.
        if (offset + 7 > size)
            return true;
        if (!isSync(data + offset) || frameLength(data + offset) < 7)
            return false;
        offset += frameLength(data + offset);
    }
    return true;
}

} // namespace

// Counts complete frames as 1024 samples each at 44100 Hz, so 43 frames come to just under one
// second. The figure is wall-clock audio only for a stream at that rate.
double secondsReceived(const StreamListener& listener) {
    return double(scanADTSFrames(listener.body()).frames) * 1024 / 44100;
}

ADTSScan scanADTSFrames(const QByteArray& bytes) {
    ADTSScan scan;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const std::size_t size = std::size_t(bytes.size());
    std::size_t offset = 0;
    // A listener may join in the middle of a frame, so leading bytes are skipped until a
    // believable chain starts; their number is kept as firstFrameOffset.
    while (offset + 7 <= size && !startsChain(data, size, offset))
        ++offset;
    scan.firstFrameOffset = offset;
    while (offset + 7 <= size) {
        // A length below 7 could not even cover the header, and a zero would keep this loop on the
        // same spot forever. Counting stops at the first break, so later frames are not included.
        if (!isSync(data + offset) || frameLength(data + offset) < 7) {
            scan.chained = false;
            break;
        }
        const std::size_t length = frameLength(data + offset);
        if (offset + length > size)
            break; // the listener stopped in the middle of this frame
        ++scan.frames;
        offset += length;
    }
    return scan;
}
