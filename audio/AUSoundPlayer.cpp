#include "AUSoundPlayer.h"

#include "core/AsRunLog.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"

#include <QTimer>
#include <QUrl>

#include <cmath>
#include <thread>

using namespace platform;

namespace {
std::mutex& writerMutex() {
    static std::mutex m;
    return m;
}
AUSoundPlayer::AsRunWriter& writer() {
    static AUSoundPlayer::AsRunWriter w;
    return w;
}
constexpr double kEndOfPlaybackCheckInterval = 0.1;
constexpr double kEndOfPlaybackGiveUpSeconds = 5.0;
} // namespace

// What a fade reaches of its player: only the playback it was made for, only its own stage, and only while
// it is that stage's current fade. Once that playback is over (the player stopped, or taken by another
// instance) its late steps, its end level and its stop go nowhere, so that a fade never touches the next
// clip on the player; once a newer fade of its stage has replaced it, the newer one alone moves the stage
// and tells its fade status. Fade threads and the main thread.
class AUSoundPlayer::FadeLink : public FadeThreadDelegate {
public:
    FadeLink(std::weak_ptr<AUSoundPlayer> player, Stage stage, quint64 serial, quint64 fadeSerial,
             std::weak_ptr<PlaybackInstance> instance, bool startsAtItsOwnLevel)
        : mPlayer(std::move(player)), mStage(stage), mSerial(serial), mFadeSerial(fadeSerial),
          mInstance(std::move(instance)), mStartsAtItsOwnLevel(startsAtItsOwnLevel) {}
    // Made for the playback in hand, and its stage's newest fade.
    bool isCurrent(const AUSoundPlayer& player) const {
        const auto& fadeSerial = mStage == Stage::Envelope ? player.mFadeSerial : player.mOperatorFadeSerial;
        return player.mPlaybackSerial.load() == mSerial && fadeSerial.load() == mFadeSerial;
    }

    // Its start level was given, not taken from where its stage stood.
    bool startsAtItsOwnLevel() const { return mStartsAtItsOwnLevel; }

    int setSoundPlayerVolume(float level) override { return set(level, Mark::Step); }
    int landSoundPlayerVolume(float level) override { return set(level, Mark::Landed); }
    int currentPlaybackStatus() override {
        auto player = mPlayer.lock();
        if (!player || !isCurrent(*player))
            return 0;
        return player->currentPlaybackStatus();
    }
    void signalFadeStatusChanged(int status, bool fadeStopsAtEnd) override {
        auto player = mPlayer.lock();
        if (!player)
            return;
        if (isCurrent(*player))
            player->stageFadeStatusChanged(mStage, status, fadeStopsAtEnd);
        else if (player->mPlaybackSerial.load() != mSerial) // still told, for the instance it belonged to
            player->postFor(mInstance.lock(), FadeStatusDidChangeNotification, "fadeStatusNumber", status);
    }

private:
    int set(float level, Mark mark) {
        auto player = mPlayer.lock();
        if (!player)
            return 0;
        int status = 0;
        float heard = 0.0f;
        {
            std::lock_guard lock(player->mPlaybackMutex);
            if (!isCurrent(*player))
                return 0;
            status = player->applyStage(mStage, level, mark);
            heard = player->heardLevel();
        }
        player->postFor(mInstance.lock(), VolumeDidChangeNotification, "fadeVolume", heard);
        return status;
    }

    const std::weak_ptr<AUSoundPlayer> mPlayer;
    const Stage mStage;
    const quint64 mSerial;
    const quint64 mFadeSerial;
    const std::weak_ptr<PlaybackInstance> mInstance;
    const bool mStartsAtItsOwnLevel;
};

std::shared_ptr<AUSoundPlayer> AUSoundPlayer::create(quint64 index) {
    std::shared_ptr<AUSoundPlayer> player(new AUSoundPlayer(index));
    std::weak_ptr<AUSoundPlayer> weak = player;
    player->mCompletionSignal = std::make_unique<RealtimeSignal>([weak] {
        if (auto p = weak.lock())
            p->startNewEndOfPlaybackTimer();
    });
    return player;
}

AUSoundPlayer::AUSoundPlayer(quint64 index) : mIndex(index) {}

AUSoundPlayer::~AUSoundPlayer() {
    for (auto* fade : {&mFadeThread, &mOperatorFadeThread})
        if (*fade) {
            (*fade)->cancel();
            fade->reset();
        }
}

