#include "PlaylistTestClips.h"
#include "TestHome.h"
#include "VirtualDisplay.h"
#include "common/AudioFixtures.h"

#include "clips/WaveFormBackgroundView.h"
#include "clips/WaveformData.h"
#include "clips/WaveformView.h"
#include "core/UserDefaults.h"
#include "playlist/ClipPasteboard.h"
#include "playlist/MusicFoldersVerificationPanel.h"
#include "playlist/PlaylistTableCellView.h"
#include "playlist/PlaylistWindowController.h"
#include "playlist/PlaylistWindowEditing.h"
#include "playlist/SoundClipAccessDeniedTableCellView.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <cmath>

namespace {

class PlaylistWindowEditingTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserDefaults::installShared();
        fillTestDocument(document, {10, 20, 30, 40, 50});
        document.makeWindowControllers();
        controller = document.windowController();
        controller->window()->resize(700, 700);
        controller->showWindow();
        editing = controller->editing();
        table = controller->playlistTableView();
    }
    QStringList titles() const {
        QStringList result;
        for (const auto& clip : document.playlistItems())
            result << clip->title();
        return result;
    }
    void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent event(QEvent::KeyPress, code, modifiers, text);
        QApplication::sendEvent(controller->window(), &event);
    }

    TestHome home;
    PlaylistDocument document;
    PlaylistWindowController* controller = nullptr;
    PlaylistWindowEditing* editing = nullptr;
    RowTableView* table = nullptr;
};

} // namespace

TEST_F(PlaylistWindowEditingTest, CopyPasteDeleteAndUndoThroughTheTable) {
    table->selectRows({0, 2}, false);
    editing->copy();
    table->deselectAll();
    editing->paste();
    EXPECT_EQ(titles(), (QStringList{"Clip 1", "Clip 2", "Clip 3", "Clip 4", "Clip 5", "Clip 1", "Clip 3"}));
    EXPECT_EQ(table->selectedRows(), (QList<int>{5, 6}));
    EXPECT_TRUE(controller->clipCountTextField()->text().endsWith("(7 items)"));

    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(table, &del);
    EXPECT_EQ(document.playlistItems().size(), 5);
    EXPECT_EQ(editing->editor()->undoStack()->undoText(), "Delete");
    editing->editor()->undoStack()->undo();
    EXPECT_EQ(document.playlistItems().size(), 7);

    // Clips of a preset window are not pasted.
    auto* preset = new QMimeData;
    preset->setData(
        ClipPasteboard::clipMimeType(),
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>DocumentType</key>"
        "<string>OmbrelPresetDocument</string><key>PlaylistItemsData</key><array/></dict></plist>");
    QGuiApplication::clipboard()->setMimeData(preset);
    EXPECT_FALSE(editing->pasteRowsFromMimeData(QGuiApplication::clipboard()->mimeData()));
}

TEST_F(PlaylistWindowEditingTest, DroppedRowsOfThisWindowMoveAndFilesArriveSorted) {
    table->selectRows({1}, false);
    QMimeData* dragged = nullptr;
    // As a drag start does: the window remembers its rows.
    ASSERT_TRUE(editing->copyRows({1}, &dragged));
    std::unique_ptr<QMimeData> owned(dragged);
    EXPECT_EQ(editing->movedRow(), 1);
    // Without a drag under way nothing moves.
    EXPECT_FALSE(editing->acceptDrop(dragged, 0, false));

    for (const char* name : {"b.wav", "C.wav", "a.wav"}) {
        QFile file(home.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
    }
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(home.filePath("b.wav")), QUrl::fromLocalFile(home.filePath("C.wav")),
                   QUrl::fromLocalFile(home.filePath("a.wav"))});
    ASSERT_TRUE(editing->acceptDrop(&files, 0, false));
    EXPECT_EQ(titles().mid(0, 3), (QStringList{"a", "b", "C"}));
    EXPECT_EQ(editing->editor()->undoStack()->undoText(), "Add");
}

