/*
 * Resolves a host name, then tries its addresses one after another on non-blocking sockets until
 * one connects. open starts the first attempt and may return with it still pending; the owner then
 * polls descriptor() with pollEvents and passes the result to eventsForPollResult, which finishes
 * the connection or moves on to the next address. The address list and mNextAddress carry that
 * progress between the calls. write and read refuse until the connection is complete.
 */
#include "StreamingSocket.h"

#include "platform/TcpTraffic.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {
StreamingSocket::Resolution systemResolution(const QByteArray& host, const QByteArray& service) {
    StreamingSocket::Resolution resolution;
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    resolution.status = getaddrinfo(host.constData(), service.constData(), &hints, &results);
    if (resolution.status != 0)
        return resolution;
    for (addrinfo* entry = results; entry; entry = entry->ai_next) {
        sockaddr_storage address = {};
        // Copied because freeaddrinfo releases the list; entry i of addresses belongs to entry i
        // of lengths.
        std::memcpy(&address, entry->ai_addr, entry->ai_addrlen);
        resolution.addresses.push_back(address);
        resolution.lengths.push_back(entry->ai_addrlen);
    }
    freeaddrinfo(results);
    return resolution;
}

std::mutex& resolverMutex() {
    static std::mutex m;
    return m;
}
StreamingSocket::Resolver& testResolver() {
    static StreamingSocket::Resolver r;
    return r;
}

// What a resolving helper thread and the thread waiting for it share; whichever ends last frees it.
struct PendingResolution {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    StreamingSocket::Resolution result;
};
} // namespace

void StreamingSocket::setResolverForTesting(Resolver resolver) {
    std::lock_guard lock(resolverMutex());
    testResolver() = std::move(resolver);
}

StreamingSocket::~StreamingSocket() {
    close();
}

void StreamingSocket::setError(int error) {
    mErrorString = QString::fromLocal8Bit(std::strerror(error));
}

bool StreamingSocket::open(const QString& host, std::uint16_t port, const std::atomic<bool>* keepGoing) {
    close();
    mAddresses.clear();
    mAddressLengths.clear();
    mNextAddress = 0;
    mErrorString.clear();

    Resolver resolver;
    {
        std::lock_guard lock(resolverMutex());
        resolver = testResolver() ? testResolver() : Resolver(&systemResolution);
    }
    // getaddrinfo cannot be given a time limit: it runs on a thread of its own, which may outlive this call.
    auto pending = std::make_shared<PendingResolution>();
    // The lambda captures by value: after a timeout open has returned, and references to its
    // arguments would dangle.
    std::thread([pending, resolver, name = host.toUtf8(), service = QByteArray::number(port)] {
        // Runs before the lock is taken; holding the mutex here would keep the waiting thread from
        // waking to check keepGoing and the deadline.
        Resolution result = resolver(name, service);
        std::lock_guard lock(pending->mutex);
        pending->result = std::move(result);
        pending->done = true;
        pending->finished.notify_all();
    }).detach();
    const auto deadline = std::chrono::steady_clock::now() + kResolveTimeout;
    std::unique_lock lock(pending->mutex);
    while (!pending->done) {
        if (keepGoing && !keepGoing->load()) {
            mErrorString = QStringLiteral("Stopped while resolving the host name");
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            mErrorString = QStringLiteral("The host name did not resolve in time");
            return false;
        }
        // Nothing notifies when keepGoing changes, so the wait is cut into slices of 10 ms to look
        // at it again. It releases the lock meanwhile, which lets the helper store its result.
        pending->finished.wait_for(lock, std::chrono::milliseconds(10));
    }
    if (pending->result.status != 0) {
        mErrorString = QString::fromLocal8Bit(gai_strerror(pending->result.status));
        return false;
    }
    mAddresses = std::move(pending->result.addresses);
    mAddressLengths = std::move(pending->result.lengths);
    lock.unlock();
    return connectToNextAddress();
}

