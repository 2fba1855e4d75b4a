// The streamer against a real icecast2 on loopback: what listeners receive through the Icecast and the
// SHOUTcast-compatible source ports, the status page's station and song, a wrong password, and a restart.
#include "StreamerTestSupport.h"

#include "AudioFixtures.h"
#include "FifoReader.h"
#include "TestHome.h"

#include "audio/AUOutputController.h"
#include "audio/AudioDevicesController.h"
#include "audio/CompressedPacketStreamer.h"
#include "audio/DeviceRestarter.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"
#include "platform/audio/AudioFaultInjector.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/VirtualAudioBackend.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <alsa/asoundlib.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <mutex>

using namespace std::chrono_literals;

namespace {

const QString kPassword = QStringLiteral("s3cret&#pw");
constexpr double kToneFrequency = 997.0;

std::unique_ptr<CompressedPacketStreamer> makeStreamer(std::uint16_t port, int serverType,
                                                       const QString& mount, const QString& password,
                                                       quint64 bitRate) {
    return std::make_unique<CompressedPacketStreamer>(
        QStringLiteral("127.0.0.1"), port, serverType, 0, password, mount, bitRate, true,
        CompressedPacketStreamer::SourceFormat{ToneFeeder::kSampleRate, 2});
}

// Checks a received stream: AAC LC stereo at 44.1 kHz in chained ADTS frames, decoding to the tone without
// gaps for at least the given time.
void expectTone(const QByteArray& received, double seconds) {
    const ADTSScan scan = scanADTSFrames(received);
    EXPECT_TRUE(scan.chained);
    EXPECT_LT(scan.firstFrameOffset, 8192u);
    EXPECT_GT(double(scan.frames) * 1024 / 44100, seconds);

    // A listener joins in the middle of a frame; decode from the first whole one, as a player would after
    // finding its sync (a decoder that takes the leading bytes for frames swallows real ones).
    ReceivedStream stream;
    QString error;
    ASSERT_TRUE(readBackStream(received.mid(qsizetype(scan.firstFrameOffset)), &stream, &error))
        << error.toStdString();
    EXPECT_EQ(stream.formatName, "aac");
    EXPECT_EQ(stream.probedStream.value("codec_name").toString(), "aac");
    EXPECT_EQ(stream.probedStream.value("profile").toString(), "LC");
    EXPECT_EQ(stream.probedStream.value("sample_rate").toString(), "44100");
    EXPECT_EQ(stream.probedStream.value("channels").toInt(), 2);
    ASSERT_GT(double(stream.left.size()) / 44100, seconds);

    // Skip the decoder's start; then every 10 ms window holds the tone at about its level (RMS 0.35).
    const std::size_t skip = 4410;
    const std::size_t window = 441;
    std::size_t quietWindows = 0;
    for (const std::vector<float>* channel : {&stream.left, &stream.right}) {
        for (std::size_t start = skip; start + window <= channel->size(); start += window) {
            double energy = 0;
            for (std::size_t index = start; index < start + window; ++index)
                energy += double((*channel)[index]) * (*channel)[index];
            if (std::sqrt(energy / window) < 0.2)
                ++quietWindows;
        }
    }
    EXPECT_EQ(quietWindows, 0u);

    // Left is a sine and right its cosine: their phase against the ideal line stays put unless frames were
    // lost or repeated somewhere (half-second means, so that one coarse frame does not count).
    const double step = 2.0 * M_PI * kToneFrequency / 44100;
    const std::size_t block = 22050;
    double previous = 0;
    std::size_t phaseJumps = 0;
    for (std::size_t start = skip; start + block <= stream.left.size(); start += block) {
        double sine = 0, cosine = 0;
        for (std::size_t index = start; index < start + block; ++index) {
            const double offset = std::atan2(stream.left[index], stream.right[index]) - step * double(index);
            sine += std::sin(offset);
            cosine += std::cos(offset);
        }
        const double phase = std::atan2(sine, cosine);
        if (start > skip && std::abs(std::remainder(phase - previous, 2.0 * M_PI)) > 0.15)
            ++phaseJumps;
        previous = phase;
    }
    EXPECT_EQ(phaseJumps, 0u);

    std::size_t crossings = 0;
    for (std::size_t index = skip + 1; index < stream.left.size(); ++index)
        if (stream.left[index - 1] < 0.0f && stream.left[index] >= 0.0f)
            ++crossings;
    const double frequency = double(crossings) * 44100 / double(stream.left.size() - skip);
    EXPECT_NEAR(frequency, kToneFrequency, kToneFrequency * 0.01);
}

// The runs of tone in a received stream: 10 ms windows past the decoder's start, the tone (RMS 0.35) or
// silence; each run as its first window and its length in windows.
constexpr std::size_t kToneWindow = 441;
std::vector<std::pair<std::size_t, std::size_t>> toneRuns(const std::vector<float>& channel) {
    const std::size_t skip = 4410;
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (std::size_t start = skip, index = 0; start + kToneWindow <= channel.size();
         start += kToneWindow, ++index) {
        if (audiofixtures::rms(channel.data() + start, kToneWindow) < 0.05)
            continue;
        if (!runs.empty() && runs.back().first + runs.back().second == index)
            ++runs.back().second;
        else
            runs.push_back({index, 1});
    }
    return runs;
}

QString field(const QJsonObject& sources, const QString& mount, const char* name) {
    return sources.value(mount).toObject().value(QLatin1String(name)).toVariant().toString();
}

} // namespace