TEST_F(PlaylistWindowEditingTest, SearchCountsSelectsAndWraps) {
    document.playlistItems()[1]->setDisplayName("Morning News");
    document.playlistItems()[3]->setDisplayName("news flash");
    editing->showSearchView();
    EXPECT_TRUE(editing->searchView()->isVisible());
    EXPECT_EQ(editing->matchNumberLabel()->text(), "Search Result");
    editing->searchField()->setText("NEWS");
    EXPECT_EQ(editing->matchNumberLabel()->text(), "2 matches");
    EXPECT_EQ(table->selectedRows(), QList<int>{1});
    controller->findNextClip();
    EXPECT_EQ(table->selectedRows(), QList<int>{3});
    controller->findNextClip();
    EXPECT_EQ(table->selectedRows(), QList<int>{1});
    EXPECT_EQ(editing->wrapIndicatorImageName(), "returnToBeginning");
    // With one match, Find Next keeps it selected and shows that it wrapped.
    editing->searchField()->setText("flash");
    ASSERT_EQ(table->selectedRows(), QList<int>{3});
    controller->findNextClip();
    EXPECT_EQ(table->selectedRows(), QList<int>{3});
    EXPECT_EQ(editing->wrapIndicatorImageName(), "returnToBeginning");
    editing->searchField()->setText("");
    EXPECT_EQ(editing->matchNumberLabel()->text(), "Not found");
    editing->hideSearchView();
    EXPECT_FALSE(editing->searchView()->isVisible());
}

TEST_F(PlaylistWindowEditingTest, RowsShowLevelFadesAndSelection) {
    const auto& clip = document.playlistItems()[0];
    clip->setVolume(0.5);
    clip->setFadeInDuration(1.5);
    clip->setFadeOutDuration(30);
    clip->setUseDefaultFadeOut(false);
    controller->tableViewReloadData();
    PlaylistTableCellView* cell = controller->cellAtRow(0);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->dBVolumeTextField()->text(), "-6.0");
    EXPECT_FALSE(cell->dbLabel()->isHidden());
    EXPECT_EQ(cell->speakerImageName(), "clipvolume_speaker-min");
    EXPECT_EQ(cell->fadeInField()->text(), "15");
    EXPECT_EQ(cell->fadeOutField()->text(), "30");
    EXPECT_TRUE(cell->fadeOutCheckBox()->isChecked());
    EXPECT_TRUE(controller->cellAtRow(1)->dbLabel()->isHidden());
    EXPECT_EQ(controller->cellAtRow(1)->speakerImageName(), "");

    // The gain slider changes the clip and marks the document edited.
    cell->volumeSlider()->setValue(PlaylistTableCellView::kVolumeSliderScale);
    EXPECT_DOUBLE_EQ(clip->volume(), 1.0);
    EXPECT_TRUE(cell->dbLabel()->isHidden());
    EXPECT_TRUE(document.isDocumentEdited());
    // Unchecking the fade-in clears it; checking again only enables the field.
    cell->fadeInCheckBox()->click();
    EXPECT_DOUBLE_EQ(clip->fadeInDuration(), 0.0);
    EXPECT_EQ(cell->fadeInField()->text(), "0");
    cell->fadeInCheckBox()->click();
    EXPECT_TRUE(cell->fadeInField()->isEnabled());

    table->selectRows({2}, false);
    EXPECT_EQ(controller->cellAtRow(2)->contour(), PlaylistRowAppearance::Contour::Selected);
    document.playlistItems()[3]->setPlaybackStatus(3);
    controller->reloadCellsBackGround();
    EXPECT_EQ(controller->cellAtRow(3)->badgeImageName(), "Offline");
    EXPECT_EQ(controller->cellAtRow(3)->contour(), PlaylistRowAppearance::Contour::Red);
}

