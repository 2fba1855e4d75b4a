#include "PlaylistScheduleHost.h"

#include "clips/SoundClip.h"
#include "platform/DocumentController.h"
#include "platform/NotificationCenter.h"
#include "platform/ScreenPlacement.h"
#include "platform/SystemLog.h"
#include "playlist/PlaylistDocument.h"
#include "playlist/PlaylistPlayback.h"
#include "playlist/PlaylistWindowController.h"

#include <QGuiApplication>
#include <QScreen>
#include <QUrl>
#include <QWidget>

PlaylistDocument* PlaylistScheduleHost::document(const QString& path) const {
    auto* controller = platform::DocumentController::sharedDocumentController();
    return controller ? qobject_cast<PlaylistDocument*>(controller->documentForURL(QUrl::fromLocalFile(path)))
                      : nullptr;
}

PlaylistWindowController* PlaylistScheduleHost::windowController(const QString& path) const {
    PlaylistDocument* doc = document(path);
    return doc ? doc->playlistWindowController() : nullptr;
}

PlaylistPlayback* PlaylistScheduleHost::playback(const QString& path) const {
    PlaylistWindowController* controller = windowController(path);
    return controller ? controller->playback() : nullptr;
}

bool PlaylistScheduleHost::openPlaylist(const QString& path) {
    if (windowController(path))
        return true;
    auto* controller = platform::DocumentController::sharedDocumentController();
    if (!controller)
        return false;
    controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path), true,
                                              [](platform::Document*, bool, const QString&) {});
    return windowController(path) != nullptr;
}

bool PlaylistScheduleHost::isOpen(const QString& path) const {
    return document(path) != nullptr;
}

QStringList PlaylistScheduleHost::openPlaylistPaths() const {
    QStringList paths;
    if (auto* controller = platform::DocumentController::sharedDocumentController())
        for (platform::Document* doc : controller->documents())
            if (qobject_cast<PlaylistDocument*>(doc))
                paths << doc->fileURL().toLocalFile();
    return paths;
}

bool PlaylistScheduleHost::selectConfiguredOutputWithUniqueID(const QString& path,
                                                              const QString& outputUniqueID) {
    PlaylistWindowController* controller = windowController(path);
    return controller && controller->selectConfiguredOutputWithUniqueID(outputUniqueID);
}

QString PlaylistScheduleHost::configuredOutputUniqueID(const QString& path) const {
    if (PlaylistPlayback* play = playback(path))
        return play->selectedOutputUniqueID();
    PlaylistDocument* doc = document(path);
    return doc ? doc->configuredOutputUniqueID() : QString();
}

void PlaylistScheduleHost::pressLoopButton(const QString& path, bool loop) {
    // Through the window, so that its buttons show it; the general option preferences are not applied
    // again, which would undo the choice.
    if (PlaylistWindowController* window = windowController(path))
        window->pressLoopButton(loop);
}

void PlaylistScheduleHost::pressChainButton(const QString& path, bool chain) {
    if (PlaylistWindowController* window = windowController(path))
        window->pressChainButton(chain);
}

void PlaylistScheduleHost::setLoop(const QString& path, bool loop) {
    if (PlaylistDocument* doc = document(path))
        doc->setLoop(loop);
}

void PlaylistScheduleHost::setChain(const QString& path, bool chain) {
    if (PlaylistDocument* doc = document(path))
        doc->setChain(chain);
}

int PlaylistScheduleHost::firstOnlineClipIndex(const QString& path) const {
    PlaylistDocument* doc = document(path);
    if (!doc)
        return -1;
    const auto& clips = doc->playlistItems();
    for (int i = 0; i < clips.size(); ++i)
        if (clips.at(i)->playbackStatus() != SoundClip::PlaybackOffline)
            return i;
    return -1;
}

