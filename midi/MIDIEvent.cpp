#include "MIDIEvent.h"

bool MIDIEvent::fromPacket(const QByteArray& packet, quint64 sourceIndex, MIDIEvent& event) {
    if (packet.isEmpty() || packet.size() > 3)
        return false;
    const quint8 status = quint8(packet.at(0));
    if (status >= 0xF0)
        return false;
    const quint64 data1 = packet.size() > 1 ? quint8(packet.at(1)) : 0;
    const quint64 data2 = packet.size() > 2 ? quint8(packet.at(2)) : 0;
    int type = None;
    switch (status & 0xF0) {
    case 0x80:
        type = NoteOff;
        break;
    case 0x90:
        type = data2 == 0 ? NoteOff : NoteOn;
        break;
    case 0xA0:
        type = PolyphonicPressure;
        break;
    case 0xB0:
        type = ControlChange;
        break;
    case 0xC0:
        type = ProgramChange;
        break;
    case 0xD0:
        type = ChannelPressure;
        break;
    case 0xE0:
        type = PitchBend;
        break;
    default:
        break;
    }
    event = MIDIEvent{type, sourceIndex, quint64(status & 0x0F), data1, data2};
    return true;
}