TEST_F(PlaylistWindowEditingTest, WaveformKeysAndCommandIOpenRows) {
    table->selectRows({0, 1}, false);
    key(Qt::Key_I, Qt::ControlModifier);
    EXPECT_TRUE(document.playlistItems()[0]->waveformDisplayed());
    EXPECT_EQ(table->rectOfRow(0).height(), 225);
    PlaylistTableCellView* cell = controller->cellAtRow(0);
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->disclosureButton()->isChecked());

    // No waveform under the pointer: "i" only marks the document edited.
    ASSERT_FALSE(document.isDocumentEdited());
    key(Qt::Key_I, Qt::NoModifier, "i");
    EXPECT_TRUE(document.isDocumentEdited());
    EXPECT_FALSE(document.playlistItems()[0]->hasInPoint());

    // With the pointer 0.4 s before the out point (10 s), "i" sets the in point a second before it.
    editing->mouseEnterWaveformAtRow(0);
    WaveformView* details = cell->detailsWaveformView();
    details->setDurationInSeconds(10);
    details->setOutPointInSeconds(10);
    details->mouseMoved(QPointF(details->convertTimeInSecondsInPixelPosition(9.6), 10));
    ASSERT_NEAR(details->mousePositionInSeconds(), 9.6, 0.05);
    key(Qt::Key_I, Qt::NoModifier, "i");
    EXPECT_TRUE(document.playlistItems()[0]->hasInPoint());
    EXPECT_DOUBLE_EQ(document.playlistItems()[0]->inPointInSeconds(), 9.0);
    EXPECT_DOUBLE_EQ(details->inPointInSeconds(), 9.0);
    EXPECT_EQ(document.playlistItems()[0]->relativeStartTimeInSeconds(), 0.0);
    EXPECT_DOUBLE_EQ(document.playlistItems()[1]->relativeStartTimeInSeconds(), 1.0); // times follow
    // A position outside the media (a placeholder's) sets nothing.
    details->mouseMoved(QPointF(details->convertTimeInSecondsInPixelPosition(-5.0), 10));
    ASSERT_LT(details->mousePositionInSeconds(), 0.0);
    for (const char* text : {"i", "n", "o"})
        key(QKeySequence(QString::fromLatin1(text))[0].key(), Qt::NoModifier, QString::fromLatin1(text));
    EXPECT_DOUBLE_EQ(document.playlistItems()[0]->inPointInSeconds(), 9.0);
    EXPECT_FALSE(document.playlistItems()[0]->hasOutPoint());
    EXPECT_DOUBLE_EQ(document.playlistItems()[0]->introDurationInSeconds(), 0.0);

    key(Qt::Key_I, Qt::ControlModifier); // closes the open ones
    EXPECT_FALSE(document.playlistItems()[0]->waveformDisplayed());
    EXPECT_FALSE(document.playlistItems()[1]->waveformDisplayed());
}

TEST_F(PlaylistWindowEditingTest, TypedPointsInARow) {
    PlaylistTableCellView* cell = controller->cellAtRow(4); // a 50 s clip
    ASSERT_NE(cell, nullptr);
    cell->outPointTextField()->setText("10:00.0");
    cell->setOutPoint();
    EXPECT_DOUBLE_EQ(document.playlistItems()[4]->outPointInSeconds(), 50.0);
    EXPECT_TRUE(cell->outPointTextField()->isVisibleTo(cell));
    EXPECT_EQ(cell->outPointTextField()->text(), "00:00:50.0");
    cell->fadeOutField()->setText("25");
    cell->setFadeOutDuration();
    EXPECT_EQ(document.playlistItems()[4]->fadeOutMode(), "Always");
    EXPECT_FALSE(document.playlistItems()[4]->useDefaultFadeOut());
}

// A number typed in a row's fade fields is taken only when it is a number of tenths within the fields'
// range; anything else gives way to the value kept, which the saved file still holds.
TEST_F(PlaylistWindowEditingTest, TypedFadesAreNumbersWithinTheirRange) {
    const auto& clip = document.playlistItems()[0];
    clip->setFadeInDuration(1.5);
    clip->setFadeOutDuration(30);
    clip->setUseDefaultFadeOut(false);
    controller->tableViewReloadData();
    PlaylistTableCellView* cell = controller->cellAtRow(0);
    ASSERT_NE(cell, nullptr);
    for (const char* text : {"inf", "1e400", "nan", "-5", "abc", "", "6000.1"}) {
        SCOPED_TRACE(text);
        document.updateChangeCount(platform::Document::ChangeType::Cleared);
        cell->fadeOutField()->setText(text);
        cell->setFadeOutDuration();
        cell->fadeInField()->setText(text);
        cell->setFadeInDuration();
        EXPECT_EQ(cell->fadeOutField()->text(), "30");
        EXPECT_EQ(cell->fadeInField()->text(), "15");
        EXPECT_DOUBLE_EQ(clip->fadeOutDuration(), 30);
        EXPECT_DOUBLE_EQ(clip->fadeInDuration(), 1.5);
        EXPECT_FALSE(document.isDocumentEdited());
    }
    QString error;
    const QByteArray saved = document.dataOfType(document.fileType(), &error);
    EXPECT_FALSE(saved.contains("infinity") || saved.contains("nan")) << saved.toStdString();

    for (const auto& [text, tenths] : {std::pair{"6000", 6000.0}, {" 0 ", 0.0}, {"2.5", 2.5}}) {
        cell->fadeOutField()->setText(text);
        cell->setFadeOutDuration();
        EXPECT_DOUBLE_EQ(clip->fadeOutDuration(), tenths) << text;
        cell->fadeInField()->setText(text);
        cell->setFadeInDuration();
        EXPECT_DOUBLE_EQ(clip->fadeInDuration(), tenths / 10) << text;
    }
    EXPECT_TRUE(document.isDocumentEdited());
}

