#include "clips/ClipInfoDatabase.h"

#include "clips/AutoInOutPoints.h"
#include "clips/FileUniqueIDHash.h"
#include "platform/ArchivedObject.h"
#include "platform/AtomicFile.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/PlistValue.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

ClipInfoDatabase::ClipInfoDatabase(const QString& dataFolderPath)
    : mDataFolderPath(dataFolderPath), mDataFilePath(QDir(dataFolderPath).filePath(DatabaseFileName)),
      mWaveformsDirectoryPath(QDir(dataFolderPath).filePath(WaveformsFolderName)) {
    QDir().mkpath(mWaveformsDirectoryPath);
    open();
    mAutoInOutLevelQueue.setObjectName(QStringLiteral("com.quintarmedia.autoInOutLevelQueue"));
    // One recomputation at a time, in order, so the latest levels are the ones that stay.
    mAutoInOutLevelQueue.setMaxThreadCount(1);
    mSaver = std::thread([this] { saverLoop(); });
    mLevelObserver = platform::NotificationCenter::defaultCenter().addObserver(
        AutoInOutLevelDidChangeNotification, nullptr, [this](const platform::Notification& notification) {
            const QVariantMap levels = notification.object.toMap();
            autoInOutLevelDidChange(
                platform::PlistValue::doubleValue(levels.value(QStringLiteral("AutoInLevel"))),
                platform::PlistValue::doubleValue(levels.value(QStringLiteral("AutoOutLevel"))));
        });
}

ClipInfoDatabase::~ClipInfoDatabase() {
    mLevelObserver.reset();
    mAutoInOutLevelQueue.waitForDone();
    {
        std::lock_guard lock(mSaveMutex);
        mStopping = true;
    }
    mSaveCondition.notify_all();
    mSaver.join();
}

void ClipInfoDatabase::open() {
    if (!QFile::exists(mDataFilePath))
        return;
    QFile file(mDataFilePath);
    QByteArray data;
    if (file.open(QIODevice::ReadOnly))
        data = file.readAll();
    QString error;
    bool ok = false;
    const QVariant root = platform::KeyedUnarchiver::unarchivedObjectWithData(data, &error, &ok);
    if (!ok || (root.isValid() && root.typeId() != QMetaType::QVariantMap)) {
        platform::SystemLog::write(QStringLiteral("provide some logs here"));
        // Kept aside rather than deleted: the edits it holds may still be recovered.
        const QString aside = QDir(mDataFolderPath).filePath(UnreadableDatabaseFileName);
        QFile::remove(aside);
        QFile unreadable(mDataFilePath);
        if (!unreadable.rename(aside))
            platform::SystemLog::write(QStringLiteral("Error: %1").arg(unreadable.errorString()));
        return;
    }
    const QVariantMap stored = root.toMap();
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        if (it.value().canConvert<platform::ArchivedObject>())
            mSoundClips.insert(it.key(), SoundClip::clipWithEncodedObject(it.value()));
    }
}

bool ClipInfoDatabase::isValidMediaItemUniqueID(const QString& mediaItemID) {
    // Anchored on the whole text: "$" alone would let a trailing line break through.
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Z0-9]{4}(-[A-Z0-9]{4}){4}-0000")));
    return form.match(mediaItemID).hasMatch();
}

QString ClipInfoDatabase::mediaItemUniqueIDForClipAtPath(const QString& path) {
    return FileUniqueIDHash::hashStringForFileAtPath(path);
}

SoundClipPtr ClipInfoDatabase::soundClipWithMediaItemUniqueID(const QString& mediaItemID) const {
    std::lock_guard lock(mSoundClipsLock);
    return mSoundClips.value(mediaItemID);
}

QMap<QString, SoundClipPtr> ClipInfoDatabase::soundClips() const {
    std::lock_guard lock(mSoundClipsLock);
    return mSoundClips;
}

void ClipInfoDatabase::addSoundClip(const SoundClipPtr& clip) {
    const QString mediaItemID = clip ? clip->mediaItemUniqueID() : QString();
    if (mediaItemID.isEmpty())
        return;
    {
        std::lock_guard lock(mSoundClipsLock);
        mSoundClips.insert(mediaItemID, clip);
    }
    saveDatabase();
}

void ClipInfoDatabase::refreshSoundClip(const SoundClipPtr& clip) {
    const QString mediaItemID = clip ? clip->mediaItemUniqueID() : QString();
    if (!mediaItemID.isEmpty()) {
        std::lock_guard lock(mSoundClipsLock);
        mSoundClips.insert(mediaItemID, clip);
    }
    saveDatabase();
}

