#include "DamagedFiles.h"
#include "PlaylistTestClips.h"
#include "TestHome.h"

#include "core/UserDefaults.h"
#include "platform/PropertyList.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimeZone>

#include <cmath>

#include <gtest/gtest.h>

namespace {

const QString kDataDir = QStringLiteral(OMBREL_TEST_DATA_DIR);

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The run-time clip IDs change at every read; everything else must stay.
QByteArray maskClipIDs(const QByteArray& xml) {
    static const QRegularExpression id(
        QStringLiteral("(\\t\\t\\t<key>uniqueID</key>\\n\\t\\t\\t<string>)[^<]*"));
    return QString::fromUtf8(xml).replace(id, QStringLiteral("\\1*")).toUtf8();
}

// A clip's stored form as text, without the keys that every read resets.
std::string storedForm(const std::shared_ptr<SoundClip>& clip) {
    QVariantMap map = clip->dictionary();
    map.remove("uniqueID");
    map.remove("finderLabelIndex");
    return platform::PropertyList::write(map).toStdString();
}

class PlaylistDocumentTest : public ::testing::Test {
protected:
    TestHome home;
    UserDefaults& defaults = UserDefaults::installShared();
};

} // namespace

TEST_F(PlaylistDocumentTest, NewDocumentTakesItsOptionsFromThePreferences) {
    defaults.setBool(true, "loop");
    defaults.setBool(false, "chain");
    defaults.setBool(false, "autoChain");
    defaults.setBool(false, "fadeOthers");
    PlaylistDocument document;
    EXPECT_TRUE(document.loop());
    EXPECT_FALSE(document.chain());
    EXPECT_FALSE(document.autoChain());
    EXPECT_FALSE(document.fadeOtherDocuments());
    EXPECT_FALSE(document.uniqueID().isEmpty());
    EXPECT_NE(document.uniqueID(), PlaylistDocument().uniqueID());
    EXPECT_EQ(document.configuredOutputUniqueID(), "");
    EXPECT_EQ(document.totalDurationAsString(), "00:00:00.0");
    EXPECT_FALSE(document.wasLoaded());
}

TEST_F(PlaylistDocumentTest, GoldenFileReadsEveryKeyAndSavesBackUnchanged) {
    PlaylistDocument document;
    QString error;
    ASSERT_TRUE(document.readFromURL(QUrl::fromLocalFile(kDataDir + "/golden.ombrelplaylist"),
                                     PlaylistDocument::fileType(), &error))
        << error.toStdString();
    EXPECT_TRUE(document.wasLoaded());
    EXPECT_TRUE(document.loop());
    EXPECT_FALSE(document.chain());
    EXPECT_FALSE(document.autoChain());
    EXPECT_TRUE(document.fadeOtherDocuments());
    EXPECT_EQ(document.configuredOutputUniqueID(), "OUT-A");
    EXPECT_EQ(document.configuredOutputBUniqueID(), "");
    EXPECT_FLOAT_EQ(document.volumeInDecibels(), -6.02f);
    EXPECT_EQ(document.uniqueID(), "PLAYLIST-0001");
    EXPECT_EQ(document.randomContentsFolderPath(), "/music/random");
    EXPECT_TRUE(document.useRandomContents());
    ASSERT_EQ(document.playlistItems().size(), 2); // the element that is not a dictionary is left out
    const auto& first = document.playlistItems()[0];
    EXPECT_EQ(first->title(), QString::fromUtf8("Café & <Friends>"));
    EXPECT_EQ(first->playbackStatus(), 0);
    EXPECT_FALSE(first->autoInPointActivated()); // "autoChain" NO turns them off
    EXPECT_DOUBLE_EQ(first->relativeStartTimeInSeconds(), 0.0);
    EXPECT_DOUBLE_EQ(document.playlistItems()[1]->relativeStartTimeInSeconds(), first->durationInSeconds());
    EXPECT_DOUBLE_EQ(document.totalDurationInSeconds(),
                     first->durationInSeconds() + document.playlistItems()[1]->durationInSeconds());

    const QByteArray saved = document.dataOfType(PlaylistDocument::fileType(), &error);
    ASSERT_FALSE(saved.isEmpty()) << error.toStdString();
    const QString goldenSaved = kDataDir + "/golden-saved.ombrelplaylist";
    if (qEnvironmentVariableIsSet("OMBREL_UPDATE_GOLDEN")) {
        QFile out(goldenSaved);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(maskClipIDs(saved));
    }
    EXPECT_EQ(maskClipIDs(saved).toStdString(), maskClipIDs(readAll(goldenSaved)).toStdString());

    // Saved and reopened: the same document apart from what every read resets.
    PlaylistDocument reopened;
    ASSERT_TRUE(reopened.readFromData(saved, PlaylistDocument::fileType(), &error));
    ASSERT_EQ(reopened.playlistItems().size(), document.playlistItems().size());
    for (int i = 0; i < document.playlistItems().size(); ++i)
        EXPECT_EQ(storedForm(reopened.playlistItems()[i]), storedForm(document.playlistItems()[i]));
    EXPECT_EQ(reopened.uniqueID(), document.uniqueID());
    EXPECT_FALSE(saved.contains("abRoll"));
    // Opaque bytes from elsewhere travel unchanged.
    const QVariantMap input =
        platform::PropertyList::read(readAll(kDataDir + "/golden.ombrelplaylist")).toMap();
    const QVariantMap output = platform::PropertyList::read(saved).toMap();
    for (const char* key : {"thumbnail", "mediaFileBookmarkData"})
        EXPECT_EQ(output["clips"].toList()[0].toMap()[key], input["clips"].toList()[0].toMap()[key]) << key;
    EXPECT_FALSE(output["clips"].toList()[1].toMap().contains("thumbnail"));
}