TEST_F(PlaylistWindowEditingTest, VerificationSheetListsDeniedClipsWithTheirFullPaths) {
    MusicFoldersVerificationPanel* panel = editing->musicFoldersVerificationPanel();
    EXPECT_EQ(panel->musicFoldersVerificationTableView()->numberOfRows(), 0);
    auto denied = makeTestClip("Locked <b>", 10, "/srv/music/a very/long/path/Locked.wav");
    denied->setAccessDenied(true);
    controller->setSoundClipsWithAccessDenied({denied});
    panel->show();
    panel->musicFoldersVerificationTableView()->reloadData();
    auto* cell = qobject_cast<SoundClipAccessDeniedTableCellView*>(
        panel->musicFoldersVerificationTableView()->viewAtRow(0));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->titleField()->text(), "Locked <b>");
    EXPECT_EQ(cell->pathField()->text(), "/srv/music/a very/long/path/Locked.wav");
    EXPECT_EQ(panel->musicFoldersVerificationTableView()->rectOfRow(0).height(), 35);
    panel->musicFoldersVerificationDone();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->result(), 1);

    // The rows' menu names the row it was opened on.
    QMenu* menu = editing->contextualMenuForRow(2);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(controller->lastClickedRow(), 2);
    delete menu;
    EXPECT_EQ(editing->contextualMenuForRow(-1), nullptr);
}

// A real file added to the window is analysed in the background: the analysis bar opens, the clip gets
// its length and waveform, the start times follow, and the bar closes again.
TEST_F(PlaylistWindowEditingTest, AddedFilesAreAnalysedBehindTheAnalysisBar) {
    const QString path = home.filePath("Tone.wav");
    ASSERT_TRUE(audiofixtures::writeWav(path, 48000, 2, 48000 * 2, audiofixtures::sine(440, 48000, 0.3f)));
    ASSERT_TRUE(controller->addFilesAndDirectoriesToPlaylist({QUrl::fromLocalFile(path)}, 0));
    const SoundClipPtr clip = document.playlistItems()[0];
    EXPECT_EQ(clip->title(), "Tone");
    // The analysis runs on the clip initializer's threads, which a loaded machine slows down.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clip->isComplete(); }, 120000));
    EXPECT_NEAR(clip->mediaDurationInSeconds(), 2.0, 0.05);
    // The automatic out point shortens the clip; the next row starts where it now ends once its batch of
    // finished clips is worked out, and at the latest when the bar goes.
    EXPECT_LT(clip->durationInSeconds(), clip->mediaDurationInSeconds());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return std::abs(document.playlistItems()[1]->relativeStartTimeInSeconds() -
                            clip->durationInSeconds()) < 1e-9;
        },
        10000));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return editing->analysisBarState() == AnalysisBarState::Hidden; }, 120000));
    EXPECT_NEAR(document.playlistItems()[1]->relativeStartTimeInSeconds(), clip->durationInSeconds(), 1e-9);
    EXPECT_TRUE(document.isDocumentEdited());
}

