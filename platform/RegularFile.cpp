#include "RegularFile.h"

#include <QFile>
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

} // namespace

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes, QString* error) {
    const auto fail = [&](const QString& reason) -> std::optional<QByteArray> {
        if (error)
            *error = QStringLiteral("Cannot read %1: %2").arg(path, reason);
        return std::nullopt;
    };
    const auto systemError = [&] { return fail(QString::fromLocal8Bit(std::strerror(errno))); };
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    // Looked at before it is opened, so that opening a device or a FIFO never has an effect or waits.
    if (::stat(name.constData(), &info) != 0)
        return systemError();
    if (!S_ISREG(info.st_mode))
        return fail(QStringLiteral("it is not a regular file"));
    const auto tooLarge = [&] {
        return fail(QStringLiteral("it is larger than %1").arg(sizeText(maxBytes)));
    };
    if (info.st_size > maxBytes)
        return tooLarge();
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return systemError();
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // The name may have been given to another kind of file in between.
    if (::fstat(fd, &info) != 0)
        return systemError();
    if (!S_ISREG(info.st_mode))
        return fail(QStringLiteral("it is not a regular file"));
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
        const ssize_t count = ::read(fd, data.data() + total, size_t(data.size() - total));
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

std::unique_ptr<QSettings> openIniSettings(const QString& path) {
    struct stat info {};
    const bool usable =
        ::stat(QFile::encodeName(path).constData(), &info) == 0 ? S_ISREG(info.st_mode) : errno == ENOENT;
    return usable ? std::make_unique<QSettings>(path, QSettings::IniFormat) : nullptr;
}

} // namespace platform
