// The playlist window's controls and displays as an operator meets them: a shown window playing on a real
// (null) output, the real add-clips panel answered through its name field, the search bar, the waveform
// keys with the pointer over a row's waveform, and what the rows and information lines show afterwards.
#include "PlaylistOnNullOutputFixture.h"

#include "audio/AUOutputController.h"
#include "audio/AudioDevicesController.h"
#include "audio/PrelistenController.h"
#include "clips/WaveformData.h"
#include "clips/WaveformView.h"
#include "core/UserDefaults.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/VirtualAudioBackend.h"
#include "playlist/ClipWaveformPanel.h"
#include "playlist/PlaylistApplicationHost.h"
#include "playlist/PlaylistPlayback.h"
#include "playlist/PlaylistTableCellView.h"
#include "playlist/PlaylistWindowController.h"
#include "playlist/PlaylistWindowEditing.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>

#include <gtest/gtest.h>

using namespace audiofixtures;

namespace {

constexpr const char* kDevice = "Virtual:PlaylistControls";
constexpr double kLengths[] = {6.0, 8.0, 10.0};

bool waitUntil(const std::function<bool()>& condition, int milliseconds = 5000) {
    const QDeadlineTimer deadline(milliseconds);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

class PlaylistWindowControlsTest : public PlaylistOnNullOutputFixture {
protected:
    void SetUp() override {
        setUpPlaylist(kDevice, {kLengths[0], kLengths[1], kLengths[2]});
        for (int n = 0; n < 3; ++n)
            document.playlistItems()[n]->setDisplayName(QStringLiteral("tone%1").arg(n));
    }
    // The window shown and active, as the operator finds it.
    void open() {
        document.makeWindowControllers();
        controller = document.windowController();
        controller->window()->resize(760, 640);
        controller->showWindow();
        controller->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    }
    RowTableView* table() const { return controller->playlistTableView(); }
    QPoint centreOfRow(int row) const {
        return {10, table()->rectOfRow(row).center().y() - table()->visibleRect().y()};
    }
    void clickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, modifiers, centreOfRow(row));
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, Qt::Key(key), modifiers);
    }
    QString expectedSelectionLine() const {
        double seconds = 0;
        const QList<SoundClipPtr> clips = controller->selectedClips();
        for (const SoundClipPtr& clip : clips)
            seconds += clip->durationInSeconds();
        return PlaylistWindowController::selectionInfoLine(SoundClip::stringWithSeconds(seconds),
                                                           clips.size());
    }
    QString expectedPlaylistLine() const {
        return PlaylistWindowController::playlistInfoLine(document.totalDurationAsString(),
                                                          document.playlistItems().size());
    }
    // Every clip has a waveform and is analysed, so that its row can open and scroll its waveform.
    void analyseClips() {
        waveform = std::make_shared<WaveformData>(1000, 10.0);
        for (uint64_t i = 0; i < 1000; ++i)
            waveform->setPointValue(0.5f, i);
        PlaylistDocument::setWaveformLookup([this](const QString&) { return waveform; });
        for (const SoundClipPtr& clip : document.playlistItems()) {
            clip->setMediaItemUniqueID(QStringLiteral("WAVE-") + clip->displayName());
            clip->setIsComplete(true);
        }
    }

    // The third clip made 100 s long and its row's waveform opened from the keyboard.
    PlaylistTableCellView* openTheWaveformOfA100SecondClip() {
        analyseClips();
        document.playlistItems()[2]->setMediaDurationInSeconds(100.0);
        document.playlistItems()[2]->setDurationInSeconds(100.0);
        open();
        clickRow(2);
        press(Qt::Key_I, Qt::ControlModifier);
        return controller->cellAtRow(2);
    }

    WaveformDataPtr waveform;
};

} // namespace

