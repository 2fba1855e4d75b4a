/*
 * Drives the application delegate, the document controller and the application menu together, with
 * playlist and preset documents opened in a temporary home, and checks what the user would see.
 * One fixture owns the delegate and the controller. Its helpers add documents to that controller,
 * make their windows and open the clip inspector, and the tests then trigger menu items and read
 * the documents, undo stacks, clipboard or saved files back. Tests that use the pointer and
 * keyboard of the display go through xdotool and end early when the program has no display of its
 * own. Since focus and the active window decide where a command goes, those tests wait for both
 * before they act.
 */
#include "MenuUnderPointer.h"
#include "common/AudioFixtures.h"
#include "common/TestHome.h"

#include "app/AppDelegate.h"
#include "app/ApplicationMenu.h"
#include "app/VelmoriaOmbrelDocumentController.h"
#include "clips/SoundClip.h"
#include "core/AsRunLog.h"
#include "core/UserDefaults.h"
#include "platform/ApplicationLifecycle.h"
#include "platform/ScriptedAlerts.h"
#include "platform/hid/HidWatcher.h"
#include "playlist/PlaylistDocument.h"
#include "playlist/PlaylistEditor.h"
#include "playlist/PlaylistTableCellView.h"
#include "playlist/PlaylistWindowController.h"
#include "playlist/PlaylistWindowEditing.h"
#include "playlist/RowTableView.h"
#include "playlist/SoundClipInspectorViewController.h"
#include "preset/PresetDocument.h"
#include "preset/PresetInspectorAdapter.h"
#include "preset/PresetMatrix.h"
#include "preset/PresetWindowController.h"
#include "streamdeck/QTRStreamDeckController.h"
#include "streamdeck/QTRStreamDeckCustomTableView.h"
#include "streamdeck/QTRStreamDeckWindowController.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// The Edit menu of a window's own bar, opened and clicked as a person does.
struct EditMenu {
    // Makes the menu bar on the window and keeps the submenu of the entry titled "Edit". With no
    // such entry edit stays null, so tests assert on it before they call open.
    EditMenu(ApplicationMenu& menu, QWidget* window) : menu(menu), window(window) {
        for (QAction* item : menu.makeMenuBar(window)->actions())
            if (item->text() == "Edit")
                edit = item->menu();
    }
    // Shows the menu at the window's top left corner with popup, which returns at once where exec
    // would wait for a choice. The events are then processed so that the menu is up before its
    // items are read or clicked.
    void open() {
        edit->popup(window->mapToGlobal(QPoint(0, 0)));
        QCoreApplication::processEvents();
    }
    // Lists the enabled items in the order of the names written here, whatever their order in the
    // menu, and expected lists must follow it: with Undo and Paste on, the result is {"undo",
    // "paste"}. It only reads the actions, so a test calls open first to see the state the menu
    // shows.
    QStringList enabled() const {
        QStringList names;
        for (const char* name : {"undo", "redo", "cut", "copy", "paste", "delete", "selectAll"})
            if (menu.action(name)->isEnabled())
                names << name;
        return names;
    }
    // Clicks the item where the open menu has drawn it, so each click needs an open before it. A
    // failed ASSERT here leaves only this method and the test goes on. The menu must have closed
    // after the click, which tells a click that was taken from one that was not.
    void click(const char* name) {
        QAction* item = menu.action(name);
        ASSERT_TRUE(edit->isVisible());
        QTest::mouseClick(edit, Qt::LeftButton, {}, edit->actionGeometry(item).center());
        QCoreApplication::processEvents();
        EXPECT_FALSE(edit->isVisible()) << name;
    }

    // Held by reference, so the ApplicationMenu has to outlive this helper.
    ApplicationMenu& menu;
    QWidget* window;
    QMenu* edit = nullptr;
};

// Members are built in the order they are declared and destroyed in reverse, so home exists before
// the delegate and the controller and is still there while they are torn down.
struct AppDelegateDocumentsTest : ::testing::Test {
    TestHome home;
    AppDelegate delegate;
    VelmoriaOmbrelDocumentController controller;

    void SetUp() override {
        // Code that asks for the shared controller must get the one the fixture holds, or
        // documents added by open would be unknown to it. A failed ASSERT in SetUp keeps the test
        // body from running.
        ASSERT_EQ(platform::DocumentController::sharedDocumentController(), &controller);
    }

    // Makes a document of either type as an opened one: it gets its ID and name first, is then
    // added to the controller, and only then gets its window controllers, so they are made for a
    // document that is already registered. The fixture keeps no pointer to it, and tests that need
    // the window visible show it themselves.
    template <typename T>
    T* open(const QString& uniqueID, const QString& name) {
        auto* document = new T;
        document->setUniqueID(uniqueID);
        document->setDisplayName(name);
        controller.addDocument(document);
        document->makeWindowControllers();
        return document;
    }
    // The playlist "Morning" of clips titled "<stem> 1" to "<stem> <count>".
    PlaylistDocument* openPlaylistOfClips(const QString& stem, int count) {
        auto* playlist = open<PlaylistDocument>("PL-1", "Morning");
        // Titles and file names count from 1, positions from 0: with the stem "Clip", n = 0 puts
        // "Clip 1" with clip1.wav at position 0. Only the paths are set; no sound files are
        // written for these clips.
        for (int n = 0; n < count; ++n) {
            auto clip = std::make_shared<SoundClip>();
            clip->setTitle(QStringLiteral("%1 %2").arg(stem).arg(n + 1));
            clip->setMediaFilePath(home.filePath(QStringLiteral("clip%1.wav").arg(n + 1)));
            playlist->insertSoundClip(clip, n);
        }
        return playlist;
    }
    // The preset "Jingles" with a 2 s tone on its first button, its in point shown at 0.5 s.
    PresetDocument* openPresetOfBed() {
        const QString path = home.filePath("Bed.wav");
        // 96000 frames at 48000 Hz are the 2 s that the durations below state. This is an EXPECT
        // because the ASSERT macros return without a value, which a function that returns a
        // pointer cannot do.
        EXPECT_TRUE(
            audiofixtures::writeWav(path, 48000, 1, 96000, audiofixtures::sine(440, 48000, 0.2f), true));
        auto* preset = open<PresetDocument>("PR-1", "Jingles");
        auto clip = std::make_shared<SoundClip>();
        clip->setMediaFilePath(path);
        clip->setTitle("Bed");
        // Status and durations are set by hand here, so they have to be kept in step with the file
        // written above when its length changes.
        clip->setValidationStatus(SoundClip::Valid);
        clip->setMediaDurationInSeconds(2.0);
        clip->setDurationInSeconds(2.0);
        clip->setHasInPoint(true); // the in field shows
        clip->setInPointInSeconds(0.5);
        // Tests read this clip back with clipAt(0, 0), and it is the one under cellRect(0) of the
        // window's matrix 0.
        preset->setClip(clip, 0, 0);
        return preset;
    }
    // The preset's window shown and active, and its first button's clip inspector open as the button's
    // context menu opens it.
    void openInspectorOfFirstButton(PresetDocument* preset, PresetWindowController*& window,
                                    SoundClipInspectorViewController*& inspector) {
        // The window controller and the inspector come back through reference parameters because
        // the ASSERT macros need a void function. Callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE, since a failed ASSERT here would otherwise let the test go on
        // with null pointers.
        window = qobject_cast<PresetWindowController*>(preset->windowControllers().first());
        ASSERT_NE(window, nullptr);
        window->showWindow();
        window->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
        PresetMatrix* matrix = window->matrixAtIndex(0);
        // The event carries the same point twice, in the matrix's own coordinates and in global
        // ones, and both must name the middle of the first button.
        QContextMenuEvent click(QContextMenuEvent::Mouse, PresetMatrix::cellRect(0).center(),
                                matrix->mapToGlobal(PresetMatrix::cellRect(0).center()));
        QCoreApplication::sendEvent(matrix, &click);
        // The menu is put away and its command called directly, so this way of opening needs no
        // pointer, unlike editClipByMouse.
        window->contextualButtonsMenu()->hide();
        window->loadInInspectorPushed();
        auto* adapter = dynamic_cast<PresetInspectorAdapter*>(window->clipInspector());
        ASSERT_NE(adapter, nullptr);
        inspector = adapter->inspector();
        // Waiting for exposure matters to callers that click a field next: the field's global
        // position is of use only once the inspector is on the screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(inspector));
    }
    // "Edit Clip..." chosen with the real pointer from the button's context menu, as a person opens the
    // inspector: a right-click on the button (after one that closes an inspector open), then the item.
    static SoundClipInspectorViewController* editClipByMouse(PresetWindowController* window, int button) {
        // Each step that fails or times out returns null, so a caller needs just one assertion on
        // the result. Button numbers start at 0, as in cellRect.
        PresetMatrix* matrix = window->matrixAtIndex(0);
        QMenu* menu = window->contextualButtonsMenu();
        QAction* edit = menu->findChild<QAction*>("editClipAction");
        const QPoint at = matrix->mapToGlobal(PresetMatrix::cellRect(button).center());
        // Here a press outside a popup only closes it; the next one reaches the button.
        if (QApplication::activePopupWidget()) {
            // Button 3 is the right button. This first press is spent on closing the open popup,
            // and the wait makes sure it is gone before the press that is meant for the button.
            if (!pointerAt(at, {"click", "3"}) ||
                !QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }, 10000))
                return nullptr;
            QTest::qWait(300); // a press right after the close is not taken
        }
        // The order of the tests counts: edit is checked for null before anything is clicked, and
        // the pointer has pressed the button before the wait for the menu begins.
        if (!edit || !pointerAt(at, {"click", "3"}) ||
            !QTest::qWaitFor([&] { return menu->isVisible(); }, 10000))
            return nullptr;
        QTest::qWait(100); // the menu takes the pointer once it is up
        if (!clickAt(menu->mapToGlobal(menu->actionGeometry(edit).center())))
            return nullptr;
        // The adapter is looked up after the click because choosing the item is what opens the
        // inspector. A clip inspector of another type gives null here and ends in the null return
        // below.
        auto* adapter = dynamic_cast<PresetInspectorAdapter*>(window->clipInspector());
        SoundClipInspectorViewController* inspector = adapter ? adapter->inspector() : nullptr;
        if (!inspector || !QTest::qWaitFor([&] { return inspector->isVisible(); }, 10000))
            return nullptr;
        return inspector;
    }
    // Keys typed as a person does, at whatever has the keyboard.
    static bool typeKeys(const QStringList& keys) {
        // Runs xdotool and waits up to 30 s; a tool that cannot start, hangs or exits with an
        // error gives false. True means only that the keys were sent. This wait does not run the
        // application's event loop, so the program handles them afterwards and callers wait for
        // the effect, such as the field's new text.
        QProcess tool;
        tool.start("xdotool", keys);
        return tool.waitForFinished(30000) && tool.exitCode() == 0;
    }
    // Gives the names of the documents of type T, or of a type derived from it, in the
    // controller's own order, so a comparison with a list also checks the order.
    template <typename T>
    QStringList namesOf() const {
        QStringList names;
        for (const platform::Document* document : controller.documents())
            if (qobject_cast<const T*>(document))
                names << document->displayName();
        return names;
    }
};

