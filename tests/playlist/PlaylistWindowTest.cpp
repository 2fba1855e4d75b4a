/*
 * Checks the playlist window from a PlaylistDocument through its window controller to the widgets
 * and back again. A typical test fills a document with clips, opens its window, acts on a control,
 * a controller method or a posted notification, then compares what the widgets show with what the
 * document holds. Static hooks such as the output list, the waveform lookup, the alert script and
 * the feedback sender belong to the process, not to one window, so a test that sets one puts it
 * back. Work that runs on timers or animations is waited for by polling or with a fixed delay.
 */
#include "PlaylistTestClips.h"
#include "TestHome.h"
#include "VirtualDisplay.h"

#include "clips/WaveformData.h"
#include "core/UserDefaults.h"
#include "midi/MIDIBindingDispatcher.h"
#include "platform/AlertPresenter.h"
#include "playlist/ClipFileProxyModel.h"
#include "playlist/PlaylistPlayback.h"
#include "playlist/PlaylistPlaybackView.h"
#include "playlist/PlaylistTableCellView.h"
#include "playlist/PlaylistTouchBar.h"
#include "playlist/PlaylistWindowController.h"
#include "playlist/PlaylistWindowDisplay.h"
#include "playlist/PlaylistWindowPlayback.h"
#include "ui/BigCounterTextField.h"
#include "ui/CounterFormatter.h"
#include "ui/CountersBackgroundView.h"
#include "ui/PlaybackProgressView.h"
#include "ui/StatusIndicatorView.h"
#include "ui/TouchBarStrip.h"
#include "ui/VolumeControlView.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using Output = PlaylistWindowController::OutputChoice;

// Gives the window tests shared preferences, a directory for their files and a list of outputs
// that they can edit. The window asks for that list through a static provider, so the provider has
// to be in place before a window opens and has to go before the fixture does.
class PlaylistWindowTest : public ::testing::Test {
protected:
    // The provider returns the member as it stands at the time of the call. A test can therefore
    // edit outputs and have the controller read the new list on its next refresh, without
    // installing the provider again.
    void SetUp() override {
        UserDefaults::installShared();
        PlaylistWindowController::setOutputListProvider([this] { return outputs; });
    }
    // The installed function holds this fixture's address. Left in place, it would read a
    // destroyed list as soon as a later test opened a window.
    void TearDown() override { PlaylistWindowController::setOutputListProvider({}); }

    // Opens the document in its window as the document controller does.
    PlaylistWindowController* open(PlaylistDocument& document) {
        // The controller exists once makeWindowControllers has run, so the order of these two
        // calls matters. The pointer returned is the one the document hands out; the caller does
        // not delete it, except where a test is about exactly that.
        document.makeWindowControllers();
        auto* controller = document.windowController();
        controller->window()->resize(500, 600);
        controller->showWindow();
        return controller;
    }

    TestHome home;
    // Each entry is the unique ID, the name and whether it is the default output; some tests add a
    // device as a fourth value. The default stands in the middle on purpose: a fallback to B can
    // be told from a fallback to the first or to the last entry.
    QList<Output> outputs{{"A", "Studio", false}, {"B", "Main", true}, {"C", "Booth", false}};
};

} // namespace

// The noun follows the count: one clip gives "1 item", and zero takes the plural like any larger
// number. Both lines share the rule and differ in their first word.
TEST(PlaylistWindowText, InformationLines) {
    EXPECT_EQ(PlaylistWindowController::playlistInfoLine("00:00:10.0", 1), "Playlist: 00:00:10.0 (1 item)");
    EXPECT_EQ(PlaylistWindowController::playlistInfoLine("00:00:00.0", 0), "Playlist: 00:00:00.0 (0 items)");
    EXPECT_EQ(PlaylistWindowController::selectionInfoLine("00:00:10.0", 1), "Selection: 00:00:10.0 (1 item)");
    EXPECT_EQ(PlaylistWindowController::selectionInfoLine("00:00:00.0", 0),
              "Selection: 00:00:00.0 (0 items)");
}

// The order of choice is the output with the wanted ID, then a default output, then the first
// entry, and -1 for an empty list. With A and C both marked as default, the unknown ID "gone"
// gives index 2, which is C. A caller has to handle -1 before it uses the result as an index.
TEST(PlaylistWindowText, OutputChoice) {
    const QList<Output> outputs{{"A", "a", true}, {"B", "b", false}, {"C", "c", true}};
    EXPECT_EQ(PlaylistWindowController::indexOfOutputToSelect(outputs, "B"), 1);
    EXPECT_EQ(PlaylistWindowController::indexOfOutputToSelect(outputs, "gone"), 2); // the last default wins
    EXPECT_EQ(PlaylistWindowController::indexOfOutputToSelect({{"A", "a", false}}, ""), 0);
    EXPECT_EQ(PlaylistWindowController::indexOfOutputToSelect({}, "A"), -1);
}

TEST_F(PlaylistWindowTest, OpensWithItsRowsAndInformationLines) {
    PlaylistDocument document;
    fillTestDocument(document, {10, 20, 30});
    auto* controller = open(document);
    RowTableView* table = controller->playlistTableView();
    ASSERT_EQ(table->numberOfRows(), 3);
    // The total is the sum of the clip lengths, 10 + 20 + 30 = 60 s, shown as one minute. In the
    // same way the second row starts at 10 s, where the first clip ends, and the last two rows
    // selected together make 50 s.
    EXPECT_EQ(controller->clipCountTextField()->text(), "Playlist: 00:01:00.0 (3 items)");
    EXPECT_EQ(controller->selectedClipCountTextField()->text(), "Selection: 00:00:00.0 (0 items)");
    PlaylistTableCellView* cell = controller->cellAtRow(1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->titleText(), "Clip 2");
    EXPECT_EQ(cell->startTimeText(), "00:00:10.0");
    EXPECT_EQ(cell->durationText(), "00:00:20.0");
    // The cell also knows the clip that follows its own in the list, here the third one for row 1.
    EXPECT_EQ(cell->nextSoundClip(), document.playlistItems()[2]);

    QVariantList posted;
    // Each notification replaces the list kept here, so posted holds the clips of the latest
    // selection, in row order. The clips travel as shared pointers inside a QVariantList, which is
    // why the check below unwraps one.
    const platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
        "SoundClipSelectionDidChange", nullptr,
        [&](const platform::Notification& note) { posted = note.object.toList(); });
    table->selectRows({1, 2}, false);
    EXPECT_EQ(controller->selectedClipCountTextField()->text(), "Selection: 00:00:50.0 (2 items)");
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted[1].value<std::shared_ptr<SoundClip>>(), document.playlistItems()[2]);
    EXPECT_EQ(controller->lastClickedRow(), 1);
    table->deselectAll();
    EXPECT_EQ(controller->selectedClipCountTextField()->text(), "Selection: 00:00:00.0 (0 items)");

    // The table follows the clip list.
    document.insertSoundClip(makeTestClip("late", 5), 3);
    // No reload is asked for here: inserting into the document has to reach the table by itself.
    // The new clip goes in at index 3, just past the last row, and the information line has to
    // count it as well.
    EXPECT_EQ(table->numberOfRows(), 4);
    EXPECT_TRUE(controller->clipCountTextField()->text().endsWith("(4 items)"));

    // A row with its waveform open is taller.
    document.playlistItems()[0]->setWaveformDisplayed(true);
    table->noteHeightOfRowsChanged();
    // The heights add up: the second row starts where the first one ends, at 225, so one open
    // waveform pushes down the rows below it. A closed row is 55 high, the figure the scrolling
    // test counts with.
    EXPECT_EQ(table->rectOfRow(0).height(), 225);
    EXPECT_EQ(table->rectOfRow(1).y(), 225);
}