// Alt+A opens the panel; the files named in it and confirmed with Return are added at the selected row,
// and a panel closed with Escape adds nothing.
TEST_F(PlaylistWindowControlsTest, AddClipsPanelAddsTheFilesChosenInIt) {
    for (const char* name : {"added-a.wav", "added-b.wav"})
        ASSERT_TRUE(writeWav(home.filePath(name), 48000, 1, 48000, sine(440, 48000, 0.2f), true));
    open();
    struct Case {
        const char* what;
        bool accept;
        int rows;
    };
    for (const Case& c : {Case{"Escape", false, 3}, Case{"Return", true, 5}}) {
        SCOPED_TRACE(c.what);
        clickRow(1);
        ASSERT_EQ(QApplication::focusWidget(), table());
        press(Qt::Key_A, Qt::AltModifier);
        // The panel up now: a closed one stays a child until its deferred deletion.
        const auto panel = [&]() -> QFileDialog* {
            for (auto* dialog :
                 controller->window()->findChildren<QFileDialog*>(QStringLiteral("addClipsPanel")))
                if (dialog->isVisible())
                    return dialog;
            return nullptr;
        };
        ASSERT_TRUE(waitUntil([&] { return panel() != nullptr; }));
        // Answered as a person does, again while it stays up: the panel may take the first keys while it
        // is still coming up. A panel that will not close fails the test rather than stalling it.
        QElapsedTimer answering;
        answering.start();
        while (panel() && answering.elapsed() < 20000) {
            QWidget* target = panel()->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(target, nullptr);
            if (c.accept) {
                static_cast<QLineEdit*>(target)->setText(
                    QStringLiteral("\"%1\" \"%2\"")
                        .arg(home.filePath("added-a.wav"), home.filePath("added-b.wav")));
                QTest::keyClick(target, Qt::Key_Return);
            } else {
                QTest::keyClick(target, Qt::Key_Escape);
            }
            waitUntil([&] { return !panel(); }, 500);
        }
        ASSERT_EQ(panel(), nullptr) << "the panel closes";
        waitUntil([&] { return document.playlistItems().size() == c.rows; });
        ASSERT_EQ(document.playlistItems().size(), c.rows);
        EXPECT_EQ(table()->numberOfRows(), c.rows);
    }
    EXPECT_EQ(QFileInfo(document.playlistItems()[1]->mediaFilePath()).fileName(), "added-a.wav");
    EXPECT_EQ(QFileInfo(document.playlistItems()[2]->mediaFilePath()).fileName(), "added-b.wav");
    EXPECT_EQ(document.playlistItems()[3]->title(), "Tone 2");
}

// The match count, Find Next and Find Previous all find a clip by its title, album, artist or file name.
TEST_F(PlaylistWindowControlsTest, SearchCountsAndFindsBothWaysByOneRule) {
    document.playlistItems()[0]->setArtist("Short Wave Band");
    document.playlistItems()[2]->setTitle("Short");
    open();
    auto* field = controller->window()->findChild<QLineEdit*>(QStringLiteral("searchField"));
    const QList<QLabel*> label =
        controller->window()->findChild<QWidget*>(QStringLiteral("searchView"))->findChildren<QLabel*>();
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(label.size(), 1);
    controller->showSearchView();
    QTest::keyClicks(field, "short");
    EXPECT_EQ(label[0]->text(), "2 matches");
    EXPECT_EQ(table()->selectedRows(), QList<int>{0}) << "the artist matches";
    controller->findNextClip();
    EXPECT_EQ(table()->selectedRows(), QList<int>{2}) << "the title matches";
    controller->findPreviousClip();
    EXPECT_EQ(table()->selectedRows(), QList<int>{0});
    controller->findPreviousClip();
    EXPECT_EQ(table()->selectedRows(), QList<int>{2}) << "backwards past the top";
    field->clear();
    QTest::keyClicks(field, "TONE1");
    EXPECT_EQ(label[0]->text(), "1 match") << "the file name matches";
    controller->findPreviousClip();
    EXPECT_EQ(table()->selectedRows(), QList<int>{1});
}

