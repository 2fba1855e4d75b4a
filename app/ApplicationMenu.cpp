/*
 * Keeps one set of actions, grouped by menu, and shows it in the menu bars of ordinary windows.
 * The constructor makes the actions and ties them to the delegate, the application or the front
 * document; makeMenuBar lays them out for one window, and the event filter installed by
 * installOnWindows adds bars as windows are shown. Since the actions are shared, updateItems sets
 * their state again whenever a menu opens, from the focused field, the front document and the
 * active window. Commands find their target when they run, so a shortcut does not depend on a menu
 * having been opened first.
 */
#include "ApplicationMenu.h"

#include "app/AppDelegate.h"
#include "app/ConfiguredOutputsRegistry.h"
#include "app/OutputMonitoringWindowController.h"
#include "app/QTRAlertUtilities.h"
#include "app/QuintarApplication.h"
#include "platform/DocumentController.h"
#include "platform/ScreenPlacement.h"
#include "platform/WindowUndoStack.h"
#include "playlist/ClipPasteboard.h"
#include "playlist/PlaylistDocument.h"
#include "playlist/PlaylistEditor.h"
#include "playlist/PlaylistWindowController.h"
#include "playlist/PlaylistWindowEditing.h"
#include "preset/PresetDocument.h"
#include "schedule/ScheduleViewController.h"
#include "schedule/ScheduleWindowController.h"
#include "ui/TextFieldEditing.h"
#include "ui/TexturedTabWidget.h"
#include "ui/TouchBarStrip.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTabWidget>
#include <QUndoStack>
#include <QUrl>
#include <QWindow>

#include <algorithm>

namespace {

// The desktop's key for a command, or the usual one where the platform theme gives none.
QKeySequence desktopKey(QKeySequence::StandardKey key, const QKeySequence& usual) {
    // The list starts with the primary binding, and just that one is used. Where the theme has
    // none for Save As, the result is the Ctrl+Shift+S passed in as the usual key.
    const QList<QKeySequence> bindings = QKeySequence::keyBindings(key);
    return bindings.isEmpty() ? usual : bindings.first();
}

} // namespace

// One menu of the bar as plain data, from which makeMenuBar builds a QMenu for each window. The
// record does not own its actions: they are children of the ApplicationMenu.
struct ApplicationMenu::Menu {
    QString title;
    QList<QAction*> actions; // null for a separator
};

