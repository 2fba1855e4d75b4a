/*
 * Checks the player behind a preset window against fake outputs that record calls and fades. A
 * test sets preferences, presses buttons by index and then plays the output's part by hand: it
 * moves positions, reports fade levels, finishes fades or posts notifications. The player listens
 * to both fakes, so a playback stays listed while its fade runs and leaves the list when the fade
 * is finished. The preset fade and duck durations and the limit from the end are stored in tenths
 * of a second, so 5.0 in the defaults means a fade of 0.5 s. Indexes in the recorded calls are the
 * output's players, which need not equal the button indexes.
 */
#include "FakeOutput.h"
#include "TestHome.h"

#include "clips/SoundClip.h"
#include "core/UserDefaults.h"
#include "platform/NotificationCenter.h"
#include "playlist/FadeOthersRequest.h"
#include "preset/PresetDocument.h"
#include "preset/PresetPlayer.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

// Media length and clip duration get the same value, so without in and out points the clip runs
// through its whole file. The name becomes part of the path, which lets a test make one chosen
// file fail to open.
std::shared_ptr<SoundClip> clipNamed(const QString& name, double mediaDuration = 100.0) {
    auto clip = std::make_shared<SoundClip>();
    clip->setMediaFilePath("/media/" + name + ".wav");
    clip->setTitle(name);
    clip->setValidationStatus(SoundClip::Valid);
    clip->setMediaDurationInSeconds(mediaDuration);
    clip->setDurationInSeconds(mediaDuration);
    return clip;
}

// Fills buttons 0 to 11 of bank 0 with 100 s clips and sends the player to output A. Output B is
// there for the tests that change or compare outputs.
class PresetPlayerTest : public ::testing::Test {
protected:
    PresetPlayerTest() {
        for (int i = 0; i < 12; ++i)
            document.setClip(clipNamed(QStringLiteral("clip%1").arg(i)), i, 0);
        player.setOutputUniqueID("A");
        // The outputs are built before the player, so they can learn their listener only here,
        // once every member exists.
        outputA.listener = outputB.listener = &player;
    }

    // The lambda captures the fixture and hands out pointers to its own fakes, so a test reads the
    // very objects the player drives. An unknown ID gives null.
    PresetPlayer::OutputLookup lookup() {
        return [this](const QString& id) -> PlaylistPlaybackOutput* {
            if (id == "A")
                return &outputA;
            if (id == "B")
                return &outputB;
            return nullptr;
        };
    }

    TestHome home;
    UserDefaults& defaults = UserDefaults::installShared();
    PresetDocument document;
    FakeOutput outputA{"A"}, outputB{"B"};
    // Declared last on purpose: the player is built from the document and the outputs and is
    // destroyed before them, so its pointers stay valid for its whole life.
    PresetPlayer player{&document, lookup()};
};

} // namespace

// A result of -1 means that the clip plays on, while zero or more is the length of the fade in
// seconds. A mode the rule doesn't know, such as "Sometimes", counts as "Never".
TEST_F(PresetPlayerTest, FadeOutRuleTable) {
    defaults.setString("Auto", "presetFadeOutMode");
    defaults.setDouble(5.0, "presetFadeDuration");
    defaults.setDouble(20.0, "presetFadeLimitFromEnd");
    // All clips here last 100 s. With the default's 2 s limit, position 98.5 leaves 1.5 s and
    // gives no fade, while 98.0 leaves exactly 2 s and still fades. With the clip's own 4 s limit,
    // 96.5 leaves 3.5 s and plays on, and 96.0 leaves 4 s and fades.
    const struct {
        bool useDefault;
        const char* ownMode;
        double position;
        double expected;
    } cases[] = {
        {true, "Never", 10.0, 0.5},  // the preference's "Auto", far from the end
        {true, "Never", 98.5, -1.0}, // within 2 s of the file's end: plays on
        {true, "Never", 98.0, 0.5},  // exactly at the limit: fades
        {false, "Never", 10.0, -1.0}, {false, "Always", 99.9, 3.0}, // own duration, whatever the position
        {false, "Auto", 10.0, 3.0},   {false, "Auto", 96.5, -1.0},  // own limit 4 s
        {false, "Auto", 96.0, 3.0},   {false, "Sometimes", 10.0, -1.0},
    };
    for (const auto& c : cases) {
        auto clip = clipNamed("x");
        clip->setUseDefaultFadeOut(c.useDefault);
        clip->setFadeOutMode(c.ownMode);
        // The clip's own values are tenths of a second too: 3 s of fade and a 4 s limit. They
        // differ from the defaults, so a result shows which set was used.
        clip->setFadeOutDuration(30.0);
        clip->setLimitFromEnd(40.0);
        EXPECT_DOUBLE_EQ(PresetPlayer::fadeOutDurationForSoundClip(*clip, c.position), c.expected)
            << c.ownMode << " default=" << c.useDefault << " at " << c.position;
    }
    defaults.setString("Always", "presetFadeOutMode");
    // The result is clamped to 0.0 and not turned into -1.0, which would mean playing on.
    defaults.setDouble(-5.0, "presetFadeDuration");
    EXPECT_DOUBLE_EQ(PresetPlayer::fadeOutDurationForSoundClip(*clipNamed("x"), 0.0), 0.0)
        << "a negative duration is none";
}

