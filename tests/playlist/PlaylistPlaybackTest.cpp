#include "PlaybackRig.h"

#include "playlist/FadeOthersRequest.h"
#include "playlist/PlaylistDocument.h"
#include "playlist/PlaylistRemoteActions.h"

#include "platform/NotificationCenter.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

namespace {

class PlaylistPlaybackTest : public ::testing::Test {
protected:
    PlaylistPlaybackTest() {
        host.prefs.insert("playlistFadeOutMode", "Always");
        host.prefs.insert("playlistFadeDuration", 30.0);
        host.prefs.insert("playlistFadeLimitFromEnd", 30.0);
        host.prefs.insert("playlistStopFadeDuration", 20.0);
    }
    platform::NotificationCenter center;
    FakePlaybackHost host;
    FakePlaybackOutput output{QStringLiteral("X")};
};

TEST_F(PlaylistPlaybackTest, FadeOutRuleTable) {
    host.prefs.insert("playlistFadeOutMode", "Auto");
    host.prefs.insert("playlistFadeDuration", 20.0);
    host.prefs.insert("playlistFadeLimitFromEnd", 30.0);
    host.prefs.insert("playlistStopFadeDuration", 15.0);
    struct Case {
        const char* name;
        int request;
        bool useDefault;
        const char* clipMode;
        double clipDuration; // tenths
        double clipLimit;    // tenths
        double position;     // in 100 s of media
        double expected;
    };
    const Case cases[] = {
        {"stop overrides Never", 1, false, "Never", 50, 30, 10, 1.5},
        {"stop overrides the default", 1, true, "Never", 50, 30, 99, 1.5},
        {"Never plays on", 3, false, "Never", 50, 30, 10, -1},
        {"Always fades", 3, false, "Always", 50, 30, 99.9, 5.0},
        {"Always with 0 tenths", 3, false, "Always", 0, 30, 10, 0.0},
        {"an endless duration is no fade", 3, false, "Always", std::numeric_limits<double>::infinity(), 30,
         10, 0.0},
        {"Auto far from the end", 3, false, "Auto", 50, 30, 96.9, 5.0},
        {"Auto just inside the limit", 3, false, "Auto", 50, 30, 97.1, -1},
        {"unknown mode plays on", 4, false, "Sometimes", 50, 30, 10, -1},
        {"default Auto, far", 3, true, "Never", 50, 10, 50, 2.0},
        {"default Auto, near the media end", 3, true, "Never", 50, 10, 98, -1},
    };
    Rig rig(center, host, output);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SoundClip clip;
        clip.setUseDefaultFadeOut(c.useDefault);
        clip.setFadeOutMode(QString::fromLatin1(c.clipMode));
        clip.setFadeOutDuration(c.clipDuration);
        clip.setLimitFromEnd(c.clipLimit);
        clip.setMediaDurationInSeconds(100);
        rig.playback->setLastPlaybackRequest(c.request);
        EXPECT_DOUBLE_EQ(rig.playback->fadeOutDurationForSoundClip(clip, c.position), c.expected);
    }
}

