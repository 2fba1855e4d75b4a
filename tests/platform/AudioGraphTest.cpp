#include "AudioFixtures.h"

#include "platform/audio/AudioFaultInjector.h"
#include "platform/audio/AudioGraph.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/CompressorUnit.h"
#include "platform/audio/DeviceOutputUnit.h"
#include "platform/audio/FilePlayerUnit.h"
#include "platform/audio/MixerUnit.h"
#include "platform/audio/VarispeedUnit.h"
#include "platform/audio/VirtualAudioBackend.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>

#include <thread>

#include <gtest/gtest.h>

using namespace platform;
using namespace audiofixtures;

namespace {

// players -> mixer buses 1.. -> compressor -> device output, on a hand-pumped virtual device.
class OfflineGraph {
public:
    OfflineGraph(uint32_t deviceChannels, double deviceRate, int players, bool bypassCompressor = true) {
        AudioSystem::shared().setAlsaEnabled(false);
        backend().addDevice({kDevice, "Offline Device", 0, deviceChannels, deviceRate, 256, false});
        backend().clearCapture(kDevice);
        EXPECT_EQ(AudioGraph::create(graph), 0);
        EXPECT_EQ(graph->open(), 0);
        AudioNode outputNode, mixerNode, compressorNode;
        EXPECT_EQ(graph->addNode(AudioUnitKind::DeviceOutput, outputNode), 0);
        EXPECT_EQ(graph->addNode(AudioUnitKind::Mixer, mixerNode), 0);
        EXPECT_EQ(graph->addNode(AudioUnitKind::Compressor, compressorNode), 0);
        AudioUnit* unit = nullptr;
        graph->nodeInfo(outputNode, unit);
        output = static_cast<DeviceOutputUnit*>(unit);
        graph->nodeInfo(mixerNode, unit);
        mixer = static_cast<MixerUnit*>(unit);
        graph->nodeInfo(compressorNode, unit);
        compressor = static_cast<CompressorUnit*>(unit);
        EXPECT_EQ(mixer->setElementCount(AudioUnitScope::Input, 10), 0);
        for (int i = 0; i < players; ++i) {
            AudioNode node;
            EXPECT_EQ(graph->addNode(AudioUnitKind::FilePlayer, node), 0);
            graph->nodeInfo(node, unit);
            this->players.push_back(static_cast<FilePlayerUnit*>(unit));
            EXPECT_EQ(graph->connectNodeInput(node, 0, mixerNode, i + 1), 0);
        }
        EXPECT_EQ(graph->connectNodeInput(mixerNode, 0, compressorNode, 0), 0);
        EXPECT_EQ(graph->connectNodeInput(compressorNode, 0, outputNode, 0), 0);
        EXPECT_EQ(output->setCurrentDevice(AudioSystem::shared().deviceIDForUniqueID(kDevice)), 0);
        compressor->setBypass(bypassCompressor);
        EXPECT_EQ(graph->initialize(), 0);
    }
    ~OfflineGraph() {
        graph.reset();
        backend().removeDevice(kDevice);
    }
    static VirtualAudioBackend& backend() { return AudioSystem::shared().virtualBackend(); }
    void start() { ASSERT_EQ(graph->start(), 0); }
    // Faster than real time, so wait for the reader threads before each slice.
    void pump(uint32_t frames) {
        for (uint32_t done = 0; done < frames;) {
            const uint32_t n = std::min<uint32_t>(1024, frames - done);
            for (FilePlayerUnit* p : players)
                for (int i = 0; i < 2000 && !p->hasDecodedAhead(n); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            backend().pump(kDevice, n);
            done += n;
        }
    }
    std::vector<std::vector<float>> capture() const { return backend().capture(kDevice); }

    // Opens a file on a player and plays it from a file frame on the next cycle.
    void play(int player, const QString& path, int64_t startFrame,
              ScheduledAudioFileRegionCompletionProc completion = nullptr, void* context = nullptr) {
        std::unique_ptr<AudioFile> file;
        ASSERT_EQ(AudioFile::open(path, file), 0);
        FilePlayerUnit* p = players[player];
        ASSERT_EQ(p->setScheduledFile(std::shared_ptr<AudioFile>(std::move(file))), 0);
        ScheduledAudioFileRegion region;
        region.startFrame = startFrame;
        region.completionProc = completion;
        region.completionProcUserData = context;
        ASSERT_EQ(p->scheduleRegion(region), 0);
        ASSERT_EQ(p->prime(0), 0);
        AudioTimeStamp next;
        next.sampleTime = -1;
        ASSERT_EQ(p->setScheduleStartTimeStamp(next), 0);
    }

    static constexpr const char* kDevice = "Virtual:Offline";
    std::unique_ptr<AudioGraph> graph;
    DeviceOutputUnit* output = nullptr;
    MixerUnit* mixer = nullptr;
    CompressorUnit* compressor = nullptr;
    std::vector<FilePlayerUnit*> players;
};

class AudioGraphTest : public ::testing::Test {
protected:
    void TearDown() override { AudioFaultInjector::clear(); }
    QString fixture(const QString& name, int rate, int channels, int64_t frames,
                    const std::function<float(int, int64_t)>& generator) {
        const QString path = mDir.filePath(name);
        writeWav(path, rate, channels, frames, generator, true);
        return path;
    }
    QTemporaryDir mDir;
};

// Context switches of this process's threads of that name, by thread ID.
std::map<QString, long> contextSwitchesOfThreads(const QString& name) {
    std::map<QString, long> switches;
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = "/proc/self/task/" + task + "/";
        QFile comm(folder + "comm"), status(folder + "status");
        if (!comm.open(QIODevice::ReadOnly) || QString::fromUtf8(comm.readAll()).trimmed() != name ||
            !status.open(QIODevice::ReadOnly))
            continue;
        long total = 0;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.contains("ctxt_switches:"))
                total += line.mid(line.indexOf(':') + 1).trimmed().toLong();
        switches[task] = total;
    }
    return switches;
}