class IcecastStreaming : public ::testing::Test {
protected:
    void SetUp() override {
        if (!IcecastServer::isInstalled())
            GTEST_SKIP() << "icecast2 is not installed";
        // A port found free may be taken again before the server binds it: then another pair.
        QString error;
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::uint16_t port = freePortPair();
            ASSERT_NE(port, 0);
            mServer = std::make_unique<IcecastServer>(port, kPassword);
            if (mServer->start(&error))
                return;
        }
        FAIL() << error.toStdString();
    }

    // An output on the device that streams to the server's mount, prepared and started.
    std::unique_ptr<AUOutputController> makeStreamingOutput(const AudioDeviceRef& device,
                                                            const QString& mount) {
        auto output = std::make_unique<AUOutputController>();
        output->setOutputDevice(device);
        setStreamSettings(*output, mount, true);
        output->enableCompressorAudioUnit(false);
        EXPECT_EQ(output->prepare(), 0);
        EXPECT_EQ(output->start(), 0);
        return output;
    }

    void setStreamSettings(AUOutputController& output, const QString& mount, bool streaming) {
        output.setStreamingEnabled(streaming);
        output.setServerType(CompressedPacketStreamer::Icecast);
        output.setServerAdress(QStringLiteral("127.0.0.1"));
        output.setStreamPort(mServer->port());
        output.setPassword(kPassword);
        output.setServerMountPoint(mount);
        output.setStreamingBitRate(128000);
    }

    std::unique_ptr<IcecastServer> mServer;
};

TEST_F(IcecastStreaming, ListenersOfBothSourceKindsHearTheToneAndTheSong) {
    auto icecast = makeStreamer(mServer->port(), CompressedPacketStreamer::Icecast,
                                QStringLiteral("/live.aac"), kPassword, 128000);
    icecast->setStationName(QStringLiteral("Loopback FM"));
    icecast->setStationGenre(QStringLiteral("Test Tones"));
    auto shoutcast = makeStreamer(mServer->port(), CompressedPacketStreamer::SHOUTcastVersion1, QString(),
                                  kPassword, 96000);
    shoutcast->setStationName(QStringLiteral("Shout FM"));
    shoutcast->setStationGenre(QStringLiteral("Other"));
    icecast->startStreaming();
    shoutcast->startStreaming();
    ToneFeeder tone({icecast.get(), shoutcast.get()}, kToneFrequency, 0.5f);

    const QString shoutMount = IcecastServer::shoutcastMount();
    ASSERT_TRUE(waitUntil(
        [&] {
            const QJsonObject sources = mServer->sourcesByMount();
            return sources.contains("/live.aac") && sources.contains(shoutMount);
        },
        15s));
    QJsonObject sources = mServer->sourcesByMount();
    EXPECT_EQ(field(sources, "/live.aac", "server_name"), "Loopback FM");
    EXPECT_EQ(field(sources, "/live.aac", "genre"), "Test Tones");
    EXPECT_EQ(field(sources, "/live.aac", "server_type"), "audio/aacp");
    EXPECT_EQ(field(sources, shoutMount, "server_name"), "Shout FM");
    EXPECT_EQ(field(sources, shoutMount, "genre"), "Other");
    // Right after the login the station name stands in for a song.
    EXPECT_TRUE(waitUntil(
        [&] { return field(mServer->sourcesByMount(), "/live.aac", "title") == "Loopback FM"; }, 5s));

    // Listeners tune in to a stream that is under way.
    ASSERT_TRUE(waitUntil(
        [&] { return icecast->isStreamingAudioPackets() && shoutcast->isStreamingAudioPackets(); }, 5s));
    std::this_thread::sleep_for(1s);
    StreamListener icecastListener(mServer->port(), QStringLiteral("/live.aac"));
    StreamListener shoutcastListener(mServer->port(), shoutMount);

    std::this_thread::sleep_for(3s);
    const QString artist = QStringLiteral("Zoë Ågren");
    const QString title = QStringLiteral("Rock & Roll #1");
    icecast->pushSongInfoWithArtist(artist, title);
    shoutcast->pushSongInfoWithArtist(artist, title);
    const QString song = artist + " - " + title;
    EXPECT_TRUE(waitUntil(
        [&] {
            sources = mServer->sourcesByMount();
            return field(sources, "/live.aac", "title") == song &&
                   field(sources, shoutMount, "title") == song;
        },
        5s))
        << field(sources, "/live.aac", "title").toStdString() << " | "
        << field(sources, shoutMount, "title").toStdString();

    EXPECT_TRUE(waitUntil(
        [&] { return secondsReceived(icecastListener) > 20.5 && secondsReceived(shoutcastListener) > 20.5; },
        60s))
        << "received " << secondsReceived(icecastListener) << " s and " << secondsReceived(shoutcastListener)
        << " s of chained frames in " << icecastListener.body().size() << " and "
        << shoutcastListener.body().size() << " bytes, " << tone.framesPushed() / ToneFeeder::kSampleRate
        << " s fed";
    icecastListener.stop();
    shoutcastListener.stop();
    EXPECT_TRUE(icecast->isStreamingAudioPackets());
    tone.stop();
    icecast->stopStreaming();
    shoutcast->stopStreaming();

    for (const StreamListener* listener : {&icecastListener, &shoutcastListener}) {
        SCOPED_TRACE(listener == &icecastListener ? "icecast source" : "shoutcast source");
        EXPECT_TRUE(listener->headers().startsWith("HTTP/1.0 200 OK")) << listener->headers().constData();
        EXPECT_TRUE(listener->headers().contains("Content-Type: audio/aacp"));
        expectTone(listener->body(), 20.0);
    }
}