void PlaylistScheduleHost::setMustStop(const QString& path, bool mustStop) {
    if (PlaylistPlayback* play = playback(path))
        play->setMustStop(mustStop);
}

void PlaylistScheduleHost::startClip(const QString& path, int clipIndex, double forcedPosition) {
    PlaylistDocument* doc = document(path);
    PlaylistPlayback* play = playback(path);
    if (doc && play && clipIndex >= 0 && clipIndex < doc->playlistItems().size())
        play->startClip(doc->playlistItems().at(clipIndex), forcedPosition);
}

bool PlaylistScheduleHost::startPlaybackAtAbsolutePosition(const QString& path, double position,
                                                           bool entireClipOnly, bool scheduled) {
    PlaylistDocument* doc = document(path);
    return doc && doc->startPlaybackAtAbsolutePosition(position, entireClipOnly, scheduled);
}

bool PlaylistScheduleHost::isPlaying(const QString& path) const {
    PlaylistWindowController* controller = windowController(path);
    return controller && controller->isPlaying();
}

double PlaylistScheduleHost::remainingTime(const QString& path) const {
    PlaylistPlayback* play = playback(path);
    return play ? play->playlistRemaining() : 0.0;
}

bool PlaylistScheduleHost::isUsedByTheScheduler(const QString& path) const {
    PlaylistDocument* doc = document(path);
    return doc && doc->isUsedByTheScheduler();
}

void PlaylistScheduleHost::setIsUsedByTheScheduler(const QString& path, bool used) {
    if (PlaylistDocument* doc = document(path))
        doc->setIsUsedByTheScheduler(used);
}

void PlaylistScheduleHost::setLockPlayback(const QString& path, bool lock) {
    if (PlaylistDocument* doc = document(path))
        doc->setLockPlayback(lock);
}

void PlaylistScheduleHost::setAbsoluteStartTime(const QString& path, double seconds) {
    if (PlaylistDocument* doc = document(path))
        doc->setAbsoluteStartTime(seconds);
}

bool PlaylistScheduleHost::closeHasBeenRequested(const QString& path) const {
    PlaylistDocument* doc = document(path);
    return doc && doc->closeHasBeenRequested();
}

void PlaylistScheduleHost::requestClose(const QString& path) {
    if (PlaylistDocument* doc = document(path))
        doc->requestClose();
}

QRect PlaylistScheduleHost::windowFrame(const QString& path) const {
    PlaylistWindowController* controller = windowController(path);
    return controller && controller->isWindowLoaded() ? controller->window()->frameGeometry() : QRect();
}

void PlaylistScheduleHost::bringToFront(const QString& path) {
    if (PlaylistWindowController* controller = windowController(path)) {
        controller->window()->raise();
        controller->window()->activateWindow();
    }
}

void PlaylistScheduleHost::setWindowFrame(const QString& path, const QRect& frame) {
    PlaylistWindowController* controller = windowController(path);
    if (!controller)
        return;
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        static bool told = false;
        if (!told)
            platform::SystemLog::write(
                QStringLiteral("Schedule: windows cannot be placed under Wayland; "
                               "playlist windows open where the compositor puts them."));
        told = true;
        return;
    }
    QWidget* window = controller->window();
    window->move(frame.topLeft());
    window->resize(frame.size() - (window->frameGeometry().size() - window->size()));
    // A frame of the schedule's (its default height, beside the playlist on air) stays on the screen.
    platform::ScreenPlacement::fitOnScreen(window);
}

QRect PlaylistScheduleHost::availableScreenArea() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QString PlaylistScheduleHost::playlistPathOfNotification(const platform::Notification& notification) const {
    auto* doc = qobject_cast<PlaylistDocument*>(notification.object.value<QObject*>());
    return doc ? doc->fileURL().toLocalFile() : QString();
}

bool PlaylistScheduleHost::openForOperator(const QString& path) {
    if (!openPlaylist(path))
        return false;
    bringToFront(path);
    return true;
}
