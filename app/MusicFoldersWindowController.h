// The window of its own that shows the music folders table; reloads the table at every change of the
// preferences store. Main thread.
#pragma once

#include "platform/NotificationCenter.h"
#include "platform/WindowController.h"

class MusicFoldersViewController;

class MusicFoldersWindowController : public platform::WindowController {
    Q_OBJECT
public:
    explicit MusicFoldersWindowController(MusicFoldersViewController& viewController,
                                          QObject* parent = nullptr);
    ~MusicFoldersWindowController() override;

protected:
    QWidget* makeWindow() override;

private:
    MusicFoldersViewController& mViewController;
    platform::ObserverToken mDefaultsObserver;
};