TEST_F(PlaylistPlaybackTest, StartPositionTable) {
    struct Case {
        const char* name;
        bool hasIn;
        bool autoActivated;
        bool autoFound;
        double forced;
        double expected;
    };
    const Case cases[] = {
        {"manual in point", true, true, true, -1, 4},
        {"active and found automatic point", false, true, true, -1, 2},
        {"found but not active", false, false, true, -1, 0},
        {"active but not found", false, true, false, -1, 0},
        {"forced 0 beats the in point", true, true, true, 0, 0},
        {"forced position", true, false, false, 7.5, 7.5},
        {"below -1 is no forced position", true, false, false, -3, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlaybackOutput out(QStringLiteral("X"));
        Rig rig(center, host, out);
        auto clip = rig.clip(0);
        clip->setHasInPoint(c.hasIn);
        clip->setInPointInSeconds(4);
        clip->setAutoInPointActivated(c.autoActivated);
        clip->setAutoInPointFound(c.autoFound);
        clip->setAutoInPointInSeconds(2);
        ASSERT_TRUE(rig.playback->startClip(clip, c.forced));
        EXPECT_TRUE(out.calls.contains(QStringLiteral("start 0 at %1").arg(c.expected)))
            << out.calls.join("; ").toStdString();
    }
}

TEST_F(PlaylistPlaybackTest, ThreeClipChainHandsOverAndEndsOnce) {
    Rig rig(center, host, output);
    int finished = 0;
    auto token = center.addObserver(PlaylistPlayback::PlaylistDocumentHasFinishedNotification, nullptr,
                                    [&](const platform::Notification& n) {
                                        EXPECT_EQ(n.object.value<QObject*>(), &rig.document);
                                        ++finished;
                                    });
    rig.view.fader = -6.0205999; // ratio 0.5
    ASSERT_TRUE(rig.playback->startClip(rig.clip(0), -1));
    output.drain();
    EXPECT_EQ(output.takeCalls(),
              (QStringList{"attach 0", "open 0 /media/clip1.wav", "volume 0 0.500", "start 0 at 0"}));
    EXPECT_TRUE(rig.view.timer);

    // Out point of clip 1: clip 2 opens on a new player before clip 1 fades over 3 s.
    output.players[0].position = 10.0;
    rig.playback->positionTimerAction();
    EXPECT_EQ(output.takeCalls(),
              (QStringList{"attach 1", "open 1 /media/clip2.wav", "fade 0 1.000->0.000 over 3 stop",
                           "volume 1 0.500", "start 1 at 0"}));
    output.drain();
    output.completeFade(0);
    output.drain();
    EXPECT_EQ(output.takeCalls(), QStringList{"stop 0"});
    EXPECT_EQ(finished, 0);

    output.players[1].position = 20.0;
    rig.playback->positionTimerAction();
    output.drain();
    EXPECT_EQ(output.takeCalls(),
              (QStringList{"attach 0", "open 0 /media/clip3.wav", "fade 1 1.000->0.000 over 3 stop",
                           "volume 0 0.500", "start 0 at 0"}));
    // The previous clip's fade ends while the last clip plays: not the end of the playlist.
    output.completeFade(1);
    output.drain();
    output.takeCalls();
    EXPECT_EQ(finished, 0);

    // The last clip ends by "Always": a fade, must-stop, and nothing further on later ticks.
    output.players[0].position = 30.0;
    rig.playback->positionTimerAction();
    EXPECT_EQ(output.takeCalls(), QStringList{"fade 0 1.000->0.000 over 3 stop"});
    EXPECT_TRUE(rig.playback->mustStop());
    rig.playback->positionTimerAction();
    EXPECT_TRUE(output.takeCalls().isEmpty());
    output.completeFade(0);
    output.drain();
    EXPECT_EQ(finished, 1);
    rig.playback->positionTimerAction();
    EXPECT_EQ(output.takeCalls(), QStringList{"stop 0"});
    EXPECT_FALSE(rig.view.timer);
    EXPECT_EQ(rig.playback->currentPlaybackInstance(), nullptr);
    EXPECT_EQ(finished, 1);
}

TEST_F(PlaylistPlaybackTest, AutoModeAtTheLastOutPoint) {
    host.prefs.insert("playlistFadeOutMode", "Auto");
    struct Case {
        double outPoint;
        bool fades;
    };
    // 30 s of media, limit 3 s from the media's end.
    for (const Case& c : {Case{27.5, false}, Case{26.0, true}}) {
        FakePlaybackOutput out(QStringLiteral("X"));
        Rig rig(center, host, out, {30});
        rig.clip(0)->setHasOutPoint(true);
        rig.clip(0)->setOutPointInSeconds(c.outPoint);
        rig.playback->startClip(rig.clip(0), -1);
        out.drain();
        out.takeCalls();
        out.players[0].position = c.outPoint;
        rig.playback->positionTimerAction();
        EXPECT_EQ(out.takeCalls(), c.fades ? QStringList{"fade 0 1.000->0.000 over 3 stop"} : QStringList{});
        EXPECT_TRUE(rig.playback->mustStop());
    }
}

TEST_F(PlaylistPlaybackTest, LoopingClipRestartsAndOfflineClipsAreSkipped) {
    Rig rig(center, host, output);
    rig.clip(0)->setIsLooping(true);
    rig.clip(0)->setHasInPoint(true);
    rig.clip(0)->setInPointInSeconds(1.5);
    rig.playback->startClip(rig.clip(0), -1);
    output.takeCalls();
    output.players[0].position = 10.0;
    rig.playback->positionTimerAction();
    EXPECT_EQ(output.takeCalls(), QStringList{"start 0 at 1.5"});

    // Clip 2 is offline: the search goes on to clip 3.
    host.missing.insert(rig.clip(1)->mediaFilePath());
    rig.clip(0)->setIsLooping(false);
    EXPECT_EQ(rig.playback->validSoundClipAfterSoundClip(rig.clip(0)), rig.clip(2));
    EXPECT_TRUE(host.console.contains("Error: clip Clip 2 is offline"));
    // An unreadable file is skipped going forward only.
    rig.clip(2)->setValidationStatus(SoundClip::NotSupported);
    EXPECT_EQ(rig.playback->validSoundClipAfterSoundClip(rig.clip(0)), nullptr);
    EXPECT_EQ(rig.playback->validSoundClipBeforeSoundClip(rig.clip(0)), nullptr);

    // Every clip offline and loop on: the search ends.
    rig.document.setLoop(true);
    for (int row = 0; row < 3; ++row)
        host.missing.insert(rig.clip(row)->mediaFilePath());
    EXPECT_EQ(rig.playback->validSoundClipAfterSoundClip(rig.clip(0)), nullptr);
    EXPECT_EQ(rig.playback->validSoundClipBeforeSoundClip(rig.clip(0)), nullptr);
    rig.document.setChain(false);
    rig.clip(1)->setIsLooping(true);
    EXPECT_EQ(rig.playback->validSoundClipAfterSoundClip(rig.clip(1)), nullptr);
}

TEST_F(PlaylistPlaybackTest, NoFreePlayerOrBrokenFileLeavesTheClipOnAirAlone) {
    Rig rig(center, host, output);
    rig.playback->startClip(rig.clip(0), -1);
    output.drain();
    output.takeCalls();
    output.brokenFiles.insert(rig.clip(1)->mediaFilePath());
    EXPECT_FALSE(rig.playback->startClip(rig.clip(1), -1));
    EXPECT_EQ(output.takeCalls(), (QStringList{"attach 1", "open 1 /media/clip2.wav", "detach 1"}));
    EXPECT_EQ(rig.clip(1)->validationStatus(), SoundClip::NotSupported);
    EXPECT_EQ(rig.playback->currentPlaybackInstance()->soundClip(), rig.clip(0));
    EXPECT_EQ(rig.playback->playbackInstances().size(), 1);

    for (int i = 1; i < 8; ++i)
        output.players[i].busy = true;
    EXPECT_FALSE(rig.playback->startClip(rig.clip(2), -1));
    EXPECT_TRUE(output.takeCalls().isEmpty());
    EXPECT_TRUE(host.console.contains("No available sound player..."));

    // At the out point the hand-over is tried once and the playlist then ends by the rule.
    output.players[0].position = 10.0;
    rig.playback->positionTimerAction();
    EXPECT_EQ(output.takeCalls(), QStringList{"fade 0 1.000->0.000 over 3 stop"});
    EXPECT_TRUE(rig.playback->mustStop());
    const int lines = host.console.size();
    rig.playback->positionTimerAction();
    rig.playback->positionTimerAction();
    EXPECT_EQ(host.console.size(), lines);
}

TEST_F(PlaylistPlaybackTest, FadeOthersOnTheSameOutputOnly) {
    FakePlaybackOutput outputY(QStringLiteral("Y"));
    Rig a(center, host, output), b(center, host, output), c(center, host, outputY);
    a.document.setFadeOtherDocuments(true);
    b.clip(0)->setUseDefaultFadeOut(false);
    b.clip(0)->setFadeOutMode("Never");
    b.playback->startClip(b.clip(0), -1);
    b.playback->startClip(b.clip(1), -1);
    c.playback->startClip(c.clip(0), -1);
    output.drain();
    outputY.drain();
    output.takeCalls();
    outputY.takeCalls();

    // Any request other than play is ignored.
    a.playback->setLastPlaybackRequest(PlaylistPlayback::StopRequest);
    a.playback->alertOthersPlaylistForPlaybackChanges();
    EXPECT_FALSE(b.playback->mustStop());
    EXPECT_TRUE(output.takeCalls().isEmpty());

    ASSERT_TRUE(a.playback->startClip(a.clip(0), -1));
    // B's newest clip fades by its own rule, its "Never" clip plays on; C on the other output is untouched.
    EXPECT_EQ(output.takeCalls(), (QStringList{"attach 2", "open 2 /media/clip1.wav", "volume 2 1.000",
                                               "start 2 at 0", "fade 1 1.000->0.000 over 3 stop"}));
    EXPECT_TRUE(b.playback->mustStop());
    EXPECT_FALSE(c.playback->mustStop());
    EXPECT_TRUE(outputY.takeCalls().isEmpty());

    // A second request does not restart the fade already running.
    a.playback->setLastPlaybackRequest(PlaylistPlayback::PlayRequest);
    a.playback->alertOthersPlaylistForPlaybackChanges();
    EXPECT_TRUE(output.takeCalls().isEmpty());
}

TEST_F(PlaylistPlaybackTest, PauseResumeNextAndPrevious) {
    Rig rig(center, host, output);
    rig.playback->startClip(rig.clip(0), -1);
    rig.playback->startClip(rig.clip(1), -1); // clip 1 fades under clip 2
    output.drain();
    output.takeCalls();
    rig.playback->playbackControlsPushed(PlaylistPlayback::PauseRequest);
    EXPECT_EQ(output.takeCalls(), (QStringList{"stop 0", "pause 1"}));
    EXPECT_TRUE(rig.playback->isPaused());
    output.drain();
    rig.playback->playbackControlsPushed(PlaylistPlayback::PlayRequest);
    EXPECT_EQ(output.takeCalls(), QStringList{"resume 1"});
    EXPECT_FALSE(rig.playback->isPaused());
    output.drain();
    // Not paused any more: Next fades rather than cuts.
    rig.playback->playbackControlsPushed(PlaylistPlayback::NextRequest);
    EXPECT_EQ(output.takeCalls(),
              (QStringList{"attach 0", "open 0 /media/clip3.wav", "fade 1 1.000->0.000 over 3 stop",
                           "volume 0 1.000", "start 0 at 0"}));
    output.drain();

    // Next while paused: the paused clip's player is stopped once, and the next clip, which takes that
    // player, is not stopped with it.
    {
        FakePlaybackOutput out(QStringLiteral("X"));
        Rig r(center, host, out);
        r.playback->startClip(r.clip(0), -1);
        r.playback->pauseButtonPushed();
        out.drain();
        out.takeCalls();
        r.playback->playbackControlsPushed(PlaylistPlayback::NextRequest);
        EXPECT_EQ(out.takeCalls(), (QStringList{"stop 0", "attach 0", "open 0 /media/clip2.wav",
                                                "volume 0 1.000", "start 0 at 0"}));
        out.drain();
        EXPECT_EQ(r.playback->playbackInstances().size(), 1);
        EXPECT_EQ(r.playback->currentlyPlayingClip(), r.clip(1));
    }

    struct Case {
        double position;
        const char* opens;
    };
    for (const Case& c : {Case{1.9, "/media/clip2.wav"}, Case{2.1, "/media/clip3.wav"}}) {
        FakePlaybackOutput out(QStringLiteral("X"));
        Rig r(center, host, out);
        r.playback->startClip(r.clip(2), -1);
        out.drain();
        out.takeCalls();
        out.players[0].position = c.position;
        r.playback->playPreviousButtonPushed();
        EXPECT_EQ(out.takeCalls().mid(1, 1), QStringList{QStringLiteral("open 1 %1").arg(c.opens)});
    }
}

TEST_F(PlaylistPlaybackTest, DuckAndUnduck) {
    Rig rig(center, host, output);
    host.prefs.insert("duckingLevel", 0.5);
    host.prefs.insert("duckInDuration", 10.0);
    host.prefs.insert("duckOutDuration", 20.0);
    rig.playback->startClip(rig.clip(0), -1);
    output.takeCalls();
    rig.playback->duckButtonPushed(1, true);
    EXPECT_NEAR(rig.view.fader, -6.0206, 1e-3);
    EXPECT_EQ(output.takeCalls(), QStringList{"duck 0 1.000->0.500 over 1"});
    EXPECT_EQ(rig.view.duck, 1);
    host.clock += 5;
    rig.playback->duckButtonPushed(0, true);
    EXPECT_NEAR(rig.view.fader, 0.0, 1e-9);
    EXPECT_EQ(output.takeCalls(), QStringList{"duck 0 0.500->1.000 over 2"});

    // Pushed again within the fade: aims at the fader's new level.
    host.clock += 0.5;
    rig.playback->duckButtonPushed(1, true);
    EXPECT_EQ(output.takeCalls(), QStringList{"duck 0 1.000->0.500 over 1"});

    // A ducking level of 0 comes back to the fader's old place and the clip's level there (0.708 x 0.8),
    // never an endless level.
    host.prefs.insert("duckingLevel", 0.0);
    rig.view.fader = -3.0;
    rig.clip(0)->setVolume(0.8);
    host.clock += 10;
    rig.playback->duckButtonPushed(1, true);
    EXPECT_EQ(output.takeCalls(), QStringList{"duck 0 0.500->0.000 over 1"});
    host.clock += 10;
    rig.playback->duckButtonPushed(0, true);
    EXPECT_NEAR(rig.view.fader, -3.0, 1e-9);
    EXPECT_EQ(output.takeCalls(), QStringList{"duck 0 0.000->0.566 over 2"});
    // The fader moved while silent: its old place with the clip at its own gain.
    host.clock += 10;
    rig.playback->duckButtonPushed(1, true);
    rig.view.fader = -20.0;
    host.clock += 10;
    output.takeCalls();
    rig.playback->duckButtonPushed(0, true);
    EXPECT_NEAR(rig.view.fader, -3.0, 1e-9);
    EXPECT_EQ(output.takeCalls(), QStringList{"duck 0 0.000->0.566 over 2"});
}

// A duck's fade goes down but keeps its clip on air: whatever starts a clip while it runs settles the
// ducking clip by its fade-out rule, as any clip on air, and Stop fades it over the stop fade. Only a fade
// that ends its clip counts as the clip's way out.
TEST_F(PlaylistPlaybackTest, EveryStartAndStopSettlesADuckingClipByItsRule) {
    using Act = std::function<void(Rig & rig, Rig & other, PlaylistRemoteActions & remote)>;
    struct Route {
        const char* name;
        Act act;
        const char* settles; // what the ducking clip on player 0 is asked
    };
    QObject presetWindow;
    const char* byItsRule = "fade 0 1.000->0.000 over 3 stop";
    const Route routes[] = {
        {"Next",
         [](Rig& r, Rig&, auto&) { r.playback->playbackControlsPushed(PlaylistPlayback::NextRequest); },
         byItsRule},
        {"Previous",
         [](Rig& r, Rig&, auto&) { r.playback->playbackControlsPushed(PlaylistPlayback::PreviousRequest); },
         byItsRule},
        {"Play on a selected row",
         [](Rig& r, Rig&, auto&) {
             r.view.selection = {2};
             r.playback->playbackControlsPushed(PlaylistPlayback::PlayRequest);
         },
         byItsRule},
        {"double click on a row", // as the window does it
         [](Rig& r, Rig&, auto&) {
             r.playback->setMustStop(false);
             r.playback->startClip(r.clip(2), -1);
         },
         byItsRule},
        {"MIDI Next", [](Rig&, Rig&, PlaylistRemoteActions& m) { m.receiveMIDIEvent("1004:4", 127); },
         byItsRule},
        {"Stream Deck Next", [](Rig&, Rig&, PlaylistRemoteActions& m) { m.streamDeckSkipToNext(); },
         byItsRule},
        {"out point",
         [](Rig& r, Rig&, auto&) {
             r.output.players[0].position = 20.0;
             r.playback->positionTimerAction();
         },
         byItsRule},
        {"another playlist on the output starts",
         [](Rig&, Rig& o, auto&) { o.playback->startClip(o.clip(0), -1); }, byItsRule},
        {"a preset window on the output starts",
         [&](Rig& r, Rig&, auto&) {
             center.post(FadeOthersRequest::notificationName(),
                         FadeOthersRequest::make(3, "X", &presetWindow));
             (void)r;
         },
         byItsRule},
        {"Stop",
         [](Rig& r, Rig&, auto&) { r.playback->playbackControlsPushed(PlaylistPlayback::StopRequest); },
         "fade 0 1.000->0.000 over 2 stop"},
    };
    host.prefs.insert("duckingLevel", 0.5);
    host.prefs.insert("duckInDuration", 10.0);
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        FakePlaybackOutput out(QStringLiteral("X"));
        Rig rig(center, host, out), other(center, host, out);
        other.document.setFadeOtherDocuments(true);
        PlaylistRemoteActions remote(rig.playback.get(), &rig.view);
        ASSERT_TRUE(rig.playback->startClip(rig.clip(1), -1));
        out.drain();
        rig.playback->duckButtonPushed(1, true);
        out.drain();
        ASSERT_EQ(out.fadeStatus(0), SoundClip::FadeOut) << "ducking";
        host.clock += 0.1;
        out.takeCalls();
        route.act(rig, other, remote);
        EXPECT_TRUE(out.takeCalls().contains(route.settles)) << "the ducked clip stays on air";
        EXPECT_TRUE(out.isFadingToStop(0));
    }
}

