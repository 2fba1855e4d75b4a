#include "PreferencesFile.h"

#include "AtomicFile.h"
#include "PropertyList.h"
#include "ShutdownWatcher.h"
#include "SystemLog.h"

#include <QFile>
#include <QFileInfo>

#include <limits>

namespace platform {

QVariantMap PreferencesFile::read() {
    std::lock_guard lock(mMutex);
    mUnreadable = false;
    mNotRead = false;
    if (!QFileInfo::exists(mPath))
        return {};
    QString error;
    // Read at launch, before any window: a quit asked for meanwhile ends even a very large file's reading.
    // One begun once the quit was asked for is part of it, and reads the whole file.
    const bool quitting = ShutdownWatcher::hasCaughtSignal();
    const QVariant value = PropertyList::readFile(mPath, &error, nullptr, std::numeric_limits<qint32>::max(),
                                                  quitting ? nullptr : ShutdownWatcher::signalCaughtFlag());
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap();
    if (!quitting && ShutdownWatcher::hasCaughtSignal()) {
        // The program ends with its defaults, which must not replace settings it never read.
        mNotRead = true;
        SystemLog::write(QStringLiteral("Preferences not read: the program is quitting"));
        return {};
    }
    mUnreadable = true;
    if (error.isEmpty())
        error = QStringLiteral("%1: not a dictionary").arg(mPath);
    SystemLog::write(QStringLiteral("Preferences file unreadable, using the defaults (it will be kept as "
                                    "%1.unreadable): %2")
                         .arg(QFileInfo(mPath).fileName(), error));
    return {};
}

bool PreferencesFile::moveUnreadableFileAside() {
    if (!QFileInfo::exists(mPath))
        return true;
    QString error;
    const QString target = moveAside(mPath, &error);
    if (target.isEmpty()) {
        SystemLog::write(
            QStringLiteral("Preferences not saved: the unreadable file %1 cannot be moved aside (%2)")
                .arg(mPath, error));
        return false;
    }
    SystemLog::write(QStringLiteral("Unreadable preferences file kept as %1").arg(target));
    return true;
}

bool PreferencesFile::write(const QVariantMap& dictionary) {
    std::lock_guard lock(mMutex);
    // Said once, when the reading was ended.
    if (mNotRead)
        return false;
    if (mUnreadable) {
        if (!moveUnreadableFileAside())
            return false;
        mUnreadable = false;
    }
    QString error;
    if (!PropertyList::writeFile(mPath, dictionary, PropertyList::Format::XML, &error)) {
        SystemLog::write(QStringLiteral("Preferences not saved: %1").arg(error));
        return false;
    }
    return true;
}

} // namespace platform
