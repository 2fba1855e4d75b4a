/*
 * Drives a MIDIBindingDispatcher directly with ready-made events and checks which windows hear of
 * them and which bytes go out. An incoming event either completes a pending assignment, which
 * changes the binding list and calls the save handler, or is passed to the windows whose bindings
 * match it. Feedback takes the other way: a window's value is sent to the bound device and then
 * given to the other targets of the same control, but not back to its sender. The fake targets,
 * presenter and binding list are shared with the dispatcher by reference or pointer, so tests
 * change them in place between events.
 */
#include "FakeMIDITargets.h"
#include "VirtualMIDIFixture.h"

#include "midi/MIDIBindingList.h"
#include "midi/MIDIController.h"

namespace {

class MIDIBindingDispatcherTest : public VirtualMIDIFixture {
protected:
    void SetUp() override {
        VirtualMIDIFixture::SetUp();
        // The order matters: events name their source by its position, so 0 is Pad and 1 is Keys.
        // Only Pad gets a destination, so feedback can be sent to it alone.
        midi->addSource("Pad", 101, "Pad");
        midi->addSource("Keys", 202, "Keys");
        midi->addDestination("Pad", 101, "Pad");
        // Whatever the controller prints while it is created is captured and dropped, which keeps
        // it out of the test output.
        testing::internal::CaptureStdout();
        controller = std::make_unique<MIDIController>(QStringLiteral("VelmoriaOmbrel"));
        testing::internal::GetCapturedStdout();
        dispatcher.setMIDIController(controller.get());
        dispatcher.setLearnPresenter(&presenter);
        dispatcher.setSaveHandler([this] { ++saves; });
        targets.documents = {{"A", "Playlist A", false, &playlistA},
                             {"B", "Playlist B", false, &playlistB},
                             {"P", "Preset", true, &preset}};
        // Playlist A is in front unless a test says otherwise; front-document bindings go by this
        // pointer and not by the order of documents.
        targets.front = &playlistA;
        targets.outputMonitor = &monitor;
    }

    static MIDIBinding binding(int targetType, const QString& target, const QString& item, int control = 7) {
        return learnedBinding(targetType, target, item, control);
    }
    // The fields are type, source position, channel, control and value. The defaults give the full
    // value 127 from Pad on channel 0, which matches what binding() builds.
    static MIDIEvent controlChange(int control, int value = 127, quint64 source = 0) {
        return {MIDIEvent::ControlChange, source, 0, quint64(control), quint64(value)};
    }
    // The target IDs and types left in the list, in order.
    QStringList remaining() const {
        // Writes each binding as type/target/item, for example 3/A/1004:3, so that one comparison
        // covers both content and order.
        QStringList list;
        for (const MIDIBinding& b : bindings.bindings())
            list << QStringLiteral("%1/%2/%3")
                        .arg(b.bindingTargetType)
                        .arg(b.bindingTargetUniqueID, b.bindingTargetItemUniqueID);
        return list;
    }
    void learn(const QString& target, const QString& item, int chosenType, const MIDIEvent& event) {
        // The offered type is the given-document form of the chosen one: 1 stays 1, 2 and 3 offer
        // 3, higher ones offer 5.
        dispatcher.learnNewMIDIMappingInView(nullptr, QRect(1, 2, 3, 4), target, item,
                                             chosenType == 1   ? 1
                                             : chosenType <= 3 ? 3
                                                               : 5);
        // Set after the call above, because showing the fake popover resets chosen to the offered
        // type. With a choice of 2 the popover is offered 3 and the user's pick then makes it 2.
        presenter.chosen = chosenType;
        dispatcher.receivedMIDIEvent(event);
    }