// A target whose methods can be called by name, one taking a sender and one taking nothing, so
// that both shapes are tried. Q_OBJECT in a .cpp file needs the moc output included in that same
// file, after this class is complete.
struct Answering : QObject {
    Q_OBJECT
public:
    QStringList calls;
    // Records whether a sender was passed, so the list of calls tells "now" with null from "now"
    // with an object.
    Q_INVOKABLE void now(QObject* sender) { calls << (sender ? "now (sender)" : "now"); }
    Q_INVOKABLE void findNextClip() { calls << "findNextClip"; }
};

} // namespace

TEST_F(AppDelegateDocumentsTest, DocumentsAndTheirWindowsAreFoundByUniqueID) {
    auto* playlist = open<PlaylistDocument>("PL-1", "Morning");
    auto* preset = open<PresetDocument>("PR-1", "Jingles");

    EXPECT_EQ(delegate.documentWithUniqueID("PL-1"), playlist);
    EXPECT_EQ(delegate.documentWithUniqueID("PR-1"), preset);
    EXPECT_EQ(delegate.documentWithUniqueID("nope"), nullptr);
    EXPECT_EQ(delegate.documentWithUniqueID(""), nullptr);

    ASSERT_NE(playlist->playlistWindowController(), nullptr);
    ASSERT_FALSE(preset->windowControllers().isEmpty());
    EXPECT_EQ(delegate.windowControllerWithDocumentUniqueID("PL-1"), playlist->windowController());
    EXPECT_EQ(delegate.windowControllerWithDocumentUniqueID("PR-1"), preset->windowControllers().first());
    EXPECT_EQ(delegate.windowControllerWithDocumentUniqueID("nope"), nullptr);
    EXPECT_EQ(delegate.playlistWindowControllerWithDocumentUniqueID("PL-1"),
              playlist->playlistWindowController());
    // PR-1 exists, but as a preset: the general lookup above finds its window controller, while
    // the playlist lookup gives null instead of a controller of the wrong type.
    EXPECT_EQ(delegate.playlistWindowControllerWithDocumentUniqueID("PR-1"), nullptr);

    // Before any window was activated the first opened document is the front one; after that, the last
    // activated one, and a closed document leaves the order.
    EXPECT_EQ(delegate.frontWindowController(), playlist->playlistWindowController());
    // Activation is reported to the controller directly, so this part depends on no window system.
    controller.noteDocumentActivated(preset);
    EXPECT_EQ(delegate.frontWindowController(), preset->windowControllers().first());
    controller.noteDocumentActivated(playlist);
    EXPECT_EQ(delegate.frontWindowController(), playlist->playlistWindowController());
    // The most recent activation comes first: the preset was activated, then the playlist, which
    // gives {playlist, preset}.
    EXPECT_EQ(controller.documentsInWindowOrder(), QList<platform::Document*>({playlist, preset}));
    controller.removeDocument(playlist);
    EXPECT_EQ(controller.documentsInWindowOrder(), QList<platform::Document*>({preset}));
    // The playlist goes back in so that there are two documents again when the event below has to
    // bring the preset to the front.
    controller.addDocument(playlist);

    // A window activation event moves its document to the front.
    QWidget* presetWindow = preset->windowControllers().first()->window();
    QEvent activate(QEvent::WindowActivate);
    // sendEvent delivers before it returns, so the new order can be read on the next line without
    // waiting.
    QCoreApplication::sendEvent(presetWindow, &activate);
    EXPECT_EQ(controller.documentsInWindowOrder().first(), preset);
}

TEST_F(AppDelegateDocumentsTest, TheMenuSavesAndUndoesInTheActiveWindowsDocument) {
    ApplicationMenu menu(delegate);
    auto* playlist = open<PlaylistDocument>("PL-1", "Morning");
    auto* other = open<PlaylistDocument>("PL-2", "Evening");
    const QString path = QDir::home().filePath("Morning.ombrelplaylist");
    // The file URL gives Save a place to write to, and the test later looks for the file at this
    // very path.
    playlist->setFileURL(QUrl::fromLocalFile(path));
    QWidget* window = playlist->playlistWindowController()->window();
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_EQ(controller.currentDocument(), playlist);

    QUndoStack* stack = playlist->playlistWindowController()->editing()->editor()->undoStack();
    // A plain QUndoCommand does nothing when undone or redone, so the stack's index is what shows
    // the effect: 1 after the push, 0 after Undo, 1 again after Redo.
    stack->push(new QUndoCommand(QStringLiteral("Add")));
    playlist->updateChangeCount(platform::Document::ChangeType::Done);
    // The second playlist is marked as edited too. It is the control: had Save gone to every
    // document, its mark would be gone as well.
    other->updateChangeCount(platform::Document::ChangeType::Done);
    menu.action("undo")->trigger();
    EXPECT_EQ(stack->index(), 0);
    menu.action("redo")->trigger();
    EXPECT_EQ(stack->index(), 1);

    menu.action("save")->trigger();
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_FALSE(playlist->isDocumentEdited());
    EXPECT_TRUE(other->isDocumentEdited()) << "only the active window's document is saved";
    EXPECT_EQ(controller.recentDocumentURLs().value(0), QUrl::fromLocalFile(path));
}

