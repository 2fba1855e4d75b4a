/*
 * Holds the preference values in one in-memory map that starts empty and is filled by
 * registerDefaults(). Typed setters go through store(), which changes the map under mLock and then
 * posts the change; typed getters convert the copy that objectForKey() hands back, after the lock
 * is gone. Saving holds mSaveMutex first and takes mLock inside it, only for as long as the
 * snapshot needs, and that order has to stay. The shared store is filled before its pointer is
 * published, so a thread that finds it also finds the defaults.
 */
#include "UserDefaults.h"

#include "platform/NotificationCenter.h"
#include "platform/PlistValue.h"
#include "platform/StandardPaths.h"

#include <QDir>

#include <vector>

using platform::PlistValue;

namespace {

// Stored with release and loaded with acquire: whoever sees the pointer also sees the map filled
// before it was stored.
std::atomic<UserDefaults*> gShared{nullptr};
// Held while a shared store is made and published; readers that find gShared set never take it.
std::mutex gSharedMutex;
// Every store ever shared, kept reachable until the process ends.
std::vector<UserDefaults*>* gAllShared = new std::vector<UserDefaults*>;

} // namespace

UserDefaults::UserDefaults() : UserDefaults(defaultPreferencesFilePath()) {}

UserDefaults::UserDefaults(const QString& preferencesFilePath) : mFile(preferencesFilePath) {}

QString UserDefaults::defaultPreferencesFilePath() {
    return platform::StandardPaths::configHome() + QLatin1Char('/') + PreferencesFileName;
}

QVariantMap UserDefaults::registeredDefaults() {
    const QString home = platform::StandardPaths::home();
    // QVariantMap is implicitly shared, so the many entries below that use this setting hold one
    // block of data until one of them is changed.
    const QVariantMap midiSetting{{"MIDINote", 0}, {"MIDIChannel", 0}, {"MIDISourceName", QString("")}};

    QVariantMap d;
    d.insert("showPlaylistRemaining", false);
    d.insert("showPlaylistElasped", false);
    d.insert("enableCompressorAudioUnit", true);
    d.insert("enableAutoGainControl", true);
    d.insert("onePresetAtATime", false);
    d.insert("generateLogFile", false);
    d.insert("useAbsolutTimeInPlaylist", false);
    d.insert("fadeOthers", true);
    d.insert("preListeningFromBeginning", 30.0);
    d.insert("startUpAction", QString("Create New Playlist"));
    d.insert("PostMixVuMeter", true);
    d.insert("useFileNameForTitle", false);
    d.insert("Path Prefix", home);
    d.insert("chain", true);
    d.insert("autoChain", true);
    d.insert("loop", false);
    d.insert("fadeOthers", true);
    d.insert("playlistFadeOutMode", QString("Auto"));
    d.insert("playlistFadeDuration", 30.0);
    d.insert("playlistStopFadeDuration", 30.0);
    d.insert("playlistFadeLimitFromEnd", 30.0);
    d.insert("presetFadeOutMode", QString("Auto"));
    d.insert("presetFadeDuration", 5.0);
    d.insert("presetStopFadeDuration", 5.0);
    d.insert("presetFadeLimitFromEnd", 5.0);
    d.insert("autoInLevel", -20.0);
    d.insert("autoOutLevel", -14.4249);
    d.insert("duckingLevel", 0.5);
    d.insert("duckInDuration", 10.0);
    d.insert("duckOutDuration", 10.0);
    // filePath() only joins the names; no folder is created here.
    d.insert("As Run Logs Folder Path", QDir(platform::StandardPaths::ombrelDataFolder()).filePath("Logs"));
    d.insert("scheduleDateTimeFormat", QString("%d/%m  %H:%M:%S (%a)"));
    d.insert("StreamDeckAutoStartStop", true);
    d.insert("mainOutputDevice", QString("Built-in Output"));
    d.insert("UseGPI", false);
    d.insert("GantrixSerialNumber", QString(""));
    // The bank number is padded to two digits, so the keys run from
    // QPVPreferenceTabView00MIDISetting to QPVPreferenceTabView11MIDISetting.
    for (int bank = 0; bank < 12; ++bank)
        d.insert(QString::asprintf("QPVPreferenceTabView%02dMIDISetting", bank), midiSetting);
    for (const char* key : {"MIDIPresetPlaybackControlPause", "MIDIPresetPlaybackControlStop",
                            "MIDIPlaylistPlaybackControlPlay", "MIDIPlaylisTPlaybackControlStop",
                            "MIDIPlaylistPlaybackControlNext", "MIDIPlaylistPlaybackControlPrevious",
                            "MIDIPlaylistPlaybackControlPause"})
        d.insert(QString::fromLatin1(key), midiSetting);
    // 287 entries, not 288: existing preference files hold this many.
    QVariantList buttons;
    // This sets capacity only; the length of the list comes from the loop.
    buttons.reserve(288);
    for (int i = 0; i < 287; ++i)
        buttons.append(midiSetting);
    d.insert("MIDIPresetButtons", buttons);
    return d;
}

UserDefaults& UserDefaults::sharedUserDefaults() {
    if (UserDefaults* shared = gShared.load(std::memory_order_acquire))
        return *shared;
    std::lock_guard lock(gSharedMutex);
    // Checked again under the lock, since another thread may have published a store while this one
    // waited; without it, both would make one and the first would be replaced.
    if (UserDefaults* shared = gShared.load(std::memory_order_acquire))
        return *shared;
    // Calling installShared() here would lock gSharedMutex a second time on the same thread, which
    // std::mutex does not allow.
    auto* store = new UserDefaults;
    store->registerDefaults(registeredDefaults());
    gAllShared->push_back(store);
    gShared.store(store, std::memory_order_release);
    return *store;
}

