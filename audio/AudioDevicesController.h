// The machine's audio devices as AudioDevice entries (input entries before output entries of one device),
// kept current by a device-list listener that hands over to the main thread, with look-ups and the
// device and channel pop-up fillers. Main thread only (the listener only queues work for it).
#pragma once

#include "AudioDevice.h"
#include "PopUpMenuModel.h"

#include <QList>
#include <QObject>

#include <memory>

class AudioDevicesController : public QObject {
    Q_OBJECT
public:
    static inline const QString AudioDevicesChangedNotification = QStringLiteral("AudioDevicesChanged");

    explicit AudioDevicesController(QObject* parent = nullptr);
    ~AudioDevicesController() override;

    QList<AudioDeviceRef> devices() const { return mDevices; }
    QList<AudioDeviceRef> availableInputDevices() const;
    QList<AudioDeviceRef> availableOutputDevices() const;

    AudioDeviceRef defaultInputDevice() const;
    AudioDeviceRef defaultOutputDevice() const;
    QString defaultInputDeviceUniqueID() const;
    QString defaultOutputDeviceUniqueID() const;

    AudioDeviceRef outputDeviceWithUniqueID(const QString& uniqueID) const;
    AudioDeviceRef outputDeviceWithName(const QString& name) const;
    AudioDeviceRef inputDeviceWithUniqueID(const QString& uniqueID) const;
    AudioDeviceRef inputDeviceWithName(const QString& name) const;
    AudioDeviceRef deviceWithUniqueID(const QString& uniqueID) const;

    void fillOutputDevicesPopUpButton(PopUpMenuModel& menu, const QString& currentDeviceUniqueID) const;
    void fillInputDevicesPopUpButton(PopUpMenuModel& menu, const QString& currentDeviceUniqueID) const;
    void fillOutputChannelsPopUpButton(PopUpMenuModel& menu, const QString& deviceName,
                                       qint64 currentPairTag) const;
    void fillInputChannelsPopUpButton(PopUpMenuModel& menu, const QString& deviceName,
                                      qint64 currentTag) const;

    void startListeningForDevices();
    void stopListeningForDevices();
    void inventoryDevices();

private:
    void fillDevicesPopUpButton(PopUpMenuModel& menu, const QString& currentDeviceUniqueID, bool input) const;

    QList<AudioDeviceRef> mDevices;
    struct Listener;
    std::shared_ptr<Listener> mListener;
};