// The Edit menu as a person uses it: opened on the playlist's window, its items enabled for what they can do
// there, Undo and Redo named after the step, and a click on an item doing what its key does.
TEST_F(AppDelegateDocumentsTest, TheEditMenuCutsCopiesPastesAndNamesItsUndo) {
    ApplicationMenu menu(delegate);
    auto* playlist = openPlaylistOfClips("Clip", 3);
    QWidget* window = playlist->playlistWindowController()->window();
    EditMenu edit(menu, window);
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_EQ(controller.currentDocument(), playlist);
    // Plain text on the clipboard must not turn Paste on while the clip list is what the menu
    // works on.
    QGuiApplication::clipboard()->setText("not clips");
    ASSERT_NE(edit.edit, nullptr);
    const auto open = [&] { edit.open(); };
    const auto enabled = [&] { return edit.enabled(); };
    const auto click = [&](const char* name) { edit.click(name); };
    RowTableView* table = playlist->playlistWindowController()->playlistTableView();

    open();
    // Three clips but no selected row and no steps yet: there is nothing to cut, copy, delete or
    // undo, and the text on the clipboard is no clip.
    EXPECT_EQ(enabled(), QStringList{"selectAll"});
    EXPECT_EQ(menu.action("undo")->text(), "Undo");
    EXPECT_TRUE(menu.action("copy")->text().startsWith("Copy\t")) << "the item shows its key";
    click("selectAll");
    EXPECT_EQ(table->numberOfSelectedRows(), 3);
    open();
    EXPECT_EQ(enabled(), (QStringList{"cut", "copy", "delete", "selectAll"}));
    click("copy");
    open();
    // The clipboard now holds the copied clips, which is why Paste is on here and was off one step
    // before.
    EXPECT_TRUE(menu.action("paste")->isEnabled());
    click("delete");
    EXPECT_TRUE(playlist->playlistItems().isEmpty());
    open();
    EXPECT_EQ(menu.action("undo")->text(), "Undo Delete");
    // With the list empty Select All is off as well; what is left is taking back the deletion and
    // pasting the clips copied before it.
    EXPECT_EQ(enabled(), (QStringList{"undo", "paste"}));
    click("paste");
    EXPECT_EQ(playlist->playlistItems().size(), 3);
    open();
    EXPECT_EQ(menu.action("undo")->text(), "Undo Paste");
    click("undo");
    // Undo takes back the paste alone. The steps were Delete, then Paste, so the list returns to
    // the empty state after Delete and not to the first three clips.
    EXPECT_TRUE(playlist->playlistItems().isEmpty());
    open();
    EXPECT_EQ(menu.action("redo")->text(), "Redo Paste");
    // The last open was only for reading the item's name, so the popup is closed by hand before
    // the test ends.
    edit.edit->hide();
}

// With a text field focused the Edit menu works on its text, enabled by what the field can do (its typing
// can be undone); the clips stay as they were.
TEST_F(AppDelegateDocumentsTest, TheEditMenuEditsTheFocusedTextField) {
    ApplicationMenu menu(delegate);
    auto* playlist = openPlaylistOfClips("Short", 2);
    PlaylistWindowController* window = playlist->playlistWindowController();
    EditMenu edit(menu, window->window());
    window->window()->show();
    window->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    ASSERT_NE(edit.edit, nullptr);
    // Unlike its namesake in the test before, this one opens the menu and then reads it. Some
    // calls below drop the result and need only the opening, since a click requires an open menu.
    const auto enabled = [&] {
        edit.open();
        return edit.enabled();
    };
    const auto click = [&](const char* name) { edit.click(name); };

    window->showSearchView();
    auto* field = window->window()->findChild<QLineEdit*>("searchField");
    // The menu follows the keyboard focus, so everything up to the move back to the table depends
    // on the search field having it.
    ASSERT_EQ(QApplication::focusWidget(), field);
    QTest::keyClicks(field, "short");
    // The titles are "Short 1" and "Short 2", so the lower-case text fits both and still just one
    // row is selected. That selected row must not be what Cut acts on below.
    ASSERT_EQ(window->playlistTableView()->numberOfSelectedRows(), 1) << "the search selects its match";
    // An empty clipboard makes Paste being off a statement about the clipboard and not about the
    // field.
    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(enabled(), (QStringList{"undo", "selectAll"}))
        << "nothing selected in the field, nothing to paste";
    click("selectAll");
    EXPECT_EQ(field->selectedText(), "short");
    EXPECT_EQ(enabled(), (QStringList{"undo", "cut", "copy", "delete", "selectAll"}));
    click("cut");
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "short");
    EXPECT_EQ(playlist->playlistItems().size(), 2) << "the clips are not cut";
    // The cut left the field empty, so there is nothing to select; Undo can take back the cut, and
    // the cut text can be pasted.
    EXPECT_EQ(enabled(), (QStringList{"undo", "paste"}));
    click("paste");
    EXPECT_EQ(field->text(), "short");
    // Selects "sh", the first two of five characters, so Delete has to leave "ort".
    field->setSelection(0, 2);
    enabled();
    click("delete");
    EXPECT_EQ(field->text(), "ort");
    // Opened from the keyboard, the menu bar holds the focus: the items still work on the field.
    edit.edit->parentWidget()->setFocus(Qt::MenuBarFocusReason);
    ASSERT_NE(QApplication::focusWidget(), field);
    // Nothing is selected after the deletion, so Cut, Copy and Delete are off. Paste is on because
    // the clipboard still holds the "short" that was cut earlier.
    EXPECT_EQ(enabled(), (QStringList{"undo", "paste", "selectAll"}));
    click("selectAll");
    EXPECT_EQ(field->selectedText(), "ort");
    field->setFocus(Qt::MouseFocusReason);
    field->selectAll();
    enabled();
    click("copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "ort");
    EXPECT_EQ(playlist->playlistItems().size(), 2);

    // Back on the table, the same items work on the clips.
    window->playlistTableView()->setFocus(Qt::MouseFocusReason);
    window->playlistTableView()->selectRows({0}, false);
    // Paste is off again although the clipboard holds "ort": text can be pasted into the field but
    // not into the list. Undo is off too, since the list has had no step of its own.
    EXPECT_EQ(enabled(), (QStringList{"cut", "copy", "delete", "selectAll"}));
    click("delete");
    EXPECT_EQ(playlist->playlistItems().size(), 1);
}

TEST_F(AppDelegateDocumentsTest, NewPlaylistTakesTheFirstFreeNameAmongPlaylistsOnly) {
    open<PlaylistDocument>("PL-1", "Untitled Playlist");
    open<PlaylistDocument>("PL-2", "Untitled Playlist 2");
    // A preset bearing a playlist's name does not take it.
    open<PresetDocument>("PR-1", "Untitled Playlist 1");

    delegate.createNewPlaylistDocument();
    // The bare name and number 2 are taken by playlists and number 1 only by a preset, so 1 is the
    // first free one. The new playlist is the last in the list, which the next lines rely on.
    EXPECT_EQ(namesOf<PlaylistDocument>(),
              QStringList({"Untitled Playlist", "Untitled Playlist 2", "Untitled Playlist 1"}));
    auto* created = qobject_cast<PlaylistDocument*>(controller.documents().last());
    ASSERT_NE(created, nullptr);
    EXPECT_NE(created->playlistWindowController(), nullptr);
}