TEST_F(IcecastStreaming, WrongPasswordIsRefusedAndARestartedServerIsRejoined) {
    auto streamer = makeStreamer(mServer->port(), CompressedPacketStreamer::Icecast,
                                 QStringLiteral("/live.aac"), kPassword, 128000);
    auto refused = makeStreamer(mServer->port(), CompressedPacketStreamer::Icecast,
                                QStringLiteral("/other.aac"), QStringLiteral("not the password"), 128000);
    streamer->startStreaming();
    refused->startStreaming();
    ToneFeeder tone({streamer.get(), refused.get()}, kToneFrequency, 0.5f);
    ASSERT_TRUE(waitUntil([&] { return mServer->sourcesByMount().contains("/live.aac"); }, 15s));
    ASSERT_TRUE(waitUntil([&] { return streamer->isStreamingAudioPackets(); }, 5s));

    mServer->stop();
    ASSERT_TRUE(waitUntil([&] { return !streamer->isReadyToStream(); }, 5s));
    // While the server is away nothing piles up, and the tone keeps being pushed.
    const std::uint64_t pushedBefore = tone.framesPushed();
    std::size_t mostQueued = 0;
    waitUntil(
        [&] {
            mostQueued = std::max(
                {mostQueued, streamer->queuedRawPacketCount(), streamer->queuedCompressedPacketCount()});
            return false;
        },
        3s);
    EXPECT_EQ(mostQueued, 0u);
    EXPECT_GT(tone.framesPushed(), pushedBefore + 48000 * 2);

    QString error;
    ASSERT_TRUE(mServer->start(&error)) << error.toStdString();
    ASSERT_TRUE(waitUntil([&] { return mServer->sourcesByMount().contains("/live.aac"); }, 15s));
    ASSERT_TRUE(waitUntil([&] { return streamer->isStreamingAudioPackets(); }, 10s));
    StreamListener listener(mServer->port(), QStringLiteral("/live.aac"));
    // However busy the machine, until the listener has had a few seconds of it.
    EXPECT_TRUE(waitUntil([&] { return secondsReceived(listener) > 3.5; }, 30s));
    listener.stop();
    expectTone(listener.body(), 3.0);

    EXPECT_FALSE(refused->isReadyToStream());
    EXPECT_FALSE(mServer->sourcesByMount().contains("/other.aac"));
    tone.stop();
    streamer->stopStreaming();
    refused->stopStreaming();
}