// The order of the calls is the order on screen: menu() begins a group, and addAction() and
// separator() append to the group begun last. With a null application the About, Contact Support
// and Quit items and the Help menu are not made, and action() returns null for their names.
ApplicationMenu::ApplicationMenu(AppDelegate& delegate, QuintarApplication* application, QObject* parent)
    : QObject(parent), mDelegate(delegate), mApplication(application) {
    // The Edit items work on the text field the operator was in, also when the keyboard took the focus to
    // the menu bar.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // Focus going to a menu, a menu bar or no widget at all leaves the earlier widget
        // remembered, which is what focusedTextField() falls back on.
        if (now && !qobject_cast<QMenuBar*>(now) && !qobject_cast<QMenu*>(now))
            mLastFocusedWidget = now;
    });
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
        // Quit goes through the application's lifecycle object instead of ending the event loop
        // from here.
        connect(addAction("quit", tr("Quit Velmoria Ombrel"),
                          desktopKey(QKeySequence::Quit, Qt::CTRL | Qt::Key_Q)),
                &QAction::triggered, mApplication, [this] { mApplication->lifecycle().terminate(); });
    }

    menu(tr("File"));
    connect(addAction("newPlaylist", tr("New Playlist"), QKeySequence::New), &QAction::triggered, this,
            [this] { mDelegate.createNewPlaylistDocument(); });
    connect(addAction("newPreset", tr("New Preset"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)),
            &QAction::triggered, this, [this] { mDelegate.createNewPresetDocument(); });
    connect(addAction("open", tr("Open…"), QKeySequence::Open), &QAction::triggered, this,
            &ApplicationMenu::openDocument);
    // The submenu has no parent widget, so this pointer is its owner. Every bar shows it through
    // the one action below, and its entries are made anew each time it is about to open.
    mRecentMenu = std::make_unique<QMenu>(tr("Open Recent"));
    addAction("openRecent", tr("Open Recent"), {})->setMenu(mRecentMenu.get());
    connect(mRecentMenu.get(), &QMenu::aboutToShow, this, &ApplicationMenu::fillRecentMenu);
    separator();
    QAction* close = addAction("close", tr("Close"), QKeySequence::Close);
    // A held Ctrl+W closes one window: repeating on, it would close the application window that the last
    // document's window leaves behind, and so quit.
    close->setAutoRepeat(false);
    // QWidget::close() sends a close event, which the window may refuse, so the window can still
    // be there afterwards.
    connect(close, &QAction::triggered, this, [] {
        if (QWidget* window = QApplication::activeWindow())
            window->close();
    });
    // Followed as the active window changes too: its shortcut works without a menu opened first.
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        connect(application, &QApplication::focusChanged, this, &ApplicationMenu::updateCloseItem);
        // Queued, so that the update runs from the event loop after the window change has been
        // dealt with and not in the middle of it.
        connect(application, &QGuiApplication::focusWindowChanged, this, &ApplicationMenu::updateCloseItem,
                Qt::QueuedConnection);
    }
    connect(addAction("save", tr("Save"), QKeySequence::Save), &QAction::triggered, this,
            [this] { saveFrontDocument(false); });
    connect(addAction("saveAs", tr("Save As…"),
                      desktopKey(QKeySequence::SaveAs, Qt::CTRL | Qt::SHIFT | Qt::Key_S)),
            &QAction::triggered, this, [this] { saveFrontDocument(true); });

    menu(tr("Edit"));
    // Undo and Redo work where the operator is: the focused text field's typing, else the front window's
    // list (a playlist) or its own undo stack. Their keys reach a text field first, which keeps its own.
    connect(addAction("undo", tr("Undo"), QKeySequence::Undo), &QAction::triggered, this,
            [this] { undoOrRedo(true); });
    connect(addAction("redo", tr("Redo"), QKeySequence::Redo), &QAction::triggered, this,
            [this] { undoOrRedo(false); });
    separator();
    // The table takes these keys itself (a text field keeps its own): the items only show them, and do
    // what the keys do, to the text field that has the focus or else to the playlist's table.
    const auto editItem = [this](const char* name, const QString& title, QKeySequence::StandardKey key,
                                 TextFieldEditing::Command textCommand,
                                 void (PlaylistWindowEditing::*command)()) {
        // The key goes into the title after a tab, which QMenu draws in the shortcut column
        // without registering a shortcut: Copy bound to Ctrl+C becomes "Copy", a tab, "Ctrl+C".
        // Setting it as the action's shortcut instead would compete with the table for the key.
        const QString keys = QKeySequence(key).toString(QKeySequence::NativeText);
        connect(addAction(QLatin1String(name), keys.isEmpty() ? title : title + QLatin1Char('\t') + keys, {}),
                &QAction::triggered, this, [this, textCommand, command] {
                    if (QWidget* field = focusedTextField())
                        TextFieldEditing::perform(field, textCommand);
                    else if (PlaylistWindowEditing* editing = frontPlaylistEditing())
                        (editing->*command)();
                });
    };
    using Text = TextFieldEditing::Command;
    editItem("cut", tr("Cut"), QKeySequence::Cut, Text::Cut, &PlaylistWindowEditing::cut);
    editItem("copy", tr("Copy"), QKeySequence::Copy, Text::Copy, &PlaylistWindowEditing::copy);
    editItem("paste", tr("Paste"), QKeySequence::Paste, Text::Paste, &PlaylistWindowEditing::paste);
    editItem("delete", tr("Delete"), QKeySequence::Delete, Text::Delete,
             &PlaylistWindowEditing::deleteSelection);
    editItem("selectAll", tr("Select All"), QKeySequence::SelectAll, Text::SelectAll,
             &PlaylistWindowEditing::selectAll);

    menu(tr("View"));
    QAction* touchBar = addAction("showTouchBar", tr("Show Touch Bar"), {});
    touchBar->setCheckable(true);
    // triggered passes the state after the click, so ticking the item shows the strip and
    // unticking hides it. Only the active window's strip changes, while the tick is shared by all
    // bars; updateItems sets it again from the window then active.
    connect(touchBar, &QAction::triggered, this, [](bool shown) {
        if (QWidget* window = QApplication::activeWindow())
            if (auto* strip = window->findChild<TouchBarStrip*>())
                strip->setVisible(shown);
    });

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

    menu(tr("Schedules"));
    connect(addAction("readSchedule", tr("Read Schedules"), {}), &QAction::triggered, this,
            [this] { mDelegate.readSchedule(); });
    // The current tab's schedule, named after its state when the menu opens.
    connect(addAction("enableDisableSchedule", tr("Enable Schedule"), {}), &QAction::triggered, this, [this] {
        // The click is handed on to the tab's own action, so enabling and disabling stays in the
        // tab's code. Without a schedule tab nothing happens.
        if (QAction* item = currentScheduleMenuItem())
            item->trigger();
    });
    separator();
    connect(addAction("enableAllSchedules", tr("Enable All Schedules"), {}), &QAction::triggered, this,
            [this] { mDelegate.enableDisableButtonPushed(); });
    connect(addAction("disableAllSchedules", tr("Disable All Schedules"), {}), &QAction::triggered, this,
            [this] { mDelegate.disableAllSchedules(); });

    menu(tr("Window"));
    connect(addAction("showSchedule", tr("Schedules"), {}), &QAction::triggered, this,
            [this] { mDelegate.showSchedule(); });
    connect(addAction("showMusicFolders", tr("Music Folders"), {}), &QAction::triggered, this,
            [this] { mDelegate.showMusicFoldersWindowController(); });
    connect(addAction("showStreamDeckWindow", tr("Stream Deck Pages"), {}), &QAction::triggered, this,
            [this] { mDelegate.showStreamDeckWindow(); });
    connect(addAction("showMIDIBindings", tr("MIDI Bindings"), {}), &QAction::triggered, this,
            [this] { mDelegate.showMIDIBindingsWindowController(); });
    connect(addAction("showOutputMonitor", tr("Output Monitor"), {}), &QAction::triggered, this, [this] {
        // Tested before the shared monitor controller is asked for, so with no configured outputs
        // the operator gets the alert and no monitor window is shown.
        if (mDelegate.configuredOutputUniqueIDs().isEmpty()) {
            QTRAlertUtilities::runWarningAlertPanel(tr("Warning!"), tr("There is no configured outputs"),
                                                    {tr("OK")});
            return;
        }
        if (OutputMonitoringWindowController* monitor =
                OutputMonitoringWindowController::sharedController()) {
            // Full opacity is set before the window is shown, so one that was left translucent
            // comes back fully visible.
            if (QWidget* window = monitor->window())
                window->setWindowOpacity(1.0);
            monitor->showWindow();
        }
    });

    if (mApplication) {
        menu(tr("Help"));
        connect(addAction("searchKnowledgeBase", tr("Velmoria Ombrel Help"), {}), &QAction::triggered,
                mApplication, &QuintarApplication::searchKnowledgeBase);
    }
}

