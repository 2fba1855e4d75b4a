/*
 * Plays one playlist on the output whose unique ID is selected: it picks clips, puts each on a
 * player and decides how the clips already sounding leave. Starts go through startClip, which
 * makes the new clip the current instance; positionTimerAction then follows that instance tick by
 * tick and hands over at its out point. Status changes come in through playbackStatusDidChange,
 * which drops ended instances from mPlaybackInstances. These paths share three pieces of state:
 * mMustStop keeps the tick from handing over, mIsPaused turns Play into a resume, and
 * mLastPlaybackRequest selects which fade-out applies.
 */
#include "PlaylistPlayback.h"

#include "FadeInStart.h"
#include "FadeOthersRequest.h"
#include "FadeOutRule.h"
#include "PlaylistDocument.h"
#include "PlaylistPlaybackHost.h"
#include "PlaylistPlaybackOutput.h"

#include "clips/SoundClip.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace {
// Below this a ducking level is taken as silence: dividing by it would give an endless level.
constexpr double kSilentDuckingLevel = 1e-4;
// Seconds of player position. At 1.9 Previous goes to the clip before; from 2.0 on it starts the
// same clip again.
constexpr double kPreviousThreshold = 2.0;
constexpr double kSilenceDB = -99.0;

// Non-finite input is caught first because std::clamp hands a NaN straight back. The upper limit
// of 2.0 is about +6 dB.
float clampLevel(double level) {
    if (!std::isfinite(level))
        return 0.0f;
    return static_cast<float>(std::clamp(level, 0.0, 2.0));
}

// A ratio of 0.5 gives about -6.02 dB. Zero and negative ratios get the floor of -99, as the
// logarithm would give minus infinity or NaN.
double decibels(double ratio) {
    return ratio > 0 ? 20.0 * std::log10(ratio) : -99.0;
}

// The result is a divisor in positionTimerAction, so a clip whose start and end points coincide
// counts as one second long instead of zero.
double playableLength(const SoundClip& clip) {
    const double length = PlaylistPlayback::endPointOfClip(clip) - PlaylistPlayback::startPointOfClip(clip);
    return length == 0 ? 1.0 : length;
}
} // namespace

PlaylistPlayback::PlaylistPlayback(PlaylistDocument* document, PlaylistPlaybackHost* host,
                                   PlaylistPlaybackView* view, platform::NotificationCenter& center,
                                   QObject* parent)
    : QObject(parent), mDocument(document), mHost(host), mView(view), mCenter(center) {
    // The callback captures this, so the observation must not outlive the object; the token held
    // in mFadeOthersToken is what ties the two together.
    mFadeOthersToken = mCenter.addObserver(
        FadeOthersRequest::notificationName(), nullptr,
        [this](const platform::Notification& n) { playbackControlsPushedNotification(n); });
    if (mDocument)
        mSelectedOutputUniqueID = mDocument->configuredOutputUniqueID();
}

// The token is let go in the destructor's body, while the members the callback uses still exist.
PlaylistPlayback::~PlaylistPlayback() {
    mFadeOthersToken.reset();
}

double PlaylistPlayback::startPointOfClip(const SoundClip& clip) {
    return clip.effectiveStartInSeconds();
}

double PlaylistPlayback::endPointOfClip(const SoundClip& clip) {
    return clip.effectiveEndInSeconds();
}

// Looked up by ID at each call, so a changed selection takes effect with the next call. The result
// can be null and callers have to test it.
PlaylistPlaybackOutput* PlaylistPlayback::output() const {
    return mHost->configuredOutputWithUniqueID(mSelectedOutputUniqueID);
}

// The fallback stands in for a value that is missing or not a number. A stored 0 converts well and
// is kept, which matters for fades, where 0 means a cut.
double PlaylistPlayback::preferenceDouble(const char* key, double fallback) const {
    bool ok = false;
    const double value = mHost->preference(QLatin1String(key)).toDouble(&ok);
    return ok ? value : fallback;
}

// Depends on mLastPlaybackRequest, so the request has to be recorded before a fade is asked for.
// The Stop preference is in tenths of a second: 30 gives a fade of 3.0 seconds. For other requests
// the clip, its position and the preferences go to FadeOutRule, and the answer may be -1, which
// settleInstanceByRule reads as play on.
double PlaylistPlayback::fadeOutDurationForSoundClip(const SoundClip& clip, double position) const {
    // A stop fades everything alike, whatever the clip's own mode.
    if (mLastPlaybackRequest == StopRequest)
        return preferenceDouble("playlistStopFadeDuration", 30.0) / 10.0;
    FadeOutRule::Defaults defaults;
    defaults.mode = mHost->preference(QStringLiteral("playlistFadeOutMode")).toString();
    defaults.fadeDuration = preferenceDouble("playlistFadeDuration", 30.0);
    defaults.limitFromEnd = preferenceDouble("playlistFadeLimitFromEnd", 30.0);
    return FadeOutRule::fadeOutDuration(clip, position, defaults);
}

// The fader and the clip's own gain multiply, and the product is held within clampLevel's range: a
// fader ratio of 1.5 with a gain of 1.6 makes 2.4 and comes out as 2.0. The clip's running fade
// has no part in this level.
float PlaylistPlayback::levelForInstance(const PlaybackInstance& instance, double faderRatio) {
    return clampLevel(faderRatio * instance.clipGain());
}

// Sends one clip off the air by its own fade-out rule. It serves the clips a new start pushes out,
// a fade request from another playlist, and Next when no clip follows.
void PlaylistPlayback::settleInstanceByRule(PlaylistPlaybackOutput* out,
                                            const PlaybackInstancePtr& instance) {
    const int index = instance->soundPlayerIndex();
    // A clip already on its way out keeps its fade: a second request never cuts it short.
    if (out->isFadingToStop(index))
        return;
    const double d =
        fadeOutDurationForSoundClip(*instance->soundClip(), out->currentPositionInSeconds(index));
    // Above 0 fades, exactly -1 plays on, anything else cuts.
    if (d > 0)
        out->fadeEnvelope(0.0f, d, index, true);
    else if (d != -1.0)
        out->stopPlayback(index);
}

// Newest first, without the instances whose player has since been given to another one. Commands
// go to players by index, so if A's player 0 now holds B, stopping A would stop B; A is therefore
// left out. An instance whose player holds nothing stays in. The result is a separate list, so a
// stop that comes back through playbackStatusDidChange and shrinks mPlaybackInstances does not
// disturb a caller's loop.
QList<PlaybackInstancePtr>
PlaylistPlayback::instancesOnTheirPlayers(const PlaylistPlaybackOutput& out) const {
    QList<PlaybackInstancePtr> instances;
    for (auto it = mPlaybackInstances.crbegin(); it != mPlaybackInstances.crend(); ++it) {
        const PlaybackInstancePtr holder = out.playbackInstanceOnPlayer((*it)->soundPlayerIndex());
        if (!holder || holder == *it)
            instances << *it;
    }
    return instances;
}

