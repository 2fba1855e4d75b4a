// The playlist window as an operator meets it: a shown window on a real (null) output, keys sent to the
// focused control, menus triggered as a person does.
#include "PlaylistOnNullOutputFixture.h"

#include "audio/AUOutputController.h"
#include "audio/AUSoundPlayer.h"
#include "audio/AudioDevicesController.h"
#include "core/UserDefaults.h"
#include "platform/audio/AudioFaultInjector.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/VirtualAudioBackend.h"
#include "playlist/ClipPasteboard.h"
#include "playlist/PlaylistApplicationHost.h"
#include "playlist/PlaylistPlayback.h"
#include "playlist/PlaylistTableCellView.h"
#include "playlist/PlaylistWindowController.h"
#include "playlist/PlaylistWindowDisplay.h"
#include "playlist/PlaylistWindowEditing.h"
#include "ui/PlaybackProgressView.h"
#include "ui/StatusIndicatorView.h"
#include "ui/VolumeControlView.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDrag>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace audiofixtures;

namespace {

constexpr const char* kDevice = "Virtual:PlaylistInUse";

void waitUntil(const std::function<bool()>& condition, int milliseconds = 3000) {
    const QDeadlineTimer deadline(milliseconds);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class PlaylistWindowInUseTest : public PlaylistOnNullOutputFixture {
protected:
    void SetUp() override {
        setUpPlaylist(kDevice, {20.0, 20.0, 20.0});
        document.makeWindowControllers();
        controller = document.windowController();
        controller->window()->resize(700, 600);
        controller->showWindow();
        controller->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    }

    // A click on the row, as the operator gives it.
    void clickRow(int row) {
        RowTableView* table = controller->playlistTableView();
        const QRect rect = table->rectOfRow(row).translated(0, -table->visibleRect().y());
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, rect.center().y()));
    }
    // The window active again (a pop-up menu took it) and the table focused, as a click does.
    void focusTable() {
        controller->window()->activateWindow();
        QTest::qWaitForWindowActive(controller->window());
        controller->playlistTableView()->setFocus(Qt::MouseFocusReason);
    }
    // A key as the keyboard gives it: to whatever control has the focus.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, Qt::Key(key), modifiers);
    }
    int playingRow() const { return controller->indexOfCurrentlyPlayingClip(); }
    bool anyPlayerPlaying() const {
        for (const auto& player : output->soundPlayers())
            if (player->isPlaying())
                return true;
        return false;
    }
};

} // namespace

// After a click on a row the table has the focus; every key of the window's key table still reaches the
// window, and the same holds with the focus on a button of the window.
TEST_F(PlaylistWindowInUseTest, WindowKeysWorkWhicheverControlHasTheFocus) {
    clickRow(0);
    ASSERT_EQ(QApplication::focusWidget(), controller->playlistTableView());

    press(Qt::Key_Space);
    waitUntil([&] { return playingRow() == 0; });
    ASSERT_EQ(playingRow(), 0);
    press(Qt::Key_Right, Qt::ControlModifier);
    waitUntil([&] { return playingRow() == 1; });
    EXPECT_EQ(playingRow(), 1) << "play next";
    press(Qt::Key_Left, Qt::ControlModifier);
    waitUntil([&] { return playingRow() == 0; });
    EXPECT_EQ(playingRow(), 0) << "play previous";
    QTest::qWait(300); // a player paused at its very start has no position to resume from
    press(Qt::Key_P);
    waitUntil([&] { return !anyPlayerPlaying(); });
    EXPECT_FALSE(anyPlayerPlaying()) << "pause";
    press(Qt::Key_Space);
    waitUntil([&] { return anyPlayerPlaying(); });
    EXPECT_TRUE(anyPlayerPlaying()) << "space resumes";

    // The focus on a button of the window: Space is the window's, not the button's.
    QAbstractButton* duck = controller->display()->duckButton();
    duck->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), duck);
    press(Qt::Key_Space);
    waitUntil([&] { return !anyPlayerPlaying(); });
    EXPECT_FALSE(anyPlayerPlaying()) << "space pauses";
    EXPECT_FALSE(duck->isChecked());
    press(Qt::Key_K);
    waitUntil([&] { return controller->playback()->playbackInstances().isEmpty(); }, 5000);
    EXPECT_TRUE(controller->playback()->playbackInstances().isEmpty()) << "stop";

    // The point keys with the pointer over no waveform mark the document edited.
    for (int key : {Qt::Key_I, Qt::Key_N, Qt::Key_O}) {
        document.updateChangeCount(platform::Document::ChangeType::Cleared);
        focusTable();
        press(key);
        EXPECT_TRUE(document.isDocumentEdited()) << key;
    }

    clickRow(1);
    // The output menu last: the pop-up keeps the activation here once shown.
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::function<bool()> done;
        const char* what;
    };
    const bool loop = document.loop();
    const bool chain = document.chain();
    const Case cases[] = {
        {Qt::Key_L, Qt::AltModifier, [&] { return document.loop() != loop; }, "loop"},
        {Qt::Key_C, Qt::AltModifier, [&] { return document.chain() != chain; }, "chain"},
        {Qt::Key_I, Qt::ControlModifier, [&] { return document.playlistItems()[1]->waveformDisplayed(); },
         "waveforms"},
        {Qt::Key_D, Qt::NoModifier, [&] { return duck->isChecked(); }, "duck"},
        {Qt::Key_A, Qt::AltModifier,
         [&] {
             auto* panel = controller->window()->findChild<QFileDialog*>("addClipsPanel");
             return panel && panel->isVisible();
         },
         "add clips"},
        {Qt::Key_Return, Qt::AltModifier,
         [&] { return controller->configuredOutputPopUpButton()->view()->isVisible(); }, "output menu"},
    };
    for (const Case& c : cases) {
        focusTable();
        ASSERT_EQ(QApplication::focusWidget(), controller->playlistTableView()) << c.what;
        press(c.key, c.modifiers);
        waitUntil(c.done, 1000);
        EXPECT_TRUE(c.done()) << c.what;
        if (auto* popup = controller->configuredOutputPopUpButton(); popup->view()->isVisible())
            popup->hidePopup();
        waitUntil([] { return !QApplication::activePopupWidget(); }, 1000);
        if (auto* panel = controller->window()->findChild<QFileDialog*>("addClipsPanel"))
            panel->reject();
        QCoreApplication::processEvents();
    }
}

