/*
 * Routes MIDI events between devices and the windows bound to them. An incoming event either
 * completes a pending learning, becoming a binding, or is matched by device, channel, type and
 * first parameter and delivered to the window of each match. In the other direction, a control
 * that changed reports here; its value goes out to the device and then to the other targets bound
 * to the same message. The dispatch depth joins the two paths: while an event is being delivered,
 * such reports still reach the device but start no further dispatch.
 */
#include "MIDIBindingDispatcher.h"

#include "midi/MIDIBindingList.h"
#include "midi/MIDIBindingTargets.h"
#include "midi/MIDIController.h"

#include <QMetaMethod>

#include <algorithm>

namespace {

bool isFrontDocumentType(int type) {
    return type == MIDIBinding::FrontPlaylistDocument || type == MIDIBinding::FrontPresetDocument;
}

bool isGivenDocumentType(int type) {
    return type == MIDIBinding::PlaylistDocument || type == MIDIBinding::PresetDocument;
}

// Raises the depth for the length of a scope and lowers it on every way out. It is a count rather
// than a flag, so that an inner dispatch ending does not make the outer one look finished.
struct DepthGuard {
    explicit DepthGuard(int& depth) : depth(depth) { ++depth; }
    ~DepthGuard() { --depth; }
    int& depth;
};

} // namespace

// Keeps the address of the list, not a copy, so the caller must keep the list alive until another
// one is set.
MIDIBindingDispatcher::MIDIBindingDispatcher(MIDIBindingList& bindings, const MIDIBindingTargets& targets)
    : mBindings(&bindings), mTargets(targets) {}

// May be called again while learning: the wait then moves to the new item, and the popover is
// closed and shown at its new place.
void MIDIBindingDispatcher::learnNewMIDIMappingInView(QWidget* view, const QRect& rect,
                                                      const QString& targetUniqueID,
                                                      const QString& itemUniqueID, int targetType) {
    mIsLearningMIDI = true;
    if (mLearnPresenter)
        mLearnPresenter->closeLearnPopover();
    mMIDITargetUniqueID = targetUniqueID;
    mMIDITargetItemUniqueID = itemUniqueID;
    if (mLearnPresenter)
        mLearnPresenter->showLearnPopover(view, rect, targetType);
}

// The pending IDs stay behind; clearing the flag is enough, since receivedMIDIEvent() looks at it
// first.
void MIDIBindingDispatcher::cancelMIDIAssignment() {
    mIsLearningMIDI = false;
    if (mLearnPresenter)
        mLearnPresenter->closeLearnPopover();
}

// The event that ends a learning is only bound, not performed, so the control does not act while
// it is being assigned.
void MIDIBindingDispatcher::receivedMIDIEvent(const MIDIEvent& event) {
    if (!mIsLearningMIDI) {
        performMIDIEvent(event, std::nullopt);
        return;
    }
    // Comes before the popover closes, because the user's choice of target type is read from the
    // presenter.
    learnMIDIEvent(event);
    if (mLearnPresenter)
        mLearnPresenter->closeLearnPopover();
    mIsLearningMIDI = false;
    if (mSave)
        mSave();
}

