/*
 * Lists ports through one shared sequencer handle and gives each client a handle of its own, so
 * listing and MIDI traffic do not wait for each other. Core is shared by the back end and its
 * clients; it also keeps the client numbers whose ports the lists leave out. Input runs on a
 * client's thread: readLoop waits, readPending decodes the events under the locks and calls the
 * handlers after releasing them. Where both client mutexes are needed, mSequencerMutex is taken
 * before mHandlersMutex.
 */
#include "AlsaMIDIBackend.h"

#include "platform/SystemLog.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QHash>
#include <QSet>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace {

// Packs client and port into one number that can serve as a map key: client 128, port 1 gives 128
// * 65536 + 1 = 8388609. clientOf and portOf take it apart again.
quint64 addressOf(int client, int port) {
    return (quint64(quint32(client)) << 16) | quint64(quint32(port) & 0xFFFF);
}
int clientOf(quint64 address) {
    return int(address >> 16);
}
int portOf(quint64 address) {
    return int(address & 0xFFFF);
}

QString errorText(int status) {
    return QString::fromLocal8Bit(snd_strerror(status));
}

// Subscription events of the announce port are not counted, so connecting a source is not taken
// for a change of the port lists.
bool isAnnouncement(const snd_seq_event_t& event) {
    switch (event.type) {
    case SND_SEQ_EVENT_CLIENT_START:
    case SND_SEQ_EVENT_CLIENT_EXIT:
    case SND_SEQ_EVENT_CLIENT_CHANGE:
    case SND_SEQ_EVENT_PORT_START:
    case SND_SEQ_EVENT_PORT_EXIT:
    case SND_SEQ_EVENT_PORT_CHANGE:
        return true;
    default:
        return false;
    }
}

} // namespace

// The handle that lists the ports, and which clients are our own (left out of the lists).
struct AlsaMIDIBackend::Core {
    // Mutable, like the three fields below, because the const listing methods lock it and open the
    // handle on first use.
    mutable std::mutex mutex;
    mutable snd_seq_t* sequencer = nullptr;
    // Set by the first attempt whether it succeeds or fails, so a failure is neither retried nor
    // logged again.
    mutable bool opened = false;
    mutable QString openError;
    // Client numbers entered by each AlsaMIDIClient for its lifetime; guarded by mutex.
    QSet<int> ownClients;