// A window taller than its screen (as at twice the scale on a 1080-line screen) opens wholly on it, its
// status line in view.
TEST_F(PlaylistWindowTest, AWindowTallerThanItsScreenOpensWhollyOnIt) {
    // The shared open helper is not used, because it would set a height of 600 and undo the case
    // being tested. The window is made 200 points taller than the usable screen area before it is
    // shown, so it is up to showWindow to fit it.
    PlaylistDocument document;
    fillTestDocument(document, {10, 20});
    document.makeWindowControllers();
    auto* controller = document.windowController();
    QWidget* window = controller->window();
    const QRect area = window->screen()->availableGeometry();
    window->resize(window->width(), area.height() + 200);
    controller->showWindow();
    // The frame geometry includes the title bar and borders, which the window system adds when the
    // window is mapped. Reading it before the window is exposed could leave them out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_TRUE(area.contains(window->frameGeometry()))
        << window->frameGeometry().height() << " in " << area.height();
    const QWidget* status = controller->clipCountTextField();
    EXPECT_TRUE(area.contains(QRect(status->mapToGlobal(QPoint(0, 0)), status->size())));
}

// At twice the scale on a 1024 x 768 screen the window's least width (550 points, 706 with output B) is more
// than the screen has: the window stays on the screen and every control of it (Duck, Mic and A/B at its
// right edge too) can be brought into view, with A/B roll off and on.
TEST_F(PlaylistWindowTest, EveryControlCanBeReachedAtTwiceTheScaleOn1024By768) {
    // Qt reads QT_SCALE_FACTOR when the application object is created, so a running process cannot
    // switch to twice the scale. On another platform the test therefore runs itself by name in a
    // process with its own display and takes the exit code as the result. The name passed has to
    // match this test's name, so rename both together.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        EXPECT_EQ(runTestOnOwnDisplay("PlaylistWindowTest.EveryControlCanBeReachedAtTwiceTheScaleOn1024By768",
                                      {1024, 768}, {"QT_SCALE_FACTOR=2"}),
                  0)
            << "the run at twice the scale failed";
        return;
    }
    PlaylistDocument document;
    fillTestDocument(document, {10, 20});
    auto* controller = open(document);
    QWidget* window = controller->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect screen = window->screen()->availableGeometry();
    // 1024 x 768 pixels at a factor of 2 are 512 x 384 points, less than the window's least width.
    // Without this check the test could pass on a larger screen and prove nothing about scrolling.
    ASSERT_LT(screen.width(), PlaylistWindowController::kMinimumWidth) << "a screen narrower than the window";
    for (const bool abRoll : {false, true}) {
        SCOPED_TRACE(abRoll ? "A/B roll" : "one output");
        // A click toggles the option, so it is made just when the document is not yet in the state
        // this pass wants.
        if (abRoll != document.abRoll())
            controller->abRollButton()->click();
        QTest::qWait(800); // the window's resize animation
        EXPECT_TRUE(screen.contains(window->frameGeometry())) << "the window stays on the screen";
        int controls = 0;
        for (QWidget* control : window->findChildren<QWidget*>()) {
            // What counts as a control is decided by widget class: buttons, pop-ups, text fields
            // and sliders. A control of another class, such as one painted by a plain QWidget, is
            // not covered by this loop.
            const bool operated = qobject_cast<QAbstractButton*>(control) ||
                                  qobject_cast<QComboBox*>(control) || qobject_cast<QLineEdit*>(control) ||
                                  qobject_cast<QAbstractSlider*>(control);
            // A row's own controls are the table's to scroll to.
            if (!operated || !control->isVisibleTo(window) ||
                controller->playlistTableView()->isAncestorOf(control))
                continue;
            ++controls;
            // The walk goes through the whole chain of parents up to the window, so a control
            // inside nested scroll areas is brought into view in each of them. The events are then
            // processed, so that the new scroll positions have taken effect before the control is
            // measured.
            for (QWidget* up = control->parentWidget(); up && up != window; up = up->parentWidget())
                if (auto* scroll = qobject_cast<QScrollArea*>(up))
                    scroll->ensureWidgetVisible(control, 0, 0);
            QCoreApplication::processEvents();
            const QRect shown(control->mapToGlobal(QPoint(0, 0)), control->size());
            // The visible region is what the parents leave uncovered, so a size equal to the
            // control's own means that no edge is cut off. It knows nothing of the screen's edges,
            // which is why the position on the screen is checked separately.
            EXPECT_EQ(control->visibleRegion().boundingRect().size(), control->size())
                << control->objectName().toStdString() << " " << control->metaObject()->className();
            EXPECT_TRUE(screen.contains(shown)) << control->objectName().toStdString();
        }
        // 1 + 5 + 5 + 2 makes 13. The count guards the loop itself: if the filter matched nothing,
        // the checks inside would not run and the test would pass without having looked at a
        // control.
        EXPECT_GE(controls, 13) << "the output, five options, five transport buttons, Duck and Mic";
        std::printf("%s at 2x on %dx%d points: window %dx%d, %d controls each brought into view\n",
                    abRoll ? "A/B roll" : "One output", screen.width(), screen.height(), window->width(),
                    window->height(), controls);
    }
}

// The document asks for an output that is not in the list, so the window takes the default B and
// writes that ID back into the document. An ID that is in the list stays, even though it is not
// the default.
TEST_F(PlaylistWindowTest, MissingOutputFallsBackToTheDefaultAndIsRecorded) {
    PlaylistDocument document;
    document.setConfiguredOutputUniqueID("REMOVED");
    auto* controller = open(document);
    EXPECT_EQ(controller->configuredOutputPopUpButton()->currentData().toString(), "B");
    EXPECT_EQ(document.configuredOutputUniqueID(), "B");

    PlaylistDocument kept;
    kept.setConfiguredOutputUniqueID("C");
    EXPECT_EQ(open(kept)->configuredOutputPopUpButton()->currentText(), "Booth");
    EXPECT_EQ(kept.configuredOutputUniqueID(), "C");
}

