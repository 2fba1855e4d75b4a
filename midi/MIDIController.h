// The application's one MIDI client: an input port connected to every source present at start, an output
// port for feedback, and a queue of incoming events drained to the registered clients on the main thread as
// soon as the first event of a burst arrives. Endpoints are listed through the class methods. Made, used and
// released on the main thread; the back end's MIDI thread only appends to the queue.
#pragma once

#include "midi/MIDIEvent.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {
class MIDIClient;
}

class MIDIController : public QObject {
    Q_OBJECT
public:
    explicit MIDIController(const QString& applicationName, QObject* parent = nullptr);
    ~MIDIController() override;

    static int numberOfMIDISources();
    static int numberOfMIDIDestinations();
    // Empty for an index out of range.
    static QString nameOfMIDISourceAtIndex(int index);
    static QString nameOfMIDIDestinationAtIndex(int index);
    // 0 for an index out of range.
    static qint32 uniqueIDOfMIDISourceAtIndex(qint64 index);
    static qint32 uniqueIDOfMIDIDestinationAtIndex(int index);
    // -1 when no endpoint has the ID.
    static int indexOfMIDISourceWithUniqueID(qint32 uniqueID);
    static int indexOfMIDIDestinationWithUniqueID(qint32 uniqueID);
    // Where feedback for a source goes: the destination of the same port, else one of the same name, else the
    // first of the same device; -1 when the device has none.
    static int indexOfMIDIDestinationForSourceWithUniqueID(qint32 uniqueID);
    // "None", then the names of the sources that have one.
    static QStringList titlesForMIDISourcesPopUp();

    // Not retained: a destroyed client is skipped.
    void registerClient(QObject* client, std::function<void(const MIDIEvent&)> handler);
    void unRegisterClient(QObject* client);

    // Any thread.
    void receivedNewMIDIEvent(int type, quint64 sourceIndex, quint64 channel, quint64 parameter1,
                              quint64 parameter2);
    // The packets of one read, in order; any thread.
    void receivedPackets(const QList<QByteArray>& packets, quint64 sourceIndex);
    // Delivers every queued event in arrival order.
    void MIDITimer();
    void processMIDIEvent(const MIDIEvent& event);
    // Only control changes are sent: the status, 0 when nothing is sent, -1 when there is no destination.
    int sendMIDIEvent(const MIDIEvent& event);

    bool isConnected() const { return mMIDIClient != nullptr; }
    void closeMIDIConnection();

private:
    struct ClientInfo {
        QPointer<QObject> client;
        std::function<void(const MIDIEvent&)> handler;
    };

    void openMIDIConnection(const QString& applicationName);
    void connectSources();

    QList<ClientInfo> mClients;
    std::deque<MIDIEvent> mEvents;
    std::unique_ptr<platform::MIDIClient> mMIDIClient;
    std::mutex mEventsLock;
};
