// The streamer against scripted servers on loopback: the exact login and song-update bytes, answers split
// across segments, refusals, reconnection after five seconds, a server that stops reading, and stopping.
#include "StreamerTestSupport.h"

#include "audio/CompressedPacketStreamer.h"
#include "audio/StreamingSocket.h"
#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <netdb.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>

using namespace std::chrono_literals;

namespace {

class DelegateRecorder : public CompressedPacketStreamerDelegate {
public:
    void streamingAudioToServerStarted() override {
        ++started;
        onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
    }
    void streamingAudioToServerStopped() override {
        ++stopped;
        onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
    }
    int started = 0;
    int stopped = 0;
    bool onMainThread = true;
};

std::unique_ptr<CompressedPacketStreamer> makeStreamer(std::uint16_t port, int serverType,
                                                       const QString& password, quint64 bitRate = 128000,
                                                       bool autoReconnect = true) {
    return std::make_unique<CompressedPacketStreamer>(
        QStringLiteral("127.0.0.1"), port, serverType, 0, password, QStringLiteral("/live.aac"), bitRate,
        autoReconnect, CompressedPacketStreamer::SourceFormat{ToneFeeder::kSampleRate, 2});
}

// An admin interface that records each request and answers it.
ScriptedServer::Script adminScript() {
    return [](int socket, ScriptedServer& server, std::size_t index) {
        if (server.readUntil(socket, index, "\r\n\r\n"))
            ScriptedServer::writeAll(socket, "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n<ok/>");
    };
}

double zeroCrossingFrequency(const std::vector<float>& samples, std::size_t skip, double rate) {
    std::size_t crossings = 0;
    for (std::size_t index = skip + 1; index < samples.size(); ++index)
        if (samples[index - 1] < 0.0f && samples[index] >= 0.0f)
            ++crossings;
    return double(crossings) * rate / double(samples.size() - skip);
}

} // namespace