    // Under mutex.
    bool open() const {
        if (opened)
            return sequencer != nullptr;
        opened = true;
        const int status = snd_seq_open(&sequencer, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
        if (status < 0) {
            sequencer = nullptr;
            openError = errorText(status);
            SystemLog::write(
                QStringLiteral("MIDI: the ALSA sequencer cannot be opened (%1); the program runs "
                               "without MIDI.")
                    .arg(openError));
            return false;
        }
        snd_seq_set_client_name(sequencer, "VelmoriaOmbrel port list");
        return true;
    }

    // Returns the ports that have all the given capabilities, in the order the sequencer names
    // them. Callers use positions in this list as source and destination indices, so the order and
    // the filters must be the same for every use.
    QList<MIDIEndpoint> endpoints(unsigned int capabilities) const {
        std::lock_guard lock(mutex);
        QList<MIDIEndpoint> list;
        if (!open())
            return list;
        const int self = snd_seq_client_id(sequencer);
        snd_seq_client_info_t* clientInfo = nullptr;
        snd_seq_port_info_t* portInfo = nullptr;
        // Both info records live on this function's stack and need no free.
        snd_seq_client_info_alloca(&clientInfo);
        snd_seq_port_info_alloca(&portInfo);
        QHash<QString, int> occurrences;
        // The query looks for the next number above the one set, so -1 starts before client 0; the
        // port query below starts the same way.
        snd_seq_client_info_set_client(clientInfo, -1);
        while (snd_seq_query_next_client(sequencer, clientInfo) >= 0) {
            const int client = snd_seq_client_info_get_client(clientInfo);
            if (client == SND_SEQ_CLIENT_SYSTEM || client == self || ownClients.contains(client))
                continue;
            const QString clientName = QString::fromUtf8(snd_seq_client_info_get_name(clientInfo));
            snd_seq_port_info_set_client(portInfo, client);
            snd_seq_port_info_set_port(portInfo, -1);
            while (snd_seq_query_next_port(sequencer, portInfo) >= 0) {
                const unsigned int caps = snd_seq_port_info_get_capability(portInfo);
                if ((caps & capabilities) != capabilities || (caps & SND_SEQ_PORT_CAP_NO_EXPORT))
                    continue;
                const QString portName = QString::fromUtf8(snd_seq_port_info_get_name(portInfo));
                const QString key = clientName + QLatin1Char(':') + portName;
                // Ports with equal names are told apart by their order. Two controllers that both
                // show "Pad:MIDI 1" get occurrences 0 and 1 and so different IDs. Ports skipped
                // above take no number.
                const int occurrence = occurrences.value(key);
                occurrences[key] = occurrence + 1;
                list.append({portName, uniqueIDForPort(clientName, portName, occurrence), clientName,
                             addressOf(client, snd_seq_port_info_get_port(portInfo))});
            }
        }
        return list;
    }
};

namespace {

// One sequencer client with at most one input and one output port. It owns the handle it is given
// and closes it in the destructor.
class AlsaMIDIClient : public MIDIClient {
public:
    AlsaMIDIClient(std::shared_ptr<AlsaMIDIBackend::Core> core, snd_seq_t* sequencer, QString name)
        : mCore(std::move(core)), mSequencer(sequencer), mName(std::move(name)) {
        // The number is registered before a port can be created, so the program's own ports do not
        // show up in its lists.
        mClientID = snd_seq_client_id(mSequencer);
        std::lock_guard lock(mCore->mutex);
        mCore->ownClients.insert(mClientID);
    }

    // Must not run on the MIDI thread, for instance from a handler, because it joins that thread.
    // The thread is ended before the descriptor, the handle and the decoder it uses are released.
    ~AlsaMIDIClient() override {
        if (mThread.joinable()) {
            // Adding 1 to the eventfd counter makes it readable, which ends the wait in readLoop.
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(mWakeDescriptor, &one, sizeof one);
            mThread.join();
        }
        if (mWakeDescriptor >= 0)
            ::close(mWakeDescriptor);
        snd_seq_close(mSequencer);
        if (mDecoder)
            snd_midi_event_free(mDecoder);
        if (mEncoder)
            snd_midi_event_free(mEncoder);
        // The number is removed only after the handle is closed. The sequencer may give it to
        // another program later, whose ports must then be listed.
        std::lock_guard lock(mCore->mutex);
        mCore->ownClients.remove(mClientID);
    }

