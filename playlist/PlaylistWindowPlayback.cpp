#include "PlaylistWindowPlayback.h"

#include "PlayerNotificationRouter.h"
#include "PlaylistApplicationHost.h"
#include "PlaylistDocument.h"
#include "PlaylistPlayback.h"
#include "PlaylistWindowController.h"
#include "RowTableView.h"

#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QWidget>

#include <cmath>

PlaylistWindowPlayback::PlaylistWindowPlayback(PlaylistWindowController* window,
                                               const QString& restartFilePath)
    : QObject(window), mWindow(window), mHost(std::make_unique<PlaylistApplicationHost>(restartFilePath)) {
    auto& center = platform::NotificationCenter::defaultCenter();
    mPlayback = std::make_unique<PlaylistPlayback>(qobject_cast<PlaylistDocument*>(window->document()),
                                                   mHost.get(), this, center);
    mRouter = std::make_unique<PlayerNotificationRouter>(mPlayback.get(), center);
    // A precise timer: out points are found within one tick, also while menus and dialogs run.
    mPositionTimer.setTimerType(Qt::PreciseTimer);
    mPositionTimer.setInterval(static_cast<int>(PlaylistPlayback::TickInterval * 1000));
    connect(&mPositionTimer, &QTimer::timeout, this, [this] { mPlayback->positionTimerAction(); });
    mCloseCheckTimer.setInterval(static_cast<int>(PlaylistPlayback::CloseCheckInterval * 1000));
    connect(&mCloseCheckTimer, &QTimer::timeout, this, [this] { mPlayback->checkForCloseTimer(); });
    connect(window, &PlaylistWindowController::startClipRequested, this,
            [this](const std::shared_ptr<SoundClip>& clip, double position) {
                mPlayback->setMustStop(false);
                mPlayback->startClip(clip, position);
            });
}

PlaylistWindowPlayback::~PlaylistWindowPlayback() {
    mPositionTimer.stop();
    mCloseCheckTimer.stop();
    mRouter.reset();
    if (mPlayback)
        mPlayback->stopAllWithoutFade();
}

double PlaylistWindowPlayback::faderRatio() const {
    return std::pow(10.0, faderDB() / 20.0);
}

double PlaylistWindowPlayback::faderDB() const {
    const auto* document = mWindow ? qobject_cast<PlaylistDocument*>(mWindow->document()) : nullptr;
    return document ? document->volumeInDecibels() : 0.0;
}

void PlaylistWindowPlayback::setFaderDB(double decibels) {
    if (auto* document = mWindow ? qobject_cast<PlaylistDocument*>(mWindow->document()) : nullptr)
        document->setVolumeInDecibels(static_cast<float>(decibels));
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

bool PlaylistWindowPlayback::hasOpenSheet() const {
    if (!mWindow || !mWindow->isWindowLoaded())
        return false;
    const QWidget* shown = mWindow->window();
    for (const QWidget* top : QApplication::topLevelWidgets())
        if (top != shown && top->isVisible() && top->parentWidget() == shown)
            return true;
    return false;
}

void PlaylistWindowPlayback::closeWindow() {
    if (mWindow && mWindow->document())
        mWindow->document()->close();
}

void PlaylistWindowPlayback::showCounters(const Counters& counters) {
    mCounters = counters;
}

void PlaylistWindowPlayback::resetCounters() {
    mCounters = {};
}

void PlaylistWindowPlayback::setMeters(float, float) {}

void PlaylistWindowPlayback::updateIntroCountdown(double, double) {}

void PlaylistWindowPlayback::setItemTotalTime(double) {}

void PlaylistWindowPlayback::reloadCellsBackGround() {
    if (mWindow)
        mWindow->reloadCellsBackGround();
}

void PlaylistWindowPlayback::updateOfflineClips() {
    reloadCellsBackGround();
}

void PlaylistWindowPlayback::scrollToPlayingItem() {
    if (!mWindow)
        return;
    QPointer<PlaylistWindowController> window = mWindow;
    mWindow->performAfterDelay(100, [window] {
        if (window && window->isWindowLoaded())
            window->scrollToPlayingItem();
    });
}

void PlaylistWindowPlayback::setDuckButtonState(int) {}

void PlaylistWindowPlayback::setMicrophoneButtonState(int) {}

void PlaylistWindowPlayback::setStreamingIndicator(bool) {}

void PlaylistWindowPlayback::updateStreamDeckButtons() {}

void PlaylistWindowPlayback::sendFeedback(const QString&, double) {}
