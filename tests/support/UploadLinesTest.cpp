#include "AssistantFixture.h"
#include "B2StandIn.h"
#include "FakeAssistantServices.h"
#include "FixtureFiles.h"
#include "ForwardProxy.h"
#include "HelpdeskStandIn.h"
#include "HttpStandIn.h"
#include "LineProxy.h"
#include "NetworkNamespaces.h"
#include "RunUntil.h"

#include "support/QTRBackblazeUploadTask.h"
#include "support/assistant/ContactSupportModel.h"
#include "support/assistant/ContactSupportWindowController.h"
#include "support/assistant/ContactSupportWindowControllerBridge.h"
#include "support/assistant/CustomButton.h"
#include "support/assistant/IncidentInfoView.h"
#include "support/assistant/MainView.h"
#include "support/assistant/UploadProgressIndicator.h"
#include "support/assistant/UploadProgressView.h"
#include "support/older/AmazonUploaderController.h"

#include "common/TestHome.h"
#include "platform/StandardUserDefaults.h"
#include "platform/SystemLog.h"
#include "platform/TcpTraffic.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <deque>
#include <iostream>
#include <mutex>
#include <set>

// One table of lines (steady well under and over the minimum, a line that dips to half for a while every
// so often, one that drops every connection after some bytes, one that stalls once) against the stages of
// the program's requests (a large file's parts, its finish, the helpdesk check, the older path's upload,
// and a cancel in the middle of the parts), each over a stand-in line (the store's side takes bytes at
// the line's rate) and over a real bottleneck (a token bucket between two network namespaces). It asserts
// the outcome, what the sheet showed each quarter second against what the store held, and what still
// reached the store after a cancel.
//
// The table runs the rule with a window of a tenth of the shipped one on the stand-in (six seconds: judged
// slow over twelve), a fifth on the bottleneck, whose TCP timers do not scale, and its lines' pauses and
// dips scaled alike. TCP's own steps (a slow reader reopens its window in bursts a second or two apart)
// do not scale either: the table's lines keep a margin over them, and the lines just under and just over
// the minimum run with the shipped window, in a table of their own.

