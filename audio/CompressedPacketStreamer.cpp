/*
 * Sends live audio to a broadcast server with three threads: the render thread fills raw packets,
 * the encoder thread turns them into AAC, and the network thread logs in, gathers the encoded
 * packets into batches and writes them to the socket. Raw packets circulate between a free and a
 * filled queue, while encoded ones wait in a list under a lock. A generation counter, raised at
 * every close, tells the render and encoder threads which audio belongs to an ended connection.
 * The network thread starts the encoder after an accepted login, and closes the connection when
 * the server lags, the path falls silent or too many encoded packets wait.
 */
#include "CompressedPacketStreamer.h"

#include "AACPacketEncoder.h"
#include "ADTSHeader.h"
#include "CompressedPacket.h"
#include "RawPacket.h"
#include "StreamingServerRequests.h"

#include "platform/SystemLog.h"
#include "platform/TcpTraffic.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <utility>

using namespace std::chrono_literals;

namespace {

// About four seconds of source audio circulate between the render and encoder threads; more is dropped.
constexpr double kRawPoolSeconds = 4.0;
// The bounds hold whatever rate and channel count come in: a low-rate source still gets enough
// packets to circulate, and a very high rate cannot make the pool grow without end.
constexpr std::size_t kMinimumRawPackets = 16;
constexpr std::size_t kMaximumRawPackets = 1024;
// Serves both as the size of the read buffer and as the most that is collected of a login answer
// before it is judged.
constexpr qsizetype kReplyLimit = 1024;

QString gDefaultStationURL = QStringLiteral("http://www.quintarmedia.com");
// These three values are shared by the process and copied when a streamer is constructed, so a
// change reaches later streamers and leaves existing ones alone.
std::atomic<std::int64_t> gReadNothingTimeoutMilliseconds{
    CompressedPacketStreamer::kReadNothingTimeout.count()};
std::atomic<std::int64_t> gLagLimitMilliseconds{CompressedPacketStreamer::kLagLimit.count()};
std::atomic<std::int64_t> gSilentPathTimeoutMilliseconds{
    CompressedPacketStreamer::kSilentPathTimeout.count()};
// Called on the render thread with the separate channels before they are interleaved;
// pushAudioBuffer does not go through it.
std::atomic<CompressedPacketStreamer::PushTap> gPushTap{nullptr};
constexpr auto kProgressCheckInterval = 200ms;

void systemLog(const QString& line) {
    platform::SystemLog::write(line);
}

// The steady clock does not jump when the system time is set, so differences between two readings
// can be compared with a duration.
double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// At 44100 Hz in stereo a second is 44100 * 2 * 4 = 352800 bytes, so four seconds need 1411200
// bytes, divided by the packet size and rounded up.
std::size_t rawPoolSize(const CompressedPacketStreamer::SourceFormat& format) {
    const double bytesPerSecond = format.sampleRate * format.channelsPerFrame * sizeof(float);
    const auto packets =
        std::size_t(std::ceil(kRawPoolSeconds * bytesPerSecond / CompressedPacketStreamer::kRawPacketSize));
    return std::clamp(packets, kMinimumRawPackets, kMaximumRawPackets);
}

// Replaces what the encoder and the pool size could not work with: a rate of 0 becomes 44100, and
// six channels become two.
CompressedPacketStreamer::SourceFormat usableFormat(CompressedPacketStreamer::SourceFormat format) {
    // The test is negated so that a rate that is not a number, for which both comparisons are
    // false, also falls back to 44100.
    if (!(format.sampleRate >= 1000.0 && format.sampleRate <= 1000000.0))
        format.sampleRate = 44100.0;
    format.channelsPerFrame = std::clamp<std::uint32_t>(format.channelsPerFrame, 1, 2);
    return format;
}

// Linux takes at most 15 characters for a thread name and refuses longer ones; both names used
// here have 14.
void nameThread(const char* name) {
    pthread_setname_np(pthread_self(), name);
}

} // namespace

CompressedPacketStreamer::CompressedPacketStreamer(const QString& serverHostName, quint64 port,
                                                   int serverType, int compressionType,
                                                   const QString& serverPassword,
                                                   const QString& serverMountPoint, quint64 streamingBitRate,
                                                   bool autoReconnect, SourceFormat sourceFormat,
                                                   QObject* parent)
    : QObject(parent), mServerHostName(serverHostName), mServerPassword(serverPassword),
      mServerMountPoint(serverMountPoint), mServerPort(port), mStreamingBitRate(streamingBitRate),
      mServerType(serverType), mCompressionType(compressionType), mAutoReconnect(autoReconnect),
      mSourceFormat(usableFormat(sourceFormat)), mPushFormat(mSourceFormat),
      mStationName(QStringLiteral("Default Station")), mStationURL(gDefaultStationURL),
      mStationGenre(QStringLiteral("Pop")), mRawPacketArray(rawPoolSize(mSourceFormat)),
      mFreeRawPackets(rawPoolSize(mSourceFormat)),
      mServerRules{std::chrono::milliseconds(gReadNothingTimeoutMilliseconds.load()),
                   std::chrono::milliseconds(gLagLimitMilliseconds.load()),
                   std::chrono::milliseconds(gSilentPathTimeoutMilliseconds.load())} {
    // The pool owns the packets for the streamer's whole life. The two queues and the two
    // current-packet members carry bare pointers to them, so a packet must be in one place at a
    // time.
    const std::size_t poolSize = rawPoolSize(mSourceFormat);
    mRawPacketPool.reserve(poolSize);
    for (std::size_t index = 0; index < poolSize; ++index) {
        mRawPacketPool.push_back(std::make_unique<RawPacket>(kRawPacketSize));
        mFreeRawPackets.push(mRawPacketPool.back().get());
    }
    // The render side starts with a packet in hand, which leaves one fewer in the free queue.
    mCurrentPacketBeingFilled = mFreeRawPackets.pop();
}

CompressedPacketStreamer::~CompressedPacketStreamer() {
    // Both threads use this object's members, so they have to be joined before the members are
    // destroyed.
    stopStreaming();
}

// MARK: main thread

void CompressedPacketStreamer::startStreaming() {
    // A thread that has finished stays joinable until it is joined, and assigning a new one over
    // it would terminate the program.
    if (mStreamingThread.joinable()) {
        if (mIsStreamingThreadRunning)
            return;
        // Without automatic reconnection the network thread ends with its connection: start afresh.
        stopStreaming();
    }
    // A request left by the previous run's encoder would otherwise close the new connection at
    // once.
    mCloseRequested = false;
    {
        std::lock_guard lock(mWaitLock);
        mEncodingThreadShouldRun = true;
        mStreamingThreadShouldRun = true;
    }
    // Set before the thread exists: the thread clears it as its last act, and setting it
    // afterwards could overwrite that and leave a finished thread looking alive.
    mIsStreamingThreadRunning = true;
    mStreamingThread = std::thread(&CompressedPacketStreamer::streamingThread, this);
}

