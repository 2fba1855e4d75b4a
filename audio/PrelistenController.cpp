/*
 * Plays a clip for pre-listening from a given position, optionally with its fades and the segue
 * into a next clip. playAtPositionInSeconds fetches the output, stops both players, finds where
 * the position falls in the clip's timeline and starts the players with the level and the rest of
 * the fade that belong there. A timer then polls the clip player's position and starts the fades
 * still to come. Both paths share flags that keep a fade from starting twice, so each start clears
 * them before the timer runs again.
 */
#include "PrelistenController.h"

#include "AUOutputController.h"
#include "FadeThread.h"
#include "PlaybackInstance.h"

#include "core/UserDefaults.h"

#include <QTimer>

#include <chrono>
#include <thread>

namespace {

// The pre-listen output as the controller uses it; the output belongs to the application controller.
class AUOutput final : public PrelistenController::Output {
public:
    explicit AUOutput(const std::shared_ptr<AUOutputController>& output) : mOutput(output) {}

    bool isAutoGainControllerEnabled() const override {
        const auto out = mOutput.lock();
        return out && out->isAutoGainControllerEnabled();
    }
    void attachSoundClip(const SoundClipPtr& clip, int index) override {
        if (const auto out = mOutput.lock())
            out->setPlaybackInstance(
                PlaybackInstance::playbackInstanceWithSoundClip(clip, out->soundPlayerAtIndex(index), index),
                index);
    }
    int openAudioFileAtURL(const QString& path, int index) override {
        const auto out = mOutput.lock();
        return out ? out->openAudioFileAtURL(path, index) : -1;
    }
    int startPlaybackForPlayerAtIndex(int index, double positionInSeconds) override {
        const auto out = mOutput.lock();
        return out ? out->startPlaybackForPlayerAtIndex(index, positionInSeconds) : -1;
    }
    void stopPlaybackForPlayerAtIndex(int index) override {
        const auto out = mOutput.lock();
        if (!out)
            return;
        out->stopPlaybackForPlayerAtIndex(index);
        // A fade still running lands on its end level as it ends: let it, before the next start sets its own.
        if (const auto player = out->soundPlayerAtIndex(index))
            if (FadeThread* fade = player->fadeThread()) {
                // The wait blocks the calling thread, and gives up after 100 sleeps of 1 ms even
                // if the fade is still executing.
                fade->cancel();
                for (int i = 0; i < 100 && fade->isExecuting(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
    }
    void setSoundPlayerVolume(float level, int index) override {
        if (const auto out = mOutput.lock())
            out->setSoundPlayerVolume(level, static_cast<quint64>(index));
    }
    void fadeFromLevel(float startLevel, float endLevel, float duration, int index, bool stopAtEnd) override {
        if (const auto out = mOutput.lock())
            out->fadeFromLevel(startLevel, endLevel, duration, index, stopAtEnd);
    }
    double currentPositionOfPlayerAtIndex(int index) const override {
        const auto out = mOutput.lock();
        const auto player = out ? out->soundPlayerAtIndex(index) : nullptr;
        return player ? player->currentPositionInSeconds() : 0.0;
    }

private:
    // Weak, so pre-listening does not keep the output alive; once it is gone, calls do nothing or
    // return false, -1 or 0.0.
    std::weak_ptr<AUOutputController> mOutput;
};

PrelistenController* gSharedController = nullptr;

// Two players, because the end of the clip and the start of the next one sound together during the
// segue.
constexpr int kClipPlayer = 0;
constexpr int kNextClipPlayer = 1;

} // namespace

PrelistenController::PrelistenController(OutputProvider provider, QObject* parent)
    : QObject(parent), mOutputProvider(std::move(provider)) {
    mPositionTimer = new QTimer(this);
    mPositionTimer->setInterval(kTimerIntervalMilliseconds);
    connect(mPositionTimer, &QTimer::timeout, this, &PrelistenController::positionTimerAction);
}

PrelistenController::~PrelistenController() {
    // Clears the shared pointer only if it is this controller, so destroying another one leaves
    // the registered one in place.
    if (gSharedController == this)
        gSharedController = nullptr;
}

PrelistenController* PrelistenController::sharedController() {
    return gSharedController;
}

void PrelistenController::setSharedController(PrelistenController* controller) {
    gSharedController = controller;
}

std::shared_ptr<PrelistenController::Output>
PrelistenController::outputFor(const std::shared_ptr<AUOutputController>& output) {
    return output ? std::make_shared<AUOutput>(output) : nullptr;
}

PrelistenController::OutputProvider
PrelistenController::outputProviderFor(std::function<std::shared_ptr<AUOutputController>()> lookup) {
    struct Cache {
        std::weak_ptr<AUOutputController> output;
        std::shared_ptr<Output> adapter;
    };
    auto cache = std::make_shared<Cache>();
    return [lookup = std::move(lookup), cache]() -> std::shared_ptr<Output> {
        const std::shared_ptr<AUOutputController> output = lookup ? lookup() : nullptr;
        if (!output)
            return nullptr;
        // The same output must yield the same adapter: playAtPositionInSeconds compares adapter
        // pointers to see whether the output has changed. An expired output locks to null, so a
        // new one gets a fresh adapter. Copies of the provider share this cache.
        if (cache->output.lock() != output) {
            cache->output = output;
            cache->adapter = outputFor(output);
        }
        return cache->adapter;
    };
}

// ---- Terms ----

double PrelistenController::levelOfClip(const SoundClip& clip) const {
    // Depends on mOutput, so a start has to set that before it asks for the level; without an
    // output the plain volume counts.
    return mOutput && mOutput->isAutoGainControllerEnabled() ? clip.autoGainCorrectedVolume() : clip.volume();
}

double PrelistenController::startOfClip(const SoundClip& clip) {
    // An in point of 0 counts as not set: an automatic in point found at 1.2 s then applies if it
    // is activated, while an in point of 3 s overrides it.
    if (clip.inPointInSeconds() != 0)
        return clip.inPointInSeconds();
    if (clip.autoInPointActivated() && clip.autoInPointFound())
        return clip.autoInPointInSeconds();
    return 0;
}

double PrelistenController::startOfNextClip(const SoundClip& clip) {
    return clip.effectiveStartInSeconds();
}

double PrelistenController::endOfClip(const SoundClip& clip) {
    return clip.effectiveEndInSeconds();
}

double PrelistenController::fadeOutOfClip(const SoundClip& clip) const {
    // The clip's fade-out and both defaults are in tenths of a second, so 25 becomes 2.5 s.
    // Without a delegate the playlist default applies.
    if (!clip.useDefaultFadeOut())
        return clip.fadeOutDuration() / 10.0;
    const bool inspector = mDelegate && mDelegate->inherits(kInspectorClassName);
    const QString key =
        inspector ? QStringLiteral("presetFadeDuration") : QStringLiteral("playlistFadeDuration");
    return UserDefaults::sharedUserDefaults().doubleForKey(key) / 10.0;
}

PrelistenController::Terms PrelistenController::terms() const {
    Terms t;
    if (!mSoundClip)
        return t;
    // Worked out anew at each timer tick, so changed in, out or fade values take effect during
    // playback; the level is the stored one that playAtPositionInSeconds sets.
    t.start = startOfClip(*mSoundClip);
    t.end = endOfClip(*mSoundClip);
    t.fadeIn = mSoundClip->fadeInDuration();
    t.fadeOut = fadeOutOfClip(*mSoundClip);
    t.level = mLevel;
    return t;
}

// ---- Start and stop ----

bool PrelistenController::openClip(Output& output, const SoundClipPtr& clip, int index) {
    output.attachSoundClip(clip, index);
    // Only 0 means opened; the adapter's -1 for a vanished output counts as a failure too. The
    // clip is dereferenced, so callers check it for null first.
    return output.openAudioFileAtURL(clip->mediaFilePath(), index) == 0;
}

void PrelistenController::stopPlayers(Output& output) {
    output.stopPlaybackForPlayerAtIndex(kClipPlayer);
    output.stopPlaybackForPlayerAtIndex(kNextClipPlayer);
}

void PrelistenController::playAtPositionInSeconds(double p) {
    mFadeOutFlag = false;
    mFadeInFlag = false;
    mFadeInVolumeFlag = false;
    stopTimerPosition();
    std::shared_ptr<Output> output = mOutputProvider ? mOutputProvider() : nullptr;
    // If the provider now returns another output, the previous one would play on unless stopped
    // here, before its pointer is replaced.
    if (mOutput && mOutput != output)
        stopPlayers(*mOutput);
    mOutput = std::move(output);
    if (!mOutput)
        return;
    Output& out = *mOutput;
    stopPlayers(out);
    if (!mSoundClip)
        return;
    mLevel = levelOfClip(*mSoundClip);
    const Terms t = terms();
    const auto L = static_cast<float>(t.level);

    if (!mPerformFades) {
        if (openClip(out, mSoundClip, kClipPlayer)) {
            out.setSoundPlayerVolume(L, kClipPlayer);
            out.startPlaybackForPlayerAtIndex(kClipPlayer, p);
        }
        startTimerPosition();
        return;
    }
    if (p < t.start) {
        // Silence until the in point; the watch brings the fade-in.
        if (openClip(out, mSoundClip, kClipPlayer)) {
            out.setSoundPlayerVolume(0.0f, kClipPlayer);
            out.startPlaybackForPlayerAtIndex(kClipPlayer, p);
        }
        startTimerPosition();
        return;
    }
    // Past the end of the fade-out the clip itself is silent: only the next clip plays.
    const bool opened = p < t.end + t.fadeOut && openClip(out, mSoundClip, kClipPlayer);
    if (opened) {
        if (p >= t.start + t.fadeIn) {
            // Inside the fade-out the player starts silent, and the fade started further down
            // takes it to its partial level.
            out.setSoundPlayerVolume(p < t.end ? L : 0.0f, kClipPlayer);
            out.startPlaybackForPlayerAtIndex(kClipPlayer, p);
        } else {
            const double remaining = t.start + t.fadeIn - p;
            if (remaining >= kShortestFade) {
                // Tells the timer that this fade-in is already running, so it does not start it
                // again.
                mFadeInFlag = true;
                // Joins the fade-in part way: with start 10, fade-in 4, level 0.8 and p at 11, 3 s
                // remain and the fade begins at 0.8 - 3/4 * 0.8 = 0.2.
                const double from = t.fadeIn == 0 ? 0.0 : t.level - remaining / t.fadeIn * t.level;
                out.setSoundPlayerVolume(static_cast<float>(from), kClipPlayer);
                out.startPlaybackForPlayerAtIndex(kClipPlayer, p);
                out.fadeFromLevel(static_cast<float>(from), L, static_cast<float>(remaining), kClipPlayer,
                                  false);
            } else {
                out.setSoundPlayerVolume(L, kClipPlayer);
                out.startPlaybackForPlayerAtIndex(kClipPlayer, p);
            }
        }
    }
    if (p >= t.end) {
        // Started inside the segue: the next clip is as far into its fade-in as this one is past its end.
        if (mNextSoundClip && openClip(out, mNextSoundClip, kNextClipPlayer)) {
            // With the end at 60 and p at 62 this is 2. A next clip starting at 1.5 with a fade-in
            // of 5 and level 1.0 then plays from 3.5, fading from 0.4 over the remaining 3 s.
            const double intoSegue = p - t.end;
            const double fadeIn = mNextSoundClip->fadeInDuration();
            const auto nextLevel = static_cast<float>(levelOfClip(*mNextSoundClip));
            const double position = startOfNextClip(*mNextSoundClip) + intoSegue;
            if (fadeIn > 0 && intoSegue < fadeIn) {
                const auto from = static_cast<float>(intoSegue / fadeIn * nextLevel);
                out.setSoundPlayerVolume(from, kNextClipPlayer);
                out.startPlaybackForPlayerAtIndex(kNextClipPlayer, position);
                out.fadeFromLevel(from, nextLevel, static_cast<float>(fadeIn - intoSegue), kNextClipPlayer,
                                  false);
            } else {
                out.setSoundPlayerVolume(nextLevel, kNextClipPlayer);
                out.startPlaybackForPlayerAtIndex(kNextClipPlayer, position);
            }
        }
        if (p < t.end + t.fadeOut) {
            // Set so that the first timer tick does not restart the segue, and with it the next
            // clip.
            mFadeOutFlag = true;
            // With the end at 60, a fade-out of 4, level 0.8 and p at 61 this gives 0.6, fading to
            // silence over 3 s. The condition above cannot hold for a fade-out of 0, which keeps
            // the division valid.
            const double from = t.level - (p - t.end) / t.fadeOut * t.level;
            out.fadeFromLevel(static_cast<float>(from), 0.0f, static_cast<float>(t.end + t.fadeOut - p),
                              kClipPlayer, false);
        }
    }
    startTimerPosition();
}

void PrelistenController::stopPlayback() {
    if (mOutput)
        stopPlayers(*mOutput);
    stopTimerPosition();
}

bool PrelistenController::isPrelistening() const {
    // Follows the timer rather than the sound, so the silent stretch before the in point counts as
    // pre-listening as well.
    return mPositionTimer->isActive();
}

void PrelistenController::startTimerPosition() {
    mPositionTimer->start();
}

void PrelistenController::stopTimerPosition() {
    mPositionTimer->stop();
}

// ---- The watch ----

void PrelistenController::positionTimerAction() {
    if (!mOutput || !mSoundClip)
        return;
    Output& out = *mOutput;
    const double pos = out.currentPositionOfPlayerAtIndex(kClipPlayer);
    // Reported before the check for fades, so the waveform follows the position in plain playback
    // too.
    if (auto* delegate = dynamic_cast<PrelistenControllerDelegate*>(mDelegate.data()))
        delegate->updateWaveformWithPlaybackPosition(pos);
    if (!mPerformFades)
        return;
    const Terms t = terms();
    const auto L = static_cast<float>(t.level);

    // The flag limits the segue to once per start, since many ticks fall inside this window. It is
    // set even when there is no next clip or it fails to open.
    if (!mFadeOutFlag && t.end <= pos && pos < t.end + t.fadeOut) {
        out.fadeFromLevel(L, 0.0f, static_cast<float>(t.fadeOut), kClipPlayer, false);
        if (mNextSoundClip && openClip(out, mNextSoundClip, kNextClipPlayer)) {
            out.setSoundPlayerVolume(0.0f, kNextClipPlayer);
            out.startPlaybackForPlayerAtIndex(kNextClipPlayer, startOfNextClip(*mNextSoundClip));
            out.fadeFromLevel(0.0f, static_cast<float>(levelOfClip(*mNextSoundClip)),
                              static_cast<float>(mNextSoundClip->fadeInDuration()), kNextClipPlayer, false);
        }
        mFadeOutFlag = true;
    }
    // A fade-in below kShortestFade is not run as a fade. After a silent start before the in
    // point, this single step is what makes the clip audible.
    if (!mFadeInVolumeFlag && t.fadeIn < kShortestFade && t.start <= pos && pos < t.end) {
        out.setSoundPlayerVolume(L, kClipPlayer);
        mFadeInVolumeFlag = true;
    }
    if (!mFadeInFlag && t.start <= pos && pos < t.start + t.fadeIn) {
        const double remaining = t.start + t.fadeIn - pos;
        if (remaining >= kShortestFade) {
            // A tick sees the in point slightly late, so the fade starts at the level due by then:
            // 0.05 s into a 2 s fade-in at level 1.0, 1.95 s remain and it starts at 0.025.
            const double from = t.level - remaining / t.fadeIn * t.level;
            out.startPlaybackForPlayerAtIndex(kClipPlayer, pos);
            out.fadeFromLevel(static_cast<float>(from), L, static_cast<float>(remaining), kClipPlayer, false);
        }
        // Set even if too little remained for a fade, so later ticks do not try again.
        mFadeInFlag = true;
    }
}
