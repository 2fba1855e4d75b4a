#include "clips/SoundClipInitializer.h"

#include "clips/AudioFileAsset.h"
#include "clips/AutoInOutPoints.h"
#include "core/AsRunLog.h"
#include "core/DecibelConverter.h"
#include "core/UserDefaults.h"
#include "platform/MainThread.h"
#include "platform/SystemLog.h"
#include "platform/audio/AudioFile.h"
#include "ui/GenerateUniqueID.h"

#include <QDir>
#include <QSet>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QThread>

#include <semaphore>

namespace {

SoundClipInitializer::Probe& playerProbe() {
    static SoundClipInitializer::Probe probe;
    return probe;
}

std::optional<double> probeWithAudioFile(const QString& path) {
    std::unique_ptr<platform::AudioFile> file;
    if (platform::AudioFile::open(path, file) != 0)
        return std::nullopt;
    return file->durationInSeconds();
}

// 88 by 88, the picture scaled to fit and centred.
QImage thumbnailFromPicture(const QImage& picture) {
    QImage thumbnail(88, 88, QImage::Format_ARGB32_Premultiplied);
    thumbnail.fill(Qt::transparent);
    const double f = std::max(picture.width() / 88.0, picture.height() / 88.0);
    if (f <= 0)
        return SoundClip::defaultThumbnail();
    const QSizeF drawn(picture.width() / f, picture.height() / f);
    QPainter painter(&thumbnail);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF((88 - drawn.width()) * 0.5, (88 - drawn.height()) * 0.5), drawn),
                      picture);
    return thumbnail;
}

// Workers of every initializer: one that is closed leaves its cancelled workers to end here on their own.
QThreadPool& soundAnalyzerQueue() {
    static QThreadPool* pool = [] {
        auto* queue = new QThreadPool;
        queue->setObjectName(QStringLiteral("com.quintarmedia.soundAnalyzerQueue"));
        // Workers waiting for one of the five slots of their window must not keep priority requests, or
        // other windows, from running.
        queue->setMaxThreadCount(64);
        return queue;
    }();
    return *pool;
}

} // namespace

class SoundClipInitializer::Analysis {
public:
    explicit Analysis(ClipInfoDatabase* database)
        : mDatabase(database),
          mInPointTriggerLevel(static_cast<float>(DecibelConverter::amplitudeRatioForDecibelValue(
              UserDefaults::sharedUserDefaults().doubleForKey(QStringLiteral("autoInLevel"))))),
          mOutPointTriggerLevel(static_cast<float>(DecibelConverter::amplitudeRatioForDecibelValue(
              UserDefaults::sharedUserDefaults().doubleForKey(QStringLiteral("autoOutLevel"))))),
          mProbe(playerProbe() ? playerProbe() : Probe(probeWithAudioFile)) {}

    ClipInfoDatabase* const mDatabase;
    std::atomic<SoundClipInitializerDelegate*> mDelegate{nullptr}; // not retained
    std::atomic<float> mInPointTriggerLevel;
    std::atomic<float> mOutPointTriggerLevel;
    Probe mProbe;
    AsRunWriter mAsRunWriter;
    std::counting_semaphore<5> mSemaphore{5};
    std::mutex mSoundClipsLock;
    std::atomic<bool> mCancelled{false};

    // Hands a finished clip to the initializer's completion queue while the initializer lives.
    void setReporter(std::function<void(const QString&)> reporter, std::function<void()> jobEnder = {}) {
        std::lock_guard lock(mReporterMutex);
        mReporter = std::move(reporter);
        mJobEnder = std::move(jobEnder);
    }
    void report(const SoundClipPtr& clip) {
        std::lock_guard lock(mReporterMutex);
        if (mReporter)
            mReporter(clip->soundClipUniqueID());
    }
    // A job other than a clip's analysis has ended.
    void endJob() {
        std::lock_guard lock(mReporterMutex);
        if (mJobEnder)
            mJobEnder();
    }

    void analyse(const std::shared_ptr<Analysis>& self, const SoundClipPtr& clip, bool priority);
    void complete(const SoundClipPtr& clip, const std::shared_ptr<AudioFileAsset>& asset, bool priority);
    void findAutoInAndOutPointsForClip(SoundClip& clip);

private:
    // Main thread, once the clip holds every result: the delegate follows them, then hears of the end.
    void applied(const SoundClipPtr& clip) {
        if (SoundClipInitializerDelegate* delegate = mDelegate.load())
            delegate->soundClipAnalysisApplied(clip);
        report(clip);
    }
    std::mutex mReporterMutex;
    std::function<void(const QString&)> mReporter; // guarded by mReporterMutex
    std::function<void()> mJobEnder;               // guarded by mReporterMutex

