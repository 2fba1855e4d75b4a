#include "ui/FinderLabelUtilities.h"

#include <QFile>

#include <sys/xattr.h>

qint64 FinderLabelUtilities::finderLabelIndexWithPath(const QString& path) {
    if (path.isEmpty())
        return 0;
    const QByteArray native = QFile::encodeName(path);
    // "user." where copying tools kept it, "osx." on HFS+ volumes mounted here. The 32-byte Finder
    // information; its big-endian Finder flags at bytes 8-9 hold the colour in bits 1-3.
    unsigned char info[32] = {};
    for (const char* name : {"user.com.apple.FinderInfo", "osx.com.apple.FinderInfo"}) {
        const ssize_t size = ::getxattr(native.constData(), name, info, sizeof info);
        if (size == static_cast<ssize_t>(sizeof info))
            return (info[9] >> 1) & 0x7;
    }
    return 0;
}
