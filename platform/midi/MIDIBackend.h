// The MIDI system as the application sees it: source and destination lists with names and unique IDs, and
// clients with one input port (connected to sources) and one output port. Back ends: the ALSA sequencer and a
// virtual one for tests. Endpoint lists may be read from any thread; a client's packet handler and its
// setup-changed handler run on the back end's MIDI thread (the caller's thread for the virtual back end).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace platform {

struct MIDIEndpoint {
    QString name;
    // Stable across runs for the same device and port; never 0 or -1.
    qint32 uniqueID = 0;
    // The device the endpoint belongs to: a source and a destination of one controller share it.
    QString deviceName;
    // Where the back end finds the endpoint; meaningless to callers.
    quint64 address = 0;
};

class MIDIClient {
public:
    // One call per group of messages, each message a packet of raw bytes, with the reference its source was
    // connected with.
    using PacketHandler = std::function<void(const QList<QByteArray>& packets, quintptr connectionReference)>;

    // Closes the ports and the client.
    virtual ~MIDIClient() = default;

    // Each returns 0 or a negative error status.
    virtual int createInputPort(const QString& name, PacketHandler handler) = 0;
    virtual int createOutputPort(const QString& name) = 0;
    virtual int connectSource(int sourceIndex, quintptr connectionReference) = 0;
    virtual void disconnectAllSources() = 0;
    // Sends one message to the destination now.
    virtual int send(int destinationIndex, const QByteArray& message) = 0;

    // Called when sources or destinations come or go.
    virtual void setSetupChangedHandler(std::function<void()> handler) = 0;
};

class MIDIBackend {
public:
    virtual ~MIDIBackend() = default;

    virtual QList<MIDIEndpoint> sources() const = 0;
    virtual QList<MIDIEndpoint> destinations() const = 0;
    // None (with the reason in error) when the MIDI system cannot be reached.
    virtual std::unique_ptr<MIDIClient> createClient(const QString& name, QString* error) = 0;
};

// The back end in use, process-wide: ALSA unless VELMORIA_MIDI_BACKEND=virtual or a test installed another.
class MIDISystem {
public:
    static std::shared_ptr<MIDIBackend> backend();
    static void setBackend(std::shared_ptr<MIDIBackend> backend);
};

} // namespace platform