// A point typed into a row's field is a change of the document: closing it would ask about saving.
TEST_F(PlaylistWindowInUseTest, TypedPointsMarkTheDocumentEdited) {
    // Rows show the fields of the points a clip has.
    document.playlistItems()[1]->setHasInPoint(true);
    document.playlistItems()[1]->setInPointInSeconds(1.0);
    document.playlistItems()[1]->setHasOutPoint(true);
    document.playlistItems()[1]->setOutPointInSeconds(18.0);
    controller->reloadTimeInfos();
    document.updateChangeCount(platform::Document::ChangeType::Cleared);
    for (const char* name : {"inPointTextField", "outPointTextField"}) {
        auto* row = controller->cellAtRow(1);
        ASSERT_NE(row, nullptr);
        auto* field = row->findChild<QLineEdit*>(name);
        ASSERT_NE(field, nullptr);
        QTest::mouseClick(field, Qt::LeftButton);
        ASSERT_EQ(QApplication::focusWidget(), field);
        field->selectAll();
        QTest::keyClicks(QApplication::focusWidget(),
                         name == QStringLiteral("inPointTextField") ? "2.0" : "15.0");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_TRUE(document.isDocumentEdited()) << name;
        document.updateChangeCount(platform::Document::ChangeType::Cleared);
    }
    const auto clip = document.playlistItems()[1];
    EXPECT_TRUE(clip->hasInPoint());
    EXPECT_DOUBLE_EQ(clip->inPointInSeconds(), 2.0);
    EXPECT_DOUBLE_EQ(clip->outPointInSeconds(), 15.0);
    // The rows below start earlier by what the clip lost, at once.
    EXPECT_DOUBLE_EQ(document.playlistItems()[2]->relativeStartTimeInSeconds(), 20.0 + 13.0);
    EXPECT_EQ(controller->cellAtRow(2)->startTimeText(), SoundClip::stringWithSeconds(33.0));
}