// Blocks until both threads have ended. A second call finds nothing to join and returns, which
// lets the destructor call it in any state.
void CompressedPacketStreamer::stopStreaming() {
    {
        // The flags change under the lock that waiters hold while testing them. Otherwise the
        // notification could fall between a waiter's test and its sleep, and the join would last
        // as long as the reconnection delay.
        std::lock_guard lock(mWaitLock);
        mEncodingThreadShouldRun = false;
        mStreamingThreadShouldRun = false;
    }
    mWaitCondition.notify_all();
    if (mStreamingThread.joinable())
        mStreamingThread.join();
    // The network thread no longer touches the encoder's thread object.
    if (mEncodingThread.joinable())
        mEncodingThread.join();
}

// The texts are stored before the flag is raised, and the network thread clears the flag before it
// reads them. A change during sending therefore raises the flag again, while several quick changes
// may end in one request with the latest texts.
void CompressedPacketStreamer::pushSongInfoWithArtist(const QString& artist, const QString& title) {
    {
        std::lock_guard lock(mSettingsLock);
        mLastArtist = artist;
        mLastTitle = title;
    }
    mSongUpdateRequested = true;
}

QString CompressedPacketStreamer::lastArtist() const {
    std::lock_guard lock(mSettingsLock);
    return mLastArtist;
}

QString CompressedPacketStreamer::lastTitle() const {
    std::lock_guard lock(mSettingsLock);
    return mLastTitle;
}

// The login text is built once for a connection, so a new name reaches the login at the next one;
// a song update takes the name that is current when it is built.
void CompressedPacketStreamer::setStationName(const QString& name) {
    std::lock_guard lock(mSettingsLock);
    mStationName = name.isEmpty() ? QStringLiteral("Default Station Name") : name;
}

QString CompressedPacketStreamer::stationName() const {
    std::lock_guard lock(mSettingsLock);
    return mStationName;
}

void CompressedPacketStreamer::setStationGenre(const QString& genre) {
    std::lock_guard lock(mSettingsLock);
    mStationGenre = genre.isEmpty() ? QStringLiteral("Pop") : genre;
}

QString CompressedPacketStreamer::stationGenre() const {
    std::lock_guard lock(mSettingsLock);
    return mStationGenre;
}

void CompressedPacketStreamer::setStationURL(const QString& url) {
    std::lock_guard lock(mSettingsLock);
    mStationURL = url.isEmpty() ? gDefaultStationURL : url;
}

QString CompressedPacketStreamer::stationURL() const {
    std::lock_guard lock(mSettingsLock);
    return mStationURL;
}

void CompressedPacketStreamer::setStationDescription(const QString& description) {
    std::lock_guard lock(mSettingsLock);
    mStationDescription = description.isNull() ? QString(QLatin1String("")) : description;
}

QString CompressedPacketStreamer::stationDescription() const {
    std::lock_guard lock(mSettingsLock);
    return mStationDescription;
}

// A snapshot: the encoder and network threads may change the count as soon as the lock is
// released.
std::size_t CompressedPacketStreamer::queuedCompressedPacketCount() const {
    std::lock_guard lock(mCompressedPacketsLock);
    return mCompressedPackets.size();
}

QString CompressedPacketStreamer::URLEncodedString(const QString& text) {
    return StreamingServerRequests::URLEncodedString(text);
}

QString CompressedPacketStreamer::defaultStationURL() {
    return gDefaultStationURL;
}

// Reaches streamers constructed later and those that are given an empty URL later; a URL already
// stored in a streamer stays.
void CompressedPacketStreamer::setDefaultStationURL(const QString& url) {
    gDefaultStationURL = url;
}

void CompressedPacketStreamer::setServerRulesForTesting(ServerRules rules) {
    gReadNothingTimeoutMilliseconds.store(rules.readNothingTimeout.count());
    gLagLimitMilliseconds.store(rules.lagLimit.count());
    gSilentPathTimeoutMilliseconds.store(rules.silentPathTimeout.count());
}

void CompressedPacketStreamer::setPushTapForTesting(PushTap tap) {
    gPushTap.store(tap, std::memory_order_release);
}

// MARK: render thread

bool CompressedPacketStreamer::acceptsSamples() const {
    // Needs both an accepted login and a running encoder, otherwise samples would pile up unread.
    // The acquiring loads pair with the releasing stores in loginAccepted and encodingThread, so
    // whoever sees true also sees the queue as the encoder left it.
    return mIsReadyToStream.load(std::memory_order_acquire) &&
           mIsEncodingThreadRunning.load(std::memory_order_acquire);
}

// The bytes are stored as they come, so they must be interleaved floats in the format last given
// to setSourceFormat: the packets are labelled with that format.
void CompressedPacketStreamer::pushAudioBuffer(const void* bytes, std::uint64_t sizeInBytes) {
    if (!acceptsSamples() || !bytes)
        return;
    writeIntoRawPackets(static_cast<const std::uint8_t*>(bytes), sizeInBytes);
}

void CompressedPacketStreamer::pushAudioBuffers(const float* left, const float* right,
                                                std::uint32_t numberOfFrames) {
    if (!acceptsSamples() || !left || !right)
        return;
    if (const PushTap tap = gPushTap.load(std::memory_order_acquire))
        tap(this, left, right, numberOfFrames);
    // Interleaving goes through a small array on the stack, 256 * 2 * 4 = 2048 bytes, so the
    // render thread allocates nothing. A call with 600 frames is written as 256, 256 and 88.
    constexpr std::uint32_t kSliceFrames = 256;
    float interleaved[kSliceFrames * 2];
    const bool stereo = mPushFormat.channelsPerFrame == 2;
    for (std::uint32_t done = 0; done < numberOfFrames;) {
        const std::uint32_t count = std::min(kSliceFrames, numberOfFrames - done);
        std::uint64_t bytes;
        if (stereo) {
            for (std::uint32_t frame = 0; frame < count; ++frame) {
                interleaved[2 * frame] = left[done + frame];
                interleaved[2 * frame + 1] = right[done + frame];
            }
            bytes = std::uint64_t(count) * 2 * sizeof(float);
        } else {
            // With one channel the left samples are used alone and the right ones are not mixed
            // in, although the right pointer must still be given.
            std::memcpy(interleaved, left + done, count * sizeof(float));
            bytes = std::uint64_t(count) * sizeof(float);
        }
        writeIntoRawPackets(reinterpret_cast<const std::uint8_t*>(interleaved), bytes);
        done += count;
    }
}

