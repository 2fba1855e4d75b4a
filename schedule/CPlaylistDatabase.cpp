#include "CPlaylistDatabase.h"

#include "platform/PlistValue.h"
#include "platform/PropertyList.h"
#include "platform/StandardPaths.h"
#include "playlist/PlaylistDocument.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <limits>

namespace {
std::atomic<CPlaylistDatabase*> sharedDatabase{nullptr};

// Property-list dates keep whole seconds; comparing whole seconds keeps entries valid across launches.
QDateTime wholeSeconds(const QDateTime& date) {
    return QDateTime::fromSecsSinceEpoch(date.toSecsSinceEpoch(), Qt::UTC);
}
} // namespace

CPlaylistDatabase::CPlaylistDatabase(QString databasePath, Measurer measurer)
    : mDatabasePath(std::move(databasePath)),
      mMeasurer(measurer ? std::move(measurer) : &PlaylistDocument::computePlaylistDuration) {
    readDatabase();
}

CPlaylistDatabase* CPlaylistDatabase::shared() {
    return sharedDatabase.load();
}

void CPlaylistDatabase::setShared(CPlaylistDatabase* database) {
    sharedDatabase.store(database);
}

QString CPlaylistDatabase::defaultDatabasePath() {
    return QDir(platform::StandardPaths::ombrelDataFolder())
        .filePath(QStringLiteral("Playlist Database.xml"));
}

void CPlaylistDatabase::readDatabase() {
    const QVariant root = platform::PropertyList::readFile(mDatabasePath);
    if (root.typeId() != QMetaType::QVariantMap)
        return;
    std::lock_guard lock(mMutex);
    mKnownPlaylists = root.toMap();
}

void CPlaylistDatabase::saveDatabase() {
    std::lock_guard lock(mMutex);
    platform::PropertyList::writeFile(mDatabasePath, mKnownPlaylists);
}

QVariantMap CPlaylistDatabase::knownPlaylists() const {
    std::lock_guard lock(mMutex);
    return mKnownPlaylists;
}

double CPlaylistDatabase::playlistDuration(const QString& playlistPath, int* missingClips) {
    const QFileInfo info(playlistPath);
    if (!info.exists())
        return 0.0;
    const QDateTime modified = wholeSeconds(info.lastModified());
    std::lock_guard lock(mMutex);
    const QVariantMap entry = mKnownPlaylists.value(playlistPath).toMap();
    const QVariant stored = entry.value(ModificationDateKey);
    const auto storedMissing = platform::PlistValue::integerInRange(entry.value(MissingClipsKey), 0,
                                                                    std::numeric_limits<int>::max());
    // The file is outside data: a duration that is not a finite length of time is measured again.
    const auto storedDuration = platform::PlistValue::durationValue(entry.value(DurationKey));
    // An entry measured while media were missing (an unmounted volume) is measured again.
    if (stored.typeId() == QMetaType::QDateTime && wholeSeconds(stored.toDateTime()) == modified &&
        storedMissing == 0 && storedDuration) {
        if (missingClips)
            *missingClips = 0;
        return *storedDuration;
    }
    int missing = 0;
    const double duration = mMeasurer(playlistPath, &missing);
    mKnownPlaylists.insert(playlistPath, QVariantMap{{ModificationDateKey, modified},
                                                     {DurationKey, duration},
                                                     {MissingClipsKey, qint64(missing)}});
    if (missingClips)
        *missingClips = missing;
    return duration;
}