TEST_F(AppDelegateDocumentsTest, OnePresetAtATimeClosesTheOpenOneAndLogsTheRestriction) {
    UserDefaults& defaults = UserDefaults::sharedUserDefaults();
    defaults.setBool(true, "generateLogFile");
    ASSERT_TRUE(QDir().mkpath(QDir::home().filePath("Velmoria Ombrel Data/Logs")));
    const QString asRun =
        QDir::home().filePath("Velmoria Ombrel Data/Logs/" + AsRunLog::fileNameForDate(QDate::currentDate()));
    // Reads the log afresh on every call and gives an empty string when there is no file, so a
    // check that something is not in it also holds when nothing was logged.
    const auto asRunText = [&] {
        QFile file(asRun);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };

    // Off: presets pile up and nothing is logged.
    defaults.setBool(false, "onePresetAtATime");
    delegate.createNewPresetDocument();
    delegate.createNewPresetDocument();
    // The first document takes the name without a number and the second gets number 1. Both are
    // left open as the ones the next part has to close.
    EXPECT_EQ(namesOf<PresetDocument>(), QStringList({"Untitled Preset", "Untitled Preset 1"}));
    EXPECT_FALSE(asRunText().contains("Restriction"));

    // On: New Preset and File > Open make room alike, closing the open one and logging the restriction.
    defaults.setBool(true, "onePresetAtATime");
    const QString file = home.filePath("Jingles." + PresetDocument::fileExtension());
    {
        QString error;
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The data comes from a preset that is not added to the controller, so making the file
        // does not count as an open preset. The file object closes at the end of this block, which
        // puts the bytes on disk before the file is opened as a document.
        out.write(PresetDocument().dataOfType(PresetDocument::fileType(), &error));
    }
    const std::vector<std::pair<QString, std::function<void()>>> ways = {
        {"Untitled Preset", [&] { delegate.createNewPresetDocument(); }},
        {"Jingles",
         [&] { controller.openDocumentWithContentsOfURL(QUrl::fromLocalFile(file), true, nullptr); }},
    };
    // The two ways run one after the other in the same session: the first meets the two presets
    // left from above, the second meets the one that the first created.
    for (const auto& [name, way] : ways) {
        SCOPED_TRACE(name.toStdString());
        // The log is removed before each way, so a restriction found afterwards was written by
        // that way and not by the one before.
        QFile::remove(asRun);
        // Guarded pointers, because the old documents may be deleted by the call. They then read
        // as null, whereas a raw address could by chance be that of a new document and match it
        // wrongly.
        QList<QPointer<platform::Document>> before;
        for (platform::Document* document : controller.documents())
            before << document;
        way();
        QList<platform::Document*> presets;
        for (platform::Document* document : controller.documents())
            if (qobject_cast<PresetDocument*>(document))
                presets << document;
        ASSERT_EQ(presets.size(), 1);
        for (const auto& old : before)
            EXPECT_FALSE(old && presets.contains(old.data()));
        EXPECT_EQ(presets.first()->displayName(), name);
        const QString text = asRunText();
        // The tabs and the line end are part of what is checked, since the log is a file of
        // columns: the text stands between two tabs and one, and the line ends in CR LF.
        EXPECT_TRUE(text.contains("\t\tRestriction: Only One preset Document at a Time\t\r\n"))
            << text.toStdString();
        EXPECT_FALSE(text.contains("!\t")) << "not written as a problem";
    }
}

TEST_F(AppDelegateDocumentsTest, OnePresetAtATimeCreatesNothingWhileTheOpenOneStays) {
    UserDefaults::sharedUserDefaults().setBool(true, "onePresetAtATime");
    // Guarded, as this preset may be deleted when it is discarded in the second half of the test.
    QPointer<PresetDocument> old = open<PresetDocument>("PR-1", "Jingles");
    // Only an edited document raises the question about saving, so without this mark neither
    // script below would be asked.
    old->updateChangeCount(platform::Document::ChangeType::Done);
    const auto presets = [&] {
        QList<platform::Document*> found;
        for (platform::Document* document : controller.documents())
            if (qobject_cast<PresetDocument*>(document))
                found << document;
        return found;
    };

    // The operator cancels the review of unsaved changes: the edited preset stays, alone.
    platform::ScriptedAlerts cancel({"Cancel"});
    delegate.createNewPresetDocument();
    // An ASSERT, because without the question the check on the next line would say nothing about
    // what Cancel does.
    ASSERT_EQ(cancel.asked().size(), 1);
    EXPECT_EQ(presets(), QList<platform::Document*>({old.data()}));

    // Without saving, it closes and the new one takes its place.
    platform::ScriptedAlerts discard({"Don't Save"});
    // This script was set up while the first one still exists. It counts its own questions, so one
    // entry in it means that this second attempt asked exactly once.
    delegate.createNewPresetDocument();
    EXPECT_EQ(discard.asked().size(), 1) << "asked once";
    ASSERT_EQ(presets().size(), 1);
    // If the old preset has been deleted its guarded pointer is null, and the comparison still
    // holds because the new one is not.
    EXPECT_NE(presets().first(), old.data());
}

TEST_F(AppDelegateDocumentsTest, ActionsReachOnlyTargetsThatAnswerThem) {
    Answering answering;
    // A bare QObject has no method called "now", so it shows that a target that exists but does
    // not answer is refused like a null one.
    QObject silent;
    EXPECT_TRUE(AppDelegate::sendActionIfAnswered(&answering, "now"));
    EXPECT_TRUE(AppDelegate::sendActionIfAnswered(&answering, "findNextClip"));
    EXPECT_FALSE(AppDelegate::sendActionIfAnswered(&answering, "randomize"));
    EXPECT_FALSE(AppDelegate::sendActionIfAnswered(&silent, "now"));
    EXPECT_FALSE(AppDelegate::sendActionIfAnswered(nullptr, "now"));
    // The refused sends left no entry, and "now" appears without "(sender)", so its parameter
    // arrived as null.
    EXPECT_EQ(answering.calls, QStringList({"now", "findNextClip"}));

    // No front playlist: the menu commands go nowhere and nothing breaks.
    open<PlaylistDocument>("PL-1", "Morning");
    delegate.currentlyPlaying();
    delegate.randomize();
    delegate.showSearchView();
    delegate.findNextSoundClip();
    delegate.findPreviousSoundClip();
    // An open playlist is not enough to be the front one here: no window was activated. The front
    // window controller in the first test falls back to the first opened document; this lookup
    // does not.
    EXPECT_EQ(delegate.frontPlaylistDocument(), nullptr);
}

#include "AppDelegateDocumentsTest.moc"

// The Edit menu opened with the mouse while the search field has the focus: Undo and Redo take back and
// redo the typing in the field, and reach the list only once the list has the focus.
TEST_F(AppDelegateDocumentsTest, TheMenusUndoAndRedoWorkOnTheFocusedFieldThenOnTheList) {
    // Without a display of its own the test returns at once and counts as passed, not as skipped.
    // The other tests that move the pointer begin the same way.
    if (!runsOnOwnDisplay())
        return;
    ApplicationMenu menu(delegate);
    menu.installOnWindows();
    auto* playlist = openPlaylistOfClips("Clip", 3);
    PlaylistWindowController* window = playlist->playlistWindowController();
    window->window()->resize(700, 500);
    window->window()->show();
    window->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    MenuUnderPointer bar(window->window());
    // The installed menu puts a bar on the window, and this makes sure it was found before the
    // pointer is sent to it.
    ASSERT_NE(bar.bar, nullptr);
    RowTableView* table = window->playlistTableView();
    table->selectRows({0}, false);
    // The paste puts one step on the list's own undo stack and makes 3 + 1 = 4 clips. If Undo went
    // to the list while the field has the focus, the count would fall back to 3.
    window->editing()->copy();
    window->editing()->paste();
    ASSERT_EQ(playlist->playlistItems().size(), 4);

    window->showSearchView();
    auto* field = window->window()->findChild<QLineEdit*>("searchField");
    ASSERT_EQ(QApplication::focusWidget(), field);
    QTest::keyClicks(field, "xyz");
    EXPECT_TRUE(bar.choose("Edit", menu.action("undo")));
    EXPECT_EQ(field->text(), "") << "the typing is undone";
    EXPECT_EQ(playlist->playlistItems().size(), 4) << "the paste stays";
    // Opening the menu with the mouse must leave the focus in the field, or the Redo that follows
    // would go somewhere else.
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_TRUE(bar.choose("Edit", menu.action("redo")));
    EXPECT_EQ(field->text(), "xyz");
    EXPECT_EQ(playlist->playlistItems().size(), 4);

    // rectOfRow counts from the top of the whole table, so the scrolled offset is taken away to
    // get a point in the viewport. With an offset of 0 the rectangle stays as it is.
    const QRect row = table->rectOfRow(1).translated(0, -table->visibleRect().y());
    ASSERT_TRUE(clickAt(table->viewport()->mapToGlobal(QPoint(10, row.center().y()))));
    // Undo goes by the focus at the moment the item is chosen, so the test waits until the click
    // has moved it to the table.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == table; }));
    EXPECT_TRUE(bar.choose("Edit", menu.action("undo")));
    EXPECT_EQ(playlist->playlistItems().size(), 3) << "the paste is undone";
    EXPECT_EQ(field->text(), "xyz");
}