// Clears the bindings that the new one replaces, then adds it. Which ones go depends on the kind
// chosen; with no presenter the kind is PlaylistDocument.
void MIDIBindingDispatcher::learnMIDIEvent(const MIDIEvent& event) {
    const QString item = mMIDITargetItemUniqueID;
    const QString target = mMIDITargetUniqueID;
    const int kind = mLearnPresenter ? mLearnPresenter->chosenTargetType() : MIDIBinding::PlaylistDocument;
    // A list of its own, so deleting from the bindings inside the loop does not disturb the
    // iteration.
    const QList<MIDIBinding> existing = mBindings->bindingsWithTargetItemUniqueID(item);
    for (const MIDIBinding& binding : existing) {
        if (isFrontDocumentType(kind)) {
            // A front-document binding replaces this item's bindings to given documents, in every document.
            if (isGivenDocumentType(binding.bindingTargetType))
                mBindings->deleteBinding(binding);
        } else if (kind == MIDIBinding::OutputPanel || isGivenDocumentType(kind)) {
            // For a given document, only its own binding of the item is replaced: learning "1003"
            // for one document leaves the binding of "1003" in another. A front-document binding
            // found here does not trigger the removal.
            if (binding.bindingTargetUniqueID == target) {
                if (!isFrontDocumentType(binding.bindingTargetType))
                    mBindings->deleteBindingWithTargetUniqueID(target, item);
            } else if (kind == MIDIBinding::OutputPanel) {
                // For the output panel, a binding of the item under another target ID goes too,
                // matched by the item alone.
                mBindings->deleteBindingWithTargetItemUniqueID(item);
            }
        }
    }
    MIDIBinding binding;
    // The event carries only the index of its source; the binding keeps the unique ID, which
    // performing looks up.
    binding.MIDIDeviceUniqueID =
        MIDIController::uniqueIDOfMIDISourceAtIndex(qint64(event.sourceOrDestinationIndex));
    binding.MIDIDeviceName = MIDIController::nameOfMIDISourceAtIndex(int(event.sourceOrDestinationIndex));
    binding.MIDIChannel = int(event.channel);
    binding.MIDIMessageType = event.messageType;
    // The first parameter identifies the control. The second, its value, is not stored, so the
    // binding answers to every value.
    binding.MIDINoteOrControl = int(event.parameter1);
    binding.bindingType = MIDIBinding::LearnedBinding;
    binding.bindingTargetType = kind;
    binding.bindingTargetUniqueID = target;
    binding.bindingTargetItemUniqueID = item;
    binding.bindingLabel = QStringLiteral("");
    mBindings->addBinding(binding);
}

void MIDIBindingDispatcher::performMIDIEvent(const MIDIEvent& event,
                                             const std::optional<QString>& exceptBindingTargetUniqueID) {
    performMIDIEventFromDevice(
        MIDIController::uniqueIDOfMIDISourceAtIndex(qint64(event.sourceOrDestinationIndex)), event,
        exceptBindingTargetUniqueID);
}

// The exception is empty for events from a device, which go to all matches. For feedback it holds
// the ID of the target that made the change, so that its own action is not sent back to it.
void MIDIBindingDispatcher::performMIDIEventFromDevice(qint32 deviceUniqueID, const MIDIEvent& event,
                                                       const std::optional<QString>& except) {
    DepthGuard depth(mDispatchDepth);
    // Held as a separate list, so a window that changes the bindings while handling the event does
    // not upset the loop.
    const QList<MIDIBinding> bound = mBindings->bindingsWithDeviceUniqueID(
        deviceUniqueID, int(event.channel), event.messageType, int(event.parameter1));
    for (const MIDIBinding& binding : bound) {
        if (binding.bindingType != MIDIBinding::LearnedBinding)
            continue;
        QObject* controller = nullptr;
        switch (binding.bindingTargetType) {
        case MIDIBinding::OutputPanel:
            // The output monitor's own feedback (its target ID is empty) does not come back to it.
            if (except && *except == binding.bindingTargetUniqueID)
                continue;
            controller = mTargets.outputMonitoringWindowController();
            break;
        case MIDIBinding::FrontPlaylistDocument:
        case MIDIBinding::FrontPresetDocument:
            // Feedback skips front-document bindings whatever ID it carries, since they are
            // resolved by window order and not by that ID.
            if (except)
                continue;
            controller = mTargets.frontDocumentWindowController();
            break;
        case MIDIBinding::PlaylistDocument:
        case MIDIBinding::PresetDocument:
            if (except && *except == binding.bindingTargetUniqueID)
                continue;
            // No window for this ID gives a null controller, which the delivery below ignores.
            controller = mTargets.windowControllerOfDocumentWithUniqueID(binding.bindingTargetUniqueID);
            break;
        // Covers type 0 as well, the value a stored binding gets when its target type is missing.
        default:
            continue;
        }
        deliverMIDIEvent(controller, event, binding.bindingTargetItemUniqueID);
    }
}

// A single front-document binding of the item is enough to return all of the item's bindings,
// whatever their target. Otherwise the list is narrowed to the given target.
QList<MIDIBinding> MIDIBindingDispatcher::feedbackBindings(const QString& itemUniqueID,
                                                           const QString& targetUniqueID) const {
    QList<MIDIBinding> list = mBindings->bindingsWithTargetItemUniqueID(itemUniqueID);
    if (std::none_of(list.begin(), list.end(),
                     [](const MIDIBinding& b) { return isFrontDocumentType(b.bindingTargetType); }))
        list = mBindings->bindingsWithTargetUniqueID(targetUniqueID, itemUniqueID);
    return list;
}

