/*
 * Follows MIDI messages from a source to registered clients, and control changes back out to a
 * destination, mostly on a virtual backend. Injected packets wait in the controller until
 * MIDITimer() drains them, either by a direct call or by the controller's own timer once the event
 * loop runs. Connections are made when the controller is constructed, so a test adds its sources
 * and arms its failures before start(). Events name a source by its index, while the unique ID is
 * what identifies it after the setup changes.
 */
#include "VirtualMIDIFixture.h"

#include "midi/MIDIController.h"
#include "platform/midi/AlsaMIDIBackend.h"

#include <QCoreApplication>
#include <QFile>
#include <QObject>
#include <QTest>

namespace {

// When delivered is false the other fields are not compared, so those rows fill them with zeros.
struct PacketCase {
    QByteArray packet;
    bool delivered;
    int type;
    quint64 channel, parameter1, parameter2;
};

// Takes int because values such as 0x90 do not fit a signed char and would be rejected as
// narrowing in a braced list. The cast keeps the low eight bits.
QByteArray raw(std::initializer_list<int> values) {
    QByteArray data;
    for (int value : values)
        data.append(char(value));
    return data;
}

TEST(MIDIEventTest, ShortMessagesBecomeEventsAndTheRestIsSkipped) {
    // The high half of the first byte gives the type and the low half the channel: 0x95 with
    // velocity 0 becomes a NoteOff on channel 5. A two-byte message leaves parameter2 at 0.
    // Packets above three bytes are skipped whole, even if they hold two complete messages.
    const PacketCase cases[] = {
        {raw({0x90, 60, 100}), true, MIDIEvent::NoteOn, 0, 60, 100},
        {raw({0x95, 60, 0}), true, MIDIEvent::NoteOff, 5, 60, 0}, // velocity 0 is a note off
        {raw({0x80, 61, 64}), true, MIDIEvent::NoteOff, 0, 61, 64},
        {raw({0xA1, 62, 10}), true, MIDIEvent::PolyphonicPressure, 1, 62, 10},
        {raw({0xBF, 7, 127}), true, MIDIEvent::ControlChange, 15, 7, 127},
        {raw({0xC2, 5}), true, MIDIEvent::ProgramChange, 2, 5, 0},
        {raw({0xD3, 90}), true, MIDIEvent::ChannelPressure, 3, 90, 0},
        {raw({0xE4, 0, 64}), true, MIDIEvent::PitchBend, 4, 0, 64},
        {raw({0x40, 50}), true, MIDIEvent::None, 0, 50, 0}, // running status is not resolved
        {raw({0xF8}), false, 0, 0, 0, 0},                   // clock
        {raw({0xF0, 1, 2}), false, 0, 0, 0, 0},             // system exclusive
        {raw({0xB0, 1, 2, 0xB0, 3, 4}), false, 0, 0, 0, 0}, // longer than 3 bytes
        {QByteArray(), false, 0, 0, 0, 0},
    };
    for (const PacketCase& c : cases) {
        SCOPED_TRACE(c.packet.toHex().toStdString());
        MIDIEvent event;
        // The second argument is the source index, which comes back unchanged in the event. A
        // wrong result ends the test here, before the fields of an event that may not be filled in
        // are compared.
        ASSERT_EQ(MIDIEvent::fromPacket(c.packet, 3, event), c.delivered);
        if (!c.delivered)
            continue;
        EXPECT_EQ(event.messageType, c.type);
        EXPECT_EQ(event.sourceOrDestinationIndex, 3u);
        EXPECT_EQ(event.channel, c.channel);
        EXPECT_EQ(event.parameter1, c.parameter1);
        EXPECT_EQ(event.parameter2, c.parameter2);
    }
}

class MIDIControllerTest : public VirtualMIDIFixture {
protected:
    // Builds the controller with stdout captured; returns what it printed.
    std::string start() {
        // Capturing has to begin before the constructor runs, because that is where the connection
        // messages are printed.
        testing::internal::CaptureStdout();
        controller = std::make_unique<MIDIController>(QStringLiteral("VelmoriaOmbrel"));
        controller->registerClient(&client, [this](const MIDIEvent& event) { received << event; });
        return testing::internal::GetCapturedStdout();
    }