void AUSoundPlayer::setAsRunWriterForTesting(AsRunWriter w) {
    std::lock_guard lock(writerMutex());
    writer() = std::move(w);
}

PlaybackInstancePtr AUSoundPlayer::referenceObject() const {
    std::lock_guard lock(mReferenceMutex);
    return mReferenceObject;
}

void AUSoundPlayer::setReferenceObject(PlaybackInstancePtr instance) {
    PlaybackInstancePtr old;
    {
        std::lock_guard lock(mReferenceMutex);
        old = std::move(mReferenceObject);
        mReferenceObject = std::move(instance);
    }
    if (old != referenceObject())
        endPlaybackInstance();
    // The old instance (and through it perhaps this player) goes away outside the lock.
}

void AUSoundPlayer::endPlaybackInstance() {
    std::lock_guard lock(mPlaybackMutex);
    mPlaybackSerial.fetch_add(1);
    mEnvelopeJournal.count = mOperatorJournal.count = 0;
    mFadeStatus = mEnvelopeFadeStatus = mOperatorFadeStatus = 0;
}

void AUSoundPlayer::post(const QString& name, const QString& key, const QVariant& value) {
    postFor(referenceObject(), name, key, value);
}

void AUSoundPlayer::postFor(const PlaybackInstancePtr& instance, const QString& name, const QString& key,
                            const QVariant& value) {
    // Without an attached instance the dictionary stays empty, as it always has.
    QVariantMap object;
    if (instance) {
        object.insert("playbackInstance", QVariant::fromValue(instance));
        object.insert(key, value);
    }
    NotificationCenter::defaultCenter().post(name, object, this);
}

void AUSoundPlayer::postPlaybackStatus(int status) {
    post(PlaybackStatusDidChangeNotification, "playbackStatusNumber", status);
}

void AUSoundPlayer::writeClipLine(const char* what) {
    QString title, album;
    if (PlaybackInstancePtr instance = referenceObject())
        if (SoundClipPtr clip = instance->soundClip()) {
            title = AsRunLog::cleanedValue(clip->title());
            album = AsRunLog::cleanedValue(clip->album());
        }
    const QString line = QString("%1\t%2\t%3").arg(QLatin1String(what), title, album);
    AsRunWriter w;
    {
        std::lock_guard lock(writerMutex());
        w = writer();
    }
    if (w)
        w(line, false);
    else
        AsRunLog::shared().writeStringToLog(line, false);
}

int AUSoundPlayer::openAudioFileAtURL(const QString& url) {
    const QString path = url.startsWith("file:") ? QUrl(url).toLocalFile() : url;
    if (mAudioFile) {
        if (mAudioUnit)
            mAudioUnit->reset();
        mAudioFile.reset();
    }
    std::unique_ptr<AudioFile> file;
    if (int status = AudioFile::open(path, file)) {
        // Nothing of the previous file may pass for this one's.
        mFileFormat = AudioFileDataFormat{};
        mNumberOfPackets = 0;
        mDurationInSeconds = 0.0;
        mInfoDictionary.clear();
        return status;
    }
    mAudioFile = std::shared_ptr<AudioFile>(std::move(file));
    mFileFormat = mAudioFile->dataFormat();
    mNumberOfPackets = static_cast<quint64>(mAudioFile->packetCount());
    int status = 0;
    if (mAudioUnit) {
        status = mAudioUnit->setScheduledFile(mAudioFile);
        if (status)
            SystemLog::writeFormat("AudioUnitSetProperty (kAudioUnitProperty_ScheduledFileIDs) Error (%i)",
                                   status);
    }
    mInfoDictionary = mAudioFile->infoDictionary();
    // The exact length, not packets times frames per packet: compressed files end inside their last packet.
    mDurationInSeconds = mAudioFile->durationInSeconds();
    return 0;
}

bool AUSoundPlayer::unitIsUntouched() const {
    AudioTimeStamp start, playTime;
    if (mAudioUnit->getScheduleStartTimeStamp(start) || mAudioUnit->getCurrentPlayTime(playTime))
        return false;
    return start.sampleTime != -1 && playTime.sampleTime <= 0 && playTime.rateScalar <= 0 &&
           playTime.flags == kAudioTimeStampSampleTimeValid;
}