bool PlaylistPlayback::startClip(const SoundClipPtr& clip, double forcedPosition) {
    if (!clip || !mDocument)
        return false;
    const QString path = clip->mediaFilePath();
    // A duration of 0 is taken as not known yet. If the probe finds none either, the start still
    // goes on.
    if (clip->durationInSeconds() == 0) {
        const double probed = mHost->probeMediaDuration(path);
        if (probed > 0)
            clip->setMediaDurationInSeconds(probed);
    }
    if (!mHost->fileExists(path)) {
        mHost->consoleMessage(QStringLiteral("Error: try to play an offlineClip \"%1\"").arg(path));
        mView->reloadCellsBackGround();
        return false;
    }
    PlaylistPlaybackOutput* out = output();
    if (!out)
        out = mHost->configuredOutputWithUniqueID(mDocument->configuredOutputUniqueID());
    // Neither the timer nor a player has been touched up to here, so giving up for want of a
    // player needs no undoing.
    const int playerIndex = out ? out->firstAvailableSoundPlayer() : -1;
    if (playerIndex < 0) {
        mHost->consoleMessage(QStringLiteral("No available sound player..."));
        return false;
    }
    // The failures below leave the timer running. When no instance is current, the next tick stops
    // it through stopPositionTimerAction.
    startPositionTimerAction();
    clip->setFadeStatus(0);
    auto instance = PlaybackInstance::playbackInstanceWithSoundClip(
        clip, out->soundPlayerAtIndex(playerIndex), playerIndex);
    instance->takeGainCorrection(out->isAutoGainControllerEnabled());
    out->setPlaybackInstance(instance, playerIndex);
    // The file is opened before the clips on air are touched, so that a broken file leaves them playing.
    if (out->openAudioFileAtURL(path, playerIndex) != 0) {
        // The mark makes a forward search in searchValidClip pass over this clip from now on. The
        // instance is not in mPlaybackInstances yet, so only its player has to be freed.
        clip->setValidationStatus(SoundClip::NotSupported);
        out->setPlaybackInstance(nullptr, playerIndex);
        return false;
    }
    // The new instance joins mPlaybackInstances only after this loop, otherwise it would be
    // settled with the old ones. mIsPaused must still hold its earlier value here: held clips are
    // stopped outright, sounding ones leave by their rule.
    for (const PlaybackInstancePtr& older : instancesOnTheirPlayers(*out)) {
        const int index = older->soundPlayerIndex();
        if (mIsPaused)
            out->stopPlayback(index);
        else if (out->isPlaying(index))
            settleInstanceByRule(out, older);
    }
    // Kept so that a refused start can make the earlier instance current again.
    const PlaybackInstancePtr previous = mCurrentPlaybackInstance;
    // Listed and current before the player starts, because playbackStatusDidChange ignores
    // instances it does not find in the list and, for a playing report, reads the current one.
    mPlaybackInstances.append(instance);
    setCurrentPlaybackInstance(instance);

    const double start = forcedPosition > -1.0 ? forcedPosition : startPointOfClip(*clip);
    FadeInStart::startPlayer(*out, *instance, playerIndex, start,
                             levelForInstance(*instance, mView->faderRatio()), clip->fadeInDuration());
    if (!out->isPlaying(playerIndex)) {
        // The unit refused to start: nothing is on air, and no stop report will ever come for the clip, so
        // its player goes back to the pool now. The clips settled above stay as they were settled.
        mHost->consoleMessage(
            QStringLiteral("Error: the clip \"%1\" could not be started").arg(clip->title()));
        mPlaybackInstances.removeAll(instance);
        out->setPlaybackInstance(nullptr, playerIndex);
        setCurrentPlaybackInstance(previous);
        return false;
    }

    updateCurrentPlayingDocument();
    mIsPaused = false;
    // Set before the request to the other playlists is built, since postFadeOthersRequest puts
    // this value into it.
    mLastPlaybackRequest = PlayRequest;
    if (mDocument->fadeOtherDocuments())
        postFadeOthersRequest();
    return true;
}

void PlaylistPlayback::updateCurrentPlayingDocument() {
    mHost->playlistStartedOnOutput(mDocument->uniqueID(), mSelectedOutputUniqueID);
    mCenter.post(PlaylistDocumentStartedNotification, QVariant::fromValue<QObject*>(mDocument.data()), this);
}

// Clearing the current instance does not blank the counters by itself: resetCounters does nothing
// while instances, such as clips still fading out, remain in mPlaybackInstances.
void PlaylistPlayback::setCurrentPlaybackInstance(const PlaybackInstancePtr& instance) {
    mCurrentPlaybackInstance = instance;
    if (!instance)
        resetCounters();
    mView->updateStreamDeckButtons();
}

void PlaylistPlayback::postFadeOthersRequest() {
    mCenter.post(FadeOthersRequest::notificationName(),
                 FadeOthersRequest::make(mLastPlaybackRequest, mSelectedOutputUniqueID, this), this);
}

// Called after each handled transport button, so a Stop or Pause reaches the other playlists too,
// although it starts no clip and never gets to the post in startClip.
void PlaylistPlayback::alertOthersPlaylistForPlaybackChanges() {
    if (mDocument && mDocument->fadeOtherDocuments())
        postFadeOthersRequest();
}

void PlaylistPlayback::playbackControlsPushedNotification(const platform::Notification& notification) {
    if (mSelectedOutputUniqueID.isEmpty() ||
        !FadeOthersRequest::asksToFade(notification.object.toMap(), this, mSelectedOutputUniqueID))
        return;
    if (PlaylistPlaybackOutput* out = output()) {
        // The fade follows this playlist's own rules and its own last request, not the request of
        // the playlist that asked.
        for (const PlaybackInstancePtr& instance : instancesOnTheirPlayers(*out))
            settleInstanceByRule(out, instance);
    }
    // Without this the next tick could take a clip past its out point as finished and start the
    // following one, although another playlist has asked for the output.
    mMustStop = true;
}

// Timer

void PlaylistPlayback::startPositionTimerAction() {
    if (mPositionTimerRunning)
        return;
    mPositionTimerRunning = true;
    mView->setPositionTimerRunning(true);
}

// Clears the current instance even when the timer was not running. Instances that are still listed
// stay there until their stop is reported.
void PlaylistPlayback::stopPositionTimerAction() {
    if (mPositionTimerRunning) {
        mPositionTimerRunning = false;
        mView->setPositionTimerRunning(false);
    }
    setCurrentPlaybackInstance(nullptr);
    mView->reloadCellsBackGround();
}