void countCompletion(void* context, ScheduledAudioFileRegion*, int) {
    ++*static_cast<std::atomic<int>*>(context);
}

} // namespace

TEST_F(AudioGraphTest, PlaysARegionFromAnExactFrameAtTheFileRate) {
    const auto ramp = stereoRamp(997);
    const QString path = fixture("ramp.wav", 48000, 2, 48000, ramp);
    OfflineGraph g(2, 48000, 1);
    g.start();
    g.play(0, path, 12345);
    g.pump(4800);
    const auto out = g.capture();
    ASSERT_EQ(out.size(), 2u);
    ASSERT_EQ(out[0].size(), 4800u);
    for (int i = 0; i < 4800; ++i) {
        ASSERT_EQ(out[0][i], ramp(0, 12345 + i)) << i;
        ASSERT_EQ(out[1][i], ramp(1, 12345 + i)) << i;
    }
    AudioTimeStamp playTime;
    ASSERT_EQ(g.players[0]->getCurrentPlayTime(playTime), 0);
    EXPECT_EQ(playTime.sampleTime, 4800.0);
}

// A reader thread sleeps while it has no file and while its buffer is full, and the render thread wakes it
// in time: 3 s of a tone, well over the buffer, come out without a gap.
TEST_F(AudioGraphTest, AReaderSleepsWithoutAFileAndWithAFullBufferAndIsWokenForRoom) {
    const QString path = fixture("tone.wav", 48000, 2, 48000 * 4, sine(1000, 48000, 0.5f));
    const auto before = contextSwitchesOfThreads("file reader");
    OfflineGraph g(2, 48000, 1);
    g.start();
    std::map<QString, long> reader;
    for (const auto& [task, switches] : contextSwitchesOfThreads("file reader"))
        if (!before.count(task))
            reader[task] = switches;
    ASSERT_EQ(reader.size(), 1u);
    const QString task = reader.begin()->first;
    const auto switchesOverASecond = [&] {
        const long start = contextSwitchesOfThreads("file reader")[task];
        std::this_thread::sleep_for(std::chrono::seconds(1));
        return contextSwitchesOfThreads("file reader")[task] - start;
    };
    EXPECT_LE(switchesOverASecond(), 2) << "without a file";

    g.play(0, path, 0);
    for (int i = 0; i < 2000 && !g.players[0]->hasDecodedAhead(FilePlayerUnit::kFifoFrames); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the last chunks of the fill
    EXPECT_LE(switchesOverASecond(), 2) << "with a full buffer";

    g.pump(48000 * 3);
    const auto out = g.capture();
    ASSERT_EQ(out[0].size(), 48000u * 3);
    for (size_t block = 0; block < 48000 * 3; block += 480)
        ASSERT_GT(rms(out[0].data() + block, 480), 0.3) << "a gap at frame " << block;
}

TEST_F(AudioGraphTest, ResamplesTheFileToTheDeviceRate) {
    const QString path = fixture("tone.wav", 44100, 1, 44100, sine(1000, 44100, 0.5f));
    OfflineGraph g(2, 48000, 1);
    g.start();
    g.play(0, path, 4410); // 0.1 s into the file
    g.pump(4800);
    const auto out = g.capture();
    float worst = 0.0f;
    // Past the resampler's settling at the region's start, the tone continues from 0.1 s at 48 kHz.
    for (int i = 256; i < 4800; ++i) {
        const float expected = 0.5f * static_cast<float>(std::sin(2.0 * kPi * 1000.0 * (0.1 + i / 48000.0)));
        worst = std::max({worst, std::fabs(out[0][i] - expected), std::fabs(out[1][i] - expected)});
    }
    EXPECT_LT(worst, 2e-3f);
}

TEST_F(AudioGraphTest, CompletionComesOnceAtTheEndAndOnceForAReset) {
    const QString path = fixture("short.wav", 48000, 2, 4800, sine(440, 48000, 0.3f));
    OfflineGraph g(2, 48000, 1);
    g.start();
    std::atomic<int> completions{0};
    g.play(0, path, 0, countCompletion, &completions);
    g.pump(4608);
    EXPECT_EQ(completions.load(), 0);
    g.pump(512);
    EXPECT_EQ(completions.load(), 1);
    g.pump(4096);
    EXPECT_EQ(completions.load(), 1);
    // The play time runs on past the data, so that an end-of-file watch can see it.
    AudioTimeStamp playTime;
    g.players[0]->getCurrentPlayTime(playTime);
    EXPECT_EQ(playTime.sampleTime, 4608.0 + 512 + 4096);
    ASSERT_EQ(g.players[0]->reset(), 0);
    EXPECT_EQ(completions.load(), 1);

    g.play(0, path, 0, countCompletion, &completions);
    g.pump(512);
    ASSERT_EQ(g.players[0]->reset(), 0);
    EXPECT_EQ(completions.load(), 2);
    g.players[0]->getCurrentPlayTime(playTime);
    EXPECT_EQ(playTime.rateScalar, 0.0); // untouched again
}

TEST_F(AudioGraphTest, BusAndMasterVolumesScaleAndMetersReadTheTone) {
    const QString path = fixture("tone.wav", 48000, 2, 48000 * 3, sine(1000, 48000, 0.5f));
    OfflineGraph g(2, 48000, 1);
    ASSERT_EQ(g.mixer->setMeteringMode(1, true), 0);
    ASSERT_EQ(g.mixer->setParameter(MixerUnit::kMixerParamVolume, AudioUnitScope::Input, 1, 0.5f), 0);
    ASSERT_EQ(g.mixer->setParameter(MixerUnit::kMixerParamVolume, AudioUnitScope::Output, 0, 0.25f), 0);
    g.start();
    g.play(0, path, 0);
    g.pump(48000 * 2);
    const auto out = g.capture();
    const size_t tail = 48000;
    EXPECT_NEAR(maxAbs(out[0].data() + out[0].size() - tail, tail), 0.5f * 0.5f * 0.25f, 1e-4);
    EXPECT_NEAR(rms(out[1].data() + out[1].size() - tail, tail), 0.5 * 0.5 * 0.25 / std::sqrt(2.0), 1e-4);

    const double preDb = decibels(0.5 / std::sqrt(2.0));
    const double postDb = decibels(0.25 / std::sqrt(2.0));
    for (uint32_t channel = 0; channel < 2; ++channel) {
        float pre = 0, post = 0;
        ASSERT_EQ(g.mixer->getParameter(MixerUnit::kMixerParamPreAveragePower + channel,
                                        AudioUnitScope::Input, 1, pre),
                  0);
        ASSERT_EQ(g.mixer->getParameter(MixerUnit::kMixerParamPostAveragePower + channel,
                                        AudioUnitScope::Input, 1, post),
                  0);
        EXPECT_NEAR(pre, preDb, 0.5);
        EXPECT_NEAR(post, postDb, 0.5);
    }
    float silent = 0;
    g.mixer->getParameter(MixerUnit::kMixerParamPreAveragePower, AudioUnitScope::Input, 2, silent);
    EXPECT_EQ(silent, MixerUnit::kMeterFloorDecibels);
}

TEST_F(AudioGraphTest, CompressorTamesLoudSignalsOnlyAndBypassLeavesThemAlone) {
    struct Case {
        float amplitude;
        bool bypass;
        double minimumReductionDb;
        double maximumReductionDb;
    };
    const Case cases[] = {
        {0.9f, false, 6.0, 40.0},  // well above the -20 dB threshold
        {0.01f, false, -0.5, 0.5}, // -43 dB: untouched
        {0.9f, true, 0.0, 0.0},    // bypassed: sample for sample
    };
    for (const Case& c : cases) {
        const QString path = fixture(QString("tone-%1.wav").arg(c.amplitude), 48000, 2, 48000 * 2,
                                     sine(1000, 48000, c.amplitude));
        OfflineGraph g(2, 48000, 1, c.bypass);
        g.start();
        g.play(0, path, 0);
        g.pump(48000);
        const auto out = g.capture();
        const size_t tail = 24000;
        const double in = c.amplitude / std::sqrt(2.0);
        const double reduction = decibels(in) - decibels(rms(out[0].data() + out[0].size() - tail, tail));
        EXPECT_GE(reduction, c.minimumReductionDb - 1e-3) << c.amplitude << " bypass " << c.bypass;
        EXPECT_LE(reduction, c.maximumReductionDb + 1e-3) << c.amplitude << " bypass " << c.bypass;
    }
}

// Idle players are skipped as silence: after a loud clip and seconds with nothing playing, the meters have
// fallen to the floor and the next clip comes out of the compressor as out of a fresh one.
TEST_F(AudioGraphTest, AfterSilenceTheMetersHaveFallenAndTheCompressorStartsAsNew) {
    const QString path = fixture("loud.wav", 48000, 2, 48000, sine(1000, 48000, 0.9f));
    OfflineGraph fresh(2, 48000, 1, false);
    fresh.start();
    fresh.play(0, path, 0);
    fresh.pump(24000);
    const auto expected = fresh.capture();
    fresh.graph.reset();

    OfflineGraph g(2, 48000, 1, false);
    ASSERT_EQ(g.mixer->setMeteringMode(1, true), 0);
    g.start();
    g.play(0, path, 0);
    g.pump(48000 * 3 / 2);
    ASSERT_EQ(g.players[0]->reset(), 0);
    g.pump(48000 * 3);
    float pre = 0, post = 0;
    g.mixer->getParameter(MixerUnit::kMixerParamPreAveragePower, AudioUnitScope::Input, 1, pre);
    g.mixer->getParameter(MixerUnit::kMixerParamPostAveragePower, AudioUnitScope::Input, 1, post);
    EXPECT_LT(pre, -45.0f); // from about -4 dB
    EXPECT_LT(post, -45.0f);
    g.backend().clearCapture(OfflineGraph::kDevice);
    g.play(0, path, 0);
    g.pump(24000);
    const auto out = g.capture();
    ASSERT_EQ(out[0].size(), expected[0].size());
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < out[c].size(); ++i)
            ASSERT_NEAR(out[c][i], expected[c][i], 1e-4) << "channel " << c << " frame " << i;
}