    void completeFromProbe(const SoundClipPtr& clip, double duration, bool priority);
    // Takes one of the five slots; false when the analysis is cancelled meanwhile.
    bool acquireSlot();
    void release(bool priority) {
        if (!priority)
            mSemaphore.release();
    }
    void writeToAsRunLog(const QString& line, bool isProblem) {
        if (mAsRunWriter)
            mAsRunWriter(line, isProblem);
        else
            AsRunLog::shared().writeStringToLog(line, isProblem);
    }
};

SoundClipInitializer::SoundClipInitializer(ClipInfoDatabase* database)
    : mAnalysis(std::make_shared<Analysis>(database)) {
    mAnalysis->setReporter([this](const QString& soundClipUniqueID) { report(soundClipUniqueID); },
                           [this] {
                               std::lock_guard lock(mPendingMutex);
                               --mPending;
                               mPendingCondition.notify_all();
                           });
}

void SoundClipInitializer::setPlayerProbe(Probe probe) {
    playerProbe() = std::move(probe);
}

SoundClipInitializer::~SoundClipInitializer() {
    mAnalysis->mCancelled.store(true);
    mAnalysis->mDelegate = nullptr;
    mAnalysis->setReporter({});
    // Reports already queued find no delegate; none comes after this.
    mCompletionQueue.sync([] {});
}

void SoundClipInitializer::waitForCancelledAnalyses() {
    soundAnalyzerQueue().waitForDone();
}

void SoundClipInitializer::setDelegate(SoundClipInitializerDelegate* delegate) {
    mAnalysis->mDelegate = delegate;
}

SoundClipInitializerDelegate* SoundClipInitializer::delegate() const {
    return mAnalysis->mDelegate;
}

float SoundClipInitializer::inPointTriggerLevel() const {
    return mAnalysis->mInPointTriggerLevel.load();
}

void SoundClipInitializer::setInPointTriggerLevel(float level) {
    mAnalysis->mInPointTriggerLevel.store(level);
}

float SoundClipInitializer::outPointTriggerLevel() const {
    return mAnalysis->mOutPointTriggerLevel.load();
}

void SoundClipInitializer::setOutPointTriggerLevel(float level) {
    mAnalysis->mOutPointTriggerLevel.store(level);
}

void SoundClipInitializer::setProbeForTesting(Probe probe) {
    mAnalysis->mProbe = std::move(probe);
}

void SoundClipInitializer::setAsRunWriterForTesting(AsRunWriter writer) {
    mAnalysis->mAsRunWriter = std::move(writer);
}

QList<QUrl> SoundClipInitializer::fileURLsOfFolder(const QString& folderPath) {
    QList<QUrl> entries;
    // Each folder once: a link back up the tree must not make the walk endless.
    QSet<QString> visited;
    const std::function<void(const QString&)> walk = [&](const QString& folder) {
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (canonical.isEmpty() || visited.contains(canonical))
            return;
        visited.insert(canonical);
        const QFileInfoList listing =
            QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
        for (const QFileInfo& entry : listing) {
            if (entry.fileName().startsWith(QLatin1Char('.')) || !entry.exists())
                continue;
            if (entry.isDir())
                walk(entry.absoluteFilePath());
            else
                entries.append(QUrl::fromLocalFile(entry.absoluteFilePath()));
        }
    };
    walk(folderPath);
    return entries;
}

