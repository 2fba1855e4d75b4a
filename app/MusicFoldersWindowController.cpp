/*
 * Puts the shared folders table into a window and refreshes it when the preferences change. The
 * view controller is held by reference and must outlive this object.
 */
#include "MusicFoldersWindowController.h"

#include "app/MusicFoldersViewController.h"
#include "core/UserDefaults.h"

#include <QVBoxLayout>

MusicFoldersWindowController::MusicFoldersWindowController(MusicFoldersViewController& viewController,
                                                           QObject* parent)
    : platform::WindowController(parent), mViewController(viewController) {
    // The callback captures this object, so the token has to be released before the object goes;
    // the destructor does so first.
    mDefaultsObserver = platform::NotificationCenter::defaultCenter().addObserver(
        UserDefaults::DidChangeNotification, nullptr,
        [this](const platform::Notification&) { mViewController.reloadData(); });
}

MusicFoldersWindowController::~MusicFoldersWindowController() {
    // The view goes with the window; its controller makes a new one for the next window.
    mDefaultsObserver.reset();
}

QWidget* MusicFoldersWindowController::makeWindow() {
    auto* window = new QWidget;
    window->setWindowTitle(tr("Music Folders"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the window the parent of the view, and with that its owner.
    layout->addWidget(mViewController.view());
    window->resize(520, 320);
    return window;
}