TEST_F(AudioGraphTest, CompressorSettingsRoundTripAndForeignOnesAreRefused) {
    CompressorUnit compressor;
    ASSERT_EQ(compressor.setParameter(CompressorUnit::kCompressorParamThreshold1 + 2, AudioUnitScope::Global,
                                      0, -31.0f),
              0);
    compressor.setBypass(true);
    QVariantMap settings;
    ASSERT_EQ(compressor.getSettings(settings), 0);
    CompressorUnit other;
    ASSERT_EQ(other.setSettings(settings), 0);
    float v = 0;
    other.getParameter(CompressorUnit::kCompressorParamThreshold1 + 2, AudioUnitScope::Global, 0, v);
    EXPECT_EQ(v, -31.0f);
    EXPECT_EQ(other.parameterList().size(), size_t(CompressorUnit::kCompressorParameterCount));
    // A state saved by another program's compressor: refused, defaults kept.
    EXPECT_NE(other.setSettings({{"data", QByteArray("\x01\x02")}, {"manufacturer", 1634758764}}), 0);
    other.getParameter(CompressorUnit::kCompressorParamThreshold1 + 2, AudioUnitScope::Global, 0, v);
    EXPECT_EQ(v, -31.0f);
}

TEST_F(AudioGraphTest, ChannelMapPutsTheMixOnTheChosenDeviceChannels) {
    const auto ramp = stereoRamp(500);
    const QString path = fixture("ramp.wav", 48000, 2, 48000, ramp);
    OfflineGraph g(4, 48000, 1);
    // Longer than the device: the extra entries are ignored, never written.
    ASSERT_EQ(g.output->setChannelMap({-1, -1, 0, 1, 0, 1, 0, 1}), 0);
    g.start();
    g.play(0, path, 0);
    g.pump(2048);
    const auto out = g.capture();
    ASSERT_EQ(out.size(), 4u);
    for (int i = 0; i < 2048; ++i) {
        ASSERT_EQ(out[0][i], 0.0f);
        ASSERT_EQ(out[1][i], 0.0f);
        ASSERT_EQ(out[2][i], ramp(0, i));
        ASSERT_EQ(out[3][i], ramp(1, i));
    }
}

