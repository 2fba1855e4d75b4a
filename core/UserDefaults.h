// The application's own preferences store: one dictionary of property-list values, the registered
// defaults overlaid by the preferences file, written whole by synchronize. Any thread: the dictionary is
// guarded by a lock, and "CustomUserDefaultsDidChange" is posted on the thread that set the value.
#pragma once

#include "platform/PreferencesFile.h"

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <shared_mutex>

#include <atomic>
#include <mutex>

class UserDefaults {
public:
    static inline const QString DidChangeNotification = QStringLiteral("CustomUserDefaultsDidChange");
    static inline const QString PreferencesFileName =
        QStringLiteral("com.quintarmedia.VelmoriaOmbrelPrefs.plist");

    // An empty store kept in preferencesFilePath() as it is at this call.
    UserDefaults();
    explicit UserDefaults(const QString& preferencesFilePath);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The preferences file in the configuration folder ($XDG_CONFIG_HOME).
    static QString defaultPreferencesFilePath();
    // The application's registered defaults, built afresh (home-relative paths from the current HOME).
    static QVariantMap registeredDefaults();

    // The process-wide store. Made on first use (installShared) when nobody installed it; never freed, so
    // late readers during shutdown still find it.
    static UserDefaults& sharedUserDefaults();
    // Makes a new process-wide store from the current preferences file and the registered defaults. An
    // earlier store stays alive (references to it stay valid) but is no longer the shared one.
    static UserDefaults& installShared();

    QString preferencesFilePath() const { return mFile.path(); }

    // Copies the given values in, then lays the file's top-level values over them (each replaces whole).
    void registerDefaults(const QVariantMap& defaults);

    // Writes the whole dictionary atomically as an XML property list; false (and one log line) on failure,
    // with the old file kept.
    bool saveDefaults();
    bool synchronize() { return saveDefaults(); }
    // Termination: writes the store, then closes it. Reads keep working; later setters and saves are ignored.
    void close();
    bool isClosed() const { return mClosed.load(); }

    void postNotification();

    void setBool(bool value, const QString& key);
    void setInt(int value, const QString& key);
    void setInteger(qint64 value, const QString& key);
    void setFloat(float value, const QString& key);
    void setDouble(double value, const QString& key);
    void setArray(const QVariantList& value, const QString& key);
    void setData(const QByteArray& value, const QString& key);
    void setString(const QString& value, const QString& key);
    void setObject(const QVariant& value, const QString& key);
    // An invalid (empty) value removes the key.
    void setValue(const QVariant& value, const QString& key);

    // Typed getters: NO/0 for a missing key or a value that is not a number or Boolean.
    bool boolForKey(const QString& key) const;
    int intForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    float floatForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    // Empty when missing or not an array / not data.
    QVariantList arrayForKey(const QString& key) const;
    QByteArray dataForKey(const QString& key) const;
    // The stored value as text (numbers included); null when missing or not a scalar.
    QString stringForKey(const QString& key) const;
    // The stored value unchanged; invalid when missing.
    QVariant objectForKey(const QString& key) const;
    QVariant valueForKey(const QString& key) const { return objectForKey(key); }

    bool containsKey(const QString& key) const;
    QVariantMap dictionaryRepresentation() const;

private:
    void store(const QString& key, const QVariant& value);

    platform::PreferencesFile mFile;
    mutable std::shared_mutex mLock;
    QVariantMap mDefaultsDictionary;
    std::mutex mSaveMutex;
    std::atomic<bool> mClosed{false};
};

Q_DECLARE_METATYPE(UserDefaults*)