// Replaces the shared store even when there is one, unlike sharedUserDefaults(). Values set in the
// earlier store but not saved are not carried over, and holders of a reference to it go on using
// its own map.
UserDefaults& UserDefaults::installShared() {
    std::lock_guard lock(gSharedMutex);
    // Deliberately never freed: a reference taken earlier must stay readable until the process ends.
    auto* store = new UserDefaults;
    store->registerDefaults(registeredDefaults());
    gAllShared->push_back(store);
    gShared.store(store, std::memory_order_release);
    return *store;
}

// Both passes overwrite: with a default of loop = false and loop = true in the file, the map ends
// with true. Called again later, it also puts back any listed key that was set but not yet saved.
// No notification is posted.
void UserDefaults::registerDefaults(const QVariantMap& defaults) {
    // Read before the lock is taken, so getters on other threads do not wait for the disk.
    const QVariantMap fileValues = mFile.read();
    std::unique_lock lock(mLock);
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        mDefaultsDictionary.insert(it.key(), it.value());
    for (auto it = fileValues.cbegin(); it != fileValues.cend(); ++it)
        mDefaultsDictionary.insert(it.key(), it.value());
}

bool UserDefaults::saveDefaults() {
    if (mClosed.load())
        return false;
    // The snapshot is taken inside the save lock, so the newest one is the one left on disk.
    std::lock_guard saveLock(mSaveMutex);
    // The write works on a copy, so getters and setters can go on while the file is written.
    return mFile.write(dictionaryRepresentation());
}

// The order matters: saveDefaults() refuses once mClosed is set, so setting it first would skip
// the final write.
void UserDefaults::close() {
    saveDefaults();
    mClosed.store(true);
}

void UserDefaults::postNotification() {
    // The payload is a bare pointer to this store, so an observer may use it only while the store
    // lives; shared stores are kept for good.
    platform::NotificationCenter::defaultCenter().post(DidChangeNotification, QVariant::fromValue(this),
                                                       this);
}

// Removing a key does not bring its registered default back: a typed getter then gives false, 0 or
// empty until registerDefaults() runs again. The notification goes out even when the value is the
// same as before.
void UserDefaults::store(const QString& key, const QVariant& value) {
    if (mClosed.load())
        return;
    {
        std::unique_lock lock(mLock);
        if (value.isValid())
            mDefaultsDictionary.insert(key, value);
        else
            mDefaultsDictionary.remove(key);
    }
    // Outside the lock: observers read the store.
    postNotification();
}

void UserDefaults::setBool(bool value, const QString& key) {
    store(key, QVariant(value));
}
void UserDefaults::setInt(int value, const QString& key) {
    store(key, QVariant(value));
}
void UserDefaults::setInteger(qint64 value, const QString& key) {
    store(key, QVariant(value));
}
void UserDefaults::setFloat(float value, const QString& key) {
    store(key, QVariant(value));
}
void UserDefaults::setDouble(double value, const QString& key) {
    store(key, QVariant(value));
}
void UserDefaults::setArray(const QVariantList& value, const QString& key) {
    store(key, QVariant(value));
}
void UserDefaults::setData(const QByteArray& value, const QString& key) {
    store(key, QVariant(value));
}
void UserDefaults::setString(const QString& value, const QString& key) {
    store(key, QVariant(value));
}
// This and setValue() are the setters that can remove a key. The typed ones wrap their argument in
// a valid QVariant, so an empty string or list is stored as such.
void UserDefaults::setObject(const QVariant& value, const QString& key) {
    store(key, value);
}
void UserDefaults::setValue(const QVariant& value, const QString& key) {
    store(key, value);
}

QVariant UserDefaults::objectForKey(const QString& key) const {
    std::shared_lock lock(mLock);
    // Returns a copy, which stays usable after the lock is released.
    return mDefaultsDictionary.value(key);
}

// Tells a stored false or 0 from a missing key, which the typed getters cannot. Registered
// defaults count as present.
bool UserDefaults::containsKey(const QString& key) const {
    std::shared_lock lock(mLock);
    return mDefaultsDictionary.contains(key);
}

QVariantMap UserDefaults::dictionaryRepresentation() const {
    std::shared_lock lock(mLock);
    // Copying shares the data; a later setter detaches the store's map and leaves this snapshot as
    // it was.
    return mDefaultsDictionary;
}

bool UserDefaults::boolForKey(const QString& key) const {
    return PlistValue::boolValue(objectForKey(key));
}

int UserDefaults::intForKey(const QString& key) const {
    // Narrows from 64 bits, so a number beyond the range of int comes back changed;
    // integerForKey() keeps it.
    return int(integerForKey(key));
}

qint64 UserDefaults::integerForKey(const QString& key) const {
    return PlistValue::integerValue(objectForKey(key));
}

float UserDefaults::floatForKey(const QString& key) const {
    return float(doubleForKey(key));
}

double UserDefaults::doubleForKey(const QString& key) const {
    return PlistValue::doubleValue(objectForKey(key));
}

QVariantList UserDefaults::arrayForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    // The exact type is required, as toList() alone would also convert a QStringList.
    return v.typeId() == QMetaType::QVariantList ? v.toList() : QVariantList();
}

QByteArray UserDefaults::dataForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    // A stored string gives empty data here, where toByteArray() alone would return its UTF-8
    // bytes.
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

QString UserDefaults::stringForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    // Handled apart from numbers, since QVariant would write a Boolean as "true" or "false".
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (PlistValue::isNumber(v))
        return v.toString();
    return QString();
}
