// The MIDI system over the ALSA sequencer: every exported readable port is a source and every writable one a
// destination; unique IDs are made from the client and port names, so they stay the same across runs. Each
// client is a sequencer client of its own with a reading thread (the MIDI thread). Without a sequencer (no
// /dev/snd/seq) it says so once in the system log and has no endpoints; clients cannot be made.
// Thread-safe.
#pragma once

#include "MIDIBackend.h"

namespace platform {

class AlsaMIDIBackend : public MIDIBackend {
public:
    AlsaMIDIBackend();
    ~AlsaMIDIBackend() override;

    QList<MIDIEndpoint> sources() const override;
    QList<MIDIEndpoint> destinations() const override;
    std::unique_ptr<MIDIClient> createClient(const QString& name, QString* error) override;

    // Opens the sequencer on first use; false (and the reason) when there is none.
    bool isAvailable(QString* error = nullptr) const;

    // The unique ID of a port named so; the n-th port with the same names (from 0) gets another.
    static qint32 uniqueIDForPort(const QString& clientName, const QString& portName, int occurrence = 0);

    struct Core;

private:
    std::shared_ptr<Core> mCore;
};

} // namespace platform
