#include "platform/hid/FakeHidWatcher.h"

namespace platform {

FakeHidWatcher::FakeHidWatcher(uint16_t vendorId, QObject* parent) : HidWatcher(vendorId, parent) {}

std::shared_ptr<FakeHidTransport> FakeHidWatcher::plug(const HidDeviceInfo& info) {
    auto transport = std::make_shared<FakeHidTransport>();
    mTransports.insert(info.path, transport);
    mPresent.append(info);
    reportAdded(info);
    return transport;
}

void FakeHidWatcher::unplug(const QString& path) {
    mPresent.removeIf([&](const HidDeviceInfo& info) { return info.path == path; });
    reportRemoved(path);
}

void FakeHidWatcher::reportAgain(const QString& path) {
    for (const HidDeviceInfo& info : mPresent)
        if (info.path == path)
            reportAdded(info);
}

std::shared_ptr<HidTransport> FakeHidWatcher::transportForDevice(const HidDeviceInfo& info) {
    return mTransports.value(info.path);
}

void FakeHidWatcher::startWatching() {
    for (const HidDeviceInfo& info : mPresent)
        reportAdded(info);
}

} // namespace platform