bool StreamingSocket::connectToNextAddress() {
    while (mNextAddress < mAddresses.size()) {
        const sockaddr_storage& address = mAddresses[mNextAddress];
        const socklen_t length = mAddressLengths[mNextAddress];
        // Advanced before the attempt, so a later failure in eventsForPollResult resumes with the
        // following address.
        ++mNextAddress;
        if (mDescriptor >= 0)
            ::close(mDescriptor);
        mDescriptor = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (mDescriptor < 0) {
            setError(errno);
            continue;
        }
        if (::connect(mDescriptor, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
            mConnecting = false;
            return true;
        }
        // The usual answer of a non-blocking connect: the outcome comes later through poll. Each
        // address gets its own start time, so the time limit begins anew with it.
        if (errno == EINPROGRESS) {
            mConnecting = true;
            mConnectStarted = std::chrono::steady_clock::now();
            return true;
        }
        setError(errno);
    }
    close();
    return false;
}

// Only reports: the attempt stays pending until the owner acts on the answer.
bool StreamingSocket::connectHasTimedOut() const {
    return mDescriptor >= 0 && mConnecting &&
           std::chrono::steady_clock::now() - mConnectStarted > kConnectTimeout;
}

void StreamingSocket::close() {
    if (mDescriptor >= 0)
        ::close(mDescriptor);
    mDescriptor = -1;
    mConnecting = false;
}

void StreamingSocket::abort() {
    // The discard has to be set before close, which gives up the descriptor.
    if (mDescriptor >= 0)
        platform::TcpTraffic::discardOnCloseOf(mDescriptor);
    close();
}

short StreamingSocket::pollEvents(bool wantWrite) const {
    return short(POLLIN | (wantWrite || mConnecting ? POLLOUT : 0));
}

int StreamingSocket::eventsForPollResult(short revents) {
    if (mDescriptor < 0 || revents == 0)
        return NoEvent;
    if (revents & POLLNVAL) {
        mErrorString = QStringLiteral("Bad socket");
        return ErrorOccurred;
    }
    if (mConnecting) {
        if (!(revents & (POLLOUT | POLLERR | POLLHUP)))
            return NoEvent;
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(mDescriptor, SOL_SOCKET, SO_ERROR, &error, &length);
        // SO_ERROR holds the result of the finished connect; writability alone also follows a
        // refused one. If the first of two addresses refuses, the second is started here and
        // NoEvent is returned with the socket replaced, so descriptor() must be read again before
        // the next poll.
        if (error != 0) {
            setError(error);
            // Another address of the host may answer.
            if (connectToNextAddress())
                return NoEvent;
            return ErrorOccurred;
        }
        mConnecting = false;
        return Writable;
    }
    int events = NoEvent;
    if (revents & POLLERR) {
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(mDescriptor, SOL_SOCKET, SO_ERROR, &error, &length);
        // Reading SO_ERROR clears it, so it can be 0 here; EIO then keeps the message from reading
        // as success.
        setError(error ? error : EIO);
        return ErrorOccurred;
    }
    if (revents & POLLIN)
        events |= Readable;
    if (revents & POLLOUT)
        events |= Writable;
    // A hang-up with nothing left to read is the end; with data pending, read first (it ends with 0).
    if ((revents & POLLHUP) && !(revents & POLLIN))
        events |= EndEncountered;
    return events;
}

bool StreamingSocket::hasSpaceAvailable() const {
    if (!isConnected())
        return false;
    pollfd entry = {mDescriptor, POLLOUT, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLOUT) && !(entry.revents & (POLLERR | POLLHUP));
}

// May accept fewer bytes than given, in which case the caller has to send the rest.
std::int64_t StreamingSocket::write(const void* bytes, std::int64_t size) {
    if (!isConnected())
        return -1;
    for (;;) {
        // Without MSG_NOSIGNAL, sending to a peer that has closed raises SIGPIPE, which by default
        // ends the process.
        const ssize_t written = ::send(mDescriptor, bytes, std::size_t(size), MSG_NOSIGNAL);
        if (written >= 0)
            return written;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return kWouldBlock;
        setError(errno);
        return -1;
    }
}

// A size of 0 would also return 0, which stands for the end of the stream, so ask for at least one
// byte.
std::int64_t StreamingSocket::read(void* bytes, std::int64_t size) {
    if (!isConnected())
        return -1;
    for (;;) {
        const ssize_t count = ::recv(mDescriptor, bytes, std::size_t(size), 0);
        if (count >= 0)
            return count;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return kWouldBlock;
        setError(errno);
        return -1;
    }
}
