// The platform's standard user defaults of this process: a small store apart from the application's own
// preferences, for the maker's keys, the technical log's settings and the Stream Deck framework's. Kept in
// "$XDG_CONFIG_HOME/<application ID>.plist"; registered defaults are never written. Every change is saved at
// once and announced. Any thread.
#pragma once

#include "NotificationCenter.h"
#include "PreferencesFile.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <shared_mutex>

#include <functional>
#include <mutex>

namespace platform {

class StandardUserDefaults {
public:
    // Posted after every change on the changing thread; sender: the store, userInfo {"key": the key}.
    static inline const QString DidChangeNotification = QStringLiteral("NSUserDefaultsDidChangeNotification");
    static inline const QString DefaultDomain = QStringLiteral("com.quintarmedia.VelmoriaOmbrel");

    // Reads the file at once.
    explicit StandardUserDefaults(const QString& filePath);
    StandardUserDefaults(const StandardUserDefaults&) = delete;
    StandardUserDefaults& operator=(const StandardUserDefaults&) = delete;

    static QString defaultFilePath(); // from the current environment
    // The process-wide store, made on first use from defaultFilePath(); never freed.
    static StandardUserDefaults& standardUserDefaults();
    // Tests: a fresh process-wide store from the current environment; the earlier one stays alive.
    static StandardUserDefaults& resetStandardUserDefaults();

    QString filePath() const { return mFile.path(); }

    // Values used while a key has no stored value; kept in memory only. Merged over earlier registrations.
    void registerDefaults(const QVariantMap& defaults);

    QVariant objectForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;         // null unless a string
    QVariantList arrayForKey(const QString& key) const;     // empty unless an array
    QVariantMap dictionaryForKey(const QString& key) const; // empty unless a dictionary
    QByteArray dataForKey(const QString& key) const;        // null unless data
    bool hasStoredValue(const QString& key) const;

    // An invalid value removes the stored value (the registered one shows again). Returns whether the
    // file was written.
    bool setObject(const QVariant& value, const QString& key);
    bool setBool(bool value, const QString& key) { return setObject(value, key); }
    bool setInteger(qint64 value, const QString& key) { return setObject(value, key); }
    bool setDouble(double value, const QString& key) { return setObject(value, key); }
    bool setString(const QString& value, const QString& key) { return setObject(value, key); }
    bool removeObjectForKey(const QString& key) { return setObject(QVariant(), key); }

    // Calls observer with the key's new value after each change of that key, on the changing thread.
    [[nodiscard]] ObserverToken observeKey(const QString& key,
                                           std::function<void(const QVariant& value)> observer);

private:
    PreferencesFile mFile;
    mutable std::shared_mutex mLock;
    QVariantMap mStored;
    QVariantMap mRegistered;
    std::mutex mSaveMutex;
};

} // namespace platform
