/*
 * Turns button presses, transport controls, fader moves and duck pushes into calls on outputs, and
 * folds the players' reports back into clips, counters and signals. startPlayback reserves a
 * player, ends or fades the earlier playbacks, opens the file, then lists the playback and makes
 * it current. Stopping only asks the output: a playback leaves mPlaybackInstances when its stopped
 * report reaches soundPlayerPlaybackStatusDidChange. Calls on a running playback go to the output
 * it started on, while new ones use the output selected now. The level sent to a player is the
 * fader times the clip's gain, kept apart from the fade envelope.
 */
#include "PresetPlayer.h"

#include "PresetDocument.h"

#include "audio/AUSoundPlayer.h"
#include "clips/SoundClip.h"
#include "core/DecibelConverter.h"
#include "core/UserDefaults.h"
#include "platform/SystemLog.h"
#include "playlist/FadeInStart.h"
#include "playlist/FadeOthersRequest.h"
#include "playlist/FadeOutRule.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

double preferenceDouble(const char* key) {
    return UserDefaults::sharedUserDefaults().doubleForKey(QString::fromLatin1(key));
}

// Durations from the preferences are tenths of a second; a negative one means none.
double tenthsToSeconds(double tenths) {
    // A stored 25 gives 2.5 seconds, while -10, NaN and infinity give 0, so callers can test the
    // result against 0 without further checks.
    return std::isfinite(tenths) ? std::max(0.0, tenths / 10.0) : 0.0;
}

// Kept inside (0, 1]: 0 would un-duck by dividing by zero, above 1 would make ducking louder.
double duckingLevel() {
    const double level = preferenceDouble("duckingLevel");
    // NaN and infinity fall back to 1.0, a ratio of 0 dB that ducks nothing. A finite value of 0
    // or below ends at 0.001, which is -60 dB on the amplitude scale.
    if (!std::isfinite(level) || level > 1.0)
        return 1.0;
    return std::max(level, 0.001);
}

} // namespace

PresetPlayer::PresetPlayer(PresetDocument* document, OutputLookup lookup, QObject* parent)
    : QObject(parent), mDocument(document), mOutputLookup(std::move(lookup)),
      mPostMix(UserDefaults::sharedUserDefaults().boolForKey(QStringLiteral("PostMixVuMeter"))) {
    // Set directly and not through setFaderDecibels, since nothing can be connected to
    // faderChanged during construction.
    if (document)
        mFaderDecibels = document->documentVolume();
    mFadeOthersToken = platform::NotificationCenter::defaultCenter().addObserver(
        FadeOthersRequest::notificationName(), nullptr, [this](const platform::Notification& note) {
            playbackControlsPushedNotification(note.object.toMap());
        });
    // Players report on the main, fade and relay threads: levels go straight into their own instance, the
    // rest waits for the main thread, so the lists never change while they are walked.
    const auto queue = [this](const platform::Notification& note, const char* key, bool fade) {
        const QVariantMap object = note.object.toMap();
        const auto instance = object.value(QStringLiteral("playbackInstance")).value<PlaybackInstancePtr>();
        if (!instance)
            return;
        const int value = object.value(QLatin1String(key)).toInt();
        // With this object as context, Qt runs the call in the object's own thread and drops it if
        // the object is destroyed first. Even a report posted on the main thread is handled only
        // once control is back in the event loop.
        QMetaObject::invokeMethod(
            this,
            [this, instance, value, fade] {
                if (fade)
                    soundPlayerFadeStatusDidChange(instance, value);
                else
                    soundPlayerPlaybackStatusDidChange(instance, value);
            },
            Qt::QueuedConnection);
    };
    auto& center = platform::NotificationCenter::defaultCenter();
    mStatusToken = center.addObserver(
        AUSoundPlayer::PlaybackStatusDidChangeNotification, nullptr,
        [queue](const platform::Notification& note) { queue(note, "playbackStatusNumber", false); });
    mFadeStatusToken = center.addObserver(
        AUSoundPlayer::FadeStatusDidChangeNotification, nullptr,
        [queue](const platform::Notification& note) { queue(note, "fadeStatusNumber", true); });
    // This handler captures nothing and calls a static function, so it can run on the posting
    // thread without touching the object. It does not ask whose instance it is: with several
    // windows open, each writes the same value, which does no harm.
    mVolumeToken = center.addObserver(
        AUSoundPlayer::VolumeDidChangeNotification, nullptr, [](const platform::Notification& note) {
            const QVariantMap object = note.object.toMap();
            soundPlayerVolumeDidChange(
                object.value(QStringLiteral("playbackInstance")).value<PlaybackInstancePtr>(),
                object.value(QStringLiteral("fadeVolume")).toDouble());
        });
}