// In the Stream Deck window, with a playlist open behind it, the Edit menu opened with the mouse undoes and
// redoes the window's own steps, named after them; the playlist's stay.
TEST_F(AppDelegateDocumentsTest, InTheStreamDeckWindowTheMenuUndoesAndRedoesThatWindowsSteps) {
    if (!runsOnOwnDisplay())
        return;
    ApplicationMenu menu(delegate);
    menu.installOnWindows();
    auto* playlist = open<PlaylistDocument>("PL-1", "Morning");
    playlist->playlistWindowController()->showWindow();
    QUndoStack* playlistSteps = playlist->playlistWindowController()->editing()->editor()->undoStack();
    // A step on the playlist's stack that must still be there at the end. Its index stays 1 as
    // long as no Undo reaches the playlist.
    playlistSteps->push(new QUndoCommand(QStringLiteral("Paste")));

    QTRStreamDeckController deck(nullptr); // no keypads: its window alone
    QTRStreamDeckWindowController* editor = deck.windowController();
    int pagesSet = 0;
    // Counts how often it is in force: redo adds one and undo takes it away, so the count shows
    // which stack the menu worked on. It keeps a reference to the test's variable.
    struct SetPage : QUndoCommand {
        int& count;
        explicit SetPage(int& count) : QUndoCommand(QStringLiteral("Set Action Page")), count(count) {}
        void redo() override { ++count; }
        void undo() override { --count; }
    };
    // Pushing a command runs its redo once, so the count is already 1 before the menu is used.
    editor->undoManager()->push(new SetPage(pagesSet));
    ASSERT_EQ(pagesSet, 1);
    editor->showWindow();
    editor->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor->window()));
    MenuUnderPointer bar(editor->window());
    ASSERT_NE(bar.bar, nullptr);
    // With the focus on the table no text field is there to take Undo and Redo for its own typing.
    editor->pagesTableView()->setFocus();

    EXPECT_TRUE(bar.choose("Edit", menu.action("undo")));
    EXPECT_EQ(pagesSet, 0);
    // The one step is undone, so the item is off and cannot be chosen; the playlist's step must
    // not be offered in its place.
    EXPECT_FALSE(bar.choose("Edit", menu.action("undo"))) << "nothing left to undo here";
    EXPECT_EQ(menu.action("redo")->text(), "Redo Set Action Page");
    EXPECT_TRUE(bar.choose("Edit", menu.action("redo")));
    EXPECT_EQ(pagesSet, 1);
    EXPECT_EQ(playlistSteps->index(), 1) << "the playlist behind keeps its step";
    // The keys do the same.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(pagesSet, 0);
    EXPECT_EQ(playlistSteps->index(), 1);
    // Closes the deck's window while the menu and the playlist behind it still exist.
    deck.close();
}

// The clip inspector of a preset button stays open while the Edit menu is used with the mouse, and the
// menu's items work on the inspector's field.
TEST_F(AppDelegateDocumentsTest, ThePresetClipInspectorStaysOpenWhileTheEditMenuWorksOnItsField) {
    if (!runsOnOwnDisplay())
        return;
    ApplicationMenu menu(delegate);
    menu.installOnWindows();
    auto* preset = openPresetOfBed();
    PresetWindowController* window = nullptr;
    SoundClipInspectorViewController* inspector = nullptr;
    ASSERT_NO_FATAL_FAILURE(openInspectorOfFirstButton(preset, window, inspector));
    MenuUnderPointer bar(window->window());
    ASSERT_NE(bar.bar, nullptr);
    auto* field = inspector->findChild<QLineEdit*>("inPointTextField");
    // The click gives the field the focus as a user would, and the wait below makes sure it has
    // arrived before text is selected.
    ASSERT_TRUE(clickAt(field->mapToGlobal(field->rect().center())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }));
    field->selectAll();
    // The text is taken from the field and not written out here, so the test does not depend on
    // how the inspector formats the 0.5 s in point.
    const QString shown = field->text();
    // Emptied so that the text found after Copy can have come only from that command.
    QGuiApplication::clipboard()->clear();

    EXPECT_TRUE(bar.choose("Edit", menu.action("copy")));
    EXPECT_TRUE(inspector->isVisible()) << "the inspector stays open";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), shown);
    EXPECT_TRUE(bar.choose("Edit", menu.action("cut")));
    EXPECT_TRUE(inspector->isVisible());
    // The cut text is the same as the copied one, so the empty field proves the cut and its return
    // proves the paste.
    EXPECT_EQ(field->text(), "");
    EXPECT_TRUE(bar.choose("Edit", menu.action("paste")));
    EXPECT_EQ(field->text(), shown);
    EXPECT_TRUE(inspector->isVisible());
    window->clipInspector()->closePopover();
}

// A value typed into a row's fade-out field, without Return or Tab, is what every save, close and quit
// takes: Ctrl+S and File > Save by mouse save it, and the questions of Ctrl+W and of the quit know the
// document is edited and save it too.
namespace {

// The ways of ending an edit that the test is run for. The numeric value also goes into the name
// of the saved file, for example "Route 0.ombrelplaylist" for ControlS.
enum class Route { ControlS, FileSaveByMouse, ControlW, Quit };

// Takes the helpers and the set-up from the fixture above and adds the parameter, so the test body
// runs once for each route.
struct TypedFieldTest : AppDelegateDocumentsTest, ::testing::WithParamInterface<Route> {};

// Gives the last part of the test's name. GoogleTest wants these names distinct and made of
// letters, digits and underscores, so a new route needs its own case here.
std::string routeName(Route route) {
    switch (route) {
    case Route::ControlS:
        return "ControlS";
    case Route::FileSaveByMouse:
        return "FileSaveByMouse";
    case Route::ControlW:
        return "ControlW";
    case Route::Quit:
        return "Quit";
    }
    return {};
}

} // namespace