TEST_F(AudioGraphTest, RenderNotificationSeesTheTwoChannelMixAfterTheRender) {
    struct Seen {
        int pre = 0, post = 0;
        uint32_t buffers = 0;
        float lastLeft = 0;
    } seen;
    const auto ramp = stereoRamp(300);
    const QString path = fixture("ramp.wav", 48000, 2, 48000, ramp);
    OfflineGraph g(4, 48000, 1);
    g.output->setChannelMap({-1, -1, 0, 1});
    ASSERT_EQ(g.output->addRenderNotify(
                  [](void* context, uint32_t* flags, const AudioTimeStamp*, uint32_t, uint32_t frames,
                     AudioBufferList* data) {
                      auto* s = static_cast<Seen*>(context);
                      if (*flags & kAudioRenderPreRender)
                          ++s->pre;
                      if (*flags & kAudioRenderPostRender) {
                          ++s->post;
                          s->buffers = data->numberBuffers;
                          s->lastLeft = data->buffers[0].samples()[frames - 1];
                      }
                      return 0;
                  },
                  &seen),
              0);
    g.start();
    g.play(0, path, 0);
    g.pump(1024);
    EXPECT_EQ(seen.pre, 4);
    EXPECT_EQ(seen.post, 4);
    EXPECT_EQ(seen.buffers, 2u);
    EXPECT_EQ(seen.lastLeft, ramp(0, 1023));
}