void PresetPlayer::soundPlayerVolumeDidChange(const PlaybackInstancePtr& instance, double fadeVolume) {
    // Any thread: only the instance's own atomic and its clip's locked field are written.
    if (!instance)
        return;
    instance->setFadeVolume(fadeVolume);
    if (const SoundClipPtr clip = instance->soundClip())
        clip->setFadeVolume(float(fadeVolume));
}

// The observers go before the clips are stopped, so that the stop reports this causes do not come
// back into an object being destroyed.
PresetPlayer::~PresetPlayer() {
    mFadeOthersToken.reset();
    mStatusToken.reset();
    mFadeStatusToken.reset();
    mVolumeToken.reset();
    stopAllClips();
}

// The output selected now, used for new playbacks and the microphone. It is null when no output is
// chosen, so callers have to check.
PlaylistPlaybackOutput* PresetPlayer::output() const {
    return mOutputLookup && !mOutputUniqueID.isEmpty() ? mOutputLookup(mOutputUniqueID) : nullptr;
}

// The output a playback was started on, whatever is selected now. The lookup may come back empty,
// and callers then skip that playback.
PlaylistPlaybackOutput* PresetPlayer::outputOf(const PresetPlayback& playback) const {
    return mOutputLookup ? mOutputLookup(playback.outputUniqueID) : nullptr;
}

// Changes the fader value and tells the listeners, but sends nothing to the players. The callers
// do that in their own way: volumeDidChange and setFaderFromRemote set the level directly, and
// duckButtonPushed glides to it.
void PresetPlayer::setFaderDecibels(double decibels) {
    mFaderDecibels = std::clamp(decibels, DecibelConverter::SilenceDecibels, 6.0);
    emit faderChanged(mFaderDecibels);
}

double PresetPlayer::faderRatio() const {
    return DecibelConverter::amplitudeRatioForDecibelValue(mFaderDecibels);
}

// A fader ratio of 0.5 and a clip gain of 0.8 give 0.4. The clip's fade is left out because the
// output applies it as a separate stage; including it here would count it twice.
double PresetPlayer::clipLevel(const PresetPlayback& playback) const {
    return faderRatio() * playback.instance->clipGain();
}

double PresetPlayer::startPosition(const SoundClip& clip) {
    return clip.effectiveStartInSeconds();
}

// The length cut off after the out point: 200 s of media with an effective end at 180 s gives 20
// s.
double PresetPlayer::cutAtEnd(const SoundClip& clip) {
    return clip.mediaDurationInSeconds() - clip.effectiveEndInSeconds();
}

// The callers give the result three meanings: -1 leaves the clip playing, 0 ends it without a
// fade, and a positive number is the fade length in seconds.
double PresetPlayer::fadeOutDurationForSoundClip(const SoundClip& clip, double position) {
    return FadeOutRule::fadeOutDuration(clip, position,
                                        FadeOutRule::defaultsWithPrefix(QStringLiteral("preset")));
}

