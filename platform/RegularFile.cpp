#include "RegularFile.h"

#include "AtomicFile.h"
#include "DataFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString sizeText(qint64 bytes) {
    return bytes >= (qint64(1) << 20) ? QStringLiteral("%1 MB").arg(bytes >> 20)
                                      : QStringLiteral("%1 KB").arg((bytes + 1023) / 1024);
}

const QString NotRegular = QStringLiteral("it is not a regular file");

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Opens only a regular file, and never waits: the name is looked at before it is opened, so that opening a
// device or a FIFO never has an effect or waits, and the descriptor after, for a name given to another kind
// of file in between. False with the reason; a missing file is made when flags hold O_CREAT.
bool openRegularFile(const QByteArray& name, int flags, int rights, Descriptor& file, struct stat& info,
                     QString& reason) {
    const auto systemError = [&] {
        reason = errno == ENXIO ? NotRegular : QString::fromLocal8Bit(std::strerror(errno));
        return false;
    };
    if (::stat(name.constData(), &info) != 0) {
        if (errno != ENOENT || !(flags & O_CREAT))
            return systemError();
    } else if (!S_ISREG(info.st_mode)) {
        reason = NotRegular;
        return false;
    }
    file.fd = ::open(name.constData(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, rights);
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0)
        return systemError();
    if (!S_ISREG(info.st_mode)) {
        reason = NotRegular;
        return false;
    }
    return true;
}

} // namespace

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes, QString* error,
                                          const std::atomic<bool>* cancelled) {
    const DataFolder::Entry entry = DataFolder::entry(path);
    const auto fail = [&](const QString& reason) -> std::optional<QByteArray> {
        if (error)
            *error = QStringLiteral("Cannot read %1: %2").arg(entry.shownPath(), reason);
        return std::nullopt;
    };
    const auto systemError = [&] { return fail(QString::fromLocal8Bit(std::strerror(errno))); };
    const auto tooLarge = [&] {
        return fail(QStringLiteral("it is larger than %1").arg(sizeText(maxBytes)));
    };
    struct stat info {};
    Descriptor file;
    QString reason;
    if (!openRegularFile(QFile::encodeName(entry.path()), O_RDONLY, 0, file, info, reason))
        return fail(reason);
    if (info.st_size > maxBytes)
        return tooLarge();
    // One byte more than the size, to see a file that grows past the bound while it is read.
    QByteArray data;
    data.resize(qsizetype(info.st_size) + 1);
    qint64 total = 0;
    for (;;) {
        if (total == data.size()) {
            if (total > maxBytes)
                return tooLarge();
            data.resize(qsizetype(std::min(maxBytes + 1, total * 2 + 4096)));
        }
        if (cancelled && cancelled->load(std::memory_order_relaxed))
            return fail(QStringLiteral("the reading was cancelled"));
        // In pieces, so that a cancel is seen while a large file comes from a slow disk.
        constexpr qint64 kPieceBytes = qint64(4) << 20;
        const ssize_t count =
            ::read(file.fd, data.data() + total, size_t(std::min<qint64>(kPieceBytes, data.size() - total)));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return systemError();
        if (count == 0)
            break;
        total += count;
    }
    if (total > maxBytes)
        return tooLarge();
    data.resize(qsizetype(total));
    return data;
}

bool appendToRegularFile(const QString& path, const QByteArray& bytes, int rights, bool setRights,
                         QString* error) {
    const DataFolder::Entry entry = DataFolder::entry(path, DataFolder::Use::Append);
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(entry.shownPath(), reason);
        return false;
    };
    struct stat info {};
    Descriptor file;
    QString reason;
    if (!openRegularFile(QFile::encodeName(entry.path()), O_WRONLY | O_APPEND | O_CREAT, rights, file, info,
                         reason))
        return fail(reason);
    if (setRights)
        ::fchmod(file.fd, mode_t(rights));
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(file.fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return fail(QString::fromLocal8Bit(std::strerror(errno)));
        if (written == 0)
            return fail(QStringLiteral("nothing could be written"));
        data += written;
        left -= written;
    }
    return true;
}

std::unique_ptr<QSettings> openIniSettings(const QString& path) {
    return makeProgramFolder(QFileInfo(path).absolutePath()) && setAsideIfNotRegularFile(path)
               ? std::make_unique<QSettings>(path, QSettings::IniFormat)
               : nullptr;
}

} // namespace platform