TEST_F(PlaylistWindowTest, ScrollingCentresTheRowAndIgnoresRequestsDuringAnimation) {
    PlaylistDocument document;
    for (int i = 0; i < 200; ++i)
        document.insertSoundClip(makeTestClip(QString::number(i), 5), i);
    auto* controller = open(document);
    RowTableView* table = controller->playlistTableView();
    const int visible = table->visibleRect().height();
    // The divisions are whole-number ones and their order counts: first the rows that fit, then a
    // quarter of them, then back to points. With 440 visible points that is 8 rows, a quarter is
    // 2, and row 100 puts the top at 5500 - 110 = 5390. The row thus lands a quarter of the way
    // down, not in the exact middle.
    const int expected = 100 * 55 - (visible / 55 / 4) * 55;
    controller->scrollClipToCenter(100, false);
    EXPECT_EQ(table->visibleRect().y(), expected);
    // For row 0 the same sum would be zero or negative, so the position stops at the top of the
    // table.
    controller->scrollClipToCenter(0, false);
    EXPECT_EQ(table->visibleRect().y(), 0);

    // The spy is attached before the scroll starts, so the end of the animation cannot be missed.
    // The final position has to be that of row 150: if the second request had been queued or had
    // replaced the first, the table would stop near row 10.
    QSignalSpy ended(table, &RowTableView::scrollAnimationDidEnd);
    controller->scrollClipToCenter(150, true);
    controller->scrollClipToCenter(10, true); // ignored while the first one runs
    ASSERT_TRUE(ended.wait(2000));
    EXPECT_EQ(table->visibleRect().y(), 150 * 55 - (visible / 55 / 4) * 55);
    controller->scrollClipToCenter(10, false); // accepted again
    EXPECT_EQ(table->visibleRect().y(), std::max(0, 10 * 55 - (visible / 55 / 4) * 55));
    // There is nothing to compare here; the call just has to return without touching a row that
    // does not exist.
    controller->scrollClipToCenter(-1, false); // out of bounds: nothing
}

TEST_F(PlaylistWindowTest, DelayedWorkAndLastRowActionsAreGuarded) {
    PlaylistDocument document;
    for (int i = 0; i < 100; ++i)
        document.insertSoundClip(makeTestClip(QString::number(i), 5), i);
    auto* controller = open(document);
    controller->revealInFinder(); // no row clicked yet: nothing happens
    bool ran = false;
    // The delayed function writes to a local variable of this test. It must be dropped together
    // with the controller, and the controller is deleted below before the event loop gets a chance
    // to run the 10 ms timer.
    controller->performAfterDelay(10, [&ran] { ran = true; });
    controller->scrollClipToCenter(50, true); // an animation still running at teardown
    ASSERT_TRUE(controller->playlistTableView()->isAnimatingScroll());
    delete controller;
    // The wait outlasts both the 10 ms delay and the full scroll animation by 100 ms. A timer that
    // survived the controller would fire within it and either set ran or touch a deleted object.
    QTest::qWait(RowTableView::kScrollAnimationMilliseconds + 100);
    EXPECT_FALSE(ran);
    // Deleting the controller directly also has to clear the document's pointer to it, or the
    // document would go on to use freed memory when it is destroyed at the end of the test.
    EXPECT_EQ(document.windowController(), nullptr);
}

// The first clip points to a file that was not created, the second to one that was. The double
// click marks the first with status 3 and sends a single start request that carries the second
// clip, so the operator still gets sound from the next clip that can play.
TEST_F(PlaylistWindowTest, DoubleClickOnAnOfflineClipStartsTheNextPlayableOne) {
    PlaylistDocument document;
    const QString present = home.filePath("b.wav");
    QFile file(present);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    document.insertSoundClip(makeTestClip("a", 10, home.filePath("missing.wav")), 0);
    document.insertSoundClip(makeTestClip("b", 10, present), 1);
    auto* controller = open(document);
    QSignalSpy started(controller, &PlaylistWindowController::startClipRequested);
    controller->doubleClick(0);
    EXPECT_EQ(document.playlistItems()[0]->playbackStatus(), 3);
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(started.at(0).at(0).value<std::shared_ptr<SoundClip>>(), document.playlistItems()[1]);
    controller->doubleClick(5); // outside the list: nothing
    EXPECT_EQ(started.count(), 1);
}

TEST_F(PlaylistWindowTest, ClosingAnEditedPlaylistAsksAboutItsChanges) {
    PlaylistDocument document;
    fillTestDocument(document, {10});
    QWidget* window = open(document)->window();
    document.updateChangeCount(platform::Document::ChangeType::Done);
    EXPECT_TRUE(window->isWindowModified());
    QSignalSpy closed(&document, &platform::Document::closed);
    QStringList asked;
    // The script returns an index into the alert's button titles: 0 is Save, 1 is Don't Save and 2
    // is Cancel. It reads this variable by reference, so changing the variable below changes the
    // next answer without installing a new script.
    int answer = 2; // Cancel
    const auto previous = platform::AlertPresenter::setScript([&](const platform::Alert& alert) {
        asked << alert.buttonTitles.join('/');
        return answer;
    });
    // Cancel has to refuse the close event itself: the window stays visible and the document does
    // not report that it closed. The second attempt asks again, which is why the list ends up with
    // two identical entries, one for each attempt.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(closed.count(), 0);
    answer = 1; // Don't Save
    EXPECT_TRUE(window->close());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(asked, (QStringList{"Save/Don't Save/Cancel", "Save/Don't Save/Cancel"}));

    // Closing the document itself (as the quit or the scheduler do) asks nothing.
    PlaylistDocument other;
    open(other);
    other.updateChangeCount(platform::Document::ChangeType::Done);
    other.close();
    EXPECT_FALSE(other.windowController()->window()->isVisible());
    EXPECT_EQ(asked.size(), 2);
    // The script refers to local variables of this test, so the earlier one has to be back before
    // they go out of scope.
    platform::AlertPresenter::setScript(previous);
}

