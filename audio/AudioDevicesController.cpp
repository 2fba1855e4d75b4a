/*
 * Keeps one flat list of input and output entries, from which the look-ups and pop-up menus are
 * answered; the default devices' IDs are asked of the system at each call. The constructor takes a
 * first inventory and then registers for changes. A change queues another inventory on the
 * controller's thread, which edits the list in place and posts a notification if an entry came or
 * went. Look-ups return shared entries or null, so an entry in use outlives its removal from the
 * list.
 */
#include "AudioDevicesController.h"

#include "platform/NotificationCenter.h"
#include "platform/audio/AudioSystem.h"

#include <QMetaObject>
#include <QSet>

#include <mutex>

using platform::AudioSystem;

// Shared with the device-list callback, which may outlive the controller by one call.
struct AudioDevicesController::Listener {
    // Held by the callback while it reads the pointer and queues its call, and by
    // stopListeningForDevices while it clears the pointer, so the controller cannot go away
    // between those two steps.
    std::mutex mutex;
    AudioDevicesController* controller = nullptr;
    int token = 0;
};

AudioDevicesController::AudioDevicesController(QObject* parent) : QObject(parent) {
    inventoryDevices();
    startListeningForDevices();
}

AudioDevicesController::~AudioDevicesController() {
    stopListeningForDevices();
}

QList<AudioDeviceRef> AudioDevicesController::availableInputDevices() const {
    QList<AudioDeviceRef> list;
    for (const auto& d : mDevices)
        if (d->isInput())
            list.append(d);
    return list;
}

QList<AudioDeviceRef> AudioDevicesController::availableOutputDevices() const {
    QList<AudioDeviceRef> list;
    for (const auto& d : mDevices)
        if (!d->isInput())
            list.append(d);
    return list;
}

QString AudioDevicesController::defaultInputDeviceUniqueID() const {
    return AudioSystem::shared().defaultInputDeviceUniqueID();
}

QString AudioDevicesController::defaultOutputDeviceUniqueID() const {
    return AudioSystem::shared().defaultOutputDeviceUniqueID();
}

// Null when the system names no default, and also when the named device is not in the last
// inventory.
AudioDeviceRef AudioDevicesController::defaultInputDevice() const {
    const QString uid = defaultInputDeviceUniqueID();
    return uid.isEmpty() ? nullptr : inputDeviceWithUniqueID(uid);
}

AudioDeviceRef AudioDevicesController::defaultOutputDevice() const {
    const QString uid = defaultOutputDeviceUniqueID();
    return uid.isEmpty() ? nullptr : outputDeviceWithUniqueID(uid);
}

// The side is tested as well as the ID, since a device with inputs and outputs has two entries
// under one unique ID.
AudioDeviceRef AudioDevicesController::outputDeviceWithUniqueID(const QString& uniqueID) const {
    for (const auto& d : mDevices)
        if (!d->isInput() && d->deviceUniqueID() == uniqueID)
            return d;
    return nullptr;
}

// Nothing here makes names unique; the first output entry in list order wins.
AudioDeviceRef AudioDevicesController::outputDeviceWithName(const QString& name) const {
    for (const auto& d : mDevices)
        if (!d->isInput() && d->deviceName() == name)
            return d;
    return nullptr;
}

AudioDeviceRef AudioDevicesController::inputDeviceWithUniqueID(const QString& uniqueID) const {
    for (const auto& d : mDevices)
        if (d->isInput() && d->deviceUniqueID() == uniqueID)
            return d;
    return nullptr;
}

AudioDeviceRef AudioDevicesController::inputDeviceWithName(const QString& name) const {
    for (const auto& d : mDevices)
        if (d->isInput() && d->deviceName() == name)
            return d;
    return nullptr;
}

// Accepts either side: for a device that has both, this gives the input entry, which the inventory
// appends first.
AudioDeviceRef AudioDevicesController::deviceWithUniqueID(const QString& uniqueID) const {
    for (const auto& d : mDevices)
        if (d->deviceUniqueID() == uniqueID)
            return d;
    return nullptr;
}

void AudioDevicesController::inventoryDevices() {
    QList<AudioDeviceRef> found;
    for (const auto& d : AudioSystem::shared().devices()) {
        // A device with 2 inputs and 8 outputs becomes two entries, (2, 0) and (0, 8); one without
        // channels gets none.
        if (d.inputChannels > 0)
            found.append(std::make_shared<AudioDevice>(d.uniqueID, d.name, d.inputChannels, 0));
        if (d.outputChannels > 0)
            found.append(std::make_shared<AudioDevice>(d.uniqueID, d.name, 0, d.outputChannels));
    }
    // Both sets are complete before the list is edited. currentIDs is not extended while
    // appending, so the second entry of a new device still counts as new and is added too.
    QSet<QString> currentIDs, newIDs;
    for (const auto& d : mDevices)
        currentIDs.insert(d->deviceUniqueID());
    for (const auto& d : found)
        newIDs.insert(d->deviceUniqueID());
    // Matched by unique ID only: a device that stays keeps its entries.
    bool changed = false;
    // Runs backwards because removeAt shifts the later entries down, and a forward loop would skip
    // the one after each removal.
    for (int i = mDevices.size() - 1; i >= 0; --i) {
        if (!newIDs.contains(mDevices[i]->deviceUniqueID())) {
            mDevices.removeAt(i);
            changed = true;
        }
    }
    for (const auto& d : found) {
        if (!currentIDs.contains(d->deviceUniqueID())) {
            mDevices.append(d);
            changed = true;
        }
    }
    if (changed)
        platform::NotificationCenter::defaultCenter().post(
            AudioDevicesChangedNotification, QVariant::fromValue(static_cast<QObject*>(this)), this);
}

