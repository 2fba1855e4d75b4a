// The restarter against a model of its device, driven by generated histories of what devices do: stalls
// that hold their stream until the device lets it go, errors, unplugging and plugging back, mending, and
// the audio that a device on its way back moves, and time passing. Whatever the history, a listed device that
// can start is tried again within the slow pace (it is never given up), a device that lets go of its held
// stream is tried at once, refusals for a held stream or an absent device are no attempts, each outage is
// told once, a device on trial is heard from its first audio and only then, and it counts as back only once
// it has moved a second of audio.
#include "audio/DeviceRestarter.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

namespace {

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!condition() && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return condition();
}

struct DeviceModel {
    bool listed = true;
    bool held = false;   // a stalled stream of it is still held
    bool broken = false; // it opens, and fails at once
    bool running = true;
    int attemptsSinceBack = 0; // attempts that reached the device
    bool movedOnTrial = false; // it moved audio since it last started
    int outages = 0;
    int firstLines = 0;
    int backs = 0;
    int slowedDownAfter = -1;
};

} // namespace

TEST(DeviceRestarter, GeneratedDeviceHistoriesNeverLeaveAListedDeviceUntried) {
    using Attempt = DeviceRestarter::Attempt;
    using State = DeviceRestarter::State;
    constexpr auto kInterval = std::chrono::milliseconds(2); // the slow pace is ten times that
    int steps = 0, backs = 0, heard = 0;
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        DeviceModel device;
        DeviceRestarter::setIntervalForTesting(kInterval);
        DeviceRestarter restarter(
            DeviceRestarter::Handler{[&] { return !device.running; },
                                     [&](bool) {
                                         if (!device.listed)
                                             return Attempt::Unlisted;
                                         if (device.held)
                                             return Attempt::Held;
                                         ++device.attemptsSinceBack;
                                         if (device.broken)
                                             return Attempt::Failed;
                                         device.running = true;
                                         device.movedOnTrial = false;
                                         return Attempt::Started;
                                     },
                                     [&](int, bool first) { device.firstLines += first; },
                                     [&] {
                                         ++device.backs;
                                         device.attemptsSinceBack = 0;
                                     },
                                     [&] { device.slowedDownAfter = device.attemptsSinceBack; },
                                     [&] { EXPECT_TRUE(device.running && device.movedOnTrial); }});
        DeviceRestarter::setIntervalForTesting(
            std::chrono::seconds(DeviceRestarter::kRestartIntervalSeconds));
        restarter.deviceStarted(48000);
        std::mt19937 random(seed);
        const auto fail = [&](int status) {
            if (!device.running)
                return;
            device.running = false;
            if (restarter.state() == State::Up)
                ++device.outages;
            restarter.deviceFailed(status);
            // Handled once it is down, or on its way back from the first attempt, made at once.
            ASSERT_TRUE(waitFor(
                [&] {
                    const State state = restarter.state();
                    return device.running || (state != State::Up && state != State::Returning);
                },
                std::chrono::seconds(5)));
        };
        for (int step = 0; step < 100; ++step, ++steps) {
            switch (std::uniform_int_distribution<int>(0, 7)(random)) {
            case 0: // it stops taking audio, and holds its stream until it takes audio again
                device.held = true;
                fail(DeviceRestarter::kStalledStatus);
                break;
            case 1: // an error, and it stays broken for a while
                device.broken = true;
                fail(-5);
                break;
            case 2: // it takes audio again and lets its stream go: tried at once
                if (device.held) {
                    device.held = false;
                    const bool waiting = restarter.state() == State::Held;
                    restarter.devicesChanged();
                    if (waiting && device.listed && !device.broken)
                        EXPECT_EQ(restarter.state(), State::Returning) << "step " << step;
                }
                break;
            case 3: // unplugged
                device.listed = false;
                fail(-19);
                restarter.devicesChanged();
                break;
            case 4: // plugged back
                device.listed = true;
                restarter.devicesChanged();
                break;
            case 5:
                device.broken = false;
                break;
            case 6: // a while passes: a broken device is tried on, a held or absent one waits
                waitFor([] { return false; }, std::chrono::milliseconds(25));
                break;
            default: // the audio of a device on its way back: heard from its first cycle, back after a second
                if (device.running && restarter.state() == State::Returning) {
                    device.movedOnTrial = true;
                    restarter.framesMoved(256);
                    EXPECT_TRUE(waitFor([&] { return restarter.isFlowing(); }, std::chrono::seconds(5)))
                        << "step " << step << ": not heard on its trial";
                    ++heard;
                }
                if (device.running)
                    restarter.framesMoved(48000);
                waitFor([&] { return restarter.state() != State::Returning; }, std::chrono::milliseconds(20));
                break;
            }
            if (device.listed && !device.held && !device.broken && restarter.hasFailed())
                EXPECT_TRUE(
                    waitFor([&] { return restarter.state() == State::Returning; }, std::chrono::seconds(5)))
                    << "step " << step << ": a device that can start was not tried";
            // Only attempts that reached the device slow the pace down.
            if (device.slowedDownAfter >= 0)
                EXPECT_EQ(device.slowedDownAfter, DeviceRestarter::kRestartAttempts) << "step " << step;
            device.slowedDownAfter = -1;
            if (restarter.state() == State::Up)
                EXPECT_TRUE(device.running);
            if (restarter.isFlowing())
                EXPECT_TRUE(device.running && device.movedOnTrial) << "step " << step << ": heard unheard";
        }
        EXPECT_EQ(device.firstLines, device.outages);
        backs += device.backs;
    }
    EXPECT_GT(backs, 0) << "the histories never brought a device back";
    EXPECT_GT(heard, 0) << "the histories never moved audio on a trial";
    std::printf("%d steps, %d trials heard, %d devices back\n", steps, heard, backs);
    RecordProperty("steps", steps);
}
