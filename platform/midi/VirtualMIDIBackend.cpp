/*
 * Plays a MIDI system in memory, with endpoints, sent messages and planned failures in one State
 * that the back end and its clients share under a single mutex. Sending appends to a record that
 * can be read back; inject and the endpoint changes collect the handlers concerned under the mutex
 * and call them on the caller's thread after releasing it. Handlers can therefore call back into
 * the client or the back end.
 */
#include "VirtualMIDIBackend.h"

#include <QHash>
#include <QStringList>

#include <map>

namespace platform {

class VirtualMIDIClient;

struct VirtualMIDIBackend::State {
    mutable std::mutex mutex;
    QList<MIDIEndpoint> sources;
    QList<MIDIEndpoint> destinations;
    QList<SentMessage> sent;
    // At most one planned status for each step.
    std::map<Step, int> failures;
    // Not owned: createClient enters each client and its destructor takes it out, both under the
    // mutex.
    QList<VirtualMIDIClient*> clients;
    // Names of clients and ports together, in order of creation; they stay after the client is
    // gone.
    QStringList names;

    // Under mutex.
    int takeFailure(Step step) {
        // A planned failure works once. After failNext(Step::Send, -5) the next send returns -5
        // and the one after it runs normally. A planned status of 0 is used up without effect.
        auto it = failures.find(step);
        if (it == failures.end())
            return 0;
        const int status = it->second;
        failures.erase(it);
        return status;
    }
};

namespace {
constexpr int invalidEndpointStatus = -10830;
constexpr int noPortStatus = -10831;
} // namespace

class VirtualMIDIClient : public MIDIClient {
public:
    explicit VirtualMIDIClient(std::shared_ptr<VirtualMIDIBackend::State> state) : mState(std::move(state)) {}
    ~VirtualMIDIClient() override {
        // Once this has the mutex, inject can no longer pick up the client. A handler collected
        // earlier is kept alive by its shared pointer and may still run.
        std::lock_guard lock(mState->mutex);
        mState->clients.removeAll(this);
    }

    int createInputPort(const QString& name, PacketHandler handler) override {
        std::lock_guard lock(mState->mutex);
        // Planned failures are taken first in each operation, before the state changes or the
        // arguments are checked.
        if (const int status = mState->takeFailure(VirtualMIDIBackend::Step::CreateInputPort))
            return status;
        mState->names << name;
        // Shared, so that a call in progress keeps its handler even if the client is destroyed or
        // given a new one.
        mHandler = std::make_shared<PacketHandler>(std::move(handler));
        return 0;
    }
    int createOutputPort(const QString& name) override {
        std::lock_guard lock(mState->mutex);
        if (const int status = mState->takeFailure(VirtualMIDIBackend::Step::CreateOutputPort))
            return status;
        mState->names << name;
        mHasOutputPort = true;
        return 0;
    }
    int connectSource(int sourceIndex, quintptr connectionReference) override {
        std::lock_guard lock(mState->mutex);
        if (const int status = mState->takeFailure(VirtualMIDIBackend::Step::ConnectSource))
            return status;
        if (!mHandler)
            return noPortStatus;
        if (sourceIndex < 0 || sourceIndex >= mState->sources.size())
            return invalidEndpointStatus;
        // Kept by unique ID and not by index, so the connection holds when other sources are added
        // or removed. Connecting again replaces the reference.
        mConnections[mState->sources.at(sourceIndex).uniqueID] = connectionReference;
        return 0;
    }
    void disconnectAllSources() override {
        std::lock_guard lock(mState->mutex);
        mConnections.clear();
    }
    int send(int destinationIndex, const QByteArray& message) override {
        std::lock_guard lock(mState->mutex);
        if (const int status = mState->takeFailure(VirtualMIDIBackend::Step::Send))
            return status;
        if (!mHasOutputPort)
            return noPortStatus;
        if (destinationIndex < 0 || destinationIndex >= mState->destinations.size())
            return invalidEndpointStatus;
        // Recorded with the destination's ID, which stays meaningful after the list changes.
        mState->sent.append({mState->destinations.at(destinationIndex).uniqueID, message});
        return 0;
    }
    void setSetupChangedHandler(std::function<void()> handler) override {
        std::lock_guard lock(mState->mutex);
        // An empty function is still wrapped in a non-null pointer, so callers test the function
        // as well as the pointer.
        mSetupChanged = std::make_shared<std::function<void()>>(std::move(handler));
    }