TEST_F(AudioGraphTest, TimeStampsContinueTheDeviceClockOrStartAtZero) {
    for (bool atZero : {false, true}) {
        OfflineGraph g(2, 48000, 0);
        g.pump(1000); // the device clock runs before the graph starts
        double first = -1;
        g.output->addRenderNotify(
            [](void* context, uint32_t* flags, const AudioTimeStamp* ts, uint32_t, uint32_t,
               AudioBufferList*) {
                auto* f = static_cast<double*>(context);
                if ((*flags & kAudioRenderPreRender) && *f < 0)
                    *f = ts->sampleTime;
                return 0;
            },
            &first);
        g.output->setStartTimestampsAtZero(atZero);
        g.start();
        g.pump(256);
        EXPECT_EQ(first, atZero ? 0.0 : 1000.0);
    }
}

TEST_F(AudioGraphTest, VarispeedFollowsAChangedRate) {
    VarispeedUnit varispeed;
    StreamFormat format;
    format.sampleRate = 48000;
    format.channelsPerFrame = 1;
    ASSERT_EQ(varispeed.setStreamFormat(AudioUnitScope::Input, 0, format), 0);
    format.channelsPerFrame = 2;
    ASSERT_EQ(varispeed.setStreamFormat(AudioUnitScope::Output, 0, format), 0);
    struct Source {
        uint64_t pulled = 0;
    } source;
    ASSERT_EQ(varispeed.setRenderCallback(
                  0,
                  [](void* context, uint32_t*, const AudioTimeStamp*, uint32_t, uint32_t frames,
                     AudioBufferList* data) {
                      auto* s = static_cast<Source*>(context);
                      float* out = data->buffers[0].samples();
                      for (uint32_t i = 0; i < frames; ++i)
                          out[i] = 0.25f * static_cast<float>(
                                               std::sin(2.0 * kPi * 500.0 * (s->pulled + i) / 48000.0));
                      s->pulled += frames;
                      return 0;
                  },
                  &source),
              0);
    ASSERT_EQ(varispeed.initialize(), 0);
    std::vector<float> left(512), right(512);
    AudioBufferList list;
    list.numberBuffers = 2;
    list.buffers[0] = {1, 512 * 4, left.data()};
    list.buffers[1] = {1, 512 * 4, right.data()};
    AudioTimeStamp ts;
    const auto renderSeconds = [&](int seconds) {
        const uint64_t before = source.pulled;
        for (int i = 0; i < 48000 * seconds / 512; ++i) {
            uint32_t flags = 0;
            EXPECT_EQ(varispeed.render(&flags, ts, 0, 512, list), 0);
            ts.sampleTime += 512;
        }
        return static_cast<double>(source.pulled - before);
    };
    for (float rate : {1.0f, 1.5f, 0.8f}) {
        ASSERT_EQ(varispeed.setParameter(VarispeedUnit::kVarispeedParamPlaybackRate, AudioUnitScope::Global,
                                         0, rate),
                  0);
        renderSeconds(1); // settle
        const double pulled = renderSeconds(2);
        EXPECT_NEAR(pulled / (2 * 48000.0), rate, 0.02) << rate;
    }
    EXPECT_GT(maxAbs(left.data(), 512), 0.2f); // the mono input reaches both sides
    EXPECT_GT(maxAbs(right.data(), 512), 0.2f);
}