TEST_F(PresetPlayerTest, PressFadesTheOlderClipAndStartsFromTheInPoint) {
    auto clip = document.clipAt(1, 0);
    clip->setHasInPoint(true);
    clip->setInPointInSeconds(2.5);
    clip->setVolume(0.5);
    // 0 dB is a factor of 1, so the 0.5 expected on the output below is the clip's own volume
    // alone.
    player.setFaderDecibels(0.0);
    player.startPlayback(0);
    player.startPlayback(1);
    ASSERT_EQ(player.playbackInstances().size(), 2);
    EXPECT_EQ(player.currentPlaybackInstance()->clip(), clip);
    // The older clip still holds player 0 while it fades, so the new one gets player 1.
    EXPECT_TRUE(outputA.calls.contains("start 1 at 2.5"));
    EXPECT_DOUBLE_EQ(outputA.players[1].volume, 0.5);
    ASSERT_EQ(outputA.fades.size(), 1);
    EXPECT_EQ(outputA.fades[0].player, 0);
    EXPECT_DOUBLE_EQ(outputA.fades[0].duration, 0.5);
    EXPECT_TRUE(outputA.fades[0].stopAtEnd);
    EXPECT_EQ(document.clipAt(1, 0)->playbackStatus(), SoundClip::PlaybackPlaying);
    // Up to here both clips are listed. The end of the fade is what removes clip 0 and sets its
    // button to stopped, while the last played index stays with clip 1.
    outputA.finishFades();
    EXPECT_EQ(player.playbackInstances().size(), 1);
    EXPECT_EQ(document.clipAt(0, 0)->playbackStatus(), SoundClip::PlaybackStopped);
    EXPECT_EQ(player.lastPlayedIndex(), 1);
    player.startPlayback(5);
    EXPECT_EQ(player.playbackInstances().size(), 2) << "an empty button does nothing";
}

// The level has to be zero before the start call, or the first moment of the clip would be heard
// at full volume. The fake therefore keeps the level at the start apart from the current one,
// which already reads 1.0 when it is checked.
TEST_F(PresetPlayerTest, FadeInStartsFromSilence) {
    document.clipAt(0, 0)->setFadeInDuration(2.0);
    player.startPlayback(0);
    EXPECT_DOUBLE_EQ(outputA.players[0].volumeAtStart, 0.0) << "silent when it starts";
    EXPECT_DOUBLE_EQ(outputA.players[0].volume, 1.0);
    ASSERT_EQ(outputA.fades.size(), 1);
    EXPECT_DOUBLE_EQ(outputA.fades[0].from, 0.0);
    EXPECT_DOUBLE_EQ(outputA.fades[0].to, 1.0);
    // A fade-in must not carry the stop flag, or the clip would end as soon as it reached its
    // level.
    EXPECT_FALSE(outputA.fades[0].stopAtEnd);
    // The level the player was set to before it started.
    EXPECT_DOUBLE_EQ(player.currentPlaybackInstance()->fadeVolume(), 0.0);
}

// With the mode at "Never" no start fades an earlier clip, so eight starts take all eight players
// of the output. The refusal has to come before any side effect: no fade is started, no clip is
// dropped and the last played index stays 7.
TEST_F(PresetPlayerTest, NinthClipIsRefusedAndTheEightPlayOn) {
    defaults.setString("Never", "presetFadeOutMode");
    for (int i = 0; i < 8; ++i)
        player.startPlayback(i);
    EXPECT_EQ(outputA.busyPlayers(), 8);
    player.startPlayback(8);
    EXPECT_EQ(player.playbackInstances().size(), 8);
    EXPECT_EQ(outputA.busyPlayers(), 8);
    EXPECT_TRUE(outputA.fades.isEmpty());
    EXPECT_EQ(player.lastPlayedIndex(), 7);
}

