// Test helper: the kinds of file-system entries that are not regular files, made in a test's own scratch
// folder (never the machine's /dev): a character device, a FIFO and a socket.
#pragma once

#include <QFile>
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

} // namespace scratchnodes