// Works on the envelope and not on the operator level, so the fader and the duck can still move
// while the clip fades out.
void PresetPlayer::fadeOut(const PresetPlayback& playback, double duration) {
    if (PlaylistPlaybackOutput* out = outputOf(playback))
        out->fadeEnvelope(0.0f, duration, playback.playerIndex(), true);
}

void PresetPlayer::stopAtOnce(const PresetPlayback& playback) {
    if (PlaylistPlaybackOutput* out = outputOf(playback))
        out->stopPlayback(playback.playerIndex());
}

// The clip is looked up in the visible bank only. One that plays from another bank gives a
// negative index there and needs no redraw.
void PresetPlayer::redrawClip(const std::shared_ptr<SoundClip>& clip) {
    if (!mDocument || !clip)
        return;
    const int button = mDocument->indexOfClipWithUniqueID(clip->soundClipUniqueID(), mVisibleBank);
    if (button >= 0)
        emit buttonNeedsDisplay(button);
}

void PresetPlayer::startPlayback(int button) {
    if (!mDocument)
        return;
    const std::shared_ptr<SoundClip> clip = mDocument->clipAt(button, mVisibleBank);
    if (!clip) {
        emit buttonNeedsDisplay(button);
        return;
    }
    // Only this status refuses the press. A clip marked Offline or NotSupported by an earlier
    // failure goes on and is tried again, so a file that has come back plays.
    if (clip->validationStatus() == SoundClip::NoFileValidated)
        return;
    PlaylistPlaybackOutput* out = output();
    // The player is chosen before any older clip is touched. When none is free the press has no
    // effect and what is playing goes on.
    const int player = out ? out->firstAvailableSoundPlayer() : -1;
    if (player < 0) {
        platform::SystemLog::write(QStringLiteral("No available sound player..."));
        return;
    }
    auto playback = std::make_shared<PresetPlayback>();
    playback->instance =
        PlaybackInstance::playbackInstanceWithSoundClip(clip, out->soundPlayerAtIndex(player), player);
    playback->instance->takeGainCorrection(out->isAutoGainControllerEnabled());
    playback->outputUniqueID = out->uniqueID();
    out->setPlaybackInstance(playback->instance, player);

    // A player's stop report removes its playback from the list at once, so the walk runs over a copy.
    const QList<PlaybackPtr> playbacks = mPlaybackInstances;
    for (auto it = playbacks.crbegin(); it != playbacks.crend(); ++it) {
        const PresetPlayback& older = **it;
        // While paused there is nothing audible to fade, so the older clips are stopped outright
        // and their fade-out rule is not asked.
        if (mIsPaused) {
            stopAtOnce(older);
            continue;
        }
        PlaylistPlaybackOutput* olderOutput = outputOf(older);
        if (!olderOutput || !olderOutput->isPlaying(older.playerIndex()) ||
            olderOutput->isFadingToStop(older.playerIndex()))
            continue;
        // With 2.5 the older clip fades for 2.5 s, with 0 it stops now, and with -1 it keeps
        // playing beside the new one. The exact comparison with -1.0 works because that is a
        // marker and not a computed length.
        const double d = fadeOutDurationForSoundClip(
            *older.clip(), olderOutput->currentPositionInSeconds(older.playerIndex()));
        if (d == -1.0)
            continue;
        if (d <= 0.0)
            olderOutput->stopPlayback(older.playerIndex());
        else
            fadeOut(older, d);
    }

    // A file that does not open is neither listed nor made current: its player goes back to the pool, and
    // Pause or Stop by player index would otherwise reach whoever takes it next.
    if (out->openAudioFileAtURL(clip->mediaFilePath(), player) != 0) {
        // isFile is false for a missing path and for a directory, which gives Offline. A regular
        // file that the output could not open gives NotSupported.
        clip->setValidationStatus(QFileInfo(clip->mediaFilePath()).isFile() ? SoundClip::NotSupported
                                                                            : SoundClip::Offline);
        emit buttonNeedsDisplay(button);
        return;
    }
    // Reports about an instance that is not in this list are ignored, so this step is what lets
    // the player's status and fade changes reach the clip and its button.
    mPlaybackInstances.append(playback);
    mCurrentPlaybackInstance = playback;
    emit playbackStarted();

    FadeInStart::startPlayer(*out, *playback->instance, player, startPosition(*clip),
                             float(clipLevel(*playback)), clip->fadeInDuration());

    mLastPlaybackRequest = FadeOthersRequest::playRequest;
    // The request carries this object and its output, the same two things a receiver hands to
    // asksToFade. This object observes the notification as well, so its own request also passes
    // through that test.
    if (mDocument->fadeOtherDocuments())
        platform::NotificationCenter::defaultCenter().post(
            FadeOthersRequest::notificationName(),
            FadeOthersRequest::make(FadeOthersRequest::playRequest, mOutputUniqueID, this));
    // Cleared only now, because the walk over the older clips reads it to choose between cutting
    // and fading.
    mIsPaused = false;
    mLastClipPlayed = clip;
    mLastPlayedIndex = button;
    emit buttonNeedsDisplay(button);
}