namespace {

enum class Stage { Parts, Finish, Helpdesk, Older, Cancel };
enum class Backend { StandIn, Bottleneck };
// The way from the program to its peers: straight, or through an HTTP proxy that http_proxy names (which
// no_proxy may pass by), one that stalls, or one that asks for credentials (which http_proxy gives, or not).
enum class Path {
    Direct,
    Proxy,
    NoProxyMatching,
    NoProxyNotMatching,
    ProxyStalls,
    ProxyAsks,
    ProxyAsksUnanswered
};
// What the store does with the parts: answers at once, answers each one 40 s after it took all of it,
// stops reading one of them midway (once), refuses them, or has every connection closed mid-part.
enum class Store { AtOnce, AnswersLate, StopsReading, Refuses, ClosesMidPart };
// Refused: a refusal the store or the proxy gave, told as such; Stopped: "stopped answering".
enum class Outcome { Completes, TooSlow, Dropped, Cancelled, Refused, Stopped };

struct Line {
    const char* name;
    qint64 bytesPerSecond;
    // In shipped time: a dip to half for dipMilliseconds every dipEvery, a pause of stallMilliseconds.
    qint64 dipEvery = 0;
    qint64 dipMilliseconds = 0;
    qint64 stallMilliseconds = 0;
    qint64 dropAfterBytes = 0;
};

const Line Under{"4 KiB/s", 4 * 1024};
const Line Over{"12 KiB/s", 12 * 1024};
const Line Dips{"12 KiB/s, half for 10 s every minute", 12 * 1024, 60000, 10000};
const Line Drops{"12 KiB/s, drops every connection after 16 KB", 12 * 1024, 0, 0, 0, 16000};
const Line Stalls{"12 KiB/s, stalls for 20 s once", 12 * 1024, 0, 0, 20000};
// Fast enough that the paths through a proxy that asks for credentials run in seconds, slow enough that
// the sheet is read many times on the way.
const Line Brisk{"48 KiB/s", 48 * 1024};
// Just under and just over the minimum, at the shipped window.
const Line JustUnder{"7 KiB/s", 7 * 1024};
const Line JustOver{"9 KiB/s", 9 * 1024};
const Line BottleneckJustOver{"10,000 B/s of wire", 10000};
const Line DipsJustOver{"10,000 B/s, half for 10 s every minute", 10000, 60000, 10000};

Outcome expected(const Line& line, Stage stage, Path path = Path::Direct, Store store = Store::AtOnce) {
    if (stage == Stage::Cancel)
        return Outcome::Cancelled;
    if (path == Path::ProxyStalls)
        return Outcome::Stopped;
    if (path == Path::ProxyAsksUnanswered)
        return Outcome::Refused;
    if (store == Store::Refuses)
        return Outcome::Refused;
    if (store == Store::ClosesMidPart)
        return Outcome::Dropped;
    // Small requests are never judged slow, and a pause shorter than the window stops nothing.
    if (stage == Stage::Finish || stage == Stage::Helpdesk)
        return Outcome::Completes;
    if (&line == &Under || &line == &JustUnder)
        return Outcome::TooSlow;
    if (&line == &Drops)
        return Outcome::Dropped;
    return Outcome::Completes;
}

const char* name(Path path) {
    switch (path) {
    case Path::Direct:
        return "";
    case Path::Proxy:
        return "proxy_";
    case Path::NoProxyMatching:
        return "no_proxy matching_";
    case Path::NoProxyNotMatching:
        return "no_proxy not matching_";
    case Path::ProxyStalls:
        return "proxy stalls_";
    case Path::ProxyAsks:
        return "proxy asks for credentials_";
    case Path::ProxyAsksUnanswered:
        return "proxy asks for credentials none given_";
    }
    return "";
}

const char* name(Store store) {
    switch (store) {
    case Store::AtOnce:
        return "";
    case Store::AnswersLate:
        return "_store answers after 40 s";
    case Store::StopsReading:
        return "_store stops reading";
    case Store::Refuses:
        return "_store refuses";
    case Store::ClosesMidPart:
        return "_store closes mid-part";
    }
    return "";
}

bool viaProxy(Path path) {
    return path != Path::Direct && path != Path::NoProxyMatching;
}

const char* name(Stage stage) {
    switch (stage) {
    case Stage::Parts:
        return "parts";
    case Stage::Finish:
        return "finish";
    case Stage::Helpdesk:
        return "helpdesk";
    case Stage::Older:
        return "older path";
    case Stage::Cancel:
        return "cancel";
    }
    return "";
}

// The request line that starts a line's pauses and dips: the stage's own.
QByteArray startOf(Stage stage) {
    switch (stage) {
    case Stage::Finish:
        return "POST /b2api/v2/b2_finish_large_file";
    case Stage::Helpdesk:
        return "HEAD /";
    case Stage::Older:
        return "PUT ";
    default:
        return "POST /upload/part/";
    }
}

// The line as the proxy or the token bucket follows it, its times scaled; a pause in the middle of a
// long stage, at once for a short one. On a real bottleneck TCP's backoff after a pause does not scale:
// a pause leaves up to about twice its length of silence (the shipped window of 60 s holds that for a
// pause of 20 s), so there the pause is scaled to a tenth whatever the table's scale.
LineProxy::Line scheduleOf(const Line& line, Stage stage, double scale, double pauseScale) {
    const auto scaled = [scale](qint64 milliseconds) { return qint64(double(milliseconds) * scale); };
    LineProxy::Line schedule;
    schedule.startsAt = startOf(stage);
    schedule.dropAfterBytes = line.dropAfterBytes;
    schedule.steps.push_back({0, line.bytesPerSecond});
    if (line.dipEvery > 0) {
        schedule.steps.push_back({scaled(line.dipEvery - line.dipMilliseconds), line.bytesPerSecond / 2});
        schedule.repeatEvery = scaled(line.dipEvery);
    }
    if (line.stallMilliseconds > 0) {
        const qint64 at = stage == Stage::Parts || stage == Stage::Older ? scaled(30000) : 0;
        schedule.steps.push_back({at, 0});
        schedule.steps.push_back(
            {at + qint64(double(line.stallMilliseconds) * pauseScale), line.bytesPerSecond});
    }
    // What comes before a short stage goes at a fast line's rate.
    if (stage == Stage::Finish)
        schedule.beforeStart = 256 * 1024;
    return schedule;
}

// A line in front of a service: the proxy alone, or the proxy behind a token bucket between two network
// namespaces, whose rate follows the line's schedule from its stage on.
// With a path through a proxy, the proxy stands on the store's side of the line, and the environment
// names it as a user's does.
class Rig {
public:
    Rig(Backend backend, LineProxy::Line line, quint16 servicePort, Path path = Path::Direct,
        ForwardProxy::Refusal refusal = ForwardProxy::Refusal::KeepsConnection)
        : mLine(std::move(line)) {
        if (backend == Backend::StandIn) {
            mProxy = std::make_unique<LineProxy>(mLine, servicePort);
            mBase = mProxy->baseURL();
            mPeerPort = mProxy->port();
            return;
        }
        mSpaces = std::make_unique<NetworkNamespaces>(LineProxy::rateAt(mLine, -1));
        if (!mSpaces->ready())
            return;
        LineProxy::Line unlimited = mLine;
        unlimited.unlimited = true;
        if (viaProxy(path)) {
            // The store's address is the proxy's to reach: its line stands on loopback behind it.
            mProxy = std::make_unique<LineProxy>(unlimited, servicePort);
            mBase = mProxy->baseURL(mSpaces->storeAddress());
        } else {
            mProxy = std::make_unique<LineProxy>(unlimited, servicePort, mSpaces->listenOnStoreSide());
            mBase = mProxy->baseURL(mSpaces->storeAddress());
            mPeerPort = mProxy->port();
        }
        if (path != Path::Direct) {
            ForwardProxy::Options options;
            if (path == Path::ProxyStalls) {
                // Past the account's calls, into the parts.
                options.kind = ForwardProxy::Kind::Stalls;
                options.stallAfterBytes = 64 * 1024;
            } else if (path == Path::ProxyAsks || path == Path::ProxyAsksUnanswered) {
                options.kind = ForwardProxy::Kind::AsksForCredentials;
                options.refusal = refusal;
            }
            if (viaProxy(path))
                options.everyServerAt = mProxy->port();
            mForward = std::make_unique<ForwardProxy>(options, mSpaces->listenOnStoreSide(),
                                                      mSpaces->storeAddress());
            // The store that no_proxy passes by is not the proxy's to know of, credentials or not.
            qputenv("http_proxy",
                    mForward->address(path == Path::ProxyAsks || path == Path::NoProxyMatching));
            if (path == Path::NoProxyMatching)
                qputenv("no_proxy", "example.invalid," + mSpaces->storeAddress().toString().toLatin1());
            if (path == Path::NoProxyNotMatching)
                qputenv("no_proxy", "example.invalid,192.0.2.1");
            if (viaProxy(path))
                mPeerPort = mForward->port();
        }
        QObject::connect(&mFollow, &QTimer::timeout, [this] {
            const qint64 rate = LineProxy::rateAt(mLine, mProxy->sinceStart());
            if (rate != mRate)
                mSpaces->setRate(mRate = rate);
        });
        mFollow.start(50);
        mSpaces->enterProgramSide();
    }
    ~Rig() {
        mFollow.stop();
        qunsetenv("http_proxy");
        qunsetenv("no_proxy");
        mForward.reset();
        if (mSpaces)
            mSpaces->leaveProgramSide();
        mProxy.reset();
    }
    bool ready() const { return mProxy != nullptr && (!mForward || mForward->port() != 0); }
    QString baseURL() const { return mBase; }
    // The port of the program's own connections: the line's, or the proxy's.
    quint16 peerPort() const { return mPeerPort; }
    ForwardProxy* forward() { return mForward.get(); }
    qint64 sentBytes() const { return mSpaces ? mSpaces->sentBytes() : -1; }
    LineProxy& proxy() { return *mProxy; }

private:
    LineProxy::Line mLine;
    std::unique_ptr<NetworkNamespaces> mSpaces;
    std::unique_ptr<LineProxy> mProxy;
    std::unique_ptr<ForwardProxy> mForward;
    QString mBase;
    quint16 mPeerPort = 0;
    QTimer mFollow;
    qint64 mRate = -1;
};

struct Case {
    const Line* line;
    Stage stage;
    Backend backend;
    bool shipped = false; // the shipped window, else scaled
    Path path = Path::Direct;
    Store store = Store::AtOnce;
    // How a proxy that asks for credentials refuses a request without them.
    ForwardProxy::Refusal refusal = ForwardProxy::Refusal::KeepsConnection;
};

bool asks(Path path) {
    return path == Path::ProxyAsks || path == Path::ProxyAsksUnanswered;
}

const char* name(ForwardProxy::Refusal refusal) {
    switch (refusal) {
    case ForwardProxy::Refusal::KeepsConnection:
        return "407 at the head on a kept connection_";
    case ForwardProxy::Refusal::Closes:
        return "407 at the head and a close_";
    case ForwardProxy::Refusal::Resets:
        return "407 at the head and a reset_";
    case ForwardProxy::Refusal::AfterBody:
        return "407 after the whole body_";
    case ForwardProxy::Refusal::AgainOnEachConnection:
        return "asks again on each connection_";
    }
    return "";
}

std::string caseName(const Case& c) {
    std::string text = std::string(c.shipped ? "Shipped_" : "") +
                       (c.backend == Backend::StandIn ? "StandIn_" : "Bottleneck_") + name(c.path) +
                       (asks(c.path) ? name(c.refusal) : "") + name(c.stage) + "_" + c.line->name +
                       name(c.store);
    for (char& ch : text)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return text;
}

class UploadLinesTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        mClock.start();
        platform::SystemLog::setHookForTesting([this](const QString& line) {
            std::lock_guard lock(mLogMutex);
            mLog << line;
            // The program ended tries, or Qt or the line did: what they had delivered is lost.
            if (line.contains("was ended") || line.contains("Retrying"))
                mLosses.push_back(mClock.elapsed());
        });
        if (GetParam().backend == Backend::Bottleneck)
            if (const auto why = NetworkNamespaces::unavailable())
                GTEST_SKIP() << "no real bottleneck here: " << why->toStdString();
#ifdef __SANITIZE_ADDRESS__
        // The shipped window's cases take the paths of the scaled ones, minutes apiece: the sanitizers
        // see those paths in the scaled table.
        if (GetParam().shipped)
            GTEST_SKIP() << "the shipped window's cases run in the default build";
#endif
    }
    void TearDown() override {
        platform::SystemLog::setHookForTesting({});
    }

    // Times in shipped milliseconds, run at the case's scale.
    double scale() const {
        return GetParam().shipped ? 1.0 : GetParam().backend == Backend::StandIn ? 0.1 : 0.2;
    }
    double pauseScale() const {
        return GetParam().backend == Backend::Bottleneck ? std::min(scale(), 0.1) : scale();
    }
    // The shipped rule as the program has it, else one of the case's scale.
    RequestProgressRule rule() const {
        return GetParam().shipped ? RequestProgressRule()
                                  : RequestProgressRule{.windowMilliseconds = int(60000 * scale())};
    }

    struct Reading {
        qint64 time;
        qint64 shown; // bytes
        qint64 held;
    };

    // The sheet against the store, each quarter second: never more than the store held lately, never
    // less than it held a moment ago (less what the line's and the store's buffers hold, and a head per
    // part), and never back unless bytes were lost about then. The program may know of a loss first (it
    // ended the tries, or one of its connections closed), and a store may go on holding a try whose reset is
    // stuck in a full queue: after a loss the sheet is not held to what the store holds until the two agree
    // again.
    void checkReadings(const std::vector<Reading>& readings, int parts) {
        // A request's head, and the line's and the store's buffers, per part on the way.
        const qint64 buffers = parts * 20 * 1024;
        const qint64 lag = 2500;
        std::vector<qint64> losses;
        {
            std::lock_guard lock(mLogMutex);
            losses = mLosses;
        }
        bool settling = false;
        for (size_t i = 0; i < readings.size(); ++i) {
            const Reading& now = readings[i];
            qint64 most = 0;
            qint64 least = std::numeric_limits<qint64>::max();
            bool lost = std::any_of(losses.begin(), losses.end(),
                                    [&](qint64 at) { return std::abs(now.time - at) <= lag; });
            for (size_t j = 0; j < readings.size(); ++j) {
                const qint64 apart = now.time - readings[j].time;
                if (apart >= 0 && apart <= lag) {
                    most = std::max(most, readings[j].held);
                    least = std::min(least, readings[j].held);
                }
                if (std::abs(apart) <= lag)
                    lost |= j > 0 && readings[j].held < readings[j - 1].held;
            }
            settling = (settling || lost) && now.shown + buffers < now.held;
            EXPECT_LE(now.shown, most + buffers) << "at " << now.time << " ms";
            if (!settling && !lost)
                EXPECT_GE(now.shown, least - buffers) << "at " << now.time << " ms";
            if (i > 0 && now.shown < readings[i - 1].shown)
                EXPECT_TRUE(lost) << "the sheet ran back at " << now.time << " ms from "
                                  << readings[i - 1].shown << " to " << now.shown;
        }
    }

    // The proxy carried the program's requests, or no_proxy passed it by.
    void expectCarried(Rig& rig) {
        if (rig.forward())
            EXPECT_EQ(rig.forward()->forwarded + rig.forward()->refused > 0, viaProxy(GetParam().path));
    }

    Outcome expectedOutcome(Stage stage, const Line& line) const {
        return expected(line, stage, GetParam().path, GetParam().store);
    }

    void expectText(Outcome outcome, const QString& told) {
        if (outcome == Outcome::TooSlow)
            EXPECT_TRUE(told.contains("too slow")) << told.toStdString();
        if (outcome == Outcome::Stopped)
            EXPECT_TRUE(told.contains("stopped answering")) << told.toStdString();
        if (outcome == Outcome::Refused && GetParam().path != Path::ProxyAsksUnanswered)
            EXPECT_TRUE(told.contains("The store is busy")) << told.toStdString();
        if (outcome == Outcome::Dropped)
            EXPECT_FALSE(told.contains("too slow") || told.contains("stopped answering"))
                << told.toStdString();
    }

    void runUpload(Stage stage, const Line& line) {
        B2StandIn store;
        // Parts that take longer than the rule's averaging, at the line's rate.
        const qint64 partSize = stage == Stage::Finish ? 6000
                                : GetParam().shipped   ? 450000
                                                       : qint64(600000 * scale());
        store.recommendedPartSize = partSize;
        LineProxy::Line schedule = scheduleOf(line, stage, scale(), pauseScale());
        const Store behaviour = GetParam().store;
        if (behaviour == Store::ClosesMidPart)
            schedule.dropAfterBytes = 16000;
        if (behaviour == Store::AnswersLate)
            for (const int part : {1, 2, 3})
                store.partDelayMilliseconds.insert(part, int(40000 * scale()));
        if (behaviour == Store::Refuses)
            store.intercept = [](const B2StandIn::Request& request) -> std::optional<B2StandIn::Response> {
                // Where the parts would go: refused before any is sent.
                if (request.path != "/b2api/v2/b2_get_upload_part_url")
                    return std::nullopt;
                return B2StandIn::Response{503, R"({"status":503,"code":"service_unavailable",)"
                                                R"("message":"The store is busy (stand-in)."})"};
            };
        // One part, once: the store reads it no further, and the program ends that try.
        QTimer stopOnce;
        if (behaviour == Store::StopsReading) {
            store.stallMidwayOnPathPrefix = "/upload/part/";
            QObject::connect(&stopOnce, &QTimer::timeout, [&] {
                if (store.stalledRequests > 0)
                    store.stallMidwayOnPathPrefix.clear();
            });
            stopOnce.start(1);
        }
        Rig rig(GetParam().backend, schedule, store.port(), GetParam().path, GetParam().refusal);
        ASSERT_TRUE(rig.ready());
        store.publicBaseURL = rig.baseURL();
        QTRBackblazeUploadTask task("Upload Task", {store.baseURL(), QString(B2StandIn::ApplicationKey),
                                                    QString(B2StandIn::BucketID)});
        task.setProgressRule(rule());
        task.setRetryDelayMilliseconds(int(1000 * scale()));
        const qint64 size = 3 * partSize;
        const QString path = writeFixtureArchive(mHome, "archive.zip", size);
        float shown = 0;
        QObject::connect(&task, &QTRBaseTask::taskProgressRatioChanged, &task,
                         [&](float ratio) { shown = ratio; });
        std::vector<Reading> readings;
        QElapsedTimer clock;
        clock.start();
        QTimer sampler;
        // A connection of the program's to the store's side that closes with no part accepted about then
        // lost what it carried, also while its close waits behind a full queue and the store still holds
        // the try (Qt sends the part again on a new connection).
        const QUrl base(rig.baseURL());
        const QHostAddress storeSide(base.host());
        std::set<quint64> partConnections;
        qint64 acceptedBefore = 0;
        qint64 lastAcceptance = -1;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            const qint64 now = mClock.elapsed();
            std::set<quint64> open;
            for (const platform::TcpTraffic::Connection& connection : platform::TcpTraffic::connections())
                if (connection.peerPort == rig.peerPort() && connection.acknowledged > 4096 &&
                    connection.peer.isEqual(storeSide, QHostAddress::TolerantConversion))
                    open.insert(connection.inode);
            if (store.acceptedBytes != acceptedBefore)
                lastAcceptance = now;
            acceptedBefore = store.acceptedBytes;
            const bool closed = std::any_of(partConnections.begin(), partConnections.end(),
                                            [&](quint64 inode) { return !open.contains(inode); });
            if (closed && (lastAcceptance < 0 || now - lastAcceptance > 1000)) {
                std::lock_guard lock(mLogMutex);
                mLosses.push_back(now);
            }
            partConnections = std::move(open);
            readings.push_back({now, qint64(double(shown) * double(size)), store.heldBytes()});
        });
        sampler.start(250);
        int completions = 0;
        bool success = false;
        std::optional<QTRTaskError> error;
        task.uploadZippedFileAtPath(path, quint64(size), [&](bool s, std::optional<QTRTaskError> e) {
            ++completions;
            success = s;
            error = e;
        });
        qint64 fromProgramAtCancel = -1;
        const auto cancelNow = [&] {
            fromProgramAtCancel = rig.proxy().bytesDelivered();
            task.cancel();
        };
        const auto ended = [this] {
            std::lock_guard lock(mLogMutex);
            return mLog.filter("was ended");
        };
        Outcome outcome = expectedOutcome(stage, line);
        if (stage == Stage::Cancel) {
            ASSERT_TRUE(runUntil([&] { return rig.proxy().bytesDelivered() > size / 4; }, 120000));
            cancelNow();
        } else if (outcome == Outcome::TooSlow &&
                   (GetParam().shipped || GetParam().backend == Backend::Bottleneck)) {
            // Each try takes the averaging: the first one cut shows the rule, and a cancel ends the rest
            // (the stand-in's scaled case sees the tries out, to the message the user reads).
            ASSERT_TRUE(runUntil([&] { return !ended().isEmpty(); }, 300000));
            EXPECT_GE(clock.elapsed(), 2 * rule().windowMilliseconds);
            EXPECT_TRUE(ended().constFirst().contains("Fewer than")) << ended().join('\n').toStdString();
            cancelNow();
            outcome = Outcome::Cancelled;
        }
        ASSERT_TRUE(runUntil([&] { return completions > 0; }, 600000));
        const qint64 took = clock.elapsed();
        runUntil([] { return false; }, 500);
        sampler.stop();
        std::cout << "  " << caseName(GetParam()) << ": " << (success ? "completed" : "failed") << " after "
                  << took / 1000.0 << " s, " << store.count("/upload/part/") << " part requests"
                  << (error ? ": " + error->localizedDescription.toStdString() : "") << "\n";
        expectCarried(rig);
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(success, outcome == Outcome::Completes)
            << (error ? error->localizedDescription.toStdString() : "");
        if (outcome == Outcome::Cancelled) {
            EXPECT_TRUE(QTRBackblazeUploadTask::isCancellation(error));
            runUntil([] { return false; }, int(20000 * std::min(scale(), 0.2)));
            // What waited in the token bucket's queue, or in the line's buffers, and nothing from the
            // program's side.
            EXPECT_LT(rig.proxy().bytesDelivered() - fromProgramAtCancel, 32 * 1024)
                << "what still reached the store after the cancel";
        } else if (error) {
            expectText(outcome, error->localizedDescription);
        }
        // No part was sent again: the one the store stopped reading never reached it whole, and its try
        // was ended once.
        if (outcome == Outcome::Completes)
            EXPECT_EQ(store.count("/upload/part/"), 3) << "no part was sent again";
        if (behaviour == Store::StopsReading)
            EXPECT_EQ(ended().size(), 1) << ended().join('\n').toStdString();
        if (behaviour == Store::AnswersLate)
            EXPECT_TRUE(ended().isEmpty()) << ended().join('\n').toStdString();
        EXPECT_TRUE(store.problems.isEmpty()) << store.problems.join('\n').toStdString();
        checkReadings(readings, 3);
        // The proxy's credentials are the proxy's: a request that passes it by (no_proxy) never has them.
        for (const auto& request : store.requests)
            EXPECT_FALSE(request.headers.contains("proxy-authorization")) << request.path.toStdString();
        if (asks(GetParam().path))
            expectAsked(rig, partSize, readings, error);
    }

    // Behind a proxy that asks for credentials: given, each part's body goes about once (once more on a
    // proxy that asks again on each connection, which throws the first away); not given, the upload
    // ends at once with the proxy's 407 named, nothing of it on the sheet. The credentials are in no
    // line of the log.
    void expectAsked(Rig& rig, qint64 partSize, const std::vector<Reading>& readings,
                     const std::optional<QTRTaskError>& error) {
        const ForwardProxy& proxy = *rig.forward();
        const auto exchanges = proxy.exchanges();
        std::map<QByteArray, std::pair<int, qint64>> parts; // tries, body bytes the proxy took
        qint64 refusedBodies = 0;
        for (const auto& exchange : exchanges) {
            if (!exchange.partNumber.isEmpty()) {
                ++parts[exchange.partNumber].first;
                parts[exchange.partNumber].second += exchange.bodyTaken;
            }
            if (exchange.refused)
                refusedBodies += exchange.bodyTaken;
        }
        std::cout << "    " << exchanges.size() << " requests through the proxy, " << proxy.refused
                  << " refused with 407;";
        for (const auto& [number, figures] : parts)
            std::cout << " part " << number.toStdString() << ": " << figures.first << " tries, "
                      << figures.second << " body bytes;";
        std::cout << " the sheet at most "
                  << std::max_element(readings.begin(), readings.end(),
                                      [](auto& a, auto& b) { return a.shown < b.shown; })
                         ->shown
                  << " bytes\n";
        const QString address = QHostAddress(QUrl(QString::fromLatin1(proxy.address())).host()).toString() +
                                ':' + QString::number(proxy.port());
        QStringList lines;
        {
            std::lock_guard lock(mLogMutex);
            lines = mLog;
        }
        for (const QString& line : lines) {
            EXPECT_FALSE(line.contains("proxy-secret") ||
                         line.contains(QByteArray("proxy-user:proxy-secret").toBase64()))
                << line.toStdString();
        }
        if (GetParam().path == Path::ProxyAsksUnanswered) {
            ASSERT_TRUE(error) << "no reason given";
            EXPECT_TRUE(error->localizedDescription.contains("407") &&
                        error->localizedDescription.contains(address))
                << error->localizedDescription.toStdString();
            EXPECT_LE(exchanges.size(), 3u);
            EXPECT_TRUE(parts.empty());
            for (const Reading& reading : readings)
                EXPECT_EQ(reading.shown, 0) << "at " << reading.time << " ms";
            EXPECT_FALSE(lines.filter("407").filter(address).isEmpty()) << lines.join('\n').toStdString();
            return;
        }
        const bool asksAgain = GetParam().refusal == ForwardProxy::Refusal::AgainOnEachConnection;
        // Each try of a part may be refused once on a proxy that asks again; no other body is thrown away.
        for (const auto& [number, figures] : parts)
            EXPECT_LE(figures.second, qint64(figures.first) * partSize) << "part " << number.toStdString();
        if (!asksAgain)
            EXPECT_LT(refusedBodies, 16 * 1024) << "body bytes the proxy threw away";
        if (GetParam().store == Store::AtOnce)
            for (const auto& [number, figures] : parts)
                EXPECT_LE(figures.second, (asksAgain ? 2 : 1) * partSize + 16 * 1024)
                    << "part " << number.toStdString() << " in " << figures.first << " tries";
    }

    void runHelpdesk(const Line& line) {
        HelpdeskStandIn helpdesk;
        Rig rig(GetParam().backend, scheduleOf(line, Stage::Helpdesk, scale(), pauseScale()),
                quint16(helpdesk.address().section(':', 1).toUInt()), GetParam().path);
        ASSERT_TRUE(rig.ready());
        SupportAssistantSettings settings;
        settings.helpdeskAddress = rig.baseURL().mid(int(strlen("http://")));
        FakeAssistantServices services;
        SupportAssistantState state;
        ContactSupportModel model(state, settings, services);
        model.setRequestTimeoutMilliseconds(rule().windowMilliseconds);
        int answers = 0;
        bool success = false;
        std::optional<QTRTaskError> error;
        model.checkHelpCenterReachability([&](bool s, std::optional<QTRTaskError> e) {
            ++answers;
            success = s;
            error = e;
        });
        ASSERT_TRUE(runUntil([&] { return answers > 0; }, 120000));
        expectCarried(rig);
        EXPECT_EQ(success, expectedOutcome(Stage::Helpdesk, line) == Outcome::Completes)
            << (error ? error->localizedDescription.toStdString() : "");
    }

    void runOlder(const Line& line) {
        HttpStandIn store([](const HttpStandIn::Request&) { return HttpStandIn::Response{200, "", {}}; });
        Rig rig(GetParam().backend, scheduleOf(line, Stage::Older, scale(), pauseScale()),
                quint16(QUrl(store.baseURL()).port()), GetParam().path);
        ASSERT_TRUE(rig.ready());
        struct Recorder : AmazonUploaderControllerDelegate {
            QStringList events;
            void amazonFileUploadedSuccessfully(const QString&, const QUrl&, const QString&) override {
                events << "uploaded";
            }
            void amazonFileUploadError(const QString& text) override { events << "error " + text; }
            void amazonSegmentFileUploadError(const QString& text) override { events << "segment " + text; }
            void uploadDataReceived(qint64, qint64, qint64) override {}
            void cancelMultipartUploadSuccessfully() override {}
            void cancelUpload() override {}
        } recorder;
        AmazonUploaderController controller(&recorder, {rig.baseURL(), "AKIAIOSFODNN7EXAMPLE",
                                                        "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "b"});
        controller.amazonUploader().setStallTimeoutMilliseconds(rule().windowMilliseconds);
        controller.uploadFileToAmazon(writeFixtureArchive(mHome, "archive.zip", qint64(1800000 * scale())),
                                      "logs/");
        ASSERT_TRUE(runUntil([&] { return !recorder.events.isEmpty(); }, 600000));
        expectCarried(rig);
        const Outcome outcome = expectedOutcome(Stage::Older, line);
        // On the real bottleneck TCP's backoff after a pause does not scale with the table: over the
        // scaled averaging it may bring the line's average under the minimum, which the rule rightly calls
        // too slow. The pause itself never counts as stopped.
        if (outcome == Outcome::Completes && line.stallMilliseconds > 0 && !GetParam().shipped &&
            GetParam().backend == Backend::Bottleneck && recorder.events.last() != "uploaded") {
            EXPECT_TRUE(recorder.events.last().contains("too slow"))
                << recorder.events.join('\n').toStdString();
            return;
        }
        EXPECT_EQ(recorder.events.last() == "uploaded", outcome == Outcome::Completes)
            << recorder.events.join('\n').toStdString();
        expectText(outcome, recorder.events.last());
    }

    TestHome mHome;
    std::mutex mLogMutex;
    QStringList mLog;
    QElapsedTimer mClock;
    std::vector<qint64> mLosses; // on mClock
};

} // namespace