    int createInputPort(const QString& name, PacketHandler handler) override {
        std::lock_guard lock(mSequencerMutex);
        if (mInputPort >= 0)
            return -EBUSY;
        // Capabilities are seen from the other clients: they write to our input port, and they
        // read from our output port.
        const int port = snd_seq_create_simple_port(
            mSequencer, name.toUtf8().constData(), SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (port < 0)
            return port;
        int status = snd_midi_event_new(256, &mDecoder);
        if (status < 0)
            return status;
        // Every message whole, with its status byte.
        snd_midi_event_no_status(mDecoder, 1);
        // Lets the destructor break into a poll that has no timeout.
        mWakeDescriptor = eventfd(0, EFD_CLOEXEC);
        if (mWakeDescriptor < 0)
            return -errno;
        mInputPort = port;
        {
            std::lock_guard handlers(mHandlersMutex);
            mPacketHandler = std::move(handler);
        }
        // Ports coming and going are announced here.
        status =
            snd_seq_connect_from(mSequencer, mInputPort, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
        // Not fatal: input from connected sources still works, but the setup-changed handler is
        // not called.
        if (status < 0)
            SystemLog::write(
                QStringLiteral("MIDI: no announcements of new ports (%1)").arg(errorText(status)));
        // Started last, when decoder, wake descriptor and handler are in place. The mutex is still
        // held, so readLoop waits at its first lock until this method returns.
        mThread = std::thread([this] { readLoop(); });
        return 0;
    }

    int createOutputPort(const QString& name) override {
        std::lock_guard lock(mSequencerMutex);
        if (mOutputPort >= 0)
            return -EBUSY;
        const int port = snd_seq_create_simple_port(
            mSequencer, name.toUtf8().constData(), SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (port < 0)
            return port;
        const int status = snd_midi_event_new(256, &mEncoder);
        if (status < 0)
            return status;
        mOutputPort = port;
        return 0;
    }

    // The index is looked up in a list made now, so it must come from a source list that still
    // matches the present ports.
    int connectSource(int sourceIndex, quintptr connectionReference) override {
        // Listed before mSequencerMutex is taken; the listing uses Core's handle and Core's mutex.
        const QList<MIDIEndpoint> sources =
            mCore->endpoints(SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ);
        if (sourceIndex < 0 || sourceIndex >= sources.size())
            return -ENOENT;
        const quint64 address = sources.at(sourceIndex).address;
        std::lock_guard lock(mSequencerMutex);
        if (mInputPort < 0)
            return -EBADF;
        const int status = snd_seq_connect_from(mSequencer, mInputPort, clientOf(address), portOf(address));
        // -EBUSY means that the subscription already exists; the call then just replaces the
        // reference.
        if (status < 0 && status != -EBUSY)
            return status;
        std::lock_guard handlers(mHandlersMutex);
        // mSequencerMutex is still held, so readPending cannot fetch an event of this source
        // before its reference is stored.
        mConnections[address] = connectionReference;
        return 0;
    }

    void disconnectAllSources() override {
        std::lock_guard lock(mSequencerMutex);
        std::map<quint64, quintptr> connections;
        {
            // Emptying the map first makes readPending drop events of these sources that are
            // already queued. The subscription to the announce port is not in the map and
            // therefore stays.
            std::lock_guard handlers(mHandlersMutex);
            connections.swap(mConnections);
        }
        // Results are ignored, as a source may have vanished by itself. With no connections the
        // loop does not run, so a missing input port does no harm.
        for (const auto& [address, reference] : connections)
            snd_seq_disconnect_from(mSequencer, mInputPort, clientOf(address), portOf(address));
    }

    int send(int destinationIndex, const QByteArray& message) override {
        const QList<MIDIEndpoint> destinations =
            mCore->endpoints(SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
        if (destinationIndex < 0 || destinationIndex >= destinations.size())
            return -ENOENT;
        const quint64 address = destinations.at(destinationIndex).address;
        std::lock_guard lock(mSequencerMutex);
        if (mOutputPort < 0 || !mEncoder)
            return -EBADF;
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        // Forgets any incomplete message left by an earlier call, which would otherwise be joined
        // to this one.
        snd_midi_event_reset_encode(mEncoder);
        // Encoding stops at the first complete event, so message must hold exactly one MIDI
        // message.
        const long used = snd_midi_event_encode(
            mEncoder, reinterpret_cast<const unsigned char*>(message.constData()), message.size(), &event);
        if (used < 0)
            return int(used);
        // The bytes made no complete event: an empty message, or a note-on such as 90 3C without
        // its velocity.
        if (event.type == SND_SEQ_EVENT_NONE)
            return -EINVAL;
        snd_seq_ev_set_source(&event, mOutputPort);
        snd_seq_ev_set_dest(&event, clientOf(address), portOf(address));
        // Delivered without a queue or a timestamp. A SysEx event points into the encoder's
        // buffer, so the mutex has to be held until the output call returns.
        snd_seq_ev_set_direct(&event);
        const int status = snd_seq_event_output_direct(mSequencer, &event);
        // Success is a byte count in ALSA but 0 in this interface.
        return status < 0 ? status : 0;
    }

    void setSetupChangedHandler(std::function<void()> handler) override {
        // readPending works on a copy, so the previous handler may still be finishing on the MIDI
        // thread when this returns.
        std::lock_guard handlers(mHandlersMutex);
        mSetupChanged = std::move(handler);
    }

private:
    void readLoop() {
        std::vector<pollfd> descriptors;
        {
            std::lock_guard lock(mSequencerMutex);
            const int count = snd_seq_poll_descriptors_count(mSequencer, POLLIN);
            // Slot 0 is the wake descriptor; the sequencer's own descriptors follow from slot 1.
            descriptors.resize(size_t(count) + 1);
            snd_seq_poll_descriptors(mSequencer, descriptors.data() + 1, unsigned(count), POLLIN);
        }
        descriptors[0] = {mWakeDescriptor, POLLIN, 0};
        for (;;) {
            if (::poll(descriptors.data(), descriptors.size(), -1) < 0) {
                // A signal interrupted the wait; nothing is wrong with the descriptors.
                if (errno == EINTR)
                    continue;
                SystemLog::write(QStringLiteral("MIDI: the input thread stops (%1)")
                                     .arg(QString::fromLocal8Bit(strerror(errno))));
                return;
            }
            // Tested before the sequencer is read, so a client being destroyed delivers no further
            // input.
            if (descriptors[0].revents)
                return;
            readPending();
        }
    }

    // Empties the input queue in one go: packets and the setup flag are collected under the locks
    // and handed out afterwards. Several announcements in one round lead to a single setup call.
    void readPending() {
        QList<std::pair<QByteArray, quintptr>> packets;
        bool setupChanged = false;
        {
            std::lock_guard lock(mSequencerMutex);
            snd_seq_event_t* event = nullptr;
            for (;;) {
                // The handle is non-blocking, so an empty queue gives an error status and ends the
                // loop instead of stalling with the mutex held.
                const int status = snd_seq_event_input(mSequencer, &event);
                if (status == -ENOSPC) // input overrun: what was lost is lost, carry on
                    continue;
                if (status < 0 || !event)
                    break;
                // Events of the system client never become packets; those that tell of clients or
                // ports set the flag.
                if (event->source.client == SND_SEQ_CLIENT_SYSTEM || isAnnouncement(*event)) {
                    setupChanged = setupChanged || isAnnouncement(*event);
                    continue;
                }
                unsigned char bytes[256];
                snd_midi_event_reset_decode(mDecoder);
                const long length = snd_midi_event_decode(mDecoder, bytes, sizeof bytes, event);
                // Sequencer events without a MIDI byte form have no length and are passed over.
                if (length <= 0)
                    continue;
                std::lock_guard handlers(mHandlersMutex);
                auto it = mConnections.find(addressOf(event->source.client, event->source.port));
                // Other programs can subscribe a port to ours; input that did not come through
                // connectSource has no reference and is dropped.
                if (it == mConnections.end())
                    continue;
                packets.append({QByteArray(reinterpret_cast<const char*>(bytes), int(length)), it->second});
            }
        }
        // Copied so that the handlers run with no lock held. They may then call send or
        // connectSource, whose non-recursive mutexes would otherwise deadlock.
        PacketHandler packetHandler;
        std::function<void()> setupHandler;
        {
            std::lock_guard handlers(mHandlersMutex);
            packetHandler = mPacketHandler;
            setupHandler = mSetupChanged;
        }
        // Each sequencer event is passed on as a list of one message, in order of arrival and
        // ahead of any setup change.
        if (packetHandler)
            for (const auto& [bytes, reference] : packets)
                packetHandler({bytes}, reference);
        if (setupChanged && setupHandler)
            setupHandler();
    }

    // Shared, so the mutex and the list of own clients outlive the back end if a client does.
    std::shared_ptr<AlsaMIDIBackend::Core> mCore;
    snd_seq_t* mSequencer;
    QString mName;
    int mClientID = -1;
    int mInputPort = -1;
    int mOutputPort = -1;
    int mWakeDescriptor = -1;
    snd_midi_event_t* mDecoder = nullptr;
    snd_midi_event_t* mEncoder = nullptr;
    // Guards every use of mSequencer, so that the thread and the callers never use it at once.
    std::mutex mSequencerMutex;
    // Guards the handlers and the connections.
    std::mutex mHandlersMutex;
    PacketHandler mPacketHandler;
    std::function<void()> mSetupChanged;
    // From source address to the caller's reference; it also decides which sources are heard.
    std::map<quint64, quintptr> mConnections;
    // Runs only once an input port exists, so the destructor tests joinable for clients that
    // merely send.
    std::thread mThread;
};

} // namespace

AlsaMIDIBackend::AlsaMIDIBackend() : mCore(std::make_shared<Core>()) {}

AlsaMIDIBackend::~AlsaMIDIBackend() {
    std::lock_guard lock(mCore->mutex);
    if (mCore->sequencer)
        snd_seq_close(mCore->sequencer);
    // Core may live on in clients. With opened still set and the handle null, their listings come
    // out empty, and connectSource and send return -ENOENT.
    mCore->sequencer = nullptr;
}

bool AlsaMIDIBackend::isAvailable(QString* error) const {
    std::lock_guard lock(mCore->mutex);
    const bool available = mCore->open();
    // The stored text is given on each call, although the opening was tried just once.
    if (!available && error)
        *error = mCore->openError;
    return available;
}

QList<MIDIEndpoint> AlsaMIDIBackend::sources() const {
    return mCore->endpoints(SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ);
}

QList<MIDIEndpoint> AlsaMIDIBackend::destinations() const {
    return mCore->endpoints(SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
}

std::unique_ptr<MIDIClient> AlsaMIDIBackend::createClient(const QString& name, QString* error) {
    QString reason;
    // Decided by the shared handle: once its opening has failed, clients are refused without
    // another attempt.
    if (!isAvailable(&reason)) {
        if (error)
            *error = reason;
        return nullptr;
    }
    snd_seq_t* sequencer = nullptr;
    // Non-blocking is required here, as readPending reads until the queue reports that it is
    // empty.
    const int status = snd_seq_open(&sequencer, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    if (status < 0) {
        if (error)
            *error = errorText(status);
        return nullptr;
    }
    snd_seq_set_client_name(sequencer, name.toUtf8().constData());
    return std::make_unique<AlsaMIDIClient>(mCore, sequencer, name);
}

qint32 AlsaMIDIBackend::uniqueIDForPort(const QString& clientName, const QString& portName, int occurrence) {
    QByteArray key = (clientName + QLatin1Char(':') + portName).toUtf8();
    // The first port keeps its plain names and later ones get a suffix from 2 up: "Pad:MIDI 1",
    // then "Pad:MIDI 1#2".
    if (occurrence > 0)
        key += '#' + QByteArray::number(occurrence + 1);
    // FNV-1a: the same names give the same ID in every run and on every machine.
    quint32 hash = 2166136261u;
    for (const char byte : std::as_const(key)) {
        // Through quint8, because a UTF-8 byte from 0x80 up may be a negative char and would
        // spread ones over the upper 24 bits, making the ID depend on the platform.
        hash ^= quint8(byte);
        hash *= 16777619u;
    }
    // Hashes from 0x80000000 up become negative, so a negative ID is valid.
    qint32 id = qint32(hash);
    // 0 and -1 mean "none" and "unknown" to the callers.
    if (id == 0 || id == -1)
        id = 1;
    return id;
}

} // namespace platform