TEST_F(AudioGraphTest, InjectedFailuresReachTheCaller) {
    std::unique_ptr<AudioGraph> graph;
    AudioFaultInjector::failNext("NewGraph", -108);
    EXPECT_EQ(AudioGraph::create(graph), -108);
    EXPECT_FALSE(graph);
    ASSERT_EQ(AudioGraph::create(graph), 0);
    ASSERT_EQ(graph->open(), 0);
    AudioNode node = 0;
    AudioFaultInjector::failNext("AddNode:Mixer", -10860);
    EXPECT_EQ(graph->addNode(AudioUnitKind::FilePlayer, node), 0); // only the mixer was armed
    EXPECT_EQ(graph->addNode(AudioUnitKind::Mixer, node), -10860);
    EXPECT_EQ(node, 0);
    EXPECT_EQ(graph->addNode(AudioUnitKind::Mixer, node), 0);
    AudioUnit* unit = nullptr;
    AudioFaultInjector::failNext("SetParameter", -1, 1, 1); // the second call fails
    EXPECT_EQ(graph->nodeInfo(node, unit), 0);
    EXPECT_EQ(unit->setParameter(0, AudioUnitScope::Output, 0, 1.0f), 0);
    EXPECT_EQ(unit->setParameter(0, AudioUnitScope::Output, 0, 1.0f), -1);
    EXPECT_EQ(unit->setParameter(0, AudioUnitScope::Output, 0, 1.0f), 0);
    // A graph without a bound device does not initialise.
    AudioNode outputNode;
    ASSERT_EQ(graph->addNode(AudioUnitKind::DeviceOutput, outputNode), 0);
    EXPECT_NE(graph->initialize(), 0);
    EXPECT_FALSE(graph->isInitialized());
}