// The document controller makes, saves and reopens playlists by their type and extension.
TEST_F(PlaylistWindowTest, DocumentControllerMakesSavesAndReopensPlaylists) {
    platform::DocumentController controller;
    // The type has to be registered first: both making an untitled document and opening a file by
    // its extension look it up.
    controller.registerDocumentType(PlaylistDocument::documentType());
    QString error;
    auto* made = qobject_cast<PlaylistDocument*>(
        controller.makeUntitledDocumentOfType(PlaylistDocument::fileType(), &error));
    ASSERT_NE(made, nullptr) << error.toStdString();
    controller.addDocument(made);
    fillTestDocument(*made, {10, 20});
    const QString path = home.filePath("Morning.ombrelplaylist");
    ASSERT_TRUE(made->saveToURL(QUrl::fromLocalFile(path), &error)) << error.toStdString();
    // The ID is copied before the document is closed, because the object may be gone afterwards.
    // It is compared later to show that the ID was stored in the file and not made anew on
    // opening.
    const QString uniqueID = made->uniqueID();
    made->close();
    // Carries out pending deleteLater calls at once. A document closed that way is then really
    // gone, so the next step reads the file and does not meet the old object. From here on, made
    // must not be used.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    PlaylistDocument* opened = nullptr;
    // The checks that follow read opened straight away, so this relies on the callback having run
    // by the time the call returns. Should opening become asynchronous, the test has to wait here.
    controller.openDocumentWithContentsOfURL(QUrl::fromLocalFile(path), true,
                                             [&](platform::Document* document, bool, const QString& message) {
                                                 opened = qobject_cast<PlaylistDocument*>(document);
                                                 error = message;
                                             });
    ASSERT_NE(opened, nullptr) << error.toStdString();
    EXPECT_EQ(opened->uniqueID(), uniqueID);
    EXPECT_EQ(opened->displayName(), "Morning");
    ASSERT_NE(opened->windowController(), nullptr);
    EXPECT_EQ(opened->windowController()->playlistTableView()->numberOfRows(), 2);
    EXPECT_TRUE(controller.recentDocumentURLs().contains(QUrl::fromLocalFile(path)));
}

TEST_F(PlaylistWindowTest, NewTriggerLevelsFindEveryClipsAutomaticPointsAgain) {
    // 1000 points over 10 s are 100 points a second. Points 200 to 899 are at 0.5, above the
    // trigger level of 0.1 posted below, so the in point is 200 / 100 = 2.0 s and the out point is
    // the last loud one, 899 / 100 = 8.99 s.
    auto waveform = std::make_shared<WaveformData>(1000, 10.0);
    for (uint64_t i = 200; i < 900; ++i)
        waveform->setPointValue(0.5f, i); // 2 s of silence, 7 s of sound, 1 s of silence
    PlaylistDocument::setWaveformLookup(
        [waveform](const QString& id) { return id == "WAVE-FORM-HERE-0000-0000-0000" ? waveform : nullptr; });
    PlaylistDocument document;
    fillTestDocument(document, {10, 10});
    document.playlistItems()[0]->setMediaItemUniqueID("WAVE-FORM-HERE-0000-0000-0000");
    document.playlistItems()[1]->setAutoOutPointFound(true); // no waveform: cleared
    auto* controller = open(document);
    platform::NotificationCenter::defaultCenter().post(
        "autoInOutLevelDidChange", QVariantMap{{"AutoInLevel", 0.1}, {"AutoOutLevel", 0.1}});
    // Lets the window finish any work it has queued while the waveform lookup is still installed.
    // The lookup is static and is taken out right after, so that later tests do not find this
    // waveform.
    QCoreApplication::processEvents();
    PlaylistDocument::setWaveformLookup({});
    const auto& first = document.playlistItems()[0];
    EXPECT_FLOAT_EQ(controller->inPointTriggerLevel(), 0.1f);
    EXPECT_NEAR(first->autoInPointInSeconds(), 2.0, 1e-9);
    EXPECT_NEAR(first->autoOutPointInSeconds(), 8.99, 1e-9);
    EXPECT_FALSE(document.playlistItems()[1]->autoOutPointFound());
    // The first clip now lasts 8.99 - 2.0 = 6.99 s, and the second starts when it ends. The tenths
    // are cut off, not rounded, so the text reads 06.9 and not 07.0. The cell is checked too,
    // because the new start time has to reach the row on screen.
    EXPECT_EQ(document.playlistItems()[1]->relativeStartTimeAsString(), "00:00:06.9");
    EXPECT_EQ(controller->cellAtRow(1)->startTimeText(), "00:00:06.9");
}