// Uses the packet being filled without a lock, so it must not run at the same time as a push.
void CompressedPacketStreamer::setSourceFormat(SourceFormat format) {
    // Cleaned before the comparison, so that a request for six channels counts as no change when
    // two are already in use.
    format = usableFormat(format);
    if (format.sampleRate == mPushFormat.sampleRate &&
        format.channelsPerFrame == mPushFormat.channelsPerFrame)
        return;
    // The packet begun in the old format is closed with silence: a packet holds one format.
    RawPacket* packet = mCurrentPacketBeingFilled;
    // Only audio of the current connection is worth finishing. A packet that is empty or left from
    // an ended connection is rewound and used again instead.
    if (packet && packet->writePosition() > 0 &&
        packet->generation() == mConnectionGeneration.load(std::memory_order_acquire)) {
        static const std::uint8_t silence[4096] = {};
        // The silence goes in pieces of at most 4096 bytes until the packet is full, as the filled
        // queue otherwise receives full packets too.
        while (packet->bytesAvailableForWriting() > 0)
            packet->writeBytes(silence,
                               std::min<std::uint64_t>(sizeof silence, packet->bytesAvailableForWriting()));
        mRawPacketArray.push(packet);
        // Once pushed, the packet belongs to the encoder thread; keeping the pointer would let
        // both threads use it.
        mCurrentPacketBeingFilled = nullptr;
    } else if (packet) {
        // At write position 0 the next write labels the packet anew, now with the new format.
        packet->resetWritePosition();
    }
    mPushFormat = format;
}

// Spreads the bytes over as many raw packets as needed and never waits: when no packet is free,
// the rest of the input is lost.
void CompressedPacketStreamer::writeIntoRawPackets(const std::uint8_t* bytes, std::uint64_t size) {
    // Read once for the whole call. If the connection closes meanwhile, the packets keep the old
    // number and the encoder drops them.
    const std::uint32_t generation = mConnectionGeneration.load(std::memory_order_acquire);
    while (size > 0) {
        RawPacket* packet = mCurrentPacketBeingFilled;
        if (!packet) {
            // Every packet is waiting for the encoder: drop rather than wait.
            packet = mFreeRawPackets.pop();
            if (!packet)
                return;
            // The render side rewinds the write position and the encoder the read position, so
            // each is touched by one thread.
            packet->resetWritePosition();
            packet->setGeneration(generation);
            mCurrentPacketBeingFilled = packet;
        } else if (packet->generation() != generation) {
            // The packet was begun for a connection that has ended: its samples are overwritten in
            // place rather than sent to the encoder.
            packet->resetWritePosition();
            packet->setGeneration(generation);
        }
        // The label is set with the first byte and holds for the whole packet; setSourceFormat
        // makes sure that no packet changes format halfway.
        if (packet->writePosition() == 0)
            packet->setFormat(mPushFormat.sampleRate, mPushFormat.channelsPerFrame);
        // Takes as much as fits. With 100 bytes left, a write of 2048 stores 100 here, queues the
        // packet and goes on with 1948 in the next.
        const std::uint64_t written = packet->writeBytes(bytes, size);
        bytes += written;
        size -= written;
        if (packet->bytesAvailableForWriting() == 0) {
            // The queue holds the whole pool, so this never fails.
            mRawPacketArray.push(packet);
            mCurrentPacketBeingFilled = nullptr;
        }
    }
}

// MARK: encoder thread

void CompressedPacketStreamer::recycleRawPacket(RawPacket* packet) {
    // The caller must drop its own pointer or replace it: after the push the render thread may
    // take the packet and write into it.
    packet->resetReadPosition();
    mFreeRawPackets.push(packet);
}

// Brings the encoder to the current connection's generation by returning the older packets to the
// pool. It runs at every turn of the encoder loop and leaves at once while nothing has changed and
// the connection is up.
void CompressedPacketStreamer::discardStaleRawPackets() {
    const std::uint32_t generation = mConnectionGeneration.load(std::memory_order_acquire);
    // While disconnected, a push that raced with the close may still arrive: keep clearing.
    if (generation == mEncoderGeneration && mIsReadyToStream.load(std::memory_order_acquire))
        return;
    mEncoderGeneration = generation;
    // A packet partly read when the connection closed would start the next stream with old sound.
    if (mCurrentPacketBeingRead && mCurrentPacketBeingRead->generation() != generation) {
        recycleRawPacket(mCurrentPacketBeingRead);
        mCurrentPacketBeingRead = nullptr;
    }
    // What is queued behind a current packet is current too, so there is nothing more to clear.
    if (mCurrentPacketBeingRead)
        return;
    // Packets are queued in generation order: the first current one ends the stale run.
    while (RawPacket* packet = mRawPacketArray.pop()) {
        // This packet has already left the queue, so it is kept as the one being read; otherwise
        // its samples would be lost.
        if (packet->generation() == generation) {
            mCurrentPacketBeingRead = packet;
            break;
        }
        recycleRawPacket(packet);
    }
}

// The encoder's input callback. It hands out a pointer into the raw packet without copying, and
// the packet is recycled at the earliest by a later call or by discardStaleRawPackets. Returning 0
// means that no frames can be had now: the queue is empty, or the next samples have another
// format.
std::uint32_t CompressedPacketStreamer::readFramesFromRawPackets(const float** frames,
                                                                 std::uint32_t maximumFrames) {
    const std::uint64_t bytesPerFrame = mEncoderFormat.channelsPerFrame * sizeof(float);
    for (;;) {
        if (!mCurrentPacketBeingRead || mCurrentPacketBeingRead->bytesAvailableForReading() == 0) {
            if (mCurrentPacketBeingRead)
                recycleRawPacket(mCurrentPacketBeingRead);
            mCurrentPacketBeingRead = mRawPacketArray.pop();
            if (!mCurrentPacketBeingRead)
                return 0;
            // A close may happen in the middle of an encoder turn. Packets of any generation but
            // the encoder's own are dropped, so one encoded packet does not mix two connections.
            if (mCurrentPacketBeingRead->generation() != mEncoderGeneration) {
                recycleRawPacket(mCurrentPacketBeingRead);
                mCurrentPacketBeingRead = nullptr;
                continue;
            }
        }
        // The packet stays the current one, so nothing of it is lost: encodingThread reads the new
        // format from it and builds the next encoder.
        if (mCurrentPacketBeingRead->sampleRate() != mEncoderFormat.sampleRate ||
            mCurrentPacketBeingRead->channelsPerFrame() != mEncoderFormat.channelsPerFrame) {
            // Samples of another format: the encoder is made again for them first.
            mEncoderFormatChangeWaits = true;
            return 0;
        }
        const std::uint8_t* bytes = nullptr;
        // Asks for whole frames. A stereo frame is 8 bytes, so 1024 frames ask for 8192; if the
        // packet has 4096 left, the encoder gets 512 frames and calls again for more.
        const std::uint64_t count = mCurrentPacketBeingRead->readBytes(&bytes, maximumFrames * bytesPerFrame);
        // Less than one frame left at the end of a packet cannot be encoded, so the loop goes on
        // to the next packet.
        if (count < bytesPerFrame)
            continue;
        *frames = reinterpret_cast<const float*>(bytes);
        return std::uint32_t(count / bytesPerFrame);
    }
}

