// One MIDI message as the application handles it: the type, the source it came from (or the destination it
// goes to) and the channel and two data bytes. A value; made on the MIDI thread, used on the main thread.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QtGlobal>

struct MIDIEvent {
    enum MessageType {
        None = 0,
        NoteOn = 1,
        NoteOff = 2,
        PolyphonicPressure = 3,
        ControlChange = 4,
        ProgramChange = 5,
        ChannelPressure = 6,
        PitchBend = 7,
    };

    int messageType = None;
    quint64 sourceOrDestinationIndex = 0;
    quint64 channel = 0;
    // Note or controller number.
    quint64 parameter1 = 0;
    // Velocity, pressure or value; without meaning for two-byte messages.
    quint64 parameter2 = 0;

    // The event of one short message; none for packets longer than 3 bytes or for system messages
    // (0xF0 and above). A first byte below 0x80 gives type None: running status is not resolved.
    static bool fromPacket(const QByteArray& packet, quint64 sourceIndex, MIDIEvent& event);

    bool operator==(const MIDIEvent&) const = default;
};

Q_DECLARE_METATYPE(MIDIEvent)