// A clip on its way out goes as its stop fade says: Next again on the last clip, a Stop whose own fade is
// longer than what is left, another window's start or a start in its own window never fade it again nor
// cut it.
TEST_F(PlaylistPlaybackTest, ASecondRequestNeverShortensAStopFade) {
    using Act = std::function<void(Rig & rig, Rig & other)>;
    struct Request {
        const char* name;
        Act act;
    };
    const Request requests[] = {
        {"Next again",
         [](Rig& r, Rig&) { r.playback->playbackControlsPushed(PlaylistPlayback::NextRequest); }},
        {"Stop with a longer fade",
         [](Rig& r, Rig&) { r.playback->playbackControlsPushed(PlaylistPlayback::StopRequest); }},
        {"another playlist on the output starts", [](Rig&, Rig& o) { o.playback->startClip(o.clip(0), -1); }},
        {"a start in its own window",
         [](Rig& r, Rig&) {
             r.playback->setMustStop(false);
             r.playback->startClip(r.clip(0), -1);
         }},
    };
    for (const Request& request : requests) {
        SCOPED_TRACE(request.name);
        host.prefs.insert("playlistStopFadeDuration", 200.0);
        FakePlaybackOutput out(QStringLiteral("X"));
        Rig rig(center, host, out, {10, 20}), other(center, host, out);
        other.document.setFadeOtherDocuments(true);
        ASSERT_TRUE(rig.playback->startClip(rig.clip(1), -1));
        out.drain();
        out.takeCalls();
        out.players[0].position = 5.0;
        rig.playback->playbackControlsPushed(PlaylistPlayback::NextRequest); // the last clip: it fades out
        ASSERT_EQ(out.takeCalls(), QStringList{"fade 0 1.000->0.000 over 3 stop"});
        out.drain();
        request.act(rig, other);
        for (const QString& call : out.takeCalls())
            EXPECT_FALSE(call.startsWith("fade 0") || call.startsWith("stop 0")) << call.toStdString();
        EXPECT_TRUE(out.isFadingToStop(0));
        EXPECT_EQ(out.players[0].fadeLeft, 3.0);
    }
}