QList<SoundClipPtr> SoundClipInitializer::soundClipsWithURLs(const QList<QUrl>& urls) {
    QList<SoundClipPtr> clips;
    bool notSupported = false;
    bool aliasFailed = false;
    for (const QUrl& url : urls) {
        const QString given = url.isLocalFile() ? url.toLocalFile() : QString();
        // Links stand for aliases: follow them to the file; a dangling one cannot be located.
        QString path = given;
        if (!given.isEmpty() && QFileInfo(given).isSymLink()) {
            path = QFileInfo(given).canonicalFilePath();
            if (path.isEmpty()) {
                aliasFailed = true;
                platform::SystemLog::write(
                    QStringLiteral("The original file of alias '%1' 'could not be located")
                        .arg(url.toString()));
                continue;
            }
        }
        const QString extension = QFileInfo(path).suffix().toLower();
        if (!extension.isEmpty() && !SupportedExtensions.contains(extension)) {
            if (extension == QLatin1String("m4p")) {
                notSupported = true;
                platform::SystemLog::write(
                    QStringLiteral("%1 is not supported by Velmoria Ombrel").arg(url.toString()));
            }
            continue;
        }
        if (path.isEmpty()) {
            platform::SystemLog::write(QStringLiteral("Invalid URL"));
            continue;
        }
        // A folder is never a clip. A name without an extension is one: the analysis marks it not
        // supported when it does not play.
        if (QFileInfo(path).isDir())
            continue;
        auto clip = std::make_shared<SoundClip>();
        clip->setValidationStatus(SoundClip::Valid);
        clip->setTitle(QFileInfo(path).completeBaseName());
        clip->setPlaybackStatus(SoundClip::PlaybackStopped);
        clip->setMediaFileURL(QUrl::fromLocalFile(path));
        clip->setThumbnail(SoundClip::defaultThumbnail());
        clip->setSoundClipUniqueID(GenerateUniqueID::generateUniqueID());
        clips.append(clip);
    }
    const auto warn = [this](const QString& message) {
        if (mWarningHandler)
            mWarningHandler(QStringLiteral("Warning!"), message);
        else
            platform::SystemLog::write(message);
    };
    if (notSupported)
        warn(QStringLiteral("Some files are not supported by Velmoria Ombrel"));
    if (aliasFailed)
        warn(QStringLiteral("Some alias files could not be resolved by Velmoria Ombrel"));
    return clips;
}

void SoundClipInitializer::launchFiveAnalyzeThread() {
    for (int i = 0; i < 5; ++i)
        completeSoundClipsThreadWithSoundClipPriority();
}

void SoundClipInitializer::completeSoundClipsThreadWithSoundClipPriority(const QString& soundClipUniqueID) {
    SoundClipInitializerDelegate* delegate = mAnalysis->mDelegate;
    if (!delegate)
        return;
    const bool priority = !soundClipUniqueID.isEmpty();
    SoundClipPtr clip;
    if (priority) {
        clip = delegate->soundClipWithUniqueID(soundClipUniqueID);
        if (!clip)
            return;
        clip->setIsProcessing(true);
    } else {
        // Workers finishing together all ask for the first incomplete clip: only one of them may take it,
        // the others take the next one. Each lost claim means another worker took a clip, so this ends.
        for (int attempt = 0; attempt < 64 && !clip; ++attempt) {
            clip = delegate->firstIncompleteSoundClip();
            if (!clip)
                return;
            if (!clip->beginProcessing())
                clip.reset();
        }
        if (!clip)
            return;
    }
    {
        std::lock_guard lock(mPendingMutex);
        ++mPending;
    }
    soundAnalyzerQueue().start(
        [analysis = mAnalysis, clip, priority] { analysis->analyse(analysis, clip, priority); });
}