TEST(CompressedPacketStreamer, SHOUTcastLoginSongUpdatesAndAudioReachTheServer) {
    const std::uint16_t base = freePortPair();
    ASSERT_NE(base, 0);
    ScriptedServer admin(base, adminScript());
    ScriptedServer source(std::uint16_t(base + 1), [](int socket, ScriptedServer& server, std::size_t index) {
        if (!server.readUntil(socket, index, "\r\n\r\n"))
            return;
        // The answer comes in two segments.
        ScriptedServer::writeAll(socket, "OK");
        std::this_thread::sleep_for(100ms);
        ScriptedServer::writeAll(socket, "2\r\nicy-caps:11\r\n\r\n");
        server.readAll(socket, index, 60s);
    });
    ASSERT_TRUE(admin.isListening() && source.isListening());

    std::mutex logLock;
    QStringList logLines;
    platform::SystemLog::setHookForTesting([&](const QString& line) {
        std::lock_guard lock(logLock);
        logLines.append(line);
    });
    DelegateRecorder delegate;
    auto streamer = makeStreamer(base, CompressedPacketStreamer::SHOUTcastVersion1, QStringLiteral("pa ss&"));
    streamer->setDelegate(&delegate);
    streamer->setStationName(QStringLiteral("Test FM"));
    streamer->setStationGenre(QStringLiteral("Ambient"));
    streamer->setStationURL(QStringLiteral("http://test.example/"));
    streamer->setStationDescription(QStringLiteral("not sent to this server"));
    streamer->startStreaming();
    ToneFeeder tone({streamer.get()}, 1000.0, 0.5f);

    const QByteArray login = "pa ss&\r\n"
                             "icy-name:Test FM\r\n"
                             "icy-genre:Ambient\r\n"
                             "icy-pub:1\r\n"
                             "icy-br:128\r\n"
                             "icy-url:http://test.example/\r\n"
                             "icy-irc:\r\n"
                             "icy-icq:\r\n"
                             "icy-aim:\r\n"
                             "content-type:audio/aacp\r\n\r\n";
    // About three seconds of audio after the login.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto connections = source.connections();
            return !connections.empty() && connections[0].received.size() > login.size() + 48000;
        },
        20s));
    EXPECT_TRUE(waitUntil([&] { return delegate.started == 1; }, 3s));

    streamer->pushSongInfoWithArtist(QStringLiteral("A & B"), QStringLiteral("Über #2"));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto requests = admin.connections();
            return requests.size() == 2 && requests[1].ended;
        },
        5s));
    const QByteArray tail = " HTTP/1.0\r\nHost: 127.0.0.1:" + QByteArray::number(base) +
                            "\r\nUser-Agent: Mozilla - Quintar Streamer\r\n\r\n";
    const auto requests = admin.connections();
    // Right after the login, the station name stands in for the missing song.
    EXPECT_EQ(requests[0].received, "GET /admin.cgi?pass=pa%20ss%26&mode=updinfo&song=Test%20FM" + tail);
    EXPECT_EQ(requests[1].received,
              "GET /admin.cgi?pass=pa%20ss%26&mode=updinfo&song=A%20%26%20B%20-%20%C3%9Cber%20%232" + tail);

    tone.stop();
    streamer->stopStreaming();
    EXPECT_TRUE(waitUntil([&] { return delegate.stopped >= 1; }, 3s));
    EXPECT_TRUE(delegate.onMainThread);
    EXPECT_FALSE(streamer->isStreamingAudioPackets());
    platform::SystemLog::setHookForTesting({});
    {
        std::lock_guard lock(logLock);
        EXPECT_TRUE(logLines.contains("Password Accepted"));
        EXPECT_TRUE(logLines.contains("Started Streaming Audio to Server"));
        for (const QString& line : logLines)
            EXPECT_FALSE(line.contains("pa ss") || line.contains("pa%20ss")) << line.toStdString();
    }

    const QByteArray received = source.connections().at(0).received;
    ASSERT_TRUE(received.startsWith(login));
    const QByteArray audio = received.mid(login.size());
    const ADTSScan scan = scanADTSFrames(audio);
    EXPECT_EQ(scan.firstFrameOffset, 0u);
    EXPECT_TRUE(scan.chained);
    EXPECT_GT(scan.frames, 100u);

    ReceivedStream stream;
    QString error;
    ASSERT_TRUE(readBackStream(audio, &stream, &error)) << error.toStdString();
    EXPECT_EQ(stream.probedStream.value("codec_name").toString(), "aac");
    EXPECT_EQ(stream.probedStream.value("profile").toString(), "LC");
    EXPECT_EQ(stream.probedStream.value("sample_rate").toString(), "44100");
    EXPECT_EQ(stream.probedStream.value("channels").toInt(), 2);
    ASSERT_GT(stream.left.size(), 44100u * 2);
    EXPECT_NEAR(zeroCrossingFrequency(stream.left, 4410, 44100.0), 1000.0, 10.0);
    EXPECT_NEAR(zeroCrossingFrequency(stream.right, 4410, 44100.0), 1000.0, 10.0);
}