// The last clip fading out after Next (a 600 s or a 3 s fade, 1 s of it gone) ends on Stop, from the
// transport or a remote, no later than Stop's own fade would take it: at once, within 0.5 s, or by its own
// fade when that ends sooner.
TEST_F(PlaylistPlaybackTest, StopEndsAClipOnItsWayOutWithinItsOwnStopFade) {
    const struct {
        double fadeOut, stopFade; // seconds
        double endsWithin;        // -1: at once
    } cases[] = {{600, 0, -1}, {600, 0.5, 0.5}, {600, 20, 20}, {3, 0, -1}, {3, 0.5, 0.5}, {3, 20, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fadeOut << " s fade-out, Stop of " << c.stopFade << " s");
        host.prefs.insert("playlistStopFadeDuration", c.stopFade * 10);
        FakePlaybackOutput out(QStringLiteral("X"));
        Rig rig(center, host, out, {10});
        rig.clip(0)->setUseDefaultFadeOut(false);
        rig.clip(0)->setFadeOutMode("Always");
        rig.clip(0)->setFadeOutDuration(c.fadeOut * 10);
        ASSERT_TRUE(rig.playback->startClip(rig.clip(0), -1));
        out.drain();
        rig.playback->playbackControlsPushed(PlaylistPlayback::NextRequest);
        ASSERT_TRUE(out.isFadingToStop(0));
        out.players[0].fadeLeft -= 1.0;
        out.drain();
        out.takeCalls();
        rig.playback->playbackControlsPushed(PlaylistPlayback::StopRequest);
        out.drain();
        const QStringList calls = out.takeCalls();
        if (c.endsWithin < 0) {
            EXPECT_FALSE(out.isPlaying(0));
            EXPECT_TRUE(rig.playback->playbackInstances().isEmpty());
        } else {
            EXPECT_TRUE(out.isFadingToStop(0));
            EXPECT_EQ(out.players[0].fadeLeft, c.endsWithin);
        }
        for (const QString& call : calls)
            EXPECT_FALSE(call.startsWith("fade 0")) << "a second fade: " << call.toStdString();
    }
}