// What a listener hears of an output's mix: clips played on real-time devices of both rates, one of them a
// file at the other rate, reach the listener at their own pitch and speed.
TEST_F(IcecastStreaming, ListenersHearTheMixAtItsPitchOnDevicesOfEitherRate) {
    using namespace audiofixtures;
    platform::AudioSystem::shared().setAlsaEnabled(false);
    auto& backend = platform::AudioSystem::shared().virtualBackend();
    backend.addDevice({"Virtual:Rate48", "Rate 48", 0, 2, 48000, 512, true});
    backend.addDevice({"Virtual:Rate44", "Rate 44", 0, 2, 44100, 512, true});
    AudioDevicesController devices;
    QTemporaryDir dir;
    struct Case {
        const char* device;
        int fileRate;
        double frequency;
        const char* mount;
    };
    const std::vector<Case> cases = {{"Virtual:Rate48", 48000, 440.0, "/tone48.aac"},
                                     {"Virtual:Rate44", 44100, 880.0, "/tone44.aac"},
                                     {"Virtual:Rate48", 44100, 660.0, "/file44on48.aac"}};
    std::vector<std::unique_ptr<AUOutputController>> outputs;
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("%1.wav").arg(c.frequency));
        ASSERT_TRUE(
            writeWav(path, c.fileRate, 2, int64_t(c.fileRate) * 40, sine(c.frequency, c.fileRate, 0.5f)));
        auto output = makeStreamingOutput(devices.outputDeviceWithUniqueID(c.device), c.mount);
        ASSERT_EQ(output->openAudioFileAtURL(path, 0), 0);
        ASSERT_EQ(output->startPlaybackForPlayerAtIndex(0, 0.0), 0);
        outputs.push_back(std::move(output));
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto& output : outputs)
                if (!output->streamer()->isStreamingAudioPackets())
                    return false;
            return true;
        },
        15s));
    std::vector<std::unique_ptr<StreamListener>> listeners;
    for (const Case& c : cases)
        listeners.push_back(std::make_unique<StreamListener>(mServer->port(), QString::fromLatin1(c.mount)));
    const auto listeningSince = std::chrono::steady_clock::now();
    waitUntil([] { return false; }, 20s);
    for (auto& listener : listeners)
        listener->stop();
    const double listened =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - listeningSince).count();
    for (auto& output : outputs)
        output->stop();

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].mount);
        const QByteArray received = listeners[i]->body();
        const ADTSScan scan = scanADTSFrames(received);
        // The streamer may still hold the last quarter second in its batch when the listener stops.
        const double batchHold = std::chrono::duration<double>(CompressedPacketStreamer::kBatchHold).count();
        EXPECT_NEAR(double(scan.frames) * 1024 / 44100, listened, listened * 0.02 + batchHold);
        ReceivedStream stream;
        QString error;
        ASSERT_TRUE(readBackStream(received.mid(qsizetype(scan.firstFrameOffset)), &stream, &error))
            << error.toStdString();
        const std::size_t skip = 4410;
        ASSERT_GT(stream.left.size(), skip + 44100);
        std::size_t crossings = 0;
        for (std::size_t index = skip + 1; index < stream.left.size(); ++index)
            if (stream.left[index - 1] < 0.0f && stream.left[index] >= 0.0f)
                ++crossings;
        const double frequency = double(crossings) * 44100 / double(stream.left.size() - skip);
        std::printf("%s: the listener measures %.1f Hz for %.0f Hz, %.2f s of stream in %.2f s\n",
                    cases[i].mount, frequency, cases[i].frequency, double(scan.frames) * 1024 / 44100,
                    listened);
        EXPECT_NEAR(frequency, cases[i].frequency, cases[i].frequency * 0.01);
    }
    outputs.clear();
    backend.removeDevice("Virtual:Rate48");
    backend.removeDevice("Virtual:Rate44");
}

// An output on a real-time device with nothing on air: the stream keeps its bit rate through silence, so
// that icecast hands it on at the pace of real time; and the song shows "Artist - Title".
TEST_F(IcecastStreaming, SilenceKeepsTheBitRateAndTheSongShowsArtistThenTitle) {
    platform::AudioSystem::shared().setAlsaEnabled(false);
    auto& backend = platform::AudioSystem::shared().virtualBackend();
    backend.addDevice({"Virtual:Quiet", "Quiet", 0, 2, 48000, 512, true});
    AudioDevicesController devices;
    auto output = makeStreamingOutput(devices.outputDeviceWithUniqueID("Virtual:Quiet"), "/quiet.aac");
    ASSERT_TRUE(waitUntil([&] { return output->streamer()->isStreamingAudioPackets(); }, 15s));

    struct Song {
        const char* artist;
        const char* title;
        const char* shown;
    };
    for (const Song& song : {Song{"Ada Artist", "Tune Title", "Ada Artist - Tune Title"},
                             Song{"", "Only Title", "Only Title"}, Song{"Only Artist", "", "Only Artist"}}) {
        auto clip = std::make_shared<SoundClip>();
        clip->setArtist(QString::fromUtf8(song.artist));
        clip->setTitle(QString::fromUtf8(song.title));
        output->setCurrentClip(clip);
        QString shown;
        EXPECT_TRUE(waitUntil(
            [&] {
                shown = field(mServer->sourcesByMount(), "/quiet.aac", "title");
                return shown == QString::fromUtf8(song.shown);
            },
            5s))
            << shown.toStdString();
    }

    StreamListener listener(mServer->port(), QStringLiteral("/quiet.aac"));
    const auto since = std::chrono::steady_clock::now();
    waitUntil([] { return false; }, 8s);
    listener.stop();
    const double listened = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    output->stop();
    const QByteArray received = listener.body();
    const ADTSScan scan = scanADTSFrames(received);
    EXPECT_TRUE(scan.chained);
    const double streamSeconds = double(scan.frames) * 1024 / 44100;
    ASSERT_GT(streamSeconds, 1.0);
    const double bitRate = double(received.size() - qsizetype(scan.firstFrameOffset)) * 8 / streamSeconds;
    std::printf("silence: %.1f kbit/s, %.2f s of stream in %.2f s\n", bitRate / 1000, streamSeconds,
                listened);
    EXPECT_GT(bitRate, 128000 * 0.95);
    EXPECT_LT(bitRate, 128000 * 1.1);
    ReceivedStream stream;
    QString error;
    ASSERT_TRUE(readBackStream(received.mid(qsizetype(scan.firstFrameOffset)), &stream, &error))
        << error.toStdString();
    EXPECT_NEAR(double(stream.left.size()) / 44100, streamSeconds, 0.1);
    EXPECT_LT(audiofixtures::maxAbs(stream.left.data(), stream.left.size()), 1e-3f);
    output.reset();
    backend.removeDevice("Virtual:Quiet");
}