void MIDIBindingDispatcher::sendActionWidthMIDIBindingUniqueID(const QString& itemUniqueID,
                                                               const QString& targetUniqueID, float value) {
    const QList<MIDIBinding> list = feedbackBindings(itemUniqueID, targetUniqueID);
    if (list.isEmpty())
        return;
    // Only the first binding gets the feedback, even when the item has several.
    const MIDIBinding& binding = list.first();
    MIDIEvent event;
    // An unset channel is -1, which would wrap to a huge number in the unsigned field, so it is
    // raised to 0.
    event.channel = quint64(std::max(binding.MIDIChannel, 0));
    event.messageType = binding.MIDIMessageType;
    // The product is cut, not rounded: 0.5 gives 63.5 and so 63, while 1.0 and anything above give
    // 127.
    event.parameter1 = quint64(std::max(binding.MIDINoteOrControl, 0));
    // A control change carries 0 to 127.
    event.parameter2 = quint64(std::clamp(value, 0.0f, 1.0f) * 127.0f);
    if (mMIDIController) {
        const int destination =
            MIDIController::indexOfMIDIDestinationForSourceWithUniqueID(binding.MIDIDeviceUniqueID);
        // A device with no matching destination gets nothing, but the other targets are still told
        // below.
        if (destination >= 0) {
            // A copy, because the same index field means the destination here and the source in
            // the dispatch that follows.
            MIDIEvent outgoing = event;
            outgoing.sourceOrDestinationIndex = quint64(destination);
            mMIDIController->sendMIDIEvent(outgoing);
        }
    }
    // Windows acting on a dispatched event report back here: the dispatch already reaches every target.
    if (mIsLearningMIDI || mDispatchDepth > 0)
        return;
    const int source = MIDIController::indexOfMIDISourceWithUniqueID(binding.MIDIDeviceUniqueID);
    // A source that is not found becomes index 0. The match does not depend on it, as the
    // binding's own device ID is passed along.
    event.sourceOrDestinationIndex = quint64(std::max(source, 0));
    // An empty target ID still counts as an exception, which is how the output panel is kept from
    // hearing itself.
    performMIDIEventFromDevice(binding.MIDIDeviceUniqueID, event, targetUniqueID);
}

// The binding only decides whether the device gets the event, which goes out unchanged. The local
// dispatch runs even without one, and finds the device from the event's own source index.
void MIDIBindingDispatcher::sendMIDIEvent(const MIDIEvent& event, const QString& targetUniqueID,
                                          const QString& itemUniqueID) {
    if (!feedbackBindings(itemUniqueID, targetUniqueID).isEmpty() && mMIDIController)
        mMIDIController->sendMIDIEvent(event);
    if (!mIsLearningMIDI && mDispatchDepth == 0)
        performMIDIEvent(event, targetUniqueID);
}

// Calls the window by method signature, so targets need no common base class; the strings must
// match the declared methods exactly. The direct connection finishes the call before returning, so
// reports the window makes meanwhile still see the raised depth. Returns false without a window,
// without either method, or when the call fails.
bool MIDIBindingDispatcher::deliverMIDIEvent(QObject* windowController, const MIDIEvent& event,
                                             const QString& itemUniqueID) {
    if (!windowController)
        return false;
    const QMetaObject* meta = windowController->metaObject();
    int index = meta->indexOfMethod("receiveMIDIEvent(MIDIEvent,QString)");
    if (index >= 0)
        return meta->method(index).invoke(windowController, Qt::DirectConnection, Q_ARG(MIDIEvent, event),
                                          Q_ARG(QString, itemUniqueID));
    // Windows that need only the value byte.
    index = meta->indexOfMethod("receiveMIDIEventForItemWithUniqueID(QString,int)");
    // The mask keeps seven bits, so the value passed is 0 to 127: 200 would arrive as 72.
    if (index >= 0)
        return meta->method(index).invoke(windowController, Qt::DirectConnection,
                                          Q_ARG(QString, itemUniqueID),
                                          Q_ARG(int, int(event.parameter2 & 0x7F)));
    return false;
}