TEST_F(PlaylistDocumentTest, EmptyPlaylistRoundTrips) {
    PlaylistDocument document;
    QString error;
    const QByteArray saved = document.dataOfType(PlaylistDocument::fileType(), &error);
    EXPECT_TRUE(saved.contains("<key>clips</key>\n\t<array/>"));
    EXPECT_FALSE(saved.contains("randomContentsFolderPath")); // nil is not written
    PlaylistDocument reopened;
    ASSERT_TRUE(reopened.readFromData(saved, PlaylistDocument::fileType(), &error));
    EXPECT_TRUE(reopened.playlistItems().isEmpty());
    EXPECT_EQ(reopened.uniqueID(), document.uniqueID());
    EXPECT_EQ(reopened.totalDurationAsString(), "00:00:00.0");
}

// Clips of files dated beyond 32 bits of seconds from 2001 (a zero NTFS time reads as 1601, FAT goes to
// 2107) save, and reopen with their dates; dates beyond the four digits of the year (tmpfs and btrfs keep
// them) save too, as the nearest date the file holds.
TEST_F(PlaylistDocumentTest, ClipsOfFilesDatedFarFromNowSaveAndReopen) {
    const auto utc = [](int year, int month, int day, QTime time = QTime(0, 0)) {
        return QDateTime(QDate(year, month, day), time, QTimeZone::utc());
    };
    const struct {
        QDateTime date, reopened;
    } dates[] = {
        {utc(1601, 1, 1), utc(1601, 1, 1)},
        {utc(1920, 5, 1, QTime(10, 0)), utc(1920, 5, 1, QTime(10, 0))},
        {utc(2099, 6, 30, QTime(12, 0, 1)), utc(2099, 6, 30, QTime(12, 0, 1))},
        {utc(999, 6, 1), utc(1000, 1, 1)},
        {utc(12000, 1, 1), utc(9999, 12, 31, QTime(23, 59, 59))},
    };
    PlaylistDocument document;
    for (const auto& date : dates) {
        const auto clip = makeTestClip(QStringLiteral("Clip %1").arg(date.date.date().year()), 10);
        clip->setMediaLastModificationDate(date.date);
        document.insertSoundClip(clip, int(document.playlistItems().size()));
    }
    QString error;
    const QByteArray saved = document.dataOfType(PlaylistDocument::fileType(), &error);
    ASSERT_FALSE(saved.isEmpty()) << error.toStdString();
    PlaylistDocument reopened;
    ASSERT_TRUE(reopened.readFromData(saved, PlaylistDocument::fileType(), &error)) << error.toStdString();
    ASSERT_EQ(reopened.playlistItems().size(), std::size(dates));
    for (qsizetype i = 0; i < reopened.playlistItems().size(); ++i)
        EXPECT_EQ(reopened.playlistItems()[i]->mediaLastModificationDate(), dates[i].reopened) << i;
}

