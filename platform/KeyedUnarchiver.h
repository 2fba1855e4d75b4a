// Reads a keyed archive (as written by KeyedArchiver or the macOS keyed archiver) back into values; see
// KeyedArchiver.h for the mapping. Classes other than the Foundation collections, strings, data and dates
// come back as ArchivedObject. A damaged archive gives an error, never a crash. Any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <atomic>

namespace platform {

class KeyedUnarchiver {
public:
    // The object under "root". An invalid QVariant with *ok false and *error on failure; a nil root gives
    // an invalid QVariant with *ok true.
    // Setting *cancelled (from another thread) ends a long read early, as a failure.
    static QVariant unarchivedObjectWithData(const QByteArray& data, QString* error = nullptr,
                                             bool* ok = nullptr,
                                             const std::atomic<bool>* cancelled = nullptr);
    static QVariant unarchivedObjectWithArchive(const QVariant& archive, QString* error = nullptr,
                                                bool* ok = nullptr,
                                                const std::atomic<bool>* cancelled = nullptr);
};

} // namespace platform
