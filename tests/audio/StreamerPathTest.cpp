// The streamer over a real line: the kernel's own TCP through a delay line between two network namespaces
// (a round trip, loss, a stall of the path followed by TCP's retransmission back-off), with icecast2 and a
// listener on the far side, beside servers on the same kind of line that do not keep up. A path that
// carries nothing for a few seconds keeps the stream and its listener, a server that stops reading or reads
// too little is still left, and the log says which it was. The suite runs a few rows; STREAMER_PATH_TABLE=1
// runs the whole table (round trips of 20 to 600 ms, stalls of 1 to 8 s, no loss and 1 %, and a path that
// stays silent for 15 s).
#include "NetworkNamespaces.h"
#include "StreamerTestSupport.h"

#include "audio/CompressedPacketStreamer.h"
#include "platform/SystemLog.h"

#include <QScopeGuard>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kIcecastPort = 8000;
constexpr quint64 kBitRate = 128000;
constexpr double kBytesPerSecond = kBitRate / 8.0;
// Streaming before the path stalls or the server stops keeping up: long enough for TCP's estimate of the
// round trip and for the rules' own view of the stream to settle.
constexpr auto kSettle = 12s;
// icecast2's source timeout in the test's configuration, its default.
constexpr double kServerTimeoutSeconds = 10.0;

double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

quint64 threadNamespace() {
    struct stat status {};
    return ::stat("/proc/thread-self/ns/net", &status) == 0 ? quint64(status.st_ino) : 0;
}

struct PathRow {
    enum Kind { Icecast, StopsReading, ReadsHalf };
    Kind kind = Icecast;
    int roundTrip = 0; // ms
    double stall = 0;  // s, of the path
    double loss = 0;

    std::string name() const {
        char text[96];
        if (kind == Icecast)
            std::snprintf(text, sizeof text, "icecast %d ms, stall %.0f s, loss %.0f %%", roundTrip, stall,
                          loss * 100);
        else
            std::snprintf(text, sizeof text, "%s, %d ms",
                          kind == StopsReading ? "stops reading" : "reads at 1/2", roundTrip);
        return text;
    }

    std::unique_ptr<NetworkNamespaces> spaces;
    quint64 programSide = 0;
    std::unique_ptr<IcecastServer> icecast;
    std::unique_ptr<ScriptedServer> server;
    std::uint16_t port = 0;
    std::unique_ptr<StreamListener> listener;
    std::unique_ptr<CompressedPacketStreamer> streamer;

    std::optional<Clock::time_point> readyAt, stallAt, closedAt, backAt;
    bool stallEnded = false;
    double heardAtStall = 0; // seconds of audio the listener had

    // The server rows' first source connection: when it began not keeping up and when it last read.
    std::mutex lock;
    std::optional<Clock::time_point> slowSince, lastRead, reconnectedAt;
    int sourceConnections = 0;
};

// A server on the far side of the line that reads what it is sent for kSettle, then stops reading or reads
// half of the bit rate until the streamer leaves; a source that comes back is read at once. Song updates
// (the admin requests on the same port) are answered.
ScriptedServer::Script slowServer(PathRow* row) {
    return [row](int socket, ScriptedServer& server, std::size_t index) {
        if (!server.readUntil(socket, index, "\r\n\r\n"))
            return;
        if (server.connections()[index].received.startsWith("GET ")) {
            ScriptedServer::writeAll(socket, "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n<ok/>");
            return;
        }
        ScriptedServer::writeAll(socket, "HTTP/1.0 200 OK\r\n\r\n");
        bool first;
        {
            std::lock_guard guard(row->lock);
            first = row->sourceConnections++ == 0;
            if (!first && !row->reconnectedAt)
                row->reconnectedAt = Clock::now();
        }
        char bytes[4096];
        if (!first) {
            while (!server.stopping()) {
                pollfd entry = {socket, POLLIN, 0};
                if (::poll(&entry, 1, 20) == 1 && ::recv(socket, bytes, sizeof bytes, 0) <= 0)
                    return;
            }
            return;
        }
        {
            // A buffer of its own size (about 16 s of the stream): a kernel left to size it may go on
            // widening the window for a quarter of a minute after the reading stopped or slowed, and the
            // rule, judging the room offered, waits as long, a spread of the kernel's that this row does not
            // measure.
            const int size = 128 * 1024;
            ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        }
        const auto start = Clock::now();
        double allowed = 0;
        auto last = start;
        while (!server.stopping()) {
            const auto now = Clock::now();
            const bool slow = now - start >= kSettle;
            {
                std::lock_guard guard(row->lock);
                if (row->sourceConnections > 1)
                    return;
                if (slow && !row->slowSince) {
                    row->slowSince = now;
                    allowed = 0;
                }
            }
            if (slow) {
                const double rate = row->kind == PathRow::ReadsHalf ? kBytesPerSecond / 2 : 0.0;
                allowed = std::min(allowed + rate * seconds(now - last), 4096.0);
            } else {
                allowed = sizeof bytes;
            }
            last = now;
            pollfd entry = {socket, POLLIN, 0};
            if (allowed < 1.0 || ::poll(&entry, 1, 20) != 1) {
                std::this_thread::sleep_for(10ms);
                continue;
            }
            const ssize_t count = ::recv(socket, bytes, std::min(sizeof bytes, std::size_t(allowed)), 0);
            if (count <= 0)
                return;
            allowed -= double(count);
            std::lock_guard guard(row->lock);
            row->lastRead = Clock::now();
        }
    };
}