TEST_P(UploadLinesTest, OutcomeSheetAndWhatACancelLeaves) {
    const Case& c = GetParam();
    switch (c.stage) {
    case Stage::Helpdesk:
        runHelpdesk(*c.line);
        break;
    case Stage::Older:
        runOlder(*c.line);
        break;
    default:
        runUpload(c.stage, *c.line);
    }
}

static std::vector<Case> table() {
    // The shipped window's cases first, one to a shard.
    std::vector<Case> cases = {{&JustUnder, Stage::Parts, Backend::StandIn, true},
                               {&JustOver, Stage::Parts, Backend::StandIn, true},
                               {&BottleneckJustOver, Stage::Parts, Backend::Bottleneck, true},
                               {&DipsJustOver, Stage::Parts, Backend::Bottleneck, true}};
    for (const Backend backend : {Backend::StandIn, Backend::Bottleneck})
        for (const Stage stage : {Stage::Parts, Stage::Finish, Stage::Helpdesk, Stage::Older, Stage::Cancel})
            for (const Line* line : {&Under, &Over, &Dips, &Drops, &Stalls})
                cases.push_back({line, stage, backend});
    // The paths through a proxy, and what the store does, over a line that is fast enough. Qt never
    // takes a proxy to loopback: a proxy's paths run on the bottleneck alone.
    const auto add = [&](Path path, Store store, Stage stage = Stage::Parts,
                         Backend backend = Backend::Bottleneck) {
        cases.push_back({&Over, stage, backend, false, path, store});
    };
    for (const Store store :
         {Store::AtOnce, Store::AnswersLate, Store::StopsReading, Store::Refuses, Store::ClosesMidPart})
        add(Path::Proxy, store);
    for (const Stage stage : {Stage::Finish, Stage::Helpdesk, Stage::Older, Stage::Cancel})
        add(Path::Proxy, Store::AtOnce, stage);
    for (const Path path : {Path::NoProxyMatching, Path::NoProxyNotMatching, Path::ProxyStalls})
        add(path, Store::AtOnce);
    add(Path::NoProxyNotMatching, Store::AtOnce, Stage::Cancel);
    // A proxy that asks for credentials, in each way it refuses a request without them, given them and
    // not: with the credentials against each thing the store does (here a representative few;
    // UPLOAD_PROXY_TABLE=full runs every crossing). Without them nothing reaches the store, whatever it
    // would do.
    using Refusal = ForwardProxy::Refusal;
    const bool full = qEnvironmentVariable("UPLOAD_PROXY_TABLE") == "full";
    for (const Refusal refusal : {Refusal::KeepsConnection, Refusal::Closes, Refusal::Resets,
                                  Refusal::AfterBody, Refusal::AgainOnEachConnection}) {
        for (const Store store :
             {Store::AtOnce, Store::AnswersLate, Store::StopsReading, Store::Refuses, Store::ClosesMidPart})
            if (full || store == Store::AtOnce || refusal == Refusal::Closes)
                cases.push_back(
                    {&Brisk, Stage::Parts, Backend::Bottleneck, false, Path::ProxyAsks, store, refusal});
        if (refusal != Refusal::AgainOnEachConnection)
            cases.push_back({&Brisk, Stage::Parts, Backend::Bottleneck, false, Path::ProxyAsksUnanswered,
                             Store::AtOnce, refusal});
    }
    for (const Store store : {Store::AnswersLate, Store::StopsReading, Store::Refuses})
        add(Path::Direct, store);
    add(Path::Direct, Store::AnswersLate, Stage::Parts, Backend::StandIn);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Lines, UploadLinesTest, ::testing::ValuesIn(table()),
                         [](const auto& info) { return caseName(info.param); });

