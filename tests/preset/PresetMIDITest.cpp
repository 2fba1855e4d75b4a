/*
 * Drives a preset window from a virtual MIDI pad and checks what goes back to the pad. SetUp
 * stores two learned bindings, awakes the delegate and routes the window's services and output
 * hooks to the fixture's own objects. A test then injects raw messages and runs the controller's
 * timer step through drain(), so each message is handled before the checks that follow it.
 * TearDown empties the shared hooks, whose lambdas hold a pointer to the fixture.
 */
#include "FakeOutput.h"
#include "TestHome.h"
#include "midi/VirtualMIDIFixture.h"

#include "app/AppDelegate.h"
#include "app/VelmoriaOmbrelDocumentController.h"
#include "clips/SoundClip.h"
#include "core/UserDefaults.h"
#include "midi/MIDIBinding.h"
#include "midi/MIDIController.h"
#include "preset/PresetDocument.h"
#include "preset/PresetWindowController.h"
#include "preset/PresetWindowServices.h"

#include <QAbstractButton>

namespace {

MIDIBinding bindingOf(int messageType, int noteOrControl, const QString& target, const QString& item) {
    MIDIBinding binding;
    binding.MIDIDeviceUniqueID = 101;
    binding.MIDIDeviceName = "Pad";
    // Channel 0 matches the low four bits of the status bytes 0x90 and 0xB0 that the test injects.
    binding.MIDIChannel = 0;
    binding.MIDIMessageType = messageType;
    binding.MIDINoteOrControl = noteOrControl;
    binding.bindingType = MIDIBinding::LearnedBinding;
    binding.bindingTargetType = MIDIBinding::PresetDocument;
    binding.bindingTargetUniqueID = target;
    binding.bindingTargetItemUniqueID = item;
    return binding;
}

} // namespace

// The program's MIDI control reaches a preset window: a learned note presses a button of another bank, a
// learned control change ducks and its new state goes back to the controller.
class PresetMIDITest : public VirtualMIDIFixture {
protected:
    void SetUp() override {
        VirtualMIDIFixture::SetUp();
        midi->addSource("Pad", 101, "Pad");
        midi->addDestination("Pad", 101, "Pad");
        // The bindings go into the defaults before awakeFromNib, so they are in place however
        // early the delegate reads them. In "2005:3:7" the 3 is the bank and the 7 the button, the
        // place where the test puts its clip.
        UserDefaults::sharedUserDefaults().setArray(
            {bindingOf(MIDIEvent::NoteOn, 60, "PRESET-1", "2005:3:7").dictionary(),
             bindingOf(MIDIEvent::ControlChange, 9, "PRESET-1", "2002").dictionary()},
            "MIDIBindings");
        delegate.awakeFromNib();
        PresetWindowServices::shared().sendMIDIFeedback = [this](const QString& item, const QString& target,
                                                                 double value) {
            delegate.sendActionWidthMIDIBindingUniqueID(item, target, float(value));
        };
        PresetWindowController::setOutputListProvider([] {
            return QList<PresetWindowController::OutputChoice>{{"A", "Desk", true}};
        });
        // An ID other than "A" yields null, and the fake stays owned by the fixture.
        PresetWindowController::setOutputLookup(
            [this](const QString& id) -> PlaylistPlaybackOutput* { return id == "A" ? &output : nullptr; });
    }
    void TearDown() override {
        PresetWindowController::setOutputListProvider({});
        PresetWindowController::setOutputLookup({});
        PresetWindowServices::shared() = PresetWindowServices();
        VirtualMIDIFixture::TearDown();
    }
    void drain() { delegate.midiController()->MIDITimer(); }

    TestHome home;
    AppDelegate delegate;
    VelmoriaOmbrelDocumentController documents;
    FakeOutput output{"A"};
};

TEST_F(PresetMIDITest, LearnedNotePressesItsBankButtonAndDuckStateGoesBack) {
    auto* document = new PresetDocument;
    document->setUniqueID("PRESET-1");
    auto clip = std::make_shared<SoundClip>();
    clip->setMediaFilePath("/media/Hat.wav");
    clip->setValidationStatus(SoundClip::Valid);
    clip->setMediaDurationInSeconds(100.0);
    document->setClip(clip, 7, 3);
    documents.addDocument(document);
    document->makeWindowControllers();
    auto* controller = qobject_cast<PresetWindowController*>(document->windowControllers().value(0));
    ASSERT_TRUE(controller);
    // The player exists only once the window does, so the fake is connected to it here, before the
    // first note.
    output.listener = &controller->player();

    // Nothing has switched the window to bank 3 before this note, so the bank seen below comes
    // from the press.
    midi->inject(101, {bytes({0x90, 60, 100})});
    drain();
    EXPECT_EQ(controller->visibleBank(), 3);
    EXPECT_TRUE(output.calls.contains("open 0 /media/Hat.wav")) << output.calls.join(", ").toStdString();

    midi->inject(101, {bytes({0xB0, 9, 127})});
    drain();
    EXPECT_TRUE(controller->window()->findChild<QAbstractButton*>("duckButton")->isChecked());
    ASSERT_FALSE(midi->sentMessages().isEmpty());
    EXPECT_EQ(midi->sentMessages().last().bytes, bytes({0xB0, 9, 127}));
}
