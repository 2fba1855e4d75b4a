// Bookmark data of a file: its absolute path plus the file's identity (device, inode, size, modification
// time), so that a stored reference can tell whether it still names the same file. Data written by
// another platform cannot be resolved here; callers keep it as it is and use their stored path.
// Pure functions over the file system; any thread.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

class Bookmark {
public:
    struct Resolved {
        QString path;
        // The file at the path is missing or is no longer the one the bookmark was made for.
        bool isStale = false;
    };

    // Bookmark data for an existing file; empty when the file cannot be examined.
    static QByteArray dataWithFilePath(const QString& path);
    // The path the data names, or nothing when the data is not bookmark data of this platform.
    static std::optional<Resolved> resolve(const QByteArray& data);
};

} // namespace platform