int AUSoundPlayer::startPlaybackAtPositionInSeconds(double position) {
    if (!mAudioUnit)
        return kAudioUninitializedError;
    if (!mAudioFile)
        return kAudioInvalidFileError;
    StreamFormat format;
    mAudioUnit->getStreamFormat(AudioUnitScope::Output, 0, format);
    const double rate = format.sampleRate;
    if (!unitIsUntouched())
        mAudioUnit->reset();
    mStartFrame = static_cast<qint64>(std::round(rate * position)); // halves away from zero
    ScheduledAudioFileRegion region;
    region.timeStamp.flags = kAudioTimeStampSampleTimeValid;
    region.timeStamp.sampleTime = 0;
    region.startFrame = static_cast<int64_t>(std::round(position * mFileFormat.sampleRate));
    region.framesToPlay = 0xFFFFFFFF;
    region.completionProc = &AUSoundPlayer::completion;
    region.completionProcUserData = this;
    if (int status = mAudioUnit->scheduleRegion(region)) {
        SystemLog::writeFormat("AudioUnitSetProperty (kAudioUnitProperty_ScheduledFileRegion) Error (%i)",
                               status);
        return status;
    }
    if (int status = mAudioUnit->prime(0)) {
        SystemLog::writeFormat("AudioUnitSetProperty (kAudioUnitProperty_ScheduledFilePrime) Error (%i)",
                               status);
        return status;
    }
    AudioTimeStamp next;
    next.flags = kAudioTimeStampSampleTimeValid;
    next.sampleTime = -1;
    if (int status = mAudioUnit->setScheduleStartTimeStamp(next)) {
        SystemLog::writeFormat("AudioUnitSetProperty (kAudioUnitProperty_ScheduleStartTimeStamp) Error (%i)",
                               status);
        return status;
    }
    mCurrentPositionInSeconds.store(position);
    if (mState.exchange(State::Playing) != State::Playing)
        postPlaybackStatus(2);
    writeClipLine("CLIP START");
    return 0;
}

void AUSoundPlayer::completion(void* userData, ScheduledAudioFileRegion* region, int) {
    // Render thread (or a resetting main thread): no allocation, no lock; the relay thread takes it on.
    region->completionProc = nullptr;
    static_cast<AUSoundPlayer*>(userData)->mCompletionSignal->raise();
}

double AUSoundPlayer::unitPositionInSeconds() const {
    AudioTimeStamp playTime;
    double sampleTime = 0.0;
    if (mAudioUnit->getCurrentPlayTime(playTime) == 0)
        sampleTime = std::max(0.0, playTime.sampleTime); // -1 while armed: nothing played yet
    StreamFormat format;
    mAudioUnit->getStreamFormat(AudioUnitScope::Output, 0, format);
    return (static_cast<double>(mStartFrame) + sampleTime) / format.sampleRate;
}

double AUSoundPlayer::currentPositionInSeconds() {
    if (isPlaying() && mAudioUnit) {
        const double position = unitPositionInSeconds();
        if (position > 0.0)
            mCurrentPositionInSeconds.store(position);
    }
    return mCurrentPositionInSeconds.load();
}

void AUSoundPlayer::setCurrentPositionInSeconds(double position) {
    if (isPlaying())
        startPlaybackAtPositionInSeconds(position);
    else
        mCurrentPositionInSeconds.store(position);
}

void AUSoundPlayer::stopPlayback() {
    // A stop ends a clip that played or was paused: a second stop (a fade-out outliving its file, a stop
    // meant for the clip before) neither logs nor reports, since the instance now attached may be a new
    // clip about to start, which a report of status 0 would drop from its window.
    const bool hadClip = mState.exchange(State::Stopped) != State::Stopped;
    endPlaybackInstance();
    if (mAudioUnit)
        mAudioUnit->reset();
    mCurrentPositionInSeconds.store(0.0);
    if (!hadClip)
        return;
    writeClipLine("CLIP STOP");
    postPlaybackStatus(0);
}

void AUSoundPlayer::pausePlayback() {
    if (!isPlaying())
        return; // a stopped player stays free, a paused one stays where it is
    if (isFadingToStop()) {
        // A pause would hold the stop fade for good: the clip would be neither going nor gone.
        stopPlayback();
        return;
    }
    // Where the unit really is, not where the last position query found it.
    if (mAudioUnit)
        mCurrentPositionInSeconds.store(std::max(0.0, unitPositionInSeconds()));
    mState.store(State::Paused);
    if (mAudioUnit)
        mAudioUnit->reset();
    postPlaybackStatus(1);
}

