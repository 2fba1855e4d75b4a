// A MIDI system in memory for tests: endpoints defined by the test, messages injected as if a controller sent
// them (delivered at once on the injecting thread), and every message a client sends captured. Steps can be
// made to fail. Thread-safe.
#pragma once

#include "MIDIBackend.h"

#include <mutex>

namespace platform {

class VirtualMIDIBackend : public MIDIBackend {
public:
    enum class Step { CreateClient, CreateInputPort, CreateOutputPort, ConnectSource, Send };
    struct SentMessage {
        qint32 destinationUniqueID = 0;
        QByteArray bytes;
    };

    VirtualMIDIBackend();
    ~VirtualMIDIBackend() override;

    QList<MIDIEndpoint> sources() const override;
    QList<MIDIEndpoint> destinations() const override;
    std::unique_ptr<MIDIClient> createClient(const QString& name, QString* error) override;

    // Each change calls the setup-changed handler of every open client.
    void addSource(const QString& name, qint32 uniqueID, const QString& deviceName = {});
    void addDestination(const QString& name, qint32 uniqueID, const QString& deviceName = {});
    void removeSource(qint32 uniqueID);
    void removeDestination(qint32 uniqueID);

    // Hands the packets to every input port connected to the source; returns how many ports got them.
    int inject(qint32 sourceUniqueID, const QList<QByteArray>& packets);
    QList<SentMessage> sentMessages() const;
    void clearSentMessages();
    // The next time the step runs it fails with the status.
    void failNext(Step step, int status);
    // Clients made and not yet closed.
    int openClientCount() const;
    // The names clients and ports were made with, in order.
    QStringList createdNames() const;

    struct State;

private:
    std::shared_ptr<State> mState;
};

} // namespace platform
