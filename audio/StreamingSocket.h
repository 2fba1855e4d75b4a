// A non-blocking TCP client connection for the streamer: connect, read, write and the events of one poll
// turn. Owned and used by a single thread (the streamer's network thread).
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <sys/socket.h>
#include <vector>

class StreamingSocket {
public:
    enum Event { NoEvent = 0, Writable = 1, Readable = 2, ErrorOccurred = 4, EndEncountered = 8 };
    static constexpr std::int64_t kWouldBlock = -2;

    StreamingSocket() = default;
    ~StreamingSocket();
    StreamingSocket(const StreamingSocket&) = delete;
    StreamingSocket& operator=(const StreamingSocket&) = delete;

    static constexpr std::chrono::seconds kResolveTimeout{5};
    static constexpr std::chrono::seconds kConnectTimeout{5};

    // Resolves the host and starts connecting; false with errorString() when it cannot start. The name is
    // resolved on a helper thread: open gives up after kResolveTimeout, or as soon as keepGoing turns false,
    // leaving a resolver that does not answer behind.
    bool open(const QString& host, std::uint16_t port, const std::atomic<bool>* keepGoing = nullptr);
    // A connection still pending kConnectTimeout after it began.
    bool connectHasTimedOut() const;

    // The addresses of a host, or a getaddrinfo status; tests put a resolver of their own in (any thread).
    struct Resolution {
        int status = 0;
        std::vector<sockaddr_storage> addresses;
        std::vector<socklen_t> lengths;
    };
    using Resolver = std::function<Resolution(const QByteArray& host, const QByteArray& service)>;
    static void setResolverForTesting(Resolver resolver);
    void close();
    // Closes with a reset: what waits unsent is dropped, and the peer is not handed it after the close.
    void abort();
    bool isOpen() const { return mDescriptor >= 0; }
    bool isConnected() const { return mDescriptor >= 0 && !mConnecting; }
    int descriptor() const { return mDescriptor; }

    // The poll events to ask for; writability is always asked for while connecting.
    short pollEvents(bool wantWrite) const;
    // Turns one poll result into events; completes (or fails) a pending connection.
    int eventsForPollResult(short revents);
    // True when a write would not block right now.
    bool hasSpaceAvailable() const;

    // Bytes written, kWouldBlock, or -1 on failure.
    std::int64_t write(const void* bytes, std::int64_t size);
    // Bytes read, 0 at the end of the stream, kWouldBlock, or -1 on failure.
    std::int64_t read(void* bytes, std::int64_t size);

    QString errorString() const { return mErrorString; }

private:
    bool connectToNextAddress();
    void setError(int error);

    int mDescriptor = -1;
    bool mConnecting = false;
    std::chrono::steady_clock::time_point mConnectStarted;
    std::vector<sockaddr_storage> mAddresses;
    std::vector<socklen_t> mAddressLengths;
    std::size_t mNextAddress = 0;
    QString mErrorString;
};