// A Pause in the very tick of a hand-over is not lost: whether the clip on air stands paused at its out
// point or has just run out of its file, the hand-over puts the next clip on air paused, and Play resumes
// it. With no next clip, the pause holds only a clip that is left to play out.
TEST_F(PlaylistPlaybackTest, APauseInTheTickOfAHandOverPausesWhatComesOnAir) {
    struct Case {
        const char* name;
        std::function<void(FakePlaybackOutput&, Rig&)> reachEnd;
    };
    const Case cases[] = {
        {"paused at its out point",
         [](FakePlaybackOutput& out, Rig& r) {
             out.players[0].position = 10.0;
             r.playback->pauseButtonPushed();
         }},
        {"run out of its file",
         [](FakePlaybackOutput& out, Rig& r) {
             out.reachEndOfMedia(0);
             out.drain();
             r.playback->pauseButtonPushed();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlaybackOutput out(QStringLiteral("X"));
        Rig rig(center, host, out);
        ASSERT_TRUE(rig.playback->startClip(rig.clip(0), -1));
        out.drain();
        c.reachEnd(out, rig);
        EXPECT_TRUE(rig.playback->isPaused());
        out.takeCalls();
        rig.playback->positionTimerAction();
        out.drain();
        EXPECT_EQ(rig.playback->currentlyPlayingClip(), rig.clip(1));
        EXPECT_TRUE(rig.playback->isPaused());
        const int onAir = rig.playback->currentPlaybackInstance()->soundPlayerIndex();
        EXPECT_TRUE(out.isPaused(onAir));
        EXPECT_EQ(rig.playback->playbackInstances().size(), 1) << "the clip before has gone";
        rig.playback->positionTimerAction();
        EXPECT_EQ(rig.playback->currentlyPlayingClip(), rig.clip(1)) << "no further hand-over while paused";
        rig.playback->playbackControlsPushed(PlaylistPlayback::PlayRequest);
        EXPECT_TRUE(out.isPlaying(onAir));
        EXPECT_FALSE(rig.playback->isPaused());
    }

    // A looping clip wraps to its start in that tick: the pause holds it there, and Play resumes it, so a
    // later Next fades it by its rule.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("looping, ") + c.name);
        FakePlaybackOutput out(QStringLiteral("X"));
        Rig rig(center, host, out);
        rig.clip(0)->setIsLooping(true);
        ASSERT_TRUE(rig.playback->startClip(rig.clip(0), -1));
        out.drain();
        c.reachEnd(out, rig);
        rig.playback->positionTimerAction();
        out.drain();
        EXPECT_EQ(rig.playback->currentlyPlayingClip(), rig.clip(0));
        EXPECT_TRUE(rig.playback->isPaused());
        EXPECT_TRUE(out.isPaused(0)) << out.calls.join(", ").toStdString();
        EXPECT_EQ(out.currentPositionInSeconds(0), 0.0);
        rig.playback->playbackControlsPushed(PlaylistPlayback::PlayRequest);
        EXPECT_TRUE(out.isPlaying(0));
        out.takeCalls();
        rig.playback->playbackControlsPushed(PlaylistPlayback::NextRequest);
        EXPECT_TRUE(out.takeCalls().contains("fade 0 1.000->0.000 over 3 stop"));
    }

    // The last clip: faded out by its rule it goes, and the window is not left paused over nothing; left
    // to play out ("Never") it stays paused.
    for (const char* mode : {"Always", "Never"}) {
        SCOPED_TRACE(mode);
        FakePlaybackOutput out(QStringLiteral("X"));
        Rig rig(center, host, out, {10});
        host.prefs.insert("playlistFadeOutMode", mode);
        ASSERT_TRUE(rig.playback->startClip(rig.clip(0), -1));
        out.drain();
        out.players[0].position = 10.0;
        rig.playback->pauseButtonPushed();
        rig.playback->positionTimerAction();
        out.drain();
        EXPECT_EQ(rig.playback->isPaused(), QString(mode) == "Never");
        EXPECT_EQ(rig.playback->isPaused(), out.isPaused(0));
    }
    host.prefs.insert("playlistFadeOutMode", "Always");
}

// Ten duck round trips at a ducking level that no float holds exactly: the fader and the clip on air come
// back to their very places; a fader moved while ducked comes back up by the ducking level from there.
TEST_F(PlaylistPlaybackTest, DuckRoundTripsComeBackToTheVeryLevel) {
    Rig rig(center, host, output);
    host.prefs.insert("duckingLevel", 0.3);
    rig.view.fader = -7.6;
    rig.playback->startClip(rig.clip(0), -1);
    PlaybackInstance& onAir = *rig.playback->currentPlaybackInstance();
    const double level = onAir.fadeVolume();
    const double fader = rig.view.fader;
    for (int trip = 0; trip < 10; ++trip)
        for (int state : {1, 0}) {
            host.clock += 10;
            rig.playback->duckButtonPushed(state, true);
            onAir.setFadeVolume(output.players[0].fadeTarget);
        }
    EXPECT_EQ(rig.view.fader, fader);
    EXPECT_EQ(onAir.fadeVolume(), level);

    host.clock += 10;
    rig.playback->duckButtonPushed(1, true);
    rig.view.fader = -20.0;
    host.clock += 10;
    rig.playback->duckButtonPushed(0, true);
    EXPECT_NEAR(rig.view.fader, -20.0 + 10.4576, 1e-3);
}

TEST_F(PlaylistPlaybackTest, CountersRestartFileAndCurrentClip) {
    Rig rig(center, host, output, {45, 65, 30});
    rig.document.setFileURL(QUrl::fromLocalFile("/shows/morning.ombrelplaylist"));
    rig.playback->setShowPlaylistRemaining(true);
    rig.clip(1)->setHasInPoint(true);
    rig.clip(1)->setInPointInSeconds(4);
    rig.document.computeStartTimeCode();
    rig.playback->startClip(rig.clip(0), -1);
    output.drain();
    EXPECT_EQ(output.currentClip, nullptr); // 45 s is not announced
    output.players[0].position = 4.0;
    rig.playback->positionTimerAction();
    EXPECT_TRUE(host.restartWrites.isEmpty());
    output.players[0].position = 6.0;
    rig.playback->positionTimerAction();
    ASSERT_EQ(host.restartWrites.size(), 1);
    EXPECT_EQ(host.restartWrites[0].value("Path").toString(), "file:///shows/morning.ombrelplaylist");
    EXPECT_EQ(host.restartWrites[0].value("ItemIndex").toInt(), 0);
    EXPECT_DOUBLE_EQ(host.restartWrites[0].value("ItemPosition").toDouble(), 6.0);
    EXPECT_DOUBLE_EQ(rig.view.counters.itemElapsed, 6.0);
    EXPECT_DOUBLE_EQ(rig.view.counters.itemRemaining, 39.0);
    EXPECT_DOUBLE_EQ(rig.view.counters.bigRemaining, 45 + 61 + 30 - 6.0);

    // Second clip from its in point: playlist time runs on from the first clip's length.
    rig.playback->startClip(rig.clip(1), -1);
    output.drain();
    EXPECT_EQ(output.currentClip, rig.clip(1));
    rig.clip(1)->setFadeStatus(0);
    output.players[1].position = 10.0;
    rig.playback->positionTimerAction();
    EXPECT_DOUBLE_EQ(rig.view.counters.playlistElapsed, 51.0);
    // Never while fading.
    const int writes = host.restartWrites.size();
    rig.clip(1)->setFadeStatus(SoundClip::FadeIn);
    output.players[1].position = 30.0;
    rig.playback->positionTimerAction();
    EXPECT_EQ(host.restartWrites.size(), writes);

    // Chain off: the playlist counters follow the clip from its effective start.
    rig.document.setChain(false);
    rig.playback->positionTimerAction();
    EXPECT_DOUBLE_EQ(rig.view.counters.playlistElapsed, 26.0);
    EXPECT_DOUBLE_EQ(rig.view.counters.bigRemaining, 35.0);
    // Time of day: the clip's length is taken off.
    rig.document.setChain(true);
    host.prefs.insert("useAbsolutTimeInPlaylist", true);
    rig.playback->positionTimerAction();
    EXPECT_DOUBLE_EQ(rig.view.counters.playlistElapsed, 45 + 26.0 - 61);

    rig.playback->stopButtonPushed();
    EXPECT_EQ(host.restartErases, 1);

    Rig untitled(center, host, output);
    untitled.playback->saveCurrentRestartItemIndex(0, 12);
    EXPECT_TRUE(host.restartWrites.last().isEmpty());
}

// The intro counter counts down the clip on air's intro and is empty once it is over, also for the clips
// that follow without an intro of their own.
TEST_F(PlaylistPlaybackTest, IntroCounterEmptiesWhenTheIntroIsOver) {
    Rig rig(center, host, output, {45, 65, 30});
    rig.clip(0)->setIntroDurationInSeconds(3.0);
    rig.playback->startClip(rig.clip(0), -1);
    output.drain();
    // The clip on air's player at a position.
    const auto tick = [&](double position) {
        output.players[rig.playback->currentPlaybackInstance()->soundPlayerIndex()].position = position;
        rig.playback->positionTimerAction();
    };
    tick(1.0);
    EXPECT_DOUBLE_EQ(rig.view.introRemaining, 2.0);
    EXPECT_DOUBLE_EQ(rig.view.introDuration, 3.0);
    tick(2.97);
    EXPECT_NEAR(rig.view.introRemaining, 0.03, 1e-9);
    tick(3.02);
    EXPECT_DOUBLE_EQ(rig.view.introRemaining, 0.0) << "nothing of the intro is left";
    EXPECT_DOUBLE_EQ(rig.view.introDuration, 0.0) << "the bar is empty";

    rig.view.introRemaining = -1;
    rig.playback->startClip(rig.clip(1), -1);
    output.drain();
    tick(1.0);
    EXPECT_DOUBLE_EQ(rig.view.introRemaining, -1) << "an empty counter is not written again";
    // Started in the middle of an intro, a clip without one empties the counter at its first tick.
    rig.clip(2)->setIntroDurationInSeconds(0.0);
    rig.clip(1)->setIntroDurationInSeconds(8.0);
    tick(2.0);
    EXPECT_DOUBLE_EQ(rig.view.introRemaining, 6.0);
    rig.playback->startClip(rig.clip(2), -1);
    output.drain();
    tick(0.5);
    EXPECT_DOUBLE_EQ(rig.view.introRemaining, 0.0);
    EXPECT_DOUBLE_EQ(rig.view.introDuration, 0.0);
}

TEST_F(PlaylistPlaybackTest, AbsolutePositions) {
    struct Case {
        double position;
        bool found;
        int row;
        double at;
    };
    const Case cases[] = {
        {15, true, 1, 9}, {10, true, 1, 4}, {0, true, 0, 0}, {60, false, -1, 0}, {80, false, -1, 0}};
    for (const Case& c : cases) {
        FakePlaybackOutput out(QStringLiteral("X"));
        Rig rig(center, host, out, {10, 24, 30});
        rig.clip(1)->setHasInPoint(true); // 20 s from 4 s
        rig.clip(1)->setInPointInSeconds(4);
        rig.playback->setMustStop(true);
        SCOPED_TRACE(c.position);
        EXPECT_EQ(rig.playback->startPlaybackAtAbsolutePosition(c.position, false, true), c.found);
        if (!c.found) {
            EXPECT_TRUE(out.calls.isEmpty());
            EXPECT_TRUE(rig.playback->mustStop());
            continue;
        }
        EXPECT_TRUE(out.calls.contains(QStringLiteral("start 0 at %1").arg(c.at)));
        EXPECT_EQ(rig.playback->currentPlaybackInstance()->soundClip(), rig.clip(c.row));
        EXPECT_TRUE(rig.clip(c.row)->isStartingAPlaylist());
        EXPECT_FALSE(rig.playback->mustStop());
    }
    // A clip that cannot start is a failure without side effects, and fade-others is posted once per start.
    FakePlaybackOutput out(QStringLiteral("X"));
    Rig rig(center, host, out);
    rig.document.setFadeOtherDocuments(true);
    int posts = 0;
    auto token = center.addObserver("PlaybackControlsPushed", nullptr,
                                    [&](const platform::Notification&) { ++posts; });
    out.brokenFiles.insert(rig.clip(0)->mediaFilePath());
    rig.playback->setMustStop(true);
    EXPECT_FALSE(rig.playback->startPlaybackAtAbsolutePosition(5, false, true));
    EXPECT_FALSE(rig.clip(0)->isStartingAPlaylist());
    EXPECT_TRUE(rig.playback->mustStop());
    EXPECT_EQ(posts, 0);
    EXPECT_TRUE(rig.playback->startPlaybackAtAbsolutePosition(15, false, false));
    EXPECT_EQ(posts, 1);
}

TEST_F(PlaylistPlaybackTest, CloseRequestAndOutputChange) {
    Rig rig(center, host, output);
    rig.document.setFileURL(QUrl::fromLocalFile("/shows/a.ombrelplaylist"));
    rig.playback->startClip(rig.clip(0), -1);
    output.takeCalls();
    rig.playback->requestClose();
    EXPECT_EQ(output.takeCalls(), QStringList{"fade 0 1.000->0.000 over 2 stop"});
    EXPECT_TRUE(rig.view.closeTimer);
    EXPECT_EQ(host.asRun.first(), "Close has been requested for document: file:///shows/a.ombrelplaylist");
    rig.view.sheet = true;
    rig.playback->checkForCloseTimer();
    EXPECT_EQ(rig.view.closes, 0);
    EXPECT_TRUE(rig.view.closeTimer);
    rig.view.sheet = false;
    rig.playback->checkForCloseTimer();
    EXPECT_EQ(rig.view.closes, 1);
    EXPECT_FALSE(rig.view.closeTimer);

    Rig edited(center, host, output);
    edited.document.updateChangeCount(platform::Document::ChangeType::Done);
    edited.playback->requestClose();
    edited.playback->checkForCloseTimer();
    EXPECT_EQ(edited.view.closes, 0);
    EXPECT_TRUE(host.asRun.last().startsWith("PROBLEM The playlist"));

    // "None" keeps the document's output; a real change cuts everything and sets must-stop.
    FakePlaybackOutput outputY(QStringLiteral("Y"));
    host.outputs.insert("Y", &outputY);
    Rig r(center, host, output);
    r.playback->startClip(r.clip(0), -1);
    output.takeCalls();
    r.playback->outputPopUpButtonChanged(QString(), true);
    EXPECT_EQ(r.document.configuredOutputUniqueID(), "X");
    EXPECT_FALSE(r.document.isDocumentEdited());
    r.playback->outputPopUpButtonChanged("Y", true);
    EXPECT_EQ(output.takeCalls(), QStringList{"stop 1"});
    EXPECT_EQ(r.document.configuredOutputUniqueID(), "Y");
    EXPECT_TRUE(r.playback->mustStop());
    EXPECT_TRUE(r.document.isDocumentEdited());

    // Selection moves on an empty list do nothing.
    Rig empty(center, host, output, {});
    empty.playback->selectNextItem();
    empty.playback->selectPreviousItem();
    EXPECT_TRUE(empty.view.selection.isEmpty());
}

} // namespace

