// Test helper: the kinds of file-system entries that are not regular files, made in a test's own scratch
// folder (never the machine's /dev): a character device, a FIFO and a socket; folders and links that lead
// to no file.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstring>
#include <string>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace scratchnodes {

enum class Kind { CharacterDevice, Fifo, Socket };

inline const char* name(Kind kind) {
    switch (kind) {
    case Kind::CharacterDevice:
        return "character device";
    case Kind::Fifo:
        return "FIFO";
    case Kind::Socket:
        return "socket";
    }
    return "";
}

// The device is a copy of the null device's numbers, so that nothing happens even if it were opened.
inline const dev_t DeviceNumbers = makedev(1, 3);

// Empty when made; otherwise why not (mknod needs root, and a socket path has a length limit).
inline std::string make(Kind kind, const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    switch (kind) {
    case Kind::CharacterDevice:
        if (::mknod(name.constData(), S_IFCHR | 0600, DeviceNumbers) != 0)
            return std::string("mknod is not permitted here: ") + std::strerror(errno);
        return {};
    case Kind::Fifo:
        return ::mkfifo(name.constData(), 0600) == 0 ? std::string() : std::strerror(errno);
    case Kind::Socket: {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (size_t(name.size()) >= sizeof(address.sun_path))
            return "the scratch path is too long for a socket";
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        const std::string error = bound ? std::string() : std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return error;
    }
    }
    return "unknown kind";
}

// Whether the entry at path (not followed) is still that kind of node, with the device's own numbers.
inline bool isUnchanged(Kind kind, const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    switch (kind) {
    case Kind::CharacterDevice:
        return S_ISCHR(info.st_mode) && info.st_rdev == DeviceNumbers;
    case Kind::Fifo:
        return S_ISFIFO(info.st_mode);
    case Kind::Socket:
        return S_ISSOCK(info.st_mode);
    }
    return false;
}

// The target a link names, or empty when path is not a link.
inline QString linkTarget(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISLNK(info.st_mode))
        return {};
    return QFile::symLinkTarget(path);
}

inline bool isRegularFile(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// Entries other than a regular file or a node, at a path: what the program may find where its files belong.
enum class Entry { Folder, LinkToFolder, LinkLoop, DanglingIntoMissingFolder, DanglingIntoExistingFolder };

inline const char* name(Entry entry) {
    switch (entry) {
    case Entry::Folder:
        return "a folder";
    case Entry::LinkToFolder:
        return "a link to a folder";
    case Entry::LinkLoop:
        return "a link loop";
    case Entry::DanglingIntoMissingFolder:
        return "a dangling link into a missing folder";
    case Entry::DanglingIntoExistingFolder:
        return "a dangling link into an existing folder";
    }
    return "";
}

namespace detail {
inline bool writeKept(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("kept") == 4;
}
inline bool holdsOnlyKept(const QString& folder) {
    QFile file(folder + "/inside");
    return file.open(QIODevice::ReadOnly) && file.readAll() == "kept" &&
           QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size() == 1;
}
} // namespace detail

// Makes the entry at path, with what it leads to in scratch; *target is what a link names.
inline bool make(Entry entry, const QString& path, const QString& scratch, QString* target) {
    target->clear();
    switch (entry) {
    case Entry::Folder:
        return QDir().mkpath(path) && detail::writeKept(path + "/inside");
    case Entry::LinkToFolder:
        *target = scratch + "/folder";
        return QDir().mkpath(*target) && detail::writeKept(*target + "/inside") && QFile::link(*target, path);
    case Entry::LinkLoop:
        *target = scratch + "/loop";
        return QFile::link(*target, path) && QFile::link(path, *target);
    case Entry::DanglingIntoMissingFolder:
        *target = scratch + "/missing/file";
        return QFile::link(*target, path);
    case Entry::DanglingIntoExistingFolder:
        *target = scratch + "/existing/file";
        return QDir().mkpath(scratch + "/existing") && QFile::link(*target, path);
    }
    return false;
}

// Whether the entry made by make() stands at path as it was made, and nothing was written where it leads.
inline bool isAsMade(Entry entry, const QString& path, const QString& target, const QString& scratch) {
    if (entry == Entry::Folder)
        return !QFileInfo(path).isSymLink() && QFileInfo(path).isDir() && detail::holdsOnlyKept(path);
    if (linkTarget(path) != target)
        return false;
    switch (entry) {
    case Entry::LinkToFolder:
        return detail::holdsOnlyKept(target);
    case Entry::DanglingIntoMissingFolder:
        return !QFileInfo::exists(scratch + "/missing");
    case Entry::DanglingIntoExistingFolder:
        return QDir(scratch + "/existing").isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    default:
        return true;
    }
}

} // namespace scratchnodes