// Called on the encoder thread, while the delegate is called on the thread this object lives in.
void CompressedPacketStreamer::setIsStreamingAudioPackets(bool streaming) {
    systemLog(streaming ? QStringLiteral("Started Streaming Audio to Server")
                        : QStringLiteral("Stopped Streaming Audio to Server"));
    mIsStreamingAudioPackets = streaming;
    // Queued on this object: a report still pending when the streamer goes away is dropped with it.
    QMetaObject::invokeMethod(
        this,
        [this, streaming] {
            // Looked at when the report is delivered, not when it was queued, since the delegate
            // may have gone in between.
            if (!mDelegate)
                return;
            if (streaming)
                mDelegate->streamingAudioToServerStarted();
            else
                mDelegate->streamingAudioToServerStopped();
        },
        Qt::QueuedConnection);
}

// Runs from an accepted login until streaming stops, the queue overflows or no encoder can be
// made. It outlives a lost connection: a higher generation tells it to start afresh for the next
// one.
void CompressedPacketStreamer::encodingThread() {
    nameThread("stream-encoder");
    int status = 0;
    std::unique_ptr<AACPacketEncoder> encoder = AACPacketEncoder::create(
        mSourceFormat.sampleRate, int(mSourceFormat.channelsPerFrame), mStreamingBitRate, &status);
    // The running flag was never set, so the render thread keeps dropping samples, and the ended
    // flag lets the next accepted login try again.
    if (!encoder) {
        systemLog(QStringLiteral("Could not create an AudioConverter (err = %1)").arg(status));
        systemLog(QStringLiteral("Could not create an audio converter for the AAC+ encoding!"));
        setIsStreamingAudioPackets(false);
        mEncoderHasEnded = true;
        return;
    }

    // Begins with the format given at construction. If the render thread has changed it since, the
    // first packet carries the other format and has the encoder rebuilt.
    mEncoderFormat = mSourceFormat;
    mEncoderFormatChangeWaits = false;
    // Nothing is pushed while no encoder runs: whatever is queued was left by an earlier one.
    mEncoderGeneration = mConnectionGeneration.load(std::memory_order_acquire);
    while (RawPacket* packet = mRawPacketArray.pop())
        recycleRawPacket(packet);

    // Set after the queue has been emptied, because from here on the render thread may push.
    mIsEncodingThreadRunning.store(true, std::memory_order_release);
    const AACPacketEncoder::InputProvider input = [this](const float** frames, std::uint32_t maximumFrames) {
        return readFramesFromRawPackets(frames, maximumFrames);
    };
    std::vector<std::uint8_t> packet(kEncodedPacketBufferSize);
    while (mEncodingThreadShouldRun) {
        // Audio counts as streaming while the network thread has taken a batch within the last
        // second: 0.4 seconds ago is streaming, 1.2 seconds ago is not. The delegate hears only of
        // changes.
        const bool streaming = monotonicSeconds() - mLastSentPacketTimestamp.load() < 1.0;
        if (streaming != mIsStreamingAudioPackets.load())
            setIsStreamingAudioPackets(streaming);

        // A changed generation means that the samples still buffered inside the encoder are from
        // the old connection, so they are thrown away too.
        const std::uint32_t generationBefore = mEncoderGeneration;
        discardStaleRawPackets();
        if (mEncoderGeneration != generationBefore)
            encoder->discardBufferedInput();

        // Down to the packets it waits for, however long this turn's sleep was: a busy machine that wakes
        // the thread late must not leave it encoding slower than real time.
        bool encodeMore = true;
        bool tooManyQueued = false;
        while (encodeMore && mEncodingThreadShouldRun &&
               mRawPacketArray.count() >= kRawPacketsBeforeEncoding) {
            // Set again only after a packet was made or the encoder was replaced. An error or a
            // lack of input thus ends the turn instead of spinning until more samples come.
            encodeMore = false;
            const int size = encoder->encodePacket(input, packet.data(), packet.size());
            if (size > 0) {
                std::size_t queued;
                {
                    // A packet encoded across a close belongs to the old connection.
                    std::lock_guard lock(mCompressedPacketsLock);
                    // A relaxed load is enough, since the counter is raised under this same lock:
                    // the packet is either queued before the close clears the list, or refused
                    // here.
                    if (mConnectionGeneration.load(std::memory_order_relaxed) == mEncoderGeneration) {
                        mCompressedPackets.emplace_back(packet.data(), std::uint64_t(size));
                        // The header is counted although the network thread adds it later, so that
                        // this total can be compared with the bytes the server takes from the
                        // connection.
                        mBytesProduced += size + (mCompressionType == 0 ? ADTSHeader::kSize : 0);
                    }
                    queued = mCompressedPackets.size();
                }
                // The socket belongs to the network thread, so the encoder asks for the close and
                // ends itself. The next accepted login starts a new encoder.
                if (queued >= kMaximumQueuedCompressedPackets) {
                    tooManyQueued = true;
                    mCloseRequested = true;
                    break;
                }
                encodeMore = true;
            } else if (size < 0) {
                systemLog(QStringLiteral("Compressed packet encoding error (%1)").arg(size));
            } else if (std::exchange(mEncoderFormatChangeWaits, false) && mCurrentPacketBeingRead) {
                // What the old format left in the encoder is a fraction of a packet of the outage's silence.
                const SourceFormat next{mCurrentPacketBeingRead->sampleRate(),
                                        mCurrentPacketBeingRead->channelsPerFrame()};
                // The encoder is built for the packet that waits in mCurrentPacketBeingRead, and
                // replacing the old one releases it.
                encoder = AACPacketEncoder::create(next.sampleRate, int(next.channelsPerFrame),
                                                   mStreamingBitRate, &status);
                if (!encoder) {
                    systemLog(QStringLiteral("Could not create an AudioConverter (err = %1)").arg(status));
                    break;
                }
                // From now on the waiting packet passes the format test in
                // readFramesFromRawPackets, so the loop can go straight on with it.
                mEncoderFormat = next;
                encodeMore = true;
            }
        }
        if (tooManyQueued || !encoder)
            break;
        waitWhileRunning(10ms, mEncodingThreadShouldRun);
    }

    // The render thread is turned away first, and only then are the encoder and its packet
    // released.
    mIsEncodingThreadRunning.store(false, std::memory_order_release);
    setIsStreamingAudioPackets(false);
    encoder.reset();
    // Goes back to the pool, which would otherwise lose a packet with each encoder. Those still
    // queued are recycled when the next encoder starts.
    if (mCurrentPacketBeingRead) {
        recycleRawPacket(mCurrentPacketBeingRead);
        mCurrentPacketBeingRead = nullptr;
    }
    // Comes last: startEncoder joins the thread once this is set, and the network thread should
    // not be held up by that join.
    mEncoderHasEnded = true;
}