// A file that fails to open is neither listed nor current: Pause must not reach another document's clip
// that takes the free player.
TEST_F(PresetPlayerTest, FailedOpenIsNotListedAndMarksTheButton) {
    player.startPlayback(0);
    outputA.failingPaths << "/media/clip1.wav";
    player.startPlayback(1);
    // Clip 0 remains both the sole listed playback and the current one, so the pause and level
    // controls still act on the clip that is heard.
    EXPECT_EQ(player.playbackInstances().size(), 1);
    EXPECT_EQ(player.currentPlaybackInstance()->clip(), document.clipAt(0, 0));
    EXPECT_EQ(document.clipAt(1, 0)->validationStatus(), SoundClip::Offline);
    EXPECT_FALSE(outputA.calls.contains("start 1 at 0"));
}

TEST_F(PresetPlayerTest, PauseWithThreePlayingStopsTheOlderTwoAndNextPressCutsThePaused) {
    defaults.setString("Never", "presetFadeOutMode");
    for (int i = 0; i < 3; ++i)
        player.startPlayback(i);
    // The clip started last is the current one, so player 2 is the one that Pause holds; players 0
    // and 1 are stopped and leave the list.
    outputA.players[2].position = 4.0;
    player.pauseButtonPushed();
    EXPECT_TRUE(player.pauseFlag());
    EXPECT_TRUE(player.isPaused());
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.playbackInstances().size(), 1);
    EXPECT_EQ(document.clipAt(2, 0)->playbackStatus(), SoundClip::PlaybackPaused);
    outputA.calls.clear();
    player.startPlayback(3);
    // A paused clip is silent, so there is nothing to fade: it is stopped outright, and the pause
    // flag goes with it.
    EXPECT_TRUE(outputA.calls.contains("stop 2")) << outputA.calls.join(", ").toStdString();
    EXPECT_TRUE(outputA.fades.isEmpty());
    EXPECT_FALSE(player.pauseFlag());
    // The first push pauses clip 3 and the second resumes it. Clip 3 runs on player 0, which the
    // earlier pause had freed, hence "resume 0".
    player.pauseButtonPushed();
    player.pauseButtonPushed();
    EXPECT_TRUE(outputA.calls.contains("resume 0"));
    EXPECT_FALSE(player.pauseFlag());
}

// Player 1 is on its way out with 0.2 s left: a Stop that cuts ends it too, a 0.5 s Stop leaves it be.
TEST_F(PresetPlayerTest, StopFadesOrCutsAndNeverLengthensARunningStopFade) {
    defaults.setString("Never", "presetFadeOutMode");
    // 0.0 makes Stop cut, and 5.0 makes it fade for 0.5 s.
    for (double stopFade : {0.0, 5.0}) {
        SCOPED_TRACE(stopFade);
        defaults.setDouble(stopFade, "presetStopFadeDuration");
        player.startPlayback(0);
        player.startPlayback(1);
        player.startPlayback(2);
        // The fade is written straight into the fake, so the player has to ask the output about it
        // and can't rely on having started it itself.
        outputA.players[1].fadingOut = true;
        outputA.players[1].fadeLeft = 0.2;
        outputA.fades.clear();
        outputA.calls.clear();
        player.stopButtonPushed();
        EXPECT_EQ(player.lastPlayedIndex(), -1);
        if (stopFade == 0.0) {
            // Stop works from the newest clip back to the oldest. Player 1, already fading out, is
            // asked to end within 0 s, and that request brings its stop.
            EXPECT_EQ(outputA.calls, (QStringList{"stop 2", "end 1 within 0", "stop 1", "stop 0"}));
            EXPECT_TRUE(outputA.fades.isEmpty());
        } else {
            ASSERT_EQ(outputA.fades.size(), 2);
            EXPECT_EQ(outputA.fades[0].player, 2);
            EXPECT_EQ(outputA.fades[1].player, 0);
            EXPECT_DOUBLE_EQ(outputA.fades[0].duration, 0.5);
            // 0.2 s is less than Stop's 0.5 s, so the running fade already ends sooner and keeps
            // its time; only players 2 and 0 get new fades.
            EXPECT_DOUBLE_EQ(outputA.players[1].fadeLeft, 0.2);
        }
        outputA.finishFades();
        EXPECT_TRUE(player.playbackInstances().isEmpty());
        EXPECT_EQ(player.currentPlaybackInstance(), nullptr);
    }
}

