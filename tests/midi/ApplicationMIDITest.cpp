/*
 * Runs a whole AppDelegate against the virtual MIDI system and follows a control in both
 * directions. Bytes injected at the device wait for drain(), reach a playlist window through the
 * binding stored in the user defaults, and the window's new state travels through the feedback
 * sender back to the delegate and out to the device. The device and the stored binding have to be
 * in place before awakeFromNib, so the fixture prepares them first.
 */
#include "VirtualMIDIFixture.h"

#include "TestHome.h"
#include "app/AppDelegate.h"
#include "app/VelmoriaOmbrelDocumentController.h"
#include "core/UserDefaults.h"
#include "midi/ApplicationMIDIControl.h"
#include "midi/MIDIBinding.h"
#include "midi/MIDIController.h"
#include "playlist/PlaylistDocument.h"
#include "playlist/PlaylistWindowController.h"
#include "playlist/PlaylistWindowPlayback.h"

#include <QAbstractButton>
#include <QWidget>

namespace {

// The application controller as the program starts it, on a virtual MIDI system with one controller "Pad".
class ApplicationMIDITest : public VirtualMIDIFixture {
protected:
    void SetUp() override {
        VirtualMIDIFixture::SetUp();
        midi->addSource("Pad", 101, "Pad");
        midi->addDestination("Pad", 101, "Pad");
        // Targets item 1003 of playlist PL-1, so a test has to open a document with that ID for
        // the control to act on anything.
        MIDIBinding loop;
        loop.MIDIDeviceUniqueID = 101;
        loop.MIDIDeviceName = "Pad";
        loop.MIDIChannel = 0;
        loop.MIDIMessageType = MIDIEvent::ControlChange;
        loop.MIDINoteOrControl = 7;
        loop.bindingType = MIDIBinding::LearnedBinding;
        loop.bindingTargetType = MIDIBinding::PlaylistDocument;
        loop.bindingTargetUniqueID = "PL-1";
        loop.bindingTargetItemUniqueID = "1003";
        // Stored before awakeFromNib so the delegate comes up with one binding, which the first
        // test sees as one row in the bindings window.
        UserDefaults::sharedUserDefaults().setArray({loop.dictionary()}, "MIDIBindings");
        delegate.awakeFromNib();
        PlaylistWindowPlayback::setFeedbackSender(
            [this](const QString& item, const QString& target, double value) {
                delegate.sendActionWidthMIDIBindingUniqueID(item, target, float(value));
            });
    }
    void TearDown() override {
        // The sender is set on the class and captures this fixture, so it is cleared before the
        // fixture is destroyed.
        PlaylistWindowPlayback::setFeedbackSender({});
        VirtualMIDIFixture::TearDown();
    }

    PlaylistDocument* openPlaylist(const QString& uniqueID) {
        auto* document = new PlaylistDocument;
        document->setUniqueID(uniqueID);
        documents.addDocument(document);
        document->makeWindowControllers();
        return document;
    }
    // Calls the timer's handler directly, so a test need not wait for the event loop before
    // looking at the effect of an injected message.
    void drain() { delegate.midiController()->MIDITimer(); }

    // Members are built in this order and destroyed in reverse, so the test home exists for the
    // delegate's whole lifetime.
    TestHome home;
    AppDelegate delegate;
    VelmoriaOmbrelDocumentController documents;
};

TEST_F(ApplicationMIDITest, ABoundControlTogglesThePlaylistAndTheNewStateGoesBackToTheController) {
    ASSERT_NE(delegate.midiController(), nullptr);
    EXPECT_TRUE(delegate.midiController()->isConnected());
    ASSERT_EQ(delegate.bindingsWindowController()->numberOfRows(), 1);
    PlaylistDocument* playlist = openPlaylist("PL-1");
    QAbstractButton* loopButton = playlist->playlistWindowController()->loopButton();
    ASSERT_NE(loopButton, nullptr);
    const bool before = loopButton->isChecked();

    // 0xB0 is a control change on channel 0; with control 7 it matches the binding from SetUp.
    midi->inject(101, {bytes({0xB0, 7, 127})});
    drain();
    EXPECT_NE(loopButton->isChecked(), before);
    ASSERT_FALSE(midi->sentMessages().isEmpty());
    // The feedback carries the state after the toggle: a button that was off is now on and sends
    // 127, one that was on sends 0.
    EXPECT_EQ(midi->sentMessages().last().bytes, bytes({0xB0, 7, before ? 0 : 127}));
}

TEST_F(ApplicationMIDITest, ALearnedBindingIsStoredAtOnce) {
    QWidget view;
    delegate.learnNewMIDIMappingInView(&view, QRect(5, 5, 20, 20), "PL-1", "1004:3", 3);
    EXPECT_TRUE(delegate.isLearningMIDI());
    // 0x99 is a note on with channel 9 counted from zero, here note 36 with velocity 90.
    midi->inject(101, {bytes({0x99, 36, 90})});
    drain();
    EXPECT_FALSE(delegate.isLearningMIDI());

    // A second UserDefaults on the same file shows that the binding reached the disk and not just
    // the delegate's memory.
    UserDefaults stored(UserDefaults::defaultPreferencesFilePath());
    stored.registerDefaults({});
    const QVariantList saved = stored.arrayForKey("MIDIBindings");
    // The binding from SetUp stays first and the learned one is appended, hence index 1 below.
    ASSERT_EQ(saved.size(), 2);
    const MIDIBinding learned = MIDIBinding::fromDictionary(saved[1].toMap());
    EXPECT_EQ(learned.bindingTargetItemUniqueID, "1004:3");
    EXPECT_EQ(learned.MIDIChannel, 9);
    EXPECT_EQ(learned.MIDIMessageType, MIDIEvent::NoteOn);
    EXPECT_EQ(learned.MIDIDeviceName, "Pad");
}

TEST_F(ApplicationMIDITest, TerminationClosesTheMIDIConnection) {
    EXPECT_EQ(midi->openClientCount(), 1);
    // The binding for 1003 in PL-1 still came from SetUp, so the silence checked below is due to
    // the release and not to an unbound item.
    delegate.releaseMIDI();
    EXPECT_EQ(midi->openClientCount(), 0);
    EXPECT_EQ(delegate.midiController(), nullptr);
    // Feedback and dispatch after termination do nothing.
    delegate.sendActionWidthMIDIBindingUniqueID("1003", "PL-1", 1.0f);
    EXPECT_TRUE(midi->sentMessages().isEmpty());
}

} // namespace
