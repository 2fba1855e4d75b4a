/*
 * Drives PlaylistRemoteActions as a Stream Deck key or a MIDI event would and checks what comes of
 * it in the document, the playback, the window and the audio output. Each test builds a Rig on the
 * fixture's notification center and host, with a fake output, and hands the rig's playback and
 * view to the remote. The view records feedback and selection, and the output keeps a list of
 * calls that takeCalls() hands over and empties, so a test takes the calls of one stage before it
 * starts the next.
 */
#include "PlaybackRig.h"

#include "playlist/PlaylistRemoteActions.h"

#include <gtest/gtest.h>

namespace {

class PlaylistRemoteActionsTest : public ::testing::Test {
protected:
    // The fades are set before a test body builds its Rig. The transport test counts on them: its
    // stop has to send a fade to the output.
    PlaylistRemoteActionsTest() {
        host.prefs.insert("playlistFadeOutMode", "Always");
        host.prefs.insert("playlistFadeDuration", 30.0);
        host.prefs.insert("playlistStopFadeDuration", 20.0);
    }
    // A Rig is a local of the test body, so it is gone before these three, which it is built on.
    platform::NotificationCenter center;
    FakePlaybackHost host;
    FakePlaybackOutput output{QStringLiteral("X")};
};

} // namespace

TEST_F(PlaylistRemoteActionsTest, OptionsKeepTheirRulesAndOnlyButtonsSendFeedback) {
    Rig rig(center, host, output);
    PlaylistRemoteActions remote(rig.playback.get(), &rig.view);
    rig.document.setAutoChain(true);
    // From the Stream Deck: no sender, no feedback.
    remote.streamDeckChainMode();
    // Auto-chain was on, and turning chain off takes it along: auto-chain does not stay on without
    // chain.
    EXPECT_FALSE(rig.document.chain());
    EXPECT_FALSE(rig.document.autoChain());
    EXPECT_TRUE(rig.view.feedback.isEmpty());
    EXPECT_TRUE(rig.document.isDocumentEdited());
    // Chain back on leaves auto-chain off; auto-chain on brings chain with it.
    remote.streamDeckChainMode();
    EXPECT_TRUE(rig.document.chain());
    EXPECT_FALSE(rig.document.autoChain());
    rig.document.setChain(false);
    remote.streamDeckAutoChainMode();
    EXPECT_TRUE(rig.document.chain());
    EXPECT_TRUE(rig.document.autoChain());
    // One for each of the three Stream Deck presses; the direct setAutoChain() and setChain()
    // calls on the document do not count.
    EXPECT_EQ(rig.view.optionChanges, 3);

    // A MIDI toggle acts as its button: feedback with the button's tag and the new state.
    EXPECT_TRUE(remote.receiveMIDIEvent("1003", 127));
    EXPECT_TRUE(rig.document.loop());
    // A value of 0 toggles as well: "1008" is sent with 0 and reports 1, so the state sent back is
    // the option's own and not the MIDI value.
    EXPECT_TRUE(remote.receiveMIDIEvent("1008", 0));
    EXPECT_TRUE(remote.receiveMIDIEvent("1001", 0));
    EXPECT_EQ(rig.view.feedback, (QStringList{"1003=1", "1008=1", "1001=0"}));
    EXPECT_FALSE(rig.document.autoChain());
    EXPECT_FALSE(remote.receiveMIDIEvent("1009", 0));
    // The part after the colon picks the action within item 1004: in these tests 1 stops, 2 pauses
    // or resumes and 3 plays, while 5 is refused.
    EXPECT_FALSE(remote.receiveMIDIEvent("1004:5", 0));
    EXPECT_EQ(PlaylistRemoteActions::selectorForMIDIItem("1004:2"), "pauseResumeMIDIEvent");
}

