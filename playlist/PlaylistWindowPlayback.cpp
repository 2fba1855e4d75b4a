/*
 * Joins one playlist window's playback engine to what surrounds it: the window controller, its
 * display, the touch bar, remote actions and stream deck keys. Timers, notifications and the
 * window's start requests drive the engine, and the engine calls back into this object as its
 * view. Those callbacks go on to the display, touch bar or window when there is one, and otherwise
 * do nothing or only keep the value. The fader's level lives in the display once that is loaded;
 * until then it is held here or read from the document, so playback can run before the display
 * exists.
 */
#include "PlaylistWindowPlayback.h"

#include "PlayerNotificationRouter.h"
#include "PlaylistApplicationHost.h"
#include "PlaylistDocument.h"
#include "PlaylistPlayback.h"
#include "PlaylistRemoteActions.h"
#include "PlaylistTouchBar.h"
#include "PlaylistWindowController.h"
#include "PlaylistWindowDisplay.h"
#include "RowTableView.h"

#include "audio/AUOutputController.h"
#include "core/UserDefaults.h"
#include "platform/NotificationCenter.h"
#include "streamdeck/QTRStreamDeckAction.h"
#include "streamdeck/QTRStreamDeckController.h"
#include "ui/VolumeControlView.h"

#include <QApplication>
#include <QWidget>

#include <cmath>

namespace {
// One provider serves the windows together. It is a function-local static, made on first use, so
// it can be set before a window exists; until then it is empty and has to be tested before it is
// called.
PlaylistWindowPlayback::StreamDeckControllerProvider& streamDeckControllerProvider() {
    static PlaylistWindowPlayback::StreamDeckControllerProvider provider;
    return provider;
}

PlaylistWindowPlayback::FeedbackSender& feedbackSender() {
    static PlaylistWindowPlayback::FeedbackSender sender;
    return sender;
}
} // namespace

// Windows already open follow the change as well, because the provider is looked up at each update
// and not kept by them.
void PlaylistWindowPlayback::setStreamDeckControllerProvider(StreamDeckControllerProvider provider) {
    streamDeckControllerProvider() = std::move(provider);
}

void PlaylistWindowPlayback::setFeedbackSender(FeedbackSender sender) {
    feedbackSender() = std::move(sender);
}

