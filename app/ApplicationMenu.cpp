#include "ApplicationMenu.h"

#include "app/AppDelegate.h"
#include "app/ConfiguredOutputsRegistry.h"
#include "app/OutputMonitoringWindowController.h"
#include "app/QTRAlertUtilities.h"
#include "app/QuintarApplication.h"
#include "platform/DocumentController.h"
#include "playlist/PlaylistDocument.h"
#include "preset/PresetDocument.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QUrl>

struct ApplicationMenu::Menu {
    QString title;
    QList<QAction*> actions; // null for a separator
};

ApplicationMenu::ApplicationMenu(AppDelegate& delegate, QuintarApplication* application, QObject* parent)
    : QObject(parent), mDelegate(delegate), mApplication(application) {
    const auto menu = [this](const QString& title) {
        mMenus << new Menu{title, {}};
        return mMenus.last();
    };
    const auto separator = [this] { mMenus.last()->actions << nullptr; };

    menu(tr("Velmoria Ombrel"));
    if (mApplication)
        connect(addAction("about", tr("About Velmoria Ombrel"), {}), &QAction::triggered, mApplication,
                &QuintarApplication::displayAboutPanel);
    connect(addAction("preferences", tr("Preferences…"), QKeySequence(Qt::CTRL | Qt::Key_Comma)),
            &QAction::triggered, this, [this] { mDelegate.showPreferenceWindowController(); });
    if (mApplication) {
        separator();
        connect(addAction("contactSupport", tr("Contact Support…"), {}), &QAction::triggered, mApplication,
                &QuintarApplication::contactSupport);
        separator();
        connect(addAction("quit", tr("Quit Velmoria Ombrel"), QKeySequence::Quit), &QAction::triggered,
                mApplication, [this] { mApplication->lifecycle().terminate(); });
    }

    menu(tr("File"));
    connect(addAction("newPlaylist", tr("New Playlist"), QKeySequence::New), &QAction::triggered, this,
            [this] { mDelegate.createNewPlaylistDocument(); });
    connect(addAction("newPreset", tr("New Preset"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)),
            &QAction::triggered, this, [this] { mDelegate.createNewPresetDocument(); });
    connect(addAction("open", tr("Open…"), QKeySequence::Open), &QAction::triggered, this,
            &ApplicationMenu::openDocument);

    menu(tr("Playlist"));
    connect(addAction("currentlyPlaying", tr("Show Current Clip"), {}), &QAction::triggered, this,
            [this] { mDelegate.currentlyPlaying(); });
    connect(addAction("randomize", tr("Randomize"), {}), &QAction::triggered, this,
            [this] { mDelegate.randomize(); });
    connect(addAction("showSearchView", tr("Find…"), QKeySequence::Find), &QAction::triggered, this,
            [this] { mDelegate.showSearchView(); });
    connect(addAction("findNextSoundClip", tr("Find Next"), QKeySequence::FindNext), &QAction::triggered,
            this, [this] { mDelegate.findNextSoundClip(); });
    connect(addAction("findPreviousSoundClip", tr("Find Previous"), QKeySequence::FindPrevious),
            &QAction::triggered, this, [this] { mDelegate.findPreviousSoundClip(); });
    separator();
    connect(addAction("stopAllPlayback", tr("Stop All Playback"), {}), &QAction::triggered, this, [this] {
        if (ConfiguredOutputsRegistry* registry = mDelegate.configuredOutputsRegistry())
            registry->stopAllPlayback();
    });

    menu(tr("Window"));
    connect(addAction("showSchedule", tr("Schedules"), {}), &QAction::triggered, this,
            [this] { mDelegate.showSchedule(); });
    connect(addAction("showMusicFolders", tr("Music Folders"), {}), &QAction::triggered, this,
            [this] { mDelegate.showMusicFoldersWindowController(); });
    connect(addAction("showStreamDeckWindow", tr("Stream Deck Pages"), {}), &QAction::triggered, this,
            [this] { mDelegate.showStreamDeckWindow(); });
    connect(addAction("showOutputMonitor", tr("Output Monitor"), {}), &QAction::triggered, this, [] {
        if (OutputMonitoringWindowController* monitor = OutputMonitoringWindowController::sharedController())
            monitor->showWindow();
    });
}

ApplicationMenu::~ApplicationMenu() {
    qDeleteAll(mMenus);
}

QAction* ApplicationMenu::addAction(const QString& name, const QString& title, const QKeySequence& shortcut) {
    auto* action = new QAction(title, this);
    action->setObjectName(name);
    action->setShortcut(shortcut);
    // One set of actions serves the bar of every window.
    action->setShortcutContext(Qt::WindowShortcut);
    if (name == QLatin1String("preferences"))
        action->setMenuRole(QAction::PreferencesRole);
    mMenus.last()->actions << action;
    return action;
}

QAction* ApplicationMenu::action(const QString& name) const {
    for (const Menu* menu : mMenus)
        for (QAction* action : menu->actions)
            if (action && action->objectName() == name)
                return action;
    return nullptr;
}

QMenuBar* ApplicationMenu::makeMenuBar(QWidget* parent) const {
    auto* bar = new QMenuBar(parent);
    bar->setObjectName(QStringLiteral("applicationMenuBar"));
    for (const Menu* menu : mMenus) {
        QMenu* shown = bar->addMenu(menu->title);
        for (QAction* action : menu->actions)
            if (action)
                shown->addAction(action);
            else
                shown->addSeparator();
    }
    return bar;
}

void ApplicationMenu::installOnWindows() {
    qApp->installEventFilter(this);
}

bool ApplicationMenu::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* window = static_cast<QWidget*>(watched);
        if (window->isWindow() && window->windowType() == Qt::Window && !qobject_cast<QDialog*>(window) &&
            window->layout() && !window->layout()->menuBar())
            window->layout()->setMenuBar(makeMenuBar(window));
    }
    return QObject::eventFilter(watched, event);
}

void ApplicationMenu::openDocument() {
    const QString filter =
        tr("Documents (*.%1 *.%2)").arg(PlaylistDocument::fileExtension(), PresetDocument::fileExtension());
    const QStringList paths = QFileDialog::getOpenFileNames(nullptr, tr("Open"), QDir::homePath(), filter);
    platform::DocumentController* controller = AppDelegate::sharedDocumentController();
    if (!controller)
        return;
    for (const QString& path : paths)
        controller->openDocumentWithContentsOfURL(
            QUrl::fromLocalFile(path), true, [path](platform::Document*, bool, const QString& error) {
                if (error.isEmpty())
                    return;
                QTRAlertUtilities::runWarningAlertPanel(
                    tr("The document “%1” could not be opened.").arg(QFileInfo(path).fileName()), error,
                    {tr("OK")});
            });
}