TEST_F(PlaylistPlaybackTest, LevelsSentToPlayersStayBetweenSilenceAndTwice) {
    Rig rig(center, host, output);
    struct Case {
        double faderDB;
        double clipVolume;
        bool autoGain;
        double averageLevel;
        const char* level;
    };
    const Case cases[] = {
        {0, 1.0, false, 0, "1.000"},   {12, 1.0, false, 0, "2.000"},  // +12 dB would be 3.98
        {0, -0.5, false, 0, "0.000"},  {0, 1.0, true, 0.95, "0.347"}, // a loud master: e^-1.11 / 0.95
        {-6, 1.0, true, 0.5, "0.330"},
    };
    for (const Case& c : cases) {
        rig.view.fader = c.faderDB;
        rig.clip(0)->setVolume(c.clipVolume);
        rig.clip(0)->setAverageAudioLevel(c.averageLevel);
        output.autoGain = c.autoGain;
        rig.playback->stopAllWithoutFade();
        output.takeCalls();
        ASSERT_TRUE(rig.playback->startClip(rig.clip(0), -1));
        EXPECT_TRUE(output.takeCalls().filter(QRegularExpression("^volume \\d ")).first().endsWith(c.level))
            << c.faderDB << " " << c.clipVolume;
    }
}

TEST_F(PlaylistPlaybackTest, AutoGainLeavesAClipNotYetAnalysedAtItsOwnVolume) {
    // Space in the first moment after the playlist opens, before the clip's average level is known.
    Rig rig(center, host, output);
    output.autoGain = true;
    rig.clip(0)->setVolume(0.8);
    ASSERT_TRUE(rig.playback->startClip(rig.clip(0), -1));
    output.drain();
    EXPECT_TRUE(output.takeCalls().contains("volume 0 0.800"));

    // Next fades it out from where it plays, rather than from silence, so it does not stop at once.
    rig.playback->playNextButtonPushed();
    output.drain();
    const QStringList fades = output.takeCalls().filter(QRegularExpression("^fade 0 "));
    ASSERT_EQ(fades.size(), 1);
    EXPECT_TRUE(fades.first().startsWith("fade 0 1.000->0.000")) << fades.first().toStdString();
    EXPECT_TRUE(output.players[0].playing);

    // Once analysed, the clip's next start is corrected.
    rig.playback->stopAllWithoutFade();
    output.drain();
    rig.clip(0)->setAverageAudioLevel(0.5);
    output.takeCalls();
    ASSERT_TRUE(rig.playback->startClip(rig.clip(0), -1));
    const QStringList calls = output.takeCalls();
    EXPECT_EQ(calls.filter(QRegularExpression("^volume \\d ")),
              QStringList{"volume 0 0.527"}) // 0.8 x e^-1.11 / 0.5
        << calls.join(", ").toStdString();
}