// A playlist just opened whose clips the analysis takes up again (no waveform known for them) is not
// edited once the analysis has ended: what it finds comes from the media files, not from the operator.
TEST_F(PlaylistWindowEditingTest, AnAnalysisAfterOpeningLeavesThePlaylistUnedited) {
    const QString tone = home.filePath("Opened.wav");
    ASSERT_TRUE(audiofixtures::writeWav(tone, 48000, 2, 48000 * 2, audiofixtures::sine(440, 48000, 0.3f)));
    const QUrl url = QUrl::fromLocalFile(home.filePath("Opened.ombrelplaylist"));
    QString error;
    {
        PlaylistDocument saved;
        saved.insertSoundClip(makeTestClip("Opened", 2, tone), 0);
        ASSERT_TRUE(saved.saveToURL(url, &error)) << error.toStdString();
    }
    PlaylistDocument opened;
    ASSERT_TRUE(opened.readFromURL(url, PlaylistDocument::fileType(), &error)) << error.toStdString();
    opened.makeWindowControllers();
    opened.windowController()->showWindow();
    const SoundClipPtr clip = opened.playlistItems()[0];
    PlaylistWindowEditing* analysing = opened.windowController()->editing();
    QDeadlineTimer deadline(10000);
    while ((!clip->isComplete() || analysing->analysisBarState() != AnalysisBarState::Hidden) &&
           !deadline.hasExpired())
        QTest::qWait(20);
    ASSERT_TRUE(clip->isComplete()) << "the analysis did not run";
    EXPECT_NEAR(clip->mediaDurationInSeconds(), 2.0, 0.05);
    EXPECT_FALSE(opened.isDocumentEdited());
    EXPECT_FALSE(opened.windowController()->window()->isWindowModified());
}

// Drops arrive as the table's drag events: the indicator shows between rows and the drop lands there.
TEST_F(PlaylistWindowEditingTest, DragEventsOverTheTable) {
    const QString path = home.filePath("Dropped.wav");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF");
    file.close();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QWidget* viewport = table->viewport();
    // The lower half of row 1: between rows 1 and 2.
    const QPoint point(20, table->rectOfRow(1).y() + 40);
    QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    auto* indicator = viewport->findChild<QWidget*>("dropIndicator");
    ASSERT_NE(indicator, nullptr);
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_NEAR(indicator->y(), table->rectOfRow(2).y(), 2);
    QDropEvent drop(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(indicator->isVisible());
    EXPECT_EQ(document.playlistItems()[2]->title(), "Dropped");
}

// A row dragged with the real mouse, from the row itself to 200 px lower, lands where the indicator shows
// it, as one undo step. Such a drag starts over the dragged row, which is no place to drop it. The offscreen
// platform does no drags, so the test runs again on a display of its own, where xdotool moves the mouse.
TEST_F(PlaylistWindowEditingTest, ARowDraggedDownItsOwnTableFromItselfMovesThere) {
    if (!runsOnOwnDisplay())
        return;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    QWidget* viewport = table->viewport();
    // The gesture is planned in screen points: the table has come to rest once the analysis bar is gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editing->analysisBarState() == AnalysisBarState::Hidden; }));
    QPoint origin;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QPoint now = viewport->mapToGlobal(QPoint(0, 0));
        const bool still = now == origin;
        origin = now;
        QTest::qWait(200);
        return still;
    }));
    const auto inViewport = [&](int row) {
        return table->rectOfRow(row).translated(0, -table->visibleRect().y());
    };
    const QPoint start(40, inViewport(0).center().y());
    const QPoint end = start + QPoint(0, 200);
    const int over = table->rowAtPoint(end);
    ASSERT_GE(over, 1) << "the end is on a later row";
    const int dropRow = end.y() >= inViewport(over).center().y() ? over + 1 : over;
    QStringList expected = titles();
    expected.move(0, dropRow - 1);
    const int steps = editing->editor()->undoStack()->count();

    auto* indicator = viewport->findChild<QWidget*>("dropIndicator");
    ASSERT_NE(indicator, nullptr);
    bool indicatorShown = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout,
                     [&] { indicatorShown = indicatorShown || indicator->isVisible(); });
    watch.start(10);
    const auto at = [&](const QPoint& point) {
        const QPoint global = viewport->mapToGlobal(point);
        return QStringList{"mousemove", "--sync", QString::number(global.x()), QString::number(global.y()),
                           "sleep",     "0.2"};
    };
    QStringList gesture = at(start) + QStringList{"mousedown", "1", "sleep", "0.3"};
    for (int dy : {3, 12, 60, 120, 180, 200, 200})
        gesture += at(start + QPoint(0, dy));
    gesture += QStringList{"mouseup", "1"};
    QProcess mouse;
    mouse.start("xdotool", gesture);
    ASSERT_TRUE(mouse.waitForStarted(30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return mouse.state() == QProcess::NotRunning; }, 120000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return titles() == expected; }, 10000))
        << titles().join(", ").toStdString();
    EXPECT_TRUE(indicatorShown) << "the indicator showed where the row would land";
    EXPECT_FALSE(indicator->isVisible());
    EXPECT_EQ(editing->editor()->undoStack()->count(), steps + 1);
    editing->editor()->undoStack()->undo();
    EXPECT_EQ(titles(), (QStringList{"Clip 1", "Clip 2", "Clip 3", "Clip 4", "Clip 5"}));
}