    FakeMIDIWindowController playlistA{"A"}, playlistB{"B"}, preset{"P"}, monitor{"monitor"};
    FakeMIDITargets targets;
    FakeLearnPresenter presenter;
    MIDIBindingList bindings;
    // Built from the list and the targets, which therefore have to be declared above it.
    MIDIBindingDispatcher dispatcher{bindings, targets};
    std::unique_ptr<MIDIController> controller;
    int saves = 0;
};

TEST_F(MIDIBindingDispatcherTest, TheNextMessageBecomesALearnedBindingAndIsSaved) {
    dispatcher.learnNewMIDIMappingInView(nullptr, QRect(1, 2, 3, 4), "A", "1004:3", 3);
    EXPECT_TRUE(dispatcher.isLearningMIDI());
    EXPECT_TRUE(presenter.shown);
    EXPECT_EQ(presenter.shownRect, QRect(1, 2, 3, 4));

    // Note 36 on channel 9 from source 1, which is Keys, a device no other binding in this fixture
    // uses.
    dispatcher.receivedMIDIEvent({MIDIEvent::NoteOn, 1, 9, 36, 100});
    EXPECT_FALSE(dispatcher.isLearningMIDI());
    EXPECT_FALSE(presenter.shown);
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(playlistA.received.isEmpty()); // learning does not perform
    ASSERT_EQ(bindings.count(), 1);
    const MIDIBinding& learned = bindings.bindings()[0];
    // The binding keeps the device's unique ID, not the source position 1 that the event carried.
    EXPECT_EQ(learned.MIDIDeviceUniqueID, 202);
    EXPECT_EQ(learned.MIDIDeviceName, "Keys");
    EXPECT_EQ(learned.MIDIChannel, 9);
    EXPECT_EQ(learned.MIDIMessageType, MIDIEvent::NoteOn);
    EXPECT_EQ(learned.MIDINoteOrControl, 36);
    EXPECT_EQ(learned.bindingType, 1);
    EXPECT_EQ(learned.bindingTargetType, 3);
    EXPECT_EQ(learned.bindingTargetUniqueID, "A");
    EXPECT_EQ(learned.bindingTargetItemUniqueID, "1004:3");
    EXPECT_EQ(learned.bindingLabel, "");

    // Now it performs.
    dispatcher.receivedMIDIEvent({MIDIEvent::NoteOn, 1, 9, 36, 100});
    // The same message that was swallowed by learning is now delivered, once, to the item it was
    // learned for.
    EXPECT_EQ(playlistA.received, QStringList{"1004:3"});
}

TEST_F(MIDIBindingDispatcherTest, CancellingLeavesTheNextMessageToDispatch) {
    bindings.addBinding(binding(3, "A", "1003"));
    // The pending assignment is for playlist B, so a cancel that failed to take effect would show
    // as a second binding, a save, and nothing received by A.
    dispatcher.learnNewMIDIMappingInView(nullptr, {}, "B", "1003", 3);
    dispatcher.cancelMIDIAssignment();
    EXPECT_FALSE(presenter.shown);
    dispatcher.receivedMIDIEvent(controlChange(7));
    EXPECT_EQ(bindings.count(), 1);
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(playlistA.received, QStringList{"1003"});
}

TEST_F(MIDIBindingDispatcherTest, LearningReplacesTheBindingsItSupersedes) {
    // Each case gives the bindings before, the document and type learned, and the list expected
    // after. Survivors keep their order and the new binding comes last.
    struct Case {
        const char* name;
        QList<MIDIBinding> before;
        QString target;
        int chosen;
        QStringList after;
    };
    // The types differ in reach: 2 means the item in whichever document is in front, 3 the item in
    // one given document, 1 the output panel. This decides which older bindings would compete with
    // the new one.
    const Case cases[] = {
        {"a front binding removes the item's given-document bindings in every document",
         {binding(3, "A", "1004:3"), binding(3, "B", "1004:3"), binding(3, "A", "1003")},
         "A",
         2,
         {"3/A/1003", "2/A/1004:3"}},
        {"a given binding keeps the front binding learned in the same document",
         {binding(2, "A", "1004:3")},
         "A",
         3,
         {"2/A/1004:3", "3/A/1004:3"}},
        {"a given binding replaces this document's given binding only",
         {binding(3, "A", "1004:3"), binding(3, "B", "1004:3")},
         "A",
         3,
         {"3/B/1004:3", "3/A/1004:3"}},
        {"an output-panel binding replaces the item's bindings everywhere",
         {binding(1, "X", "3001:out"), binding(1, "", "3001:out")},
         "",
         1,
         {"1//3001:out"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the shared list, since the cases run in one fixture and would otherwise add to
        // each other.
        bindings.setBindingsWithArrayOfDictionaries({});
        for (const MIDIBinding& b : c.before)
            bindings.addBinding(b);
        // The learned item is taken from the first binding, so every case has to begin with a
        // binding for that item.
        const QString item = c.before.first().bindingTargetItemUniqueID;
        // Control 20 differs from the 7 of the older bindings, so what is removed is decided by
        // item and type and not by a shared control.
        learn(c.target, item, c.chosen, controlChange(20));
        EXPECT_EQ(remaining(), c.after);
    }
}

TEST_F(MIDIBindingDispatcherTest, DispatchReachesEachKindOfTarget) {
    bindings.addBinding(binding(1, "", "3002:out"));
    // Although it names B, a type 2 binding follows the front document, so the preset set as front
    // below receives 1004:2.
    bindings.addBinding(binding(2, "B", "1004:2"));
    bindings.addBinding(binding(5, "P", "2005:3:7"));
    // No open document has this ID; the binding is passed over and the rest are still served.
    bindings.addBinding(binding(3, "closed", "1003"));
    MIDIBinding unlearned = binding(3, "A", "1001");
    unlearned.bindingType = 0;
    bindings.addBinding(unlearned);
    bindings.addBinding(binding(3, "A", "1008", 8));

    // The front document may be a preset: it gets the playlist's item and ignores it itself.
    targets.front = &preset;
    dispatcher.receivedMIDIEvent(controlChange(7));
    EXPECT_EQ(monitor.received, QStringList{"3002:out"});
    // The preset is reached twice by one message, as the front document and by its own ID, in the
    // order of the bindings.
    EXPECT_EQ(preset.received, QStringList({"1004:2", "2005:3:7"}));
    EXPECT_TRUE(playlistA.received.isEmpty()); // binding type 0 is never dispatched
    EXPECT_EQ(preset.events[0].parameter2, 127u);

    // Another channel, type, control or device does not match.
    for (const MIDIEvent& other :
         {MIDIEvent{MIDIEvent::ControlChange, 0, 1, 7, 1}, MIDIEvent{MIDIEvent::NoteOn, 0, 0, 7, 1},
          controlChange(9), controlChange(7, 1, 1)})
        dispatcher.receivedMIDIEvent(other);
    // The count is unchanged after four events that each differ from the bindings in one respect;
    // the last comes from Keys instead of Pad.
    EXPECT_EQ(preset.received.size(), 2);
    dispatcher.receivedMIDIEvent(controlChange(8));
    EXPECT_EQ(playlistA.received, QStringList{"1008"});
}

TEST_F(MIDIBindingDispatcherTest, WindowsGetTheEventOrItsValueOrAreSkipped) {
    SilentWindowController silent;
    ValueOnlyWindowController valueOnly;
    targets.documents.append({"S", "Silent", false, &silent});
    targets.documents.append({"V", "Value only", false, &valueOnly});
    // The silent window comes first in the list, so the test also shows that a window without a
    // MIDI method does not stop the ones after it.
    bindings.addBinding(binding(3, "S", "1003"));
    bindings.addBinding(binding(3, "V", "1006"));
    bindings.addBinding(binding(3, "A", "1003"));
    dispatcher.receivedMIDIEvent(controlChange(7, 64));
    EXPECT_EQ(playlistA.received, QStringList{"1003"});
    // This window gets the value byte 64 alone, as it has no method that takes the event.
    EXPECT_EQ(valueOnly.received, (QList<QPair<QString, int>>{{"1006", 64}}));
}

TEST_F(MIDIBindingDispatcherTest, FeedbackSendsTheControlValueAndTheOtherTargetsFollow) {
    bindings.addBinding(binding(3, "A", "1003"));
    bindings.addBinding(binding(3, "B", "1003"));
    // A's binding supplies the device and control to send to; B is bound to the same control and
    // follows, while A, the sender, is left out.
    dispatcher.sendActionWidthMIDIBindingUniqueID("1003", "A", 0.5f);
    ASSERT_EQ(midi->sentMessages().size(), 1);
    EXPECT_EQ(midi->sentMessages()[0].destinationUniqueID, 101);
    // The value is scaled to 127 and cut off, not rounded: 0.5 gives 63.5, sent as 63. B receives
    // the same 63.
    EXPECT_EQ(midi->sentMessages()[0].bytes, bytes({0xB0, 7, 63}));
    EXPECT_EQ(playlistB.received, QStringList{"1003"});
    EXPECT_EQ(playlistB.events[0].parameter2, 63u);
    EXPECT_TRUE(playlistA.received.isEmpty());

    // Values outside 0 to 1 stay a valid control value.
    midi->clearSentMessages();
    dispatcher.sendActionWidthMIDIBindingUniqueID("1003", "A", 2.0f);
    // 2.0 would scale to 254, which does not fit the seven bits of a MIDI data byte, so it is held
    // at 127.
    EXPECT_EQ(midi->sentMessages()[0].bytes, bytes({0xB0, 7, 127}));
}

TEST_F(MIDIBindingDispatcherTest, FeedbackPrefersFrontBindingsAndNeedsABinding) {
    // Both bindings are for item 1006 but on different controls, so the byte sent shows which one
    // was used: 9 for this one, 10 for the next.
    bindings.addBinding(binding(3, "A", "1006", 9));
    bindings.addBinding(binding(2, "B", "1006", 10));
    dispatcher.sendActionWidthMIDIBindingUniqueID("1006", "A", 1.0f);
    ASSERT_EQ(midi->sentMessages().size(), 1);
    EXPECT_EQ(midi->sentMessages()[0].bytes, bytes({0xB0, 9, 127})); // the first of the item's bindings
    // With an exception, front-document bindings are not dispatched.
    EXPECT_TRUE(playlistA.received.isEmpty());
    EXPECT_TRUE(playlistB.received.isEmpty());

    midi->clearSentMessages();
    // Item 1001 has no binding, so there is no device or control to send to and the call does
    // nothing.
    dispatcher.sendActionWidthMIDIBindingUniqueID("1001", "A", 1.0f);
    EXPECT_TRUE(midi->sentMessages().isEmpty());
}

TEST_F(MIDIBindingDispatcherTest, FeedbackWhileLearningIsSentButNotDispatched) {
    bindings.addBinding(binding(3, "A", "1003"));
    bindings.addBinding(binding(3, "B", "1003"));
    // Leaves an assignment pending for the rest of the test. B shares the control and would follow
    // the feedback below if dispatch were not held back while learning.
    dispatcher.learnNewMIDIMappingInView(nullptr, {}, "A", "1005", 3);
    dispatcher.sendActionWidthMIDIBindingUniqueID("1003", "A", 1.0f);
    EXPECT_EQ(midi->sentMessages().size(), 1);
    EXPECT_TRUE(playlistB.received.isEmpty());
}

TEST_F(MIDIBindingDispatcherTest, WindowsThatAnswerWithFeedbackActOncePerMessage) {
    // Two playlists bound to one control, each sending feedback when it toggles, as the windows do.
    bindings.addBinding(binding(3, "A", "1003"));
    bindings.addBinding(binding(3, "B", "1003"));
    for (FakeMIDIWindowController* window : {&playlistA, &playlistB})
        window->onReceive = [this, window](const MIDIEvent&, const QString& item) {
            dispatcher.sendActionWidthMIDIBindingUniqueID(item, window->mName, 1.0f);
        };
    dispatcher.receivedMIDIEvent(controlChange(7));
    // One message, one delivery each: the feedback from either window has not been dispatched to
    // the other a second time.
    EXPECT_EQ(playlistA.received.size(), 1);
    EXPECT_EQ(playlistB.received.size(), 1);

    // A click in A: B follows once and its own feedback does not come back to A.
    playlistA.received.clear();
    // Both records are cleared so the counts below belong to the click alone.
    playlistB.received.clear();
    dispatcher.sendActionWidthMIDIBindingUniqueID("1003", "A", 1.0f);
    EXPECT_EQ(playlistA.received.size(), 0);
    EXPECT_EQ(playlistB.received.size(), 1);
}

TEST_F(MIDIBindingDispatcherTest, TheOutputMonitorsFeedbackDoesNotComeBackToIt) {
    bindings.addBinding(binding(1, "", "3004:out"));
    // The output monitor belongs to no document, so its target ID is empty both in the binding and
    // in the call. The two have to agree for the monitor to be recognised as the sender.
    dispatcher.sendActionWidthMIDIBindingUniqueID("3004:out", "", 0.25f);
    // 0.25 of 127 is 31.75, cut off to 31.
    EXPECT_EQ(midi->sentMessages()[0].bytes, bytes({0xB0, 7, 31}));
    EXPECT_TRUE(monitor.received.isEmpty());
}

TEST_F(MIDIBindingDispatcherTest, AReadyMadeEventIsSentUnchangedAndDispatchedToTheOthers) {
    bindings.addBinding(binding(3, "A", "1003"));
    bindings.addBinding(binding(3, "B", "1003"));
    // Here the target comes before the item, the reverse of the call that takes a value. The 5 is
    // already a control value and is sent without scaling.
    dispatcher.sendMIDIEvent({MIDIEvent::ControlChange, 0, 0, 7, 5}, "A", "1003");
    ASSERT_EQ(midi->sentMessages().size(), 1);
    EXPECT_EQ(midi->sentMessages()[0].bytes, bytes({0xB0, 7, 5}));
    EXPECT_EQ(playlistB.received, QStringList{"1003"});
    // A is named as the sender and is left out, just as with feedback given as a value.
    EXPECT_TRUE(playlistA.received.isEmpty());
}

} // namespace