// One-off figures at full size (run by hand, with --gtest_also_run_disabled_tests; FIGURES picks some of
// "rates", "10000", "drop", "cancel", "late", BACKEND "standin" or "bottleneck", VIA "proxy" for an
// HTTP proxy that http_proxy names): 3 MB in 3 parts at 9.0, 9.6 (or 10,000 B/s alone) and 7 KiB/s;
// the sheet every 5 s against the store for 10 MB in 2 parts over a line that drops every connection
// after 2 MB; what leaves the machine in the 20 s after a Cancel at 64 KiB/s, and the sheet every 5 s
// before it; and 3 MB in 3 parts at 12,000 B/s to a store that answers each part 40 s after it took it.
TEST(UploadLinesFigures, DISABLED_FullSize) {
    const QString figures = qEnvironmentVariable("FIGURES", "rates,drop,cancel");
    const bool bottleneck = qEnvironmentVariable("BACKEND") == "bottleneck";
    const Path path = qEnvironmentVariable("VIA") == "proxy" ? Path::Proxy : Path::Direct;
    if (bottleneck && NetworkNamespaces::unavailable())
        GTEST_SKIP() << NetworkNamespaces::unavailable()->toStdString();
    TestHome home;
    platform::SystemLog::setHookForTesting([](const QString& line) {
        if (line.contains("was ended") || line.contains("Retrying"))
            std::cout << "    " << line.toStdString() << "\n";
    });
    // A stand-in line's rate is what its store reads; a bottleneck's is of the wire, headers included.
    struct Run {
        const char* what;
        qint64 rate;
        qint64 size;
        qint64 partSize;
        qint64 dropAfter = 0;
        qint64 cancelAfter = 0; // milliseconds
        int answerAfter = 0;    // milliseconds, each part
    };
    std::vector<Run> runs;
    if (figures.contains("rates"))
        for (const auto& [what, rate] :
             std::vector<std::pair<const char*, qint64>>{{"9.0 KiB/s", bottleneck ? 9636 : 9216},
                                                         {"9.6 KiB/s", bottleneck ? 10000 : 9830},
                                                         {"7 KiB/s", bottleneck ? 7495 : 7168}})
            runs.push_back({what, rate, 3000000, 1000000});
    if (figures.contains("10000"))
        runs.push_back({"10,000 B/s", bottleneck ? 10000 : 9766, 3000000, 1000000});
    if (figures.contains("late"))
        runs.push_back({"12,000 B/s, each part answered 40 s after the store took it",
                        bottleneck ? 12000 : 11700, 3000000, 1000000, 0, 0, 40000});
    if (figures.contains("drop"))
        runs.push_back({"10 MB in 2 parts, every connection dropped after 2 MB, 64 KiB/s", 65536, 10000000,
                        5000000, 2000000});
    if (figures.contains("cancel"))
        runs.push_back(
            {"Cancel after 60 s at 64 KiB/s, 10 MB in 5 parts", 65536, 10000000, 2000000, 0, 60000});
    for (const Run& run : runs) {
        B2StandIn store;
        store.recommendedPartSize = run.partSize;
        for (const int part : {1, 2, 3, 4, 5})
            if (run.answerAfter > 0)
                store.partDelayMilliseconds.insert(part, run.answerAfter);
        LineProxy::Line line;
        line.steps.push_back({0, run.rate});
        line.dropAfterBytes = run.dropAfter;
        Rig rig(bottleneck ? Backend::Bottleneck : Backend::StandIn, line, store.port(), path);
        ASSERT_TRUE(rig.ready());
        store.publicBaseURL = rig.baseURL();
        QTRBackblazeUploadTask task("Upload Task", {store.baseURL(), QString(B2StandIn::ApplicationKey),
                                                    QString(B2StandIn::BucketID)});
        float shown = 0;
        QObject::connect(&task, &QTRBaseTask::taskProgressRatioChanged, &task, [&](float r) { shown = r; });
        QElapsedTimer clock;
        clock.start();
        QTimer readings;
        QObject::connect(&readings, &QTimer::timeout, [&] {
            std::cout << "    " << clock.elapsed() / 1000 << " s: sheet " << qRound(shown * 1000) / 10.0
                      << " %, store holds " << store.heldBytes() << " bytes ("
                      << qRound(1000.0 * double(store.heldBytes()) / double(run.size)) / 10.0 << " %)\n";
        });
        if (run.dropAfter > 0 || run.cancelAfter > 0)
            readings.start(5000);
        bool done = false;
        bool success = false;
        QString why;
        std::cout << run.what << (bottleneck ? " (bottleneck)" : " (stand-in)")
                  << (path == Path::Proxy ? " through an HTTP proxy" : "") << ":\n";
        task.uploadZippedFileAtPath(writeFixtureArchive(home, "archive.zip", run.size), quint64(run.size),
                                    [&](bool s, std::optional<QTRTaskError> e) {
                                        done = true;
                                        success = s;
                                        why = e ? e->localizedDescription : QString();
                                    });
        if (run.cancelAfter > 0) {
            runUntil([] { return false; }, int(run.cancelAfter));
            const qint64 delivered = rig.proxy().bytesDelivered();
            const qint64 sent = rig.sentBytes();
            task.cancel();
            runUntil([] { return false; }, 20000);
            std::cout << "    in the 20 s after the Cancel: " << rig.proxy().bytesDelivered() - delivered
                      << " bytes reached the store's side";
            if (sent >= 0)
                std::cout << ", " << rig.sentBytes() - sent << " bytes left the program's side";
            std::cout << "\n";
        }
        runUntil([&] { return done; }, 3600000);
        readings.stop();
        std::cout << "    " << (success ? "completed" : "failed") << " after " << clock.elapsed() / 1000.0
                  << " s" << (why.isEmpty() ? "" : ": " + why.toStdString()) << "; "
                  << store.count("/upload/part/") << " part requests (" << store.receivedPartSHA1.size()
                  << " parts); the line delivered " << rig.proxy().bytesDelivered() << " bytes\n";
    }
    platform::SystemLog::setHookForTesting({});
}