// One tick works in a fixed order: hand over if the current clip has reached its out point, stop
// the timer if nothing is left to follow, then refresh intro, meters, restart place and counters.
// The hand-over returns at once, because the current instance may have changed under it.
void PlaylistPlayback::positionTimerAction() {
    PlaylistPlaybackOutput* out = output();
    const auto cur = mCurrentPlaybackInstance;
    if (cur && out) {
        const int index = cur->soundPlayerIndex();
        const SoundClip& clip = *cur->soundClip();
        const double pos = out->currentPositionInSeconds(index);
        double remaining = endPointOfClip(clip) - pos;
        // A player that ran out can stand at position 0 again. A 180-second clip would then seem
        // to have 180 seconds left and never hand over, so idle at 0 counts as finished.
        if (pos == 0.0 && !out->isPaused(index) && !out->isPlaying(index))
            remaining = 0.0;
        // After a Stop, or during a fade to stop, reaching the out point is not a reason to start
        // the next clip.
        if (!mMustStop && remaining <= 0.0 && !out->isFadingToStop(index)) {
            playbackInstanceDidReachOutPoint(cur);
            return;
        }
    }
    if (mPlaybackInstances.isEmpty() || !cur || cur->soundPlayerIndex() == -1 || !out) {
        stopPositionTimerAction();
        return;
    }
    const int index = cur->soundPlayerIndex();
    const auto clip = cur->soundClip();
    const double pos = out->currentPositionInSeconds(index);
    const double remaining = endPointOfClip(*clip) - pos;
    const double start = startPointOfClip(*clip);
    const double length = playableLength(*clip);
    const double elapsedInClip = pos - start;
    // With a start point of 10, an end point of 70 and the player at 25, elapsed is 15, length 60,
    // ratio 0.25 and remaining 45.
    const double ratio = elapsedInClip / length;

    const double intro = clip->introDurationInSeconds();
    // The intro is counted from the start of the file, not from the clip's start point: an intro
    // of 8 seconds has 3 left at player position 5.
    const double introRemaining = intro - pos;
    if (introRemaining < 0) {
        mIsPlayingIntro = false;
        // The last tick of an intro leaves a few hundredths behind: once it is over (also for the clips
        // after it, which may have none) the counter and its bar show an empty intro.
        if (mIntroCountdownShown) {
            mView->updateIntroCountdown(0.0, 0.0);
            mIntroCountdownShown = false;
        }
    } else {
        mIsPlayingIntro = true;
        // While nothing of this playlist is sounding, as in a pause, the countdown keeps its last
        // value.
        if (isPlaying()) {
            mView->updateIntroCountdown(introRemaining, intro);
            mIntroCountdownShown = true;
        }
    }

    // A clip that begins 300 seconds into the playlist and has played 15 stands at 315, or at 255
    // when the document's start offset is 60.
    double playlistElapsed = clip->relativeStartTimeInSeconds() + elapsedInClip - mDocument->startOffset();
    if (mHost->preference(QStringLiteral("useAbsolutTimeInPlaylist")).toBool())
        playlistElapsed -= length;

    float left = 0, right = 0;
    if (out->averagePower(index, mPostMix, &left, &right))
        mView->setMeters(left, right);

    const int row = indexOfCurrentlyPlayingClip();
    // Saves when the counter has moved more than 5 seconds either way since the last save: after
    // 120, above 125 or below 115, so a jump backwards is caught as well. A clip with a fade
    // status other than 0 is not saved, nor is one no longer in the list.
    if (std::abs(playlistElapsed - mLastPlaylistElapsedTime) > 5.0 && row != -1 && clip->fadeStatus() == 0) {
        saveCurrentRestartItemIndex(row, playlistElapsed);
        mLastPlaylistElapsedTime = playlistElapsed;
    }

    // Nothing is sounding or held, so there is no position to show. resetCounters blanks the
    // display only once no instance is left.
    if (!out->isPlaying(index) && !out->isPaused(index)) {
        resetCounters();
        return;
    }

    PlaylistPlaybackView::Counters c;
    c.itemRemaining = std::max(0.0, remaining);
    c.itemElapsed = std::max(0.0, elapsedInClip);
    c.clipRatio = ratio;
    // With chain on, the counters cover the whole playlist: 315 seconds into a total of 1200
    // leaves 885 and a ratio of 0.2625. A total of 0 is replaced by 1 in the division. The two
    // show flags choose whether the big counters follow the playlist or the clip.
    if (mDocument->chain()) {
        const double pe = std::max(0.0, playlistElapsed);
        const double total = mDocument->totalDurationInSeconds();
        mPlaylistRemaining = std::max(0.0, total - pe);
        c.playlistRatio = pe / (total == 0 ? 1.0 : total);
        c.playlistElapsed = pe;
        c.playlistRemaining = mPlaylistRemaining;
        c.bigElapsed = mShowPlaylistElapsed ? pe : c.itemElapsed;
        c.bigRemaining = mShowPlaylistRemaining ? mPlaylistRemaining : c.itemRemaining;
    } else {
        // The clip's own counters, from its effective start point.
        c.playlistRatio = ratio;
        c.playlistElapsed = c.itemElapsed;
        c.playlistRemaining = c.itemRemaining;
        c.bigElapsed = c.itemElapsed;
        c.bigRemaining = c.itemRemaining;
    }
    mView->showCounters(c);
}