// The order matters: action() walks the menu records, so the lookup has to come before they are
// deleted. The submenu then goes with the members, and the actions last, as children deleted by
// the QObject base.
ApplicationMenu::~ApplicationMenu() {
    // The action outlives the submenu it shows.
    if (QAction* recent = action(QStringLiteral("openRecent")))
        recent->setMenu(static_cast<QMenu*>(nullptr));
    qDeleteAll(mMenus);
}

// The undo command, the Edit items and updateItems all ask here, so that what a menu offers and
// what its command does concern the same field. On null they turn to the playlist or the undo
// stack.
QWidget* ApplicationMenu::focusedTextField() const {
    QWidget* focused = QApplication::focusWidget();
    // A menu bar opened from the keyboard holds the focus while its menus are up.
    if (qobject_cast<QMenuBar*>(focused))
        focused = mLastFocusedWidget;
    return TextFieldEditing::textField(focused);
}

// Takes one target and does not fall through to the next. With a playlist in front whose editor
// has no step to take, the active window's own stack is not tried and the operator hears a beep. A
// text field ends the command at once, without a beep.
void ApplicationMenu::undoOrRedo(bool undo) {
    if (QWidget* field = focusedTextField()) {
        TextFieldEditing::perform(field,
                                  undo ? TextFieldEditing::Command::Undo : TextFieldEditing::Command::Redo);
        return;
    }
    bool done = false;
    if (PlaylistWindowEditing* editing = frontPlaylistEditing()) {
        // The step goes through the editor and not straight to its stack, and the editor's result
        // decides whether to beep.
        done = undo ? editing->editor()->undo() : editing->editor()->redo();
    } else if (QUndoStack* stack = frontUndoStack(); stack && (undo ? stack->canUndo() : stack->canRedo())) {
        undo ? stack->undo() : stack->redo();
        done = true;
    }
    if (!done)
        QApplication::beep();
}