// MARK: network thread

bool CompressedPacketStreamer::waitWhileRunning(std::chrono::milliseconds duration,
                                                const std::atomic<bool>& runFlag) {
    // True when the full time has passed, false as soon as the flag is cleared, even if that
    // happened before the call. Both threads wait on the same condition, each with its own flag.
    std::unique_lock lock(mWaitLock);
    return !mWaitCondition.wait_for(lock, duration, [&runFlag] { return !runFlag.load(); });
}

// The loop that owns the socket. It handles events, enforces the time limits and then either
// sends, reconnects or ends; a close on the way shows up below as neither ready nor trying to
// connect.
void CompressedPacketStreamer::streamingThread() {
    nameThread("stream-network");
    openStreams();
    while (mStreamingThreadShouldRun) {
        runLoop(10ms);
        if (mSocket.connectHasTimedOut()) {
            systemLog(QStringLiteral("NSStreamEventErrorOccurred: the server did not answer in time"));
            closeStreams();
        }
        // An answer that never comes, or trickles without ending its line, holds no connection for good.
        if (mLoginIsSent && !mIsReadyToStream &&
            std::chrono::steady_clock::now() - mLoginSentAt > kLoginAnswerTimeout) {
            systemLog(
                QStringLiteral("NSStreamEventErrorOccurred: the server did not accept the login in time"));
            closeStreams();
        }
        // The exchange clears the request as it reads it, so one overflow closes one connection.
        if (mCloseRequested.exchange(false)) {
            systemLog(QStringLiteral("NSStreamEventErrorOccurred: %1 encoded packets wait to be sent")
                          .arg(qulonglong(kMaximumQueuedCompressedPackets)));
            closeStreams(Close::Abortive);
        }
        checkProgress();
        // Packets encoded since the poll are sent here without waiting for the next socket event.
        // During connection and login the call returns without sending.
        if (mIsReadyToStream || mTryingToConnect) {
            sendCompressedPacketIfSpaceAvailable();
        } else if (mAutoReconnect) {
            systemLog(QStringLiteral("Reconnecting in 5 seconds..."));
            // stopStreaming cuts this wait short, in which case no new connection is opened.
            if (!waitWhileRunning(kReconnectDelay, mStreamingThreadShouldRun))
                break;
            openStreams();
        } else {
            mStreamingThreadShouldRun = false;
        }
        waitWhileRunning(10ms, mStreamingThreadShouldRun);
    }
    // Runs even if the connection is already closed. The encoder thread may still be alive here;
    // stopStreaming joins it later.
    closeStreams();
    mAdminRequests.clear();
    // Cleared last, because startStreaming takes false to mean that the thread can be joined
    // without a wait.
    mIsStreamingThreadRunning = false;
}

void CompressedPacketStreamer::openStreams() {
    systemLog(QStringLiteral("Opening Connection to Streaming Server..."));
    // Keeps the loop from taking the time until the login is accepted for a lost connection. Only
    // closeStreams clears it.
    mTryingToConnect = true;
    // A SHOUTcast version 1 server takes the source on the port after its public one: for 8000 the
    // stream goes to 8001, while song updates still go to 8000.
    const quint64 port = mServerType == SHOUTcastVersion1 ? mServerPort + 1 : mServerPort;
    // The range is tested before the value is narrowed to 16 bits, where 65536 would turn into 0.
    if (port > 65535 || !mSocket.open(mServerHostName, std::uint16_t(port), &mStreamingThreadShouldRun)) {
        systemLog(QStringLiteral("NSStreamEventErrorOccurred: %1")
                      .arg(port > 65535 ? QStringLiteral("Invalid port") : mSocket.errorString()));
        closeStreams();
    }
}

// Returns all state of the connection to its start, so that openStreams can follow at once.
// Callers must look at the socket or the flags again afterwards, as several handlers close it
// midway.
void CompressedPacketStreamer::closeStreams(Close close) {
    systemLog(close == Close::Abortive ? QStringLiteral("Closing Connection to Server (reset)")
                                       : QStringLiteral("Closing Connection to Server"));
    mTryingToConnect = false;
    mLoginIsSent = false;
    // Cleared before the generation is raised: new pushes are turned away, and one already under
    // way carries the old number.
    mIsReadyToStream = false;
    {
        // The encoder empties the raw queue and the render thread starts a fresh packet.
        std::lock_guard lock(mCompressedPacketsLock);
        mCompressedPackets.clear();
        mBytesProduced = 0;
        mBytesTaken = 0;
        mConnectionGeneration.fetch_add(1, std::memory_order_acq_rel);
    }
    // An empty text makes writeLogin build a new one from the settings of that moment.
    mLoginText.clear();
    mLoginWritten = 0;
    mReply.clear();
    mReplyAnswered = false;
    mStreamingBufferLength = 0;
    mStreamingBufferWritten = 0;
    mBatchWaitsSince.reset();
    // A negative mark means that no measurement has begun; the next check only takes its starting
    // values.
    mReadMark = -1;
    if (close == Close::Abortive)
        mSocket.abort();
    else
        mSocket.close();
}

