/*
 * Looks a key up first in the values kept in a file, then in the registered ones held in memory;
 * the typed getters convert or type-check what that lookup gives. A change updates the stored map,
 * writes a copy of the whole map and then posts a notification, on which key observers look the
 * value up again. The process-wide instance is made on first use and can be replaced.
 */
#include "StandardUserDefaults.h"

#include "PlistValue.h"
#include "StandardPaths.h"

#include <atomic>
#include <vector>

namespace platform {

namespace {

std::atomic<StandardUserDefaults*> gShared{nullptr};
std::mutex gSharedMutex;
std::vector<StandardUserDefaults*>* gAllShared =
    new std::vector<StandardUserDefaults*>; // reachable to the end

} // namespace

StandardUserDefaults::StandardUserDefaults(const QString& filePath) : mFile(filePath) {
    mStored = mFile.read();
}

QString StandardUserDefaults::defaultFilePath() {
    return StandardPaths::configHome() + QLatin1Char('/') + DefaultDomain + QStringLiteral(".plist");
}

StandardUserDefaults& StandardUserDefaults::standardUserDefaults() {
    if (StandardUserDefaults* shared = gShared.load(std::memory_order_acquire))
        return *shared;
    std::lock_guard lock(gSharedMutex);
    // Another thread may have made the store between the unlocked look and the lock.
    if (StandardUserDefaults* shared = gShared.load(std::memory_order_acquire))
        return *shared;
    auto* store = new StandardUserDefaults(defaultFilePath());
    gAllShared->push_back(store);
    gShared.store(store, std::memory_order_release);
    return *store;
}

StandardUserDefaults& StandardUserDefaults::resetStandardUserDefaults() {
    std::lock_guard lock(gSharedMutex);
    auto* store = new StandardUserDefaults(defaultFilePath());
    gAllShared->push_back(store);
    // References handed out earlier still lead to the former store, which does not see changes
    // made through this one.
    gShared.store(store, std::memory_order_release);
    return *store;
}

void StandardUserDefaults::registerDefaults(const QVariantMap& defaults) {
    std::unique_lock lock(mLock);
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        mRegistered.insert(it.key(), it.value());
}

QVariant StandardUserDefaults::objectForKey(const QString& key) const {
    std::shared_lock lock(mLock);
    // A stored false hides a registered true: presence decides, not the value.
    if (auto it = mStored.constFind(key); it != mStored.constEnd())
        return it.value();
    return mRegistered.value(key);
}

bool StandardUserDefaults::hasStoredValue(const QString& key) const {
    std::shared_lock lock(mLock);
    return mStored.contains(key);
}

bool StandardUserDefaults::boolForKey(const QString& key) const {
    return PlistValue::boolValue(objectForKey(key));
}

qint64 StandardUserDefaults::integerForKey(const QString& key) const {
    return PlistValue::integerValue(objectForKey(key));
}

double StandardUserDefaults::doubleForKey(const QString& key) const {
    return PlistValue::doubleValue(objectForKey(key));
}

QString StandardUserDefaults::stringForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    // Nothing is converted: a stored number 5 gives a null string.
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

QVariantList StandardUserDefaults::arrayForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QVariantList ? v.toList() : QVariantList();
}

QVariantMap StandardUserDefaults::dictionaryForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

QByteArray StandardUserDefaults::dataForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

bool StandardUserDefaults::setObject(const QVariant& value, const QString& key) {
    bool written;
    {
        // Held over both the change and the write, so snapshots reach the file in the order of the
        // changes; readers need only mLock and do not wait for the disk.
        std::lock_guard saveLock(mSaveMutex);
        QVariantMap snapshot;
        {
            std::unique_lock lock(mLock);
            if (value.isValid())
                mStored.insert(key, value);
            else
                mStored.remove(key);
            snapshot = mStored;
        }
        written = mFile.write(snapshot);
    }
    // Both locks are free here, so an observer may read or set values. A failed write is announced
    // too, since the change stays in memory.
    NotificationCenter::defaultCenter().post(DidChangeNotification, {}, this, {{"key", key}});
    return written;
}

ObserverToken StandardUserDefaults::observeKey(const QString& key,
                                               std::function<void(const QVariant&)> observer) {
    return NotificationCenter::defaultCenter().addObserver(
        DidChangeNotification, this, [this, key, observer = std::move(observer)](const Notification& n) {
            // The value is read afresh, so after a removal the observer gets the registered one,
            // if any.
            if (n.userInfo.value("key").toString() == key)
                observer(objectForKey(key));
        });
}

} // namespace platform