// While the output's device stays down and its restarts keep failing, the stream carries silence in real time
// and nothing of the clip held on the output: a listener hears the clip, exactly the outage of silence, and
// the clip going on from where it was held. So too when each restart's device takes a period before it fails
// again, as a device that is half back does: nothing of what a restart plays reaches the stream, and the clip
// does not move until the device is back.
TEST_F(IcecastStreaming, ADeviceOutageStreamsRealTimeSilenceAndNothingOfTheHeldClip) {
    using namespace audiofixtures;
    using clock = std::chrono::steady_clock;
    platform::AudioSystem::shared().setAlsaEnabled(false);
    auto& backend = platform::AudioSystem::shared().virtualBackend();
    backend.addDevice({"Virtual:Outage", "Outage", 0, 2, 48000, 256, true});
    AudioDevicesController devices;
    QTemporaryDir dir;
    const QString path = dir.filePath("tone.wav");
    ASSERT_TRUE(writeWav(path, 48000, 2, 48000 * 30, sine(kToneFrequency, 48000, 0.5f)));
    const struct {
        const char* name;
        int passBetween; // periods each restart takes before it fails
    } devicesDown[] = {{"every write fails", 0}, {"each restart takes a period, then fails", 1}};
    for (const auto& down : devicesDown) {
        SCOPED_TRACE(down.name);
        std::mutex logLock;
        clock::time_point stoppedAt, backAt;
        AUOutputController* watched = nullptr;
        double heldAt = -1, backFrom = -1; // the clip's position as it stopped, and as its device was back
        platform::SystemLog::setHookForTesting([&](const QString& line) {
            std::lock_guard lock(logLock);
            const auto position = [&] {
                return watched ? watched->soundPlayerAtIndex(0)->currentPositionInSeconds() : -1.0;
            };
            if (line.contains("\"Outage\" stopped")) {
                stoppedAt = clock::now();
                heldAt = position();
            }
            if (line.contains("\"Outage\" is back")) {
                backAt = clock::now();
                backFrom = position();
            }
        });
        const auto logged = [&](const clock::time_point& at) {
            std::lock_guard lock(logLock);
            return at != clock::time_point{};
        };
        DeviceRestarter::setIntervalForTesting(200ms); // twenty failed restarts in the outage
        auto output = makeStreamingOutput(devices.outputDeviceWithUniqueID("Virtual:Outage"), "/outage.aac");
        DeviceRestarter::setIntervalForTesting(
            std::chrono::seconds(DeviceRestarter::kRestartIntervalSeconds));
        ASSERT_EQ(output->openAudioFileAtURL(path, 0), 0);
        ASSERT_EQ(output->startPlaybackForPlayerAtIndex(0, 0.0), 0);
        ASSERT_TRUE(waitUntil([&] { return output->streamer()->isStreamingAudioPackets(); }, 15s));
        {
            std::lock_guard lock(logLock);
            watched = output.get();
        }
        StreamListener listener(mServer->port(), QStringLiteral("/outage.aac"));
        waitUntil([] { return false; }, 2s);

        platform::AudioFaultInjector::failNext("DeviceIO:Output", -5, 1000000, down.passBetween,
                                               down.passBetween);
        ASSERT_TRUE(waitUntil([&] { return logged(stoppedAt); }, 10s));
        waitUntil([] { return false; }, 4s);
        platform::AudioFaultInjector::clear();
        ASSERT_TRUE(waitUntil([&] { return logged(backAt); }, 10s));
        waitUntil([] { return false; }, 2s);
        listener.stop();
        {
            std::lock_guard lock(logLock);
            watched = nullptr;
        }
        output->stop();
        platform::SystemLog::setHookForTesting({});
        // Silence until the device is back, the second of silence it takes on trial included.
        const double outage = std::chrono::duration<double>(backAt - stoppedAt).count();
        std::printf("the held clip moved %.4f s in the outage\n", backFrom - heldAt);
        EXPECT_GT(heldAt, 1.0);
        EXPECT_NEAR(backFrom, heldAt, 0.0001);

        const QByteArray received = listener.body();
        const ADTSScan scan = scanADTSFrames(received);
        ReceivedStream stream;
        QString error;
        ASSERT_TRUE(readBackStream(received.mid(qsizetype(scan.firstFrameOffset)), &stream, &error))
            << error.toStdString();
        const auto runs = toneRuns(stream.left);
        ASSERT_GE(runs.size(), 2u);
        const auto& before = runs.front();
        const auto& after = runs.back();
        const std::size_t bursts = runs.size() - 2;
        const std::size_t window = kToneWindow;
        const double silence = double(after.first - before.first - before.second) * window / 44100;
        std::printf("outage of %.2f s: %.2f s of silence in the stream, %zu bursts of the held clip\n",
                    outage, silence, bursts);
        EXPECT_GT(before.second * window, 44100u); // the clip before
        EXPECT_GT(after.second * window, 44100u);  // and after
        EXPECT_EQ(bursts, 0u);
        // Within the main loop's lag in telling that the device is back (a tenth of a second lost per failed
        // restart would be two seconds here).
        EXPECT_NEAR(silence, outage, 0.25);
    }
    backend.removeDevice("Virtual:Outage");
}