// Judges whether the server keeps up, at most every 200 ms. It compares the bytes encoded with the
// bytes the server has read, and closes the connection for a silent path, for hardly any reading
// over a recent span, or for too large a lag in all.
void CompressedPacketStreamer::checkProgress() {
    if (!mIsReadyToStream || !mSocket.isConnected())
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now < mNextProgressCheck)
        return;
    mNextProgressCheck = now + kProgressCheckInterval;
    // Acknowledged bytes plus the peer's free window show how far the server has read. With 10000
    // acknowledged and a window of 5000 the mark is 15000. If 3000 more arrive unread, the window
    // falls to 2000 and the mark stays; if the server then reads 2000, the window grows to 4000
    // and the mark moves to 17000.
    platform::TcpTraffic::Connection counters;
    if (!platform::TcpTraffic::countersOf(mSocket.descriptor(), counters))
        return; // no counters: the queue's bound still drops a server that takes nothing
    // Without the window, what the server's kernel acknowledged is all there is to go by.
    const std::int64_t readMark = counters.acknowledged + std::max<qint64>(counters.peerWindow, 0);
    std::int64_t produced;
    {
        std::lock_guard lock(mCompressedPacketsLock);
        produced = mBytesProduced;
    }
    // The first check of a connection has nothing to compare with, so it records where both counts
    // stand and starts with no lag.
    if (mReadMark < 0) {
        mReadMark = readMark;
        mReadMarkAt = now;
        mRecentProgress.clear();
        mProducedMark = produced;
        mLagBytes = 0;
        mBehindSince = now;
        mReadWhileBehind = 0;
        mProducedWhileBehind = 0;
        return;
    }
    // A window never shrinks: the mark only moves on.
    const std::int64_t read = std::max<std::int64_t>(readMark - mReadMark, 0);
    mReadMark += read;
    // Counts what was encoded, whether or not it has been written to the socket, so packets that
    // pile up in the queue count as lag as well.
    const std::int64_t given = produced - mProducedMark;
    mProducedMark = produced;
    const auto interval = now - mReadMarkAt;
    mReadMarkAt = now;
    const auto seconds = [](auto duration) { return std::chrono::duration<double>(duration).count(); };

    // The marks have already moved on above, so leaving here keeps this interval out of the lag
    // and out of the recent history.
    if (counters.timeoutRetransmissions > 0) {
        // The path carries nothing: the server's reading is not judged on this time, and what it is given
        // meanwhile is not held against it. When the path is back, what it takes at once clears it.
        const std::chrono::milliseconds silent(counters.sinceAcknowledgement);
        if (silent >= mServerRules.silentPathTimeout) {
            systemLog(QStringLiteral("NSStreamEventErrorOccurred: the path to the server carried nothing "
                                     "(nothing acknowledged for %1 s)")
                          .arg(seconds(silent), 0, 'f', 1));
            closeStreams(Close::Abortive);
        }
        return;
    }

    // A sliding record of the last checks, kept so that a long good start cannot hide a server
    // that has just stopped reading.
    mRecentProgress.push_back(Progress{interval, read, given});
    std::chrono::steady_clock::duration recently{};
    std::int64_t recentlyRead = 0;
    std::int64_t recentlyGiven = 0;
    for (const Progress& progress : mRecentProgress) {
        recently += progress.interval;
        recentlyRead += progress.read;
        recentlyGiven += progress.given;
    }
    // The oldest entry goes only if the others still cover the timeout. With a timeout of 2
    // seconds and checks every 200 ms, about ten entries remain.
    while (mRecentProgress.size() > 1 &&
           recently - mRecentProgress.front().interval >= mServerRules.readNothingTimeout) {
        recently -= mRecentProgress.front().interval;
        recentlyRead -= mRecentProgress.front().read;
        recentlyGiven -= mRecentProgress.front().given;
        mRecentProgress.pop_front();
    }
    // Reading ahead of the stream, as far as its buffer reaches, earns no credit for later.
    mLagBytes = std::max<std::int64_t>(mLagBytes + given - read, 0);
    // What is on its way to the server is not behind: on a long round trip that is a second of audio.
    const std::int64_t behind = std::max<std::int64_t>(mLagBytes - counters.inFlight, 0);
    // Suppose the lag is 2000 bytes. With 2500 in flight nothing is behind and the period starts
    // again; with 1500 in flight 500 are behind and the period goes on.
    if (behind == 0) {
        mBehindSince = now;
        mReadWhileBehind = 0;
        mProducedWhileBehind = 0;
        return;
    }
    mReadWhileBehind += read;
    mProducedWhileBehind += given;
    // The bit rate turns bytes into seconds of audio: 128000 bits are 16000 bytes a second, so
    // 48000 bytes behind are 3 seconds. The lower bound of 1 avoids a division by zero.
    const double bytesPerSecond = std::max(1.0, double(mStreamingBitRate) / 8.0);
    const double secondsBehind = double(behind) / bytesPerSecond;
    // A whole of 0 is taken as 1, so that the log line can be made even when nothing was given.
    const auto share = [](std::int64_t part, std::int64_t whole) {
        return 100.0 * double(part) / double(std::max<std::int64_t>(whole, 1));
    };
    // Catches a server that has almost stopped, before the lag limit is reached. It needs a full
    // span of history, a second of lag, and less than a quarter read: of 160000 bytes given, 30000
    // read closes the connection and 40000 does not.
    if (secondsBehind >= 1.0 && recently >= mServerRules.readNothingTimeout &&
        recentlyRead * 4 < recentlyGiven) {
        systemLog(QStringLiteral("NSStreamEventErrorOccurred: the server read next to nothing for %1 s (it "
                                 "read %2 % of what it was sent)")
                      .arg(seconds(recently), 0, 'f', 1)
                      .arg(share(recentlyRead, recentlyGiven), 0, 'f', 0));
        closeStreams(Close::Abortive);
    } else if (secondsBehind >= seconds(mServerRules.lagLimit)) {
        // Reached by a server that does read, but too slowly: given 16000 bytes a second and
        // reading 15000, it falls one more second behind every 16 seconds.
        systemLog(
            QStringLiteral("NSStreamEventErrorOccurred: the server fell %1 s of audio behind the stream "
                           "(it read %2 % of what it was sent over the last %3 s)")
                .arg(secondsBehind, 0, 'f', 1)
                .arg(share(mReadWhileBehind, mProducedWhileBehind), 0, 'f', 0)
                .arg(seconds(now - mBehindSince), 0, 'f', 1));
        closeStreams(Close::Abortive);
    }
}

