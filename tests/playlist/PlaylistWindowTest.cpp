#include "PlaylistTestClips.h"
#include "TestHome.h"

#include "app/core/UserDefaults.h"
#include "clips/WaveformData.h"
#include "platform/AlertPresenter.h"
#include "playlist/PlaylistTableCellView.h"
#include "playlist/PlaylistWindowController.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Output = PlaylistWindowController::OutputChoice;

class PlaylistWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserDefaults::installShared();
        PlaylistWindowController::setOutputListProvider([this] { return outputs; });
    }
    void TearDown() override { PlaylistWindowController::setOutputListProvider({}); }

    // Opens the document in its window as the document controller does.
    PlaylistWindowController* open(PlaylistDocument& document) {
        document.makeWindowControllers();
        auto* controller = document.windowController();
        controller->window()->resize(500, 600);
        controller->showWindow();
        return controller;
    }

    TestHome home;
    QList<Output> outputs{{"A", "Studio", false}, {"B", "Main", true}, {"C", "Booth", false}};
};

} // namespace

TEST(PlaylistWindowText, InformationLines) {
    EXPECT_EQ(PlaylistWindowController::playlistInfoLine("00:00:10.0", 1), "Playlist: 00:00:10.0 (1 item)");
    EXPECT_EQ(PlaylistWindowController::playlistInfoLine("00:00:00.0", 0), "Playlist: 00:00:00.0 (0 items)");
    EXPECT_EQ(PlaylistWindowController::selectionInfoLine("00:00:10.0", 1), "Selection: 00:00:10.0 (1 item)");
    EXPECT_EQ(PlaylistWindowController::selectionInfoLine("00:00:00.0", 0),
              "Selection: 00:00:00.0 (0 items)");
}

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
    EXPECT_EQ(controller->clipCountTextField()->text(), "Playlist: 00:01:00.0 (3 items)");
    EXPECT_EQ(controller->selectedClipCountTextField()->text(), "Selection: 00:00:00.0 (0 items)");
    PlaylistTableCellView* cell = controller->cellAtRow(1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->titleText(), "Clip 2");
    EXPECT_EQ(cell->startTimeText(), "00:00:10.0");
    EXPECT_EQ(cell->durationText(), "00:00:20.0");
    EXPECT_EQ(cell->nextSoundClip(), document.playlistItems()[2]);

    QVariantList posted;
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
    EXPECT_EQ(table->numberOfRows(), 4);
    EXPECT_TRUE(controller->clipCountTextField()->text().endsWith("(4 items)"));

    // A row with its waveform open is taller.
    document.playlistItems()[0]->setWaveformDisplayed(true);
    table->noteHeightOfRowsChanged();
    EXPECT_EQ(table->rectOfRow(0).height(), 225);
    EXPECT_EQ(table->rectOfRow(1).y(), 225);
}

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
    const int expected = 100 * 55 - (visible / 55 / 4) * 55;
    controller->scrollClipToCenter(100, false);
    EXPECT_EQ(table->visibleRect().y(), expected);
    controller->scrollClipToCenter(0, false);
    EXPECT_EQ(table->visibleRect().y(), 0);

    QSignalSpy ended(table, &RowTableView::scrollAnimationDidEnd);
    controller->scrollClipToCenter(150, true);
    controller->scrollClipToCenter(10, true); // ignored while the first one runs
    ASSERT_TRUE(ended.wait(2000));
    EXPECT_EQ(table->visibleRect().y(), 150 * 55 - (visible / 55 / 4) * 55);
    controller->scrollClipToCenter(10, false); // accepted again
    EXPECT_EQ(table->visibleRect().y(), std::max(0, 10 * 55 - (visible / 55 / 4) * 55));
    controller->scrollClipToCenter(-1, false); // out of bounds: nothing
}

TEST_F(PlaylistWindowTest, DelayedWorkAndLastRowActionsAreGuarded) {
    PlaylistDocument document;
    for (int i = 0; i < 100; ++i)
        document.insertSoundClip(makeTestClip(QString::number(i), 5), i);
    auto* controller = open(document);
    controller->revealInFinder(); // no row clicked yet: nothing happens
    bool ran = false;
    controller->performAfterDelay(10, [&ran] { ran = true; });
    controller->scrollClipToCenter(50, true); // an animation still running at teardown
    ASSERT_TRUE(controller->playlistTableView()->isAnimatingScroll());
    delete controller;
    QTest::qWait(RowTableView::kScrollAnimationMilliseconds + 100);
    EXPECT_FALSE(ran);
    EXPECT_EQ(document.windowController(), nullptr);
}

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
    int answer = 2; // Cancel
    const auto previous = platform::AlertPresenter::setScript([&](const platform::Alert& alert) {
        asked << alert.buttonTitles.join('/');
        return answer;
    });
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
    platform::AlertPresenter::setScript(previous);
}

// The document controller makes, saves and reopens playlists by their type and extension.
TEST_F(PlaylistWindowTest, DocumentControllerMakesSavesAndReopensPlaylists) {
    platform::DocumentController controller;
    controller.registerDocumentType(PlaylistDocument::documentType());
    QString error;
    auto* made = qobject_cast<PlaylistDocument*>(
        controller.makeUntitledDocumentOfType(PlaylistDocument::fileType(), &error));
    ASSERT_NE(made, nullptr) << error.toStdString();
    controller.addDocument(made);
    fillTestDocument(*made, {10, 20});
    const QString path = home.filePath("Morning.ombrelplaylist");
    ASSERT_TRUE(made->saveToURL(QUrl::fromLocalFile(path), &error)) << error.toStdString();
    const QString uniqueID = made->uniqueID();
    made->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    PlaylistDocument* opened = nullptr;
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
    QCoreApplication::processEvents();
    PlaylistDocument::setWaveformLookup({});
    const auto& first = document.playlistItems()[0];
    EXPECT_FLOAT_EQ(controller->inPointTriggerLevel(), 0.1f);
    EXPECT_NEAR(first->autoInPointInSeconds(), 2.0, 1e-9);
    EXPECT_NEAR(first->autoOutPointInSeconds(), 8.99, 1e-9);
    EXPECT_FALSE(document.playlistItems()[1]->autoOutPointFound());
    EXPECT_EQ(document.playlistItems()[1]->relativeStartTimeAsString(), "00:00:06.9");
    EXPECT_EQ(controller->cellAtRow(1)->startTimeText(), "00:00:06.9");
}