TEST_P(TypedFieldTest, EverySaveCloseAndQuitTakesWhatTheFocusedFieldShows) {
    if (!runsOnOwnDisplay())
        return;
    const Route route = GetParam();
    ApplicationMenu menu(delegate);
    menu.installOnWindows();
    const auto xdotool = [](const QStringList& arguments) {
        QProcess tool;
        tool.start("xdotool", arguments);
        return tool.waitForFinished(30000) && tool.exitCode() == 0;
    };
    const QString path = home.filePath(QStringLiteral("Route %1.ombrelplaylist").arg(int(route)));
    // Guarded, because the Ctrl+W and Quit routes can close and delete the document before the end
    // of the test.
    QPointer<PlaylistDocument> playlist = open<PlaylistDocument>("PL-1", "Morning");
    auto clip = std::make_shared<SoundClip>();
    clip->setTitle("Bed");
    clip->setMediaFilePath(home.filePath("Bed.wav"));
    // The clip has a fade-out of its own that is in use, which the later check that the field is
    // enabled needs. It starts at 0, so a saved 45 can only come from the typing.
    clip->setUseDefaultFadeOut(false);
    clip->setFadeOutMode("Always");
    clip->setFadeOutDuration(0);
    playlist->insertSoundClip(clip, 0);
    QString error;
    // This first save gives the document its file, so the routes can save without a panel, and
    // leaves it unedited, so a later edit mark comes from the typed value.
    ASSERT_TRUE(playlist->saveToURL(QUrl::fromLocalFile(path), &error)) << error.toStdString();
    PlaylistWindowController* window = playlist->playlistWindowController();
    window->window()->resize(900, 500);
    window->showWindow();
    window->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    QLineEdit* field = window->cellAtRow(0)->fadeOutField();
    ASSERT_TRUE(field->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->isVisible(); }));
    ASSERT_TRUE(clickAt(field->mapToGlobal(field->rect().center())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }));
    // One call sends both steps in order: Ctrl+A selects the old text and the typed 45 replaces
    // it. No Return or Tab follows, so the edit is still open when the route begins.
    ASSERT_TRUE(xdotool({"key", "ctrl+a", "type", "45"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->text() == "45"; })) << field->text().toStdString();
    // Shows that the starting point is right: the field displays 45 while the document does not
    // know of it. If the typing alone marked the document, the routes would prove nothing.
    ASSERT_FALSE(playlist->isDocumentEdited()) << "nothing has taken the value yet";

    // The answer is ready before the route runs, because the question comes up in the middle of
    // the close or quit.
    platform::ScriptedAlerts alerts({"Save"});
    platform::ApplicationLifecycle lifecycle;
    // The exit function is replaced by one that does nothing, as ending the process would end the
    // test run with it.
    lifecycle.setExitFunction([](int) {});
    switch (route) {
    case Route::ControlS:
        ASSERT_TRUE(xdotool({"key", "ctrl+s"}));
        break;
    case Route::FileSaveByMouse:
        ASSERT_TRUE(MenuUnderPointer(window->window()).choose("File", menu.action("save")));
        break;
    case Route::ControlW:
        ASSERT_TRUE(xdotool({"key", "ctrl+w"}));
        break;
    case Route::Quit:
        lifecycle.terminate(); // what Quit and Ctrl+Q do
        break;
    }
    // Reads the file into a new document, so the value comes from the disk and not from the open
    // playlist. The result is -1 while the file cannot be read or has no items, which lets the
    // wait below simply ask again.
    const auto savedFadeOut = [&] {
        PlaylistDocument saved;
        QString readError;
        if (!saved.readFromURL(QUrl::fromLocalFile(path), PlaylistDocument::fileType(), &readError) ||
            saved.playlistItems().isEmpty())
            return -1.0;
        return saved.playlistItems()[0]->fadeOutDuration();
    };
    // The keys are handled only while events run, so the file is polled instead of read once. 45
    // has an exact value as a double, so comparing with == is sound.
    EXPECT_TRUE(QTest::qWaitFor([&] { return savedFadeOut() == 45; })) << savedFadeOut();
    if (route == Route::ControlW || route == Route::Quit) {
        // One question exactly: none would mean that the typed value was lost on closing, two that
        // it was asked again after saving.
        ASSERT_EQ(alerts.asked().size(), 1) << "the question knows of the typed value";
        EXPECT_TRUE(alerts.asked()[0].messageText.startsWith("Do you want to save"));
    } else {
        EXPECT_TRUE(alerts.asked().isEmpty());
        EXPECT_FALSE(playlist->isDocumentEdited()) << "saved as shown";
        // Leaving the field afterwards brings nothing new to save.
        window->playlistTableView()->setFocus();
        // Lets the effects of the lost focus happen before the check, which would otherwise come
        // too early to see a second edit.
        QCoreApplication::processEvents();
        EXPECT_FALSE(playlist->isDocumentEdited());
    }
    // Null here if the route has already deleted the document. Otherwise it is closed, and the
    // pending deferred deletes are carried out at once, while the menu and the fixture's
    // controller still exist.
    if (playlist) {
        playlist->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Runs the test once per route, with names that end in the route's name, so a failure tells which
// way of saving broke.
INSTANTIATE_TEST_SUITE_P(Routes, TypedFieldTest,
                         ::testing::Values(Route::ControlS, Route::FileSaveByMouse, Route::ControlW,
                                           Route::Quit),
                         [](const auto& info) { return routeName(info.param); });

// The preset clip inspector's field, typed in and not left: the question when the preset closes knows of
// the value, and its save takes it.
TEST_F(AppDelegateDocumentsTest, ThePresetClipInspectorsTypedValueIsTakenByTheCloseQuestion) {
    if (!runsOnOwnDisplay())
        return;
    ApplicationMenu menu(delegate);
    menu.installOnWindows();
    auto* preset = openPresetOfBed();
    const QString path = home.filePath("Jingles.ombrelpreset");
    QString error;
    // Saved before anything is typed, so the later save has a file to go to and the document
    // starts out unedited.
    ASSERT_TRUE(preset->saveToURL(QUrl::fromLocalFile(path), &error)) << error.toStdString();
    PresetWindowController* window = nullptr;
    SoundClipInspectorViewController* inspector = nullptr;
    ASSERT_NO_FATAL_FAILURE(openInspectorOfFirstButton(preset, window, inspector));
    auto* field = inspector->findChild<QLineEdit*>("inPointTextField");
    ASSERT_TRUE(clickAt(field->mapToGlobal(field->rect().center())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }));
    QProcess typing;
    typing.start("xdotool", {"key", "ctrl+a", "type", "1.5"});
    ASSERT_TRUE(typing.waitForFinished(30000));
    // This also stands for a check on the tool's exit code: if the keys did not arrive, the text
    // never becomes 1.5 and the test stops here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->text() == "1.5"; })) << field->text().toStdString();
    // Reads the in point of the first button from the file by way of a new document; -1 stands for
    // a file that cannot be read or a button without a clip.
    const auto savedInPoint = [&] {
        PresetDocument saved;
        QString readError;
        if (!saved.readFromURL(QUrl::fromLocalFile(path), PresetDocument::fileType(), &readError) ||
            !saved.clipAt(0, 0))
            return -1.0;
        return saved.clipAt(0, 0)->inPointInSeconds();
    };

    platform::ScriptedAlerts alerts({"Save"});
    // The question is raised directly and no window is closed, so the preset and its inspector can
    // still be looked at afterwards. Save as the answer lets the close go ahead, hence true.
    EXPECT_TRUE(preset->canClose());
    ASSERT_EQ(alerts.asked().size(), 1) << "the close question knows of the typed value";
    // The tone was set up with an in point of 0.5 s, so 1.5 in the file can only be the typed
    // value.
    EXPECT_DOUBLE_EQ(savedInPoint(), 1.5);
    EXPECT_FALSE(preset->isDocumentEdited());
    window->clipInspector()->closePopover();
}

// With the preset clip inspector open and a value typed in its field, the window's keys act as they do with
// it closed, taking the typed value first: Ctrl+S saves it, Ctrl+W's question and the quit's know of it.
namespace {

// The values serve as indexes into the list of names below and the list of keys in the test, so
// all three must keep the same order.
enum class InspectorKey { ControlS, ControlW, ControlQ };

struct InspectorKeyTest : AppDelegateDocumentsTest, ::testing::WithParamInterface<InspectorKey> {};

std::string inspectorKeyName(InspectorKey key) {
    const char* const names[] = {"ControlS", "ControlW", "ControlQ"};
    return names[int(key)];
}

} // namespace

TEST_P(InspectorKeyTest, TheWindowsKeysActWithTheInspectorOpenAndTakeItsTypedValue) {
    if (!runsOnOwnDisplay())
        return;
    // The key under test changes only what is pressed after the typing and what is expected then;
    // the preparation is shared.
    const InspectorKey key = GetParam();
    ApplicationMenu menu(delegate);
    menu.installOnWindows();
    auto* preset = openPresetOfBed();
    const QString path = home.filePath("Jingles.ombrelpreset");
    QString error;
    ASSERT_TRUE(preset->saveToURL(QUrl::fromLocalFile(path), &error)) << error.toStdString();
    auto* window = qobject_cast<PresetWindowController*>(preset->windowControllers().first());
    window->showWindow();
    window->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    // The program's Quit is the application object's; here the same key on the window quits the same way.
    platform::ApplicationLifecycle lifecycle;
    lifecycle.setExitFunction([](int) {});
    QAction quit("Quit");
    quit.setShortcut(Qt::CTRL | Qt::Key_Q);
    // The lifecycle object is the context of the connection, so the connection ends when that
    // object does.
    QObject::connect(&quit, &QAction::triggered, &lifecycle, [&] { lifecycle.terminate(); });
    window->window()->addAction(&quit);

    // Opened with the pointer and not with openInspectorOfFirstButton, so the keys meet the popup
    // in the state a user's own clicks leave it in.
    SoundClipInspectorViewController* inspector = editClipByMouse(window, 0);
    ASSERT_NE(inspector, nullptr);
    QLineEdit* in = inspector->inPointTextField();
    ASSERT_TRUE(clickAt(in->mapToGlobal(in->rect().center())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == in; }));
    ASSERT_TRUE(typeKeys({"key", "ctrl+a", "type", "1.5"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return in->text() == "1.5"; }));
    // The value is still in the field alone, so whatever the key saves or asks about must have
    // taken it first.
    ASSERT_FALSE(preset->isDocumentEdited());
    const auto savedInPoint = [&] {
        PresetDocument saved;
        QString readError;
        if (!saved.readFromURL(QUrl::fromLocalFile(path), PresetDocument::fileType(), &readError) ||
            !saved.clipAt(0, 0))
            return -1.0;
        return saved.clipAt(0, 0)->inPointInSeconds();
    };

    platform::ScriptedAlerts alerts({"Save"});
    // In the order of InspectorKey: ControlW has the value 1 and picks "ctrl+w".
    const char* const keys[] = {"ctrl+s", "ctrl+w", "ctrl+q"};
    ASSERT_TRUE(typeKeys({"key", keys[int(key)]}));
    // The one result common to the three keys: 1.5 reaches the file, straight away with Ctrl+S and
    // through the scripted answer "Save" with the other two.
    EXPECT_TRUE(QTest::qWaitFor([&] { return savedInPoint() == 1.5; }, 10000)) << savedInPoint();
    switch (key) {
    case InspectorKey::ControlS:
        EXPECT_TRUE(alerts.asked().isEmpty());
        EXPECT_FALSE(preset->isDocumentEdited());
        // After Ctrl+S the preset stays open, so the inspector is closed here by hand.
        window->clipInspector()->closePopover();
        break;
    case InspectorKey::ControlW:
        ASSERT_EQ(alerts.asked().size(), 1) << "the close question knows of the typed value";
        EXPECT_TRUE(alerts.asked()[0].messageText.startsWith("Do you want to save"));
        // The document leaves the controller when its close is complete, which may be after the
        // file was written, so this is waited for on its own.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !namesOf<PresetDocument>().contains("Jingles"); }));
        break;
    case InspectorKey::ControlQ:
        ASSERT_EQ(alerts.asked().size(), 1) << "the quit's question knows of the typed value";
        EXPECT_TRUE(lifecycle.hasTerminated());
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, InspectorKeyTest,
                         ::testing::Values(InspectorKey::ControlS, InspectorKey::ControlW,
                                           InspectorKey::ControlQ),
                         [](const auto& info) { return inspectorKeyName(info.param); });

