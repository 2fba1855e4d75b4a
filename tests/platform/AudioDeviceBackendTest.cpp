#include "platform/audio/AlsaAudioBackend.h"
#include "platform/audio/AudioFaultInjector.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/VirtualAudioBackend.h"

#include "FifoReader.h"
#include "TestHome.h"

#include <QFile>

#include <alsa/asoundlib.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

using namespace platform;

namespace {
struct CountingHandler : AudioDeviceIOHandler {
    std::atomic<int> cycles{0};
    std::atomic<int> failure{0};
    void deviceStreamFailed(int status) override { failure = status; }
    std::atomic<uint32_t> channels{0};
    std::atomic<int> inputs{0};
    void deviceInputAvailable(const AudioTimeStamp&, uint32_t, const float* const*, uint32_t) override {
        ++inputs;
    }
    void renderDeviceOutput(const AudioTimeStamp&, uint32_t frames, float* const* data,
                            uint32_t count) override {
        for (uint32_t c = 0; c < count; ++c)
            for (uint32_t i = 0; i < frames; ++i)
                data[c][i] = 0.1f;
        channels = count;
        ++cycles;
    }
};
} // namespace

TEST(AlsaAudioBackendTest, RendersIntoTheNullPcmAndEnumeratesWithoutCards) {
    CountingHandler handler;
    std::unique_ptr<AudioDeviceStream> stream;
    ASSERT_EQ(
        AlsaAudioBackend::openPcmStream("null", AudioDirection::Output, 2, 48000, 256, &handler, stream), 0);
    EXPECT_EQ(stream->channelCount(), 2u);
    EXPECT_NEAR(stream->sampleRate(), 48000, 1);
    ASSERT_EQ(stream->start(), 0);
    for (int i = 0; i < 200 && handler.cycles.load() < 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(stream->isRunning());
    AudioTimeStamp now;
    EXPECT_EQ(stream->currentTime(now), 0);
    EXPECT_GT(now.rateScalar, 0.0);
    ASSERT_EQ(stream->stop(), 0);
    EXPECT_GE(handler.cycles.load(), 5);
    EXPECT_FALSE(stream->isRunning());

    // A write error that recovery cannot get past ends the I/O: the stream stops and says why, once; a start
    // runs it again.
    ASSERT_EQ(stream->start(), 0);
    AudioFaultInjector::failNext("DeviceIO:Output", -EIO);
    for (int i = 0; i < 400 && stream->isRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(stream->isRunning());
    EXPECT_TRUE(stream->hasFailed());
    EXPECT_EQ(handler.failure.load(), -EIO);
    ASSERT_EQ(stream->start(), 0);
    const int cycles = handler.cycles.load();
    for (int i = 0; i < 200 && handler.cycles.load() < cycles + 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(stream->isRunning());
    EXPECT_GE(handler.cycles.load(), cycles + 5);
    ASSERT_EQ(stream->stop(), 0);

    std::unique_ptr<AudioDeviceStream> bad;
    EXPECT_NE(AlsaAudioBackend::openPcmStream("hw:CARD=NoSuchCard,DEV=0", AudioDirection::Output, 2, 48000,
                                              256, &handler, bad),
              0);
    AlsaAudioBackend alsa;
    const auto devices = alsa.devices(); // no sound card here: an empty list, or only what the machine has
    for (const auto& d : devices)
        EXPECT_TRUE(d.uniqueID == "default" || d.uniqueID.startsWith("hw:CARD=")) << d.uniqueID.toStdString();
    std::unique_ptr<AudioDeviceStream> missing;
    EXPECT_NE(alsa.openStream("hw:CARD=NoSuchCard,DEV=0", AudioDirection::Output, 256, &handler, missing), 0);
}

namespace {
template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
} // namespace

// A PCM whose writes block inside alsa-lib (a file PCM feeding a pipe whose reader stopped, as a stalled
// sound server holds its client) counts as failed within a second; its stream stops at once, and no owner
// opens that side of the device again (an output built anew included) until it takes audio again, which the
// back end tells as a change of its devices.
TEST(AlsaAudioBackendTest, ADeviceThatStopsTakingAudioFailsAndOpensAgainWhenItTakesAudio) {
    TestHome home;
    const QString fifo = home.filePath("sound-server");
    FifoReader reader(fifo);
    ASSERT_TRUE(reader.isOpen());
    {
        QFile rc(home.filePath(".asoundrc"));
        ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
        rc.write(QStringLiteral("pcm.server { type file slave.pcm \"null\" file \"%1\" format \"raw\" }\n")
                     .arg(fifo)
                     .toUtf8());
    }
    snd_config_update_free_global();
    AlsaAudioBackend alsa;
    std::atomic<int> changes{0};
    alsa.setDevicesChangedCallback([&] { ++changes; });
    CountingHandler handler;
    std::unique_ptr<AudioDeviceStream> stream;
    ASSERT_EQ(
        AlsaAudioBackend::openPcmStream("server", AudioDirection::Output, 2, 48000, 512, &handler, stream),
        0);
    ASSERT_EQ(stream->start(), 0);
    ASSERT_TRUE(waitFor([&] { return handler.cycles.load() > 20; }, std::chrono::seconds(10)));

    reader.setPaused(true);
    const auto stalledAt = std::chrono::steady_clock::now();
    const bool failed = waitFor([&] { return handler.failure.load() != 0; }, std::chrono::seconds(10));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - stalledAt).count();
    if (!failed)
        reader.setPaused(false); // lets the held write go, so that the stream can end
    ASSERT_TRUE(failed);
    std::printf("the stalled device failed %.2f s after its reader stopped\n", seconds);
    EXPECT_EQ(handler.failure.load(), -ETIMEDOUT);
    EXPECT_LT(seconds, 1.5);
    EXPECT_FALSE(stream->isRunning());
    const auto stopping = std::chrono::steady_clock::now();
    stream.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::milliseconds(100));
    std::unique_ptr<AudioDeviceStream> again;
    EXPECT_EQ(
        AlsaAudioBackend::openPcmStream("server", AudioDirection::Output, 2, 48000, 512, &handler, again),
        kAudioDeviceHeldError)
        << "opened while its last write is held";
    CountingHandler other;
    std::unique_ptr<AudioDeviceStream> others;
    EXPECT_EQ(
        AlsaAudioBackend::openPcmStream("server", AudioDirection::Output, 2, 48000, 512, &other, others),
        kAudioDeviceHeldError)
        << "opened by another owner while its last write is held";
    EXPECT_EQ(changes.load(), 0);

    reader.setPaused(false);
    ASSERT_TRUE(waitFor([&] { return changes.load() > 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(
        AlsaAudioBackend::openPcmStream("server", AudioDirection::Output, 2, 48000, 512, &handler, again), 0);
    handler.failure = 0;
    const int cycles = handler.cycles.load();
    ASSERT_EQ(again->start(), 0);
    EXPECT_TRUE(waitFor([&] { return handler.cycles.load() > cycles + 20; }, std::chrono::seconds(10)));
    EXPECT_TRUE(again->isRunning());
    EXPECT_EQ(handler.failure.load(), 0);
    again.reset();
    snd_config_update_free_global();
}

// A device whose open waits (a file PCM on a pipe that nobody has opened yet, as a sound server that hangs or
// a device that does not answer) holds its caller no longer than a stall, on either side: the open is
// refused as held within the stall's time, again at once while the device still holds it, and once the
// device answers the back end tells a change, after which the device opens and runs.
TEST(AlsaAudioBackendTest, AnOpenThatWaitsHoldsItsCallerNoLongerThanAStall) {
    const struct {
        AudioDirection direction;
        const char* name;
        const char* rc; // %1 the pipe
    } cases[] = {
        {AudioDirection::Output, "playback",
         "pcm.waits { type file slave.pcm \"null\" file \"%1\" format \"raw\" }\n"},
        {AudioDirection::Input, "capture",
         "pcm.waits { type file slave.pcm \"null\" file \"/dev/null\" infile \"%1\" format \"raw\" }\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHome home;
        const QString fifo = home.filePath("sound-server");
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        {
            QFile rc(home.filePath(".asoundrc"));
            ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
            rc.write(QString::fromUtf8(c.rc).arg(fifo).toUtf8());
        }
        snd_config_update_free_global();
        AlsaAudioBackend alsa;
        std::atomic<int> changes{0};
        alsa.setDevicesChangedCallback([&] { ++changes; });
        // The device answers when its peer comes: here, or after a while if an open never returns.
        std::unique_ptr<FifoReader> reader;
        std::unique_ptr<FifoWriter> writer;
        std::once_flag answered;
        const auto answer = [&] {
            std::call_once(answered, [&] {
                if (c.direction == AudioDirection::Output)
                    reader = std::make_unique<FifoReader>(fifo);
                else
                    writer = std::make_unique<FifoWriter>(fifo);
            });
        };
        std::atomic<bool> returned{false};
        std::thread rescue([&] {
            if (!waitFor([&] { return returned.load(); }, std::chrono::seconds(4)))
                answer();
        });
        CountingHandler handler;
        std::unique_ptr<AudioDeviceStream> stream;
        auto since = std::chrono::steady_clock::now();
        const int status =
            AlsaAudioBackend::openPcmStream("waits", c.direction, 2, 48000, 512, &handler, stream);
        const double first = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
        returned = true;
        rescue.join();
        std::printf("%s: an open that waits returned after %.2f s\n", c.name, first);
        EXPECT_EQ(status, kAudioDeviceHeldError);
        EXPECT_LT(first, 1.0);
        since = std::chrono::steady_clock::now();
        EXPECT_EQ(AlsaAudioBackend::openPcmStream("waits", c.direction, 2, 48000, 512, &handler, stream),
                  kAudioDeviceHeldError);
        EXPECT_LT(std::chrono::steady_clock::now() - since, std::chrono::milliseconds(50));
        EXPECT_EQ(changes.load(), 0);

        answer();
        ASSERT_TRUE(waitFor([&] { return changes.load() > 0; }, std::chrono::seconds(5)));
        stream.reset();
        ASSERT_EQ(AlsaAudioBackend::openPcmStream("waits", c.direction, 2, 48000, 512, &handler, stream), 0);
        ASSERT_EQ(stream->start(), 0);
        EXPECT_TRUE(waitFor([&] { return handler.cycles.load() + handler.inputs.load() > 20; },
                            std::chrono::seconds(10)));
        EXPECT_EQ(handler.failure.load(), 0);
        stream.reset();
        snd_config_update_free_global();
    }
}

namespace {
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}
} // namespace

// A headless machine whose ALSA default is the null PCM, which takes every write at once: "System Default"
// still plays in real time (paced by a real-time clock) instead of running flat out, and so does a capture.
TEST(AlsaAudioBackendTest, ANonBlockingDefaultDevicePlaysInRealTime) {
    TestHome home;
    {
        QFile rc(home.filePath(".asoundrc"));
        ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
        rc.write("pcm.!default { type null }\n");
    }
    snd_config_update_free_global(); // read the configuration of this home
    AlsaAudioBackend alsa;
    ASSERT_EQ(alsa.defaultOutputDeviceUniqueID(), "default");
    for (const AudioDirection direction : {AudioDirection::Output, AudioDirection::Input}) {
        SCOPED_TRACE(direction == AudioDirection::Output ? "output" : "input");
        struct Handler : AudioDeviceIOHandler {
            std::atomic<uint64_t> frames{0};
            void renderDeviceOutput(const AudioTimeStamp&, uint32_t count, float* const*, uint32_t) override {
                frames += count;
            }
            void deviceInputAvailable(const AudioTimeStamp&, uint32_t count, const float* const*,
                                      uint32_t) override {
                frames += count;
            }
        } handler;
        std::unique_ptr<AudioDeviceStream> stream;
        ASSERT_EQ(alsa.openStream("default", direction, 512, &handler, stream), 0);
        const double cpuBefore = processCpuSeconds();
        const auto since = std::chrono::steady_clock::now();
        ASSERT_EQ(stream->start(), 0);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
        const uint64_t frames = handler.frames.load();
        ASSERT_EQ(stream->stop(), 0);
        const double cpu = (processCpuSeconds() - cpuBefore) / elapsed;
        const double ratio = double(frames) / stream->sampleRate() / elapsed;
        std::printf("null PCM %s: %.2f s of audio per second, %.0f %% CPU\n",
                    direction == AudioDirection::Output ? "output" : "input", ratio, cpu * 100);
        // Up to one buffer ahead at the start, never faster than the clock after that.
        EXPECT_GT(ratio, 0.9);
        EXPECT_LT(ratio, 1.1);
        EXPECT_LT(cpu, 0.5);
    }
    snd_config_update_free_global();
}

TEST(VirtualAudioBackendTest, ParsesDevicesFromTheEnvironmentForm) {
    const auto specs = VirtualAudioBackend::parseDeviceList(
        "Studio Desk:2:6:44100; Mic:1:0 ;bad;:2:2;Wide:100:2;Rate:0:2:99999999");
    ASSERT_EQ(specs.size(), 3);
    EXPECT_EQ(specs[0].name, "Studio Desk");
    EXPECT_EQ(specs[0].uniqueID, "Virtual:Studio Desk");
    EXPECT_EQ(specs[0].inputChannels, 2u);
    EXPECT_EQ(specs[0].outputChannels, 6u);
    EXPECT_EQ(specs[0].sampleRate, 44100.0);
    EXPECT_TRUE(specs[0].realTimeClock);
    EXPECT_EQ(specs[1].name, "Mic");
    EXPECT_EQ(specs[1].outputChannels, 0u);
    EXPECT_EQ(specs[2].name, "Rate");
    EXPECT_EQ(specs[2].sampleRate, 48000.0); // out of range: the default
}

TEST(VirtualAudioBackendTest, NullOutputIsOfferedAndIsTheDefaultWithoutASoundCard) {
    AudioSystem& system = AudioSystem::shared();
    system.setAlsaEnabled(false);
    system.virtualBackend().removeAllDevices(true);
    EXPECT_EQ(system.defaultOutputDeviceUniqueID(), VirtualAudioBackend::kNullOutputUniqueID);
    EXPECT_TRUE(system.defaultInputDeviceUniqueID().isEmpty());
    const uint32_t id = system.deviceIDForUniqueID(VirtualAudioBackend::kNullOutputUniqueID);
    ASSERT_NE(id, 0u);
    AudioDeviceDescription d;
    ASSERT_TRUE(system.deviceDescription(id, d));
    EXPECT_EQ(d.name, "Null Output");
    EXPECT_EQ(d.outputChannels, 2u);
    EXPECT_EQ(d.inputChannels, 0u);
    EXPECT_EQ(d.sampleRate, 48000.0);

    // It keeps real time on its own.
    CountingHandler handler;
    std::unique_ptr<AudioDeviceStream> stream;
    ASSERT_EQ(system.openStream(id, AudioDirection::Output, 480, &handler, stream), 0);
    ASSERT_EQ(stream->start(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    stream->stop();
    EXPECT_GE(handler.cycles.load(), 8);
    EXPECT_LE(handler.cycles.load(), 20);
    EXPECT_EQ(system.deviceIDForUniqueID("Virtual:Nothing"), 0u);
}

// The streams of one real-time virtual device share its clock, as the streams of a sound card share its
// interrupt: one thread wakes once a period for both, at the device's rate; a stopped stream renders no more.
TEST(VirtualAudioBackendTest, StreamsOfOneClockedDeviceShareOneClockThread) {
    struct ThreadRecordingHandler : CountingHandler {
        std::atomic<std::thread::id> thread{};
        void renderDeviceOutput(const AudioTimeStamp& time, uint32_t frames, float* const* data,
                                uint32_t count) override {
            thread = std::this_thread::get_id();
            CountingHandler::renderDeviceOutput(time, frames, data, count);
        }
    };
    VirtualAudioBackend& backend = AudioSystem::shared().virtualBackend();
    VirtualDeviceSpec spec{"Virtual:SharedClock", "Shared Clock", 0, 2, 48000, 480, true};
    backend.addDevice(spec);
    ThreadRecordingHandler first, second;
    std::unique_ptr<AudioDeviceStream> a, b;
    ASSERT_EQ(backend.openStream(spec.uniqueID, AudioDirection::Output, 480, &first, a), 0);
    ASSERT_EQ(backend.openStream(spec.uniqueID, AudioDirection::Output, 480, &second, b), 0);
    ASSERT_EQ(a->start(), 0);
    ASSERT_EQ(b->start(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(a->stop(), 0);
    const int stoppedAt = first.cycles.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // 100 periods a second; generous bounds for a busy machine.
    EXPECT_GE(second.cycles.load(), 40);
    EXPECT_LE(second.cycles.load(), 80);
    EXPECT_GE(stoppedAt, 30);
    EXPECT_EQ(first.cycles.load(), stoppedAt);
    EXPECT_EQ(first.thread.load(), second.thread.load());
    ASSERT_EQ(b->stop(), 0);
    a.reset();
    b.reset();
    backend.removeDevice(spec.uniqueID);
}

// However many streams one clocked device has, each of them runs, also once others have stopped and started
// again; a stream that cannot be clocked fails its start and renders nothing.
TEST(VirtualAudioBackendTest, EveryStreamOfOneClockedDeviceRunsHoweverManyItHas) {
    VirtualAudioBackend& backend = AudioSystem::shared().virtualBackend();
    VirtualDeviceSpec spec{"Virtual:ManyStreams", "Many Streams", 0, 2, 48000, 480, true};
    backend.addDevice(spec);
    constexpr int kStreams = 40;
    std::vector<CountingHandler> handlers(kStreams);
    std::vector<std::unique_ptr<AudioDeviceStream>> streams(kStreams);
    for (int i = 0; i < kStreams; ++i) {
        ASSERT_EQ(backend.openStream(spec.uniqueID, AudioDirection::Output, 480, &handlers[i], streams[i]),
                  0);
        ASSERT_EQ(streams[i]->start(), 0);
    }
    const auto waitForCycles = [&](int from, int to) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (int i = from; i < to; ++i)
            while (handlers[i].cycles.load() < 5 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (int i = from; i < to; ++i)
            EXPECT_GE(handlers[i].cycles.load(), 5) << "stream " << i;
    };
    waitForCycles(0, kStreams);
    // The first half stops and starts again: their slots are free for them, before the streams after them.
    for (int i = 0; i < kStreams / 2; ++i)
        ASSERT_EQ(streams[i]->stop(), 0);
    for (int i = 0; i < kStreams / 2; ++i) {
        handlers[i].cycles = 0;
        ASSERT_EQ(streams[i]->start(), 0);
    }
    waitForCycles(0, kStreams / 2);

    CountingHandler refused;
    std::unique_ptr<AudioDeviceStream> stream;
    ASSERT_EQ(backend.openStream(spec.uniqueID, AudioDirection::Output, 480, &refused, stream), 0);
    AudioFaultInjector::failNext("DeviceStart", kAudioDeviceUnavailableError);
    EXPECT_EQ(stream->start(), kAudioDeviceUnavailableError);
    EXPECT_FALSE(stream->isRunning());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(refused.cycles.load(), 0);
    EXPECT_EQ(stream->start(), 0); // it starts once it can
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (refused.cycles.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(refused.cycles.load(), 0);
    stream.reset();
    streams.clear();
    backend.removeDevice(spec.uniqueID);
}
