#include "clips/ClipInfoDatabase.h"

#include "clips/AutoInOutPoints.h"
#include "clips/FileUniqueIDHash.h"
#include "platform/ArchivedObject.h"
#include "platform/AtomicFile.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/PlistValue.h"
#include "platform/RegularFile.h"
#include "platform/SystemLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimeZone>
#include <limits>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <optional>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <utility>
#include <vector>

namespace {

// Reading or writing a station's library frees millions of small blocks at once. They are tidied up
// (and handed back to the system) here, off any lock: otherwise the next allocation does it, under
// the lock the main thread waits for.
void releaseFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// The value with its own copy of every text and data, made on the calling thread; data already copied
// once is shared.
QVariant copied(const QVariant& value, QHash<const void*, QByteArray>& copiedData) {
    switch (value.typeId()) {
    case QMetaType::QString: {
        const QString text = value.toString();
        return QString(text.constData(), text.size());
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        auto it = copiedData.constFind(bytes.constData());
        if (it == copiedData.constEnd())
            it = copiedData.insert(bytes.constData(), QByteArray(bytes.constData(), bytes.size()));
        return it.value();
    }
    case QMetaType::QDateTime: {
        // In UTC by its kind, not by a time zone: each date read holds a time zone object of its own.
        const QDateTime date = value.toDateTime();
        return date.isValid() ? QDateTime::fromMSecsSinceEpoch(date.toMSecsSinceEpoch(), Qt::UTC) : date;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        QVariantMap copy;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            copy.insert(copy.cend(), it.key(), copied(it.value(), copiedData));
        return copy;
    }
    case QMetaType::QVariantList: {
        QVariantList copy;
        for (const QVariant& item : value.toList())
            copy.append(copied(item, copiedData));
        return copy;
    }
    default:
        if (value.canConvert<platform::ArchivedObject>() &&
            value.typeId() == qMetaTypeId<platform::ArchivedObject>()) {
            platform::ArchivedObject object = value.value<platform::ArchivedObject>();
            object.fields = copied(object.fields, copiedData).toMap();
            return QVariant::fromValue(object);
        }
        return value;
    }
}

// The ID an archived clip holds (as SoundClip archives itself), read before the clip is built.
QString archivedMediaItemID(const QVariant& object) {
    const QVariant stored = object.value<platform::ArchivedObject>().fields.value(QStringLiteral("$0"));
    return stored.toMap().value(QStringLiteral("mediaItemUniqueID")).toString();
}

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

} // namespace

ClipInfoDatabase::ClipInfoDatabase(const QString& dataFolderPath)
    : mDataFolderPath(dataFolderPath), mDataFilePath(QDir(dataFolderPath).filePath(DatabaseFileName)),
      mWaveformsDirectoryPath(QDir(dataFolderPath).filePath(WaveformsFolderName)) {
    // A file where the folders belong would stop the library's and the waveforms' saves for good.
    platform::makeProgramFolder(mWaveformsDirectoryPath);
    mAutoInOutLevelQueue.setObjectName(QStringLiteral("com.quintarmedia.autoInOutLevelQueue"));
    // One recomputation at a time, in order, so the latest levels are the ones that stay.
    mAutoInOutLevelQueue.setMaxThreadCount(1);
    // A station's library takes seconds to read: the windows open meanwhile.
    mLoader = std::thread([this] { load(); });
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
    {
        // Quitting during the read: with nothing stored meanwhile the file stays as it is and the read
        // stops; otherwise the read ends, so that what was stored is written together with it.
        std::lock_guard lock(mSaveMutex);
        if (mSavesRequested == mSavesWritten)
            mAbandonLoad = true;
    }
    // A recomputation under way stops at its next clip; the clips it has not reached keep their points.
    mStopRecomputations = true;
    mAutoInOutLevelQueue.clear();
    mAutoInOutLevelQueue.waitForDone();
    mLoader.join();
    {
        std::lock_guard lock(mSaveMutex);
        mStopping = true;
    }
    mSaveCondition.notify_all();
    mSaver.join();
}

void ClipInfoDatabase::load() {
    bool complete = true;
    QMap<QString, SoundClipPtr> loaded = readFile(complete);
    releaseFreedMemory();
    if (complete) {
        std::lock_guard lock(mSoundClipsLock);
        // Clips stored while the file was read are newer than the ones read for the same files.
        for (auto it = mSoundClips.cbegin(); it != mSoundClips.cend(); ++it)
            loaded.insert(it.key(), it.value());
        mSoundClips.swap(loaded);
    }
    loaded.clear();
    {
        std::lock_guard lock(mLoadMutex);
        mLoadDone = true;
        mLoadAbandoned = !complete;
    }
    mLoadCondition.notify_all();
}