// Return in a field of the preset clip inspector (itself a popup) takes the value: the preset is edited,
// the button's clip has it, and the inspector opened again shows it.
namespace {

// One field of the inspector to try: the object name it is found by, the text to type, how to read
// the matching value from the clip and the text expected after reopening.
struct InspectorField {
    const char* name;
    const char* typed;
    double (*value)(const SoundClip& clip);
    QString shown; // what the field shows for 1.2
};

// The values fit the clip that the test sets up, 2.0 s long with its in point at 0.5 and its out
// point at 1.9: an in point of 1.5 lies before 1.9 and an out point of 1.8 after 0.5, and the
// later 1.2 fits both. The points are shown through stringWithSeconds, the fade-out as the plain
// number.
const InspectorField kInspectorFields[] = {
    {"fadeOutField", "4", [](const SoundClip& clip) { return clip.fadeOutDuration(); }, "1.2"},
    {"inPointTextField", "1.5", [](const SoundClip& clip) { return clip.inPointInSeconds(); },
     SoundClip::stringWithSeconds(1.2)},
    {"outPointTextField", "1.8", [](const SoundClip& clip) { return clip.outPointInSeconds(); },
     SoundClip::stringWithSeconds(1.2)},
};

struct InspectorReturnTest : AppDelegateDocumentsTest, ::testing::WithParamInterface<InspectorField> {};

} // namespace

TEST_P(InspectorReturnTest, ReturnInAFieldOfThePresetClipInspectorTakesTheValue) {
    if (!runsOnOwnDisplay())
        return;
    const InspectorField& tried = GetParam();
    auto* preset = openPresetOfBed();
    SoundClipPtr clip = preset->clipAt(0, 0);
    // The fields must be visible and enabled to be typed in, so the clip gets its own fade-out and
    // an out point. 7 and 1.9 differ from the typed 4 and 1.8, so a value that was not taken
    // shows.
    clip->setUseDefaultFadeOut(false);
    clip->setFadeOutDuration(7);
    clip->setHasOutPoint(true);
    clip->setOutPointInSeconds(1.9);
    // Setting up the clip must not count as an edit, because the edit mark is what tells that
    // Return was taken.
    preset->updateChangeCount(platform::Document::ChangeType::Cleared);
    PresetWindowController* window = nullptr;
    SoundClipInspectorViewController* inspector = nullptr;
    ASSERT_NO_FATAL_FAILURE(openInspectorOfFirstButton(preset, window, inspector));
    auto* field = inspector->findChild<QLineEdit*>(tried.name);
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->isVisible() && field->isEnabled());
    ASSERT_TRUE(clickAt(field->mapToGlobal(field->rect().center())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }));
    QProcess typing;
    typing.start("xdotool", {"key", "ctrl+a", "type", tried.typed});
    ASSERT_TRUE(typing.waitForFinished(30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->text() == tried.typed; })) << field->text().toStdString();
    // Typing alone leaves the preset unedited, so the mark that appears after the next key is due
    // to Return.
    ASSERT_FALSE(preset->isDocumentEdited());
    typing.start("xdotool", {"key", "Return"});
    ASSERT_TRUE(typing.waitForFinished(30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return preset->isDocumentEdited(); })) << "the preset is edited";
    // The expected number is parsed from the same text that was typed, for example "1.5" to 1.5,
    // so a new row in the table needs no second value.
    EXPECT_DOUBLE_EQ(tried.value(*preset->clipAt(0, 0)), QString(tried.typed).toDouble());

    // Saved, then typed in again: the second Return edits the preset again.
    QString error;
    ASSERT_TRUE(preset->saveToURL(QUrl::fromLocalFile(home.filePath("Jingles.ombrelpreset")), &error))
        << error.toStdString();
    // The mark has to be gone before the second round, or the wait after the second Return would
    // succeed without any new edit.
    ASSERT_FALSE(preset->isDocumentEdited());
    ASSERT_TRUE(clickAt(field->mapToGlobal(field->rect().center())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }));
    typing.start("xdotool", {"key", "ctrl+a", "type", "1.2"});
    ASSERT_TRUE(typing.waitForFinished(30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->text() == "1.2"; })) << field->text().toStdString();
    typing.start("xdotool", {"key", "Return"});
    ASSERT_TRUE(typing.waitForFinished(30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return preset->isDocumentEdited(); })) << "edited again";
    EXPECT_DOUBLE_EQ(tried.value(*preset->clipAt(0, 0)), 1.2);

    window->clipInspector()->closePopover();
    ASSERT_NO_FATAL_FAILURE(openInspectorOfFirstButton(preset, window, inspector));
    // The field is looked up again after reopening, so the check does not rest on the inspector
    // and its fields being the same objects as before.
    field = inspector->findChild<QLineEdit*>(tried.name);
    EXPECT_EQ(field->text().toStdString(), tried.shown.toStdString())
        << "the inspector shows the value taken";
    window->clipInspector()->closePopover();
}

// Each field's object name becomes the end of the test's name, so the names in the table must be
// distinct and free of spaces.
INSTANTIATE_TEST_SUITE_P(Fields, InspectorReturnTest, ::testing::ValuesIn(kInspectorFields),
                         [](const auto& info) { return std::string(info.param.name); });

