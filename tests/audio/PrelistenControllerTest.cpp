#include "AudioFixtures.h"

#include "audio/AUOutputController.h"
#include "audio/AudioDevicesController.h"
#include "audio/PrelistenController.h"
#include "core/UserDefaults.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/VirtualAudioBackend.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace audiofixtures;

// Named as the clip inspector is, for the controller's class test (outside any namespace, so that its
// class name is the plain one).
class SoundClipInspectorViewController : public QObject {
    Q_OBJECT
};

namespace {

// Records what the controller asks of its output, one line per call.
class RecordingOutput : public PrelistenController::Output {
public:
    bool isAutoGainControllerEnabled() const override { return autoGain; }
    void attachSoundClip(const SoundClipPtr& clip, int index) override { attached[index] = clip; }
    int openAudioFileAtURL(const QString& path, int index) override {
        calls << QString("open %1 %2").arg(index).arg(path);
        return path == "broken.wav" ? -1 : 0;
    }
    int startPlaybackForPlayerAtIndex(int index, double position) override {
        calls << QString("start %1 at %2").arg(index).arg(position, 0, 'f', 2);
        return 0;
    }
    void stopPlaybackForPlayerAtIndex(int index) override { calls << QString("stop %1").arg(index); }
    void setSoundPlayerVolume(float level, int index) override {
        calls << QString("level %1 %2").arg(index).arg(level, 0, 'f', 3);
    }
    void fadeFromLevel(float from, float to, float duration, int index, bool stopAtEnd) override {
        calls << QString("fade %1 %2 -> %3 over %4%5")
                     .arg(index)
                     .arg(from, 0, 'f', 3)
                     .arg(to, 0, 'f', 3)
                     .arg(duration, 0, 'f', 2)
                     .arg(stopAtEnd ? " and stop" : "");
    }
    double currentPositionOfPlayerAtIndex(int index) const override { return index == 0 ? position : 0.0; }

    QStringList take() {
        QStringList out = calls;
        calls.clear();
        return out;
    }

    bool autoGain = false;
    double position = 0;
    QStringList calls;
    SoundClipPtr attached[2];
};

class PositionReceiver : public QObject, public PrelistenControllerDelegate {
public:
    void updateWaveformWithPlaybackPosition(double seconds) override { positions.push_back(seconds); }
    std::vector<double> positions;
};

// A 60 s file with an in point at 10 s, an out point at 40 s, a 3 s fade-in, a 3 s fade-out and volume 0.8.
SoundClipPtr clipWithPoints(const QString& path = "a.wav") {
    auto clip = std::make_shared<SoundClip>();
    clip->setMediaFilePath(path);
    clip->setMediaDurationInSeconds(60);
    clip->setInPointInSeconds(10);
    clip->setHasInPoint(true);
    clip->setOutPointInSeconds(40);
    clip->setHasOutPoint(true);
    clip->setFadeInDuration(3);
    clip->setUseDefaultFadeOut(false);
    clip->setFadeOutDuration(30); // tenths
    clip->setVolume(0.8);
    return clip;
}

class PrelistenControllerTest : public ::testing::Test {
protected:
    PrelistenControllerTest() : controller([this] { return output; }) {
        controller.setSoundClip(clipWithPoints());
        controller.setPerformFades(true);
        controller.setDelegate(&receiver);
    }
    // Starts at p and returns what happened after the two players were stopped.
    QStringList startAt(double p) {
        controller.playAtPositionInSeconds(p);
        QStringList calls = output->take();
        EXPECT_GE(calls.size(), 2);
        EXPECT_EQ(calls.mid(0, 2), QStringList({"stop 0", "stop 1"}));
        return calls.mid(2);
    }
    QStringList tickAt(double position) {
        output->position = position;
        controller.positionTimerAction();
        return output->take();
    }

    std::shared_ptr<RecordingOutput> output = std::make_shared<RecordingOutput>();
    PrelistenController controller;
    PositionReceiver receiver;
};

} // namespace