TEST(PlaylistWindowText, AddClipsPanelFilter) {
    struct Case {
        const char* name;
        bool directory;
        bool accepted;
    };
    // The extension is compared without regard to case. A name without a usable extension passes,
    // be it a plain word, a leading dot or a trailing dot, so a sound file saved without one can
    // still be picked. Known foreign extensions are refused, while a directory passes whatever its
    // name looks like, so that it can be entered.
    const Case cases[] = {
        {"song.mp3", false, true},  {"SONG.WAV", false, true},   {"take.Flac", false, true},
        {"voice.aif", false, true}, {"jingle", false, true},     {".hidden", false, true},
        {"notes.", false, true},    {"cover.jpg", false, false}, {"list.m3u8", false, false},
        {"show.txt", false, false}, {"Music.old", true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClipFileProxyModel::acceptsFileName(c.name, c.directory), c.accepted) << c.name;
    // Pins the size of the list, so that adding or dropping an extension is a deliberate change
    // that is made here too.
    EXPECT_EQ(ClipFileProxyModel::allowedFileExtensions().size(), 16);
}

TEST(PlaylistWindowText, OutputPopUpsAfterOutputAndDeviceChanges) {
    using W = PlaylistWindowController;
    // Main and Booth share the device hw:1, which shows which of two matches wins: for an unknown
    // ID and the default device hw:1, the first of them, index 1, is selected.
    const QList<Output> outputs{
        {"A", "Studio", false, "hw:0"}, {"B", "Main", true, "hw:1"}, {"C", "Booth", false, "hw:1"}};
    struct Case {
        QList<Output> outputs;
        QString remembered;
        QString defaultDevice; // empty: a change of the outputs
        QStringList titles;
        int selected;
    };
    // A remembered output that is still there wins in both functions. When it is gone, a change of
    // outputs falls back to index 0 and not to the default Main, while a change of devices first
    // looks for an output on the default device. With no outputs, a single "None" entry is
    // selected.
    const Case cases[] = {
        {outputs, "C", "", {"Studio", "Main", "Booth"}, 2},
        {outputs, "GONE", "", {"Studio", "Main", "Booth"}, 0},
        {{}, "A", "", {"None"}, 0},
        {outputs, "A", "hw:1", {"Studio", "Main", "Booth"}, 0}, // the remembered one stays
        {outputs, "GONE", "hw:1", {"Studio", "Main", "Booth"}, 1},
        {outputs, "GONE", "hw:9", {"Studio", "Main", "Booth"}, 0},
        {{}, "", "hw:1", {"None"}, 0},
    };
    for (const Case& c : cases) {
        // The two functions differ in one input: the device version also gets the system's default
        // device. The column for it therefore decides which of them a case exercises.
        const W::OutputPopUpContents contents =
            c.defaultDevice.isEmpty() ? W::configuredOutputPopUpContents(c.outputs, c.remembered)
                                      : W::audioDevicePopUpContents(c.outputs, c.remembered, c.defaultDevice);
        QStringList titles;
        for (const Output& item : contents.items)
            titles << item.name;
        EXPECT_EQ(titles, c.titles) << c.remembered.toStdString() << " " << c.defaultDevice.toStdString();
        EXPECT_EQ(contents.selected, c.selected) << c.remembered.toStdString();
    }
    EXPECT_TRUE(W::configuredOutputPopUpContents({}, "").items[0].uniqueID.isEmpty());
}

TEST_F(PlaylistWindowTest, OutputListChangesReapplyTheSelectionUnlessTheDocumentsOwnOutputChanged) {
    PlaylistDocument document;
    document.setConfiguredOutputUniqueID("A");
    auto* controller = open(document);
    int changes = 0;
    // Counts how often an output is applied to the document. The pop-up's text alone could not
    // tell a refilled list from a choice that was really made.
    const platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
        "ConfiguredOutputInDocumentChanged", nullptr, [&](const platform::Notification&) { ++changes; });

    // Settings of the document's own output: the pop-ups refill, nothing is applied.
    outputs[0].name = "Studio 1";
    controller->configuredOutputChanged("A");
    EXPECT_EQ(controller->configuredOutputPopUpButton()->currentText(), "Studio 1");
    EXPECT_EQ(changes, 0);

    // The output is removed: the first output is applied.
    outputs.removeFirst();
    // Called without an ID, the method treats the change as one of the list as a whole. A has just
    // been removed, so the window moves to B, stores it in the document and posts one
    // notification.
    controller->configuredOutputChanged();
    EXPECT_EQ(controller->configuredOutputPopUpButton()->currentData().toString(), "B");
    EXPECT_EQ(document.configuredOutputUniqueID(), "B");
    EXPECT_EQ(changes, 1);

    // No output at all: "None" in both pop-ups, and the document keeps its output.
    outputs.clear();
    controller->configuredOutputChanged();
    EXPECT_EQ(controller->configuredOutputPopUpButton()->currentText(), "None");
    EXPECT_EQ(controller->configuredOutputBPopUpButton()->currentText(), "None");
    EXPECT_EQ(document.configuredOutputUniqueID(), "B");

    // A device change shows the output on the default device, without applying it.
    outputs = {{"A", "Studio", false, "hw:0"}, {"C", "Booth", false, "hw:1"}};
    // Like the output list, this provider is static, so it is taken out again as soon as the one
    // call that needs it is done.
    PlaylistWindowController::setDefaultOutputDeviceProvider([] { return QString("hw:1"); });
    controller->audioDevicesChanged();
    PlaylistWindowController::setDefaultOutputDeviceProvider({});
    EXPECT_EQ(controller->configuredOutputPopUpButton()->currentData().toString(), "C");
    EXPECT_EQ(document.configuredOutputUniqueID(), "B");

    // The scheduler's choice applies the output: an unedited document stays unedited, and an edit of the
    // operator's is kept.
    document.updateChangeCount(platform::Document::ChangeType::Cleared);
    // The pop-up already shows C after the device change, while the document still has B. The
    // choice must be applied all the same, so the method cannot rely on the pop-up's index
    // changing.
    EXPECT_TRUE(controller->selectConfiguredOutputWithUniqueID("C"));
    EXPECT_EQ(document.configuredOutputUniqueID(), "C");
    EXPECT_FALSE(document.isDocumentEdited());
    document.updateChangeCount(platform::Document::ChangeType::Done);
    EXPECT_TRUE(controller->selectConfiguredOutputWithUniqueID("A"));
    EXPECT_EQ(document.configuredOutputUniqueID(), "A");
    EXPECT_TRUE(document.isDocumentEdited());
    // An ID that is not in the list is refused with false and leaves both the document and its
    // output as they were, so a caller can tell that its choice did not take.
    EXPECT_FALSE(controller->selectConfiguredOutputWithUniqueID("GONE"));
    EXPECT_EQ(document.configuredOutputUniqueID(), "A");
}

TEST_F(PlaylistWindowTest, OptionButtonsGoThroughTheirRules) {
    PlaylistDocument document;
    fillTestDocument(document, {10, 20});
    document.setChain(true);
    document.setAutoChain(true);
    auto* controller = open(document);
    ASSERT_TRUE(controller->autoChainButton()->isChecked());
    // The two options depend on each other: auto-chain cannot stand without chain. Switching chain
    // off therefore takes auto-chain with it, and switching auto-chain on below brings chain back.
    // Both buttons have to follow, not just the one that was clicked.
    controller->chainButton()->click();
    EXPECT_FALSE(document.chain());
    EXPECT_FALSE(document.autoChain());
    EXPECT_FALSE(controller->autoChainButton()->isChecked());
    EXPECT_TRUE(document.isDocumentEdited());
    controller->autoChainButton()->click();
    EXPECT_TRUE(document.chain());
    EXPECT_TRUE(controller->chainButton()->isChecked());
    controller->loopButton()->click();
    controller->fadeOtherDocumentsButton()->click();
    EXPECT_EQ(controller->loopButton()->isChecked(), document.loop());
    EXPECT_EQ(controller->fadeOtherDocumentsButton()->isChecked(), document.fadeOtherDocuments());
    // The scheduler's chain and loop set the option only and leave the document unedited.
    document.setAutoChain(false);
    document.setChain(false);
    // Clears the marks left by the clicks above. Otherwise the checks that the scheduler's calls
    // leave the document unedited would fail because of earlier edits.
    document.updateChangeCount(platform::Document::ChangeType::Cleared);
    controller->pressChainButton(true);
    EXPECT_TRUE(controller->chainButton()->isChecked());
    EXPECT_FALSE(document.autoChain());
    EXPECT_FALSE(document.isDocumentEdited());
    controller->pressLoopButton(true);
    EXPECT_TRUE(document.loop());
    EXPECT_TRUE(controller->loopButton()->isChecked());
    EXPECT_FALSE(document.isDocumentEdited());
    // A key on the Stream Deck shows on the window's button too.
    const bool loop = document.loop();
    // The call flips the option, so the state from before is kept and its opposite expected. The
    // button is read, not the document, because the key does not go through the button.
    controller->streamDeckLoopMode();
    EXPECT_EQ(controller->loopButton()->isChecked(), !loop);
}