// Auto gain on a clip started before its analysis ended: whatever moves its level afterwards moves only the
// fader's share (or the operator's own volume), at the correction the clip started with, for a quiet
// master (which the analysis would raise by 3.5 dB) and a loud one (which it would silence) alike.
TEST_F(PlaylistPlaybackTest, AClipKeepsTheGainItStartedWithUntilItStops) {
    const struct {
        const char* route;
        std::function<void(Rig&, PlaylistRemoteActions&)> move;
        const char* level;
    } routes[] = {
        {"fader",
         [](Rig& rig, PlaylistRemoteActions&) {
             rig.view.fader = -2.5;
             rig.playback->volumeDidChange();
         },
         "0.750"},
        {"MIDI fader", [](Rig&, PlaylistRemoteActions& remote) { remote.volumeMIDIEvent(32); }, "0.504"},
        {"clip inspector",
         [](Rig& rig, PlaylistRemoteActions&) {
             rig.clip(0)->setVolume(0.5);
             rig.playback->updateVolumeForPlayingPlaybackInstance();
         },
         "0.400"},
    };
    for (const double average : {0.2, 0.95})
        for (const auto& route : routes) {
            FakePlaybackOutput out{QStringLiteral("X")};
            out.autoGain = true;
            Rig rig(center, host, out);
            PlaylistRemoteActions remote(rig.playback.get(), &rig.view);
            rig.view.fader = 20.0 * std::log10(0.8);
            ASSERT_TRUE(rig.playback->startClip(rig.clip(0), -1));
            EXPECT_EQ(out.takeCalls().filter(QRegularExpression("^volume 0 ")).join(", ").toStdString(),
                      "volume 0 0.800");

            rig.clip(0)->setAverageAudioLevel(average); // the analysis ends while the clip plays
            route.move(rig, remote);
            EXPECT_EQ(out.takeCalls().filter(QRegularExpression("^volume 0 ")).join(", ").toStdString(),
                      std::string("volume 0 ") + route.level)
                << route.route << " after an analysis finding " << average;
        }
}