// Preferences > Apply on a streaming output stops it and builds it again from the pane's settings. A listener
// stays on through each Apply that leaves the stream's own settings as they were (the same once more, another
// device of another rate on other channels, a device that is down), hearing real-time silence until the clip
// plays again, at its pitch; an Apply that changes the stream (its station name) starts it afresh, so its
// listeners connect again, and one that turns streaming off ends it. Each rebuild here takes half a second,
// as one whose device is slow to open does: a rebuild of a few milliseconds leaves a silence that the coder's
// smear hides from 10 ms windows.
TEST_F(IcecastStreaming, AnApplyKeepsTheListenerUnlessItChangesTheStream) {
    using namespace audiofixtures;
    using clock = std::chrono::steady_clock;
    platform::AudioSystem::shared().setAlsaEnabled(false);
    auto& backend = platform::AudioSystem::shared().virtualBackend();
    backend.addDevice({"Virtual:Studio48", "Studio 48", 0, 2, 48000, 256, true});
    backend.addDevice({"Virtual:Booth44", "Booth 44", 0, 4, 44100, 256, true});
    AudioDevicesController devices;
    QTemporaryDir dir;
    const QString path = dir.filePath("tone.wav");
    ASSERT_TRUE(writeWav(path, 48000, 2, 48000 * 60, sine(kToneFrequency, 48000, 0.5f)));
    const QString mount = QStringLiteral("/apply.aac");
    DeviceRestarter::setIntervalForTesting(200ms);
    auto output = makeStreamingOutput(devices.outputDeviceWithUniqueID("Virtual:Studio48"), mount);
    DeviceRestarter::setIntervalForTesting(std::chrono::seconds(DeviceRestarter::kRestartIntervalSeconds));
    const auto play = [&] {
        ASSERT_EQ(output->openAudioFileAtURL(path, 0), 0);
        ASSERT_EQ(output->startPlaybackForPlayerAtIndex(0, 0.0), 0);
    };
    play();
    ASSERT_TRUE(waitUntil([&] { return output->streamer()->isStreamingAudioPackets(); }, 15s));
    auto listener = std::make_unique<StreamListener>(mServer->port(), mount);
    waitUntil([] { return false; }, 3s);

    // As the outputs pane applies: playback stopped, the output stopped with its stream kept, every setting
    // set again, prepared and started; then the clip is started again.
    const auto apply = [&](const char* device, quint32 left, const QString& stationName, bool streaming) {
        output->stopPlaybackForPlayerAtIndex(0);
        const auto stoppedAt = clock::now();
        output->stopKeepingStream();
        waitUntil([] { return false; }, 500ms);
        setStreamSettings(*output, mount, streaming);
        output->setStationName(stationName);
        output->setOutputDevice(devices.outputDeviceWithUniqueID(device));
        output->setOutputLeftChannel(left, left + 1);
        EXPECT_EQ(output->prepare(), 0);
        output->start();
        play();
        return stoppedAt;
    };
    struct Kept {
        const char* name;
        double wallSilence;
    };
    std::vector<Kept> kept;
    {
        SCOPED_TRACE("the same settings again");
        const auto stoppedAt = apply("Virtual:Studio48", 0, QString(), true);
        kept.push_back(
            {"the same settings", std::chrono::duration<double>(clock::now() - stoppedAt).count()});
        waitUntil([] { return false; }, 3s);
        EXPECT_TRUE(listener->isConnected());
    }
    {
        SCOPED_TRACE("another device, of another rate, on its channels 3 and 4");
        const auto stoppedAt = apply("Virtual:Booth44", 2, QString(), true);
        kept.push_back({"another device", std::chrono::duration<double>(clock::now() - stoppedAt).count()});
        waitUntil([] { return false; }, 3s);
        EXPECT_TRUE(listener->isConnected());
    }
    {
        SCOPED_TRACE("while the device is down");
        platform::AudioFaultInjector::failNext("DeviceIO:Output", -5, 1000000);
        ASSERT_TRUE(waitUntil([&] { return output->outputDeviceHasFailed(); }, 5s));
        const auto stoppedAt = apply("Virtual:Booth44", 2, QString(), true);
        waitUntil([] { return false; }, 2s);
        platform::AudioFaultInjector::clear();
        ASSERT_TRUE(waitUntil([&] { return output->isRunning(); }, 10s));
        kept.push_back({"the device down", std::chrono::duration<double>(clock::now() - stoppedAt).count()});
        // Until the listener has the clip after it, however far behind a busy machine leaves it.
        const double receivedAtReturn = secondsReceived(*listener);
        EXPECT_TRUE(waitUntil([&] { return secondsReceived(*listener) > receivedAtReturn + 4.0; }, 30s));
        EXPECT_TRUE(listener->isConnected());
    }
    const QByteArray keptStream = listener->body();
    {
        SCOPED_TRACE("another station name");
        apply("Virtual:Booth44", 2, QStringLiteral("Evening Show"), true);
        EXPECT_TRUE(waitUntil([&] { return !listener->isConnected(); }, 10s)) << "the listener stayed";
        EXPECT_TRUE(waitUntil(
            [&] { return field(mServer->sourcesByMount(), mount, "server_name") == "Evening Show"; }, 15s));
        listener = std::make_unique<StreamListener>(mServer->port(), mount);
        waitUntil([] { return false; }, 2s);
        EXPECT_FALSE(listener->body().isEmpty());
    }
    {
        SCOPED_TRACE("streaming off");
        apply("Virtual:Booth44", 2, QStringLiteral("Evening Show"), false);
        EXPECT_TRUE(waitUntil([&] { return !listener->isConnected(); }, 10s));
        EXPECT_TRUE(waitUntil([&] { return !mServer->sourcesByMount().contains(mount); }, 15s));
    }
    listener.reset();
    output.reset();

    // One stream all along the kept Applies: the clip, then for each Apply the silence it took and the
    // clip again, at its pitch.
    const ADTSScan scan = scanADTSFrames(keptStream);
    EXPECT_TRUE(scan.chained);
    ReceivedStream stream;
    QString error;
    ASSERT_TRUE(readBackStream(keptStream.mid(qsizetype(scan.firstFrameOffset)), &stream, &error))
        << error.toStdString();
    const auto runs = toneRuns(stream.left);
    std::printf("the kept stream: %.2f s, runs of tone (from s, for s):", double(stream.left.size()) / 44100);
    for (const auto& run : runs)
        std::printf(" %.2f +%.2f", double(4410 + run.first * kToneWindow) / 44100,
                    double(run.second * kToneWindow) / 44100);
    std::printf("; from each stop to its clip:");
    for (const Kept& k : kept)
        std::printf(" %.2f s (%s)", k.wallSilence, k.name);
    std::printf("\n");
    ASSERT_EQ(runs.size(), kept.size() + 1);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const double silence =
            double(runs[i + 1].first - runs[i].first - runs[i].second) * kToneWindow / 44100;
        std::printf("an Apply with %s: %.2f s of silence in the stream, %.2f s from the stop to the clip\n",
                    kept[i].name, silence, kept[i].wallSilence);
        EXPECT_NEAR(silence, kept[i].wallSilence, 0.3) << kept[i].name;
        // The clip after it keeps its pitch: 997 Hz, whatever the device's rate. Whole cycles from the first
        // rising edge to the last, clear of the run's edges, where the coder's noise crosses zero too.
        ASSERT_GT(runs[i + 1].second, 50u);
        const std::size_t from = 4410 + (runs[i + 1].first + 2) * kToneWindow;
        const std::size_t to = from + std::min<std::size_t>(runs[i + 1].second - 4, 200) * kToneWindow;
        std::vector<std::size_t> rising;
        for (std::size_t index = from + 1; index < to; ++index)
            if (stream.left[index - 1] < 0.0f && stream.left[index] >= 0.0f)
                rising.push_back(index);
        ASSERT_GT(rising.size(), 100u);
        const double frequency = double(rising.size() - 1) * 44100 / double(rising.back() - rising.front());
        EXPECT_NEAR(frequency, kToneFrequency, kToneFrequency * 0.01) << kept[i].name;
    }
    backend.removeDevice("Virtual:Studio48");
    backend.removeDevice("Virtual:Booth44");
}