QString ClipInfoDatabase::waveformPath(const QString& mediaItemID) const {
    return QDir(mWaveformsDirectoryPath).filePath(mediaItemID + QStringLiteral(".wfd"));
}

WaveformDataPtr ClipInfoDatabase::waveformDataForMediaItemWithUniqueID(const QString& mediaItemID) {
    if (!isValidMediaItemUniqueID(mediaItemID))
        return nullptr;
    std::lock_guard lock(mWaveformsLock);
    if (WaveformDataPtr cached = mWaveforms.value(mediaItemID))
        return cached;
    // Read under the lock, so that two threads asking at once read the file only once.
    ++mWaveformFileReads;
    WaveformDataPtr waveform = WaveformData::waveFormDataWithContentsOfFile(waveformPath(mediaItemID));
    if (waveform)
        mWaveforms.insert(mediaItemID, waveform);
    return waveform;
}

void ClipInfoDatabase::setWaveformData(const WaveformDataPtr& waveform, const QString& mediaItemID) {
    if (!waveform || !isValidMediaItemUniqueID(mediaItemID))
        return;
    {
        std::lock_guard lock(mWaveformsLock);
        mWaveforms.insert(mediaItemID, waveform);
    }
    waveform->writeToFileAtPath(waveformPath(mediaItemID), true);
}

void ClipInfoDatabase::removeWaveformDataForMediaItemWithUniqueID(const QString& mediaItemID) {
    if (!isValidMediaItemUniqueID(mediaItemID))
        return;
    {
        std::lock_guard lock(mWaveformsLock);
        mWaveforms.remove(mediaItemID);
    }
    QFile::remove(waveformPath(mediaItemID));
}

int ClipInfoDatabase::waveformFileReads() const {
    std::lock_guard lock(mWaveformsLock);
    return mWaveformFileReads;
}

void ClipInfoDatabase::saveDatabase() {
    {
        std::lock_guard lock(mSaveMutex);
        ++mSavesRequested;
    }
    mSaveCondition.notify_all();
}

void ClipInfoDatabase::waitForPendingSaves() {
    std::unique_lock lock(mSaveMutex);
    const uint64_t wanted = mSavesRequested;
    mSaveCondition.wait(lock, [&] { return mSavesWritten >= wanted; });
}

void ClipInfoDatabase::saverLoop() {
    std::unique_lock lock(mSaveMutex);
    for (;;) {
        mSaveCondition.wait(lock, [&] { return mSavesRequested > mSavesWritten || mStopping; });
        if (mSavesRequested > mSavesWritten) {
            // Everything asked for until now is covered by this one write.
            const uint64_t covered = mSavesRequested;
            lock.unlock();
            writeArchive();
            lock.lock();
            mSavesWritten = covered;
            mSaveCondition.notify_all();
            continue;
        }
        if (mStopping)
            return;
    }
}

bool ClipInfoDatabase::writeArchive() {
    QVariantMap root;
    {
        std::lock_guard lock(mSoundClipsLock);
        for (auto it = mSoundClips.begin(); it != mSoundClips.end(); ++it)
            root.insert(it.key(), it.value()->encodedObject());
    }
    QString error;
    const QByteArray data = platform::KeyedArchiver::archivedDataWithRootObject(
        root, platform::PropertyList::Format::Binary, &error);
    if (data.isEmpty() || !platform::writeFileAtomically(mDataFilePath, data, &error)) {
        platform::SystemLog::write(
            QStringLiteral("An error occured while trying to write the sound clips to the database (%1)")
                .arg(error));
        return false;
    }
    return true;
}

void ClipInfoDatabase::autoInOutLevelDidChange(double inLevel, double outLevel) {
    mAutoInOutLevelQueue.start([this, inLevel, outLevel] {
        // Work on a snapshot of the entries: reading the waveform files can take a while, and lookups from
        // the main thread must not wait for it. Each clip's fields are locked on their own.
        const QMap<QString, SoundClipPtr> clips = soundClips();
        for (const SoundClipPtr& clip : clips) {
            const WaveformDataPtr waveform = waveformDataForMediaItemWithUniqueID(clip->mediaItemUniqueID());
            AutoInOutPoints::findPointsForClip(*clip, waveform.get(), inLevel, outLevel, false);
        }
        saveDatabase();
    });
}

void ClipInfoDatabase::waitForRecomputations() {
    mAutoInOutLevelQueue.waitForDone();
}