// One turn of the network thread: waits for events on the source connection and on the song-update
// requests, handles them, and then looks whether a song update is due.
void CompressedPacketStreamer::runLoop(std::chrono::milliseconds duration) {
    std::vector<pollfd> descriptors;
    descriptors.reserve(1 + mAdminRequests.size());
    const bool sourceOpen = mSocket.isOpen();
    if (sourceOpen) {
        // Writing is asked for only while there is something to write. An idle socket is nearly
        // always writable, so poll would otherwise return at once and the loop would run without
        // rest.
        bool wantWrite = !mLoginIsSent && !mIsReadyToStream;
        if (mIsReadyToStream) {
            std::lock_guard lock(mCompressedPacketsLock);
            // The rest of a batch counts as well as queued packets, since the queue may be empty
            // while the buffer is half sent.
            wantWrite = mStreamingBufferWritten < mStreamingBufferLength || !mCompressedPackets.empty();
        }
        descriptors.push_back({mSocket.descriptor(), mSocket.pollEvents(wantWrite), 0});
    }
    for (const auto& request : mAdminRequests)
        descriptors.push_back({request->socket.descriptor(),
                               request->socket.pollEvents(request->written < request->bytes.size()), 0});

    if (::poll(descriptors.data(), nfds_t(descriptors.size()), int(duration.count())) < 0)
        return;

    // Handling the source's events may start another request: only those polled are looked at.
    const std::size_t polledRequests = mAdminRequests.size();
    // Walks the descriptors in the order in which they were added, the source first if it was
    // open. That is why sourceOpen was stored: the handler may close the socket.
    std::size_t index = 0;
    if (sourceOpen)
        handleSourceEvents(mSocket.eventsForPollResult(descriptors[index++].revents));

    const auto now = std::chrono::steady_clock::now();
    for (std::size_t requestIndex = 0; requestIndex < polledRequests; ++requestIndex) {
        std::unique_ptr<AdminRequest>& request = mAdminRequests[requestIndex];
        const int events = request->socket.eventsForPollResult(descriptors[index++].revents);
        // The deadline covers connecting, sending and waiting for the answer, so a server that
        // stays silent cannot keep a request forever.
        bool done = now >= request->deadline ||
                    (events & (StreamingSocket::ErrorOccurred | StreamingSocket::EndEncountered));
        if (!done && (events & StreamingSocket::Writable) && request->written < request->bytes.size()) {
            const std::int64_t written = request->socket.write(request->bytes.constData() + request->written,
                                                               request->bytes.size() - request->written);
            if (written > 0)
                request->written += written;
            else if (written != StreamingSocket::kWouldBlock)
                done = true;
        }
        if (!done && (events & StreamingSocket::Readable)) {
            // The answer is not needed; read it away until the server closes.
            char discard[1024];
            const std::int64_t count = request->socket.read(discard, sizeof discard);
            // Zero means that the server has closed and -1 that reading failed; after any other
            // result the request is polled again.
            done = count == 0 || count == -1;
        }
        // Only emptied here, so that the positions of the later requests still match their
        // descriptors; the empty places are removed after the loop.
        if (done)
            request.reset();
    }
    std::erase(mAdminRequests, nullptr);

    // A new request replaces a waiting retry, which would send the same current texts. This stands
    // after the loop because it may add to mAdminRequests, and growing the vector would invalidate
    // the loop's reference.
    if (mSongUpdateRequested.exchange(false)) {
        mSongUpdateRetryTime.reset();
        sendArtistAndTitle();
    } else if (mSongUpdateRetryTime && std::chrono::steady_clock::now() >= *mSongUpdateRetryTime) {
        mSongUpdateRetryTime.reset();
        sendArtistAndTitle();
    }
}

// Reading comes before the end of the stream, so that an answer sent just before the server closes
// is still seen. Each later step asks whether the socket is open, since the step before may have
// closed it.
void CompressedPacketStreamer::handleSourceEvents(int events) {
    if (events & StreamingSocket::ErrorOccurred) {
        systemLog(QStringLiteral("NSStreamEventErrorOccurred: %1").arg(mSocket.errorString()));
        closeStreams();
        return;
    }
    if (events & StreamingSocket::Writable) {
        if (!mIsReadyToStream && !mLoginIsSent)
            writeLogin();
        else if (mIsReadyToStream)
            sendCompressedPacketIfSpaceAvailable();
    }
    if (mSocket.isOpen() && (events & StreamingSocket::Readable))
        handleBytesAvailable();
    if (mSocket.isOpen() && (events & StreamingSocket::EndEncountered)) {
        systemLog(QStringLiteral("NSStreamEventEndEncountered: %1").arg(mSocket.errorString()));
        closeStreams();
    }
}

void CompressedPacketStreamer::writeLogin() {
    // Built once for a connection: after a partial write the rest must come from the same text,
    // even if the settings have changed meanwhile.
    if (mLoginText.isEmpty()) {
        StreamingServerRequests::Login login;
        {
            std::lock_guard lock(mSettingsLock);
            login.stationName = mStationName;
            login.stationURL = mStationURL;
            login.stationGenre = mStationGenre;
            login.stationDescription = mStationDescription;
        }
        login.password = mServerPassword;
        login.mountPoint = mServerMountPoint;
        login.bitRate = mStreamingBitRate;
        login.compressionType = mCompressionType;
        mLoginText = StreamingServerRequests::loginText(mServerType, login);
        mLoginWritten = 0;
    }
    // If the socket takes 180 of 300 bytes and then would block, the next writable event goes on
    // at byte 180.
    while (mLoginWritten < mLoginText.size()) {
        const std::int64_t written =
            mSocket.write(mLoginText.constData() + mLoginWritten, mLoginText.size() - mLoginWritten);
        if (written == StreamingSocket::kWouldBlock)
            return; // the rest goes at the next chance to write
        if (written <= 0) {
            systemLog(QStringLiteral("NSStreamEventErrorOccurred: %1").arg(mSocket.errorString()));
            closeStreams();
            return;
        }
        mLoginWritten += written;
    }
    // Set after the last byte. This ends the wish to write and starts the time limit for the
    // answer.
    mLoginIsSent = true;
    mLoginSentAt = std::chrono::steady_clock::now();
}

void CompressedPacketStreamer::handleBytesAvailable() {
    char bytes[kReplyLimit];
    // Before the answer, read no further than its limit; after it, read whatever comes and ignore it.
    const qsizetype room = mReplyAnswered || mIsReadyToStream ? kReplyLimit : kReplyLimit - mReply.size();
    // The room is at least one byte: an answer that reaches the limit is marked as answered below,
    // and full reads follow. A read of no bytes would look like the end of the stream.
    const std::int64_t count = mSocket.read(bytes, room);
    if (count == StreamingSocket::kWouldBlock)
        return;
    if (count == 0) {
        systemLog(QStringLiteral("NSStreamEventEndEncountered: %1").arg(mSocket.errorString()));
        closeStreams();
        return;
    }
    if (count < 0) {
        systemLog(QStringLiteral("NSStreamEventErrorOccurred: %1").arg(mSocket.errorString()));
        closeStreams();
        return;
    }
    if (mIsReadyToStream || mReplyAnswered)
        return;

    // The server's answer may arrive in several segments: judge it once its first line is complete.
    mReply.append(bytes, qsizetype(count));
    // Without a line end the answer is judged anyway once 1024 bytes have come, so an endless line
    // cannot fill memory.
    if (!mReply.contains("\r\n") && mReply.size() < kReplyLimit)
        return;
    mReplyAnswered = true;
    const QString reply = QString::fromUtf8(mReply);
    const bool accepted = (mServerType == Icecast && reply.startsWith(QLatin1String("HTTP/1.0 200 OK"))) ||
                          (mServerType == SHOUTcastVersion1 && reply.startsWith(QLatin1String("OK2")));
    if (accepted) {
        loginAccepted();
    } else if (reply.startsWith(QLatin1String("invalid"))) {
        systemLog(QStringLiteral("Invalid Password"));
        closeStreams();
    }
    // Any other answer leaves the connection waiting until the server ends it, or the login's time is up.
}