namespace {

// The assistant as its user drives it: New Ticket with the logs of just now and an extra file, the
// progress sheet up while the archive goes to the store over a stand-in line, and the alert or a Cancel
// at the end. The ring on the sheet is read each quarter second against what the store holds.
class AssistantOverALineTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::StandardUserDefaults::resetStandardUserDefaults();
        // The extra file makes the archive three parts.
        writeFixtureArchive(home, "extra/recording.mov", 170000);
        server.recommendedPartSize = 60000;
    }
    void TearDown() override { ContactSupportWindowControllerBridge::setFactory({}); }

    struct Run {
        std::vector<std::pair<double, qint64>> readings; // the ring, what the store held
        QString alert;
        qint64 fileSize = 0;
        qint64 deliveredAfterCancel = -1;
    };
    Run run(const LineProxy::Line& line, bool cancel) {
        Run result;
        LineProxy proxy(line, server.port());
        server.publicBaseURL = proxy.baseURL();
        auto controller =
            std::make_unique<ContactSupportWindowController>(assistantContext(home, server, calls, services));
        controller->showWindow();
        MainView* main = controller->mainView();
        main->state().setSupportViewState(SupportViewState::incidentInfo);
        IncidentInfoView* page = main->incidentInfoView();
        page->model().chooseDateOption(DateOption::justNow);
        page->model().additionalFilesModel().addFile(
            QUrl::fromLocalFile(home.filePath("extra/recording.mov")));
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                result.alert = box->text() + ": " + box->informativeText();
                box->buttons().constFirst()->click();
                return;
            }
            const auto& tasks = page->model().uploader().activeTasks();
            auto* ring = page->progressSheet() ? page->progressSheet()->findChild<UploadProgressIndicator*>()
                                               : nullptr;
            if (tasks.empty() || !ring || !ring->isVisible())
                return;
            result.fileSize = qint64(tasks.front()->task()->fileSize());
            result.readings.push_back({ring->progress(), server.heldBytes()});
        });
        watch.start(250);
        page->newTicketButton()->click();
        if (cancel) {
            EXPECT_TRUE(runUntil([&] { return proxy.bytesDelivered() > 60000; }, 60000));
            auto* sheet = page->progressSheet()->findChild<UploadProgressView*>();
            EXPECT_TRUE(sheet && sheet->isVisible());
            const qint64 delivered = proxy.bytesDelivered();
            sheet->cancelButton()->click();
            runUntil([] { return false; }, 3000);
            result.deliveredAfterCancel = proxy.bytesDelivered() - delivered;
        }
        EXPECT_TRUE(
            runUntil([&] { return !page->progressSheet() || !page->progressSheet()->isVisible(); }, 300000));
        runUntil([] { return false; }, 500);
        return result;
    }

    TestHome home;
    B2StandIn server;
    std::vector<ProfilerCall> calls;
    std::shared_ptr<FakeAssistantServices> services = std::make_shared<FakeAssistantServices>();
};

} // namespace

