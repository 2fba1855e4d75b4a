// A non-blocking TCP client connection for the streamer: connect, read, write and the events of one poll
// turn. Owned and used by a single thread (the streamer's network thread).
#pragma once

#include <QString>

#include <cstdint>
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

    // Resolves the host (blocking) and starts connecting; false with errorString() when it cannot start.
    bool open(const QString& host, std::uint16_t port);
    void close();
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
    std::vector<sockaddr_storage> mAddresses;
    std::vector<socklen_t> mAddressLengths;
    std::size_t mNextAddress = 0;
    QString mErrorString;
};