QMap<QString, SoundClipPtr> ClipInfoDatabase::readFile(bool& complete) {
    complete = true;
    QMap<QString, SoundClipPtr> clips;
    if (!QFile::exists(mDataFilePath))
        return clips;
    // A FIFO or a device there reads as an unreadable file instead of holding the read, and the quit after
    // it.
    bool readable = false;
    clips = clipsFromArchive(
        platform::readRegularFile(mDataFilePath, std::numeric_limits<qint32>::max()).value_or(QByteArray()),
        &mAbandonLoad, complete, readable);
    if (!complete)
        return {};
    if (!readable) {
        platform::SystemLog::write(QStringLiteral("provide some logs here"));
        // Kept aside rather than deleted, each one: the edits it holds may still be recovered.
        QString aside = QDir(mDataFolderPath).filePath(UnreadableDatabaseFileName);
        for (int n = 1; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
            aside =
                QDir(mDataFolderPath).filePath(QStringLiteral("SoundClipsDatabase.unreadable.%1.xml").arg(n));
        QFile unreadable(mDataFilePath);
        if (!unreadable.rename(aside))
            platform::SystemLog::write(QStringLiteral("Error: %1").arg(unreadable.errorString()));
    }
    return clips;
}

QMap<QString, SoundClipPtr> ClipInfoDatabase::clipsFromArchive(QByteArray data,
                                                               const std::atomic<bool>* abandon,
                                                               bool& complete, bool& readable) {
    complete = true;
    readable = false;
    QMap<QString, SoundClipPtr> clips;
    QString error;
    bool ok = false;
    const QVariant root = platform::KeyedUnarchiver::unarchivedObjectWithData(data, &error, &ok, abandon);
    data.clear();
    if (abandon && abandon->load()) {
        complete = false;
        return {};
    }
    if (!ok || (root.isValid() && root.typeId() != QMetaType::QVariantMap))
        return clips;
    readable = true;
    // The clips are made on a thread of their own, from copies of what they keep: the read leaves
    // millions of small blocks behind on this thread, and clips made among them would keep every page
    // they lie on from going back to the system.
    std::thread maker([&] {
        const QVariantMap stored = root.toMap();
        QHash<const void*, QByteArray> copiedData; // thumbnails shared by an album's tracks stay shared
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            if (abandon && abandon->load(std::memory_order_relaxed)) {
                complete = false;
                clips.clear();
                return;
            }
            // Each clip is stored under its own ID: one named by another key is no entry of a database
            // (one archived clip under 300,000 keys would build, and save, 300,000 clips).
            if (!it.value().canConvert<platform::ArchivedObject>() ||
                archivedMediaItemID(it.value()) != it.key())
                continue;
            // In key order: each goes at the end.
            clips.insert(clips.cend(), QString(it.key().constData(), it.key().size()),
                         SoundClip::clipWithEncodedObject(copied(it.value(), copiedData)));
        }
    });
    maker.join();
    return clips;
}

bool ClipInfoDatabase::isLoaded() const {
    std::lock_guard lock(mLoadMutex);
    return mLoadDone;
}

bool ClipInfoDatabase::waitUntilLoaded(const std::atomic<bool>* cancelled) const {
    std::unique_lock lock(mLoadMutex);
    if (!cancelled) {
        mLoadCondition.wait(lock, [this] { return mLoadDone; });
        return true;
    }
    // The flag belongs to the caller and is set without this lock: look at it often.
    while (!mLoadCondition.wait_for(lock, std::chrono::milliseconds(10), [this] { return mLoadDone; }))
        if (cancelled->load())
            return false;
    return true;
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
    return soundClipWithMediaItemUniqueID(mediaItemID, nullptr, nullptr);
}

SoundClipPtr ClipInfoDatabase::soundClipWithMediaItemUniqueID(const QString& mediaItemID,
                                                              const std::atomic<bool>* cancelled,
                                                              bool* wasCancelled) const {
    const bool loaded = waitUntilLoaded(cancelled);
    if (wasCancelled)
        *wasCancelled = !loaded;
    if (!loaded)
        return nullptr;
    std::lock_guard lock(mSoundClipsLock);
    return mSoundClips.value(mediaItemID);
}

QMap<QString, SoundClipPtr> ClipInfoDatabase::soundClips() const {
    waitUntilLoaded();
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
    return waveform(mediaItemID, true);
}