// A point being typed into a row stays as typed while the window shows its times again for something that
// happens meanwhile (a clip started from the keypad, chain turned on from it), and is the clip's once its
// edit ends.
TEST_F(PlaylistWindowInUseTest, APointBeingTypedStaysThroughTheWindowsRefreshes) {
    const auto clip = document.playlistItems()[1];
    const struct {
        const char* happens;
        std::function<void()> run;
    } refreshes[] = {{"a clip started from the keypad", [&] { controller->streamDeckPlay(); }},
                     {"chain turned from the keypad", [&] { controller->streamDeckChainMode(); }}};
    const struct {
        const char* field;
        const char* typed;
        std::function<double()> held;
        double taken;
    } points[] = {{"inPointTextField", "2.5", [&] { return clip->inPointInSeconds(); }, 2.5},
                  {"outPointTextField", "15.5", [&] { return clip->outPointInSeconds(); }, 15.5}};
    for (const auto& refresh : refreshes)
        for (const auto& point : points) {
            SCOPED_TRACE(std::string(point.field) + " while " + refresh.happens);
            clip->setHasInPoint(true);
            clip->setInPointInSeconds(1.0);
            clip->setHasOutPoint(true);
            clip->setOutPointInSeconds(18.0);
            controller->reloadTimeInfos();
            auto* field = controller->cellAtRow(1)->findChild<QLineEdit*>(point.field);
            ASSERT_NE(field, nullptr);
            QTest::mouseClick(field, Qt::LeftButton);
            ASSERT_EQ(QApplication::focusWidget(), field);
            field->selectAll();
            QTest::keyClicks(field, point.typed);
            refresh.run();
            QCoreApplication::processEvents();
            EXPECT_EQ(QApplication::focusWidget(), field) << "the edit is open";
            EXPECT_EQ(field->text(), point.typed);
            QTest::keyClick(field, Qt::Key_Return);
            EXPECT_DOUBLE_EQ(point.held(), point.taken);
            controller->streamDeckStop();
            waitUntil([&] { return !anyPlayerPlaying(); });
        }
}

// The duck lowers the fader but not the volume the document stores, also when a stop leaves the fader
// down; the operator's own fader move is stored.
TEST_F(PlaylistWindowInUseTest, DuckMovesTheFaderButNotTheSavedVolume) {
    VolumeControlView* fader = controller->display()->fader();
    fader->setCursorAtLevelInDB(-3.0f);
    emit fader->volumeDidChange();
    ASSERT_NEAR(document.volumeInDecibels(), -3.0, 1e-4);
    const QUrl url = QUrl::fromLocalFile(home.filePath("Ducked.ombrelplaylist"));
    const auto savedVolume = [&] {
        QString error;
        EXPECT_TRUE(document.saveToURL(url, &error)) << error.toStdString();
        PlaylistDocument reopened;
        EXPECT_TRUE(reopened.readFromURL(url, PlaylistDocument::fileType(), &error)) << error.toStdString();
        return reopened.volumeInDecibels();
    };

    clickRow(0);
    press(Qt::Key_Space);
    waitUntil([&] { return playingRow() == 0; });
    controller->display()->duckButton()->click();
    ASSERT_TRUE(controller->display()->duckButton()->isChecked());
    EXPECT_LT(fader->cursorPositionInDB(), -8.0);
    EXPECT_NEAR(savedVolume(), -3.0, 1e-4) << "saved while ducked";
    press(Qt::Key_K);
    waitUntil([&] { return controller->playback()->playbackInstances().isEmpty(); }, 5000);
    EXPECT_NEAR(savedVolume(), -3.0, 1e-4) << "saved after a stop";

    fader->setCursorAtLevelInDB(-12.0f);
    emit fader->volumeDidChange();
    EXPECT_NEAR(savedVolume(), -12.0, 1e-4);
}