// Answers a request to make way. Unlike the walk in startPlayback it does not ask isPlaying, so
// paused clips are included.
void PresetPlayer::playbackControlsPushedNotification(const QVariantMap& request) {
    if (!FadeOthersRequest::asksToFade(request, this, mOutputUniqueID))
        return;
    const QList<PlaybackPtr> playbacks = mPlaybackInstances;
    for (auto it = playbacks.crbegin(); it != playbacks.crend(); ++it) {
        const PresetPlayback& playback = **it;
        PlaylistPlaybackOutput* out = outputOf(playback);
        // A clip already on its way out keeps its fade: a second request never cuts it short.
        if (!out || out->isFadingToStop(playback.playerIndex()))
            continue;
        const double d = fadeOutDurationForSoundClip(*playback.clip(),
                                                     out->currentPositionInSeconds(playback.playerIndex()));
        // The -1 test has to come before the clamp: std::max would turn -1 into 0 and end a clip
        // that is meant to go on.
        if (d != -1.0)
            fadeOut(playback, std::max(0.0, d));
    }
}

// Follows the current playback only. Older ones that are still sounding do not move the counters
// and are not checked for their out point here.
void PresetPlayer::positionTimerAction() {
    if (mPlaybackInstances.isEmpty() || !mCurrentPlaybackInstance)
        return;
    // A copy of the pointer, so that the playback and the clip reference taken from it stay valid
    // for the whole call.
    const PlaybackPtr current = mCurrentPlaybackInstance;
    PlaylistPlaybackOutput* out = outputOf(*current);
    if (!out)
        return;
    const SoundClip& clip = *current->clip();
    const int player = current->playerIndex();
    const double p = out->currentPositionInSeconds(player);
    const double m = clip.mediaDurationInSeconds();
    const double cut = cutAtEnd(clip);
    // With 200 s of media, a start at 10, an end at 180 and the position at 70, cut is 20,
    // remaining is 110, length is 170, elapsed is 60 and progress is 60/170, about 0.35.
    const double remaining = (m - cut) - p;
    // Without the fading test each tick past the out point would begin the fade again and the clip
    // would not get to its end.
    if (remaining <= 0.0 && !out->isFadingToStop(player)) {
        playbackInstanceDidReachOutPoint(current);
        return;
    }
    const double start = startPosition(clip);
    double length = m - start - cut;
    float left = 0.0f, right = 0.0f;
    // When the levels cannot be read, the last ones stay in the counters.
    if (out->averagePower(player, mPostMix, &left, &right)) {
        mCounters.leftMeterDecibels = left;
        mCounters.rightMeterDecibels = right;
    }
    if (!out->isPlaying(player) && !out->isPaused(player)) {
        resetCounters();
        return;
    }
    // Avoids a division by zero when the start and end points coincide.
    if (length == 0.0)
        length = 1.0;
    mCounters.progress = (p - start) / length;
    mCounters.elapsed = std::max(0.0, p - start);
    mCounters.remaining = std::max(0.0, remaining);
    emit countersChanged();
}