// A manual in point is also the loop's start, while one found automatically applies to the first
// start only and the loop goes back to 0. The position timer makes the decision, so each case sets
// the position at the end of the clip and runs the timer action once.
TEST_F(PresetPlayerTest, LoopRestartsFromTheManualInPointOnly) {
    document.setLoop(true);
    auto manual = document.clipAt(0, 0);
    manual->setHasInPoint(true);
    manual->setInPointInSeconds(3.0);
    manual->setHasOutPoint(true);
    manual->setOutPointInSeconds(50.0);
    auto automatic = document.clipAt(1, 0);
    automatic->setAutoInPointActivated(true);
    automatic->setAutoInPointFound(true);
    automatic->setAutoInPointInSeconds(1.5);

    player.startPlayback(0);
    outputA.players[0].position = 50.0;
    player.positionTimerAction();
    EXPECT_TRUE(outputA.calls.contains("seek 0 to 3"));

    player.startPlayback(1);
    EXPECT_TRUE(outputA.calls.contains("start 1 at 1.5"));
    // This clip has no out point, so its end is the media length of 100 s.
    outputA.players[1].position = 100.0;
    player.positionTimerAction();
    EXPECT_TRUE(outputA.calls.contains("seek 1 to 0"));

    document.setLoop(false);
    // No fade has been finished in this test, so players 0 and 1 are still taken and clip 0 now
    // runs on player 2. The list of fades is cleared next, so that the fade caused by this press
    // isn't counted with the one from the out point.
    player.startPlayback(0);
    outputA.fades.clear();
    outputA.players[2].position = 50.0;
    player.positionTimerAction();
    ASSERT_EQ(outputA.fades.size(), 1) << "without loop the out point fades the clip";
    EXPECT_EQ(outputA.fades[0].player, 2);
}

// The counters measure the stretch between the in and out points, not the file. From 10 s to 90 s
// is 80 s; at position 30 s, 20 s have elapsed, 60 s remain and the progress is 20 / 80 = 0.25.
TEST_F(PresetPlayerTest, CountersFollowTheCurrentClip) {
    auto clip = document.clipAt(0, 0);
    clip->setHasInPoint(true);
    clip->setInPointInSeconds(10.0);
    clip->setHasOutPoint(true);
    clip->setOutPointInSeconds(90.0);
    player.startPlayback(0);
    outputA.players[0].position = 30.0;
    player.positionTimerAction();
    EXPECT_DOUBLE_EQ(player.counters().progress, 0.25);
    EXPECT_DOUBLE_EQ(player.counters().elapsed, 20.0);
    EXPECT_DOUBLE_EQ(player.counters().remaining, 60.0);
    EXPECT_DOUBLE_EQ(player.counters().leftMeterDecibels, -12.0);
    EXPECT_EQ(player.counters().title, "clip0");
    EXPECT_EQ(outputA.currentClip, clip) << "a clip over 60 s is the output's title on air";
}

// The duck level is a factor on the fader: 0.5 is 20 * log10(0.5), about -6.02 dB. The durations
// of 10 and 20 are tenths, so the way down takes 1 s and the way back 2 s.
TEST_F(PresetPlayerTest, DuckTwiceWithinItsTimeAimsAtTheNewFader) {
    defaults.setDouble(0.5, "duckingLevel");
    defaults.setDouble(10.0, "duckInDuration");
    defaults.setDouble(20.0, "duckOutDuration");
    player.startPlayback(0);
    player.duckButtonPushed(true);
    ASSERT_EQ(outputA.fades.size(), 1);
    EXPECT_DOUBLE_EQ(outputA.fades[0].from, 1.0);
    EXPECT_DOUBLE_EQ(outputA.fades[0].to, 0.5);
    EXPECT_DOUBLE_EQ(outputA.fades[0].duration, 1.0);
    EXPECT_NEAR(player.faderDecibels(), -6.0206, 1e-3);
    EXPECT_DOUBLE_EQ(document.documentVolume(), 0.0) << "ducking leaves the document's level";

    player.currentPlaybackInstance()->setFadeVolume(0.8); // the fade is under way
    player.duckButtonPushed(false);
    ASSERT_EQ(outputA.fades.size(), 2);
    EXPECT_DOUBLE_EQ(outputA.fades[1].duration, 2.0);
    // Dividing the level reached so far by the duck level would give 1.6 and leave the clip louder
    // than before the duck.
    EXPECT_NEAR(outputA.fades[1].to, 1.0, 1e-9) << "the fader's level, not 0.8 / 0.5";

    player.currentPlaybackInstance()->setFadeVolume(1.0);
    // A duck level of zero can't be undone by division; the target must still be a finite number
    // within bounds.
    defaults.setDouble(0.0, "duckingLevel");
    player.duckButtonPushed(false);
    EXPECT_TRUE(std::isfinite(outputA.fades.last().to));
    EXPECT_LE(outputA.fades.last().to, 1000.0);
}

