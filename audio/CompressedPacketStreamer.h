// Sends the final mix of one output to an Icecast or SHOUTcast version 1 server as AAC with ADTS headers.
// Threads: the render thread calls the push functions (lock-free, no allocation); an encoder thread makes AAC
// packets; a network thread owns the connection, logs in, sends, updates the song and reconnects; everything
// else is for the main thread, which also receives the delegate's reports.
#pragma once

#include "RawPacketQueue.h"
#include "StreamingSocket.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class AACPacketEncoder;
class CompressedPacket;
class RawPacket;

// What the output hears from its streamer, on the main thread.
class CompressedPacketStreamerDelegate {
public:
    virtual void streamingAudioToServerStarted() {}
    virtual void streamingAudioToServerStopped() {}

protected:
    ~CompressedPacketStreamerDelegate() = default;
};

class CompressedPacketStreamer : public QObject {
    Q_OBJECT

public:
    enum ServerType { SHOUTcastVersion1 = 0, Icecast = 1 };

    // Interleaved 32-bit float samples of one or two channels.
    struct SourceFormat {
        double sampleRate = 44100.0;
        std::uint32_t channelsPerFrame = 2;
    };

    static constexpr std::uint64_t kRawPacketSize = 16384;
    static constexpr std::size_t kStreamingBufferSize = 4096;
    static constexpr std::size_t kEncodedPacketBufferSize = 8192;
    static constexpr std::size_t kRawPacketsBeforeEncoding = 11;
    static constexpr std::chrono::milliseconds kReconnectDelay{5000};
    static constexpr std::chrono::milliseconds kSongUpdateRetryDelay{1000};
    static constexpr std::chrono::milliseconds kSongUpdateTimeout{10000};
    // Packets go out in batches of at least this much, or once the first has waited kBatchHold: a server's
    // kernel that is handed a stream of small segments grows its buffer to take them whether its
    // application reads or not, and its window then tells nothing.
    static constexpr std::size_t kMinimumBatch = 2048;
    static constexpr std::chrono::milliseconds kBatchHold{250};
    // A server that takes the login and does not accept it within this time is left and tried again.
    static constexpr std::chrono::milliseconds kLoginAnswerTimeout{10000};
    // A server whose application does not keep up with the stream is lost, once it accepted the login. It
    // is judged on how far its end lets the stream in (what it acknowledged plus the receive window it
    // offers): its kernel acknowledges whatever fits its buffer, read or not, while that mark moves with
    // its application's reading (and, for a while after the application stops, a little with the kernel
    // widening its window). Neither the socket's buffers nor the server's, which may hold minutes of the
    // stream, hide it then. A server that reads next to nothing (under a quarter of what it is given) for
    // kReadNothingTimeout while a second of audio waits for it is lost, and so is one that falls kLagLimit
    // of audio behind what was encoded for it; what is on its way to it does not count as behind.
    static constexpr std::chrono::milliseconds kReadNothingTimeout{10000};
    static constexpr std::chrono::milliseconds kLagLimit{7000};
    // A path that carries nothing (the kernel retransmits and nothing comes back) says nothing of how the
    // server reads: its time is not judged by the rules above. TCP's retransmissions back off, so after a
    // stall the server may hear nothing for up to twice as long. A server drops a source it has not heard
    // from for its own timeout (icecast's default is 10 s): the path is left no sooner than that after its
    // last acknowledgement, and the acknowledgement of what reached the server just in time (a satellite's
    // round trip, a delayed acknowledgement) is given two seconds more to come back.
    static constexpr std::chrono::milliseconds kSilentPathTimeout{12000};
    // Encoded packets (1024 frames at 44.1 kHz each) wait to be sent up to a bound, beyond which the
    // connection is dropped. It holds more than a silent path is given and the catching up after it, so
    // that the path's own bound is the one that leaves it, at any bit rate.
    static constexpr std::size_t kMaximumQueuedCompressedPackets =
        std::size_t((kSilentPathTimeout.count() + 5000) * 44100 / (1024 * 1000));
    struct ServerRules {
        std::chrono::milliseconds readNothingTimeout;
        std::chrono::milliseconds lagLimit;
        std::chrono::milliseconds silentPathTimeout = kSilentPathTimeout;
    };
    // Tests: the rules' times for streamers made from now on.
    static void setServerRulesForTesting(ServerRules rules);
    // Tests: shown every block of samples a stream takes, on the thread that pushes it (nullptr: none). It
    // runs on the render thread, so it must neither lock nor allocate.
    using PushTap = void (*)(const CompressedPacketStreamer* streamer, const float* left, const float* right,
                             std::uint32_t numberOfFrames);
    static void setPushTapForTesting(PushTap tap);

