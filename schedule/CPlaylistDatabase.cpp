#include "CPlaylistDatabase.h"

#include "platform/PlistValue.h"
#include "platform/PropertyList.h"
#include "platform/StandardPaths.h"
#include "playlist/PlaylistDocument.h"
#include "playlist/PlaylistMeasurement.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <limits>
#include <mutex>

namespace {
std::mutex sharedDatabaseMutex;
std::shared_ptr<CPlaylistDatabase> sharedDatabase;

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

std::shared_ptr<CPlaylistDatabase> CPlaylistDatabase::shared() {
    std::lock_guard lock(sharedDatabaseMutex);
    return sharedDatabase;
}

void CPlaylistDatabase::setShared(std::shared_ptr<CPlaylistDatabase> database) {
    std::lock_guard lock(sharedDatabaseMutex);
    sharedDatabase = std::move(database);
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
    // Written from a copy: a save waits for no reader.
    platform::PropertyList::writeFile(mDatabasePath, knownPlaylists());
}

QVariantMap CPlaylistDatabase::knownPlaylists() const {
    std::lock_guard lock(mMutex);
    return mKnownPlaylists;
}

std::optional<double> CPlaylistDatabase::knownDuration(const QString& playlistPath,
                                                       const QDateTime& modified) const {
    const QVariantMap entry = mKnownPlaylists.value(playlistPath).toMap();
    const QVariant stored = entry.value(ModificationDateKey);
    const auto storedMissing = platform::PlistValue::integerInRange(entry.value(MissingClipsKey), 0,
                                                                    std::numeric_limits<int>::max());
    // The file is outside data: a duration that is not a finite length of time is measured again.
    const auto storedDuration = platform::PlistValue::durationValue(entry.value(DurationKey));
    // An entry measured while media were missing (an unmounted volume) is measured again.
    if (stored.typeId() == QMetaType::QDateTime && wholeSeconds(stored.toDateTime()) == modified &&
        storedMissing == 0 && storedDuration)
        return *storedDuration;
    return std::nullopt;
}

double CPlaylistDatabase::playlistDuration(const QString& playlistPath, int* missingClips,
                                           const PlaylistMeasurement* measurement) {
    const QFileInfo info(playlistPath);
    if (!info.exists())
        return 0.0;
    const QDateTime modified = wholeSeconds(info.lastModified());
    std::unique_lock lock(mMutex);
    for (;;) {
        if (const auto known = knownDuration(playlistPath, modified)) {
            if (missingClips)
                *missingClips = 0;
            return *known;
        }
        if (measurement && measurement->isStopped())
            return 0.0;
        // One measurement of a file at a time: a second reader waits for the first one's answer.
        if (!mMeasuring.contains(playlistPath))
            break;
        mMeasured.wait(lock);
    }
    mMeasuring.insert(playlistPath);
    // Measured without the lock: reading the playlist and its media files can take as long as the
    // volume they are on takes to answer.
    lock.unlock();
    int missing = 0;
    double duration = mMeasurer(playlistPath, &missing, measurement);
    lock.lock();
    // Part of a playlist is no duration of it: measured again next time.
    if (measurement && measurement->isStopped())
        duration = 0.0;
    else
        mKnownPlaylists.insert(playlistPath, QVariantMap{{ModificationDateKey, modified},
                                                         {DurationKey, duration},
                                                         {MissingClipsKey, qint64(missing)}});
    mMeasuring.remove(playlistPath);
    mMeasured.notify_all();
    if (missingClips)
        *missingClips = missing;
    return duration;
}