// Appends to the menu begun last, so menu() must have been called before. The name is the key for
// action(), which returns the first match, so it has to be unique among all menus.
QAction* ApplicationMenu::addAction(const QString& name, const QString& title, const QKeySequence& shortcut) {
    auto* action = new QAction(title, this);
    action->setObjectName(name);
    action->setShortcut(shortcut);
    // One set of actions serves the bar of every window.
    action->setShortcutContext(Qt::WindowShortcut);
    // On macOS the role, not the title, places the item in the application menu.
    if (name == QLatin1String("preferences"))
        action->setMenuRole(QAction::PreferencesRole);
    mMenus.last()->actions << action;
    return action;
}

// Searches by object name and skips the null separators. The calls that use the result unchecked
// ask for items that the constructor makes with or without an application, such as "undo" and
// "close"; an item made conditionally needs a null check, and so does a new name.
QAction* ApplicationMenu::action(const QString& name) const {
    for (const Menu* menu : mMenus)
        for (QAction* action : menu->actions)
            if (action && action->objectName() == name)
                return action;
    return nullptr;
}

// The bar and its menus belong to the parent, but the actions in them stay this object's:
// QMenu::addAction shares an action and does not copy it. A change of text, tick or enabled state
// therefore shows in every window's bar at once.
QMenuBar* ApplicationMenu::makeMenuBar(QWidget* parent) const {
    auto* bar = new QMenuBar(parent);
    bar->setObjectName(QStringLiteral("applicationMenuBar"));
    for (const Menu* menu : mMenus) {
        QMenu* shown = bar->addMenu(menu->title);
        // Whichever menu opens, all the items that change are refreshed, not just those of that
        // menu.
        connect(shown, &QMenu::aboutToShow, this, &ApplicationMenu::updateItems);
        // Between menus Undo and Redo stay on, so that their keys always reach the command, which finds
        // for itself whether there is a step to take (the items show the state only while a menu is up).
        connect(shown, &QMenu::aboutToHide, this, [this] {
            action("undo")->setEnabled(true);
            action("redo")->setEnabled(true);
        });
        for (QAction* action : menu->actions)
            if (action)
                shown->addAction(action);
            else
                shown->addSeparator();
    }
    return bar;
}

// A filter on the application object sees the events of windows made later too. A window already
// on screen gets its bar at its next show event, so this is best called before the first window is
// shown.
void ApplicationMenu::installOnWindows() {
    qApp->installEventFilter(this);
}

// Acts on the show event before the window receives it, then lets the event go on. A window with a
// layout gets a menu bar; one without gets the bare actions, which is enough for their shortcuts
// to work in it. Child widgets, dialogs, popups and tool windows are passed over.
bool ApplicationMenu::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* window = static_cast<QWidget*>(watched);
        // A window laid out by hand (the output monitor's strips) has no room for a bar; its keys are the
        // same commands' all the same.
        if (window->isWindow() && window->windowType() == Qt::Window && !qobject_cast<QDialog*>(window) &&
            !window->layout() && !window->property("ombrelMenuKeys").toBool()) {
            // Marks the window as served, so that hiding and showing it again does not add the
            // actions a second time.
            window->setProperty("ombrelMenuKeys", true);
            for (const Menu* menu : std::as_const(mMenus))
                for (QAction* action : menu->actions)
                    if (action)
                        window->addAction(action);
        }
        // The test for an existing bar keeps this to once per window and leaves alone a bar that
        // the window set for itself.
        if (window->isWindow() && window->windowType() == Qt::Window && !qobject_cast<QDialog*>(window) &&
            window->layout() && !window->layout()->menuBar()) {
            QMenuBar* bar = makeMenuBar(window);
            window->layout()->setMenuBar(bar);
            // Wide enough for every menu: a narrower bar hides the last ones behind its extension button.
            const int width = bar->sizeHint().width();
            // The minimum only grows. With a bar 640 wide, a window 600 wide with a minimum of 500
            // ends with both at 640, while one 800 wide keeps its width and just gets the higher
            // minimum.
            window->setMinimumWidth(std::max(window->minimumWidth(), width));
            if (window->width() < width)
                window->resize(width, window->height());
            // The bar taken into the window's size, which stays within its screen.
            window->layout()->activate();
            platform::ScreenPlacement::fitOnScreen(window);
        }
    }
    return QObject::eventFilter(watched, event);
}