WaveformDataPtr ClipInfoDatabase::waveformDataForClip(const SoundClip& clip,
                                                      const std::atomic<bool>* cancelled) {
    WaveformDataPtr found = waveform(clip.mediaItemUniqueID(), true, cancelled);
    return found && found->coversMediaDuration(clip.mediaDurationInSeconds()) ? found : nullptr;
}

WaveformDataPtr ClipInfoDatabase::waveformDataForClipWithoutKeeping(const SoundClip& clip,
                                                                    const std::atomic<bool>* cancelled) {
    WaveformDataPtr found = waveform(clip.mediaItemUniqueID(), false, cancelled);
    return found && found->coversMediaDuration(clip.mediaDurationInSeconds()) ? found : nullptr;
}

bool ClipInfoDatabase::hasWaveformDataForMediaItemWithUniqueID(const QString& mediaItemID,
                                                               const std::atomic<bool>* cancelled) {
    return bool(waveform(mediaItemID, false, cancelled));
}

WaveformDataPtr ClipInfoDatabase::waveform(const QString& mediaItemID, bool keep,
                                           const std::atomic<bool>* cancelled) {
    if (!isValidMediaItemUniqueID(mediaItemID))
        return nullptr;
    std::unique_lock lock(mWaveformsLock);
    if (keep) {
        // A file another thread is reading to keep is read once: this one waits for it, and never under
        // the lock, which the main thread takes for the waveforms already kept.
        while (mWaveformsBeingRead.contains(mediaItemID)) {
            if (cancelled && cancelled->load())
                return nullptr;
            mWaveformReadDone.wait_for(lock, std::chrono::milliseconds(20));
        }
    }
    if (WaveformDataPtr cached = mWaveforms.value(mediaItemID))
        return cached;
    ++mWaveformFileReads;
    if (keep)
        mWaveformsBeingRead.insert(mediaItemID);
    lock.unlock();
    WaveformDataPtr waveform =
        WaveformData::waveFormDataWithContentsOfFile(waveformPath(mediaItemID), cancelled);
    if (!keep)
        return waveform;
    lock.lock();
    mWaveformsBeingRead.remove(mediaItemID);
    // One set meanwhile (a new analysis) is newer than the file read.
    if (WaveformDataPtr set = mWaveforms.value(mediaItemID))
        waveform = set;
    else if (waveform)
        mWaveforms.insert(mediaItemID, waveform);
    lock.unlock();
    mWaveformReadDone.notify_all();
    return waveform;
}

void ClipInfoDatabase::setWaveformData(const WaveformDataPtr& waveform, const QString& mediaItemID) {
    if (!waveform || !isValidMediaItemUniqueID(mediaItemID))
        return;
    {
        std::lock_guard lock(mWaveformsLock);
        mWaveforms.insert(mediaItemID, waveform);
    }
    // Not kept, the clip is analysed again at every launch.
    QString error;
    if (!waveform->writeToFileAtPath(waveformPath(mediaItemID), true, &error))
        platform::SystemLog::write(QStringLiteral("The waveform could not be kept: %1").arg(error));
}

void ClipInfoDatabase::removeWaveformDataForMediaItemWithUniqueID(const QString& mediaItemID) {
    if (!isValidMediaItemUniqueID(mediaItemID))
        return;
    {
        std::lock_guard lock(mWaveformsLock);
        mWaveforms.remove(mediaItemID);
    }
    platform::removeProgramFile(waveformPath(mediaItemID));
}

int ClipInfoDatabase::waveformFileReads() const {
    std::lock_guard lock(mWaveformsLock);
    return mWaveformFileReads;
}

void ClipInfoDatabase::saveDatabase() {
    {
        std::lock_guard lock(mSaveMutex);
        if (mSavesRequested == mSavesWritten)
            mFirstUnwrittenRequest = std::chrono::steady_clock::now();
        ++mSavesRequested;
    }
    mSaveCondition.notify_all();
}

void ClipInfoDatabase::waitForPendingSaves() {
    std::unique_lock lock(mSaveMutex);
    const uint64_t wanted = mSavesRequested;
    mFlushUpTo = std::max(mFlushUpTo, wanted);
    mSaveCondition.notify_all();
    mSaveCondition.wait(lock, [&] { return mSavesWritten >= wanted; });
}

ClipInfoDatabase::SaveStatistics ClipInfoDatabase::saveStatistics() const {
    std::lock_guard lock(mSaveMutex);
    return mSaveStatistics;
}