// Ten duck round trips, from a fader so low that the duck meets the bottom of its scale: the fader and the
// clip on air come back to their very levels each time.
TEST_F(PresetPlayerTest, DuckRoundTripsComeBackToTheVeryLevel) {
    defaults.setDouble(0.01, "duckingLevel"); // -40 dB
    player.setFaderDecibels(-70.0);
    player.startPlayback(0);
    // The reference holds while the clip stays listed, and nothing in the loop stops it.
    PresetPlayback& onAir = *player.currentPlaybackInstance();
    const double clipLevel = onAir.fadeVolume();
    for (int trip = 0; trip < 10; ++trip)
        for (bool on : {true, false}) {
            player.duckButtonPushed(on);
            // Reports the fade's target as the level reached, as if each fade had run to its end
            // before the next push.
            onAir.setFadeVolume(outputA.fades.last().to);
        }
    // Compared exactly, since a small error per trip would add up over ten. Going down 40 dB from
    // -70 runs into the bottom of the scale, so adding 40 dB to the clamped value would not lead
    // back to -70.
    EXPECT_EQ(player.faderDecibels(), -70.0);
    EXPECT_EQ(onAir.fadeVolume(), clipLevel);
}

// A duck's fade goes down but keeps its clip on air: another button, Stop, another window's start, the
// out point and a replaced button all settle the ducking clip by its rule; a clip already on its way out
// is left to its own fade by all of them but a Stop that cuts, which ends it.
TEST_F(PresetPlayerTest, OnlyAFadeThatEndsItsClipCountsAsAlreadyFadingOut) {
    QObject otherWindow;
    struct Route {
        const char* name;
        std::function<void()> act;
    };
    const Route routes[] = {
        {"another button", [&] { player.startPlayback(5); }},
        {"Stop", [&] { player.stopButtonPushed(); }},
        {"another window starts",
         [&] {
             platform::NotificationCenter::defaultCenter().post(
                 FadeOthersRequest::notificationName(), FadeOthersRequest::make(3, "A", &otherWindow));
         }},
        {"out point",
         [&] {
             const auto clip = document.clipAt(0, 0);
             clip->setHasOutPoint(true);
             clip->setOutPointInSeconds(50.0);
             outputA.players[0].position = 50.0;
             player.positionTimerAction();
         }},
        {"its button given another clip", [&] { player.fadeOutPlayingClipsForReplacement(); }},
    };
    // Pressing button 5 a second time also fades the first clip 5, which plays on another player,
    // so the checks count the fades of player 0 alone.
    const auto fadesOfPlayer0 = [&] {
        QList<FakeOutput::Fade> found;
        for (const FakeOutput::Fade& fade : outputA.fades)
            if (fade.player == 0)
                found << fade;
        return found;
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        // Stop's fade is set to 0.5 s, equal to the fade the other routes use, so one check of the
        // duration fits every route.
        defaults.setDouble(5.0, "presetStopFadeDuration");
        player.startPlayback(0);
        ASSERT_EQ(player.currentPlaybackInstance()->playerIndex(), 0);
        player.duckButtonPushed(true);
        // The output reports the same status for a duck as for a fade that ends the clip. What
        // tells them apart is whether the clip stops at the end of the fade.
        ASSERT_EQ(outputA.fadeStatus(0), SoundClip::FadeOut) << "ducking";
        outputA.fades.clear();
        route.act();
        ASSERT_EQ(fadesOfPlayer0().size(), 1) << "the ducked clip stays on air";
        EXPECT_TRUE(fadesOfPlayer0()[0].stopAtEnd);
        EXPECT_DOUBLE_EQ(fadesOfPlayer0()[0].duration, 0.5);

        // Now on its way out: the same requests leave it to its fade.
        defaults.setDouble(0.0, "presetStopFadeDuration");
        outputA.fades.clear();
        outputA.calls.clear();
        route.act();
        const bool isStop = route.name == std::string("Stop");
        EXPECT_TRUE(fadesOfPlayer0().isEmpty());
        // With Stop's duration now zero, the Stop route cuts player 0; the other routes must leave
        // its fade running.
        EXPECT_EQ(outputA.calls.contains("stop 0"), isStop) << outputA.calls.join(", ").toStdString();
        EXPECT_EQ(outputA.isFadingToStop(0), !isStop);
        player.duckButtonPushed(false); // the next round starts undocked
        // Frees the players, so that clip 0 gets player 0 again in the next round, as the
        // assertion at its start requires.
        player.stopAllClips();
    }
}