struct Log {
    struct Line {
        quint64 space; // the network namespace of the thread that logged it
        Clock::time_point at;
        QString text;
    };
    std::mutex lock;
    std::vector<Line> lines;
    std::vector<std::pair<Clock::time_point, QString>> timedOf(const PathRow& row) {
        std::lock_guard guard(lock);
        std::vector<std::pair<Clock::time_point, QString>> found;
        for (const Line& line : lines)
            if (line.space == row.programSide)
                found.emplace_back(line.at, line.text);
        return found;
    }
    QStringList of(const PathRow& row) {
        QStringList found;
        for (const auto& [at, text] : timedOf(row))
            found << text;
        return found;
    }
};

int failureCount() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

QString reasonOf(const QStringList& lines) {
    for (const QString& line : lines)
        if (line.startsWith("NSStreamEvent"))
            return line;
    return {};
}

// Sets the rows up, streams to them all at once and reports each; false when the machine cannot make them.
bool runRows(std::vector<std::unique_ptr<PathRow>>& rows, std::string* unavailable) {
    Log log;
    platform::SystemLog::setHookForTesting([&log](const QString& line) {
        const quint64 space = threadNamespace();
        std::lock_guard guard(log.lock);
        log.lines.push_back({space, Clock::now(), line});
    });
    std::vector<CompressedPacketStreamer*> streamers;
    for (auto& row : rows) {
        row->spaces = std::make_unique<NetworkNamespaces>(
            DelayLine::Shape{std::chrono::milliseconds(row->roundTrip), row->loss});
        if (!row->spaces->ready() || !row->spaces->line()) {
            *unavailable = "no delay line could be made (tun devices in network namespaces)";
            platform::SystemLog::setHookForTesting({});
            return false;
        }
        const QString address = row->spaces->storeAddress().toString();
        if (row->kind == PathRow::Icecast) {
            row->icecast = std::make_unique<IcecastServer>(kIcecastPort, QStringLiteral("hackme"),
                                                           QStringLiteral("0.0.0.0"));
            QString error;
            bool started = false;
            row->spaces->onStoreSide([&] { started = row->icecast->start(&error); });
            EXPECT_TRUE(started) << error.toStdString();
            row->port = kIcecastPort;
        } else {
            row->server = std::make_unique<ScriptedServer>(
                ScriptedServer::Listening{int(row->spaces->listenOnStoreSide())}, slowServer(row.get()));
            EXPECT_TRUE(row->server->isListening());
            row->port = row->server->port();
        }
        row->streamer = std::make_unique<CompressedPacketStreamer>(
            address, row->port, CompressedPacketStreamer::Icecast, 0, QStringLiteral("hackme"),
            QStringLiteral("/live.aac"), kBitRate, true,
            CompressedPacketStreamer::SourceFormat{ToneFeeder::kSampleRate, 2});
        row->spaces->onProgramSide([&] {
            row->programSide = threadNamespace();
            row->streamer->startStreaming();
        });
        streamers.push_back(row->streamer.get());
    }
    ToneFeeder tone(streamers, 440.0, 0.5f);

    const auto rowDone = [](PathRow& row, Clock::time_point now) {
        if (!row.stallAt)
            return false;
        if (row.kind == PathRow::Icecast)
            return seconds(now - *row.stallAt) > row.stall + std::min(row.stall, 10.0) + 14.0;
        std::lock_guard guard(row.lock);
        return row.reconnectedAt.has_value() || seconds(now - *row.stallAt) > 45.0;
    };
    const bool finished = waitUntil(
        [&] {
            bool all = true;
            const auto now = Clock::now();
            for (auto& row : rows) {
                const bool ready = row->streamer->isReadyToStream();
                if (ready && !row->readyAt)
                    row->readyAt = now;
                if (!ready && row->readyAt && !row->closedAt)
                    row->closedAt = now;
                if (ready && row->closedAt && !row->backAt)
                    row->backAt = now;
                if (row->icecast && row->readyAt && !row->listener && now - *row->readyAt > 2s)
                    row->spaces->onStoreSide([&] {
                        row->listener =
                            std::make_unique<StreamListener>(kIcecastPort, QStringLiteral("/live.aac"));
                    });
                if (row->readyAt && !row->stallAt && now - *row->readyAt >= kSettle) {
                    row->stallAt = now;
                    if (row->icecast) {
                        row->heardAtStall = secondsReceived(*row->listener);
                        row->spaces->line()->setStalled(true);
                    }
                }
                if (row->icecast && row->stallAt && !row->stallEnded &&
                    seconds(now - *row->stallAt) >= row->stall) {
                    row->spaces->line()->setStalled(false);
                    row->stallEnded = true;
                }
                all = all && rowDone(*row, now);
            }
            return all;
        },
        120s);
    EXPECT_TRUE(finished);
    tone.stop();

    std::printf("%-34s %-7s %-8s %9s %9s %9s  %s\n", "row", "stream", "listener", "quiet (s)", "left (s)",
                "back (s)", "log line");
    for (auto& row : rows) {
        SCOPED_TRACE(row->name());
        const int partsBefore = failureCount();
        // A row that fails shows its streamer's log, timed from its stall.
        const auto showLog = qScopeGuard([&] {
            if (failureCount() == partsBefore || !row->stallAt)
                return;
            for (const auto& [at, line] : log.timedOf(*row))
                std::printf("    %7.2f  %s\n", seconds(at - *row->stallAt), qPrintable(line));
        });
        const auto end = Clock::now();
        const QString reason = reasonOf(log.of(*row));
        const bool kept = !row->closedAt;
        if (row->kind == PathRow::Icecast) {
            EXPECT_TRUE(row->stallAt && row->listener);
            if (!row->stallAt || !row->listener)
                continue;
            // How long the server's side heard nothing from the streamer, TCP's back-off included.
            const double quiet =
                seconds(row->spaces->line()->longestQuiet(DelayLine::TowardStore, *row->stallAt - 1s));
            const double heard = secondsReceived(*row->listener) - row->heardAtStall;
            const bool listenerKept = row->listener->isConnected();
            const double left = row->closedAt ? seconds(*row->closedAt - *row->stallAt) : -1;
            const double back = row->backAt ? seconds(*row->backAt - *row->stallAt) : -1;
            std::printf("%-34s %-7s %-8s %9.1f %9.1f %9.1f  %s\n", row->name().c_str(),
                        kept ? "kept" : "left", listenerKept ? "kept" : "lost", quiet, left, back,
                        qPrintable(reason));
            if (quiet < kServerTimeoutSeconds - 0.5) {
                // Within the server's own timeout: the stream, its listener and every second of it stay.
                EXPECT_TRUE(kept) << reason.toStdString();
                EXPECT_TRUE(listenerKept);
                EXPECT_GE(heard, seconds(end - *row->stallAt) - 3.0);
            }
            if (!kept) {
                // Only a path silent for the server's timeout is left, and the log says it was the path (or
                // that the server, which timed out, ended or reset the connection).
                EXPECT_GE(quiet, kServerTimeoutSeconds - 0.5);
                EXPECT_TRUE(reason.contains("nothing acknowledged for") ||
                            reason.contains("EndEncountered") || reason.contains("reset by peer") ||
                            reason.contains("Broken pipe"))
                    << reason.toStdString();
                EXPECT_TRUE(row->backAt.has_value());
            }
            if (row->stall > seconds(CompressedPacketStreamer::kSilentPathTimeout) + 1.0) {
                // Still silent when its bound is up: the streamer leaves the path, on its own bound.
                EXPECT_FALSE(kept);
                EXPECT_TRUE(reason.contains("nothing acknowledged for")) << reason.toStdString();
                EXPECT_NEAR(left, seconds(CompressedPacketStreamer::kSilentPathTimeout), 1.0);
            }
            continue;
        }
        std::lock_guard guard(row->lock);
        EXPECT_TRUE(row->slowSince && row->lastRead);
        if (!row->slowSince || !row->lastRead)
            continue;
        // From its last read for a server that stops reading, from the moment it slowed down for the other.
        const Clock::time_point from = row->kind == PathRow::StopsReading ? *row->lastRead : *row->slowSince;
        const double left = row->closedAt ? seconds(*row->closedAt - from) : -1;
        const double back = row->reconnectedAt ? seconds(*row->reconnectedAt - from) : -1;
        std::printf("%-34s %-7s %-8s %9s %9.1f %9.1f  %s\n", row->name().c_str(), kept ? "kept" : "left", "-",
                    "-", left, back, qPrintable(reason));
        // Left on what it read, as on loopback, and back after the reconnection wait.
        EXPECT_FALSE(kept);
        EXPECT_TRUE(reason.contains("of what it was sent")) << reason.toStdString();
        EXPECT_GT(back, 0.0);
        if (row->kind == PathRow::StopsReading) {
            EXPECT_LE(left, 11.0);
            EXPECT_LE(back, 17.0);
        } else {
            EXPECT_LE(left, 25.0);
        }
    }
    for (auto& row : rows) {
        row->streamer->stopStreaming();
        row->listener.reset();
    }
    platform::SystemLog::setHookForTesting({});
    return true;
}

} // namespace