TEST(CompressedPacketStreamer, RefusedLoginSendsNothingAndReconnectsAfterFiveSeconds) {
    struct Case {
        const char* name;
        int serverType;
        QByteArray answer;
        std::chrono::milliseconds serverClosesAfter;
    };
    const std::vector<Case> cases = {
        // Neither accepted nor "invalid": the streamer waits until the server ends the connection.
        {"icecast 401", CompressedPacketStreamer::Icecast, "HTTP/1.0 401 Authentication Required\r\n\r\n",
         1500ms},
        // "invalid" closes at once, whatever the server does next.
        {"shoutcast invalid", CompressedPacketStreamer::SHOUTcastVersion1, "invalid password\r\n", 20000ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint16_t base = freePortPair();
        const std::uint16_t sourcePort = c.serverType == CompressedPacketStreamer::Icecast ? base : base + 1;
        std::vector<std::chrono::steady_clock::time_point> closedAt(8);
        ScriptedServer server(sourcePort,
                              [&c, &closedAt](int socket, ScriptedServer& server, std::size_t index) {
                                  if (!server.readUntil(socket, index, "\r\n\r\n"))
                                      return;
                                  ScriptedServer::writeAll(socket, c.answer);
                                  server.readAll(socket, index, c.serverClosesAfter);
                                  if (index < closedAt.size())
                                      closedAt[index] = std::chrono::steady_clock::now();
                              });
        ASSERT_TRUE(server.isListening());

        auto streamer = makeStreamer(base, c.serverType, QStringLiteral("wrong"));
        streamer->startStreaming();
        ToneFeeder tone({streamer.get()}, 440.0, 0.5f);
        ASSERT_TRUE(waitUntil([&] { return server.connections().size() >= 2; }, 15s));
        EXPECT_FALSE(streamer->isReadyToStream());
        EXPECT_EQ(streamer->queuedRawPacketCount(), 0u);
        EXPECT_EQ(streamer->queuedCompressedPacketCount(), 0u);
        tone.stop();
        streamer->stopStreaming();

        const auto connections = server.connections();
        ASSERT_TRUE(connections[0].ended);
        // Only the login went out.
        EXPECT_TRUE(connections[0].received.endsWith("\r\n\r\n"));
        EXPECT_EQ(connections[0].received.indexOf("\r\n\r\n"), connections[0].received.size() - 4);
        const auto waited = connections[1].acceptedAt - closedAt[0];
        EXPECT_GE(waited, 4900ms);
        EXPECT_LT(waited, 7000ms);
    }
}

// A server that takes the login and never accepts it (silence, an answer trickled without its line's end,
// an answer neither accepted nor refused while the server keeps the connection) is left once the login's
// time is up, and tried again after the reconnection wait.
TEST(CompressedPacketStreamer, ALoginThatIsNeverAcceptedIsLeftAndTriedAgain) {
    struct Case {
        const char* name;
        QByteArray answer; // sent a byte a second
    };
    const Case cases[] = {
        {"no answer", {}},
        {"an answer that never ends its line", "HTTP/1.0 200 OK and so on and so on"},
        {"an answer neither accepted nor refused", "HTTP/1.0 503 Busy\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint16_t port = freePortPair();
        ScriptedServer server(port, [&c](int socket, ScriptedServer& server, std::size_t index) {
            if (!server.readUntil(socket, index, "\r\n\r\n"))
                return;
            for (const char byte : c.answer) {
                if (server.stopping())
                    return;
                ScriptedServer::writeAll(socket, QByteArray(1, byte));
                std::this_thread::sleep_for(1s);
            }
            server.readAll(socket, index, 60s);
        });
        ASSERT_TRUE(server.isListening());
        auto streamer = makeStreamer(port, CompressedPacketStreamer::Icecast, QStringLiteral("pw"));
        streamer->startStreaming();
        ToneFeeder tone({streamer.get()}, 440.0, 0.5f);
        const auto bound =
            CompressedPacketStreamer::kLoginAnswerTimeout + CompressedPacketStreamer::kReconnectDelay;
        ASSERT_TRUE(waitUntil([&] { return server.connections().size() >= 2; }, bound + 30s));
        EXPECT_FALSE(streamer->isReadyToStream());
        tone.stop();
        streamer->stopStreaming();
        // One source connection at a time: the second comes once the first was left.
        const auto connections = server.connections();
        EXPECT_GE(connections[1].acceptedAt - connections[0].acceptedAt, bound - 100ms);
    }
}

// A server that accepts the login and then reads nothing, while the sender's buffers have room for minutes of
// the stream: it is lost once it falls the limit behind (2 s here, 7 s in use), long before the queue's
// bound would see it; the log and the delegate say so, and the streamer logs in again.
TEST(CompressedPacketStreamer, ServerThatStopsReadingIsDroppedAndRejoined) {
    const std::uint16_t base = freePortPair();
    ScriptedServer admin(base, adminScript());
    ScriptedServer source(
        std::uint16_t(base + 1),
        [](int socket, ScriptedServer& server, std::size_t index) {
            if (!server.readUntil(socket, index, "\r\n\r\n"))
                return;
            ScriptedServer::writeAll(socket, "OK2\r\nicy-caps:11\r\n\r\n");
            if (index > 0) {
                server.readAll(socket, index, 60s);
                return;
            }
            // Stop reading until the streamer gives up on this connection and comes back.
            const auto deadline = std::chrono::steady_clock::now() + 40s;
            while (!server.stopping() && server.connections().size() < 2 &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(20ms);
            server.readAll(socket, index, 5s);
        },
        true);
    std::mutex logLock;
    QStringList log;
    platform::SystemLog::setHookForTesting([&](const QString& line) {
        std::lock_guard lock(logLock);
        log << line;
    });
    CompressedPacketStreamer::setServerRulesForTesting({2s, 2s});
    auto streamer =
        makeStreamer(base, CompressedPacketStreamer::SHOUTcastVersion1, QStringLiteral("pw"), 192000);
    CompressedPacketStreamer::setServerRulesForTesting(
        {CompressedPacketStreamer::kReadNothingTimeout, CompressedPacketStreamer::kLagLimit});
    DelegateRecorder delegate;
    streamer->setDelegate(&delegate);
    streamer->startStreaming();
    ToneFeeder tone({streamer.get()}, 440.0, 0.5f);
    ASSERT_TRUE(waitUntil([&] { return delegate.started > 0; }, 10s));
    const auto startedAt = std::chrono::steady_clock::now();
    std::size_t mostQueued = 0;
    const auto lost = [&] {
        mostQueued = std::max(mostQueued, streamer->queuedCompressedPacketCount());
        std::lock_guard lock(logLock);
        return !log.filter("behind the stream").isEmpty() || !log.filter("read next to nothing").isEmpty();
    };
    ASSERT_TRUE(waitUntil(lost, 40s));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
    std::printf("a server that reads nothing is left %.1f s after the stream started\n", seconds);
    EXPECT_LT(seconds, 2.0 + 3.0); // what the server's small buffers took first, and the rule's time
    EXPECT_TRUE(waitUntil([&] { return delegate.stopped > 0; }, 3s));
    const bool rejoined = waitUntil(
        [&] {
            mostQueued = std::max(mostQueued, streamer->queuedCompressedPacketCount());
            const auto connections = source.connections();
            return connections.size() >= 2 && connections[1].received.size() > 20000;
        },
        40s);
    EXPECT_TRUE(rejoined);
    EXPECT_GT(delegate.started, 1);
    EXPECT_LE(mostQueued, CompressedPacketStreamer::kMaximumQueuedCompressedPackets);
    tone.stop();
    streamer->stopStreaming();
    platform::SystemLog::setHookForTesting({});
    // The first connection was closed by the streamer: its data ends, the server read to the end.
    const auto connections = source.connections();
    ASSERT_GE(connections.size(), 2u);
    EXPECT_TRUE(connections[0].ended);
}

TEST(CompressedPacketStreamer, StopCutsTheReconnectionWaitShort) {
    // Nothing listens on this port: the connection fails and the streamer waits to try again.
    const std::uint16_t base = freePortPair();
    auto streamer = makeStreamer(base, CompressedPacketStreamer::Icecast, QStringLiteral("pw"));
    streamer->startStreaming();
    std::this_thread::sleep_for(500ms);
    const auto before = std::chrono::steady_clock::now();
    streamer->stopStreaming();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_FALSE(streamer->isReadyToStream());
}

TEST(CompressedPacketStreamer, WithoutReconnectionALostConnectionEndsAndAStartTriesAgain) {
    const std::uint16_t base = freePortPair();
    auto streamer =
        makeStreamer(base, CompressedPacketStreamer::Icecast, QStringLiteral("pw"), 128000, false);
    streamer->startStreaming(); // refused: nothing listens yet
    std::this_thread::sleep_for(300ms);
    ScriptedServer server(base, [](int socket, ScriptedServer& server, std::size_t index) {
        if (server.readUntil(socket, index, "\r\n\r\n"))
            ScriptedServer::writeAll(socket, "HTTP/1.0 200 OK\r\n\r\n");
        server.readAll(socket, index, 10s);
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(server.connections().empty());
    streamer->startStreaming();
    EXPECT_TRUE(waitUntil([&] { return streamer->isReadyToStream(); }, 5s));
    streamer->stopStreaming();
}

// A host name whose resolver never answers: the streamer gives up on it after a bound and tries again later,
// and a stop returns at once, in the middle of a resolution too.
TEST(CompressedPacketStreamer, AHostNameThatNeverResolvesHoldsUpNeitherTheRetriesNorStop) {
    struct Stuck {
        std::mutex mutex;
        std::condition_variable released;
        bool release = false;
        std::atomic<int> calls{0};
    };
    const auto stuck = std::make_shared<Stuck>(); // outlives the test in the resolver threads left behind
    StreamingSocket::setResolverForTesting([stuck](const QByteArray&, const QByteArray&) {
        ++stuck->calls;
        std::unique_lock lock(stuck->mutex);
        stuck->released.wait(lock, [&] { return stuck->release; });
        StreamingSocket::Resolution failed;
        failed.status = EAI_AGAIN;
        return failed;
    });
    std::mutex logMutex;
    QStringList log;
    platform::SystemLog::setHookForTesting([&](const QString& line) {
        std::lock_guard lock(logMutex);
        log << line;
    });
    const auto logged = [&](const QString& text) {
        std::lock_guard lock(logMutex);
        return !log.filter(text).isEmpty();
    };
    auto streamer = std::make_unique<CompressedPacketStreamer>(
        QStringLiteral("never.resolves.test"), 8000, CompressedPacketStreamer::Icecast, 0,
        QStringLiteral("pw"), QStringLiteral("/live.aac"), 128000, true,
        CompressedPacketStreamer::SourceFormat{48000, 2});
    streamer->startStreaming();
    EXPECT_TRUE(
        waitUntil([&] { return logged("did not resolve in time"); }, StreamingSocket::kResolveTimeout + 3s));
    EXPECT_TRUE(waitUntil([&] { return logged("Reconnecting in 5 seconds"); }, 2s));
    EXPECT_TRUE(waitUntil([&] { return stuck->calls.load() >= 2; }, 10s)); // the next try resolves again
    const auto before = std::chrono::steady_clock::now();
    streamer->stopStreaming();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_FALSE(streamer->isReadyToStream());

    platform::SystemLog::setHookForTesting({});
    StreamingSocket::setResolverForTesting({});
    std::lock_guard lock(stuck->mutex);
    stuck->release = true;
    stuck->released.notify_all();
}

namespace {

using Clock = std::chrono::steady_clock;

// One server of the table and what it saw. The first connection behaves as the row says; a source that
// comes back is read at once.
struct ServerRow {
    enum Kind { ReadsAtOnce, StopsReading, ReadsSlowly, PathStall, Closes, Refuses };
    const char* name;
    Kind kind;
    double rate = 1.0;       // of the bit rate, for a slow reader
    double stallSeconds = 0; // of a held path, unscaled
    bool lost = true;        // whether the source must leave the first connection
    bool lagRule = true;     // off: the read-nothing rule alone judges it

    std::uint16_t base = 0;
    std::unique_ptr<ScriptedServer> admin;
    std::unique_ptr<ScriptedServer> source;
    std::unique_ptr<StallingRelay> relay;
    std::unique_ptr<CompressedPacketStreamer> streamer;
    DelegateRecorder delegate;

    std::mutex lock;
    std::optional<Clock::time_point> readyAt, eventAt, closedAt, refusalEndedAt, holdUntil;
    Clock::time_point lastReadBeforeClose;
    std::vector<std::pair<Clock::time_point, std::int64_t>> reads; // the first connection's, after the login
    bool returned = false;                                         // ready again on a later connection

    void noteEvent() {
        std::lock_guard guard(lock);
        if (!eventAt)
            eventAt = Clock::now();
    }
    // Reads what there is on the first connection, at most maximum bytes: the count, or -1 at its end.
    std::int64_t readSome(int socket, std::size_t maximum) {
        pollfd entry = {socket, POLLIN, 0};
        if (::poll(&entry, 1, 20) != 1)
            return 0;
        char bytes[4096];
        const ssize_t count = ::recv(socket, bytes, std::min(sizeof bytes, maximum), 0);
        if (count <= 0)
            return -1;
        std::lock_guard guard(lock);
        reads.emplace_back(Clock::now(), count);
        return count;
    }
};

double rowScale() {
    // Times of the rules and of the stalls scale together; STREAMER_TABLE_SCALE=1 runs the table at the
    // program's own times.
    const QByteArray scale = qgetenv("STREAMER_TABLE_SCALE");
    return scale.isEmpty() ? 0.25 : scale.toDouble();
}

ScriptedServer::Script rowScript(ServerRow* row, double bytesPerSecond) {
    return [row, bytesPerSecond](int socket, ScriptedServer& server, std::size_t index) {
        if (!server.readUntil(socket, index, "\r\n\r\n"))
            return;
        if (row->kind == ServerRow::Refuses && index == 0) {
            row->noteEvent();
            ScriptedServer::writeAll(socket, "invalid password\r\n");
            server.readAll(socket, index, 10s);
            std::lock_guard guard(row->lock);
            row->refusalEndedAt = Clock::now();
            return;
        }
        ScriptedServer::writeAll(socket, "OK2\r\nicy-caps:11\r\n\r\n");
        if (index > 0) {
            server.readAll(socket, index, 60s);
            return;
        }
        if (row->kind == ServerRow::ReadsAtOnce || row->kind == ServerRow::PathStall) {
            while (!server.stopping() && row->readSome(socket, 4096) >= 0) {
            }
            return;
        }
        const auto returned = [&] { return server.connections().size() > 1; };
        const auto start = Clock::now();
        const double rate = row->kind == ServerRow::ReadsSlowly ? row->rate * bytesPerSecond : 0.0;
        if (row->kind == ServerRow::ReadsSlowly)
            row->noteEvent();
        std::int64_t taken = 0;
        while (!server.stopping() && !returned()) {
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            if (row->kind != ServerRow::ReadsSlowly && seconds >= 1.0) {
                row->noteEvent();
                if (row->kind == ServerRow::Closes)
                    return;
                std::this_thread::sleep_for(20ms); // reads nothing more
                continue;
            }
            const std::int64_t allowed =
                row->kind == ServerRow::ReadsSlowly ? std::int64_t(rate * seconds) - taken : 4096;
            if (allowed <= 0) {
                std::this_thread::sleep_for(10ms);
                continue;
            }
            const std::int64_t count =
                row->readSome(socket, std::min<std::size_t>(std::size_t(allowed), 4096));
            if (count < 0)
                return;
            taken += count;
        }
        // The source came back: what the old connection still holds is read at once, as a server that
        // caught up would play it.
        const auto deadline = Clock::now() + 3s;
        while (!server.stopping() && Clock::now() < deadline && row->readSome(socket, 4096) >= 0) {
        }
    };
}

} // namespace

// A table of servers against the time the source takes to leave them and what they are handed after it
// left. Judged on what the server's application reads, not on what its kernel acknowledges: a server that
// stops reading or reads slower than the bit rate is left once it falls the limit behind, a path stall
// shorter than that is ridden out, a close and a refusal are seen at once; a source that leaves resets its
// connection, so a server that catches up later gets no more than its own buffer had already taken.
TEST(CompressedPacketStreamer, ServersThatDoNotKeepUpAreLeftOnWhatTheyReadAndGetNothingAfter) {
    const double scale = rowScale();
    const auto scaled = [scale](std::chrono::milliseconds time) {
        return std::chrono::milliseconds(std::llround(double(time.count()) * scale));
    };
    const auto lagLimit = scaled(CompressedPacketStreamer::kLagLimit);
    const auto readNothing = scaled(CompressedPacketStreamer::kReadNothingTimeout);
    constexpr quint64 kBitRate = 128000;
    const double bytesPerSecond = kBitRate / 8.0;
    const double lagSeconds = std::chrono::duration<double>(lagLimit).count();
    const double readNothingSeconds = std::chrono::duration<double>(readNothing).count();
    const double reconnectSeconds =
        std::chrono::duration<double>(CompressedPacketStreamer::kReconnectDelay).count();

    std::vector<std::unique_ptr<ServerRow>> rows;
    const auto add = [&](const char* name, ServerRow::Kind kind, double rate, double stall, bool lost) {
        auto row = std::make_unique<ServerRow>();
        row->name = name;
        row->kind = kind;
        row->rate = rate;
        row->stallSeconds = stall;
        row->lost = lost;
        rows.push_back(std::move(row));
    };
    add("reads at once", ServerRow::ReadsAtOnce, 1.0, 0, false);
    add("stops reading", ServerRow::StopsReading, 0, 0, true);
    add("stops, no lag", ServerRow::StopsReading, 0, 0, true);
    rows.back()->lagRule = false;
    add("reads at 1/2", ServerRow::ReadsSlowly, 0.5, 0, true);
    add("reads at 9/10", ServerRow::ReadsSlowly, 0.9, 0, true);
    add("path stall 5 s", ServerRow::PathStall, 1.0, 5, false);
    add("path stall 15 s", ServerRow::PathStall, 1.0, 15, true);
    add("path stall 30 s", ServerRow::PathStall, 1.0, 30, true);
    add("closes", ServerRow::Closes, 1.0, 0, true);
    add("refuses", ServerRow::Refuses, 1.0, 0, true);

    std::mutex logLock;
    QStringList log;
    platform::SystemLog::setHookForTesting([&](const QString& line) {
        std::lock_guard lock(logLock);
        log << line;
    });
    std::vector<CompressedPacketStreamer*> streamers;
    for (auto& row : rows) {
        CompressedPacketStreamer::setServerRulesForTesting(
            {readNothing, row->lagRule ? lagLimit : std::chrono::milliseconds(std::chrono::hours(1))});
        row->base = freePortPair();
        ASSERT_NE(row->base, 0);
        row->admin = std::make_unique<ScriptedServer>(row->base, adminScript());
        const std::uint16_t sourcePort = std::uint16_t(row->base + 1);
        if (row->kind == ServerRow::PathStall) {
            const std::uint16_t behind = freePortPair();
            row->source = std::make_unique<ScriptedServer>(behind, rowScript(row.get(), bytesPerSecond));
            row->relay = std::make_unique<StallingRelay>(sourcePort, behind);
            ASSERT_TRUE(row->relay->isListening());
        } else {
            row->source = std::make_unique<ScriptedServer>(sourcePort, rowScript(row.get(), bytesPerSecond));
        }
        ASSERT_TRUE(row->admin->isListening() && row->source->isListening());
        row->streamer = makeStreamer(row->base, CompressedPacketStreamer::SHOUTcastVersion1,
                                     QStringLiteral("pw"), kBitRate);
        row->streamer->setDelegate(&row->delegate);
        streamers.push_back(row->streamer.get());
    }
    CompressedPacketStreamer::setServerRulesForTesting(
        {CompressedPacketStreamer::kReadNothingTimeout, CompressedPacketStreamer::kLagLimit});
    for (CompressedPacketStreamer* streamer : streamers)
        streamer->startStreaming();
    ToneFeeder tone(streamers, 440.0, 0.5f);

    // Each row is watched until its first connection is left and the source is back, or, for a row that
    // keeps it, past the time the slowest row needs.
    const double keptFor = 4.0 * lagSeconds + 3.0;
    const auto started = Clock::now();
    const auto rowDone = [&](ServerRow& row) {
        std::lock_guard guard(row.lock);
        if (!row.lost)
            return std::chrono::duration<double>(Clock::now() - started).count() > keptFor;
        return row.returned;
    };
    const bool finished = waitUntil(
        [&] {
            bool all = true;
            for (auto& row : rows) {
                const bool ready = row->streamer->isReadyToStream();
                const auto now = Clock::now();
                {
                    std::lock_guard guard(row->lock);
                    if (ready && !row->readyAt)
                        row->readyAt = now;
                    if (!ready && row->readyAt && !row->closedAt) {
                        row->closedAt = now;
                        row->lastReadBeforeClose =
                            row->reads.empty() ? *row->readyAt : row->reads.back().first;
                    }
                    if (ready && row->closedAt)
                        row->returned = true;
                    if (row->kind == ServerRow::Refuses && row->refusalEndedAt && ready)
                        row->returned = true;
                    // The path is held a second after the login, for the row's stall.
                    if (row->relay && row->readyAt && !row->eventAt && now - *row->readyAt > 1s) {
                        row->eventAt = now;
                        row->holdUntil = now + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(row->stallSeconds * scale));
                        row->relay->hold(true);
                    }
                    if (row->relay && row->holdUntil && now >= *row->holdUntil)
                        row->relay->hold(false);
                }
                all = all && rowDone(*row);
            }
            return all;
        },
        std::chrono::milliseconds(std::llround((lagSeconds / 0.1 + 3.0) * 1000.0)) + 15s);
    EXPECT_TRUE(finished);

    std::printf("%-16s %10s %18s %22s\n", "server", "left after", "back after its", "read after the close");
    std::printf("%-16s %10s %18s %22s\n", "", "(s)", "last read (s)", "(KB, s of audio)");
    std::printf("(times at %.2f of the program's)\n", scale);
    for (auto& row : rows) {
        std::lock_guard guard(row->lock);
        const auto seconds = [](Clock::duration duration) {
            return std::chrono::duration<double>(duration).count();
        };
        const auto connections = row->source->connections();
        double left = -1, back = -1, afterKB = 0;
        if (row->kind == ServerRow::Refuses && row->eventAt && row->refusalEndedAt)
            left = seconds(*row->refusalEndedAt - *row->eventAt);
        else if (row->closedAt && row->eventAt)
            left = seconds(*row->closedAt - *row->eventAt);
        if (connections.size() > 1 && row->closedAt)
            back = seconds(connections[1].acceptedAt - row->lastReadBeforeClose);
        else if (connections.size() > 1 && row->refusalEndedAt)
            back = seconds(connections[1].acceptedAt - *row->refusalEndedAt);
        if (row->closedAt) {
            const auto moment = *row->closedAt;
            for (const auto& [when, count] : row->reads)
                afterKB += when > moment ? double(count) / 1000.0 : 0.0;
        }
        std::printf("%-16s %10.2f %18.2f %13.1f KB %5.1f s\n", row->name, left, back, afterKB,
                    afterKB * 1000.0 / bytesPerSecond);
        SCOPED_TRACE(row->name);
        if (!row->lost) {
            EXPECT_FALSE(row->closedAt.has_value());
            EXPECT_EQ(connections.size(), 1u);
            continue;
        }
        EXPECT_GE(left, 0.0);
        switch (row->kind) {
        case ServerRow::StopsReading:
        case ServerRow::PathStall:
            // Left once it is the limit behind, and back within the read-nothing rule and the reconnection
            // delay of its last read.
            if (row->lagRule) {
                EXPECT_LE(left, lagSeconds * 1.25 + 1.0);
                EXPECT_GE(left, lagSeconds * 0.9);
            } else {
                EXPECT_LE(left, readNothingSeconds * 1.25 + 1.0);
                EXPECT_GE(left, readNothingSeconds * 0.9);
            }
            if (row->kind == ServerRow::StopsReading) {
                EXPECT_GT(back, 0.0);
                EXPECT_LE(back, readNothingSeconds + reconnectSeconds + 1.0);
            }
            break;
        case ServerRow::ReadsSlowly:
            // Behind by at least (1 - rate) of the stream each second, more while its buffer fills.
            EXPECT_LE(left, lagSeconds / (1.0 - row->rate) * 1.3 + 1.0);
            EXPECT_GE(left, lagSeconds * 0.9);
            break;
        case ServerRow::Closes:
        case ServerRow::Refuses:
            EXPECT_LE(left, 0.5);
            break;
        case ServerRow::ReadsAtOnce:
            break;
        }
        // After the reset the server can read only what its own kernel had taken: never more than the
        // limit's worth of audio.
        EXPECT_LE(afterKB * 1000.0, bytesPerSecond * lagSeconds * 1.5 + 70000);
    }
    tone.stop();
    for (CompressedPacketStreamer* streamer : streamers)
        streamer->stopStreaming();
    platform::SystemLog::setHookForTesting({});
    std::lock_guard lock(logLock);
    EXPECT_FALSE(log.filter("behind the stream").isEmpty());
    EXPECT_FALSE(log.filter("read next to nothing for").isEmpty());
    for (auto& row : rows)
        if (row->lost && row->kind != ServerRow::Closes && row->kind != ServerRow::Refuses)
            EXPECT_GT(row->delegate.stopped, 0) << row->name;
}