// Opening the inspector on a button changes nothing of it: after an edit ended in the in-point field of one
// button, the inspector opened on another and closed untouched leaves that button's in point (1.237 s, which
// the field shows rounded) and the preset as they were. A value typed and not ended goes to the button it
// was typed for when the inspector is opened on another one.
TEST_F(AppDelegateDocumentsTest, OpeningThePresetClipInspectorChangesOnlyWhatIsTypedInIt) {
    if (!runsOnOwnDisplay())
        return;
    auto* preset = openPresetOfBed();
    // A copy, so the two buttons have clips of their own and a value written to one does not
    // appear in the other.
    const SoundClipPtr second = preset->clipAt(0, 0)->copy();
    second->setTitle("Sting");
    // Finer than the field shows: if the inspector wrote its displayed text back on opening or
    // closing, the in point would no longer be 1.237.
    second->setInPointInSeconds(1.237);
    preset->setClip(second, 1, 0);
    const QString path = home.filePath("Jingles.ombrelpreset");
    QString error;
    ASSERT_TRUE(preset->saveToURL(QUrl::fromLocalFile(path), &error)) << error.toStdString();
    auto* window = qobject_cast<PresetWindowController*>(preset->windowControllers().first());
    window->showWindow();
    window->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));

    SoundClipInspectorViewController* inspector = editClipByMouse(window, 0);
    ASSERT_NE(inspector, nullptr);
    QLineEdit* in = inspector->inPointTextField();
    ASSERT_TRUE(clickAt(in->mapToGlobal(in->rect().center())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == in; }));
    ASSERT_TRUE(typeKeys({"key", "ctrl+a", "type", "0.8"}));
    ASSERT_TRUE(typeKeys({"key", "Return"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return preset->isDocumentEdited(); }));
    EXPECT_DOUBLE_EQ(preset->clipAt(0, 0)->inPointInSeconds(), 0.8);
    // Saving clears the edit mark left by the 0.8, so a mark seen later comes from opening or
    // closing the inspector.
    ASSERT_TRUE(preset->saveToURL(QUrl::fromLocalFile(path), &error)) << error.toStdString();
    ASSERT_FALSE(preset->isDocumentEdited());

    // Opened on the second button and closed untouched, by Escape and by a click elsewhere.
    for (const char* close : {"Escape", "click"}) {
        SCOPED_TRACE(close);
        // The same inspector object serves both buttons, so text or an unfinished edit from the
        // first button could be carried over to the second. That is the case tried here.
        ASSERT_EQ(editClipByMouse(window, 1), inspector);
        EXPECT_EQ(inspector->soundClip(), preset->clipAt(1, 0));
        QTest::qWait(200);
        // The click goes to the middle of the window's upper edge, 5 pixels down, to close the
        // popup by a press outside it.
        if (QLatin1String(close) == QLatin1String("Escape"))
            ASSERT_TRUE(typeKeys({"key", "Escape"}));
        else
            ASSERT_TRUE(clickAt(window->window()->mapToGlobal(QPoint(window->window()->width() / 2, 5))));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !inspector->isVisible(); }));
        // A late write caused by the closing would still be waiting in the event queue, so the
        // queue is run before the values are compared.
        QCoreApplication::processEvents();
        EXPECT_FALSE(preset->isDocumentEdited());
        EXPECT_DOUBLE_EQ(preset->clipAt(1, 0)->inPointInSeconds(), 1.237);
        EXPECT_DOUBLE_EQ(preset->clipAt(0, 0)->inPointInSeconds(), 0.8);
    }

    // Typed for the second button and not ended, then the inspector opened on the first: the value is the
    // second button's alone.
    ASSERT_EQ(editClipByMouse(window, 1), inspector);
    ASSERT_TRUE(clickAt(in->mapToGlobal(in->rect().center())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == in; }));
    // The first button holds 0.8 by now, so 0.5 tells the two apart: it must turn up on the second
    // button only.
    ASSERT_TRUE(typeKeys({"key", "ctrl+a", "type", "0.5"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return in->text() == "0.5"; }));
    // The inspector is still open, so the helper first closes it with a press and then opens it on
    // the first button. The unfinished value has to be taken for the second clip before the
    // inspector changes to the other one.
    ASSERT_EQ(editClipByMouse(window, 0), inspector);
    EXPECT_EQ(inspector->soundClip(), preset->clipAt(0, 0));
    EXPECT_DOUBLE_EQ(preset->clipAt(1, 0)->inPointInSeconds(), 0.5);
    EXPECT_DOUBLE_EQ(preset->clipAt(0, 0)->inPointInSeconds(), 0.8);
    EXPECT_TRUE(preset->isDocumentEdited());
    window->clipInspector()->closePopover();
    // Checked again after closing, in case the closing itself writes the leftover text to the clip
    // now shown.
    EXPECT_DOUBLE_EQ(preset->clipAt(0, 0)->inPointInSeconds(), 0.8);
}

// Ctrl+Shift+S is Save As under a platform theme that gives the command no key: its panel comes up.
TEST_F(AppDelegateDocumentsTest, ControlShiftSOpensTheSaveAsPanel) {
    if (!runsOnOwnDisplay())
        return;
    ApplicationMenu menu(delegate);
    menu.installOnWindows();
    // Checks the shortcut itself first, so a failure tells a missing key from a panel that does
    // not open.
    EXPECT_EQ(menu.action("saveAs")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    QPointer<PlaylistDocument> playlist = open<PlaylistDocument>("PL-1", "Morning");
    QWidget* window = playlist->playlistWindowController()->window();
    playlist->playlistWindowController()->showWindow();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // The panel runs its own loop: it is seen and dismissed from a timer.
    QString panelTitle;
    QTimer dismiss;
    // Runs on each tick and acts only when a file dialog is the active modal widget. It keeps the
    // title as proof that the panel was there and rejects it, so nothing is saved and the panel's
    // loop ends.
    QObject::connect(&dismiss, &QTimer::timeout, [&] {
        if (auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            panelTitle = panel->windowTitle();
            panel->reject();
        }
    });
    // Started before the key is sent: once the panel runs its own loop the test's code below does
    // not go on until the panel is dismissed, but timers still fire.
    dismiss.start(50);
    QProcess typing;
    typing.start("xdotool", {"key", "ctrl+shift+s"});
    ASSERT_TRUE(typing.waitForFinished(30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panelTitle.isEmpty(); })) << "the save panel came up";
    playlist->close();
    // Carries out a deferred delete of the closed playlist now, while the menu and the controller
    // still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A document named at launch that cannot be opened gives the alert that File > Open gives.
TEST_F(AppDelegateDocumentsTest, ADocumentThatCannotBeOpenedGetsTheSameAlertAtLaunchAsFromTheMenu) {
    const QString path = home.filePath("Damaged.ombrelplaylist");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A property list that breaks off inside its first key, so the file exists and can be read
        // but not parsed.
        file.write("<?xml version=\"1.0\"?><plist><dict><key>trunc");
    }
    ApplicationMenu menu(delegate);
    platform::ApplicationLifecycle lifecycle;
    // Files named at launch take the same route as the menu's own opening, which is why the two
    // alerts can be compared.
    lifecycle.setDocumentOpener([&menu](const QUrl& url) { menu.openURL(url); });
    platform::ScriptedAlerts alerts;
    lifecycle.finishLaunching({path});
    menu.openURL(QUrl::fromLocalFile(path));
    // The first entry comes from the launch and the second from the menu, in the order of the two
    // calls above. The ASSERT guards the indexes used below.
    ASSERT_EQ(alerts.asked().size(), 2);
    EXPECT_EQ(alerts.asked()[0].messageText, "The document “Damaged.ombrelplaylist” could not be opened.");
    EXPECT_EQ(alerts.asked()[0].informativeText, alerts.asked()[1].informativeText);
    EXPECT_FALSE(alerts.asked()[0].informativeText.isEmpty());
    // A failed opening must not leave an empty or half-read document behind in the controller.
    EXPECT_TRUE(controller.documents().isEmpty());
}

// Window > Output Monitor with no output says so and shows no window; File > Close is off in the
// application window, which only its own close button closes.
TEST_F(AppDelegateDocumentsTest, MenuItemsThatHaveNothingToActOnSaySoOrAreOff) {
    ApplicationMenu menu(delegate);
    platform::ScriptedAlerts alerts;
    menu.action("showOutputMonitor")->trigger();
    ASSERT_EQ(alerts.asked().size(), 1);
    EXPECT_EQ(alerts.asked()[0].messageText, "Warning!");
    EXPECT_EQ(alerts.asked()[0].informativeText, "There is no configured outputs");
    EXPECT_EQ(alerts.asked()[0].buttonTitles, QStringList{"OK"});

    QWidget applicationWindow;
    // A bare widget that bears the application window's object name and belongs to no document, so
    // there is nothing for Close to act on.
    applicationWindow.setObjectName("applicationWindow");
    auto* field = new QLineEdit(&applicationWindow);
    applicationWindow.show();
    QApplication::setActiveWindow(&applicationWindow);
    field->setFocus();
    // Whether Close is on depends on the active window, so the change of window must have taken
    // place before the item is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &applicationWindow; }));
    EXPECT_FALSE(menu.action("close")->isEnabled());
    auto* playlist = open<PlaylistDocument>("P-1", "Morning");
    QWidget* window = playlist->playlistWindowController()->window();
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }));
    // The item has to come back on after the window changes, without the menu being opened: a
    // disabled action would ignore its shortcut. It is waited for, as the change may come with a
    // later event.
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu.action("close")->isEnabled(); }))
        << "the shortcut works in a document window";
}