TEST(CompressedPacketStreamer, APathThatStallsKeepsTheStreamAndAServerThatDoesNotKeepUpIsLeft) {
    if (const auto why = NetworkNamespaces::unavailable())
        GTEST_SKIP() << why->toStdString();
    if (!IcecastServer::isInstalled())
        GTEST_SKIP() << "icecast2 is not installed";
    struct Shape {
        PathRow::Kind kind;
        int roundTrip;
        double stall;
        double loss;
    };
    std::vector<Shape> shapes;
    if (qEnvironmentVariableIntValue("STREAMER_PATH_TABLE") > 0) {
        for (const int roundTrip : {20, 150, 300, 600})
            for (const double stall : {1.0, 3.0, 5.0, 8.0})
                for (const double loss : {0.0, 0.01})
                    shapes.push_back({PathRow::Icecast, roundTrip, stall, loss});
        for (const int roundTrip : {20, 600}) {
            shapes.push_back({PathRow::Icecast, roundTrip, 15, 0});
            for (const PathRow::Kind kind : {PathRow::StopsReading, PathRow::ReadsHalf})
                shapes.push_back({kind, roundTrip, 0, 0});
        }
    } else {
        // Two stalls that a rule taking a silent path for a server that fell behind dropped, a path silent
        // for longer than its bound, and the servers that must still be left.
        shapes = {{PathRow::Icecast, 600, 8, 0},
                  {PathRow::Icecast, 150, 5, 0.01},
                  {PathRow::Icecast, 150, 15, 0},
                  {PathRow::StopsReading, 150, 0, 0},
                  {PathRow::ReadsHalf, 150, 0, 0}};
    }
    constexpr std::size_t kRowsAtOnce = 9;
    for (std::size_t first = 0; first < shapes.size(); first += kRowsAtOnce) {
        std::vector<std::unique_ptr<PathRow>> rows;
        for (std::size_t index = first; index < std::min(shapes.size(), first + kRowsAtOnce); ++index) {
            auto row = std::make_unique<PathRow>();
            row->kind = shapes[index].kind;
            row->roundTrip = shapes[index].roundTrip;
            row->stall = shapes[index].stall;
            row->loss = shapes[index].loss;
            rows.push_back(std::move(row));
        }
        std::string unavailable;
        if (!runRows(rows, &unavailable))
            GTEST_SKIP() << unavailable;
    }
}