// The information lines say what the table shows after every kind of change, not only after a click.
TEST_F(PlaylistWindowControlsTest, InformationLinesFollowUndoDropsAndPointEdits) {
    analyseClips();
    open();
    QLabel* selection = controller->selectedClipCountTextField();
    QLabel* total = controller->clipCountTextField();
    const auto linesAreCurrent = [&](const char* after) {
        EXPECT_EQ(selection->text(), expectedSelectionLine()) << after;
        EXPECT_EQ(total->text(), expectedPlaylistLine()) << after;
    };
    clickRow(0);
    clickRow(1, Qt::ShiftModifier);
    ASSERT_EQ(table()->selectedRows(), (QList<int>{0, 1}));
    linesAreCurrent("selecting");

    // A point typed into a selected row shortens it.
    auto* in = controller->cellAtRow(1)->inPointTextField();
    in->selectAll();
    QTest::keyClicks(in, "2.0");
    emit in->editingFinished();
    ASSERT_DOUBLE_EQ(document.playlistItems()[1]->durationInSeconds(), 6.0);
    linesAreCurrent("an in point");

    // Pasted clips are selected; undoing the paste takes them away again.
    QUndoStack* undo = controller->editing()->editor()->undoStack();
    QMimeData* copied = nullptr;
    ASSERT_TRUE(controller->editing()->copyRows({2}, &copied));
    table()->deselectAll();
    ASSERT_TRUE(controller->editing()->pasteRowsFromMimeData(copied));
    delete copied;
    linesAreCurrent("a paste");
    undo->undo();
    QCoreApplication::processEvents();
    ASSERT_EQ(document.playlistItems().size(), 3);
    linesAreCurrent("undoing the paste");

    // A file dropped above the selected rows.
    clickRow(0);
    clickRow(1, Qt::ShiftModifier);
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(document.playlistItems()[2]->mediaFilePath())});
    const QPoint top(10, 2);
    QDragEnterEvent enter(top, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table()->viewport(), &enter);
    QDropEvent drop(top, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table()->viewport(), &drop);
    ASSERT_EQ(document.playlistItems().size(), 4);
    waitUntil([&] { return selection->text() == expectedSelectionLine(); });
    linesAreCurrent("a drop");

    // The out-point key with the pointer over an opened waveform: the playlist's total follows.
    const int row = 3;
    controller->editing()->openWaveWaveformAtIndexes({row});
    waitUntil([&] {
        return controller->cellAtRow(row) && controller->cellAtRow(row)->detailsWaveformView()->isVisible();
    });
    WaveformView* details = controller->cellAtRow(row)->detailsWaveformView();
    const QPoint pointer(details->width() / 4, details->height() / 2);
    QEnterEvent entered(pointer, details->mapTo(details->window(), pointer), details->mapToGlobal(pointer));
    QApplication::sendEvent(details, &entered);
    QMouseEvent moved(QEvent::MouseMove, pointer, details->mapToGlobal(pointer), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(details, &moved);
    const QString before = total->text();
    table()->setFocus(Qt::MouseFocusReason);
    press(Qt::Key_O);
    EXPECT_LT(document.playlistItems()[row]->durationInSeconds(), kLengths[2]);
    EXPECT_NE(total->text(), before);
    linesAreCurrent("the out-point key");
    press(Qt::Key_I);
    linesAreCurrent("the in-point key");
}

// Opening a row's waveform shows where the clip ends, the first time too.
TEST_F(PlaylistWindowControlsTest, FirstOpeningOfAWaveformShowsTheClipsEnd) {
    PlaylistTableCellView* cell = openTheWaveformOfA100SecondClip();
    ASSERT_NE(cell, nullptr);
    QScrollArea* scroller = cell->waveformPanel()->detailsScrollView();
    ASSERT_TRUE(
        waitUntil([&] { return scroller->isVisible() && scroller->horizontalScrollBar()->value() > 0; }));
    QCoreApplication::processEvents();
    // Zoom 20 for 100 s: the end, in the middle of the visible part, near the right of the detail view.
    EXPECT_DOUBLE_EQ(cell->waveformPanel()->zoomLevel(), 20.0);
    WaveformView* details = cell->detailsWaveformView();
    EXPECT_EQ(details->width(), scroller->viewport()->width() * 20);
    const QScrollBar* bar = scroller->horizontalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum()) << "the clip's end is in view";
    EXPECT_DOUBLE_EQ(document.playlistItems()[2]->zoomPositionForWaveform(), 100.0);

    // Closed, given an out point at 50 s and opened again at the same size: the new end is in view.
    press(Qt::Key_I, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !scroller->isVisible(); }));
    document.playlistItems()[2]->setHasOutPoint(true);
    document.playlistItems()[2]->setOutPointInSeconds(50.0);
    press(Qt::Key_I, Qt::ControlModifier);
    const int middle = details->width() / 2 - scroller->viewport()->width() / 2;
    EXPECT_TRUE(waitUntil([&] { return std::abs(bar->value() - middle) <= 2; }))
        << bar->value() << " " << middle;
    EXPECT_DOUBLE_EQ(document.playlistItems()[2]->zoomPositionForWaveform(), 50.0);
}