void CompressedPacketStreamer::loginAccepted() {
    systemLog(QStringLiteral("Password Accepted"));
    mReadMark = -1; // the server rules' time starts now
    // The default time lies in the past, so the next check is due at once and takes its starting
    // values.
    mNextProgressCheck = {};
    // Opens the way for samples, together with the encoder's running flag. It must be set before
    // sendCompressedPacketIfSpaceAvailable, which does nothing without it.
    mIsReadyToStream.store(true, std::memory_order_release);
    if (mCompressionType == 0)
        startEncoder();
    // Sent after every login, since the song may have changed while there was no connection.
    sendArtistAndTitle();
    sendCompressedPacketIfSpaceAvailable();
}

void CompressedPacketStreamer::startEncoder() {
    // An encoder that ended by itself, after an overflow for example, must be joined before a new
    // thread can take its place.
    if (mEncodingThread.joinable() && mEncoderHasEnded)
        mEncodingThread.join();
    // An encoder that survived the lost connection is kept; it notices the new generation by
    // itself.
    if (mEncodingThread.joinable())
        return;
    // Cleared before the thread starts, as an encoder that fails at once sets it again.
    mEncoderHasEnded = false;
    mEncodingThread = std::thread(&CompressedPacketStreamer::encodingThread, this);
}

// Sends whole frames in batches from a fixed buffer. It is called from the loop, on writable
// events and after the login, and it returns at once if there is nothing to do.
void CompressedPacketStreamer::sendCompressedPacketIfSpaceAvailable() {
    if (!mSocket.isConnected() || !mIsReadyToStream)
        return;
    // A new batch is gathered only when the last one is fully written, so the bytes of two frames
    // cannot mix.
    if (mStreamingBufferWritten >= mStreamingBufferLength) {
        mStreamingBufferLength = 0;
        mStreamingBufferWritten = 0;
        // Held while the batch is copied and released before the socket is written, so a slow
        // socket does not block the encoder.
        std::lock_guard lock(mCompressedPacketsLock);
        const std::size_t headerSize = mCompressionType == 0 ? ADTSHeader::kSize : 0;
        if (mCompressedPackets.empty())
            return;
        const auto now = std::chrono::steady_clock::now();
        if (!mBatchWaitsSince)
            mBatchWaitsSince = now;
        // A small batch is held back until enough bytes wait or kBatchHold has passed since
        // packets were first seen waiting. The difference of the two totals is what is queued,
        // headers included.
        if (mBytesProduced - mBytesTaken < std::int64_t(kMinimumBatch) &&
            now - *mBatchWaitsSince < kBatchHold)
            return;
        mBatchWaitsSince.reset();
        while (!mCompressedPackets.empty()) {
            const CompressedPacket& packet = mCompressedPackets.front();
            const std::size_t needed = mStreamingBufferLength + headerSize + packet.size();
            // The packet that no longer fits stays at the front of the queue, so frames are
            // neither split nor reordered.
            if (needed > kStreamingBufferSize) {
                systemLog(QStringLiteral("Compressed Packet Buffer Overflow ! (%1 > %2)")
                              .arg(qulonglong(needed))
                              .arg(qulonglong(kStreamingBufferSize)));
                break;
            }
            if (headerSize)
                ADTSHeader::writeHeader(mStreamingBuffer + mStreamingBufferLength, packet.size());
            std::memcpy(mStreamingBuffer + mStreamingBufferLength + headerSize, packet.buffer(),
                        packet.size());
            mStreamingBufferLength = needed;
            mBytesTaken += std::int64_t(headerSize + packet.size());
            mCompressedPackets.pop_front();
        }
        if (mStreamingBufferLength == 0)
            return;
        // Feeds the encoder thread's test of whether audio is streaming.
        mLastSentPacketTimestamp = monotonicSeconds();
    }
    // What the socket cannot take now stays for its next chance: a frame cut short would break the stream.
    while (mStreamingBufferWritten < mStreamingBufferLength) {
        const std::int64_t written = mSocket.write(mStreamingBuffer + mStreamingBufferWritten,
                                                   mStreamingBufferLength - mStreamingBufferWritten);
        if (written == StreamingSocket::kWouldBlock)
            return;
        // The rest of the batch is given up. The connection is not closed here but in
        // handleSourceEvents, when the socket reports an error.
        if (written <= 0) {
            mStreamingBufferLength = 0;
            mStreamingBufferWritten = 0;
            return;
        }
        mStreamingBufferWritten += std::size_t(written);
    }
}

void CompressedPacketStreamer::sendArtistAndTitle() {
    QString song;
    {
        // The lock covers only the making of the text, so the calling thread's setters do not wait
        // for the network.
        std::lock_guard lock(mSettingsLock);
        song = StreamingServerRequests::songText(mLastArtist, mLastTitle, mStationName);
    }
    // The texts are read again at the retry, so a song that changes meanwhile is sent in its newer
    // form.
    if (mServerType == Icecast && !mSocket.hasSpaceAvailable()) {
        // The server only takes metadata for a mount that has its source.
        mSongUpdateRetryTime = std::chrono::steady_clock::now() + kSongUpdateRetryDelay;
        return;
    }
    const QByteArray request = StreamingServerRequests::songUpdateRequest(
        mServerType, mServerHostName, mServerPort, mServerPassword, mServerMountPoint, song);
    if (!request.isEmpty())
        startAdminRequest(request);
}

// Starts a short connection of its own beside the stream. runLoop sends the request, reads the
// answer away and drops it at the deadline.
void CompressedPacketStreamer::startAdminRequest(const QByteArray& request) {
    if (mServerPort > 65535)
        return;
    auto admin = std::make_unique<AdminRequest>();
    // A request that cannot be opened is dropped without a retry, and the stream itself is not
    // affected.
    if (!admin->socket.open(mServerHostName, std::uint16_t(mServerPort), &mStreamingThreadShouldRun))
        return;
    admin->bytes = request;
    admin->deadline = std::chrono::steady_clock::now() + kSongUpdateTimeout;
    // Polled from the next turn of runLoop on.
    mAdminRequests.push_back(std::move(admin));
}