// A clip fading out from its out point (a 600 s or a 3 s fade, 1 s of it gone) ends on Stop no later than
// Stop's own fade would take it: at once, within 0.5 s, or by its own fade when that ends sooner.
TEST_F(PresetPlayerTest, StopEndsAClipOnItsWayOutWithinItsOwnStopFade) {
    // With 1 s gone, the 600 s fade has 599 s left, so Stop shortens it to its own 0.5 s or 20 s.
    // The 3 s fade has 2 s left: a 0.5 s Stop shortens it, but a 20 s Stop leaves the 2 s. A zero
    // Stop ends both at once.
    const struct {
        double fadeOut, stopFade; // seconds
        double endsWithin;        // -1: at once
    } cases[] = {{600, 0, -1}, {600, 0.5, 0.5}, {600, 20, 20}, {3, 0, -1}, {3, 0.5, 0.5}, {3, 20, 2}};
    defaults.setString("Always", "presetFadeOutMode");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fadeOut << " s fade-out, Stop of " << c.stopFade << " s");
        // The table is in seconds and the preferences are in tenths, hence the factor of 10.
        defaults.setDouble(c.fadeOut * 10, "presetFadeDuration");
        defaults.setDouble(c.stopFade * 10, "presetStopFadeDuration");
        player.startPlayback(0);
        const auto clip = document.clipAt(0, 0);
        clip->setHasOutPoint(true);
        clip->setOutPointInSeconds(50.0);
        outputA.players[0].position = 50.0;
        player.positionTimerAction();
        ASSERT_TRUE(outputA.isFadingToStop(0));
        ASSERT_DOUBLE_EQ(outputA.players[0].fadeLeft, c.fadeOut);
        outputA.players[0].fadeLeft -= 1.0;
        player.stopButtonPushed();
        if (c.endsWithin < 0) {
            EXPECT_FALSE(outputA.isPlaying(0));
            EXPECT_TRUE(player.playbackInstances().isEmpty());
        } else {
            EXPECT_TRUE(outputA.isFadingToStop(0));
            EXPECT_DOUBLE_EQ(outputA.players[0].fadeLeft, c.endsWithin);
        }
        // The one recorded fade is that of the out point; Stop changes the time left on it.
        EXPECT_EQ(outputA.fades.size(), 1) << "Stop starts no second fade";
        clip->setHasOutPoint(false);
        player.stopAllClips();
        outputA.fades.clear();
    }
}

TEST_F(PresetPlayerTest, FadeOthersFromAnotherWindowOnTheSameOutputOnly) {
    defaults.setDouble(5.0, "presetFadeLimitFromEnd");
    auto never = document.clipAt(2, 0);
    never->setUseDefaultFadeOut(false);
    never->setFadeOutMode("Never");
    // Three clips on air together.
    defaults.setString("Never", "presetFadeOutMode");
    player.startPlayback(0);
    player.startPlayback(1);
    player.startPlayback(2);
    // The rule is read when a request arrives, not when a clip starts, so the change to "Auto"
    // applies to clips already on air.
    defaults.setString("Auto", "presetFadeOutMode");
    outputA.players[1].position = 99.8; // near its file's end: plays on
    outputA.fades.clear();

    QObject otherWindow;
    auto& center = platform::NotificationCenter::defaultCenter();
    // Three requests that must be ignored: one for output B, one with request code 1 instead of 3,
    // and one that names this player as its own sender.
    center.post(FadeOthersRequest::notificationName(), FadeOthersRequest::make(3, "B", &otherWindow));
    center.post(FadeOthersRequest::notificationName(), FadeOthersRequest::make(1, "A", &otherWindow));
    center.post(FadeOthersRequest::notificationName(), FadeOthersRequest::make(3, "A", &player));
    EXPECT_TRUE(outputA.fades.isEmpty());
    center.post(FadeOthersRequest::notificationName(), FadeOthersRequest::make(3, "A", &otherWindow));
    // Of the three clips only the one on player 0 fades. Player 1 has 0.2 s left against a limit
    // of 0.5 s, and the clip on player 2 has its own mode "Never".
    ASSERT_EQ(outputA.fades.size(), 1);
    EXPECT_EQ(outputA.fades[0].player, 0);
    // A second request leaves the fade that runs alone.
    center.post(FadeOthersRequest::notificationName(), FadeOthersRequest::make(3, "A", &otherWindow));
    EXPECT_EQ(outputA.fades.size(), 1);
}