    // Main thread: the delegate's reports are delivered on the thread that makes the streamer. The password
    // is a setting: it is never logged.
    CompressedPacketStreamer(const QString& serverHostName, quint64 port, int serverType, int compressionType,
                             const QString& serverPassword, const QString& serverMountPoint,
                             quint64 streamingBitRate, bool autoReconnect, SourceFormat sourceFormat,
                             QObject* parent = nullptr);
    // Stops streaming; the render thread must no longer call the push functions.
    ~CompressedPacketStreamer() override;

    void startStreaming();
    // Returns once both threads have ended; a pending reconnection wait is cut short.
    void stopStreaming();

    // Render thread: interleaved samples in the source format. Dropped until the server accepted the login
    // and an encoder runs.
    void pushAudioBuffer(const void* bytes, std::uint64_t sizeInBytes);
    // Render thread: the two channels of the mix, non-interleaved (a mono source takes the left one). One
    // thread at a time: while the output's device is down, the main thread feeds silence in its place.
    void pushAudioBuffers(const float* left, const float* right, std::uint32_t numberOfFrames);

    void pushSongInfoWithArtist(const QString& artist, const QString& title);
    QString lastArtist() const;
    QString lastTitle() const;

    void setStationName(const QString& name);
    QString stationName() const;
    void setStationGenre(const QString& genre);
    QString stationGenre() const;
    void setStationURL(const QString& url);
    QString stationURL() const;
    void setStationDescription(const QString& description);
    QString stationDescription() const;

    // The format of what is pushed from now on. Main thread, and only while the render thread pushes nothing
    // (the output's graph is down and the main thread feeds the stream in its place): an output rebuilt on
    // a device of another rate keeps its stream. What was pushed before is encoded in its own format.
    void setSourceFormat(SourceFormat format);
    // The format pushes are in (the pushing thread, or the main thread while nothing is pushed).
    SourceFormat sourceFormat() const { return mPushFormat; }
    bool isStreamingAudioPackets() const { return mIsStreamingAudioPackets.load(); }
    bool isReadyToStream() const { return mIsReadyToStream.load(); }
    CompressedPacketStreamerDelegate* delegate() const { return mDelegate; }
    void setDelegate(CompressedPacketStreamerDelegate* delegate) { mDelegate = delegate; }

    // Raw packets waiting for the encoder and encoded packets waiting to be sent (any thread).
    std::size_t queuedRawPacketCount() const { return mRawPacketArray.count(); }
    std::size_t queuedCompressedPacketCount() const;

    static QString URLEncodedString(const QString& text);
    // The station address announced when none is set (main thread).
    static QString defaultStationURL();
    static void setDefaultStationURL(const QString& url);

private:
    // Render thread.
    bool acceptsSamples() const;
    void writeIntoRawPackets(const std::uint8_t* bytes, std::uint64_t size);

    // Encoder thread.
    void encodingThread();
    std::uint32_t readFramesFromRawPackets(const float** frames, std::uint32_t maximumFrames);
    void recycleRawPacket(RawPacket* packet);
    void discardStaleRawPackets();
    void setIsStreamingAudioPackets(bool streaming);

    // Network thread.
    void streamingThread();
    void openStreams();
    // A lost server's connection is reset: what it has not taken is dropped, not handed to it later.
    enum class Close { Graceful, Abortive };
    void closeStreams(Close close = Close::Graceful);
    void runLoop(std::chrono::milliseconds duration);
    void handleSourceEvents(int events);
    void writeLogin();
    void handleBytesAvailable();
    void loginAccepted();
    void startEncoder();
    void sendCompressedPacketIfSpaceAvailable();
    void sendArtistAndTitle();
    void checkProgress();
    void startAdminRequest(const QByteArray& request);
    bool waitWhileRunning(std::chrono::milliseconds duration, const std::atomic<bool>& runFlag);

    struct AdminRequest {
        StreamingSocket socket;
        QByteArray bytes;
        qsizetype written = 0;
        std::chrono::steady_clock::time_point deadline;
    };