PlaylistWindowPlayback::PlaylistWindowPlayback(PlaylistWindowController* window,
                                               const QString& restartFilePath)
    : QObject(window), mWindow(window), mHost(std::make_unique<PlaylistApplicationHost>(restartFilePath)) {
    auto& center = platform::NotificationCenter::defaultCenter();
    // The engine gets the host and this view as plain pointers, and the router and remote actions
    // get the engine the same way, so they are built in this order and have to be taken down with
    // that in mind.
    mPlayback = std::make_unique<PlaylistPlayback>(qobject_cast<PlaylistDocument*>(window->document()),
                                                   mHost.get(), this, center);
    mRouter = std::make_unique<PlayerNotificationRouter>(mPlayback.get(), center);
    mRemote = std::make_unique<PlaylistRemoteActions>(mPlayback.get(), this);
    // A precise timer: out points are found within one tick, also while menus and dialogs run.
    mPositionTimer.setTimerType(Qt::PreciseTimer);
    // Named and parented so that a watcher (the benchmarks) can find it; it is still destroyed as a member.
    mPositionTimer.setObjectName(QStringLiteral("positionTimer"));
    // The timer is not deleted twice: members are destroyed before the QObject base deletes its
    // children, and a destroyed child takes itself off its parent's list.
    mPositionTimer.setParent(this);
    // The intervals are in seconds and QTimer wants whole milliseconds, so 0.05 would become 50.
    // The cast drops fractions; a value below 0.001 would become 0 and fire on every pass of the
    // event loop.
    mPositionTimer.setInterval(static_cast<int>(PlaylistPlayback::TickInterval * 1000));
    connect(&mPositionTimer, &QTimer::timeout, this, [this] { mPlayback->positionTimerAction(); });
    mCloseCheckTimer.setInterval(static_cast<int>(PlaylistPlayback::CloseCheckInterval * 1000));
    connect(&mCloseCheckTimer, &QTimer::timeout, this, [this] { mPlayback->checkForCloseTimer(); });
    mObservers.push_back(center.addObserver(
        AUOutputController::MicrophoneVolumeDidChangeNotification, nullptr,
        [this](const platform::Notification& n) {
            // The values are copied out here because the call below may run after the notification
            // is gone. It runs at once when posted on this object's thread and is queued to that
            // thread otherwise, so the engine is not entered from a foreign thread.
            const QVariantMap object = n.object.toMap();
            const QString output = object.value(QStringLiteral("OutputUniqueID")).toString();
            const double volume = object.value(QStringLiteral("Volume")).toDouble();
            QMetaObject::invokeMethod(
                this, [this, output, volume] { mPlayback->microphoneVolumeDidChange(output, volume); },
                Qt::AutoConnection);
        }));
    mObservers.push_back(center.addObserver(
        AUOutputController::RunningStateDidChangeNotification, nullptr,
        [this](const platform::Notification& n) {
            const QString output = n.object.toMap().value(QStringLiteral("OutputUniqueID")).toString();
            QMetaObject::invokeMethod(
                this, [this, output] { mPlayback->outputRunningStateDidChange(output); }, Qt::AutoConnection);
        }));
    mObservers.push_back(center.addObserver(
        UserDefaults::DidChangeNotification, nullptr, [this](const platform::Notification&) {
            QMetaObject::invokeMethod(
                this, [this] { userDefaultsHaveChanged(); }, Qt::AutoConnection);
        }));
    // userDefaultsHaveChanged() reads the same three keys; keep both places in step, spelling
    // included, or an option would change its source after the first change of preferences.
    mPlayback->setShowPlaylistRemaining(PlaylistDocument::preference("showPlaylistRemaining"));
    mPlayback->setShowPlaylistElapsed(PlaylistDocument::preference("showPlaylistElasped"));
    mPlayback->setPostMix(PlaylistDocument::preference("PostMixVuMeter"));
    connect(window, &PlaylistWindowController::startClipRequested, this,
            [this](const std::shared_ptr<SoundClip>& clip, double position) {
                // Cleared before the start, so that a clip asked for through the window does not
                // begin with the flag still set from earlier.
                mPlayback->setMustStop(false);
                mPlayback->startClip(clip, position);
            });
}

// Runs for a change of any preference, without checking which one. The engine's options and the
// document's start times are brought up to date first, so the window's refresh at the end shows
// the new values.
void PlaylistWindowPlayback::userDefaultsHaveChanged() {
    mPlayback->setShowPlaylistRemaining(PlaylistDocument::preference("showPlaylistRemaining"));
    mPlayback->setShowPlaylistElapsed(PlaylistDocument::preference("showPlaylistElasped"));
    mPlayback->setPostMix(PlaylistDocument::preference("PostMixVuMeter"));
    if (auto* document = mWindow ? qobject_cast<PlaylistDocument*>(mWindow->document()) : nullptr)
        document->computeStartTimeCode();
    if (mWindow) {
        mWindow->updatePlaylistInfo();
        mWindow->reloadTimeInfos();
    }
}

// What calls into the engine goes first: observers, timers, then the router. The engine is stopped
// last, while the host and this view still exist for any calls it makes during the stop.
PlaylistWindowPlayback::~PlaylistWindowPlayback() {
    mObservers.clear();
    mPositionTimer.stop();
    mCloseCheckTimer.stop();
    mRouter.reset();
    if (mPlayback)
        mPlayback->stopAllWithoutFade();
}

// Decibels to amplitude: 0 dB gives 1.0, -20 dB gives 0.1 and +6 dB about 2.0.
double PlaylistWindowPlayback::faderRatio() const {
    return std::pow(10.0, faderDB() / 20.0);
}

void PlaylistWindowPlayback::faderDidLoad(PlaylistWindowDisplay* display) {
    // Read before mDisplay is set. Afterwards faderDB() would answer with the new fader's own
    // position, and the level in force until now would be lost.
    const double decibels = faderDB();
    mDisplay = display;
    if (mDisplay) {
        mDisplay->fader()->setCursorAtLevelInDB(static_cast<float>(decibels));
        mDisplay->showFaderLevel();
    }
    // The rows ask for themselves when they are made.
    if (mDisplay)
        mDisplay->setOutputRunning(mPlayback->outputIsRunning());
}