void AudioDevicesController::startListeningForDevices() {
    // A set mListener means already registered, so a repeated start does not add a second
    // callback.
    if (mListener)
        return;
    mListener = std::make_shared<Listener>();
    mListener->controller = this;
    std::weak_ptr<Listener> weak = mListener;
    mListener->token = AudioSystem::shared().addDevicesChangedListener([weak] {
        auto listener = weak.lock();
        if (!listener)
            return;
        std::lock_guard lock(listener->mutex);
        // Queued because the list belongs to the controller's thread. Qt drops the queued call if
        // the controller is destroyed before it runs.
        if (AudioDevicesController* controller = listener->controller)
            QMetaObject::invokeMethod(
                controller, [controller] { controller->inventoryDevices(); }, Qt::QueuedConnection);
    });
}

void AudioDevicesController::stopListeningForDevices() {
    if (!mListener)
        return;
    // After unregistering, a callback already holding the mutex finishes queuing before the
    // pointer is cleared; a later one finds null and does nothing.
    AudioSystem::shared().removeDevicesChangedListener(mListener->token);
    {
        std::lock_guard lock(mListener->mutex);
        mListener->controller = nullptr;
    }
    mListener.reset();
}

void AudioDevicesController::fillDevicesPopUpButton(PopUpMenuModel& menu,
                                                    const QString& currentDeviceUniqueID, bool input) const {
    menu.removeAllItems();
    for (const auto& d : mDevices) {
        // Inventory entries have channels on one side only, so this count test keeps just the
        // wanted side.
        if ((input ? d->inputChannelsCount() : d->outputChannelsCount()) < 1)
            continue;
        menu.addItem(d->deviceName(), d->deviceUniqueID());
        // A negative selectedIndex stands for nothing chosen yet, so the first match is kept and
        // the fallback below applies only without a match.
        if (menu.selectedIndex < 0 && d->deviceUniqueID() == currentDeviceUniqueID)
            menu.selectedIndex = menu.items.size() - 1;
    }
    if (menu.selectedIndex < 0 && !menu.items.isEmpty())
        menu.selectedIndex = 0;
}

void AudioDevicesController::fillOutputDevicesPopUpButton(PopUpMenuModel& menu,
                                                          const QString& currentDeviceUniqueID) const {
    fillDevicesPopUpButton(menu, currentDeviceUniqueID, false);
}

void AudioDevicesController::fillInputDevicesPopUpButton(PopUpMenuModel& menu,
                                                         const QString& currentDeviceUniqueID) const {
    fillDevicesPopUpButton(menu, currentDeviceUniqueID, true);
}

void AudioDevicesController::fillOutputChannelsPopUpButton(PopUpMenuModel& menu, const QString& deviceName,
                                                           qint64 currentPairTag) const {
    menu.removeAllItems();
    const AudioDeviceRef device = outputDeviceWithName(deviceName);
    if (!device)
        return;
    const qint64 count = device->outputChannelsCount();
    // Tags are the zero-based first channel of each pair, labels count from one. Five channels
    // give "1 - 2" with tag 0, "3 - 4" with tag 2 and a single "5" with tag 4.
    for (qint64 c = 0; c < count; c += 2) {
        if (c + 1 < count)
            menu.addItem(QString("%1 - %2").arg(c + 1).arg(c + 2), {}, c);
        else
            menu.addItem(QString::number(c + 1), {}, c);
    }
    if (!menu.selectItemWithTag(currentPairTag) && !menu.items.isEmpty())
        menu.selectedIndex = 0;
}

void AudioDevicesController::fillInputChannelsPopUpButton(PopUpMenuModel& menu, const QString& deviceName,
                                                          qint64 currentTag) const {
    menu.removeAllItems();
    AudioDeviceRef device;
    // Only a null name asks for the default input; an empty but non-null string is looked up as a
    // name.
    if (deviceName.isNull()) {
        const AudioDeviceRef fallback = defaultInputDevice();
        device = fallback ? inputDeviceWithName(fallback->deviceName()) : nullptr;
    } else {
        device = inputDeviceWithName(deviceName);
    }
    if (!device)
        return;
    // One item per channel, not per pair: two channels give "1" with tag 0 and "2" with tag 1.
    for (qint64 c = 0; c < device->inputChannelsCount(); ++c)
        menu.addItem(QString::number(c + 1), {}, c);
    if (!menu.selectItemWithTag(currentTag) && !menu.items.isEmpty())
        menu.selectedIndex = 0;
}