TEST_F(PlaylistWindowTest, AbRollShowsOutputBAndMarksAlternateRows) {
    PlaylistDocument document;
    fillTestDocument(document, {10, 20, 30});
    auto* controller = open(document);
    QWidget* window = controller->window();
    EXPECT_EQ(window->minimumWidth(), PlaylistWindowController::kMinimumWidth);
    EXPECT_FALSE(controller->configuredOutputBPopUpButton()->isVisible());
    controller->abRollButton()->click();
    EXPECT_TRUE(document.abRoll());
    EXPECT_TRUE(controller->configuredOutputBPopUpButton()->isVisible());
    // The least width changes at once, but the window itself grows through an animation, so its
    // width is polled for up to two seconds.
    EXPECT_EQ(window->minimumWidth(), PlaylistWindowController::kMinimumWidthWithOutputB);
    QTRY_COMPARE_WITH_TIMEOUT(window->width() >= PlaylistWindowController::kMinimumWidthWithOutputB, true,
                              2000);
    const auto& clips = document.playlistItems();
    // Rows take turns, beginning with output A: the first and third clips play on A and the second
    // on B. Switching the option off puts every clip back on A, so none is left bound to an output
    // that no longer shows.
    EXPECT_TRUE(clips[0]->useOnOutputA());
    EXPECT_FALSE(clips[1]->useOnOutputA());
    EXPECT_TRUE(clips[2]->useOnOutputA());

    controller->abRollButton()->click();
    EXPECT_FALSE(document.abRoll());
    EXPECT_EQ(window->minimumWidth(), PlaylistWindowController::kMinimumWidth);
    // Going back is not symmetrical: the pop-up shows at once when the option is switched on, but
    // may take a while to hide, so its disappearance is polled for.
    QTRY_COMPARE_WITH_TIMEOUT(controller->configuredOutputBPopUpButton()->isVisible(), false, 2000);
    for (const auto& clip : clips)
        EXPECT_TRUE(clip->useOnOutputA());
}

TEST_F(PlaylistWindowTest, OfflineCheckRunsOnlyWhileMainAndOnce) {
    PlaylistDocument document;
    const QString present = home.filePath("here.wav");
    QFile file(present);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    document.insertSoundClip(makeTestClip("gone", 10, home.filePath("gone.wav")), 0);
    document.insertSoundClip(makeTestClip("here", 10, present), 1);
    // Both clips start out with the wrong status: the missing file is not yet marked, and the one
    // that exists is marked as offline. A single check has to correct the two in opposite
    // directions.
    document.playlistItems()[1]->setPlaybackStatus(SoundClip::PlaybackOffline);
    auto* controller = open(document);
    controller->windowDidResignMain();
    EXPECT_FALSE(controller->offlineCheckRunning());
    for (int i = 0; i < 3; ++i) {
        // Each call is made twice, because a window can be told the same thing more than once. A
        // second start must not leave a check behind that one resign fails to stop, and a resign
        // before the first start must do no harm.
        controller->windowDidBecomeMain();
        controller->windowDidBecomeMain();
        EXPECT_TRUE(controller->offlineCheckRunning());
        // The check ran at once.
        EXPECT_EQ(document.playlistItems()[0]->playbackStatus(), SoundClip::PlaybackOffline);
        EXPECT_EQ(document.playlistItems()[1]->playbackStatus(), SoundClip::PlaybackStopped);
        controller->windowDidResignMain();
        controller->windowDidResignMain();
        EXPECT_FALSE(controller->offlineCheckRunning());
        // Spoils the status again, so that the next round passes just when its own check has run
        // and not because of the result of the round before.
        document.playlistItems()[1]->setPlaybackStatus(SoundClip::PlaybackOffline);
    }
    // While main, a file that goes missing is marked within one period.
    controller->windowDidBecomeMain();
    // Becoming main has just run a check that found the file and set the clip to stopped. The
    // change to offline that is waited for below therefore has to come from a later, periodic
    // check. The extra 1500 ms leave room for a slow machine.
    QFile::remove(present);
    QTRY_COMPARE_WITH_TIMEOUT(document.playlistItems()[1]->playbackStatus(), int(SoundClip::PlaybackOffline),
                              PlaylistWindowController::kOfflineCheckInterval + 1500);
}

TEST_F(PlaylistWindowTest, MenuAndRemoteActionsAreInvocableByName) {
    PlaylistDocument document;
    fillTestDocument(document, {10, 20});
    auto* controller = open(document);
    // Actions are looked up by their signature as text, and indexOfMethod gives -1 for a method
    // that is not a slot or marked as invokable. Renaming one of these, or changing its
    // parameters, would compile and still break whoever calls it by name.
    for (const char* name :
         {"now()", "randomize()", "showSearchView()", "findNextClip()", "findPreviousClip()", "addClips()",
          "selectNextItem()", "streamDeckPlay()", "streamDeckJump(QString)"})
        EXPECT_GE(controller->metaObject()->indexOfMethod(name), 0) << name;
    controller->now(); // nothing on air: only a console line
    EXPECT_FALSE(controller->autoFollowPlayback());
    // With nothing selected, next takes the first row. Previous then wraps from row 0 to the last
    // one, which is row 1 in a list of two.
    controller->selectNextItem();
    EXPECT_EQ(controller->playlistTableView()->selectedRows(), QList<int>{0});
    controller->selectPreviousItem();
    EXPECT_EQ(controller->playlistTableView()->selectedRows(), QList<int>{1});
    // Added clips go in at the selected row, here 1, and at the end of the list when nothing is
    // selected, here 2.
    EXPECT_EQ(controller->insertionIndexForAddedClips(), 1);
    controller->playlistTableView()->deselectAll();
    EXPECT_EQ(controller->insertionIndexForAddedClips(), 2);
    EXPECT_TRUE(controller->receiveMIDIEventForItemWithUniqueID("1003", 127));
    EXPECT_TRUE(document.loop());
    EXPECT_TRUE(controller->loopButton()->isChecked());
    EXPECT_FALSE(controller->receiveMIDIEventForItemWithUniqueID("2001", 127));
    // As the application's binding dispatch reaches it, with the loop button's feedback to the controllers.
    QStringList feedback;
    PlaylistWindowPlayback::setFeedbackSender([&](const QString& item, const QString& target, double value) {
        feedback << QStringLiteral("%1 %2 %3").arg(item, target).arg(value);
    });
    MIDIEvent note;
    note.messageType = MIDIEvent::NoteOn;
    note.parameter1 = 60;
    note.parameter2 = 100;
    // The earlier event switched loop on, so this press switches it off again: a press toggles and
    // does not set. The feedback carries the item ID, the document's ID and the new state, 0 for
    // off, so that a lamp on the controller can follow.
    EXPECT_TRUE(MIDIBindingDispatcher::deliverMIDIEvent(controller, note, "1003"));
    PlaylistWindowPlayback::setFeedbackSender({});
    EXPECT_FALSE(document.loop());
    EXPECT_EQ(feedback, QStringList{"1003 " + document.uniqueID() + " 0"});
    // A segmented control gives each of its segments its own ID, made of the control's ID, a colon
    // and the segment. A control that cannot be bound, like the A/B roll button, gives an empty
    // text.
    EXPECT_EQ(PlaylistWindowController::itemUniqueIDOfControl(
                  controller->window()->findChild<QWidget*>("playbackSegment2")),
              "1004:2");
    EXPECT_EQ(PlaylistWindowController::itemUniqueIDOfControl(controller->display()->fader()), "1006");
    EXPECT_EQ(PlaylistWindowController::itemUniqueIDOfControl(controller->abRollButton()), "");
    EXPECT_EQ(controller->loopButton()->contextMenuPolicy(), Qt::CustomContextMenu);
    // Binding indicators find each control by its item ID.
    EXPECT_EQ(controller->positionOfItemWithUniqueID("1004:2"),
              controller->window()->findChild<QWidget*>("playbackSegment2")->geometry());
    EXPECT_EQ(controller->positionOfItemWithUniqueID("1003"), controller->loopButton()->geometry());
    EXPECT_EQ(controller->controlWithItemUniqueID("1006"), controller->display()->fader());
    EXPECT_EQ(controller->controlWithItemUniqueID("1005"), controller->display()->duckButton());
    // Each ID is wrong in its own way: a segmented control without its segment, a segment out of
    // range, an unknown number, one part too many and a word. They all have to give an empty
    // rectangle, so that no indicator is drawn in a wrong place.
    for (const char* unknown : {"1004", "1004:7", "2001", "1003:1:2", "loop"})
        EXPECT_EQ(controller->positionOfItemWithUniqueID(unknown), QRect()) << unknown;

    // The add-clips panel opens on the window without blocking it, and filters through its proxy.
    controller->addClips();
    auto* panel = controller->window()->findChild<QFileDialog*>("addClipsPanel");
    ASSERT_NE(panel, nullptr);
    EXPECT_NE(qobject_cast<ClipFileProxyModel*>(panel->proxyModel()), nullptr);
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFiles);
    panel->reject();
}