    // Settings: written on the main thread, read on the network thread.
    const QString mServerHostName;
    const QString mServerPassword;
    const QString mServerMountPoint;
    const quint64 mServerPort;
    const quint64 mStreamingBitRate;
    const int mServerType;
    const int mCompressionType;
    const bool mAutoReconnect;
    const SourceFormat mSourceFormat; // at creation: the encoder starts in it
    SourceFormat mPushFormat;         // the pushing thread's
    mutable std::mutex mSettingsLock;
    QString mStationName;
    QString mStationDescription;
    QString mStationURL;
    QString mStationGenre;
    QString mLastArtist;
    QString mLastTitle;
    CompressedPacketStreamerDelegate* mDelegate = nullptr;

    // Raw packets: a fixed pool that circulates through two lock-free queues, so the render thread neither
    // allocates nor waits on a lock. Full packets go to the encoder, read ones come back.
    std::vector<std::unique_ptr<RawPacket>> mRawPacketPool;
    RawPacketQueue mRawPacketArray;
    RawPacketQueue mFreeRawPackets;
    RawPacket* mCurrentPacketBeingFilled = nullptr; // render thread
    RawPacket* mCurrentPacketBeingRead = nullptr;   // encoder thread
    // Encoder thread: the format its encoder takes, and whether the packet being read waits for another.
    SourceFormat mEncoderFormat;
    bool mEncoderFormatChangeWaits = false;
    // Bumped at every close: samples pushed for an earlier connection are not sent on the next.
    std::atomic<std::uint32_t> mConnectionGeneration{0};
    std::uint32_t mEncoderGeneration = 0; // encoder thread

    mutable std::mutex mCompressedPacketsLock;
    std::deque<CompressedPacket> mCompressedPackets;
    // Queued for this connection and taken from the queue to be sent, headers included; under the lock.
    std::int64_t mBytesProduced = 0;
    std::int64_t mBytesTaken = 0;

    std::atomic<bool> mEncodingThreadShouldRun{false};
    std::atomic<bool> mStreamingThreadShouldRun{false};
    std::atomic<bool> mIsEncodingThreadRunning{false};
    std::atomic<bool> mIsStreamingThreadRunning{false};
    std::atomic<bool> mEncoderHasEnded{true};
    std::atomic<bool> mIsStreamingAudioPackets{false};
    std::atomic<bool> mIsReadyToStream{false};
    // Set by the encoder when too many packets wait; the network thread, which owns the socket, closes.
    std::atomic<bool> mCloseRequested{false};
    std::atomic<bool> mSongUpdateRequested{false};
    std::atomic<double> mLastSentPacketTimestamp{-1.0e9};
    std::thread mStreamingThread;
    std::thread mEncodingThread; // started and joined by the network thread, last joined by stopStreaming
    std::mutex mWaitLock;
    std::condition_variable mWaitCondition;

    // Network thread only.
    StreamingSocket mSocket;
    bool mTryingToConnect = false;
    bool mLoginIsSent = false;
    std::chrono::steady_clock::time_point mLoginSentAt;
    const ServerRules mServerRules;
    // The server's read mark last seen (-1: none yet on this connection); the bytes encoded for the
    // connection when last looked at; how many of them its reading has not matched, since when it has been
    // behind and what it read and was given meanwhile; what it read and was given at each look of the last
    // kReadNothingTimeout that the path carried, and how long each look's interval was.
    struct Progress {
        std::chrono::steady_clock::duration interval{};
        std::int64_t read = 0;
        std::int64_t given = 0;
    };
    std::int64_t mReadMark = -1;
    std::chrono::steady_clock::time_point mReadMarkAt;
    std::deque<Progress> mRecentProgress;
    std::int64_t mProducedMark = 0;
    std::int64_t mLagBytes = 0;
    std::chrono::steady_clock::time_point mBehindSince;
    std::int64_t mReadWhileBehind = 0;
    std::int64_t mProducedWhileBehind = 0;
    std::chrono::steady_clock::time_point mNextProgressCheck;
    QByteArray mLoginText;
    qsizetype mLoginWritten = 0;
    QByteArray mReply;
    bool mReplyAnswered = false;
    std::uint8_t mStreamingBuffer[kStreamingBufferSize];
    std::size_t mStreamingBufferLength = 0;
    std::size_t mStreamingBufferWritten = 0;
    std::optional<std::chrono::steady_clock::time_point> mBatchWaitsSince;
    std::optional<std::chrono::steady_clock::time_point> mSongUpdateRetryTime;
    std::vector<std::unique_ptr<AdminRequest>> mAdminRequests;
};