// A looping clip goes round on the same player and instance. Otherwise the valid clips after it
// are tried in turn, and when none starts, the clip on air is faded or left to play out and the
// hand-over is closed with mMustStop.
void PlaylistPlayback::playbackInstanceDidReachOutPoint(const PlaybackInstancePtr& instance) {
    PlaylistPlaybackOutput* out = output();
    if (!out || !instance)
        return;
    const auto clip = instance->soundClip();
    const int index = instance->soundPlayerIndex();
    if (clip->isLooping()) {
        // A Pause pressed in the tick of the wrap holds the clip at the loop's start.
        if (mIsPaused && out->isPaused(index)) {
            out->setCurrentPositionInSeconds(index, startPointOfClip(*clip));
            return;
        }
        // A clip whose file ran out before this tick was dropped at its stop: it is on air again.
        if (!mPlaybackInstances.contains(instance))
            mPlaybackInstances.append(instance);
        // The player may have been idle when Pause was pressed, so a held loop is started and then
        // paused at once; mIsPaused takes the player's answer.
        out->startPlayback(index, startPointOfClip(*clip));
        if (mIsPaused) {
            out->pausePlayback(index);
            mIsPaused = out->isPaused(index);
        }
        return;
    }
    // Read before any start is tried; the fade-out rule needs it if no clip follows.
    const double pos = out->currentPositionInSeconds(index);

    // A Pause pressed in the tick of the hand-over holds what is on air once it is done.
    const bool paused = mIsPaused;
    // Each valid clip is tried once; when none starts the playlist ends here instead of retrying each tick.
    QSet<SoundClip*> tried;
    // The search guards against cycles only within one call, and each failed start begins a new
    // search, hence the separate set. With loop on and A, B and C all refusing, the tries after A
    // are B, C, A, and the next answer, B, ends the loop.
    for (auto next = validSoundClipAfterSoundClip(clip); next && !tried.contains(next.get());
         next = validSoundClipAfterSoundClip(next)) {
        tried.insert(next.get());
        // A successful start clears mIsPaused. pauseButtonPushed then holds the new clip and stops
        // the older ones still on their players.
        if (startClip(next, -1.0)) {
            if (paused)
                pauseButtonPushed();
            return;
        }
    }
    if (!tried.isEmpty())
        mHost->consoleMessage(QStringLiteral("No clip could be started after \"%1\"").arg(clip->title()));
    // Nothing is cut here, unlike in settleInstanceByRule: for 0 or -1 the clip runs on beyond its
    // out point.
    const double d = fadeOutDurationForSoundClip(*clip, pos);
    if (d > 0)
        out->fadeEnvelope(0.0f, d, index, true);
    // The remaining time stays at or below zero from now on, so without this each tick would come
    // back here and try the whole search again.
    mMustStop = true;
    // A paused clip that is faded out has gone; one left to play out stays paused.
    mIsPaused = paused && out->isPaused(index);
}

// Walks the document's order until it meets a clip whose file exists; going forward, clips marked
// NotSupported are passed over too. The clip the search starts from is not marked as visited, so a
// playlist that repeats it can give it back. Null means the order ended or came round without a
// usable clip.
PlaylistPlayback::SoundClipPtr PlaylistPlayback::searchValidClip(const SoundClipPtr& from, bool forward) {
    if (!mDocument || !from)
        return nullptr;
    // The document's rule can give the same clip again or cycle through the list: visit each clip once.
    QSet<SoundClip*> visited;
    SoundClipPtr candidate = from;
    bool reportedOffline = false;
    while (true) {
        candidate = forward ? mDocument->nextClipAfterPlaylistItem(candidate)
                            : mDocument->previousClipAfterClip(candidate);
        if (!candidate || visited.contains(candidate.get()))
            return nullptr;
        visited.insert(candidate.get());
        const bool present = mHost->fileExists(candidate->mediaFilePath());
        if (present && (!forward || candidate->validationStatus() != SoundClip::NotSupported)) {
            if (reportedOffline)
                mView->reloadCellsBackGround();
            return candidate;
        }
        mHost->consoleMessage(QStringLiteral("Error: clip %1 is offline").arg(candidate->title()));
        mView->updateOfflineClips();
        reportedOffline = true;
    }
}

PlaylistPlayback::SoundClipPtr PlaylistPlayback::validSoundClipAfterSoundClip(const SoundClipPtr& clip) {
    return searchValidClip(clip, true);
}

PlaylistPlayback::SoundClipPtr PlaylistPlayback::validSoundClipBeforeSoundClip(const SoundClipPtr& clip) {
    return searchValidClip(clip, false);
}

// The ratio runs over the playable part only: 0.5 of a clip from 10 to 70 seconds goes to 40. With
// the player neither playing nor paused the call is ignored.
void PlaylistPlayback::setMoviePosition(double ratio) {
    PlaylistPlaybackOutput* out = output();
    if (!out || !mCurrentPlaybackInstance)
        return;
    const int index = mCurrentPlaybackInstance->soundPlayerIndex();
    if (!out->isPlaying(index) && !out->isPaused(index))
        return;
    const SoundClip& clip = *mCurrentPlaybackInstance->soundClip();
    out->setCurrentPositionInSeconds(index, startPointOfClip(clip) + ratio * playableLength(clip));
}

// Transport

void PlaylistPlayback::playbackControlsPushed(int segment) {
    // Recorded before the handlers run, because their fades ask fadeOutDurationForSoundClip, which
    // treats everything alike after StopRequest. The request sent to the other playlists carries
    // it as well.
    mLastPlaybackRequest = segment;
    switch (segment) {
    case PreviousRequest:
        // Set before the handler starts a clip, as the playing report reads it to decide whether
        // to scroll. Stop and Pause leave it as it is.
        mAutoFollowPlayback = true;
        playPreviousButtonPushed();
        break;
    case StopRequest:
        stopButtonPushed();
        break;
    case PauseRequest:
        pauseButtonPushed();
        break;
    case PlayRequest:
        mAutoFollowPlayback = true;
        playButtonPushed();
        break;
    case NextRequest:
        mAutoFollowPlayback = true;
        playNextButtonPushed();
        break;
    default:
        return;
    }
    alertOthersPlaylistForPlaybackChanges();
    mView->sendFeedback(QStringLiteral("%1:%2").arg(PlaybackControlTag).arg(segment), 1.0);
}

void PlaylistPlayback::playButtonPushed() {
    // A flag left by an earlier Stop would keep positionTimerAction from handing over at the end
    // of the clip.
    mMustStop = false;
    PlaylistPlaybackOutput* out = output();
    // A held playlist is resumed whatever row is selected; no clip is chosen or started.
    if (mIsPaused) {
        if (out) {
            QList<PlaybackInstancePtr> oldestFirst = instancesOnTheirPlayers(*out);
            std::reverse(oldestFirst.begin(), oldestFirst.end());
            for (const PlaybackInstancePtr& instance : oldestFirst)
                out->resumePlayback(instance->soundPlayerIndex());
        }
        mIsPaused = false;
        return;
    }
    const auto& items = mDocument->playlistItems();
    if (items.isEmpty())
        return;
    int row = 0;
    // The first selected row wins, then the row of the current clip, then the top of the list. The
    // range check after it covers a selection that no longer matches the list.
    const QList<int> selected = mView->selectedRows();
    if (!selected.isEmpty())
        row = selected.first();
    else if (indexOfCurrentlyPlayingClip() != -1)
        row = indexOfCurrentlyPlayingClip();
    if (row < 0 || row >= items.size())
        return;
    SoundClipPtr clip = items.at(row);
    if (!mHost->fileExists(clip->mediaFilePath())) {
        mHost->consoleMessage(QStringLiteral("Error: clip %1 is offline").arg(clip->title()));
        clip->setPlaybackStatus(SoundClip::PlaybackOffline);
        // May be null when no usable clip follows; startClip refuses null.
        clip = validSoundClipAfterSoundClip(clip);
    }
    startClip(clip, -1.0);
    mDocument->computeStartTimeCode();
}

