/*
 * Stores a file reference as a tagged byte array and later tells whether the path still leads to
 * the same, unchanged file. Writing takes a snapshot of the file's stat values. Resolving decodes
 * that snapshot, examines the path afresh and compares the two, so neither direction opens the
 * file.
 */
#include "platform/Bookmark.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <sys/stat.h>

namespace platform {

namespace {

// Written with its terminating NUL, 16 bytes in all; the prefix test and the skip in resolve rely
// on that same sizeof.
constexpr char kMagic[] = "OmbrelBookmark1";

struct Identity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modificationNanoseconds = 0;
    bool operator==(const Identity&) const = default;
};

std::optional<Identity> identityOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    // Seconds and nanoseconds join in one number: 2 s and 5 ns give 2000000005.
    return Identity{static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino),
                    static_cast<qint64>(info.st_size),
                    static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

} // namespace

QByteArray Bookmark::dataWithFilePath(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const auto identity = identityOf(absolute);
    if (path.isEmpty() || !identity)
        return {};
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out.writeRawData(kMagic, sizeof kMagic);
    // This field order and these types must match the reads in resolve.
    out << absolute << identity->device << identity->inode << identity->size
        << identity->modificationNanoseconds;
    return data;
}

std::optional<Bookmark::Resolved> Bookmark::resolve(const QByteArray& data) {
    if (!data.startsWith(QByteArray::fromRawData(kMagic, sizeof kMagic)))
        return std::nullopt;
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_6_0);
    in.skipRawData(sizeof kMagic);
    QString path;
    Identity stored;
    in >> path >> stored.device >> stored.inode >> stored.size >> stored.modificationNanoseconds;
    if (in.status() != QDataStream::Ok || path.isEmpty())
        return std::nullopt;
    const auto current = identityOf(path);
    // An edit that changes size or time also counts as stale; the path is returned either way.
    return Resolved{path, !current || !(*current == stored)};
}

} // namespace platform
