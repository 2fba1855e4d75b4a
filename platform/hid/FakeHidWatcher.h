// A watcher for tests: devices are plugged and unplugged by hand, each with its fake transport.
// Main thread only.
#pragma once

#include "platform/hid/FakeHidTransport.h"
#include "platform/hid/HidWatcher.h"

namespace platform {

class FakeHidWatcher : public HidWatcher {
    Q_OBJECT
public:
    explicit FakeHidWatcher(uint16_t vendorId = 0x0FD9, QObject* parent = nullptr);

    // Present before start() or plugged while running; reported (queued) once the watcher runs.
    std::shared_ptr<FakeHidTransport> plug(const HidDeviceInfo& info);
    void unplug(const QString& path);
    // Also reports an already known node again, as udev does after enumeration.
    void reportAgain(const QString& path);

    std::shared_ptr<HidTransport> transportForDevice(const HidDeviceInfo& info) override;
    std::shared_ptr<FakeHidTransport> transport(const QString& path) const { return mTransports.value(path); }

protected:
    void startWatching() override;
    void stopWatching() override {}

private:
    QList<HidDeviceInfo> mPresent;
    QHash<QString, std::shared_ptr<FakeHidTransport>> mTransports;
};

} // namespace platform