void PresetPlayer::playbackInstanceDidReachOutPoint(const PlaybackPtr& playback) {
    if (!playback || !mDocument)
        return;
    PlaylistPlaybackOutput* out = outputOf(*playback);
    if (!out)
        return;
    SoundClip& clip = *playback->clip();
    // Looping is a jump inside the running player: the same playback stays listed and current, and
    // neither the file nor the fade-in starts over.
    if (mDocument->loop()) {
        out->setCurrentPositionInSeconds(playback->playerIndex(),
                                         clip.hasInPoint() ? clip.inPointInSeconds() : 0.0);
        return;
    }
    const double d =
        fadeOutDurationForSoundClip(clip, out->currentPositionInSeconds(playback->playerIndex()));
    if (d > 0.0)
        fadeOut(*playback, d);
}

// Uses one fade length for all clips, taken from the preferences and not from each clip's own
// rule. The list and the current playback are left alone here and change as the stop reports
// arrive.
void PresetPlayer::stopButtonPushed() {
    const double d = tenthsToSeconds(preferenceDouble("presetStopFadeDuration"));
    const QList<PlaybackPtr> playbacks = mPlaybackInstances;
    for (auto it = playbacks.crbegin(); it != playbacks.crend(); ++it) {
        const PresetPlayback& playback = **it;
        PlaylistPlaybackOutput* out = outputOf(playback);
        // A clip already on its way out goes no later than this Stop's own fade would take it.
        if (!out || out->endStopFadeWithin(playback.playerIndex(), d))
            continue;
        if (d != 0.0) {
            fadeOut(playback, d);
        } else {
            stopAtOnce(playback);
        }
    }
    mLastPlayedIndex = -1;
}

void PresetPlayer::stopAllClips() {
    const QList<PlaybackPtr> playbacks = mPlaybackInstances;
    for (auto it = playbacks.crbegin(); it != playbacks.crend(); ++it)
        stopAtOnce(**it);
}

// Compares playbacks and not clips, so an older playback of the same button is stopped as well.
// With no current playback all of them are stopped.
void PresetPlayer::stopAllButCurrent() {
    const QList<PlaybackPtr> playbacks = mPlaybackInstances;
    for (auto it = playbacks.crbegin(); it != playbacks.crend(); ++it)
        if (*it != mCurrentPlaybackInstance)
            stopAtOnce(**it);
}

void PresetPlayer::pauseButtonPushed() {
    stopAllButCurrent();
    if (!mCurrentPlaybackInstance) {
        mIsPaused = false;
        return;
    }
    PlaylistPlaybackOutput* out = outputOf(*mCurrentPlaybackInstance);
    const int player = mCurrentPlaybackInstance->playerIndex();
    // What the player is doing decides between pause and resume, not mIsPaused, so the button
    // still acts correctly when the two differ.
    if (out && out->isPlaying(player)) {
        out->pausePlayback(player);
        mIsPaused = out->isPaused(player); // a pause during a stop fade stops the clip
    } else {
        if (out)
            out->resumePlayback(player);
        mIsPaused = false;
    }
    emit streamDeckStatesChanged();
}

// Segment 0 stops and 1 pauses or resumes. Other values are only remembered as the last request.
void PresetPlayer::playbackControlsPushed(int segment) {
    mLastPlaybackRequest = segment;
    if (segment == 0)
        stopButtonPushed();
    else if (segment == 1)
        pauseButtonPushed();
}

