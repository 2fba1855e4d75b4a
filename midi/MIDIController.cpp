#include "MIDIController.h"

#include "platform/midi/MIDIBackend.h"

#include <cstdio>

namespace {

QList<platform::MIDIEndpoint> sources() {
    return platform::MIDISystem::backend()->sources();
}

QList<platform::MIDIEndpoint> destinations() {
    return platform::MIDISystem::backend()->destinations();
}

// The connection failures are the program's standard-output lines.
void printLine(const char* text) {
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

MIDIController::MIDIController(const QString& applicationName, QObject* parent) : QObject(parent) {
    openMIDIConnection(applicationName);
}

MIDIController::~MIDIController() {
    closeMIDIConnection();
}

int MIDIController::numberOfMIDISources() {
    return int(sources().size());
}

int MIDIController::numberOfMIDIDestinations() {
    return int(destinations().size());
}

QString MIDIController::nameOfMIDISourceAtIndex(int index) {
    const auto list = sources();
    return index >= 0 && index < list.size() ? list.at(index).name : QString();
}

QString MIDIController::nameOfMIDIDestinationAtIndex(int index) {
    const auto list = destinations();
    return index >= 0 && index < list.size() ? list.at(index).name : QString();
}

qint32 MIDIController::uniqueIDOfMIDISourceAtIndex(qint64 index) {
    const auto list = sources();
    return index >= 0 && index < list.size() ? list.at(index).uniqueID : 0;
}

qint32 MIDIController::uniqueIDOfMIDIDestinationAtIndex(int index) {
    const auto list = destinations();
    return index >= 0 && index < list.size() ? list.at(index).uniqueID : 0;
}

int MIDIController::indexOfMIDISourceWithUniqueID(qint32 uniqueID) {
    const auto list = sources();
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i).uniqueID == uniqueID)
            return i;
    return -1;
}

int MIDIController::indexOfMIDIDestinationWithUniqueID(qint32 uniqueID) {
    const auto list = destinations();
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i).uniqueID == uniqueID)
            return i;
    return -1;
}

int MIDIController::indexOfMIDIDestinationForSourceWithUniqueID(qint32 uniqueID) {
    const auto sourceList = sources();
    const auto source = std::find_if(sourceList.begin(), sourceList.end(), [uniqueID](const auto& endpoint) {
        return endpoint.uniqueID == uniqueID;
    });
    if (source == sourceList.end())
        return -1;
    const auto list = destinations();
    const std::function<bool(const platform::MIDIEndpoint&)> tests[] = {
        [&](const auto& d) { return d.uniqueID == source->uniqueID; },
        [&](const auto& d) { return d.deviceName == source->deviceName && d.name == source->name; },
        [&](const auto& d) { return !source->deviceName.isEmpty() && d.deviceName == source->deviceName; },
    };
    for (const auto& test : tests)
        for (int i = 0; i < list.size(); ++i)
            if (test(list.at(i)))
                return i;
    return -1;
}

QStringList MIDIController::titlesForMIDISourcesPopUp() {
    QStringList titles{QStringLiteral("None")};
    for (const auto& source : sources())
        if (!source.name.isEmpty())
            titles << source.name;
    return titles;
}

void MIDIController::openMIDIConnection(const QString& applicationName) {
    auto backend = platform::MIDISystem::backend();
    if (backend->sources().isEmpty()) {
        printLine("Velmoria: No OS X MIDI input devices available.");
        return;
    }
    QString error;
    std::unique_ptr<platform::MIDIClient> client = backend->createClient(applicationName, &error);
    if (!client) {
        printLine("Velmoria: Error creating MIDI client object.");
        return;
    }
    const int inputStatus = client->createInputPort(
        applicationName, [this](const QList<QByteArray>& packets, quintptr reference) {
            receivedPackets(packets, quint64(reference));
        });
    if (inputStatus != 0) {
        printLine("Velmoria: OSX error creating MIDI input port.");
        return;
    }
    if (client->createOutputPort(applicationName) != 0) {
        printLine("Velmoria: OSX error creating MIDI output port.");
        return;
    }
    // Indices shift when a device comes or goes: connect again so that events name the right source.
    QPointer<MIDIController> self(this);
    client->setSetupChangedHandler([self] {
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self && self->mMIDIClient) {
                    self->mMIDIClient->disconnectAllSources();
                    self->connectSources();
                }
            },
            Qt::QueuedConnection);
    });
    mMIDIClient = std::move(client);
    connectSources();
}

void MIDIController::connectSources() {
    const int count = numberOfMIDISources();
    for (int i = 0; i < count; ++i)
        if (const int status = mMIDIClient->connectSource(i, quintptr(i)); status != 0) {
            std::printf("MIDIPortConnectSource error: %i\n", status);
            std::fflush(stdout);
        }
}

void MIDIController::closeMIDIConnection() {
    if (!mMIDIClient)
        return;
    mMIDIClient->disconnectAllSources();
    mMIDIClient.reset();
}

void MIDIController::registerClient(QObject* client, std::function<void(const MIDIEvent&)> handler) {
    mClients.append({QPointer<QObject>(client), std::move(handler)});
}

void MIDIController::unRegisterClient(QObject* client) {
    mClients.removeIf([client](const ClientInfo& info) { return info.client == client; });
}

void MIDIController::receivedNewMIDIEvent(int type, quint64 sourceIndex, quint64 channel, quint64 parameter1,
                                          quint64 parameter2) {
    bool wasEmpty = false;
    {
        std::lock_guard lock(mEventsLock);
        wasEmpty = mEvents.empty();
        mEvents.push_back(MIDIEvent{type, sourceIndex, channel, parameter1, parameter2});
    }
    // The first event of a burst asks the main thread for a drain; posted calls are also delivered inside
    // menus and modal dialogs, so events flow while they run, and nothing wakes while no event comes.
    if (wasEmpty)
        QMetaObject::invokeMethod(this, &MIDIController::MIDITimer, Qt::QueuedConnection);
}

void MIDIController::receivedPackets(const QList<QByteArray>& packets, quint64 sourceIndex) {
    for (const QByteArray& packet : packets) {
        MIDIEvent event;
        if (MIDIEvent::fromPacket(packet, sourceIndex, event))
            receivedNewMIDIEvent(event.messageType, event.sourceOrDestinationIndex, event.channel,
                                 event.parameter1, event.parameter2);
    }
}

void MIDIController::MIDITimer() {
    for (;;) {
        MIDIEvent event;
        {
            std::lock_guard lock(mEventsLock);
            if (mEvents.empty())
                return;
            event = mEvents.front();
            mEvents.pop_front();
        }
        processMIDIEvent(event);
    }
}

void MIDIController::processMIDIEvent(const MIDIEvent& event) {
    // A copy: a client may register or unregister while it handles the event.
    const QList<ClientInfo> clients = mClients;
    for (const ClientInfo& info : clients)
        if (info.client && info.handler)
            info.handler(event);
}

int MIDIController::sendMIDIEvent(const MIDIEvent& event) {
    if (event.sourceOrDestinationIndex >= quint64(numberOfMIDIDestinations()))
        return -1;
    if (event.messageType != MIDIEvent::ControlChange || !mMIDIClient)
        return 0;
    QByteArray bytes(3, '\0');
    bytes[0] = char(0xB0 | (event.channel & 0x0F));
    // Data bytes carry 7 bits: a larger value would read as a status byte.
    bytes[1] = char(event.parameter1 & 0x7F);
    bytes[2] = char(event.parameter2 & 0x7F);
    return mMIDIClient->send(int(event.sourceOrDestinationIndex), bytes);
}