// Null when there is no document controller or no current document; the Save items and the
// playlist lookups both start from this answer.
platform::Document* ApplicationMenu::frontDocument() const {
    platform::DocumentController* controller = AppDelegate::sharedDocumentController();
    return controller ? controller->currentDocument() : nullptr;
}

// Null as soon as one link is missing: another kind of document in front, such as a preset, or a
// playlist without its window controller. Callers must test the result before using it.
PlaylistWindowEditing* ApplicationMenu::frontPlaylistEditing() const {
    auto* playlist = qobject_cast<PlaylistDocument*>(frontDocument());
    PlaylistWindowController* window = playlist ? playlist->playlistWindowController() : nullptr;
    return window ? window->editing() : nullptr;
}

// If the current document is a playlist with its window, that playlist's stack is returned
// whichever window is active. Otherwise the active window's own stack is looked up, and callers
// allow for null.
QUndoStack* ApplicationMenu::frontUndoStack() const {
    if (PlaylistWindowEditing* editing = frontPlaylistEditing())
        return editing->editor()->undoStack();
    return platform::WindowUndoStack::of(QApplication::activeWindow());
}

// Save passes false and Save As true. The items are enabled or disabled only when a menu opens, so
// a shortcut can arrive with no document in front; the test makes that do nothing.
void ApplicationMenu::saveFrontDocument(bool askForLocation) {
    platform::DocumentController* controller = AppDelegate::sharedDocumentController();
    if (platform::Document* document = frontDocument(); controller && document)
        controller->saveDocument(document, askForLocation);
}

QAction* ApplicationMenu::currentScheduleMenuItem() const {
    // Asked only of a schedule window already made: opening a menu must not build one.
    ScheduleWindowController* schedules = mDelegate.existingScheduleWindowController();
    // Each step may give null: no schedule window yet, no tab view, or a current tab of another
    // type. updateItems then disables the item, and its trigger does nothing.
    QTabWidget* tabs = schedules ? schedules->schedulesTabView() : nullptr;
    auto* current = tabs ? qobject_cast<ScheduleViewController*>(tabs->currentWidget()) : nullptr;
    return current ? current->enableDisableMenuItem() : nullptr;
}

void ApplicationMenu::updateCloseItem() {
    // The application window closes only by its own button, which quits.
    const QWidget* active = QApplication::activeWindow();
    // The window is recognised by its object name, so a change to that name where it is set must
    // be made here too, or Close would work on it. With no active window the item is off.
    action("close")->setEnabled(active && active->objectName() != QLatin1String("applicationWindow"));
}

// With a text field in focus, the stack and the playlist are taken as null. Undo and Redo then
// first get their plain titles and are switched off, and the field block further down enables them
// from the field's own state, so that block has to come after.
void ApplicationMenu::updateItems() {
    QAction* schedule = currentScheduleMenuItem();
    action("enableDisableSchedule")->setEnabled(schedule != nullptr);
    // The shared item copies the wording of the current tab's action, and goes back to the default
    // title when there is no such tab.
    action("enableDisableSchedule")->setText(schedule ? schedule->text() : tr("Enable Schedule"));
    const bool hasDocument = frontDocument() != nullptr;
    updateCloseItem();
    action("save")->setEnabled(hasDocument);
    action("saveAs")->setEnabled(hasDocument);
    const QWidget* field = focusedTextField();
    QUndoStack* stack = field ? nullptr : frontUndoStack();
    PlaylistWindowEditing* playlist = field ? nullptr : frontPlaylistEditing();
    // Joins the command and the step's name: "Undo" with "Move" gives "Undo Move", and an empty
    // name leaves "Undo" without a trailing space.
    const auto titled = [](const QString& verb, const QString& name) {
        return name.isEmpty() ? verb : verb + QLatin1Char(' ') + name;
    };
    // Not offered while the step would take a playing clip off the list, as Delete is not.
    action("undo")->setEnabled(playlist ? playlist->editor()->canUndo() : stack && stack->canUndo());
    // The name comes from the stack but the enabled state from the playlist's editor, so a step
    // that the editor holds back is still named while the item is greyed.
    action("undo")->setText(titled(tr("Undo"), stack && stack->canUndo() ? stack->undoText() : QString()));
    action("redo")->setEnabled(playlist ? playlist->editor()->canRedo() : stack && stack->canRedo());
    action("redo")->setText(titled(tr("Redo"), stack && stack->canRedo() ? stack->redoText() : QString()));
    if (field) {
        using Text = TextFieldEditing::Command;
        // Both branches set the same five items besides Undo and Redo, so no state is left over
        // from the last opening when the focus moves between a field and the playlist. An item
        // added to one branch belongs in the other as well.
        const std::pair<const char*, Text> items[] = {
            {"undo", Text::Undo},          {"redo", Text::Redo},   {"cut", Text::Cut},
            {"copy", Text::Copy},          {"paste", Text::Paste}, {"delete", Text::Delete},
            {"selectAll", Text::SelectAll}};
        for (const auto& [name, command] : items)
            action(QLatin1String(name))->setEnabled(TextFieldEditing::canPerform(field, command));
    } else {
        // Without a playlist in front everything in this branch is switched off. A list with ten
        // rows and none selected offers Select All but not Copy.
        PlaylistWindowEditing* editing = frontPlaylistEditing();
        const RowTableView* table = editing ? editing->playlistTableView() : nullptr;
        const bool hasSelection = table && table->numberOfSelectedRows() > 0;
        action("selectAll")->setEnabled(table && table->numberOfRows() > 0);
        action("copy")->setEnabled(hasSelection);
        // Cut and Delete take rows off the list, so they ask the editor whether the selection may
        // go; Copy needs only a selection.
        action("cut")->setEnabled(editing && editing->canRemoveSelection());
        action("delete")->setEnabled(editing && editing->canRemoveSelection());
        // Paste is offered only for data in the clip format, and the clipboard's data can be null.
        const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
        action("paste")->setEnabled(editing && clipboard &&
                                    clipboard->hasFormat(ClipPasteboard::clipMimeType()));
    }
    QWidget* window = QApplication::activeWindow();
    auto* strip = window ? window->findChild<TouchBarStrip*>() : nullptr;
    action("showTouchBar")->setEnabled(strip != nullptr);
    // setChecked() does not emit triggered, so bringing the tick up to date does not run the
    // handler that shows or hides the strip.
    action("showTouchBar")->setChecked(strip && strip->isVisible());
}