// Returns the state the button should show: the requested one, or its opposite when ducking is not
// enabled, which puts the button back.
bool PresetPlayer::duckButtonPushed(bool on, bool enabled) {
    if (!enabled)
        return !on;
    const double duckIn = tenthsToSeconds(preferenceDouble("duckInDuration"));
    const double duckOut = tenthsToSeconds(preferenceDouble("duckOutDuration"));
    const double ducking = duckingLevel();
    stopAllButCurrent();
    // The level heard now, kept with the duck.
    const double c = mCurrentPlaybackInstance ? mCurrentPlaybackInstance->fadeVolume() : 0.0;
    const double k = DecibelConverter::decibelValueForAmplitudeRatio(ducking);
    // Back to the very fader place while the fader stands where the duck left it.
    if (on) {
        const double before = mFaderDecibels;
        setFaderDecibels(mFaderDecibels + k);
        mDuckedLevel.duckedFrom(before, c, mFaderDecibels);
    } else {
        // A ducking level of 0.25 makes k about -12 dB, so a fader at 0 goes to -12. Released
        // there, it returns to exactly 0; moved to -10 in between, it goes to +2. The remembered
        // place also brings back a fader that was clamped at the silence floor, which the
        // subtraction could not do.
        setFaderDecibels(mDuckedLevel.standsDucked(mFaderDecibels) ? *mDuckedLevel.faderDBBefore()
                                                                   : mFaderDecibels - k);
        mDuckedLevel.forget();
    }
    // The duck is the operator's level: it moves from where it is to the fader's new place times the
    // clip's own gain, and the clip's fade (a fade-in, a fade-out) goes on under it as it was.
    if (mCurrentPlaybackInstance)
        if (PlaylistPlaybackOutput* out = outputOf(*mCurrentPlaybackInstance))
            out->fadeOperatorLevel(float(clipLevel(*mCurrentPlaybackInstance)), on ? duckIn : duckOut,
                                   mCurrentPlaybackInstance->playerIndex());
    return on;
}

// Switches between closed and full level and returns whether the microphone is now open. A volume
// partly up counts as open, so the push closes it.
bool PresetPlayer::microphoneButtonPushed() {
    PlaylistPlaybackOutput* out = output();
    if (!out)
        return false;
    const bool wasClosed = !(out->microphoneVolume() > 0.0);
    out->setMicrophoneVolume(wasClosed ? 1.0f : 0.0f);
    emit streamDeckStatesChanged();
    return wasClosed;
}

void PresetPlayer::loopControlPushed(bool on) {
    if (!mDocument)
        return;
    mDocument->setLoop(on);
    mDocument->updateChangeCount(platform::Document::ChangeType::Done);
}

void PresetPlayer::fadeOtherDocumentsPushed(bool on) {
    if (mDocument)
        mDocument->setFadeOtherDocuments(on);
}

// The document stores mFaderDecibels and not the argument, so it gets the clamped value.
void PresetPlayer::volumeDidChange(double decibels) {
    setFaderDecibels(decibels);
    if (mDocument)
        mDocument->setDocumentVolume(mFaderDecibels);
    applyFaderToPlaybacks();
}

void PresetPlayer::updateVolumeForPlayingPlaybackInstance() {
    if (!mCurrentPlaybackInstance)
        return;
    if (PlaylistPlaybackOutput* out = outputOf(*mCurrentPlaybackInstance))
        out->setOperatorLevel(float(clipLevel(*mCurrentPlaybackInstance)),
                              mCurrentPlaybackInstance->playerIndex());
    if (mDocument)
        mDocument->updateChangeCount(platform::Document::ChangeType::Done);
}

// Takes an amplitude ratio, with negative values read as 0. Unlike volumeDidChange it leaves the
// document's stored volume as it is.
void PresetPlayer::setFaderFromRemote(double ratio) {
    setFaderDecibels(DecibelConverter::decibelValueForAmplitudeRatio(std::max(0.0, ratio)));
    applyFaderToPlaybacks();
}