double PlaylistWindowPlayback::maxFaderRatio() const {
    return mDisplay ? mDisplay->fader()->maxSliderValue() : PlaylistPlaybackView::maxFaderRatio();
}

// The first source available wins: the loaded fader, then a level set while there was no display,
// then the document's stored volume. With no document either, the answer is 0 dB, which is a ratio
// of 1.
double PlaylistWindowPlayback::faderDB() const {
    if (mDisplay)
        return mDisplay->fader()->cursorPositionInDB();
    if (mCursorDB)
        return *mCursorDB;
    const auto* document = mWindow ? qobject_cast<PlaylistDocument*>(mWindow->document()) : nullptr;
    return document ? document->volumeInDecibels() : 0.0;
}

void PlaylistWindowPlayback::setFaderDB(double decibels) {
    // Only the fader moves (the duck does this); the stored volume follows the operator's own moves.
    if (mDisplay) {
        mDisplay->fader()->setCursorAtLevelInDB(static_cast<float>(decibels));
        mDisplay->showFaderLevel();
    } else {
        // Kept until a display arrives: after setFaderDB(-12), faderDB() answers -12 and
        // faderDidLoad() puts the new fader there.
        mCursorDB = decibels;
    }
}

void PlaylistWindowPlayback::setFaderRatio(double ratio) {
    if (mDisplay) {
        mDisplay->fader()->setCursorAtLevelInAmplitudeRatio(static_cast<float>(ratio));
        mDisplay->showFaderLevel();
    } else {
        // A ratio of 0.5 becomes about -6 dB. Zero and negative ratios have no logarithm and
        // become -99 dB, which faderRatio() turns back into about 0.00001, not exactly 0.
        mCursorDB = ratio > 0 ? 20.0 * std::log10(ratio) : -99.0;
    }
}

QList<int> PlaylistWindowPlayback::selectedRows() const {
    const RowTableView* table = mWindow ? mWindow->playlistTableView() : nullptr;
    return table ? table->selectedRows() : QList<int>{};
}

void PlaylistWindowPlayback::selectRowAndCenter(int row) {
    if (!mWindow || !mWindow->playlistTableView())
        return;
    mWindow->playlistTableView()->selectRows({row}, false);
    mWindow->scrollClipToCenter(row, true);
}

void PlaylistWindowPlayback::selectRow(int row) {
    if (mWindow && mWindow->playlistTableView())
        mWindow->playlistTableView()->selectRows({row}, false);
}

void PlaylistWindowPlayback::scrollRowToVisible(int row) {
    if (mWindow && mWindow->playlistTableView())
        mWindow->playlistTableView()->scrollRowToVisible(row);
}

// Starting a timer that already runs begins its interval anew, so repeated calls with true put off
// the next tick.
void PlaylistWindowPlayback::setPositionTimerRunning(bool running) {
    if (running)
        mPositionTimer.start();
    else
        mPositionTimer.stop();
}

void PlaylistWindowPlayback::setCloseCheckTimerRunning(bool running) {
    if (running)
        mCloseCheckTimer.start();
    else
        mCloseCheckTimer.stop();
}

// A sheet here is any visible top-level widget whose direct parent is the playlist's window.
// Hidden dialogs don't count, nor do dialogs opened from another dialog.
bool PlaylistWindowPlayback::hasOpenSheet() const {
    if (!mWindow || !mWindow->isWindowLoaded())
        return false;
    const QWidget* shown = mWindow->window();
    for (const QWidget* top : QApplication::topLevelWidgets())
        if (top != shown && top->isVisible() && top->parentWidget() == shown)
            return true;
    return false;
}

// Goes through the document, not the widget, so closing takes the document's own path.
void PlaylistWindowPlayback::closeWindow() {
    if (mWindow && mWindow->document())
        mWindow->document()->close();
}