// Several names typed into the Add Clips panel at a person's pace, in its folder and absolute, are every
// one added, in the order typed, while the folder may still be loading; a name that is no file gets the
// panel's warning and adds nothing.
TEST_F(PlaylistWindowEditingTest, AddClipsAddsEveryNameTypedInThePanelInItsOrder) {
    if (!runsOnOwnDisplay())
        return;
    const QString folder = home.filePath("Takes");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(home.filePath("Elsewhere")));
    for (const QString& path : {folder + "/Take 1.wav", folder + "/Take 2.wav", folder + "/Take 3.wav",
                                home.filePath("Elsewhere/Far.wav")})
        ASSERT_TRUE(
            audiofixtures::writeWav(path, 48000, 1, 4800, audiofixtures::sine(440, 48000, 0.2f), true));
    // A folder of many files is still loading while the first names are typed.
    for (int n = 0; n < 3000; ++n) {
        QFile filler(folder + QStringLiteral("/Filler %1.wav").arg(n, 4, 10, QLatin1Char('0')));
        filler.open(QIODevice::WriteOnly);
    }
    const auto paths = [&] {
        QStringList result;
        for (const auto& clip : document.playlistItems().mid(5))
            result << clip->mediaFilePath();
        return result;
    };
    // The panel opened from the window's Add Clips, on the folder, and the names typed into it.
    const auto typeIntoThePanel = [&](const QString& names) -> QFileDialog* {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the panel closed before
        controller->addClips();
        auto* panel = controller->window()->findChild<QFileDialog*>("addClipsPanel");
        if (!panel || !QTest::qWaitForWindowExposed(panel))
            return nullptr;
        panel->setDirectory(folder);
        panel->activateWindow();
        auto* field = panel->findChild<QLineEdit*>("fileNameEdit");
        if (!QTest::qWaitForWindowActive(panel) || !field ||
            !clickAt(field->mapToGlobal(field->rect().center())))
            return nullptr;
        for (const QStringList& keys :
             {QStringList{"type", "--delay", "90", names}, QStringList{"key", "Return"}}) {
            QProcess typing;
            typing.start("xdotool", keys);
            if (!typing.waitForStarted(10000) ||
                !QTest::qWaitFor([&] { return typing.state() == QProcess::NotRunning; }, 60000))
                return nullptr;
        }
        return panel;
    };
    table->deselectAll();
    const QString far = home.filePath("Elsewhere/Far.wav");
    ASSERT_NE(typeIntoThePanel("\"Take 3.wav\" \"" + far + "\" \"Take 1.wav\" \"Take 2.wav\" "), nullptr);
    const QStringList expected{folder + "/Take 3.wav", far, folder + "/Take 1.wav", folder + "/Take 2.wav"};
    EXPECT_TRUE(QTest::qWaitFor([&] { return paths() == expected; }, 10000))
        << paths().join(", ").toStdString();

    // The warning is modal: it is read and closed from inside its own loop.
    QString warned;
    QTimer warnings;
    QObject::connect(&warnings, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            warned = box->text();
            box->accept();
        }
    });
    warnings.start(50);
    QFileDialog* panel = typeIntoThePanel("\"Take 2.wav\" \"Missing.wav\" ");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !warned.isEmpty(); }, 10000));
    EXPECT_TRUE(warned.contains("Missing.wav")) << warned.toStdString();
    EXPECT_TRUE(panel->isVisible()) << "the panel stays for the name to be mended";
    panel->reject();
    EXPECT_EQ(paths(), expected) << "nothing more added";
}