void PlaylistPlayback::pauseButtonPushed() {
    PlaylistPlaybackOutput* out = output();
    if (!out || (mPlaybackInstances.isEmpty() && !mCurrentPlaybackInstance))
        return;
    // Only the current clip can be held. Older ones still fading out are stopped, so a resume does
    // not bring them back.
    for (const PlaybackInstancePtr& instance : instancesOnTheirPlayers(*out))
        if (instance != mCurrentPlaybackInstance)
            out->stopPlayback(instance->soundPlayerIndex());
    if (!mCurrentPlaybackInstance)
        return;
    const int index = mCurrentPlaybackInstance->soundPlayerIndex();
    // With mMustStop set no clip is going to follow, so there is nothing to hold and the flag
    // stays false.
    if (!out->isPlaying(index) && !out->isPaused(index)) {
        // The clip on air has just run out and the next tick hands over: the pause holds what comes.
        mIsPaused = !mIsPaused && !mMustStop;
        return;
    }
    if (out->isPlaying(index))
        out->pausePlayback(index);
    else
        out->resumePlayback(index);
    // As the player has it: a pause during a stop fade stops the clip.
    mIsPaused = out->isPaused(index);
}

void PlaylistPlayback::stopButtonPushed() {
    // Set ahead of the fades, so that a clip reaching its out point while it fades is not followed
    // by the next one.
    mMustStop = true;
    // Tenths of a second, as in fadeOutDurationForSoundClip: 30 fades over 3 seconds, 0 cuts.
    const double d = preferenceDouble("playlistStopFadeDuration", 30.0) / 10.0;
    if (PlaylistPlaybackOutput* out = output()) {
        for (const PlaybackInstancePtr& instance : instancesOnTheirPlayers(*out)) {
            const int index = instance->soundPlayerIndex();
            // A clip already on its way out goes no later than this Stop's own fade would take it.
            if (out->endStopFadeWithin(index, d))
                continue;
            if (d == 0)
                out->stopPlayback(index);
            else
                out->fadeEnvelope(0.0f, d, index, true);
        }
    }
    // Removes the restart place that positionTimerAction writes during play. stopAllWithoutFade
    // leaves that file alone.
    erasePositionCacheFile();
    setDuckButtonState(0);
    // Left true, it would make the next Play try to resume the stopped clips instead of starting
    // one.
    mIsPaused = false;
}

void PlaylistPlayback::stopAllWithoutFade() {
    if (PlaylistPlaybackOutput* out = output())
        stopInstancesAtOnce(*out);
    setDuckButtonState(0);
    mMustStop = true;
}

void PlaylistPlayback::stopInstancesAtOnce(PlaylistPlaybackOutput& out) {
    for (const PlaybackInstancePtr& instance : instancesOnTheirPlayers(out))
        out.stopPlayback(instance->soundPlayerIndex());
}

// Shortly after its start a clip gives way to the one before it; later on the same clip is started
// afresh as a new instance, while the old one leaves by its rule. When no valid clip comes before,
// the search gives null and startClip does nothing.
void PlaylistPlayback::playPreviousButtonPushed() {
    mMustStop = false;
    PlaylistPlaybackOutput* out = output();
    if (mDocument->playlistItems().isEmpty() || !mCurrentPlaybackInstance || !out)
        return;
    SoundClipPtr clip = mCurrentPlaybackInstance->soundClip();
    if (out->currentPositionInSeconds(mCurrentPlaybackInstance->soundPlayerIndex()) < kPreviousThreshold)
        clip = validSoundClipBeforeSoundClip(clip);
    startClip(clip, -1.0);
    mDocument->computeStartTimeCode();
}

void PlaylistPlayback::playNextButtonPushed() {
    mMustStop = false;
    PlaylistPlaybackOutput* out = output();
    // The row test also covers a missing current instance, for which indexOfCurrentlyPlayingClip
    // gives -1, so cur can be used below without a check.
    if (mDocument->playlistItems().isEmpty() || indexOfCurrentlyPlayingClip() == -1 || !out)
        return;
    const auto cur = mCurrentPlaybackInstance;
    const auto next = validSoundClipAfterSoundClip(cur->soundClip());
    const int index = cur->soundPlayerIndex();
    // With no clip to go to, Next still takes the current one off the air by its fade-out rule.
    if (!next) {
        settleInstanceByRule(out, cur);
        return;
    }
    if (mIsPaused)
        out->stopPlayback(index);
    startClip(next, -1.0);
    mDocument->computeStartTimeCode();
}

// Options

void PlaylistPlayback::markEdited() {
    if (mDocument)
        mDocument->updateChangeCount(platform::Document::ChangeType::Done);
}

// Switching chain off switches auto chain off with it, and autoChainControlPushed switches chain
// on with auto chain, so these two controls never leave auto chain on without chain. Feedback goes
// out only when the change came from a button.
bool PlaylistPlayback::chainControlPushed(bool fromButton) {
    const bool chain = !mDocument->chain();
    mDocument->setChain(chain);
    if (!chain && mDocument->autoChain())
        mDocument->setAutoChain(false);
    mDocument->computeStartTimeCode();
    mView->optionsDidChange();
    mView->updateStreamDeckButtons();
    markEdited();
    if (fromButton)
        sendTagFeedback(ChainButtonTag, chain ? 1.0 : 0.0);
    return chain;
}

bool PlaylistPlayback::autoChainControlPushed(bool fromButton) {
    const bool autoChain = !mDocument->autoChain();
    mDocument->setAutoChain(autoChain);
    if (autoChain)
        mDocument->setChain(true);
    mDocument->computeStartTimeCode();
    mView->optionsDidChange();
    mView->updateStreamDeckButtons();
    markEdited();
    if (fromButton)
        sendTagFeedback(AutoChainButtonTag, autoChain ? 1.0 : 0.0);
    return autoChain;
}

bool PlaylistPlayback::loopControlPushed(bool fromButton) {
    const bool loop = !mDocument->loop();
    mDocument->setLoop(loop);
    mView->optionsDidChange();
    mView->updateStreamDeckButtons();
    markEdited();
    if (fromButton)
        sendTagFeedback(LoopButtonTag, loop ? 1.0 : 0.0);
    return loop;
}

// Only the option changes here, nothing is faded. startClip and
// alertOthersPlaylistForPlaybackChanges read it at the next start or transport button.
bool PlaylistPlayback::fadeOtherDocumentsPushed(bool fromButton) {
    const bool fade = !mDocument->fadeOtherDocuments();
    mDocument->setFadeOtherDocuments(fade);
    mView->optionsDidChange();
    mView->updateStreamDeckButtons();
    markEdited();
    if (fromButton)
        sendTagFeedback(FadeOtherDocumentsButtonTag, fade ? 1.0 : 0.0);
    return fade;
}