TEST_F(PlaylistRemoteActionsTest, TransportDuckMicrophoneAndFaderByMIDI) {
    Rig rig(center, host, output);
    PlaylistRemoteActions remote(rig.playback.get(), &rig.view);
    // A gain other than 1 shows that the fader is multiplied by it and does not replace it.
    rig.clip(0)->setVolume(0.5);
    remote.receiveMIDIEvent("1004:3", 127);
    output.drain();
    ASSERT_EQ(rig.playback->indexOfCurrentlyPlayingClip(), 0);
    EXPECT_EQ(rig.playback->lastPlaybackRequest(), PlaylistPlayback::PlayRequest);
    // Transport by MIDI does not turn auto-follow on.
    EXPECT_FALSE(rig.playback->autoFollowPlayback());
    // Drops the calls made by the start, so that the comparison below sees the fader's alone.
    output.takeCalls();

    // 64 of 127 on a fader reaching 2.0: every clip at that ratio times its gain; the document keeps its
    // volume and no feedback goes back.
    rig.document.setVolumeInDecibels(-3.0f);
    // 64 | 0x80 is 192, yet the expected ratio is worked out from 64: only the low seven bits
    // count. 64 / 127 * 2.0 is about 1.008, and times the clip's gain of 0.5 the output gets
    // "volume 0 0.504".
    remote.receiveMIDIEvent("1006", 64 | 0x80);
    const double ratio = 64.0 / 127.0 * 2.0;
    EXPECT_NEAR(rig.view.faderRatio(), ratio, 1e-6);
    EXPECT_EQ(output.takeCalls(), QStringList{QStringLiteral("volume 0 %1").arg(ratio * 0.5, 0, 'f', 3)});
    EXPECT_FLOAT_EQ(rig.document.volumeInDecibels(), -3.0f);
    EXPECT_TRUE(rig.view.feedback.isEmpty());

    // Duck toggles by the window's own duck state.
    rig.view.fader = 0;
    remote.receiveMIDIEvent("1005", 127);
    EXPECT_EQ(rig.view.duck, 1);
    // Half the amplitude: 20 * log10(0.5) is about -6.02 dB.
    EXPECT_NEAR(rig.view.fader, -6.02, 0.01);
    host.clock += 10;
    remote.receiveMIDIEvent("1005", 127);
    EXPECT_EQ(rig.view.duck, 0);
    EXPECT_NEAR(rig.view.fader, 0.0, 1e-9);

    remote.receiveMIDIEvent("1007", 127);
    EXPECT_FLOAT_EQ(output.microphone, 1.0f);
    // Play and the fader are missing here: sent by MIDI, they give no feedback, while duck and
    // microphone do.
    EXPECT_EQ(rig.view.feedback, (QStringList{"1005=1", "1005=0", "1007=1"}));

    remote.receiveMIDIEvent("1004:1", 127);
    EXPECT_TRUE(rig.playback->mustStop());
    // Nothing has been taken since the fader, so this one list holds both duck calls and the stop.
    const QStringList calls = output.takeCalls();
    EXPECT_EQ(calls.filter("duck 0").size(), 2); // duck, unduck
    EXPECT_EQ(calls.filter("fade 0").size(), 1); // stop fade
}

TEST_F(PlaylistRemoteActionsTest, StreamDeckStatuses) {
    struct Case {
        const char* selector;
        int empty;   // empty playlist, nothing playing
        int filled;  // three clips, nothing playing, every option on, microphone open
        int playing; // the first clip playing
    };
    // An option reads 1 when off and 2 when on; a transport key reads 0 or 1. Up and down read 1
    // even with no rows to select, and record reads 0 throughout.
    const Case cases[] = {
        {"setSelectedPageName:", 1, 1, 1},
        {"streamDeckUp", 1, 1, 1},
        {"streamDeckDown", 1, 1, 1},
        {"streamDeckPlay", 0, 1, 1},
        {"streamDeckSkipToPrevious", 0, 1, 1},
        {"streamDeckSkipToNext", 0, 1, 1},
        {"streamDeckPause", 0, 0, 1},
        {"streamDeckStop", 0, 0, 1},
        {"streamDeckJump:", 0, 0, 1},
        {"streamDeckChainMode", 1, 2, 2},
        {"streamDeckLoopMode", 1, 2, 2},
        {"streamDeckAutoChainMode", 1, 2, 2},
        {"streamDeckFadeOtherDocuments", 1, 2, 2},
        {"streamDeckMicrophone", 1, 2, 2},
        {"streamDeckRecord", 0, 0, 0},
    };
    Rig empty(center, host, output, {});
    empty.document.setChain(false);
    empty.document.setAutoChain(false);
    PlaylistRemoteActions emptyRemote(empty.playback.get(), &empty.view);

    // An output of its own, because the microphone level is set on the output: on a shared one the
    // empty rig would read 2 for the microphone where 1 is expected.
    FakePlaybackOutput second{QStringLiteral("Y")};
    Rig rig(center, host, second);
    PlaylistRemoteActions remote(rig.playback.get(), &rig.view);
    rig.document.setChain(true);
    rig.document.setLoop(true);
    rig.document.setAutoChain(true);
    rig.document.setFadeOtherDocuments(true);
    // A level between closed and full already counts as open.
    second.microphone = 0.5f;
    for (const Case& c : cases)
        EXPECT_EQ(emptyRemote.statusOfActionWithSelectorName(c.selector, std::nullopt), c.empty)
            << c.selector;
    for (const Case& c : cases)
        EXPECT_EQ(remote.statusOfActionWithSelectorName(c.selector, std::nullopt), c.filled) << c.selector;
    remote.streamDeckPlay();
    // Play from the Stream Deck turns auto-follow on, which play by MIDI does not.
    EXPECT_TRUE(rig.playback->autoFollowPlayback());
    for (const Case& c : cases)
        EXPECT_EQ(remote.statusOfActionWithSelectorName(c.selector, QString("5")), c.playing) << c.selector;
}