void PlaylistWindowPlayback::showCounters(const Counters& counters) {
    // Kept even without a display, so the last counters remain available here.
    mCounters = counters;
    if (mDisplay)
        mDisplay->showCounters(counters);
    if (PlaylistTouchBar* bar = mWindow ? mWindow->touchBar() : nullptr)
        bar->setTimelineValue(counters.clipRatio);
}

void PlaylistWindowPlayback::resetCounters() {
    mCounters = {};
    if (mDisplay)
        mDisplay->resetCounters();
    if (PlaylistTouchBar* bar = mWindow ? mWindow->touchBar() : nullptr)
        bar->setTimelineValue(0.0);
}

void PlaylistWindowPlayback::setMeters(float leftDB, float rightDB) {
    if (mDisplay)
        mDisplay->setMeters(leftDB, rightDB);
}

void PlaylistWindowPlayback::updateIntroCountdown(double remaining, double duration) {
    if (mDisplay)
        mDisplay->setIntroCountdown(remaining, duration);
}

void PlaylistWindowPlayback::setItemTotalTime(double seconds) {
    if (mDisplay)
        mDisplay->setItemTotalTime(seconds);
}

void PlaylistWindowPlayback::reloadCellsBackGround() {
    if (mWindow)
        mWindow->reloadCellsBackGround();
}

void PlaylistWindowPlayback::updateOfflineClips() {
    if (mWindow)
        mWindow->updateOfflineClips();
}

void PlaylistWindowPlayback::scrollToPlayingItem() {
    if (!mWindow)
        return;
    // The delayed call holds a guarded pointer and not this object, since the window may be closed
    // within the 100 ms. Whether it is still there and loaded is checked when the call runs.
    QPointer<PlaylistWindowController> window = mWindow;
    mWindow->performAfterDelay(100, [window] {
        if (window && window->isWindowLoaded())
            window->scrollToPlayingItem();
    });
}

void PlaylistWindowPlayback::setDuckButtonState(int state) {
    if (mDisplay)
        mDisplay->setDuckButtonState(state);
    if (PlaylistTouchBar* bar = mWindow ? mWindow->touchBar() : nullptr)
        bar->setDuckState(state);
}

void PlaylistWindowPlayback::setMicrophoneButtonState(int state) {
    if (mDisplay)
        mDisplay->setMicrophoneButtonState(state);
    if (PlaylistTouchBar* bar = mWindow ? mWindow->touchBar() : nullptr)
        bar->setMicrophoneState(state);
}

void PlaylistWindowPlayback::setStreamingIndicator(bool streaming) {
    if (mDisplay)
        mDisplay->setStreaming(streaming);
}

void PlaylistWindowPlayback::setOutputIsRunning(bool running) {
    if (mDisplay)
        mDisplay->setOutputRunning(running);
    // Rows ask for the output's state themselves, so those already shown have to be redrawn to
    // pick up the change.
    reloadCellsBackGround();
}

void PlaylistWindowPlayback::optionsDidChange() {
    if (mWindow)
        mWindow->optionsDidChange();
}

void PlaylistWindowPlayback::updateStreamDeckButtons() {
    // An unset provider and one that returns null both end the update here.
    QTRStreamDeckController* controller =
        streamDeckControllerProvider() ? streamDeckControllerProvider()() : nullptr;
    if (!controller)
        return;
    // Copied: a status change may make the keypads redraw, which must not touch the list under the loop.
    const auto actions = controller->availableApplicationActions();
    for (const auto& action : actions) {
        if (!action)
            continue;
        // The status comes from the remote actions and goes back under the same selector name and
        // parameter, so two keys with one selector but different parameters each get their own.
        const int status =
            mRemote->statusOfActionWithSelectorName(action->selectorName(), action->parameter());
        controller->setKeyStatus(status, action->selectorName(), action->parameter());
    }
}

// The document's unique ID goes along, so the receiver can tell which playlist the value belongs
// to. Nothing is sent once the window or its document is gone, or while no sender is set.
void PlaylistWindowPlayback::sendFeedback(const QString& itemID, double value) {
    const auto* document = mWindow ? qobject_cast<PlaylistDocument*>(mWindow->document()) : nullptr;
    if (!document)
        return;
    if (feedbackSender())
        feedbackSender()(itemID, document->uniqueID(), value);
}
