// Devices that stop taking or giving audio for a while, as a sound server or a pipe that stops reading or
// feeding does: "System Default" here is a file PCM on each side, playback into a pipe whose reader can stop
// and capture from a pipe whose writer can stop. Whatever the stall's length, side and moment, the output
// plays again as soon as its device takes audio, the microphone comes back, and the stream keeps its one
// connection with real-time silence meanwhile. Stalls longer than a few seconds run on the restarter's
// clock made 300 times faster, so that its whole schedule passes within them.
#include "StreamerTestSupport.h"

#include "AudioFixtures.h"
#include "PipedDefaultDevice.h"
#include "TestHome.h"

#include "audio/AUOutputController.h"
#include "audio/AudioDevicesController.h"
#include "audio/CompressedPacketStreamer.h"
#include "audio/DeviceRestarter.h"
#include "audio/OutputMonitoringView.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

namespace {

constexpr quint64 kBitRate = 96000;
// The restarter's 3 s as 10 ms for the long stalls: its 40 attempts and its slow pace pass in 0.4 s and 0.1
// s.
constexpr auto kFastInterval = 10ms;
constexpr double kClockScale = 0.010 / DeviceRestarter::kRestartIntervalSeconds;

enum class Side { Output, Microphone, Both };

double seconds(clock_type::duration d) {
    return std::chrono::duration<double>(d).count();
}

void idle(std::chrono::milliseconds time) {
    waitUntil([] { return false; }, time);
}

class DeviceStalls : public ::testing::Test {
protected:
    void SetUp() override {
        mPipes = std::make_unique<PipedDefaultDevice>(mHome);
        ASSERT_TRUE(mPipes->isReady());
        mDevices = std::make_unique<AudioDevicesController>();
        ASSERT_TRUE(mDevices->outputDeviceWithUniqueID("default"));
        ASSERT_TRUE(mDevices->inputDeviceWithUniqueID("default"));
        mTone = mDir.filePath("tone.wav");
        ASSERT_TRUE(
            audiofixtures::writeWav(mTone, 48000, 2, 48000 * 120, audiofixtures::sine(440, 48000, 0.3f)));
        mPort = freePortPair();
        ASSERT_NE(mPort, 0);
        mServer = std::make_unique<AcceptingShoutcastServer>(mPort);
        ASSERT_TRUE(mServer->isListening());
    }
    void TearDown() override {
        if (mPipes) {
            mPipes->answer();
            pause(Side::Both, false);
        }
        DeviceRestarter::setIntervalForTesting(
            std::chrono::seconds(DeviceRestarter::kRestartIntervalSeconds));
        mDevices.reset();
        mServer.reset();
        mPipes.reset();
    }