TEST_F(PlaylistWindowTest, PlaybackStripShowsTheFaderDuckCountersAndStreaming) {
    PlaylistDocument document;
    fillTestDocument(document, {10, 20});
    document.setVolumeInDecibels(-6.0f);
    auto* controller = open(document);
    PlaylistWindowDisplay* display = controller->display();
    ASSERT_NE(display, nullptr);
    VolumeControlView* fader = display->fader();
    EXPECT_NEAR(fader->cursorPositionInDB(), -6.0, 1e-4);
    EXPECT_EQ(fader->tag(), 1006);
    // Under the fader, its level in whole dB; a click neither selects nor edits it.
    QLineEdit* level = display->docDBValueTextField();
    EXPECT_EQ(level->text(), "-6");
    // In an ordinary QLineEdit a double click takes the focus and selects a word, so this shows
    // that the field is for display. If it could hold the focus, keys meant for the window would
    // end up in it.
    QTest::mouseDClick(level, Qt::LeftButton);
    EXPECT_FALSE(level->hasFocus());
    EXPECT_TRUE(level->selectedText().isEmpty());
    // The counters sit on their rounded background.
    auto* background = display->findChild<CountersBackgroundView*>("counterBackgroundView");
    ASSERT_NE(background, nullptr);
    EXPECT_TRUE(background->isAncestorOf(display->remainingBigTextField()));
    EXPECT_TRUE(background->isAncestorOf(display->playlistProgressView()));

    // The operator's fader move is the document's volume; a MIDI move shows on the fader only.
    fader->setCursorAtLevelInDB(-3.0f);
    // The test sends the signal itself, as it stands for the operator's hand on the fader. It is
    // this signal that carries the level on to the document.
    emit fader->volumeDidChange();
    EXPECT_NEAR(document.volumeInDecibels(), -3.0, 1e-4);
    EXPECT_EQ(level->text(), "-3");
    EXPECT_TRUE(controller->receiveMIDIEventForItemWithUniqueID("1006", 100));
    // A MIDI value from 0 to 127 maps in a straight line to an amplitude from 0 to 2, so 100 gives
    // about 1.57, or roughly +3.9 dB. The document stays at -3, and the fader is put back there by
    // hand so that the duck below starts from a known level.
    EXPECT_NEAR(fader->cursorPositionAmplitudeRatio(), 100.0 / 127 * 2, 1e-4);
    EXPECT_NEAR(document.volumeInDecibels(), -3.0, 1e-4);
    fader->setCursorAtLevelInDB(-3.0f);

    // Duck lowers the fader by the ducking level and the button shows it; unduck brings it back.
    display->duckButton()->click();
    EXPECT_TRUE(display->duckButton()->isChecked());
    // The duck takes off 6.02 dB, which is half the amplitude: -3 - 6.02 = -9.02, shown as -9.
    // Unducking has to return to the operator's -3 and not to 0 dB.
    EXPECT_NEAR(fader->cursorPositionInDB(), -9.02, 0.01);
    EXPECT_EQ(level->text(), "-9");
    QTest::qWait(1100); // past the duck fade, so that the unduck is not a second push
    display->duckButton()->click();
    EXPECT_FALSE(display->duckButton()->isChecked());
    EXPECT_NEAR(fader->cursorPositionInDB(), -3.0, 0.01);

    // The figures fit the two clips of 10 and 20 s, four seconds into the first: 6 s are left of
    // it, 26 s of the list, and the ratio is 4 / 10. The values differ between clip and list, so
    // that a mixed-up field would show.
    PlaylistPlaybackView::Counters counters;
    counters.itemElapsed = 4;
    counters.itemRemaining = 6;
    counters.playlistElapsed = 4;
    counters.playlistRemaining = 26;
    counters.clipRatio = 0.4;
    counters.bigElapsed = 4;
    counters.bigRemaining = 26;
    display->showCounters(counters);
    EXPECT_EQ(display->itemRemainingTextField()->text(), SoundClip::stringWithSeconds(6));
    EXPECT_EQ(display->playlistRemainingTextField()->text(), SoundClip::stringWithSeconds(26));
    EXPECT_DOUBLE_EQ(display->clipProgressView()->doubleValue(), 0.4);
    EXPECT_DOUBLE_EQ(display->remainingBigTextField()->doubleValue(), 26);
    // The meters are moved off their minimum first, otherwise the check that the reset brings them
    // back down would pass without a reset.
    display->setMeters(-12, -10);
    display->resetCounters();
    EXPECT_EQ(display->itemRemainingTextField()->text(), SoundClip::stringWithSeconds(0));
    EXPECT_DOUBLE_EQ(display->clipProgressView()->doubleValue(), 0);
    EXPECT_FLOAT_EQ(fader->leftVuMeterValueInDB(), VolumeControlView::MinimumDecibels);

    PlaylistWindowController::streamingStateChangedForOutput("C", true); // another output
    EXPECT_FALSE(display->statusIndicatorView()->isVisible());
    // The ID is read from the document and not written out, since opening the window may have
    // replaced it with a default output.
    PlaylistWindowController::streamingStateChangedForOutput(document.configuredOutputUniqueID(), true);
    EXPECT_TRUE(display->statusIndicatorView()->isVisible());
    EXPECT_TRUE(display->statusIndicatorView()->isPulsing());
    EXPECT_EQ(display->statusIndicatorView()->status(), StatusIndicatorView::Red);
    PlaylistWindowController::streamingStateChangedForOutput(document.configuredOutputUniqueID(), false);
    EXPECT_FALSE(display->statusIndicatorView()->isVisible());
    EXPECT_FALSE(display->statusIndicatorView()->isPulsing());

    // The output's microphone, whoever opened it, shows on the window of a playlist on that output.
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post("microphoneVolumeDidChange", QVariantMap{{"Volume", 1.0}, {"OutputUniqueID", "C"}});
    EXPECT_FALSE(display->microphoneButton()->isChecked());
    center.post("microphoneVolumeDidChange",
                QVariantMap{{"Volume", 1.0}, {"OutputUniqueID", document.configuredOutputUniqueID()}});
    EXPECT_TRUE(display->microphoneButton()->isChecked());

    // The big remaining counter's menu chooses what it counts, through the preferences.
    QMenu* menu = display->remainingBigTextField()->menuForEvent();
    ASSERT_NE(menu, nullptr);
    menu->actions().at(0)->trigger();
    EXPECT_TRUE(UserDefaults::sharedUserDefaults().boolForKey("showPlaylistRemaining"));
    // The menu is asked for again, because the tick has to reflect the preference as it is now.
    // The two entries exclude each other: the first sets the preference and the second clears it.
    EXPECT_TRUE(display->remainingBigTextField()->menuForEvent()->actions().at(0)->isChecked());
    menu->actions().at(1)->trigger();
    EXPECT_FALSE(UserDefaults::sharedUserDefaults().boolForKey("showPlaylistRemaining"));

    // The counter's formatter is enabled while the window is main and disabled when it stops being
    // so, which lets the operator see which window has the controls.
    controller->windowDidBecomeMain();
    EXPECT_TRUE(display->elapsedBigTextField()->formatter()->isEnabled());
    controller->windowDidResignMain();
    EXPECT_FALSE(display->elapsedBigTextField()->formatter()->isEnabled());
}

