#include "TestHome.h"
#include "common/AnalysedLibrary.h"

#include "clips/ClipInfoDatabase.h"
#include "clips/SoundClipInitializer.h"
#include "core/UserDefaults.h"
#include "platform/PropertyList.h"
#include "playlist/PlaylistClipStore.h"
#include "playlist/PlaylistDocument.h"
#include "playlist/PlaylistFile.h"
#include "playlist/PlaylistWindowController.h"
#include "playlist/PlaylistWindowEditing.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// A playlist of rows whose files the clip library knows, opened as at a launch: the library as the last
// run left it (read again from its files), its window made.
class PlaylistLibraryLaunchTest : public ::testing::Test {
protected:
    static constexpr int kRows = 300;

    void SetUp() override {
        UserDefaults::installShared();
        ClipInfoDatabase made(databaseFolder);
        library = analysedlibrary::make(home.filePath("Music"), made, kRows, 1.0);
        ASSERT_TRUE(library.made);
    }
    void TearDown() override {
        if (document)
            document->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        document.reset();
        SoundClipInitializer::waitForCancelledAnalyses();
        PlaylistClipStore::setDatabase(nullptr);
    }
    // Opens the playlist with a database read from the library's files; the milliseconds until every row
    // is complete and the analysis bar is gone, or -1.
    qint64 openAndAnalyse(const QString& path) {
        database = std::make_unique<ClipInfoDatabase>(databaseFolder);
        PlaylistClipStore::setDatabase(database.get());
        document = std::make_unique<PlaylistDocument>();
        QString error;
        if (!document->readFromURL(QUrl::fromLocalFile(path), PlaylistDocument::fileType(), &error))
            return -1;
        QElapsedTimer clock;
        clock.start();
        document->makeWindowControllers();
        document->windowController()->showWindow();
        const auto done = [&] {
            for (const SoundClipPtr& clip : document->playlistItems())
                if (!clip->isComplete())
                    return false;
            return document->windowController()->editing()->analysisBarState() == AnalysisBarState::Hidden;
        };
        return QTest::qWaitFor(done, 120000) ? clock.elapsed() : -1;
    }
    QString waveformFile(int row) const {
        return databaseFolder + "/" + ClipInfoDatabase::WaveformsFolderName + "/" +
               library.clips[row]->mediaItemUniqueID() + ".wfd";
    }

    TestHome home;
    QString databaseFolder = home.filePath("Database");
    analysedlibrary::Library library;
    std::unique_ptr<ClipInfoDatabase> database;
    std::unique_ptr<PlaylistDocument> document;
};

} // namespace

// Rows that name only their file, as other tools write a playlist, are each completed from the library at
// the launch: the start times are worked out once per batch of finished clips (100 ms apart at most often),
// not once per clip, and are right once the bar has gone.
TEST_F(PlaylistLibraryLaunchTest, RowsCompletedFromTheLibraryGetTheirStartTimesOncePerBatch) {
    const QString path = home.filePath("Rows.ombrelplaylist");
    PlaylistFile file;
    for (const QString& media : library.paths)
        file.clips.append(QVariantMap{{"mediaFilePath", media}});
    ASSERT_TRUE(platform::PropertyList::writeFile(path, file.toPropertyList()));
    const qint64 elapsed = openAndAnalyse(path);
    ASSERT_GE(elapsed, 0) << "the rows were not completed";
    // The read's and the window's own passes, one a batch, and one as each of the last clips ends.
    EXPECT_LE(document->startTimePasses(), 10 + elapsed / 100) << "in " << elapsed << " ms";
    const double length = document->playlistItems().first()->durationInSeconds();
    ASSERT_GT(length, 0.5);
    for (int row = 0; row < kRows; ++row)
        ASSERT_NEAR(document->playlistItems()[row]->relativeStartTimeInSeconds(), row * length, 1e-6) << row;
}

// A playlist the program saved, every row complete: its waveforms are looked up on the analysis's workers
// and let go, so the open keeps none of them, and the row whose waveform is gone is analysed again.
TEST_F(PlaylistLibraryLaunchTest, ASavedPlaylistsWaveformsAreLookedUpWithoutBeingKept) {
    const QString path = home.filePath("Saved.ombrelplaylist");
    {
        PlaylistDocument saved;
        for (int row = 0; row < kRows; ++row)
            saved.insertSoundClip(library.clips[row], row);
        QString error;
        ASSERT_TRUE(saved.saveToURL(QUrl::fromLocalFile(path), &error)) << error.toStdString();
    }
    constexpr int kGone = 7;
    ASSERT_TRUE(QFile::remove(waveformFile(kGone)));
    ASSERT_GE(openAndAnalyse(path), 0) << "the rows were not completed";
    PlaylistWindowEditing* editing = document->windowController()->editing();
    editing->soundClipInitializer()->waitForIdle();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return QFile::exists(waveformFile(kGone)) && document->playlistItems()[kGone]->isComplete() &&
                   editing->analysisBarState() == AnalysisBarState::Hidden;
        },
        60000))
        << "the row was analysed again";
    // Rows far below the window's: none was kept, each is read when asked for.
    const int reads = database->waveformFileReads();
    for (int row = kRows - 20; row < kRows; ++row)
        EXPECT_TRUE(database->waveformDataForMediaItemWithUniqueID(library.clips[row]->mediaItemUniqueID()));
    EXPECT_EQ(database->waveformFileReads(), reads + 20);
}