    // Under the state's mutex: what to call once it is released.
    std::shared_ptr<PacketHandler> handlerFor(qint32 sourceUniqueID, quintptr& reference) const {
        // reference is written only when a handler is returned.
        auto it = mConnections.find(sourceUniqueID);
        if (it == mConnections.end() || !mHandler)
            return nullptr;
        reference = it->second;
        return mHandler;
    }
    std::shared_ptr<std::function<void()>> setupChangedHandler() const { return mSetupChanged; }

private:
    std::shared_ptr<VirtualMIDIBackend::State> mState;
    std::shared_ptr<PacketHandler> mHandler;
    std::shared_ptr<std::function<void()>> mSetupChanged;
    std::map<qint32, quintptr> mConnections;
    bool mHasOutputPort = false;
};

VirtualMIDIBackend::VirtualMIDIBackend() : mState(std::make_shared<State>()) {}

VirtualMIDIBackend::~VirtualMIDIBackend() = default;

QList<MIDIEndpoint> VirtualMIDIBackend::sources() const {
    std::lock_guard lock(mState->mutex);
    return mState->sources;
}

QList<MIDIEndpoint> VirtualMIDIBackend::destinations() const {
    std::lock_guard lock(mState->mutex);
    return mState->destinations;
}

std::unique_ptr<MIDIClient> VirtualMIDIBackend::createClient(const QString& name, QString* error) {
    std::lock_guard lock(mState->mutex);
    // A refused client leaves no name and no entry behind.
    if (const int status = mState->takeFailure(Step::CreateClient)) {
        if (error)
            *error = QStringLiteral("virtual MIDI client refused (%1)").arg(status);
        return nullptr;
    }
    mState->names << name;
    auto client = std::make_unique<VirtualMIDIClient>(mState);
    mState->clients << client.get();
    return client;
}

namespace {
// Expects the lock held and returns with it released; callers must not touch the state afterwards.
// The handlers are copied out first, since a handler that called back under the mutex would block
// on itself.
void notifySetupChanged(VirtualMIDIBackend::State& state, std::unique_lock<std::mutex>& lock) {
    QList<std::shared_ptr<std::function<void()>>> handlers;
    for (const VirtualMIDIClient* client : std::as_const(state.clients))
        if (auto handler = client->setupChangedHandler())
            handlers << handler;
    lock.unlock();
    for (const auto& handler : handlers)
        if (*handler)
            (*handler)();
}

// Removes each endpoint with this ID, or nothing when there is none.
void removeEndpoint(QList<MIDIEndpoint>& list, qint32 uniqueID) {
    list.removeIf([uniqueID](const MIDIEndpoint& endpoint) { return endpoint.uniqueID == uniqueID; });
}
} // namespace

void VirtualMIDIBackend::addSource(const QString& name, qint32 uniqueID, const QString& deviceName) {
    std::unique_lock lock(mState->mutex);
    // An empty device name falls back to the endpoint's name. Widening a negative ID extends its
    // sign: -5 becomes the address 18446744073709551611.
    mState->sources.append({name, uniqueID, deviceName.isEmpty() ? name : deviceName, quint64(uniqueID)});
    notifySetupChanged(*mState, lock);
}

void VirtualMIDIBackend::addDestination(const QString& name, qint32 uniqueID, const QString& deviceName) {
    std::unique_lock lock(mState->mutex);
    mState->destinations.append(
        {name, uniqueID, deviceName.isEmpty() ? name : deviceName, quint64(uniqueID)});
    notifySetupChanged(*mState, lock);
}

void VirtualMIDIBackend::removeSource(qint32 uniqueID) {
    std::unique_lock lock(mState->mutex);
    // Connections to the source are left alone, and the handlers are called even if the ID was not
    // in the list.
    removeEndpoint(mState->sources, uniqueID);
    notifySetupChanged(*mState, lock);
}

void VirtualMIDIBackend::removeDestination(qint32 uniqueID) {
    std::unique_lock lock(mState->mutex);
    removeEndpoint(mState->destinations, uniqueID);
    notifySetupChanged(*mState, lock);
}

// Delivers all packets in one call to each client connected to this ID and returns the number of
// such clients. The connection alone counts: the source need not be in the list, and with no
// connected client the result is 0.
int VirtualMIDIBackend::inject(qint32 sourceUniqueID, const QList<QByteArray>& packets) {
    QList<std::pair<std::shared_ptr<MIDIClient::PacketHandler>, quintptr>> targets;
    {
        std::lock_guard lock(mState->mutex);
        for (const VirtualMIDIClient* client : std::as_const(mState->clients)) {
            quintptr reference = 0;
            if (auto handler = client->handlerFor(sourceUniqueID, reference))
                targets.append({handler, reference});
        }
    }
    // Runs without the mutex, so a handler may send or reconnect; such changes do not alter the
    // targets of this round.
    for (const auto& [handler, reference] : targets)
        if (*handler)
            (*handler)(packets, reference);
    return int(targets.size());
}

QList<VirtualMIDIBackend::SentMessage> VirtualMIDIBackend::sentMessages() const {
    // Returns a copy, which later sends do not change.
    std::lock_guard lock(mState->mutex);
    return mState->sent;
}

void VirtualMIDIBackend::clearSentMessages() {
    std::lock_guard lock(mState->mutex);
    mState->sent.clear();
}

void VirtualMIDIBackend::failNext(Step step, int status) {
    std::lock_guard lock(mState->mutex);
    // Planning the same step again before it is used replaces the earlier status.
    mState->failures[step] = status;
}

int VirtualMIDIBackend::openClientCount() const {
    std::lock_guard lock(mState->mutex);
    return int(mState->clients.size());
}

QStringList VirtualMIDIBackend::createdNames() const {
    std::lock_guard lock(mState->mutex);
    return mState->names;
}

} // namespace platform