TEST_F(PlaylistWindowTest, TouchBarStripFollowsTheWindowAndDrivesItsPlayback) {
    PlaylistDocument document;
    fillTestDocument(document, {10, 20});
    document.setChain(true);
    document.setAutoChain(false);
    document.setLoop(false);
    auto* controller = open(document);
    PlaylistTouchBar* bar = controller->touchBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->strip()->isVisible()) << "hidden until the View menu shows it";
    bar->strip()->toggleAction()->trigger();
    EXPECT_TRUE(bar->strip()->isVisible());

    const QString prefix = PlaylistTouchBar::ItemPrefix;
    // The list of default items contains empty identifiers, which stand for no control and are
    // skipped. Each of the others has to produce a widget, so an identifier added to the list
    // without one is caught here.
    for (const QString& identifier : PlaylistTouchBar::defaultItemIdentifiers())
        if (!identifier.isEmpty())
            EXPECT_NE(bar->itemForIdentifier(identifier), nullptr) << identifier.toStdString();
    // The lookup needs the full identifier: an unknown name behind the right prefix gives null,
    // and so does a known name without the prefix. Callers therefore have to check the result.
    EXPECT_EQ(bar->itemForIdentifier(prefix + "recordButtonItem"), nullptr);
    EXPECT_EQ(bar->itemForIdentifier("chainModeButtonItem"), nullptr);

    auto* chain = qobject_cast<QAbstractButton*>(bar->itemForIdentifier(prefix + "chainModeButtonItem"));
    auto* autoChain =
        qobject_cast<QAbstractButton*>(bar->itemForIdentifier(prefix + "autoChainModeButtonItem"));
    auto* duck = qobject_cast<QAbstractButton*>(bar->itemForIdentifier(prefix + "duckButtonItem"));
    ASSERT_TRUE(chain && autoChain && duck);
    EXPECT_TRUE(chain->isChecked());
    // Auto-chain on from the strip brings chain along, on the window's buttons too.
    autoChain->click();
    EXPECT_TRUE(document.autoChain());
    EXPECT_TRUE(controller->autoChainButton()->isChecked());
    chain->click();
    EXPECT_FALSE(document.chain());
    EXPECT_FALSE(autoChain->isChecked());
    // The window's duck shows on the strip's duck, and the strip's duck on the window.
    controller->display()->duckButton()->click();
    EXPECT_TRUE(duck->isChecked());
    // Waits until the duck's fade is over, so that the click on the strip counts as an unduck and
    // not as a second push during the fade.
    QTest::qWait(1100);
    duck->click();
    EXPECT_FALSE(controller->display()->duckButton()->isChecked());
    // The transport on the strip is the window's transport: Play starts the selected row's clip.
    auto* stop =
        bar->itemForIdentifier(prefix + "playbackControlsItem")->findChild<QAbstractButton*>("segment1");
    ASSERT_NE(stop, nullptr);
    stop->click();
    // Nothing is playing here, and the request is recorded all the same. This shows that the
    // strip's button reaches the window's own playback object without needing any sound output.
    EXPECT_TRUE(controller->playback()->mustStop());
    EXPECT_EQ(controller->playback()->lastPlaybackRequest(), PlaylistPlayback::StopRequest);
}

TEST_F(PlaylistWindowTest, ASheetOfTheWindowDoesNotEndItsBeingMain) {
    PlaylistDocument document;
    fillTestDocument(document, {10});
    auto* controller = open(document);
    QWidget* window = controller->window();
    QApplication::setActiveWindow(window);
    QTRY_VERIFY_WITH_TIMEOUT(controller->isMainWindow(), 2000);
    EXPECT_TRUE(controller->offlineCheckRunning());
    // The dialog has the window as its parent, and that is what makes it a sheet of the window.
    // The plain widget further down has no parent, so activating it does take the main state away
    // and stops the offline check.
    QDialog sheet(window);
    sheet.show();
    QApplication::setActiveWindow(&sheet);
    // The state should stay as it is, so there is no change to poll for. The pause gives a resign
    // that was wrongly scheduled the time to arrive before the check.
    QTest::qWait(100);
    EXPECT_TRUE(controller->isMainWindow());
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    QTRY_VERIFY_WITH_TIMEOUT(!controller->isMainWindow(), 2000);
    EXPECT_FALSE(controller->offlineCheckRunning());
}