// The rows' later layouts (the table's scroll bar coming up) and the operator's resizes of the window keep
// the zoom and the time at the left edge of the detail view, and the clip's stored position as it was, also
// once the views' end-of-resize handling has run.
TEST_F(PlaylistWindowControlsTest, AResizeKeepsTheWaveformsTimeInViewAndItsStoredPosition) {
    PlaylistTableCellView* cell = openTheWaveformOfA100SecondClip();
    ASSERT_NE(cell, nullptr);
    const SoundClipPtr clip = document.playlistItems()[2];
    QScrollArea* scroller = cell->waveformPanel()->detailsScrollView();
    QScrollBar* bar = scroller->horizontalScrollBar();
    WaveformView* details = cell->detailsWaveformView();
    ASSERT_TRUE(waitUntil([&] { return scroller->isVisible() && bar->value() > 0; }));
    const auto settle = [] {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < 3 * WaveformView::kLiveResizeSettleMilliseconds)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    settle();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_DOUBLE_EQ(clip->zoomPositionForWaveform(), 100.0) << "the end stays stored";

    bar->setValue(int(std::lround(details->width() * 0.4)));
    const double stored = clip->zoomPositionForWaveform();
    EXPECT_NEAR(stored, 40.0, 0.1);
    QWidget* window = controller->window();
    const int width = window->width();
    for (const int newWidth : {width + 200, width}) {
        const int before = details->width();
        window->resize(newWidth, window->height());
        ASSERT_TRUE(waitUntil([&] { return details->width() != before; })) << newWidth;
        settle();
        EXPECT_EQ(details->width(), scroller->viewport()->width() * 20) << newWidth;
        const double secondsPerPixel = 100.0 / details->width();
        EXPECT_NEAR(bar->value() * secondsPerPixel, stored, secondsPerPixel) << newWidth;
        EXPECT_DOUBLE_EQ(clip->zoomPositionForWaveform(), stored) << newWidth;
    }
}

// Rows played by a chained playlist are dimmed, their times and artwork too.
TEST_F(PlaylistWindowControlsTest, PlayedRowsAreDimmedTextsAndArtwork) {
    open();
    // A part of the row as drawn over the row's background.
    const auto grabOf = [](QWidget* w) {
        QWidget* row = w->parentWidget();
        return row->grab(QRect(w->mapTo(row, QPoint(0, 0)), w->size())).toImage();
    };
    // Darkest pixel of a picture: full-strength text and artwork are darker than half-alpha ones.
    const auto darkest = [](const QImage& image) {
        int darkest = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                darkest = std::min(darkest, qGray(image.pixel(x, y)));
        return darkest;
    };
    PlaylistTableCellView* first = controller->cellAtRow(0);
    ASSERT_NE(first, nullptr);
    const QString names[] = {"durationTextField", "startTimeTextField", "thumbnailImageView",
                             "titleTextField"};
    int before[4];
    for (int n = 0; n < 4; ++n)
        before[n] = darkest(grabOf(first->findChild<QWidget*>(names[n])));

    clickRow(2);
    press(Qt::Key_Space, Qt::AltModifier);
    ASSERT_TRUE(waitUntil([&] { return controller->indexOfCurrentlyPlayingClip() == 2; }));
    table()->deselectAll();
    waitUntil([&] { return controller->cellAtRow(0)->isPlayed(); });
    ASSERT_TRUE(controller->cellAtRow(0)->isPlayed());
    EXPECT_FALSE(controller->cellAtRow(2)->isPlayed());
    first = controller->cellAtRow(0);
    for (int n = 0; n < 4; ++n)
        EXPECT_GT(darkest(grabOf(first->findChild<QWidget*>(names[n]))), before[n] + 40)
            << names[n].toStdString();
    const QString folder = QCoreApplication::applicationDirPath() + "/output";
    QDir().mkpath(folder);
    EXPECT_TRUE(controller->window()->grab().save(folder + "/playlist-played-rows.png"));
}

// Pre-listening from a row's waveform moves the cursor on both its waveforms as the cue plays.
TEST_F(PlaylistWindowControlsTest, PrelistenCursorFollowsPlayback) {
    analyseClips();
    PrelistenController prelisten(PrelistenController::outputProviderFor([this] { return output; }));
    PrelistenController::setSharedController(&prelisten);
    open();
    controller->editing()->openWaveWaveformAtIndexes({0});
    PlaylistTableCellView* cell = controller->cellAtRow(0);
    ASSERT_NE(cell, nullptr);
    WaveformView* details = cell->detailsWaveformView();
    ASSERT_TRUE(waitUntil([&] { return details->isVisible(); }));
    QCoreApplication::processEvents();
    // 3 s in: inside the visible part of the detail view, which shows the clip's end.
    const QPoint start(int(details->convertTimeInSecondsInPixelPosition(3.0)), details->height() / 2);
    QTest::mousePress(details, Qt::LeftButton, Qt::NoModifier, start);
    const bool moved = waitUntil([&] { return details->playbackPositionInSeconds() > 3.2; });
    const double position = details->playbackPositionInSeconds();
    QTest::mouseRelease(details, Qt::LeftButton, Qt::NoModifier, start);
    PrelistenController::setSharedController(nullptr);
    EXPECT_TRUE(moved) << "the cursor stays at " << position;
    EXPECT_LT(position, 6.0);
}