// The notification name and the keys are written out as literals, so the test fails if the names
// that other listeners rely on change.
TEST_F(PresetPlayerTest, StartPostsFadeOthersUnderThePlaylistWindowKey) {
    QVariantMap seen;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        "PlaybackControlsPushed", nullptr, [&](const platform::Notification& n) { seen = n.object.toMap(); });
    document.setFadeOtherDocuments(true);
    player.startPlayback(0);
    EXPECT_EQ(seen.value("PlaybackRequest").toInt(), 3);
    EXPECT_EQ(seen.value("ConfiguredOutputUniqueID").toString(), "A");
    EXPECT_EQ(seen.value("PlaylistWindowController").value<QObject*>(), &player);
    // Emptied so that the second start, with the option off, shows by an empty map that it posted
    // nothing.
    seen.clear();
    document.setFadeOtherDocuments(false);
    player.startPlayback(1);
    EXPECT_TRUE(seen.isEmpty());
}

// After the window moved to another output its older clips are still stopped where they play.
TEST_F(PresetPlayerTest, EachPlaybackStopsOnItsOwnOutput) {
    player.startPlayback(0);
    player.setOutputUniqueID("B");
    player.startPlayback(1);
    // Clip 0 is still on A although the window now points to B. A stop sent to the window's
    // present output would leave A's player busy.
    player.stopAllClips();
    EXPECT_TRUE(outputA.calls.contains("stop 0"));
    EXPECT_EQ(outputA.busyPlayers(), 0);
    EXPECT_EQ(outputB.busyPlayers(), 0);
}

// Fade threads report levels while the main thread reads them; status reports from there wait for it.
TEST_F(PresetPlayerTest, ReportsFromAWorkerThreadAreSafeAndStatusWaitsForTheMainThread) {
    player.startPlayback(0);
    // This copy of the shared pointer keeps the instance alive for the checks after the player has
    // dropped it from its list.
    const PlaybackInstancePtr mine = player.currentPlaybackInstance()->instance;
    auto& center = platform::NotificationCenter::defaultCenter();
    std::thread worker([&] {
        for (int i = 0; i <= 100; ++i)
            center.post(
                "soundPlayerVolumeDidChange",
                QVariantMap{{"playbackInstance", QVariant::fromValue(mine)}, {"fadeVolume", i / 100.0}});
        center.post(
            "soundPlayerSignalPlaybackStatusDidChange",
            QVariantMap{{"playbackInstance", QVariant::fromValue(mine)}, {"playbackStatusNumber", 0}});
    });
    // The values read here don't matter; the loop makes the main thread read the level while the
    // worker writes it.
    for (int i = 0; i < 100; ++i)
        (void)player.currentPlaybackInstance()->fadeVolume();
    worker.join();
    // The last report, 100 / 100.0, has taken effect before any event is processed, so levels are
    // applied at once on the worker's thread. The status report is the one that waits in the event
    // queue.
    EXPECT_DOUBLE_EQ(mine->fadeVolume(), 1.0);
    EXPECT_FLOAT_EQ(mine->soundClip()->fadeVolume(), 1.0f);
    EXPECT_EQ(player.playbackInstances().size(), 1) << "the stop report waits for the main thread";
    QCoreApplication::processEvents();
    EXPECT_TRUE(player.playbackInstances().isEmpty());
}

TEST_F(PresetPlayerTest, MicrophoneTogglesAndLoopMarksTheDocument) {
    EXPECT_TRUE(player.microphoneButtonPushed());
    EXPECT_DOUBLE_EQ(outputA.microphone, 1.0);
    EXPECT_FALSE(player.microphoneButtonPushed());
    EXPECT_DOUBLE_EQ(outputA.microphone, 0.0);
    // Cleared first, so that the edited state below can only come from the loop control.
    document.updateChangeCount(platform::Document::ChangeType::Cleared);
    player.loopControlPushed(true);
    EXPECT_TRUE(document.loop());
    EXPECT_TRUE(document.isDocumentEdited());
}

// Fade reports of another window's playback leave this document's clips alone, even the same clip.
TEST_F(PresetPlayerTest, FadeStatusOnlyFromThisWindowsPlaybacks) {
    const auto clip = document.clipAt(0, 0);
    // Shares the clip with this document but isn't in the player's list, so the report has to be
    // matched by playback instance and not by clip.
    const auto foreign = PlaybackInstance::playbackInstanceWithSoundClip(clip, nullptr, 5);
    player.soundPlayerFadeStatusDidChange(foreign, SoundClip::FadeOut);
    EXPECT_EQ(clip->fadeStatus(), SoundClip::FadeNone);
    player.startPlayback(0);
    player.soundPlayerFadeStatusDidChange(player.currentPlaybackInstance()->instance, SoundClip::FadeOut);
    EXPECT_EQ(clip->fadeStatus(), SoundClip::FadeOut);
}