TEST_F(PlaylistDocumentTest, BrokenFilesFailWithAReasonAndStayUntouched) {
    const QByteArray golden = readAll(kDataDir + "/golden.ombrelplaylist");
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"truncated", golden.left(golden.size() / 2)},
        {"not a property list", "hello"},
        {"root is an array", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = home.filePath("broken.ombrelplaylist");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        PlaylistDocument document;
        const QString idBefore = document.uniqueID();
        QString error;
        EXPECT_FALSE(document.readFromURL(QUrl::fromLocalFile(path), PlaylistDocument::fileType(), &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(readAll(path), c.bytes);
        EXPECT_EQ(document.uniqueID(), idBefore);
        EXPECT_FALSE(document.wasLoaded());
    }
}

TEST_F(PlaylistDocumentTest, AutoChainKeyAppliesToTheClipsOnlyWhenPresent) {
    QVariantMap clip = makeTestClip("a", 10)->dictionary();
    clip["autoInPointActivated"] = true;
    clip["autoOutPointActivated"] = true;
    for (const auto& [root, expected] :
         {std::pair{QVariantMap{{"clips", QVariantList{clip}}}, true},
          std::pair{QVariantMap{{"clips", QVariantList{clip}}, {"autoChain", false}}, false}}) {
        PlaylistDocument document;
        QString error;
        ASSERT_TRUE(
            document.readFromData(platform::PropertyList::write(root), PlaylistDocument::fileType(), &error));
        EXPECT_EQ(document.playlistItems()[0]->autoInPointActivated(), expected);
        EXPECT_EQ(document.playlistItems()[0]->autoOutPointActivated(), expected);
    }
}

TEST_F(PlaylistDocumentTest, SavingDropsAnAutomaticOutPoint) {
    PlaylistDocument document;
    auto clip = makeTestClip("a", 30);
    clip->setHasOutPoint(true);
    clip->setOutPointInSeconds(20);
    clip->setOutPointAsString("00:00:20.0");
    clip->setOutPointIsAutomatic(true);
    document.insertSoundClip(clip, 0);
    QString error;
    const QVariantMap root =
        platform::PropertyList::read(document.dataOfType(PlaylistDocument::fileType(), &error)).toMap();
    const QVariantMap stored = root["clips"].toList().at(0).toMap();
    EXPECT_EQ(stored["hasOutPoint"], false);
    EXPECT_EQ(stored["outPointInSeconds"], 0.0);
    EXPECT_EQ(stored["outPointAsString"], "00:00:00.0");
    EXPECT_FALSE(clip->hasOutPoint()); // and in memory too
}

TEST_F(PlaylistDocumentTest, ListOperationsSignalWithoutMarkingTheDocumentEdited) {
    PlaylistDocument document;
    QSignalSpy changed(&document, &PlaylistDocument::playlistItemsChanged);
    auto a = makeTestClip("a", 1), b = makeTestClip("b", 2), c = makeTestClip("c", 3);
    document.insertSoundClip(a, 0);
    document.insertSoundClips({b, c}, {0, 2});
    EXPECT_EQ(document.playlistItems(), (QList<std::shared_ptr<SoundClip>>{b, a, c}));
    document.replaceSoundClipAtIndex(1, c);
    document.removeSoundClipsAtIndexes({0, 2, 7});
    EXPECT_EQ(document.playlistItems(), QList<std::shared_ptr<SoundClip>>{c});
    EXPECT_EQ(changed.count(), 4);
    EXPECT_FALSE(document.isDocumentEdited());
    EXPECT_EQ(document.indexOfPlaylistItemWithUniqueID(c->soundClipUniqueID()), 0);
    EXPECT_EQ(document.indexOfPlaylistItemWithUniqueID(a->soundClipUniqueID()), -1);
    EXPECT_EQ(document.clipWithUniqueID(a->soundClipUniqueID()), nullptr);
}

TEST_F(PlaylistDocumentTest, NextAndPreviousClipFollowTheOptions) {
    PlaylistDocument document;
    fillTestDocument(document, {10, 20, 30});
    const auto& clips = document.playlistItems();
    document.setLoop(true);
    document.setChain(true);
    EXPECT_EQ(document.nextClipAfterPlaylistItem(clips[2]), clips[0]);
    EXPECT_EQ(document.previousClipAfterClip(clips[0]), clips[2]);
    clips[1]->setIsLooping(true);
    EXPECT_EQ(document.nextClipAfterPlaylistItem(clips[1]), clips[1]);
    document.setChain(false);
    EXPECT_EQ(document.nextClipAfterPlaylistItem(clips[2]), clips[2]);
    document.setLoop(false);
    EXPECT_EQ(document.nextClipAfterPlaylistItem(clips[0]), nullptr);
    EXPECT_EQ(document.nextClipAfterPlaylistItem(makeTestClip("stranger", 1)), nullptr);
}

TEST_F(PlaylistDocumentTest, StartTimesInBothModes) {
    PlaylistDocument document;
    fillTestDocument(document, {10, 20, 30});
    document.computeStartTimeCode();
    EXPECT_EQ(document.playlistItems()[2]->relativeStartTimeAsString(), "00:00:30.0");
    EXPECT_EQ(document.totalDurationAsString(), "00:01:00.0");
    EXPECT_DOUBLE_EQ(document.startOffset(), 0.0);

    defaults.setBool(true, "useAbsolutTimeInPlaylist");
    document.setClock([] { return QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0)); });
    document.computeStartTimeCode();
    EXPECT_EQ(document.playlistItems()[0]->relativeStartTimeAsString(), "12:00:00.0");
    EXPECT_EQ(document.playlistItems()[2]->relativeStartTimeAsString(), "12:00:30.0");
    EXPECT_DOUBLE_EQ(document.startOffset(), 12 * 3600 - 10);

    // The second form keeps the anchor where it is, whatever the clock says.
    document.setClock([] { return QDateTime(QDate(2026, 3, 1), QTime(13, 0, 0)); });
    document.computeStartTimeCodeWhitoutChangeRelativeStartTimeOfCurrentPlayingSoundClip();
    EXPECT_EQ(document.playlistItems()[1]->relativeStartTimeAsString(), "12:00:10.0");
}