void SoundClipInitializer::Analysis::analyse(const std::shared_ptr<Analysis>& self, const SoundClipPtr& clip,
                                             bool priority) {
    if (mCancelled.load())
        return;
    const QString path = clip->mediaFilePath();
    // 1. An unchanged file analysed before is completed from the cache at once, without a slot.
    if (mDatabase) {
        const QString mediaItemID = ClipInfoDatabase::mediaItemUniqueIDForClipAtPath(path);
        bool cancelled = false;
        const SoundClipPtr cached =
            mDatabase->soundClipWithMediaItemUniqueID(mediaItemID, &mCancelled, &cancelled);
        if (cancelled)
            return;
        // A stored clip whose analysis counts as missing (a level no analysis gives, or one its own
        // waveform, from which it was taken, contradicts) is analysed again.
        // Only looked at: the rows shown read theirs when they are drawn, so a long playlist does not keep
        // every waveform.
        const WaveformDataPtr waveform =
            cached && cached != clip && cached->mediaFilePath() == path && cached->isComplete()
                ? mDatabase->waveformDataForClipWithoutKeeping(*cached, &mCancelled)
                : nullptr;
        if (waveform && AutoInOutPoints::clipLevelIsTakenFrom(cached->averageAudioLevel(), *waveform)) {
            // Whatever changes a clip's length is written on the main thread, where the playlist's start
            // times follow it in the same step.
            platform::performOnMainThread([self, clip, stored = cached->dictionary()] {
                if (self->mCancelled.load())
                    return;
                clip->setDictionary(stored);
                clip->setSoundClipUniqueID(GenerateUniqueID::generateUniqueID());
                clip->setIsComplete(true);
                self->applied(clip);
            });
            return;
        }
    }
    if (!priority && !acquireSlot())
        return;
    // 2. Playlists and other files that name further media are never opened, not even by the probe.
    const bool analysable = AudioFileAsset::isAnalysableMediaFile(path);
    const std::optional<double> duration = analysable ? mProbe(path) : std::nullopt;
    if (mCancelled.load()) {
        release(priority);
        return;
    }
    if (!duration) {
        writeToAsRunLog(QStringLiteral("Clip not supported\t%1").arg(AsRunLog::cleanedValue(path)), true);
        clip->setValidationStatus(SoundClip::NotSupported);
        release(priority);
        report(clip);
        return;
    }
    // 3. The asset's information and the waveform are read here, on the worker; only the completion,
    // which writes the results into the clip, runs on the main thread.
    const auto asset = AudioFileAsset::assetWithURL(QUrl::fromLocalFile(path));
    if (!asset || !asset->loadInfo()) {
        platform::performOnMainThread([self, clip, duration = *duration, priority] {
            if (!self->mCancelled.load())
                self->completeFromProbe(clip, duration, priority);
        });
        return;
    }
    asset->readThumbnailsFromAsset();
    if (!asset->readWaveformDataFromAsset(&mCancelled) && mCancelled.load()) {
        release(priority);
        return;
    }
    // The window may be closed meanwhile: the completion then finds the analysis cancelled.
    platform::performOnMainThread([self, clip, asset, priority] {
        if (!self->mCancelled.load())
            self->complete(clip, asset, priority);
    });
}

void SoundClipInitializer::Analysis::completeFromProbe(const SoundClipPtr& clip, double duration,
                                                       bool priority) {
    // The player could open the file but the analysis could not: what the probe found is all there is.
    clip->setMediaDurationInSeconds(duration);
    clip->setMediaDurationAsString(SoundClip::stringWithSeconds(duration));
    clip->setIsComplete(true);
    clip->setIsProcessing(false);
    release(priority);
    applied(clip);
}

void SoundClipInitializer::Analysis::complete(const SoundClipPtr& clip,
                                              const std::shared_ptr<AudioFileAsset>& asset, bool priority) {
    const QString path = clip->mediaFilePath();
    const QFileInfo info(path);
    if (info.exists()) {
        clip->setTitle(asset->title());
        clip->setAlbum(asset->album().isNull() ? QStringLiteral("") : asset->album());
        clip->setArtist(asset->artist().isNull() ? QStringLiteral("") : asset->artist());
        clip->setYear(static_cast<qint64>(asset->year()));
        clip->setValidationStatus(SoundClip::Valid);
        // The file is there, so the clip is no longer offline; a clip that plays already (a resumed
        // playlist's clip, analysed again at launch) keeps its state and its row's play mark.
        if (clip->playbackStatus() == SoundClip::PlaybackOffline)
            clip->setPlaybackStatus(SoundClip::PlaybackStopped);
        clip->setDisplayName(info.completeBaseName());
        if (clip->title().isEmpty())
            clip->setTitle(clip->displayName());
        clip->setMediaDurationInSeconds(asset->durationInSeconds());
        clip->setMediaDurationAsString(SoundClip::stringWithSeconds(asset->durationInSeconds()));
        const QImage picture = asset->thumbnail();
        clip->setThumbnail(picture.isNull() ? SoundClip::defaultThumbnail() : thumbnailFromPicture(picture));
        clip->setMediaLastModificationDate(info.lastModified().toUTC());
    }
    clip->setMediaDurationInSeconds(asset->durationInSeconds());
    const QString mediaItemID = ClipInfoDatabase::mediaItemUniqueIDForClipAtPath(path);
    if (mDatabase && !mediaItemID.isEmpty() && asset->waveformData())
        mDatabase->setWaveformData(asset->waveformData(), mediaItemID);
    if (!mDatabase || mediaItemID.isEmpty()) {
        // No cache to look in: the points come from the waveform just read.
        std::lock_guard lock(mSoundClipsLock);
        AutoInOutPoints::findPointsForClip(*clip, asset->waveformData().get(), mInPointTriggerLevel.load(),
                                           mOutPointTriggerLevel.load(), true);
    } else {
        clip->setMediaItemUniqueID(mediaItemID);
        findAutoInAndOutPointsForClip(*clip);
    }
    clip->setIsComplete(true);
    clip->setIsProcessing(false);
    if (mDatabase && !mediaItemID.isEmpty()) {
        clip->setMediaItemUniqueID(mediaItemID);
        if (mDelegate.load())
            mDatabase->addSoundClip(clip);
    }
    release(priority);
    applied(clip);
}