void PresetPlayer::applyFaderToPlaybacks() {
    // The clips' levels now are what the players report: the fader is one stage of them.
    for (const PlaybackPtr& playback : mPlaybackInstances)
        if (PlaylistPlaybackOutput* out = outputOf(*playback))
            out->setOperatorLevel(float(clipLevel(*playback)), playback->playerIndex());
}

// Clips already fading to a stop keep their own fade, unlike in stopButtonPushed, which may
// shorten it. Paused clips are passed over.
void PresetPlayer::fadeOutPlayingClipsForReplacement() {
    const double d = tenthsToSeconds(preferenceDouble("presetStopFadeDuration"));
    const QList<PlaybackPtr> playbacks = mPlaybackInstances;
    for (auto it = playbacks.crbegin(); it != playbacks.crend(); ++it) {
        const PresetPlayback& playback = **it;
        PlaylistPlaybackOutput* out = outputOf(playback);
        if (!out || !out->isPlaying(playback.playerIndex()) || out->isFadingToStop(playback.playerIndex()))
            continue;
        if (d > 0.0)
            fadeOut(playback, d);
        else
            out->stopPlayback(playback.playerIndex());
    }
}

// Reads leading spaces, an optional sign and then digits up to the first other character: " 12ab"
// gives 12, and text without a leading number gives 0.
int PresetPlayer::integerValueOfString(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    // Capping at 2^31 on each digit keeps a long number from overflowing 64 bits. The cap is one
    // above the largest int so that the smallest stays reachable: 99999999999 ends as 2147483647
    // and the same with a minus as -2147483648.
    qint64 value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<qint64>(value * 10 + (text[i].unicode() - '0'), qint64(1) << 31);
    value = negative ? -value : value;
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int PresetPlayer::statusOfActionWithSelectorName(const QString& selectorName,
                                                 const QString& parameter) const {
    if (selectorName == QLatin1String("setSelectedPageName:"))
        return 1;
    if (selectorName == QLatin1String("streamDeckPause") || selectorName == QLatin1String("streamDeckStop"))
        return isPlaying() || isPaused() ? 1 : 0;
    if (selectorName == QLatin1String("streamDeckMicrophone")) {
        const PlaylistPlaybackOutput* out = output();
        return out && out->microphoneVolume() > 0.0f ? 2 : 1;
    }
    // Gives 0 when the button has no valid clip, 2 when its clip is the current one and playing or
    // paused, and 1 otherwise. A clip still fading out after another took over therefore gives 1.
    if (selectorName == QLatin1String("streamDeckPlayClipAtIndex:")) {
        const std::shared_ptr<SoundClip> clip =
            mDocument ? mDocument->clipAt(integerValueOfString(parameter), mVisibleBank) : nullptr;
        if (!clip || clip->validationStatus() != SoundClip::Valid)
            return 0;
        if (!mCurrentPlaybackInstance || mCurrentPlaybackInstance->clip() != clip)
            return 1;
        const qint32 status = clip->playbackStatus();
        return status == SoundClip::PlaybackPaused || status == SoundClip::PlaybackPlaying ? 2 : 1;
    }
    return 0;
}

// The reverse of the progress in positionTimerAction: with a start at 10, 200 s of media and 20
// cut at the end, a ratio of 0.5 seeks to 10 + 0.5 * 170 = 95 s.
void PresetPlayer::setMoviePosition(double ratio) {
    if (!mCurrentPlaybackInstance)
        return;
    PlaylistPlaybackOutput* out = outputOf(*mCurrentPlaybackInstance);
    const int player = mCurrentPlaybackInstance->playerIndex();
    if (!out || !(out->isPlaying(player) || out->isPaused(player)))
        return;
    const SoundClip& clip = *mCurrentPlaybackInstance->clip();
    const double start = startPosition(clip);
    out->setCurrentPositionInSeconds(
        player, start + ratio * (clip.mediaDurationInSeconds() - start - cutAtEnd(clip)));
}

bool PresetPlayer::isPlaying() const {
    return std::any_of(mPlaybackInstances.begin(), mPlaybackInstances.end(), [this](const PlaybackPtr& p) {
        const PlaylistPlaybackOutput* out = outputOf(*p);
        return out && out->isPlaying(p->playerIndex());
    });
}

bool PresetPlayer::isPaused() const {
    return std::any_of(mPlaybackInstances.begin(), mPlaybackInstances.end(), [this](const PlaybackPtr& p) {
        const PlaylistPlaybackOutput* out = outputOf(*p);
        return out && out->isPaused(p->playerIndex());
    });
}

// The meters need their own value because 0 dB would show as full level and not as silence.
void PresetPlayer::resetCounters() {
    mCounters = Counters{};
    mCounters.leftMeterDecibels = mCounters.rightMeterDecibels = DecibelConverter::SilenceDecibels;
    emit countersChanged();
}

PresetPlayer::PlaybackPtr PresetPlayer::playbackWithInstance(const PlaybackInstancePtr& instance) const {
    for (const PlaybackPtr& playback : mPlaybackInstances)
        if (playback->instance == instance)
            return playback;
    return nullptr;
}

void PresetPlayer::soundPlayerFadeStatusDidChange(const PlaybackInstancePtr& instance, int fadeStatus) {
    // Only this window's playbacks: another window's clips are its own business.
    const PlaybackPtr playback = playbackWithInstance(instance);
    if (!playback)
        return;
    // An older playback of the same clip is still fading out while the new one plays. Both share
    // the clip object's status, so the old one's fade must not overwrite it.
    if (mCurrentPlaybackInstance && playback != mCurrentPlaybackInstance &&
        playback->clip()->soundClipUniqueID() == mCurrentPlaybackInstance->clip()->soundClipUniqueID())
        return;
    // Higher values are not stored in the clip and only cause the redraw.
    if (fadeStatus < 5)
        playback->clip()->setFadeStatus(fadeStatus);
    redrawClip(playback->clip());
}

void PresetPlayer::soundPlayerPlaybackStatusDidChange(const PlaybackInstancePtr& instance,
                                                      int playbackStatus) {
    const PlaybackPtr playback = playbackWithInstance(instance);
    if (!playback)
        return;
    // Held separately, together with the playback pointer, because the branches below may drop the
    // playback from the list and from mCurrentPlaybackInstance before the clip is redrawn.
    const std::shared_ptr<SoundClip> clip = playback->clip();
    if (mCurrentPlaybackInstance && playback != mCurrentPlaybackInstance &&
        clip == mCurrentPlaybackInstance->clip()) {
        // An older playback of the button now playing again: the button follows the new one.
        if (playbackStatus == SoundClip::PlaybackStopped)
            mPlaybackInstances.removeOne(playback);
    } else if (playbackStatus == SoundClip::PlaybackStopped) {
        clip->setPlaybackStatus(playbackStatus);
        mPlaybackInstances.removeOne(playback);
        // The counters are cleared only with the last playback, so they stay as they were while
        // others are still listed.
        if (mPlaybackInstances.isEmpty())
            resetCounters();
        if (playback == mCurrentPlaybackInstance)
            mCurrentPlaybackInstance.reset();
    } else if (playbackStatus == SoundClip::PlaybackPlaying) {
        clip->setPlaybackStatus(playbackStatus);
        mCounters.title = clip->title();
        mCounters.duration = clip->durationInSeconds();
        // Long clips are what the stream's listeners see as the title on air, as in playlists.
        if (clip->durationInSeconds() > 60.0)
            if (PlaylistPlaybackOutput* out = outputOf(*playback))
                out->setCurrentClip(clip);
        emit countersChanged();
    } else if (playbackStatus == SoundClip::PlaybackPaused || playbackStatus == SoundClip::PlaybackOffline) {
        clip->setPlaybackStatus(playbackStatus);
    }
    redrawClip(clip);
    emit streamDeckStatesChanged();
}