TEST_F(PlaylistDocumentTest, DurationOfAStoredPlaylist) {
    const auto mediaFile = [&](const QString& name) {
        const QString path = home.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        return path;
    };
    auto same = makeTestClip("same", 10, mediaFile("same.wav"));
    auto gone = makeTestClip("gone", 20, home.filePath("gone.wav"));
    auto changed = makeTestClip("changed", 30, mediaFile("changed.wav"));
    auto overlong = makeTestClip("overlong", 40, mediaFile("overlong.wav"));
    overlong->setHasInPoint(true);
    overlong->setInPointInSeconds(5);
    // An out point past the media end: the media end counts, not the stored 60 - 5.
    overlong->setHasOutPoint(true);
    overlong->setOutPointInSeconds(60);
    for (const auto& clip : {same, gone, changed, overlong})
        clip->setMediaLastModificationDate(QFileInfo(clip->mediaFilePath()).exists()
                                               ? QFileInfo(clip->mediaFilePath()).lastModified()
                                               : QDateTime::currentDateTime());
    changed->setMediaLastModificationDate(QDateTime::currentDateTime().addDays(-1));
    PlaylistDocument document;
    for (const auto& clip : {same, gone, changed, overlong})
        document.insertSoundClip(clip, int(document.playlistItems().size()));
    const QString path = home.filePath("show.ombrelplaylist");
    QString error;
    ASSERT_TRUE(document.saveToURL(QUrl::fromLocalFile(path), &error)) << error.toStdString();

    int missing = -1;
    EXPECT_DOUBLE_EQ(PlaylistDocument::computePlaylistDuration(path, &missing), 10 + 0 + 30 + (40 - 5));
    EXPECT_EQ(missing, 1);
    EXPECT_DOUBLE_EQ(
        PlaylistDocument::computePlaylistDuration(home.filePath("none.ombrelplaylist"), &missing), 0.0);
    EXPECT_EQ(missing, 0);
}

// Every number of the golden file in turn NaN, infinite or huge, then random damage: the document reads or
// is refused with a reason, its numbers and its measured length stay finite, and the file stays as it was.
TEST_F(PlaylistDocumentTest, OddNumbersAndDamagedFilesReadAsMissingAndLeaveTheFileAlone) {
    const QByteArray good = readAll(kDataDir + "/golden.ombrelplaylist");
    QList<QByteArray> variants = damagedfiles::withOddNumbers(good);
    ASSERT_GT(variants.size(), 300);
    variants += damagedfiles::corruptions(good, 3000);
    variants += damagedfiles::craftedBinaryLists();
    const QString path = home.filePath("Damaged.ombrelplaylist");
    for (const QByteArray& bytes : variants) {
        ASSERT_TRUE(damagedfiles::writeFile(path, bytes));
        {
            PlaylistDocument document;
            QString error;
            if (document.readFromURL(QUrl::fromLocalFile(path), PlaylistDocument::fileType(), &error)) {
                EXPECT_TRUE(std::isfinite(document.volumeInDecibels()));
                for (const auto& clip : document.playlistItems())
                    EXPECT_TRUE(std::isfinite(clip->durationInSeconds()) && std::isfinite(clip->volume()) &&
                                std::isfinite(clip->inPointInSeconds()) &&
                                std::isfinite(clip->outPointInSeconds()))
                        << bytes.toStdString();
                EXPECT_FALSE(document.totalDurationAsString().isEmpty());
            } else {
                EXPECT_FALSE(error.isEmpty());
            }
        }
        int missing = 0;
        EXPECT_TRUE(std::isfinite(PlaylistDocument::computePlaylistDuration(path, &missing)));
        ASSERT_EQ(damagedfiles::fileContents(path), bytes);
    }
}