void PlaylistPlayback::duckButtonPushed(int state, bool fromButton, bool duckButtonEnabled) {
    // With the button disabled only its shown state changes, to the opposite of the one passed in;
    // fader and levels are not touched.
    if (!duckButtonEnabled) {
        setDuckButtonState(state == 0 ? 1 : 0);
        return;
    }
    // The ducking level is a ratio, 0.5 being about 6 dB down. Both durations are in tenths of a
    // second, so 10 lasts one second.
    const double level = preferenceDouble("duckingLevel", 0.5);
    const double in = preferenceDouble("duckInDuration", 10.0);
    const double outDuration = preferenceDouble("duckOutDuration", 10.0);
    PlaylistPlaybackOutput* out = output();
    if (out)
        for (const PlaybackInstancePtr& instance : instancesOnTheirPlayers(*out))
            if (instance != mCurrentPlaybackInstance)
                out->stopPlayback(instance->soundPlayerIndex());

    const bool silent = level <= kSilentDuckingLevel;
    const double s = mView->faderDB();
    // Back to the very fader place while the fader stands where the duck left it, or from silence.
    double newDB = 0;
    // With the fader at 0 dB and a level of 0.5, ducking moves it to about -6.02. If it still
    // stands there on the way back, it returns to the remembered 0 exactly. If the operator has
    // meanwhile moved it to -10, the duck's share is added and it goes to about -3.98.
    if (state == 1)
        newDB = silent ? kSilenceDB : s + decibels(level);
    else if (silent || mDuckedLevel.standsDucked(s))
        newDB = mDuckedLevel.faderDBBefore().value_or(s);
    else
        newDB = s - decibels(level);
    mView->setFaderDB(newDB);
    // The fader is read back after being set, so what is remembered is the place it really took;
    // standsDucked is later asked about that same reading.
    if (state == 1)
        mDuckedLevel.duckedFrom(s, mCurrentPlaybackInstance ? mCurrentPlaybackInstance->fadeVolume() : 0.0,
                                mView->faderDB());
    else
        mDuckedLevel.forget();
    setDuckButtonState(state == 1 ? 1 : 0);
    // The duck is the operator's level: it moves from where it is to the fader's new place times the
    // clip's own gain, and the clip's fade (a fade-in, a fade-out) goes on under it as it was.
    if (mCurrentPlaybackInstance && out) {
        // The fader ratio is read after the move, so it already includes the duck. For a silent
        // duck the target is exactly 0, not the small rest that -99 dB would leave.
        const double target =
            state == 1 && silent ? 0.0 : levelForInstance(*mCurrentPlaybackInstance, mView->faderRatio());
        out->fadeOperatorLevel(clampLevel(target), (state == 1 ? in : outDuration) / 10.0,
                               mCurrentPlaybackInstance->soundPlayerIndex());
    }
    if (fromButton)
        sendTagFeedback(DuckButtonTag, mDuckButtonState == 1 ? 1.0 : 0.0);
}

// A toggle: a microphone open at any volume above 0 is closed, and a closed one opens at full
// level.
void PlaylistPlayback::microphoneButtonPushed() {
    PlaylistPlaybackOutput* out = output();
    if (!out)
        return;
    const float volume = out->microphoneVolume() > 0.0f ? 0.0f : 1.0f;
    out->setMicrophoneVolume(volume);
    mView->setMicrophoneButtonState(volume == 1.0f ? 1 : 0);
    sendTagFeedback(MicrophoneButtonTag, volume);
    mView->updateStreamDeckButtons();
}

// Reports for other outputs are ignored. The empty ID is ruled out so that a playlist without an
// output does not match a report without one.
void PlaylistPlayback::microphoneVolumeDidChange(const QString& outputUniqueID, double volume) {
    if (!outputUniqueID.isEmpty() && outputUniqueID == mSelectedOutputUniqueID)
        mView->setMicrophoneButtonState(volume > 0.0 ? 1 : 0);
}

void PlaylistPlayback::selectNextItem() {
    const int count = mDocument ? mDocument->playlistItems().size() : 0;
    if (count == 0)
        return;
    const QList<int> selected = mView->selectedRows();
    // Wraps at the end: with five rows, 2 goes to 3, while 4 or no selection goes to 0.
    int row = selected.isEmpty() || selected.first() >= count - 1 ? 0 : selected.first() + 1;
    mView->selectRowAndCenter(row);
}

void PlaylistPlayback::selectPreviousItem() {
    const int count = mDocument ? mDocument->playlistItems().size() : 0;
    if (count == 0)
        return;
    const QList<int> selected = mView->selectedRows();
    // Wraps at the top: with five rows, 0 or no selection goes to 4. The minimum covers a
    // selection beyond the list, so row 9 also gives 4.
    int row = selected.isEmpty() || selected.first() <= 0 ? count - 1 : std::min(selected.first(), count) - 1;
    mView->selectRowAndCenter(row);
}

void PlaylistPlayback::volumeDidChange() {
    const double db = mView->faderDB();
    mDocument->setVolumeInDecibels(static_cast<float>(db));
    applyLevelToInstances(mView->faderRatio());
    sendFaderFeedback();
}

// Each clip gets the fader times its own gain, including older clips that are still fading, so one
// fader move reaches everything this playlist has on its players.
void PlaylistPlayback::applyLevelToInstances(double faderRatio) {
    PlaylistPlaybackOutput* out = output();
    if (!out)
        return;
    // The clips' levels now are what the players report: the fader is one stage of them.
    for (const PlaybackInstancePtr& instance : instancesOnTheirPlayers(*out))
        out->setOperatorLevel(levelForInstance(*instance, faderRatio), instance->soundPlayerIndex());
}

void PlaylistPlayback::sendFaderFeedback() {
    sendTagFeedback(FaderTag, mView->faderRatio() / mView->maxFaderRatio());
}

void PlaylistPlayback::sendTagFeedback(int tag, double value) {
    mView->sendFeedback(QString::number(tag), value);
}

void PlaylistPlayback::setDuckButtonState(int state) {
    mDuckButtonState = state;
    mView->setDuckButtonState(state);
}

bool PlaylistPlayback::microphoneIsOpen() const {
    const PlaylistPlaybackOutput* out = output();
    return out && out->microphoneVolume() > 0.0f;
}

// -1 stands for no output or no current clip. Otherwise this is the player's position in the file,
// not the time since the clip's start point.
double PlaylistPlayback::currentPlayerPosition() const {
    const PlaylistPlaybackOutput* out = output();
    if (!out || !mCurrentPlaybackInstance)
        return -1.0;
    return out->currentPositionInSeconds(mCurrentPlaybackInstance->soundPlayerIndex());
}