// A paste, a drop from another window and a removal, whatever their size, are each one change of the
// list (one reload of the table) and one undo step; so are their undo and redo.
TEST_F(PlaylistWindowEditingTest, BigEditsAreOneChangeAndOneUndoStep) {
    QList<SoundClipPtr> many;
    for (int n = 0; n < 300; ++n)
        many.append(makeTestClip(QStringLiteral("Pasted %1").arg(n), 5));
    QSignalSpy changes(&document, &PlaylistDocument::playlistItemsChanged);
    QUndoStack* undo = editing->editor()->undoStack();
    const auto pasteMany = [&] {
        QGuiApplication::clipboard()->setMimeData(
            ClipPasteboard::mimeDataForClips(many, PlaylistDocument::fileType()));
        table->selectRows({2}, false);
        editing->paste();
    };
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::function<void()> edit;
        qsizetype countAfter;
        QString undoName;
    };
    const Case cases[] = {
        {"paste", [] {}, pasteMany, 305, "Paste"},
        {"drop from a preset window", [] {},
         [&] {
             std::unique_ptr<QMimeData> data(ClipPasteboard::mimeDataForClips(many, "OmbrelPresetDocument"));
             ASSERT_TRUE(editing->acceptDrop(data.get(), 1, false));
         },
         305, "Add"},
        {"delete", pasteMany,
         [&] {
             QList<int> rows;
             for (int row = 0; row < 300; row += 2)
                 rows.append(row);
             table->selectRows(rows, false);
             editing->deleteSelection();
         },
         155, "Delete"},
    };
    for (const Case& c : cases) {
        c.prepare();
        const QStringList before = titles();
        const int steps = undo->index();
        changes.clear();
        c.edit();
        EXPECT_EQ(document.playlistItems().size(), c.countAfter) << c.what;
        EXPECT_EQ(changes.size(), 1) << c.what;
        EXPECT_EQ(undo->index(), steps + 1) << c.what;
        EXPECT_EQ(undo->undoText(), c.undoName) << c.what;
        const QStringList after = titles();
        changes.clear();
        undo->undo();
        EXPECT_EQ(changes.size(), 1) << c.what;
        EXPECT_EQ(titles(), before) << c.what;
        changes.clear();
        undo->redo();
        EXPECT_EQ(changes.size(), 1) << c.what;
        EXPECT_EQ(titles(), after) << c.what;
        undo->undo();
    }
}

// An expanded row of an analysed clip draws its waveforms on the patterned background.
TEST_F(PlaylistWindowEditingTest, AnExpandedRowDrawsItsWaveformOnItsBackground) {
    auto waveform = std::make_shared<WaveformData>(1000, 10.0);
    for (uint64_t i = 0; i < 1000; ++i)
        waveform->setPointValue(0.3f + 0.6f * float(i % 50) / 50.0f, i);
    PlaylistDocument::setWaveformLookup(
        [waveform](const QString& id) { return id == "WAVE-FORM-HERE-0000-0000-0000" ? waveform : nullptr; });
    const auto& clip = document.playlistItems()[0];
    clip->setMediaItemUniqueID("WAVE-FORM-HERE-0000-0000-0000");
    clip->setMediaDurationInSeconds(10.0);
    clip->setIsComplete(true);
    editing->openWaveWaveformAtIndexes({0});
    QCoreApplication::processEvents();
    auto* row = controller->cellAtRow(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->height(),
              PlaylistWindowController::kRowHeight + PlaylistWindowController::kWaveformExtraHeight);
    auto* background = row->findChild<WaveFormBackgroundView*>();
    ASSERT_NE(background, nullptr);
    EXPECT_TRUE(background->isVisible());
    for (auto* view : row->findChildren<WaveformView*>()) {
        EXPECT_TRUE(background->isAncestorOf(view)) << "the waveforms sit on the background";
        EXPECT_TRUE(view->isVisible());
        // Against a view with nothing to draw, most of the drawn envelope differs.
        WaveformView empty;
        empty.setIsMaster(view->isMaster());
        empty.resize(view->size());
        const QImage drawn = view->grab().toImage();
        const QImage blank = empty.grab().toImage();
        ASSERT_EQ(drawn.size(), blank.size());
        int differing = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                differing += drawn.pixel(x, y) != blank.pixel(x, y);
        EXPECT_GT(differing, drawn.width() * drawn.height() / 5) << view->objectName().toStdString();
    }
    const QString folder = QCoreApplication::applicationDirPath() + "/output";
    QDir().mkpath(folder);
    EXPECT_TRUE(row->grab().save(folder + "/playlist-row-waveform.png"));
    PlaylistDocument::setWaveformLookup({});
}

