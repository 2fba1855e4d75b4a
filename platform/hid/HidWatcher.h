// Finds HID devices of one vendor and tells when they come and go. Lives on the main thread; its signals
// are always queued there, including those for the devices present at start, so whoever connects right
// after start() sees every device. A node reported twice (enumeration and hot-plug) is announced once.
#pragma once

#include "platform/hid/HidDeviceInfo.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <memory>

namespace platform {

class HidTransport;

class HidWatcher : public QObject {
    Q_OBJECT
public:
    explicit HidWatcher(uint16_t vendorId, QObject* parent = nullptr);
    ~HidWatcher() override;

    // Watches for the given product ids of the vendor.
    void start(const QList<uint16_t>& productIds);
    void stop();
    bool isRunning() const { return mRunning; }

    // A transport for a device this watcher reported; not opened yet.
    virtual std::shared_ptr<HidTransport> transportForDevice(const HidDeviceInfo& info) = 0;

    // The hidapi and udev watcher of this machine.
    static std::unique_ptr<HidWatcher> createSystemWatcher(uint16_t vendorId);

signals:
    void deviceAdded(const platform::HidDeviceInfo& info);
    void deviceRemoved(const QString& path);
    // A node already reported, listed again (every poll, or a second hot-plug report).
    void deviceListedAgain(const QString& path);

protected:
    virtual void startWatching() = 0;
    virtual void stopWatching() = 0;

    // For the back ends, on the main thread.
    void reportAdded(const HidDeviceInfo& info);
    void reportRemoved(const QString& path);
    // The full set of present devices (polling): reports what appeared and what went.
    void reportPresent(const QList<HidDeviceInfo>& present);
    bool isWanted(const HidDeviceInfo& info) const;

private:
    uint16_t mVendorId;
    QList<uint16_t> mProductIds;
    QHash<QString, HidDeviceInfo> mKnown;
    bool mRunning = false;
};

// A stable 32-bit location from the sysfs bus number and device path (FNV-1a, unlike qHash not seeded).
uint32_t hidLocationHash(const QString& busAndPath);

} // namespace platform