TEST_F(PlaylistRemoteActionsTest, StreamDeckKeysMoveTheSelectionAndJump) {
    Rig rig(center, host, output, {10, 20, 30, 40});
    PlaylistRemoteActions remote(rig.playback.get(), &rig.view);
    struct Step {
        void (PlaylistRemoteActions::*key)();
        QList<int> before;
        QList<int> after;
        int scrolled;
    };
    using R = PlaylistRemoteActions;
    // Down scrolls one row past the new selection, so the next clip is in view too: from row 0 it
    // selects 1 and scrolls to 2, but from row 2 it selects 3 and scrolls to 3, the last. Up does
    // the same the other way, from row 3 to 2 with a scroll to 1. At the top, up still scrolls to
    // 0, while down on the last row does not scroll.
    const Step steps[] = {
        {&R::streamDeckDown, {}, {0}, 1},  {&R::streamDeckDown, {0}, {1}, 2},
        {&R::streamDeckDown, {2}, {3}, 3}, {&R::streamDeckDown, {3}, {3}, -1}, // the last row stays
        {&R::streamDeckUp, {}, {0}, 0},    {&R::streamDeckUp, {0}, {0}, 0},
        {&R::streamDeckUp, {1}, {0}, 0},   {&R::streamDeckUp, {3}, {2}, 1},
    };
    for (const Step& step : steps) {
        rig.view.selection = step.before;
        // No row has this number, so -1 afterwards means that no scroll was asked for.
        rig.view.scrolledTo = -1;
        (remote.*step.key)();
        EXPECT_EQ(rig.view.selection, step.after);
        EXPECT_EQ(rig.view.scrolledTo, step.scrolled);
    }
    Rig empty(center, host, output, {});
    PlaylistRemoteActions emptyRemote(empty.playback.get(), &empty.view);
    emptyRemote.streamDeckUp();
    emptyRemote.streamDeckDown();
    EXPECT_TRUE(empty.view.selection.isEmpty());

    // Jumps move the clip on air, never before its file's start.
    remote.streamDeckJump("-10"); // nothing on air
    EXPECT_TRUE(remote.performStreamDeckAction("streamDeckPlay", std::nullopt));
    output.takeCalls();
    output.players[0].position = 6.0;
    // 6 - 10 would be -4: the jump is dropped and not cut to 0, so no seek goes out, though the
    // action still counts as performed. From 16 the same jump seeks to 6.
    EXPECT_TRUE(remote.performStreamDeckAction("streamDeckJump:", QString("-10")));
    EXPECT_TRUE(output.takeCalls().isEmpty());
    output.players[0].position = 16.0;
    remote.streamDeckJump("-10");
    EXPECT_EQ(output.takeCalls(), QStringList{"seek 0 6"});
    EXPECT_FALSE(remote.performStreamDeckAction("streamDeckRecord", std::nullopt));
}

TEST_F(PlaylistRemoteActionsTest, TransportSegmentsSendTheirFeedbackAndSelectionMovesWrap) {
    Rig rig(center, host, output);
    // Pushed on the playback itself and not through the remote: this way play and stop do send
    // feedback, each under its MIDI item with its segment.
    rig.playback->playbackControlsPushed(PlaylistPlayback::PlayRequest);
    rig.playback->playbackControlsPushed(PlaylistPlayback::StopRequest);
    EXPECT_EQ(rig.view.feedback, (QStringList{"1004:3=1", "1004:1=1"}));

    struct Move {
        bool next;
        QList<int> before;
        QList<int> after;
    };
    // Three clips, rows 0 to 2. Unlike the Stream Deck keys, these moves go round at the ends;
    // with nothing selected, next takes the first row and previous the last.
    const Move moves[] = {{true, {}, {0}},  {true, {1}, {2}},  {true, {2}, {0}},
                          {false, {}, {2}}, {false, {0}, {2}}, {false, {2}, {1}}};
    for (const Move& move : moves) {
        rig.view.selection = move.before;
        move.next ? rig.playback->selectNextItem() : rig.playback->selectPreviousItem();
        EXPECT_EQ(rig.view.selection, move.after);
    }
    Rig empty(center, host, output, {});
    empty.playback->selectNextItem();
    empty.playback->selectPreviousItem();
    EXPECT_TRUE(empty.view.selection.isEmpty());
}