// Auto gain on a clip started before its analysis ended: whatever moves its level afterwards moves only the
// fader's share (or the operator's own volume), at the correction the clip started with, for a quiet
// master (which the analysis would raise by 3.5 dB) and a loud one (which it would silence) alike.
TEST_F(PresetPlayerTest, AClipKeepsTheGainItStartedWithUntilItStops) {
    const struct {
        const char* route;
        std::function<void(PresetPlayer&, SoundClip&)> move;
        double level;
    } routes[] = {
        {"fader", [](PresetPlayer& p, SoundClip&) { p.volumeDidChange(-2.5); }, 0.750},
        {"MIDI fader", [](PresetPlayer& p, SoundClip&) { p.setFaderFromRemote(0.504); }, 0.504},
        {"clip inspector",
         [](PresetPlayer& p, SoundClip& clip) {
             clip.setVolume(0.5);
             p.updateVolumeForPlayingPlaybackInstance();
         },
         0.400},
    };
    // The fader starts at a factor of 0.8. A move of -2.5 dB sets it to 10^(-2.5 / 20), about
    // 0.750; the remote value 0.504 is used as the factor itself; the clip's volume of 0.5 gives
    // 0.8 * 0.5 = 0.400.
    outputA.autoGain = true;
    for (const double average : {0.2, 0.95})
        for (const auto& route : routes) {
            // A new clip for each round, since the analysis result set below would otherwise be
            // known before the next start.
            auto clip = clipNamed("jingle");
            document.setClip(clip, 0, 0);
            player.setFaderDecibels(20.0 * std::log10(0.8));
            player.startPlayback(0);
            ASSERT_TRUE(player.currentPlaybackInstance());
            const int index = player.currentPlaybackInstance()->playerIndex();
            // No average level is known yet, so the clip starts without a correction and the
            // output gets the plain fader factor.
            EXPECT_NEAR(outputA.players[index].volume, 0.8, 1e-6);

            clip->setAverageAudioLevel(average); // the analysis ends while the clip plays
            route.move(player, *clip);
            EXPECT_NEAR(outputA.players[index].volume, route.level, 5e-4)
                << route.route << " after an analysis finding " << average;
            player.stopAllClips();
        }
}

// The duck and its way back aim at the fader times the clip's own gain (here its volume 0.5), whatever
// level a fade-in or the last duck had reached when they came.
TEST_F(PresetPlayerTest, ADuckAimsAtTheFaderTimesTheClipsGain) {
    defaults.setDouble(0.5, "duckingLevel");
    struct Route {
        const char* name;
        std::function<void(PresetPlayback& onAir)> steps;
    };
    const Route routes[] = {
        {"duck during a fade-in, un-duck after",
         [&](PresetPlayback& onAir) {
             onAir.setFadeVolume(0.05); // the fade-in under way
             player.duckButtonPushed(true);
             // The ducked fader is 0.5 and the clip's volume 0.5, which makes 0.25. Halving the
             // 0.05 reached by the fade-in would give 0.025.
             EXPECT_DOUBLE_EQ(outputA.fades.last().to, 0.25);
             onAir.setFadeVolume(0.25);
             player.duckButtonPushed(false);
         }},
        {"quick double duck",
         [&](PresetPlayback& onAir) {
             player.duckButtonPushed(true);
             onAir.setFadeVolume(0.4); // the duck under way
             player.duckButtonPushed(false);
         }},
        {"un-duck during the fade-in of a clip started while ducked",
         [&](PresetPlayback&) {
             player.duckButtonPushed(true);
             // This clip starts while the fader is down, so it has no level of its own from before
             // the duck to go back to. The target must come from the restored fader and the clip's
             // volume.
             player.startPlayback(1);
             player.currentPlaybackInstance()->setFadeVolume(0.05);
             player.duckButtonPushed(false);
         }},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        // The routes differ in what they leave playing or fading, so the round begins with an
        // empty output and the fader back at 0 dB.
        player.stopAllClips();
        outputA.finishFades();
        player.setFaderDecibels(0.0);
        for (int button : {0, 1}) {
            document.clipAt(button, 0)->setVolume(0.5);
            document.clipAt(button, 0)->setFadeInDuration(2.0);
        }
        player.startPlayback(0);
        route.steps(*player.currentPlaybackInstance());
        EXPECT_DOUBLE_EQ(player.faderDecibels(), 0.0);
        // Every route ends with the duck released: fader 1.0 times clip volume 0.5. Working back
        // from the level reached would give 0.4 / 0.5 = 0.8 after the quick double duck and 0.05 /
        // 0.5 = 0.1 for the clip started while ducked.
        EXPECT_DOUBLE_EQ(outputA.fades.last().to, 0.5);
        EXPECT_FALSE(outputA.fades.last().stopAtEnd);
    }
}