void PlaylistPlayback::seekCurrentPlayer(double seconds) {
    if (PlaylistPlaybackOutput* out = output(); out && mCurrentPlaybackInstance)
        out->setCurrentPositionInSeconds(mCurrentPlaybackInstance->soundPlayerIndex(), seconds);
}

// Moves only the current clip to its new level, unlike applyLevelToInstances, and marks the
// document as edited even when nothing is playing.
void PlaylistPlayback::updateVolumeForPlayingPlaybackInstance() {
    PlaylistPlaybackOutput* out = output();
    if (out && mCurrentPlaybackInstance)
        out->setOperatorLevel(levelForInstance(*mCurrentPlaybackInstance, mView->faderRatio()),
                              mCurrentPlaybackInstance->soundPlayerIndex());
    markEdited();
}

// Status

void PlaylistPlayback::playbackStatusDidChange(const PlaybackInstancePtr& instance, int status) {
    // The cases below take 0 as stopped, 1 as paused and 2 as playing. Instances that startClip
    // has taken back, or that were dropped earlier, are no longer listed and are ignored.
    if (!instance || !mPlaybackInstances.contains(instance))
        return;
    const auto clip = instance->soundClip();
    const auto cur = mCurrentPlaybackInstance;
    // When a clip is started again while its earlier playback fades out, both instances share one
    // clip. The end of the older one must not mark that clip as stopped or already played.
    if (cur && instance != cur && clip->soundClipUniqueID() == cur->soundClip()->soundClipUniqueID()) {
        // An older playback of the clip on air.
        if (status == 0)
            mPlaybackInstances.removeAll(instance);
        mView->reloadCellsBackGround();
        return;
    }
    PlaylistPlaybackOutput* out = output();
    switch (status) {
    case 0: {
        clip->setFadeStatus(0);
        clip->setAlreadyPlayed(true);
        clip->setPlaybackStatus(SoundClip::PlaybackStopped);
        // Removed before the empty test below, so that the last instance to end is recognised as
        // the last.
        mPlaybackInstances.removeAll(instance);
        mLastPlaylistElapsedTime = 0.0;
        // Only the end of the clip on air (or of the last playback) ends the playlist: a previous clip
        // fading out under the last one does not.
        if (instance == cur || mPlaybackInstances.isEmpty()) {
            const auto last = cur ? cur->soundClip() : clip;
            // The document's own order decides whether the playlist has finished: while it still
            // names a following clip, no notice is posted and the remaining time stays.
            if (mDocument && !mDocument->nextClipAfterPlaylistItem(last)) {
                mPlaylistRemaining = 0.0;
                mCenter.post(PlaylistDocumentHasFinishedNotification,
                             QVariant::fromValue<QObject*>(mDocument.data()), this);
            }
        }
        break;
    }
    case 1:
        clip->setPlaybackStatus(SoundClip::PlaybackPaused);
        break;
    case 2:
        clip->setPlaybackStatus(SoundClip::PlaybackPlaying);
        // The total time is taken from the current clip, not from the one reporting, because an
        // older clip can report playing too when a pause is lifted.
        if (cur) {
            const double duration = cur->soundClip()->durationInSeconds();
            mView->setItemTotalTime(duration);
            if (duration > 60.0 && out)
                out->setCurrentClip(cur->soundClip());
            if (mAutoFollowPlayback)
                mView->scrollToPlayingItem();
        }
        break;
    default:
        break;
    }
    mView->reloadCellsBackGround();
}

// Fade states from 0 to 4 are stored on the clip, others are dropped. For an older playback of the
// clip on air nothing is stored, as its fade would be taken for that of the new one, and
// positionTimerAction saves the restart place only at 0.
void PlaylistPlayback::fadeStatusDidChange(const PlaybackInstancePtr& instance, int status) {
    if (!instance || !mPlaybackInstances.contains(instance))
        return;
    const auto clip = instance->soundClip();
    const auto cur = mCurrentPlaybackInstance;
    const bool olderOfClipOnAir =
        cur && instance != cur && clip->soundClipUniqueID() == cur->soundClip()->soundClipUniqueID();
    if (status >= 0 && status <= 4 && !olderOfClipOnAir)
        clip->setFadeStatus(status);
    mView->reloadCellsBackGround();
}

// Waits for the last instance: while one is still listed, even just fading out, the shown values
// are kept.
void PlaylistPlayback::resetCounters() {
    if (!mPlaybackInstances.isEmpty())
        return;
    mIsPlayingIntro = false;
    mView->resetCounters();
}

void PlaylistPlayback::saveCurrentRestartItemIndex(int row, double position) {
    QVariantMap contents;
    const QUrl url = mDocument ? mDocument->fileURL() : QUrl();
    // An untitled playlist has nothing to reopen: its dictionary stays empty.
    if (url.isValid() && !url.isEmpty()) {
        contents.insert(QStringLiteral("Path"), url.toString());
        contents.insert(QStringLiteral("ItemIndex"), row);
        contents.insert(QStringLiteral("ItemPosition"), position);
    }
    mHost->writeRestartFile(contents);
}

void PlaylistPlayback::erasePositionCacheFile() {
    mHost->eraseRestartFile();
}

// Counts only this playlist's own instances, and a paused clip does not count.
bool PlaylistPlayback::isPlaying() const {
    PlaylistPlaybackOutput* out = output();
    if (!out)
        return false;
    for (const PlaybackInstancePtr& instance : instancesOnTheirPlayers(*out))
        if (out->isPlaying(instance->soundPlayerIndex()))
            return true;
    return false;
}

// Wider than isPlaying: a paused current clip counts as playing, and the last step asks the output
// about its players, not about this playlist's instances.
bool PlaylistPlayback::playlistIsPlaying() const {
    PlaylistPlaybackOutput* a = output();
    if (mDocument && mDocument->abRoll()) {
        PlaylistPlaybackOutput* b = mHost->configuredOutputWithUniqueID(mSelectedOutputBUniqueID);
        if ((!a || a->playbackIsStoppedForAllPlayers()) && (!b || b->playbackIsStoppedForAllPlayers()))
            return false;
    }
    if (!a)
        return false;
    if (mCurrentPlaybackInstance && a->isPaused(mCurrentPlaybackInstance->soundPlayerIndex()))
        return true;
    return a->anyPlayerPlaying();
}

bool PlaylistPlayback::selectedRowIsPlaying() const {
    const auto& items = mDocument->playlistItems();
    for (int row : mView->selectedRows())
        if (row >= 0 && row < items.size() && items.at(row)->playbackStatus() == SoundClip::PlaybackPlaying)
            return true;
    return false;
}