    QObject client;
    QList<MIDIEvent> received;
    // Declared last so that it is destroyed first, while client and received, which its
    // registration uses, still exist. Unless a test resets it, it is still alive when TearDown()
    // replaces the backend.
    std::unique_ptr<MIDIController> controller;
};

TEST_F(MIDIControllerTest, DeliversShortPacketsOfEverySourceInOrderOnTheDrain) {
    midi->addSource("Pad", 101);
    midi->addSource("Keys", 202);
    EXPECT_EQ(start(), "");
    // The name is used three times: for the client, the input port and the output port.
    EXPECT_EQ(midi->createdNames(), QStringList({"VelmoriaOmbrel", "VelmoriaOmbrel", "VelmoriaOmbrel"}));

    // The result counts the connections reached, not the packets: four packets return 1. The
    // system exclusive and clock packets are skipped later, so two events come from this call and
    // one from the next.
    EXPECT_EQ(midi->inject(202, {bytes({0xF0, 1, 2, 3, 4, 0xF7}), bytes({0x90, 60, 0}), bytes({0xF8}),
                                 bytes({0xB2, 7, 99})}),
              1);
    EXPECT_EQ(midi->inject(101, {bytes({0x91, 36, 127})}), 1);
    EXPECT_TRUE(received.isEmpty()); // nothing before the drain
    controller->MIDITimer();

    ASSERT_EQ(received.size(), 3);
    // Events arrive in the order of injection, not of the sources: Keys, at index 1, comes before
    // Pad, at index 0. The note with velocity 0 arrives as a NoteOff.
    EXPECT_EQ(received[0], (MIDIEvent{MIDIEvent::NoteOff, 1, 0, 60, 0}));
    EXPECT_EQ(received[1], (MIDIEvent{MIDIEvent::ControlChange, 1, 2, 7, 99}));
    EXPECT_EQ(received[2], (MIDIEvent{MIDIEvent::NoteOn, 0, 1, 36, 127}));
}

TEST_F(MIDIControllerTest, TheTimerDrainsOnTheMainThread) {
    midi->addSource("Pad", 101);
    start();
    midi->inject(101, {bytes({0xB0, 1, 2})});
    // MIDITimer() is not called here. Waiting runs the event loop, which lets the controller's own
    // timer do the drain.
    EXPECT_TRUE(QTest::qWaitFor([this] { return received.size() == 1; }, 1000));
}

TEST_F(MIDIControllerTest, WithoutSourcesAtStartNothingIsReceivedOrSent) {
    midi->addDestination("Pad", 101);
    EXPECT_EQ(start(), "Velmoria: No OS X MIDI input devices available.\n");
    EXPECT_EQ(midi->openClientCount(), 0);
    // A source that appears after a start without sources is not picked up, since no client was
    // opened.
    midi->addSource("Pad", 101);
    EXPECT_EQ(midi->inject(101, {bytes({0x90, 60, 100})}), 0);
    controller->MIDITimer();
    EXPECT_TRUE(received.isEmpty());
    // The destination at index 0 exists, so the result is 0 although nothing is sent. An index
    // without a destination gives -1 instead.
    EXPECT_EQ(controller->sendMIDIEvent({MIDIEvent::ControlChange, 0, 0, 1, 2}), 0);
    EXPECT_TRUE(midi->sentMessages().isEmpty());
}

TEST_F(MIDIControllerTest, ConnectionFailuresSayWhichStepFailedAndLeaveNoClient) {
    const std::pair<platform::VirtualMIDIBackend::Step, std::string> cases[] = {
        {platform::VirtualMIDIBackend::Step::CreateClient, "Velmoria: Error creating MIDI client object.\n"},
        {platform::VirtualMIDIBackend::Step::CreateInputPort,
         "Velmoria: OSX error creating MIDI input port.\n"},
        {platform::VirtualMIDIBackend::Step::CreateOutputPort,
         "Velmoria: OSX error creating MIDI output port.\n"},
    };
    midi->addSource("Pad", 101);
    for (const auto& [step, message] : cases) {
        // The steps before the failing one succeed, so in the port cases a client already exists
        // and must be disposed of for the open count to be 0.
        midi->failNext(step, -50);
        EXPECT_EQ(start(), message);
        EXPECT_FALSE(controller->isConnected());
        EXPECT_EQ(midi->openClientCount(), 0);
        EXPECT_EQ(midi->inject(101, {bytes({0x90, 60, 100})}), 0);
        // start() builds the new controller before the assignment destroys the old one, so this
        // reset keeps two from existing at once.
        controller.reset();
    }
}

TEST_F(MIDIControllerTest, AFailedSourceConnectionIsReportedAndTheOthersStillConnect) {
    midi->addSource("Pad", 101);
    midi->addSource("Keys", 202);
    // The failure hits the first connection, which is Pad, and Keys still connects after it.
    midi->failNext(platform::VirtualMIDIBackend::Step::ConnectSource, -10830);
    EXPECT_EQ(start(), "MIDIPortConnectSource error: -10830\n");
    EXPECT_EQ(midi->inject(101, {bytes({0x90, 60, 100})}), 0);
    EXPECT_EQ(midi->inject(202, {bytes({0x90, 60, 100})}), 1);
}

TEST_F(MIDIControllerTest, SendsOnlyControlChangesToTheDestinationAtTheIndex) {
    midi->addSource("Pad", 101);
    midi->addDestination("Lights", 301);
    midi->addDestination("Pad", 302);
    start();
    // The fields are type, destination index, channel and two parameters. Index 1 is the second
    // destination, 302, and channel 3 turns the status byte into 0xB0 + 3 = 0xB3.
    EXPECT_EQ(controller->sendMIDIEvent({MIDIEvent::ControlChange, 1, 3, 7, 100}), 0);
    // Other message types return 0 just as a successful send does, so the count of sent messages
    // below is what shows that nothing went out.
    EXPECT_EQ(controller->sendMIDIEvent({MIDIEvent::NoteOn, 1, 3, 7, 100}), 0);
    EXPECT_EQ(controller->sendMIDIEvent({MIDIEvent::ControlChange, 2, 3, 7, 100}), -1);
    ASSERT_EQ(midi->sentMessages().size(), 1);
    EXPECT_EQ(midi->sentMessages()[0].destinationUniqueID, 302);
    EXPECT_EQ(midi->sentMessages()[0].bytes, bytes({0xB3, 7, 100}));
    // A back end's error reaches the caller.
    midi->failNext(platform::VirtualMIDIBackend::Step::Send, -10845);
    EXPECT_EQ(controller->sendMIDIEvent({MIDIEvent::ControlChange, 0, 0, 1, 1}), -10845);
}

TEST_F(MIDIControllerTest, EndpointsAreFoundByIndexAndUniqueID) {
    midi->addSource("Pad", 101, "Pad device");
    midi->addSource("", 102, "Nameless");
    midi->addDestination("Pad", 301, "Pad device");
    EXPECT_EQ(MIDIController::numberOfMIDISources(), 2);
    EXPECT_EQ(MIDIController::numberOfMIDIDestinations(), 1);
    EXPECT_EQ(MIDIController::nameOfMIDISourceAtIndex(0), "Pad");
    // An index outside the list gives an empty name or the ID 0, whereas an unknown ID gives the
    // index -1. Callers can therefore pass a failed lookup on without checking it first.
    EXPECT_EQ(MIDIController::nameOfMIDISourceAtIndex(2), QString());
    EXPECT_EQ(MIDIController::nameOfMIDIDestinationAtIndex(-1), QString());
    EXPECT_EQ(MIDIController::uniqueIDOfMIDISourceAtIndex(1), 102);
    EXPECT_EQ(MIDIController::uniqueIDOfMIDISourceAtIndex(2), 0);
    EXPECT_EQ(MIDIController::uniqueIDOfMIDIDestinationAtIndex(-1), 0);
    EXPECT_EQ(MIDIController::indexOfMIDISourceWithUniqueID(102), 1);
    EXPECT_EQ(MIDIController::indexOfMIDISourceWithUniqueID(999), -1);
    EXPECT_EQ(MIDIController::indexOfMIDIDestinationWithUniqueID(301), 0);
    // The source without a name is left out and "None" comes first, so a position in this menu is
    // not a source index.
    EXPECT_EQ(MIDIController::titlesForMIDISourcesPopUp(), QStringList({"None", "Pad"}));
}

TEST_F(MIDIControllerTest, FeedbackGoesToTheDestinationOfTheSourcesOwnDevice) {
    midi->addSource("Pad In", 101, "Pad");
    midi->addSource("Knobs", 102, "Knobs");
    midi->addSource("Keys", 103, "Keys");
    midi->addDestination("Lights", 300, "Lights");
    midi->addDestination("Pad Out", 301, "Pad");
    midi->addDestination("Knobs", 302, "Knobs");
    midi->addDestination("Knobs", 102, "Knobs");
    // A destination with the source's own ID wins over one that only shares its device: index 3 is
    // chosen although index 2 is also on "Knobs". Source 101 has no such twin and falls back to
    // the device "Pad" at index 1. A source without either, or an unknown source, gives -1.
    EXPECT_EQ(MIDIController::indexOfMIDIDestinationForSourceWithUniqueID(102), 3); // the same port
    EXPECT_EQ(MIDIController::indexOfMIDIDestinationForSourceWithUniqueID(101), 1); // the same device
    EXPECT_EQ(MIDIController::indexOfMIDIDestinationForSourceWithUniqueID(103), -1);
    EXPECT_EQ(MIDIController::indexOfMIDIDestinationForSourceWithUniqueID(999), -1);
}

TEST_F(MIDIControllerTest, AfterASetupChangeEventsNameTheSourcesCurrentIndex) {
    midi->addSource("Pad", 101);
    midi->addSource("Keys", 202);
    start();
    // Keys moves from index 1 to 0 and Knobs takes index 1. An index remembered from the first
    // connection would now name the wrong source, so the test turns each event's index back into a
    // unique ID.
    midi->removeSource(101);
    midi->addSource("Knobs", 303);
    QCoreApplication::processEvents(); // the reconnection runs on the main thread
    midi->inject(202, {bytes({0x90, 60, 100})});
    midi->inject(303, {bytes({0x90, 61, 100})});
    controller->MIDITimer();
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(MIDIController::uniqueIDOfMIDISourceAtIndex(qint64(received[0].sourceOrDestinationIndex)), 202);
    EXPECT_EQ(MIDIController::uniqueIDOfMIDISourceAtIndex(qint64(received[1].sourceOrDestinationIndex)), 303);
}

TEST_F(MIDIControllerTest, UnregisteredAndDestroyedClientsGetNothing) {
    midi->addSource("Pad", 101);
    start();
    int second = 0;
    auto other = std::make_unique<QObject>();
    controller->registerClient(other.get(), [&second](const MIDIEvent&) { ++second; });
    controller->unRegisterClient(&client);
    midi->inject(101, {bytes({0x90, 60, 100})});
    controller->MIDITimer();
    EXPECT_TRUE(received.isEmpty());
    EXPECT_EQ(second, 1);
    // This client is destroyed without being unregistered. Its handler must not run again, so
    // second stays at 1 after another message.
    other.reset();
    midi->inject(101, {bytes({0x90, 60, 100})});
    controller->MIDITimer();
    EXPECT_EQ(second, 1);
}

TEST_F(MIDIControllerTest, ClosingDisconnectsAndDisposesTheClient) {
    midi->addSource("Pad", 101);
    start();
    EXPECT_EQ(midi->openClientCount(), 1);
    controller.reset();
    EXPECT_EQ(midi->openClientCount(), 0);
    EXPECT_EQ(midi->inject(101, {bytes({0x90, 60, 100})}), 0);
}

TEST_F(MIDIControllerTest, WithoutAnALSASequencerTheProgramRunsWithoutMIDI) {
    if (QFile::exists(QStringLiteral("/dev/snd/seq")))
        GTEST_SKIP() << "this machine has an ALSA sequencer";
    // Replaces the virtual backend the fixture installed. TearDown() sets a virtual one again, so
    // nothing needs restoring here.
    platform::MIDISystem::setBackend(std::make_shared<platform::AlsaMIDIBackend>());
    EXPECT_EQ(start(), "Velmoria: No OS X MIDI input devices available.\n");
    EXPECT_FALSE(controller->isConnected());
    // The backend offers no destinations, so index 0 is out of range and the result is -1, unlike
    // the 0 for an existing destination without a connection.
    EXPECT_EQ(controller->sendMIDIEvent({MIDIEvent::ControlChange, 0, 0, 1, 2}), -1);
    controller->MIDITimer();
    EXPECT_TRUE(received.isEmpty());
}

} // namespace
