#include "clips/FileUniqueIDHash.h"

#include "clips/CryptoHelpers.h"
#include "platform/PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <mutex>

namespace {

// Not a secret: the ID is an identifier, and every installation must compute the same one.
const QString kPassphrase = QStringLiteral("7319");

std::mutex& transformMutex() {
    static std::mutex mutex;
    return mutex;
}

QDateTime dateOf(const struct statx_timestamp& stamp) {
    // Whatever the file system holds stays within what the milliseconds can count.
    constexpr qint64 limit = std::numeric_limits<qint64>::max() / 1000 - 1;
    const qint64 seconds = std::clamp<qint64>(stamp.tv_sec, -limit, limit);
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + stamp.tv_nsec / 1000000, QTimeZone::utc());
}

} // namespace

QString FileUniqueIDHash::hashStringForFileAtPath(const QString& path) {
    if (path.isEmpty())
        return {};
    struct statx attributes {};
    const unsigned int wanted = STATX_MTIME | STATX_BTIME | STATX_SIZE;
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, wanted, &attributes) != 0 ||
        (attributes.stx_mask & wanted) != wanted)
        return {};
    const QVariantMap record{
        {QStringLiteral("filename"), QFileInfo(path).fileName()},
        {QStringLiteral("lastModificationDate"), dateOf(attributes.stx_mtime)},
        {QStringLiteral("creationDate"), dateOf(attributes.stx_btime)},
        {QStringLiteral("fileSize"), static_cast<qint64>(attributes.stx_size)},
    };
    const QString text = cryptedHashStringWithDictionary(record);
    if (text.isNull())
        return {};
    return text + QStringLiteral("-0000");
}

QString FileUniqueIDHash::cryptedHashStringWithDictionary(const QVariantMap& record) {
    std::lock_guard lock(transformMutex());
    const QByteArray serialised = platform::PropertyList::write(record, platform::PropertyList::Format::XML);
    if (serialised.isEmpty())
        return {};
    const QByteArray cipherText = CreateAESEncryptedData(serialised, CreateMD5DigestOfString(kPassphrase));
    if (cipherText.isEmpty())
        return {};
    const QByteArray digest = CreateSHA1DigestOfData(cipherText);
    if (digest.isEmpty())
        return {};
    return stringFromDigest(digest);
}

QString FileUniqueIDHash::stringFromDigest(const QByteArray& digest) {
    QString text;
    text.reserve(digest.size() + digest.size() / 4);
    for (qsizetype i = 0; i < digest.size(); ++i) {
        const int v = static_cast<unsigned char>(digest.at(i)) % 36;
        text += QChar(v < 26 ? u'A' + v : u'0' + (v - 26));
        if ((i + 1) % 4 == 0 && i + 1 < digest.size())
            text += u'-';
    }
    return text;
}
