// A preferences dictionary kept as an XML property list: read once, written whole and atomically. A file
// that exists but cannot be read is moved aside ("<name>.unreadable") before the first write replaces it.
// Thread-safe; callers serialise their own snapshots.
#pragma once

#include <QString>
#include <QVariantMap>

#include <mutex>

namespace platform {

class PreferencesFile {
public:
    explicit PreferencesFile(const QString& path) : mPath(path) {}
    PreferencesFile(const PreferencesFile&) = delete;
    PreferencesFile& operator=(const PreferencesFile&) = delete;

    QString path() const { return mPath; }

    // The file's dictionary; empty when missing, and empty with one log line when unreadable or when a
    // SIGTERM or SIGINT ended the reading (the file is then never written over).
    QVariantMap read();
    // False with one log line when the dictionary could not be written; the old file is kept. False
    // without a line after a reading a signal ended.
    bool write(const QVariantMap& dictionary);

private:
    bool moveUnreadableFileAside();

    const QString mPath;
    std::mutex mMutex;
    bool mUnreadable = false;
    bool mNotRead = false;
};

} // namespace platform