void ClipInfoDatabase::saverLoop() {
    std::unique_lock lock(mSaveMutex);
    for (;;) {
        mSaveCondition.wait(lock, [&] { return mSavesRequested > mSavesWritten || mStopping; });
        if (mSavesRequested == mSavesWritten)
            return;
        // An import stores a clip every few moments: each write of the whole file covers many of them.
        const auto due = std::max(mFirstUnwrittenRequest + SaveDelay, mLastWrite + SaveInterval);
        mSaveCondition.wait_until(lock, due, [&] { return mStopping || mFlushUpTo > mSavesWritten; });
        lock.unlock();
        waitUntilLoaded();
        bool abandoned = false;
        {
            std::lock_guard loadLock(mLoadMutex);
            abandoned = mLoadAbandoned;
        }
        lock.lock();
        // Everything asked for until now is covered by this one write.
        const uint64_t covered = mSavesRequested;
        lock.unlock();
        // A file read only in part is never replaced by that part.
        const double cpuBefore = threadCpuSeconds();
        const bool written = !abandoned && writeArchive();
        releaseFreedMemory();
        const double cpu = threadCpuSeconds() - cpuBefore;
        lock.lock();
        mSavesWritten = covered;
        mLastWrite = std::chrono::steady_clock::now();
        if (written) {
            ++mSaveStatistics.writes;
            mSaveStatistics.cpuSeconds += cpu;
        }
        mSaveCondition.notify_all();
    }
}

bool ClipInfoDatabase::writeArchive() {
    // The entries are taken a few at a time and encoded outside the lock: the main thread stores clips
    // meanwhile and must not wait for a station's whole library. A clip stored during this is written
    // now or by the save it asked for.
    constexpr int kEntriesAtATime = 1000;
    std::vector<std::pair<QString, SoundClipPtr>> clips;
    qsizetype expected = 0;
    {
        std::lock_guard lock(mSoundClipsLock);
        expected = mSoundClips.size();
    }
    // Room for a few more, so that nothing is allocated under the lock.
    clips.reserve(size_t(expected) + kEntriesAtATime);
    for (bool done = false; !done;) {
        std::lock_guard lock(mSoundClipsLock);
        const QMap<QString, SoundClipPtr>& stored = mSoundClips;
        auto it = clips.empty() ? stored.cbegin() : stored.upperBound(clips.back().first);
        for (int taken = 0; it != stored.cend() && taken < kEntriesAtATime; ++it, ++taken)
            clips.emplace_back(it.key(), it.value());
        done = it == stored.cend();
    }
    // The archive goes into the file as the clips are encoded, one at a time: a station's library never
    // exists whole in memory a second time.
    QString error;
    const std::unique_ptr<QSaveFile> file = platform::openFileForAtomicWrite(mDataFilePath, &error);
    bool written = bool(file);
    if (written) {
        platform::KeyedArchiver::DictionaryArchive entries(file.get());
        for (const auto& [mediaItemID, clip] : clips)
            written = written && entries.add(mediaItemID, clip->encodedObject(), &error);
        written = written && entries.finishWriting(&error) && file->commit();
    }
    clips.clear();
    if (!written) {
        if (file) {
            if (error.isEmpty())
                error = file->errorString();
            file->cancelWriting();
        }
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
        if (!waitUntilLoaded(&mStopRecomputations))
            return;
        const QMap<QString, SoundClipPtr> clips = soundClips();
        int recomputed = 0;
        for (const SoundClipPtr& clip : clips) {
            // Those recomputed so far are written with the rest at quit.
            if (mStopRecomputations.load(std::memory_order_relaxed))
                break;
            // One waveform at a time, read and let go: a station's library does not fit in memory.
            // A quit ends the reading of a large waveform too; that clip keeps its points.
            WaveformDataPtr waveform = this->waveform(clip->mediaItemUniqueID(), false, &mStopRecomputations);
            if (mStopRecomputations.load(std::memory_order_relaxed))
                break;
            if (waveform && !waveform->coversMediaDuration(clip->mediaDurationInSeconds()))
                waveform.reset();
            AutoInOutPoints::findPointsForClip(*clip, waveform.get(), inLevel, outLevel, false);
            ++recomputed;
        }
        releaseFreedMemory();
        // A quit before the first clip changed nothing, and need not wait for a write.
        if (recomputed > 0)
            saveDatabase();
    });
}

void ClipInfoDatabase::waitForRecomputations() {
    mAutoInOutLevelQueue.waitForDone();
}