// Every connection dropped after 16 KB: no part is ever accepted, and the ring follows what the store
// holds of the parts on the way, back by what a dropped one had delivered, never more than the store held
// (the last round's sheet swung between 0 and 71 % while the store held nothing); the upload fails with
// the reason.
TEST_F(AssistantOverALineTest, TheSheetShowsWhatTheStoreHoldsOverALineThatDropsEveryConnection) {
    LineProxy::Line line;
    line.steps.push_back({0, 12 * 1024});
    line.dropAfterBytes = 16000;
    const Run result = run(line, false);
    EXPECT_EQ(result.alert, "Upload Failed: Connection closed");
    ASSERT_FALSE(result.readings.empty());
    for (size_t i = 0; i < result.readings.size(); ++i) {
        const qint64 shown = qint64(result.readings[i].first * double(result.fileSize));
        // What the store held then or shortly before, and the line's buffers of three parts.
        qint64 held = 0;
        for (size_t j = i >= 10 ? i - 10 : 0; j <= i; ++j)
            held = std::max(held, result.readings[j].second);
        EXPECT_LE(shown, held + 3 * 20 * 1024) << "reading " << i;
        // Three parts dropped after 16 KB each at most: the ring never comes near a third.
        EXPECT_LT(result.readings[i].first, 0.3) << "reading " << i;
    }
    EXPECT_EQ(server.count("/b2api/v2/b2_finish_large_file"), 0);
}

// The sheet's Cancel stops what the upload sends at once: what reaches the store afterwards is what the
// line's buffers held.
TEST_F(AssistantOverALineTest, TheSheetsCancelStopsWhatTheUploadSends) {
    LineProxy::Line line;
    line.steps.push_back({0, 12 * 1024});
    const Run result = run(line, true);
    EXPECT_GE(result.deliveredAfterCancel, 0);
    // Three seconds of the line, were it sending: 36 KB.
    EXPECT_LT(result.deliveredAfterCancel, 8 * 1024);
    EXPECT_TRUE(result.alert.isEmpty()) << result.alert.toStdString();
}