void AUSoundPlayer::resumePlayback() {
    if (isPaused())
        startPlaybackAtPositionInSeconds(mCurrentPositionInSeconds.load());
}

void AUSoundPlayer::startNewEndOfPlaybackTimer() {
    mEndOfPlaybackTimer = std::make_unique<QTimer>();
    mEndOfPlaybackTimer->setInterval(static_cast<int>(kEndOfPlaybackCheckInterval * 1000));
    std::weak_ptr<AUSoundPlayer> weak = weak_from_this();
    QObject::connect(mEndOfPlaybackTimer.get(), &QTimer::timeout, mEndOfPlaybackTimer.get(), [weak] {
        if (auto p = weak.lock())
            p->checkForEndOfPlayback();
    });
    mEndOfPlaybackTimer->start();
}

void AUSoundPlayer::checkForEndOfPlayback() {
    const double position = currentPositionInSeconds();
    if (position >= mDurationInSeconds) {
        mEndOfPlaybackTimer->stop();
        mEndOfPlaybackTimer.release()->deleteLater(); // we may be inside its timeout
        stopPlayback();
    } else if (mDurationInSeconds - position > kEndOfPlaybackGiveUpSeconds) {
        mEndOfPlaybackTimer->stop();
        mEndOfPlaybackTimer.release()->deleteLater();
    }
}

bool AUSoundPlayer::isFadingToStop() const {
    // Also once the fade has run out but its end, which stops the player, has not been handled yet.
    return mFadeThread && mFadeThread->stopAtEnd() && mFadeLink && mFadeLink->isCurrent(*this);
}