void ApplicationMenu::openDocument() {
    const QString filter =
        tr("Documents (*.%1 *.%2)").arg(PlaylistDocument::fileExtension(), PresetDocument::fileExtension());
    // Several files can be chosen, and each is opened on its own, so an error in one does not keep
    // the rest from being tried. Cancelling gives an empty list and opens nothing.
    const QStringList paths = QFileDialog::getOpenFileNames(nullptr, tr("Open"), QDir::homePath(), filter);
    for (const QString& path : paths)
        openURL(QUrl::fromLocalFile(path));
}

// Used by the Open dialog and by Open Recent alike. The outcome arrives in the callback, where a
// non-empty error text brings up the alert; the path is captured by value so that the callback
// does not depend on this function still running.
void ApplicationMenu::openURL(const QUrl& url) {
    platform::DocumentController* controller = AppDelegate::sharedDocumentController();
    if (!controller)
        return;
    const QString path = url.toLocalFile();
    controller->openDocumentWithContentsOfURL(
        url, true, [path](platform::Document*, bool, const QString& error) {
            if (error.isEmpty())
                return;
            QTRAlertUtilities::runWarningAlertPanel(
                tr("The document “%1” could not be opened.").arg(QFileInfo(path).fileName()), error,
                {tr("OK")});
        });
}

// Built anew at each opening, so it follows the controller's current list. clear() deletes the old
// entries together with their connections. With no controller the list is empty, and just the
// separator and a disabled Clear Menu remain.
void ApplicationMenu::fillRecentMenu() {
    mRecentMenu->clear();
    platform::DocumentController* controller = AppDelegate::sharedDocumentController();
    const QList<QUrl> recent = controller ? controller->recentDocumentURLs() : QList<QUrl>();
    // Entries show the file name without its folder, so two files of the same name look alike;
    // each handler keeps its own copy of the full URL and opens the right one.
    for (const QUrl& url : recent)
        connect(mRecentMenu->addAction(QFileInfo(url.toLocalFile()).fileName()), &QAction::triggered, this,
                [this, url] { openURL(url); });
    mRecentMenu->addSeparator();
    QAction* clear = mRecentMenu->addAction(tr("Clear Menu"));
    clear->setEnabled(!recent.isEmpty());
    // The controller is looked up again at the click instead of being captured when the menu was
    // filled.
    connect(clear, &QAction::triggered, this, [] {
        if (platform::DocumentController* documents = AppDelegate::sharedDocumentController())
            documents->clearRecentDocuments();
    });
}