    // An output on "System Default" playing the tone, with the microphone and a stream when asked; its
    // restarter on the clock given.
    std::shared_ptr<AUOutputController> makeOutput(bool microphone, bool streaming,
                                                   std::chrono::milliseconds interval) {
        DeviceRestarter::setIntervalForTesting(interval);
        auto output = std::make_shared<AUOutputController>();
        DeviceRestarter::setIntervalForTesting(
            std::chrono::seconds(DeviceRestarter::kRestartIntervalSeconds));
        configure(*output, microphone, streaming);
        EXPECT_EQ(output->prepare(), 0);
        output->setMicrophoneInputLeftChannel(0, 1);
        EXPECT_EQ(output->start(), 0);
        EXPECT_EQ(output->openAudioFileAtURL(mTone, 0), 0);
        EXPECT_EQ(output->startPlaybackForPlayerAtIndex(0, 0.0), 0);
        if (streaming)
            EXPECT_TRUE(waitUntil([&] { return output->streamer()->isStreamingAudioPackets(); }, 20s));
        return output;
    }
    void configure(AUOutputController& output, bool microphone, bool streaming) {
        output.setName("Studio");
        output.setOutputDevice(mDevices->outputDeviceWithUniqueID("default"));
        if (microphone)
            output.setMicrophoneInputDevice(mDevices->inputDeviceWithUniqueID("default"));
        output.enableCompressorAudioUnit(false);
        output.setStreamingEnabled(streaming);
        output.setServerType(CompressedPacketStreamer::SHOUTcastVersion1);
        output.setServerAdress("127.0.0.1");
        output.setStreamPort(mPort);
        output.setPassword("secret");
        output.setStreamingBitRate(kBitRate);
    }
    // Preferences > Apply: everything set again on the output stopped with its stream kept, prepared and
    // started.
    void apply(AUOutputController& output, bool microphone) {
        output.stopKeepingStream();
        configure(output, microphone, true);
        EXPECT_EQ(output.prepare(), 0);
        output.setMicrophoneInputLeftChannel(0, 1);
        output.start();
        EXPECT_EQ(output.openAudioFileAtURL(mTone, 0), 0);
        EXPECT_EQ(output.startPlaybackForPlayerAtIndex(0, 0.0), 0);
    }
    void pause(Side side, bool paused) {
        if (side != Side::Microphone)
            mPipes->speakers().setPaused(paused);
        if (side != Side::Output)
            mPipes->microphone().setPaused(paused);
    }
    // Seconds until the clip on the output has moved on by 50 ms (it moves only while its device plays it);
    // a large number when it does not within the time given.
    static double secondsUntilItPlays(AUOutputController& output, std::chrono::milliseconds within = 5s) {
        const auto since = clock_type::now();
        const double from = output.soundPlayerAtIndex(0)->currentPositionInSeconds();
        if (!waitUntil([&] { return output.soundPlayerAtIndex(0)->currentPositionInSeconds() > from + 0.05; },
                       within))
            return 1e9;
        return seconds(clock_type::now() - since) - 0.05;
    }
    static bool microphoneIsBack(AUOutputController& output, std::chrono::milliseconds within) {
        return waitUntil([&] { return !output.microphoneDeviceHasFailed(); }, within);
    }
    std::size_t streamedBytes(std::size_t connection) const {
        const auto connections = mServer->source.connections();
        return connection < connections.size() ? std::size_t(connections[connection].received.size()) : 0;
    }
    std::size_t connectionCount() const { return mServer->source.connections().size(); }

    TestHome mHome;
    QTemporaryDir mDir;
    QString mTone;
    std::unique_ptr<PipedDefaultDevice> mPipes;
    std::unique_ptr<AudioDevicesController> mDevices;
    std::uint16_t mPort = 0;
    std::unique_ptr<AcceptingShoutcastServer> mServer;
};

struct SideCase {
    Side side;
    const char* name;
};

class StallsOfEveryLength : public DeviceStalls, public ::testing::WithParamInterface<SideCase> {};

} // namespace