void SoundClipInitializer::findAutoInAndOutPointsForClip(SoundClip& clip) {
    mAnalysis->findAutoInAndOutPointsForClip(clip);
}

void SoundClipInitializer::Analysis::findAutoInAndOutPointsForClip(SoundClip& clip) {
    std::lock_guard lock(mSoundClipsLock);
    const WaveformDataPtr waveform = mDatabase ? mDatabase->waveformDataForClip(clip, &mCancelled) : nullptr;
    // A closing window ends the reading of a large waveform; the clip keeps its points.
    if (mCancelled.load())
        return;
    // The levels compare as floats, as they are held.
    AutoInOutPoints::findPointsForClip(clip, waveform.get(), mInPointTriggerLevel.load(),
                                       mOutPointTriggerLevel.load(), true);
}

bool SoundClipInitializer::findClipsWithoutWaveform(const QList<SoundClipPtr>& clips,
                                                    MissingWaveforms missing) {
    if (!mAnalysis->mDatabase)
        return false;
    QList<std::pair<SoundClipPtr, QString>> lookUps;
    lookUps.reserve(clips.size());
    for (const SoundClipPtr& clip : clips)
        lookUps.append({clip, clip->mediaItemUniqueID()});
    {
        std::lock_guard lock(mPendingMutex);
        ++mPending;
    }
    soundAnalyzerQueue().start([analysis = mAnalysis, lookUps, missing = std::move(missing)] {
        QList<SoundClipPtr> lacking;
        for (const auto& [clip, mediaItemID] : lookUps) {
            if (analysis->mCancelled.load())
                break;
            if (!analysis->mDatabase->hasWaveformDataForMediaItemWithUniqueID(mediaItemID,
                                                                              &analysis->mCancelled))
                lacking.append(clip);
        }
        platform::performOnMainThread([analysis, lacking, missing] {
            if (!analysis->mCancelled.load() && !lacking.isEmpty())
                missing(lacking);
            analysis->endJob();
        });
    });
    return true;
}

QList<SoundClipPtr> SoundClipInitializer::offlineClipsInArray(const QList<SoundClipPtr>& clips) {
    QList<SoundClipPtr> offline;
    for (const SoundClipPtr& clip : clips) {
        if (clip && !QFileInfo::exists(clip->mediaFilePath()))
            offline.append(clip);
    }
    return offline;
}

bool SoundClipInitializer::Analysis::acquireSlot() {
    while (!mSemaphore.try_acquire_for(std::chrono::milliseconds(20)))
        if (mCancelled.load())
            return false;
    if (!mCancelled.load())
        return true;
    mSemaphore.release();
    return false;
}

void SoundClipInitializer::report(const QString& soundClipUniqueID) {
    mCompletionQueue.async([this, soundClipUniqueID] {
        if (SoundClipInitializerDelegate* delegate = mAnalysis->mDelegate)
            delegate->soundClipIsCompleted(soundClipUniqueID);
        std::lock_guard lock(mPendingMutex);
        --mPending;
        mPendingCondition.notify_all();
    });
}

void SoundClipInitializer::waitForIdle() {
    // Completions run on the main thread: keep it turning while waiting.
    for (;;) {
        {
            std::unique_lock lock(mPendingMutex);
            if (mPendingCondition.wait_for(lock, std::chrono::milliseconds(2),
                                           [this] { return mPending == 0; }))
                return;
        }
        if (QThread::currentThread() == qApp->thread())
            QCoreApplication::processEvents();
    }
}