// Whatever changes the list, the selection, the clicked row and the keyboard's row stay on their clip; a
// selected clip that leaves the list leaves no selection behind.
TEST_F(PlaylistWindowEditingTest, TheSelectionFollowsItsClipThroughEveryEdit) {
    QFile file(home.filePath("a.wav"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF");
    file.close();
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(home.filePath("a.wav"))});
    std::unique_ptr<QMimeData> presetClips(
        ClipPasteboard::mimeDataForClips({makeTestClip("From a preset", 5)}, "OmbrelPresetDocument"));
    QUndoStack* undo = editing->editor()->undoStack();
    const auto rowOf = [&](const QString& title) { return int(titles().indexOf(title)); };
    const auto select = [&](const QString& title) {
        table->selectRows({rowOf(title)}, false);
        controller->setLastClickedRow(rowOf(title));
    };
    struct Case {
        const char* what;
        std::function<void()> edit;
    };
    const Case cases[] = {
        {"files dropped above", [&] { ASSERT_TRUE(editing->acceptDrop(&files, 0, false)); }},
        {"clips of a preset window dropped above",
         [&] { ASSERT_TRUE(editing->acceptDrop(presetClips.get(), 1, false)); }},
        {"undo of a delete above",
         [&] {
             select("Clip 1");
             editing->deleteSelection();
             select("Clip 4");
             undo->undo();
         }},
        {"undo of a paste above",
         [&] {
             QGuiApplication::clipboard()->setMimeData(
                 ClipPasteboard::mimeDataForClips({makeTestClip("Pasted", 5)}, PlaylistDocument::fileType()));
             select("Clip 2");
             editing->paste();
             select("Clip 4");
             undo->undo();
         }},
        {"the clip itself moved to the top",
         [&] { ASSERT_TRUE(editing->editor()->didDepositRow(3, 0, false)); }},
        {"that move undone", [&] { undo->undo(); }},
        {"that move redone", [&] { undo->redo(); }},
        {"a shuffle", [&] { controller->randomize(); }},
    };
    for (const Case& c : cases) {
        select("Clip 4");
        c.edit();
        EXPECT_EQ(table->selectedRows(), QList<int>{rowOf("Clip 4")}) << c.what;
        EXPECT_EQ(controller->lastClickedRow(), rowOf("Clip 4")) << c.what;
        const SoundClipPtr clip = document.playlistItems()[rowOf("Clip 4")];
        EXPECT_EQ(controller->selectedClipCountTextField()->text(),
                  PlaylistWindowController::selectionInfoLine(
                      SoundClip::stringWithSeconds(clip->durationInSeconds()), 1))
            << c.what;
        // The arrows go on from the clip, not from its old row number.
        const int below = rowOf("Clip 4") + 1;
        if (below < table->numberOfRows()) {
            QTest::keyClick(table, Qt::Key_Down);
            EXPECT_EQ(table->selectedRows(), QList<int>{below}) << c.what;
        }
    }

    // The selected clip goes with an undo: nothing is selected in its place.
    ASSERT_TRUE(editing->acceptDrop(&files, 0, false));
    select("a");
    undo->undo();
    EXPECT_EQ(titles().count("a"), 1) << "the one dropped first stays";
    EXPECT_TRUE(table->selectedRows().isEmpty());
    EXPECT_EQ(controller->lastClickedRow(), -1);
}
