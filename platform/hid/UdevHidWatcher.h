// The system watcher: hid_enumerate at start, then a libudev monitor (the "udev" source, so access rights
// are in place when a node is announced) on a socket notifier; where udev cannot be had it polls every
// second. Main thread only.
#pragma once

#include "platform/hid/HidWatcher.h"

class QSocketNotifier;
class QTimer;
struct udev;
struct udev_monitor;

namespace platform {

class UdevHidWatcher : public HidWatcher {
    Q_OBJECT
public:
    explicit UdevHidWatcher(uint16_t vendorId, QObject* parent = nullptr);
    ~UdevHidWatcher() override;

    std::shared_ptr<HidTransport> transportForDevice(const HidDeviceInfo& info) override;

protected:
    void startWatching() override;
    void stopWatching() override;

private:
    QList<HidDeviceInfo> enumerate();
    void readMonitor();
    uint32_t locationOfNode(const QString& devnode) const;

    uint16_t mVendor;
    udev* mUdev = nullptr;
    udev_monitor* mMonitor = nullptr;
    QSocketNotifier* mNotifier = nullptr;
    QTimer* mPollTimer = nullptr;
};

} // namespace platform