// Rows dragged out of the table are offered to other programs as a copy (or link), never as a move; a
// drop back into the table still moves the row.
TEST_F(PlaylistWindowInUseTest, DraggedRowsAreNeverOfferedAsAMove) {
    RowTableView* table = controller->playlistTableView();
    clickRow(1);
    const QPoint start(10, table->rectOfRow(1).center().y() - table->visibleRect().y());
    QTest::mousePress(table->viewport(), Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(table->viewport(), start + QPoint(0, 3 * QApplication::startDragDistance()));
    // The drag ends at once here (no pointer to follow); its object stays until the next deferred delete.
    // The application's, the table its source.
    auto* drag = qApp->findChild<QDrag*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(drag->source(), table);
    const Qt::DropActions offered = drag->supportedActions();
    const Qt::DropAction preferred = drag->defaultAction();
    QTest::mouseRelease(table->viewport(), Qt::LeftButton, Qt::NoModifier, start);
    EXPECT_TRUE(offered & Qt::CopyAction);
    EXPECT_FALSE(offered & Qt::MoveAction);
    EXPECT_NE(preferred, Qt::MoveAction);
    EXPECT_EQ(document.playlistItems().size(), 3) << "a cancelled drag removes nothing";

    // Dropped back between rows 2 and 3 with the actions the drag offers, the row moves.
    QMimeData* dragged = nullptr;
    ASSERT_TRUE(controller->editing()->copyRows({1}, &dragged));
    const QPoint below(10, table->rectOfRow(2).bottom() - table->visibleRect().y() - 2);
    QDragEnterEvent enter(below, offered, dragged, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(below, offered, dragged, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &drop);
    delete dragged;
    EXPECT_EQ(document.playlistItems().size(), 3);
    EXPECT_EQ(document.playlistItems().last()->title(), "Tone 2");
}

// A double-click starts the row's clip, keeps it in view and follows it; its intro empties the intro bar.
TEST_F(PlaylistWindowInUseTest, DoubleClickFollowsTheClipAndTheIntroBarCountsDown) {
    document.playlistItems()[2]->setIntroDurationInSeconds(4.0);
    RowTableView* table = controller->playlistTableView();
    const QPoint point(10, table->rectOfRow(2).center().y() - table->visibleRect().y());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    waitUntil([&] { return playingRow() == 2; });
    ASSERT_EQ(playingRow(), 2);
    EXPECT_TRUE(controller->autoFollowPlayback());

    PlaybackProgressView* intro = controller->display()->introProgressView();
    waitUntil([&] { return intro->doubleValue() > 0.0; });
    const double first = intro->doubleValue();
    EXPECT_GT(first, 0.5);
    EXPECT_LE(first, 1.0);
    QTest::qWait(600);
    EXPECT_LT(intro->doubleValue(), first) << "the bar empties as the intro runs out";
    EXPECT_GT(intro->doubleValue(), 0.0);
}

// Edits above the selected clip leave it the one that Alt+Space plays and Delete removes; no undo or redo
// takes a playing clip off the list, as Delete does not.
TEST_F(PlaylistWindowInUseTest, TheSelectedClipIsTheOnePlayedAndRemovedAndUndoSparesTheClipOnAir) {
    // Clips by themselves: the analysis gives them the titles of their files.
    const auto rowOf = [&](const SoundClipPtr& clip) { return int(document.playlistItems().indexOf(clip)); };
    const auto onAir = [&]() -> SoundClipPtr {
        const int row = playingRow();
        if (row < 0 || document.playlistItems()[row]->playbackStatus() != SoundClip::PlaybackPlaying)
            return nullptr;
        return document.playlistItems()[row];
    };
    const auto stop = [&] {
        focusTable();
        press(Qt::Key_K);
        waitUntil([&] { return controller->playback()->playbackInstances().isEmpty(); }, 5000);
        ASSERT_TRUE(controller->playback()->playbackInstances().isEmpty());
    };
    // A clip of another window dropped at the top; the clip that arrived.
    const auto dropAbove = [&]() -> SoundClipPtr {
        std::unique_ptr<QMimeData> data(
            ClipPasteboard::mimeDataForClips({document.playlistItems()[0]}, "OmbrelPresetDocument"));
        EXPECT_TRUE(controller->editing()->acceptDrop(data.get(), 0, false));
        return document.playlistItems()[0];
    };
    const SoundClipPtr second = document.playlistItems()[1];
    const SoundClipPtr third = document.playlistItems()[2];

    clickRow(1);
    const SoundClipPtr dropped = dropAbove();
    press(Qt::Key_Space, Qt::AltModifier);
    waitUntil([&] { return onAir() != nullptr; });
    EXPECT_EQ(onAir(), second) << "Alt+Space plays the selected clip";
    press(Qt::Key_Delete);
    EXPECT_NE(rowOf(second), -1) << "a playing clip is not deleted";

    // The dropped clip on air: undoing its drop would take it off the list.
    controller->doubleClick(rowOf(dropped));
    waitUntil([&] { return onAir() == dropped; });
    ASSERT_EQ(onAir(), dropped);
    focusTable();
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(rowOf(dropped), -1) << "the undo of its drop is refused";
    EXPECT_EQ(onAir(), dropped);
    stop();
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(rowOf(dropped), -1) << "stopped, the drop is undone";

    // A deleted clip, brought back and played: redoing its delete is refused.
    clickRow(rowOf(third));
    press(Qt::Key_Delete);
    ASSERT_EQ(rowOf(third), -1);
    press(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_NE(rowOf(third), -1);
    controller->doubleClick(rowOf(third));
    waitUntil([&] { return onAir() == third; });
    ASSERT_EQ(onAir(), third);
    focusTable();
    press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_NE(rowOf(third), -1) << "the redo of its delete is refused";
    stop();
    press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(rowOf(third), -1) << "stopped, the delete is redone";

    // Delete removes the selected clip after another drop above it.
    clickRow(rowOf(second));
    dropAbove();
    focusTable();
    press(Qt::Key_Delete);
    EXPECT_EQ(rowOf(second), -1) << "Delete removes the selected clip";
    EXPECT_EQ(document.playlistItems().size(), 2);
}

// A held key acts once per press: the repeats of Space and "d" change nothing, while the table's arrows
// go on moving the selection.
TEST_F(PlaylistWindowInUseTest, HeldKeysActOncePerPress) {
    clickRow(0);
    const auto hold = [&](int key, const QString& text) {
        QWidget* focused = QApplication::focusWidget();
        for (int n = 0; n < 10; ++n) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text, n > 0);
            QApplication::sendEvent(focused, &press);
        }
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(focused, &release);
    };
    hold(Qt::Key_Space, " ");
    waitUntil([&] { return anyPlayerPlaying(); });
    QTest::qWait(200);
    EXPECT_TRUE(anyPlayerPlaying()) << "a held Space starts once and stays playing";
    EXPECT_EQ(controller->playback()->playbackInstances().size(), 1);
    hold(Qt::Key_D, "d");
    EXPECT_TRUE(controller->display()->duckButton()->isChecked()) << "a held d ducks once";
    hold(Qt::Key_Down, {});
    EXPECT_EQ(controller->playlistTableView()->selectedRows(), QList<int>{2}) << "arrows repeat";
}

// A device that fails but stays listed: while the output is down the window's lamp says it is not running
// and the row on air shows its clip held, not green; the clip stays on its player. When the output starts
// again on its own (and has played a second) the window shows it playing and the clip carries on from where
// it was held.
TEST_F(PlaylistWindowInUseTest, AFailedOutputShowsNotRunningUntilItStartsAgainOnItsOwn) {
    RowTableView* table = controller->playlistTableView();
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                       QPoint(10, table->rectOfRow(0).center().y() - table->visibleRect().y()));
    waitUntil([&] { return playingRow() == 0; });
    ASSERT_EQ(playingRow(), 0);
    clickRow(1); // the row on air shows its own contour, not the selection's
    // Rows may be drawn by other cells after a reload: the one of row 0 is asked for each time.
    const auto onAir = [&] { return controller->cellAtRow(0); };
    StatusIndicatorView* lamp = controller->display()->statusIndicatorView();
    waitUntil([&] { return onAir() && onAir()->badgeImageName() == "Playing"; });
    ASSERT_NE(onAir(), nullptr);
    EXPECT_EQ(onAir()->badgeImageName(), "Playing");
    EXPECT_TRUE(lamp->isHidden());

    platform::AudioFaultInjector::failNext("DeviceIO:Output", -5);
    waitUntil([&] { return !output->isRunning() && !lamp->isHidden(); });
    ASSERT_TRUE(output->outputDeviceHasFailed());
    EXPECT_FALSE(lamp->isHidden());
    EXPECT_EQ(lamp->status(), StatusIndicatorView::Orange);
    EXPECT_FALSE(lamp->isPulsing());
    EXPECT_EQ(onAir()->badgeImageName(), "Paused");
    EXPECT_EQ(onAir()->contour(), PlaylistRowAppearance::Contour::Red);
    EXPECT_EQ(document.playlistItems()[0]->playbackStatus(), SoundClip::PlaybackPlaying)
        << "the window's transport still has its clip on air";
    const double held = controller->playback()->currentPlayerPosition();

    waitUntil([&] { return output->isRunning() && lamp->isHidden(); },
              (AUOutputController::kRestartIntervalSeconds + 3) * 1000);
    ASSERT_TRUE(output->isRunning());
    EXPECT_LT(controller->playback()->currentPlayerPosition(), held + DeviceRestarter::kSecondsToBeBack + 0.5)
        << "the clip did not run on unheard while the output was down";
    EXPECT_TRUE(lamp->isHidden());
    EXPECT_EQ(onAir()->badgeImageName(), "Playing");
    EXPECT_EQ(onAir()->contour(), PlaylistRowAppearance::Contour::Green);
    waitUntil([&] { return controller->playback()->currentPlayerPosition() > held + 0.3; });
    EXPECT_GT(controller->playback()->currentPlayerPosition(), held + 0.3) << "the clip carries on";
    EXPECT_EQ(playingRow(), 0);
}
