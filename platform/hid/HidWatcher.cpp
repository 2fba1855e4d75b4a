#include "platform/hid/HidWatcher.h"

#include <QMetaObject>
#include <QSet>

namespace platform {

HidWatcher::HidWatcher(uint16_t vendorId, QObject* parent) : QObject(parent), mVendorId(vendorId) {
    qRegisterMetaType<platform::HidDeviceInfo>();
}

HidWatcher::~HidWatcher() = default;

void HidWatcher::start(const QList<uint16_t>& productIds) {
    if (mRunning)
        return;
    mProductIds = productIds;
    mRunning = true;
    startWatching();
}

void HidWatcher::stop() {
    if (!mRunning)
        return;
    mRunning = false;
    stopWatching();
    mKnown.clear();
}

bool HidWatcher::isWanted(const HidDeviceInfo& info) const {
    return info.vendorId == mVendorId && mProductIds.contains(info.productId);
}

void HidWatcher::reportAdded(const HidDeviceInfo& info) {
    if (!mRunning || info.path.isEmpty() || !isWanted(info))
        return;
    if (mKnown.contains(info.path)) {
        const QString path = info.path;
        QMetaObject::invokeMethod(
            this,
            [this, path] {
                if (mRunning && mKnown.contains(path))
                    emit deviceListedAgain(path);
            },
            Qt::QueuedConnection);
        return;
    }
    mKnown.insert(info.path, info);
    QMetaObject::invokeMethod(
        this,
        [this, info] {
            if (mRunning && mKnown.contains(info.path))
                emit deviceAdded(info);
        },
        Qt::QueuedConnection);
}

void HidWatcher::reportRemoved(const QString& path) {
    if (!mRunning || !mKnown.remove(path))
        return;
    QMetaObject::invokeMethod(
        this,
        [this, path] {
            if (mRunning)
                emit deviceRemoved(path);
        },
        Qt::QueuedConnection);
}

void HidWatcher::reportPresent(const QList<HidDeviceInfo>& present) {
    QSet<QString> paths;
    for (const HidDeviceInfo& info : present)
        paths.insert(info.path);
    const QList<QString> known = mKnown.keys();
    for (const QString& path : known)
        if (!paths.contains(path))
            reportRemoved(path);
    for (const HidDeviceInfo& info : present)
        reportAdded(info);
}

uint32_t hidLocationHash(const QString& busAndPath) {
    uint32_t hash = 2166136261u;
    for (const char byte : busAndPath.toUtf8()) {
        hash ^= uint8_t(byte);
        hash *= 16777619u;
    }
    return hash;
}

} // namespace platform