// Each length on one side while the output plays: the output plays again within half a second of its device
// taking audio again (a short hiccup costs no more than itself), the microphone is back within the second it
// takes to count as back, the clip does not move while its device takes nothing, and the stream carries
// real-time silence on its one connection all along. The output monitor shows neither "Not running" nor
// "Microphone stopped" once what stalled is heard again, though it is still on trial.
TEST_P(StallsOfEveryLength, ThePlayoutComesBackAsSoonAsTheDeviceTakesAudio) {
    const Side side = GetParam().side;
    const bool microphone = side != Side::Output;
    // Real lengths on the real schedule, then the long ones on the fast one (the stall's own half second of
    // notice stays real).
    const struct Group {
        std::vector<double> lengths;
        bool fast;
    } groups[] = {{{0.3, 0.6, 0.9}, false}, {{10, 70, 190, 600}, true}};
    for (const Group& group : groups) {
        auto output = makeOutput(microphone, true, group.fast ? kFastInterval : 3000ms);
        OutputMonitoringView strip(output);
        strip.updateInterface();
        const auto microphoneShownHeard = [&](std::chrono::milliseconds within) {
            return waitUntil([&] { return strip.microphoneStateField()->isHidden(); }, within);
        };
        const std::size_t connection = connectionCount() - 1;
        const auto since = clock_type::now();
        const std::size_t bytesBefore = streamedBytes(connection);
        for (const double length : group.lengths) {
            SCOPED_TRACE(testing::Message() << length << " s");
            const double real = group.fast ? 0.6 + length * kClockScale : length;
            const double before = output->soundPlayerAtIndex(0)->currentPositionInSeconds();
            pause(side, true);
            const auto stalledAt = clock_type::now();
            idle(std::chrono::milliseconds(int(real * 1000)));
            const double during = output->soundPlayerAtIndex(0)->currentPositionInSeconds();
            pause(side, false);
            const double stalled = seconds(clock_type::now() - stalledAt);
            if (side == Side::Microphone) {
                // The output plays on through it; the microphone is back after its second of trial.
                EXPECT_GT(during - before, stalled - 0.3);
                EXPECT_TRUE(microphoneShownHeard(500ms)) << "\"Microphone stopped\" while it is heard";
                EXPECT_TRUE(microphoneIsBack(*output, 2500ms));
            } else {
                // Nothing played while the device took nothing, but what its buffers held.
                EXPECT_LT(during - before, 0.3 + 0.5);
                const double again = secondsUntilItPlays(*output);
                std::printf("%s, stall of %.0f s (%.2f s here): plays again %.2f s after its end\n",
                            GetParam().name, length, stalled, again);
                EXPECT_LT(again, 0.5);
                EXPECT_TRUE(waitUntil([&] { return strip.runningStateField()->isHidden(); }, 250ms))
                    << "\"Not running\" while it plays";
                if (microphone) {
                    EXPECT_TRUE(microphoneShownHeard(500ms)) << "\"Microphone stopped\" while it is heard";
                    EXPECT_TRUE(microphoneIsBack(*output, 2500ms));
                }
            }
            // Counted as back before the next stall.
            EXPECT_TRUE(waitUntil([&] { return !output->outputDeviceHasFailed(); }, 2500ms));
        }
        const double elapsed = seconds(clock_type::now() - since);
        const double streamed = double(streamedBytes(connection) - bytesBefore) * 8 / kBitRate;
        std::printf("%s: %.1f s of stream in %.1f s\n", GetParam().name, streamed, elapsed);
        EXPECT_GT(streamed, elapsed * 0.85);
        EXPECT_EQ(connectionCount(), connection + 1) << "the stream lost its connection";
        output.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Sides, StallsOfEveryLength,
                         ::testing::Values(SideCase{Side::Output, "output"},
                                           SideCase{Side::Microphone, "microphone"},
                                           SideCase{Side::Both, "both"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Moments of a stall: a stalled microphone holds neither the output's own restart on the same device nor a
// pre-listen output started meanwhile; a second stall on trial after the first; an Apply in the middle of a
// stall; and quitting while the device is stalled.
TEST_F(DeviceStalls, AStallAtAnyMomentHoldsOnlyItsOwnStream) {
    auto output = makeOutput(true, true, kFastInterval);
    {
        SCOPED_TRACE("a 1 s stall of the output during a long microphone stall");
        pause(Side::Microphone, true);
        ASSERT_TRUE(waitUntil([&] { return output->microphoneDeviceHasFailed(); }, 3s));
        pause(Side::Output, true);
        ASSERT_TRUE(waitUntil([&] { return output->outputDeviceHasFailed(); }, 3s));
        idle(1000ms);
        pause(Side::Output, false);
        const double again = secondsUntilItPlays(*output);
        std::printf("a 1 s output stall during a microphone stall: plays again %.2f s after its end\n",
                    again);
        EXPECT_LT(again, 0.5);

        // Pre-listen on the same device starts and plays, the microphone still stalled.
        auto prelisten = makeOutput(false, false, kFastInterval);
        EXPECT_TRUE(prelisten->isRunning());
        EXPECT_LT(secondsUntilItPlays(*prelisten), 0.5);
        prelisten.reset();
        EXPECT_TRUE(output->microphoneDeviceHasFailed());
        pause(Side::Microphone, false);
        EXPECT_TRUE(microphoneIsBack(*output, 2500ms));
    }
    {
        SCOPED_TRACE("a second stall while the first one's return is on trial");
        for (int i = 0; i < 2; ++i) {
            pause(Side::Output, true);
            idle(900ms);
            pause(Side::Output, false);
            EXPECT_LT(secondsUntilItPlays(*output), 0.5);
        }
        EXPECT_TRUE(waitUntil([&] { return output->isRunning(); }, 2500ms));
    }
    {
        SCOPED_TRACE("Apply during a stall of both sides");
        pause(Side::Both, true);
        ASSERT_TRUE(waitUntil([&] { return output->outputDeviceHasFailed(); }, 3s));
        const std::size_t connection = connectionCount() - 1;
        const std::size_t before = streamedBytes(connection);
        const auto since = clock_type::now();
        apply(*output, true);
        // The stream keeps its connection, and its listeners, with silence through the rest of the stall.
        idle(3000ms);
        EXPECT_FALSE(output->isRunning());
        pause(Side::Both, false);
        EXPECT_LT(secondsUntilItPlays(*output), 0.5);
        EXPECT_TRUE(microphoneIsBack(*output, 2500ms));
        const double streamed = double(streamedBytes(connection) - before) * 8 / kBitRate;
        EXPECT_GT(streamed, seconds(clock_type::now() - since) * 0.85);
        EXPECT_EQ(connectionCount(), connection + 1) << "the stream logged in again";
    }
    {
        SCOPED_TRACE("quitting during a stall");
        pause(Side::Both, true);
        ASSERT_TRUE(waitUntil([&] { return output->outputDeviceHasFailed(); }, 3s));
        const auto since = clock_type::now();
        output.reset();
        EXPECT_LT(seconds(clock_type::now() - since), 1.5);
        pause(Side::Both, false);
    }
}

namespace {
// Streams open on the pipe of the speakers: each write end is a PCM that the device holds or plays.
int streamsOnPipe(const QString& path) {
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
        const QFileInfo link(fds.filePath(fd));
        if (link.symLinkTarget() == path && (::fcntl(fd.toInt(), F_GETFL) & O_ACCMODE) == O_WRONLY)
            ++count;
    }
    return count;
}
} // namespace

// Applies during a stall of the output, with a clip playing or stopped: each output built anew is handed to
// the restarter and opens its stalled device never, so the stall keeps one stream in the device; once the
// device takes audio the output plays again at once.
TEST_F(DeviceStalls, AppliesDuringAStallNeverOpenTheStalledDevice) {
    auto output = makeOutput(true, true, kFastInterval);
    const QString speakers = QFileInfo(mHome.filePath("speakers")).canonicalFilePath();
    ASSERT_EQ(streamsOnPipe(speakers), 1);
    pause(Side::Output, true);
    ASSERT_TRUE(waitUntil([&] { return output->outputDeviceHasFailed(); }, 3s));
    int reopened = 0;
    for (int i = 0; i < 20; ++i) {
        if (i % 2)
            output->stopPlaybackForPlayerAtIndex(0);
        const int before = streamsOnPipe(speakers);
        apply(*output, true);
        idle(100ms);
        if (streamsOnPipe(speakers) > before)
            ++reopened;
        EXPECT_TRUE(output->outputDeviceHasFailed());
    }
    std::printf("%d of 20 Applies during a stall opened the stalled device\n", reopened);
    EXPECT_EQ(reopened, 0);
    EXPECT_EQ(streamsOnPipe(speakers), 1);
    pause(Side::Output, false);
    EXPECT_LT(secondsUntilItPlays(*output), 0.5);
    EXPECT_TRUE(
        waitUntil([&] { return streamsOnPipe(speakers) == 1 && !output->outputDeviceHasFailed(); }, 3s));
}

// A device whose open waits (nobody has either pipe open, as a sound server that hangs) holds the output's
// start no longer than a stall on each side: the output is shown down, its stream carries silence, and it
// plays, with its microphone, as soon as the device answers.
TEST_F(DeviceStalls, ADeviceWhoseOpenWaitsHoldsTheStartNoLongerThanAStall) {
    mPipes->hangUp();
    std::atomic<bool> started{false};
    std::thread rescue([&] { // an open that never returns would hold the test for good
        for (const auto until = clock_type::now() + 6s; !started.load() && clock_type::now() < until;)
            std::this_thread::sleep_for(10ms);
        mPipes->answer();
    });
    const auto since = clock_type::now();
    auto output = std::make_shared<AUOutputController>();
    configure(*output, true, true);
    output->prepare();
    output->setMicrophoneInputLeftChannel(0, 1);
    output->start();
    EXPECT_EQ(output->openAudioFileAtURL(mTone, 0), 0);
    output->startPlaybackForPlayerAtIndex(0, 0.0);
    const double startedIn = seconds(clock_type::now() - since);
    started = true;
    rescue.join();
    std::printf("an output on a device whose open waits started in %.2f s\n", startedIn);
    EXPECT_LT(startedIn, 1.5);
    OutputMonitoringView strip(output);
    strip.updateInterface();
    EXPECT_TRUE(output->outputDeviceHasFailed());
    EXPECT_TRUE(output->microphoneDeviceHasFailed());
    EXPECT_FALSE(strip.runningStateField()->isHidden()) << "not shown down";
    EXPECT_TRUE(waitUntil(
        [&] { return connectionCount() > 0 && streamedBytes(connectionCount() - 1) > kBitRate / 8; }, 10s))
        << "no silence streamed";

    mPipes->answer();
    const double again = secondsUntilItPlays(*output);
    std::printf("plays %.2f s after the device answered\n", again);
    EXPECT_LT(again, 0.5);
    EXPECT_TRUE(microphoneIsBack(*output, 2500ms));
}

// A stall holds the clip's fades as it holds the clip: a fade-in and a fade-out stalled half way come back
// at the level they had when the device stopped taking audio, not where the fade would have gone meanwhile,
// and go on from there.
TEST_F(DeviceStalls, AFadeComesBackFromAStallAtTheLevelOfTheCut) {
    const struct Case {
        const char* name;
        float from, to, fade, stallAt, stall; // seconds
    } cases[] = {{"fade-in", 0.0f, 1.0f, 6.0f, 3.0f, 2.0f}, {"fade-out", 1.0f, 0.0f, 6.0f, 3.0f, 2.0f}};
    const auto dB = [](float level) { return 20.0 * std::log10(std::max(level, 1e-6f)); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto output = makeOutput(false, false, 3000ms);
        auto player = output->soundPlayerAtIndex(0);
        output->fadeFromLevel(c.from, c.to, c.fade, 0, c.to == 0.0f);
        idle(std::chrono::milliseconds(int(c.stallAt * 1000)));
        const float atPause = player->heardLevel();
        pause(Side::Output, true);
        ASSERT_TRUE(waitUntil([&] { return output->outputDeviceHasFailed(); }, 3s));
        idle(200ms);
        // Where the fade stood when the device last took audio.
        const float atTheCut = player->heardLevel();
        idle(std::chrono::milliseconds(int(c.stall * 1000)) - 200ms);
        pause(Side::Output, false);
        const double from = player->currentPositionInSeconds();
        ASSERT_TRUE(waitUntil([&] { return player->currentPositionInSeconds() > from + 0.01; }, 5s));
        const float back = player->heardLevel();
        std::printf(
            "%s of %.0f s, a %.0f s stall at %.0f s: %.1f dBFS as the reader stopped, %.1f at the cut, "
            "%.1f back (%+.2f dB)\n",
            c.name, c.fade, c.stall, c.stallAt, dB(atPause), dB(atTheCut), dB(back), dB(back) - dB(atTheCut));
        EXPECT_NEAR(dB(back), dB(atTheCut), 0.5);
        EXPECT_NEAR(dB(atTheCut), dB(atPause), 1.5) << "the cut is the last audio the device took";
        output.reset();
    }
}

// A fade that ends after the device last took audio but before the stall is noticed, half a second later:
// what the device takes still follows the fade's whole course, with no step at the return, whether the fade
// is a duck's or the clip's own fade-in; a stop fade that ended so has stopped its clip, and nothing more of
// it is heard. Read from what reached the speakers' pipe, which is what a listener hears: the clip's left
// channel is constant, so that it carries the level, and its right one numbers its frames, whatever the
// level, so that the return is found where the clip stood when the stall was noticed.
TEST_F(DeviceStalls, AFadeThatEndsBeforeTheStallIsNoticedKeepsItsCourse) {
    constexpr float kSample = 0.5f;
    mPipes->speakers().keep();
    mTone = mDir.filePath("levels.wav");
    ASSERT_TRUE(audiofixtures::writeWav(
        mTone, 48000, 2, 48000 * 60,
        [](int channel, int64_t frame) {
            return channel == 0 ? kSample : float(double(frame + 1) / 8388608.0);
        },
        true));
    const struct Case {
        const char* name;
        bool duck;
        float from, to, fade; // levels, seconds
        bool stops;
    } cases[] = {{"a 1 s duck", true, 1.0f, 0.5f, 1.0f, false},
                 {"a 2 s fade-in", false, 0.0f, 1.0f, 2.0f, false},
                 {"a 1 s stop fade", false, 1.0f, 0.0f, 1.0f, true}};
    const auto dB = [](double level) { return 20.0 * std::log10(std::max(level, 1e-6)); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto output = makeOutput(false, false, 3000ms);
        auto player = output->soundPlayerAtIndex(0);
        if (!c.duck)
            player->setStartLevels(1.0f, c.from);
        idle(300ms);
        const qsizetype keptBefore = mPipes->speakers().kept().size();
        if (c.duck)
            player->fadeOperatorLevel(c.to, c.fade);
        else
            output->fadeFromLevel(c.from, c.to, c.fade, 0, c.stops);
        // The stall 0.4 s before the fade's end; noticed half a second after the device's last write.
        idle(std::chrono::milliseconds(int((c.fade - 0.4f) * 1000)));
        pause(Side::Output, true);
        ASSERT_TRUE(waitUntil([&] { return output->outputDeviceHasFailed(); }, 3s));
        // Where the clip stands while it is held, which is where it plays on from.
        const auto returnFrame = int64_t(player->currentPositionInSeconds() * 48000);
        idle(1000ms);
        pause(Side::Output, false);
        idle(std::chrono::milliseconds(int(c.fade * 1000) + 700));
        EXPECT_EQ(player->isPlaying(), !c.stops);
        output.reset(); // what the device still holds reaches its pipe

        // The levels heard, sample by sample, and the clip's frame each carries; the silence of a stopped
        // clip carries neither.
        const QByteArray bytes = mPipes->speakers().kept();
        std::vector<double> heard;
        std::vector<int64_t> frames;
        for (qsizetype at = keptBefore - keptBefore % 8; at + 8 <= bytes.size(); at += 8) {
            float sample[2];
            std::memcpy(sample, bytes.constData() + at, sizeof sample);
            if (sample[0] == 0.0f)
                continue;
            heard.push_back(double(sample[0]) / kSample);
            frames.push_back(std::llround(double(sample[1]) / double(sample[0]) * kSample * 8388608.0) - 1);
        }
        const auto startsAt = std::find_if(heard.begin(), heard.end(), [&](double v) {
            return std::abs(v - c.from) > 0.002 && (c.from > 0 || v > 0.002);
        });
        ASSERT_NE(startsAt, heard.end()) << "the fade was never heard";
        const auto endsAt =
            std::find_if(startsAt, heard.end(), [&](double v) { return std::abs(v - c.to) < 0.002; });
        const double course = double(endsAt - startsAt) / 48000;
        // The largest change over 10 ms on the way, against the fade's own (a fade woken late on a busy
        // machine takes the steps it owes at once).
        double largest = 0;
        for (auto i = startsAt; i + 480 < endsAt; ++i)
            largest = std::max(largest, std::abs(*(i + 480) - *i));
        const double own = std::abs(c.to - c.from) / c.fade * 0.01;
        // The level over the 10 ms before the return and the 10 ms after it.
        const auto returnsAt = std::size_t(
            std::find_if(frames.begin(), frames.end(), [&](int64_t frame) { return frame >= returnFrame; }) -
            frames.begin());
        const auto mean = [&](std::size_t from, std::size_t to) {
            double sum = 0;
            for (std::size_t i = from; i < to; ++i)
                sum += heard[i];
            return to > from ? sum / double(to - from) : 0.0;
        };
        std::printf("%s, stalled 0.4 s before its end: heard over %.2f s of the device's time; the largest "
                    "step in 10 ms %.3f, its own %.3f\n",
                    c.name, course, largest, own);
        if (c.stops) {
            // It ended where the device stopped taking it: nothing of it after the return.
            EXPECT_EQ(endsAt, heard.end()) << "heard to its end";
            EXPECT_LT(course, c.fade - 0.05);
        } else {
            ASSERT_GE(returnsAt, 480u);
            ASSERT_LT(returnsAt + 480, heard.size());
            const double before = mean(returnsAt - 480, returnsAt), after = mean(returnsAt, returnsAt + 480);
            std::printf("%s: %.2f dB over the 10 ms before the return, %.2f dB over the 10 ms after it\n",
                        c.name, dB(before), dB(after));
            EXPECT_NEAR(course, c.fade, 0.1);
            EXPECT_NEAR(dB(after), dB(before), 0.3) << "a step at the return";
        }
    }
}

namespace {
// A clip whose samples number its frames: the left one of frame n is (n + 1) / 2^23, exactly, the right one
// its negative. Silence numbers no frame.
constexpr double kFrameScale = 8388608.0;
float numberedSample(int channel, int64_t frame) {
    const auto value = float(double(frame + 1) / kFrameScale);
    return channel == 0 ? value : -value;
}
// The clip's frame a left sample carries, or -1.
int64_t clipFrame(float left) {
    const double scaled = double(left) * kFrameScale;
    const double rounded = std::round(scaled);
    return rounded >= 1.0 && std::abs(scaled - rounded) < 0.01 ? int64_t(rounded) - 1 : -1;
}

// Where what was heard breaks from the clip's order: the frames played again or skipped at each break.
struct Breaks {
    int64_t repeated = 0;
    int64_t lost = 0;
    std::vector<int64_t> jumps; // frames skipped (> 0) or played again (< 0) at each break
    int64_t framesHeard = 0;
};
Breaks breaksIn(const std::vector<float>& left) {
    Breaks breaks;
    int64_t last = -1;
    for (const float sample : left) {
        const int64_t frame = clipFrame(sample);
        if (frame < 0)
            continue;
        ++breaks.framesHeard;
        if (last >= 0 && frame != last + 1) {
            const int64_t jump = frame - last - 1;
            breaks.jumps.push_back(jump);
            (jump > 0 ? breaks.lost : breaks.repeated) += std::abs(jump);
        }
        last = frame;
    }
    return breaks;
}
std::string describe(const Breaks& breaks) {
    std::string text;
    for (const int64_t jump : breaks.jumps)
        text += (text.empty() ? "" : " ") + std::to_string(jump);
    return text.empty() ? "none" : text;
}

// The left channel of what the stream of one streamer takes, on whichever thread feeds it.
struct StreamTap {
    static constexpr std::size_t kCapacity = 48000 * 120;
    std::vector<float> left = std::vector<float>(kCapacity);
    std::atomic<std::size_t> size{0};
    std::atomic<const CompressedPacketStreamer*> of{nullptr};

    static StreamTap*& shared() {
        static StreamTap* tap = nullptr;
        return tap;
    }
    static void take(const CompressedPacketStreamer* streamer, const float* left, const float*,
                     std::uint32_t frames) {
        StreamTap* tap = shared();
        if (!tap || streamer != tap->of.load())
            return;
        const std::size_t at = tap->size.fetch_add(frames);
        if (at < kCapacity)
            std::copy(left, left + std::min<std::size_t>(frames, kCapacity - at),
                      tap->left.begin() + long(at));
    }
    std::vector<float> taken() const {
        return {left.begin(), left.begin() + long(std::min(size.load(), kCapacity))};
    }
};
} // namespace

// Twenty stalls that the output notices, of a second or so and long ones, one after the other, some of them
// while the return before is still on trial: after each the clip plays on from the frame after the last one
// sent, nothing of it played twice and nothing skipped, on the device and on the stream.
TEST_F(DeviceStalls, AReturnPlaysOnFromTheFrameAfterTheLastOneSent) {
    mPipes->speakers().keep();
    mTone = mDir.filePath("numbered.wav"); // what the output plays
    ASSERT_TRUE(audiofixtures::writeWav(mTone, 48000, 2, 48000 * 30, numberedSample, true));
    auto output = makeOutput(false, true, kFastInterval);
    StreamTap tap;
    tap.of = output->streamer();
    StreamTap::shared() = &tap;
    CompressedPacketStreamer::setPushTapForTesting(&StreamTap::take);
    const double lengths[] = {0.8, 190, 0.8, 1.0}; // the long one on the fast clock
    int noticed = 0;
    idle(300ms);
    for (int i = 0; i < 20; ++i) {
        const double length = lengths[i % std::size(lengths)];
        SCOPED_TRACE(testing::Message() << "return " << i << ", a stall of " << length << " s");
        pause(Side::Output, true);
        idle(std::chrono::milliseconds(int((length > 1 ? 0.8 + length * kClockScale : length) * 1000)));
        noticed += output->isRunning() ? 0 : 1; // down, not on trial
        pause(Side::Output, false);
        EXPECT_LT(secondsUntilItPlays(*output), 0.5);
        // Every fourth is back before the next stall, the others still on trial.
        if (i % 4 == 3)
            EXPECT_TRUE(waitUntil([&] { return !output->outputDeviceHasFailed(); }, 2500ms));
    }
    idle(300ms);
    CompressedPacketStreamer::setPushTapForTesting(nullptr);
    StreamTap::shared() = nullptr;
    output.reset(); // what the device still holds reaches its pipe

    const QByteArray bytes = mPipes->speakers().kept();
    std::vector<float> device;
    for (qsizetype at = 0; at + 8 <= bytes.size(); at += 8) {
        float left;
        std::memcpy(&left, bytes.constData() + at, sizeof left);
        device.push_back(left);
    }
    const Breaks onDevice = breaksIn(device);
    const Breaks onStream = breaksIn(tap.taken());
    std::printf("%d of 20 stalls noticed\n", noticed);
    EXPECT_GE(noticed, 15) << "the stalls were too short to try a return";
    std::printf("20 stall returns: device %.1f ms repeated, %.1f ms lost (%lld frames heard; breaks %s)\n",
                double(onDevice.repeated) / 48.0, double(onDevice.lost) / 48.0,
                static_cast<long long>(onDevice.framesHeard), describe(onDevice).c_str());
    std::printf("20 stall returns: stream %.1f ms repeated, %.1f ms lost (%lld frames heard; breaks %s)\n",
                double(onStream.repeated) / 48.0, double(onStream.lost) / 48.0,
                static_cast<long long>(onStream.framesHeard), describe(onStream).c_str());
    EXPECT_GT(onDevice.framesHeard, 48000 * 5);
    EXPECT_GT(onStream.framesHeard, 48000 * 5);
    EXPECT_EQ(describe(onDevice), "none");
    EXPECT_EQ(describe(onStream), "none");
}