// The default device feeding a pipe whose reader stops, as a sound server that stops reading holds its
// client's writes: within a second the output is not running and the log says so, the stream keeps its
// listener with real-time silence through a stall longer than the server's source timeout, and the device is
// back once it takes audio again.
TEST_F(IcecastStreaming, ADeviceThatStopsTakingAudioIsNotRunningAndItsStreamKeepsTheListener) {
    using namespace audiofixtures;
    using clock = std::chrono::steady_clock;
    TestHome home;
    FifoReader reader(home.filePath("sound-server"));
    ASSERT_TRUE(reader.isOpen());
    {
        QFile rc(home.filePath(".asoundrc"));
        ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
        rc.write(QStringLiteral("pcm.!default { type file slave.pcm \"null\" file \"%1\" format \"raw\" }\n")
                     .arg(home.filePath("sound-server"))
                     .toUtf8());
    }
    snd_config_update_free_global();
    platform::AudioSystem::shared().setAlsaEnabled(true);
    std::mutex lock;
    clock::time_point notRunningAt, runningAgainAt;
    bool logged = false;
    platform::SystemLog::setHookForTesting([&](const QString& line) {
        std::lock_guard guard(lock);
        logged = logged || line.contains("\"System Default\" stopped");
    });
    platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
        AUOutputController::RunningStateDidChangeNotification, nullptr, [&](const platform::Notification& n) {
            std::lock_guard guard(lock);
            auto& at = n.object.toMap().value("IsRunning").toBool() ? runningAgainAt : notRunningAt;
            at = clock::now();
        });
    const auto seen = [&](const clock::time_point& at) {
        std::lock_guard guard(lock);
        return at != clock::time_point{};
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("tone.wav");
    ASSERT_TRUE(writeWav(path, 48000, 2, 48000 * 60, sine(kToneFrequency, 48000, 0.5f)));
    AudioDevicesController devices;
    const AudioDeviceRef device = devices.outputDeviceWithUniqueID("default");
    ASSERT_TRUE(device);
    DeviceRestarter::setIntervalForTesting(500ms);
    auto output = makeStreamingOutput(device, "/stall.aac");
    DeviceRestarter::setIntervalForTesting(std::chrono::seconds(DeviceRestarter::kRestartIntervalSeconds));
    ASSERT_EQ(output->openAudioFileAtURL(path, 0), 0);
    ASSERT_EQ(output->startPlaybackForPlayerAtIndex(0, 0.0), 0);
    ASSERT_TRUE(waitUntil([&] { return output->streamer()->isStreamingAudioPackets(); }, 15s));
    StreamListener listener(mServer->port(), QStringLiteral("/stall.aac"));
    waitUntil([] { return false; }, 2s);
    {
        std::lock_guard guard(lock);
        runningAgainAt = {};
    }

    reader.setPaused(true);
    const auto stalledAt = clock::now();
    const bool noticed = waitUntil([&] { return seen(notRunningAt); }, 10s);
    // Past the server's source timeout (10 s).
    waitUntil([] { return false; }, noticed ? 12s : 0s);
    reader.setPaused(false);
    ASSERT_TRUE(noticed);
    const double seconds = std::chrono::duration<double>(notRunningAt - stalledAt).count();
    std::printf("not running %.2f s after the device stopped taking audio\n", seconds);
    EXPECT_LT(seconds, 1.5);
    {
        std::lock_guard guard(lock);
        EXPECT_TRUE(logged);
        EXPECT_EQ(runningAgainAt, clock::time_point{}) << "running again while the device takes nothing";
    }
    EXPECT_TRUE(waitUntil([&] { return seen(runningAgainAt); }, 10s));
    EXPECT_TRUE(output->isRunning());
    waitUntil([] { return false; }, 3s);
    listener.stop();
    output->stop();
    platform::SystemLog::setHookForTesting({});
    token.reset();

    // One connection all along: the clip before the stall and after it, silence between.
    ReceivedStream stream;
    QString error;
    const QByteArray received = listener.body();
    ASSERT_TRUE(
        readBackStream(received.mid(qsizetype(scanADTSFrames(received).firstFrameOffset)), &stream, &error))
        << error.toStdString();
    const auto runs = toneRuns(stream.left);
    ASSERT_GE(runs.size(), 2u);
    const double silence =
        double(runs.back().first - runs.front().first - runs.front().second) * kToneWindow / 44100;
    std::printf("%.2f s of silence in the stream; running again %.1f s after the stall began\n", silence,
                std::chrono::duration<double>(runningAgainAt - stalledAt).count());
    EXPECT_GT(runs.front().second * kToneWindow, 44100u);
    EXPECT_GT(runs.back().second * kToneWindow, 44100u);
    EXPECT_GT(silence, 12.0);
    output.reset();
    platform::AudioSystem::shared().setAlsaEnabled(false);
    snd_config_update_free_global();
}