// Looked up by the clip's unique ID at each call, so the answer follows a clip whose row changes
// while it plays.
int PlaylistPlayback::indexOfCurrentlyPlayingClip() const {
    if (!mCurrentPlaybackInstance || !mDocument)
        return -1;
    return mDocument->indexOfPlaylistItemWithUniqueID(
        mCurrentPlaybackInstance->soundClip()->soundClipUniqueID());
}

PlaylistPlayback::SoundClipPtr PlaylistPlayback::currentlyPlayingClip() const {
    if (!mCurrentPlaybackInstance || !mDocument)
        return nullptr;
    return mDocument->clipWithUniqueID(mCurrentPlaybackInstance->soundClip()->soundClipUniqueID());
}

// Output and scheduler

void PlaylistPlayback::outputPopUpButtonChanged(const QString& outputUniqueID, bool fromPopUp) {
    // "None" keeps the document's output as it was.
    if (outputUniqueID.isEmpty() || outputUniqueID == mDocument->configuredOutputUniqueID()) {
        // Picking the document's own output again only brings the selection back in line with it:
        // nothing is stopped and nothing is posted.
        mSelectedOutputUniqueID = outputUniqueID.isEmpty() ? mSelectedOutputUniqueID : outputUniqueID;
        return;
    }
    // Has to come before the selection changes, because output() follows mSelectedOutputUniqueID
    // and would no longer find the players to stop.
    if (PlaylistPlaybackOutput* old = output())
        stopInstancesAtOnce(*old);
    // Keeps the next tick from carrying the playlist on by itself on the new output.
    mMustStop = true;
    mDocument->setConfiguredOutputUniqueID(outputUniqueID);
    mSelectedOutputUniqueID = outputUniqueID;
    if (fromPopUp)
        markEdited();
    mCenter.post(ConfiguredOutputInDocumentChangedNotification,
                 QVariant::fromValue<QObject*>(mDocument.data()), this);
    // The selection has changed, so this is the new output, and the microphone, streaming and
    // running indicators are set from it.
    PlaylistPlaybackOutput* out = output();
    mView->setMicrophoneButtonState(out && out->microphoneVolume() > 0.0f ? 1 : 0);
    mView->setStreamingIndicator(out && out->isStreamingAudioPackets());
    mView->setOutputIsRunning(outputIsRunning());
}

// A playlist without an output counts as running.
bool PlaylistPlayback::outputIsRunning() const {
    const PlaylistPlaybackOutput* out = output();
    return !out || out->isRunning();
}

void PlaylistPlayback::outputRunningStateDidChange(const QString& outputUniqueID) {
    if (outputUniqueID == mSelectedOutputUniqueID)
        mView->setOutputIsRunning(outputIsRunning());
}

void PlaylistPlayback::outputPopUpBButtonChanged(const QString& outputUniqueID, bool fromPopUp) {
    if (outputUniqueID.isEmpty() || outputUniqueID == mDocument->configuredOutputBUniqueID())
        return;
    if (PlaylistPlaybackOutput* out = output())
        stopInstancesAtOnce(*out);
    mDocument->setConfiguredOutputBUniqueID(outputUniqueID);
    mSelectedOutputBUniqueID = outputUniqueID;
    if (fromPopUp)
        markEdited();
    mCenter.post(ConfiguredOutputInDocumentChangedNotification,
                 QVariant::fromValue<QObject*>(mDocument.data()), this);
}

// Adds up durations until the sum passes the position. With clips of 100, 200 and 50 seconds,
// position 150 falls in the second: 150 - (300 - 200) = 50, plus that clip's start point. Position
// 100 is already the second clip, as the sum must be greater. Beyond the end the result is false
// and neither output argument is written.
bool PlaylistPlayback::findPositionInPlaylist(double position, int* itemIndex, double* offset) const {
    const auto& items = mDocument->playlistItems();
    double sum = 0;
    for (int i = 0; i < items.size(); ++i) {
        const double duration = items.at(i)->durationInSeconds();
        sum += duration;
        if (sum > position) {
            *itemIndex = i;
            *offset = position - (sum - duration) + startPointOfClip(*items.at(i));
            return true;
        }
    }
    return false;
}

bool PlaylistPlayback::startPlaybackAtAbsolutePosition(double position, bool entireClipOnly, bool scheduled) {
    Q_UNUSED(entireClipOnly);
    int row = -1;
    double offset = 0;
    if (!findPositionInPlaylist(position, &row, &offset)) {
        mHost->consoleMessage(QStringLiteral("position in playlist not find"));
        return false;
    }
    const bool wasMustStop = mMustStop;
    // Cleared so that the started clip can hand over to the next. After a failed start the old
    // value returns, and a playlist that was told to stop stays that way.
    mMustStop = false;
    const auto clip = mDocument->playlistItems().at(row);
    // The start announces itself to the other windows; a failed start changes nothing.
    if (!startClip(clip, offset)) {
        mMustStop = wasMustStop;
        return false;
    }
    if (scheduled)
        clip->setIsStartingAPlaylist(true);
    mLastPlaybackRequest = PlayRequest;
    return true;
}

// The window is not closed here: the clips get their stop fade, and checkForCloseTimer finishes
// the job on a later tick. Stop is called directly, not through playbackControlsPushed, so no fade
// request goes to the other playlists. A repeated request does not start the timer twice.
void PlaylistPlayback::requestClose() {
    mHost->writeToAsRunLog(
        QStringLiteral("Close has been requested for document: %1").arg(mDocument->fileURL().toString()),
        false);
    stopButtonPushed();
    mDocument->setCloseHasBeenRequested(true);
    if (!mCloseCheckRunning) {
        mCloseCheckRunning = true;
        mView->setCloseCheckTimerRunning(true);
    }
}

void PlaylistPlayback::checkForCloseTimer() {
    if (!mDocument || !mDocument->closeHasBeenRequested())
        return;
    // The request and the timer stay as they are, so the close is tried again at the next tick
    // until the sheet is gone.
    if (mView->hasOpenSheet()) {
        mHost->writeToAsRunLog(QStringLiteral("Playlist can't be closed because it has an open sheet."),
                               false);
        return;
    }
    // From here the request is used up, whatever the outcome: an edited document stays open with a
    // line in the log, and a new close needs a new request. Flag and timer are dealt with before
    // closeWindow is called.
    mDocument->setCloseHasBeenRequested(false);
    mCloseCheckRunning = false;
    mView->setCloseCheckTimerRunning(false);
    if (!mDocument->isDocumentEdited())
        mView->closeWindow();
    else
        mHost->writeToAsRunLog(
            QStringLiteral("The playlist '%1' could not be closed because has been modified")
                .arg(mDocument->displayName()),
            true);
}