TEST_F(PrelistenControllerTest, WithoutFadesPlaysFromTheClickAtTheClipsLevelStraightThroughItsOutPoint) {
    controller.setPerformFades(false);
    EXPECT_EQ(startAt(25.0), QStringList({"open 0 a.wav", "level 0 0.800", "start 0 at 25.00"}));
    EXPECT_TRUE(controller.isPrelistening());
    EXPECT_EQ(output->attached[0], controller.soundClip());
    EXPECT_TRUE(tickAt(39.9).isEmpty());
    EXPECT_TRUE(tickAt(41.0).isEmpty()); // no segue, no fade-out
    EXPECT_EQ(receiver.positions, std::vector<double>({39.9, 41.0}));

    controller.stopPlayback();
    EXPECT_EQ(output->take(), QStringList({"stop 0", "stop 1"}));
    EXPECT_FALSE(controller.isPrelistening());
}

TEST_F(PrelistenControllerTest, StartsFollowWhereTheClickFallsInTheClip) {
    auto next = clipWithPoints("b.wav");
    next->setInPointInSeconds(5);
    next->setFadeInDuration(4);
    next->setVolume(0.5);
    controller.setNextSoundClip(next);
    struct Case {
        double p;
        QStringList calls;
    };
    const std::vector<Case> cases = {
        // Before the in point: silence, the fade-in is left to the watch.
        {4.0, {"open 0 a.wav", "level 0 0.000", "start 0 at 4.00"}},
        // 1 s into the 3 s fade-in: a third of the level, full 2 s later.
        {11.0, {"open 0 a.wav", "level 0 0.267", "start 0 at 11.00", "fade 0 0.267 -> 0.800 over 2.00"}},
        // Less than 0.1 s of fade-in left: straight at the level.
        {12.95, {"open 0 a.wav", "level 0 0.800", "start 0 at 12.95"}},
        {20.0, {"open 0 a.wav", "level 0 0.800", "start 0 at 20.00"}},
        // 2 s after the out point with a 3 s fade-out: a third of the level down to silence over 1 s, and the
        // next clip 2 s after its start point, half-way into its 4 s fade-in.
        {42.0,
         {"open 0 a.wav", "level 0 0.000", "start 0 at 42.00", "open 1 b.wav", "level 1 0.250",
          "start 1 at 7.00", "fade 1 0.250 -> 0.500 over 2.00", "fade 0 0.267 -> 0.000 over 1.00"}},
        // Past the fade-out the clip is not played at all.
        {45.0, {"open 1 b.wav", "level 1 0.500", "start 1 at 10.00"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(startAt(c.p), c.calls) << c.p;
}

TEST_F(PrelistenControllerTest, WatchBringsTheFadeInAndTheSegueOnce) {
    auto next = clipWithPoints("b.wav");
    next->setHasInPoint(false);
    next->setInPointInSeconds(0);
    next->setAutoInPointActivated(true);
    next->setAutoInPointFound(true);
    next->setAutoInPointInSeconds(1.5);
    next->setFadeInDuration(0);
    controller.setNextSoundClip(next);

    startAt(8.0);
    EXPECT_TRUE(tickAt(9.5).isEmpty());
    // Half a second into the fade-in the player restarts there and fades over what is left.
    EXPECT_EQ(tickAt(10.5), QStringList({"start 0 at 10.50", "fade 0 0.133 -> 0.800 over 2.50"}));
    EXPECT_TRUE(tickAt(11.0).isEmpty());
    EXPECT_EQ(tickAt(40.0), QStringList({"fade 0 0.800 -> 0.000 over 3.00", "open 1 b.wav", "level 1 0.000",
                                         "start 1 at 1.50", "fade 1 0.000 -> 0.800 over 0.00"}));
    EXPECT_TRUE(tickAt(41.0).isEmpty());
    EXPECT_EQ(receiver.positions.size(), 5u);

    // A clip without fade-in gets its level once it reaches its in point.
    controller.soundClip()->setFadeInDuration(0);
    startAt(8.0);
    EXPECT_TRUE(tickAt(9.9).isEmpty());
    EXPECT_EQ(tickAt(10.0), QStringList({"level 0 0.800"}));
    EXPECT_TRUE(tickAt(10.2).isEmpty());
}

TEST_F(PrelistenControllerTest, TermsFollowTheClipTheOutputAndWhoAsked) {
    auto clip = controller.soundClip();
    clip->setUseDefaultFadeOut(true);
    UserDefaults::sharedUserDefaults().setDouble(40.0, "playlistFadeDuration");
    UserDefaults::sharedUserDefaults().setDouble(15.0, "presetFadeDuration");
    EXPECT_DOUBLE_EQ(controller.fadeOutOfClip(*clip), 4.0);
    SoundClipInspectorViewController inspector;
    controller.setDelegate(&inspector);
    EXPECT_DOUBLE_EQ(controller.fadeOutOfClip(*clip), 1.5);
    clip->setUseDefaultFadeOut(false);
    EXPECT_DOUBLE_EQ(controller.fadeOutOfClip(*clip), 3.0);
    // The inspector takes no position reports, and a gone delegate none either.
    startAt(20);
    tickAt(21);
    {
        PositionReceiver gone;
        controller.setDelegate(&gone);
    }
    tickAt(22);
    EXPECT_TRUE(receiver.positions.empty());

    // The end: the out point, else the active automatic one, else the file's length.
    EXPECT_DOUBLE_EQ(PrelistenController::endOfClip(*clip), 40.0);
    clip->setHasOutPoint(false);
    clip->setAutoOutPointInSeconds(50);
    clip->setAutoOutPointActivated(true);
    EXPECT_DOUBLE_EQ(PrelistenController::endOfClip(*clip), 60.0);
    clip->setAutoOutPointFound(true);
    EXPECT_DOUBLE_EQ(PrelistenController::endOfClip(*clip), 50.0);

    // Auto gain on the pre-listen output uses the corrected volume; no fader applies.
    clip->setAverageAudioLevel(0.25);
    output->autoGain = true;
    controller.setPerformFades(false);
    const QStringList calls = startAt(20);
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[1], QString("level 0 %1").arg(clip->autoGainCorrectedVolume(), 0, 'f', 3));
    EXPECT_NE(clip->autoGainCorrectedVolume(), clip->volume());
}

TEST_F(PrelistenControllerTest, ABrokenFileOrNoOutputStartsNothing) {
    controller.soundClip()->setMediaFilePath("broken.wav");
    EXPECT_EQ(startAt(20.0), QStringList({"open 0 broken.wav"}));
    PrelistenController orphan;
    orphan.setSoundClip(clipWithPoints());
    orphan.playAtPositionInSeconds(20.0); // no pre-listen output
    orphan.positionTimerAction();
    orphan.stopPlayback();
    EXPECT_FALSE(orphan.isPrelistening());
}

// ---- On a real output ----

TEST(PrelistenOutputTest, SegueFromTheClipIntoTheNextOnTheCueOutput) {
    using namespace platform;
    constexpr const char* kCue = "Virtual:Cue";
    AudioSystem::shared().setAlsaEnabled(false);
    VirtualAudioBackend& backend = AudioSystem::shared().virtualBackend();
    backend.addDevice({kCue, "Cue", 0, 2, 48000, 256, false});
    QStringList lines;
    AUSoundPlayer::setAsRunWriterForTesting([&lines](const QString& line, bool) { lines << line; });
    {
        QTemporaryDir dir;
        const QString a = dir.filePath("a.wav"), b = dir.filePath("b.wav");
        writeWav(
            a, 48000, 2, 48000 * 3, [](int, int64_t) { return 0.4f; }, true);
        writeWav(
            b, 48000, 2, 48000 * 3, [](int, int64_t) { return 0.2f; }, true);
        AudioDevicesController devices;
        auto cue = std::make_shared<AUOutputController>();
        cue->setOutputDevice(devices.outputDeviceWithUniqueID(kCue));
        cue->enableCompressorAudioUnit(false);
        cue->enableAutoGainControl(false);
        ASSERT_EQ(cue->prepare(), 0);
        ASSERT_EQ(cue->start(), 0);
        const auto pump = [&](int frames) {
            for (int done = 0; done < frames; done += 256) {
                for (const auto& p : cue->soundPlayers())
                    for (int i = 0; i < 2000 && !p->audioUnit()->hasDecodedAhead(256); ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                backend.pump(kCue, 256);
                QCoreApplication::processEvents();
            }
        };

        PrelistenController controller(PrelistenController::outputProviderFor(
            [&cue]() -> std::shared_ptr<AUOutputController> { return cue; }));
        auto clip = std::make_shared<SoundClip>();
        clip->setMediaFilePath(a);
        clip->setTitle("First");
        clip->setMediaDurationInSeconds(3);
        clip->setOutPointInSeconds(1.0);
        clip->setHasOutPoint(true);
        clip->setFadeInDuration(0);
        clip->setUseDefaultFadeOut(false);
        clip->setFadeOutDuration(5);
        clip->setVolume(1.0);
        auto next = std::make_shared<SoundClip>();
        next->setMediaFilePath(b);
        next->setTitle("Second");
        next->setMediaDurationInSeconds(3);
        next->setFadeInDuration(0);
        next->setVolume(1.0);
        controller.setSoundClip(clip);
        controller.setNextSoundClip(next);
        controller.setPerformFades(true);

        // Without fades: the first file alone at its level.
        controller.setPerformFades(false);
        controller.playAtPositionInSeconds(0.5);
        pump(2048);
        backend.clearCapture(kCue);
        pump(2048);
        EXPECT_NEAR(rms(backend.capture(kCue)[0].data(), 2048), 0.4, 1e-3);
        EXPECT_NEAR(cue->soundPlayerAtIndex(0)->currentPositionInSeconds(), 0.5 + 4096 / 48000.0, 1e-3);

        // In the segue, after the fade-out has run out: the next file alone.
        controller.setPerformFades(true);
        controller.playAtPositionInSeconds(1.2);
        const auto fade = [&] { return cue->soundPlayerAtIndex(0)->fadeThread(); };
        // The fade runs in real time on its own thread.
        for (int i = 0; i < 200 && fade() && fade()->isExecuting(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            pump(256);
        }
        ASSERT_FALSE(fade() && fade()->isExecuting());
        pump(512);
        backend.clearCapture(kCue);
        pump(2048);
        EXPECT_NEAR(rms(backend.capture(kCue)[0].data(), 2048), 0.2, 1e-3);
        EXPECT_TRUE(cue->soundPlayerAtIndex(1)->isPlaying());

        controller.stopPlayback();
        EXPECT_FALSE(cue->soundPlayerAtIndex(0)->isPlaying());
        EXPECT_FALSE(cue->soundPlayerAtIndex(1)->isPlaying());
        EXPECT_TRUE(lines.contains("CLIP START\tFirst\t"));
        EXPECT_TRUE(lines.contains("CLIP START\tSecond\t"));
        cue->stop();
    }
    AUSoundPlayer::setAsRunWriterForTesting({});
    backend.removeDevice(kCue);
}

#include "PrelistenControllerTest.moc"

// Auto gain on a clip whose analysis ends while it is pre-listened: the watch's fade-in, its level at the in
// point and its segue all keep the level the pre-listen started with, for a quiet master (which the analysis
// would raise by 3.5 dB) and a loud one (which it would lower by 9.2 dB) alike.
TEST_F(PrelistenControllerTest, AClipKeepsTheGainItStartedWithUntilItStops) {
    output->autoGain = true;
    for (const double average : {0.2, 0.95}) {
        auto clip = clipWithPoints();
        controller.setSoundClip(clip);
        startAt(8.0);
        clip->setAverageAudioLevel(average);
        EXPECT_EQ(tickAt(10.5).join(", ").toStdString(), "start 0 at 10.50, fade 0 0.133 -> 0.800 over 2.50")
            << average;
        EXPECT_EQ(tickAt(40.0).join(", ").toStdString(), "fade 0 0.800 -> 0.000 over 3.00") << average;

        clip->setAverageAudioLevel(SoundClip::kAverageAudioLevelNotAnalysed);
        clip->setFadeInDuration(0);
        startAt(8.0);
        clip->setAverageAudioLevel(average);
        EXPECT_EQ(tickAt(10.0).join(", ").toStdString(), "level 0 0.800") << average;
    }
}