void AUSoundPlayer::endFade() {
    for (const auto& fade : {mFadeThread, mOperatorFadeThread}) {
        if (!fade)
            continue;
        fade->cancel();
        // The thread lands on its end level and posts its last status without waiting for this thread.
        while (fade->isExecuting())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

float AUSoundPlayer::heardLevel() const {
    return mEnvelope.load() * mOperatorLevel.load();
}

int AUSoundPlayer::applyStage(Stage stage, float level, Mark mark) {
    (stage == Stage::Envelope ? mEnvelope : mOperatorLevel).store(level);
    (stage == Stage::Envelope ? mEnvelopeJournal : mOperatorJournal).add(level, mark);
    AUSoundPlayerDelegate* delegate = mDelegate.load();
    return delegate ? delegate->setSoundPlayerVolume(heardLevel(), mIndex) : 0;
}

void AUSoundPlayer::setStartLevels(float operatorLevel, float envelope) {
    float heard = 0.0f;
    {
        std::lock_guard lock(mPlaybackMutex);
        // Fades made before belong to the clip before: they reach neither stage from here on.
        mFadeSerial.fetch_add(1);
        mOperatorFadeSerial.fetch_add(1);
        // Each stage's journal starts anew with the clip.
        mEnvelopeJournal.count = mOperatorJournal.count = 0;
        mEnvelope.store(envelope);
        mEnvelopeJournal.add(envelope, Mark::Set);
        applyStage(Stage::Operator, operatorLevel, Mark::Set);
        heard = heardLevel();
    }
    post(VolumeDidChangeNotification, "fadeVolume", heard);
}

void AUSoundPlayer::setOperatorLevel(float level) {
    // A duck's fade on its way (or held in a pause) goes there instead of being undone at its next step.
    if (mOperatorFadeThread && mOperatorFadeLink && mOperatorFadeLink->isCurrent(*this) &&
        mOperatorFadeThread->aimAt(level))
        return;
    float heard = 0.0f;
    {
        std::lock_guard lock(mPlaybackMutex);
        applyStage(Stage::Operator, level, Mark::Set);
        heard = heardLevel();
    }
    post(VolumeDidChangeNotification, "fadeVolume", heard);
}

void AUSoundPlayer::fadeOperatorLevel(float level, float duration) {
    startFade(Stage::Operator, std::nullopt, level, duration, false);
}

void AUSoundPlayer::fadeEnvelopeTo(float envelope, float duration, bool stopAtEnd) {
    fadeFromLevel(std::nullopt, envelope, duration, stopAtEnd);
}

void AUSoundPlayer::fadeFromLevel(float startLevel, float endLevel, float duration, bool stopAtEnd) {
    fadeFromLevel(std::optional<float>(startLevel), endLevel, duration, stopAtEnd);
}

void AUSoundPlayer::fadeFromLevel(std::optional<float> startLevel, float endLevel, float duration,
                                  bool stopAtEnd) {
    // A fade asked while paused replaces the fade held there and holds in its place: the last fade asked
    // for is the one that runs on resume. One that would end the clip ends it now, as it does while an
    // outage holds the clip: nothing of it would be heard.
    if ((isPaused() || secondsSinceHeld() >= 0.0) && stopAtEnd) {
        stopPlayback();
        return;
    }
    // A clip on its way out goes as its stop fade says: a second request (Next again, another window's
    // start) neither cuts that fade short nor keeps the clip on air. Only Stop hurries it, through
    // endStopFadeWithin.
    if (isFadingToStop())
        return;
    startFade(Stage::Envelope, startLevel, endLevel, duration, stopAtEnd);
}

void AUSoundPlayer::startFade(Stage stage, std::optional<float> startLevel, float endLevel, float duration,
                              bool stopAtEnd, bool resumesACourse) {
    auto fade = std::make_shared<FadeThread>();
    fade->setResumesACourse(resumesACourse);
    fade->setPlayerIndex(mIndex);
    fade->setEndLevel(endLevel);
    fade->setDuration(duration);
    fade->setStopAtEnd(stopAtEnd);
    std::atomic<quint64>& serial = stage == Stage::Envelope ? mFadeSerial : mOperatorFadeSerial;
    quint64 fadeSerial = 0;
    {
        // From here on the stage's fade before no longer moves it, so it is read where it stays: a new fade
        // starts from the level heard, never from a level the stage was only on its way to.
        std::lock_guard lock(mPlaybackMutex);
        fadeSerial = serial.fetch_add(1) + 1;
        const float start =
            startLevel.value_or((stage == Stage::Envelope ? mEnvelope : mOperatorLevel).load());
        fade->setStartLevel(start);
    }
    auto link = std::make_shared<FadeLink>(weak_from_this(), stage, mPlaybackSerial.load(), fadeSerial,
                                           referenceObject(), startLevel.has_value());
    fade->setDelegate(std::static_pointer_cast<FadeThreadDelegate>(link));
    // No waiting for the old fade to land: from here on its steps, its end level and its reports go
    // nowhere, so the command that asked for the new fade runs to its end without taking another.
    auto& current = stage == Stage::Envelope ? mFadeThread : mOperatorFadeThread;
    if (current)
        current->cancel();
    current = fade;
    (stage == Stage::Envelope ? mFadeLink : mOperatorFadeLink) = std::move(link);
    // Known at once, not when the fade's first report comes: the next command sees the clip as fading.
    (stage == Stage::Envelope ? mEnvelopeFadeStatus : mOperatorFadeStatus) =
        fade->startLevel() >= endLevel ? 2 : 1;
    mFadeStatus = mEnvelopeFadeStatus ? mEnvelopeFadeStatus : mOperatorFadeStatus;
    fade->start();
}

bool AUSoundPlayer::endStopFadeWithin(float seconds) {
    if (!isFadingToStop())
        return false;
    // A fade that has landed already has its stop on the way; one held by an outage would be heard no more.
    if (!(seconds > 0.0f) || secondsSinceHeld() >= 0.0)
        stopPlayback();
    else
        mFadeThread->endWithin(seconds);
    return true;
}

int AUSoundPlayer::setSoundPlayerVolume(float level) {
    int status = 0;
    float heard = 0.0f;
    {
        std::lock_guard lock(mPlaybackMutex);
        status = applyStage(Stage::Envelope, level, Mark::Set);
        heard = heardLevel();
    }
    post(VolumeDidChangeNotification, "fadeVolume", heard);
    return status;
}

int AUSoundPlayer::currentPlaybackStatus() {
    switch (mState.load()) {
    case State::Paused:
        return 1;
    case State::Playing:
        // An outage holds the clip where it is, and so its fades.
        return secondsSinceHeld() >= 0.0 ? 1 : 2;
    case State::Stopped:
        break;
    }
    return 0;
}

void AUSoundPlayer::outageBegan(std::chrono::steady_clock::time_point cut) {
    for (const Stage stage : {Stage::Envelope, Stage::Operator})
        if (!holdStageSince(stage, cut))
            return;
}

bool AUSoundPlayer::holdStageSince(Stage stage, std::chrono::steady_clock::time_point cut) {
    const std::shared_ptr<FadeThread> fade = stage == Stage::Envelope ? mFadeThread : mOperatorFadeThread;
    const std::shared_ptr<FadeLink> link = stage == Stage::Envelope ? mFadeLink : mOperatorFadeLink;
    // Only the stage's newest fade of this playback can still move it; one that had landed by the cut was
    // heard to its end.
    if (!fade || !link || !link->isCurrent(*this) || fade->hasLandedBy(cut))
        return true;
    const auto startedAt = fade->startedAt();
    // Where the stage stood at the cut, and the stage as the outage would have left it had it been seen at
    // once: held where it stood, a fade asked meanwhile starting there, a level set meanwhile aiming the
    // fade then held (or, with none, set).
    float from = 0.0f;
    float to = fade->endLevel();
    {
        std::lock_guard lock(mPlaybackMutex);
        const Journal& journal = stage == Stage::Envelope ? mEnvelopeJournal : mOperatorJournal;
        if (journal.count == 0)
            return true;
        int i = journal.count - 1;
        while (i > journal.oldest() && journal.at(i).at > cut)
            --i;
        // Without an entry by the cut (the clip started since), its first one counts from its start.
        const bool byTheCut = journal.at(i).at <= cut;
        from = journal.at(i).level;
        bool moving = byTheCut && journal.at(i).mark == Mark::Step;
        for (i += byTheCut ? 1 : 0; i < journal.count; ++i) {
            const Journal::Entry& entry = journal.at(i);
            if (entry.mark == Mark::Step)
                moving = true;
            else if (entry.mark == Mark::Set && entry.at >= startedAt)
                to = entry.level; // the fade had landed: it would have been aimed there
            else if (entry.mark == Mark::Set && !moving)
                from = entry.level;
        }
    }
    if (startedAt > cut && link->startsAtItsOwnLevel())
        from = fade->startLevel();
    if (stage == Stage::Envelope && fade->stopAtEnd()) {
        // Asked or hurried during the outage: it ends its clip at once, as it does once an outage is known.
        if (startedAt > cut || fade->hurriedAt() > cut) {
            stopPlayback();
            return false;
        }
        // One that ended meanwhile has ended its clip (or its stop is on the way): the clip stays ended.
        if (fade->rewind(cut, from))
            link->setSoundPlayerVolume(from);
        return true;
    }
    // The stage goes back at once, not at the fade's next step: the output may take audio before it.
    if (fade->rewind(cut, from)) {
        link->setSoundPlayerVolume(from);
        return true;
    }
    // It landed after the cut: the rest of its way from where it stood, held as the clip is; with no step
    // left, it still lands only once the output takes audio, where a level set meanwhile aims it.
    startFade(stage, from, to, static_cast<float>(fade->secondsLeftAt(cut)), false, true);
    (stage == Stage::Envelope ? mFadeLink : mOperatorFadeLink)->setSoundPlayerVolume(from);
    return true;
}

double AUSoundPlayer::secondsSinceHeld() {
    if (!isPlaying())
        return -1.0;
    const AUSoundPlayerDelegate* delegate = mDelegate.load();
    return delegate ? delegate->secondsClipsHeld() : -1.0;
}

void AUSoundPlayer::signalFadeStatusChanged(int status, bool fadeStopsAtEnd) {
    stageFadeStatusChanged(Stage::Envelope, status, fadeStopsAtEnd);
}

void AUSoundPlayer::stageFadeStatusChanged(Stage stage, int status, bool fadeStopsAtEnd) {
    if (status >= 0 && status <= 4) {
        (stage == Stage::Envelope ? mEnvelopeFadeStatus : mOperatorFadeStatus) = status;
        mFadeStatus = mEnvelopeFadeStatus ? mEnvelopeFadeStatus : mOperatorFadeStatus;
    }
    if (status == 0 && fadeStopsAtEnd)
        stopPlayback();
    // The clip's status: an envelope fade that ends under a duck's fade leaves the duck's.
    post(FadeStatusDidChangeNotification, "fadeStatusNumber",
         status >= 0 && status <= 4 ? mFadeStatus : status);
}
