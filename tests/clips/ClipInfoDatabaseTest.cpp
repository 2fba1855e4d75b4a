#include "common/DamagedFiles.h"
#include "common/FileSizeLimit.h"
#include "common/ScratchNodes.h"
#include "fuzz/PlistShapes.h"

#include "clips/ClipInfoDatabase.h"

#include "core/UserDefaults.h"

#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kID1 = QStringLiteral("ABCD-EF12-GH34-IJ56-KL78-0000");
const QString kID2 = QStringLiteral("ZZZZ-0000-1111-2222-3333-0000");

SoundClipPtr clipFor(const QString& mediaItemID, const QString& title) {
    auto clip = std::make_shared<SoundClip>();
    clip->setMediaItemUniqueID(mediaItemID);
    clip->setTitle(title);
    clip->setMediaFilePath(QStringLiteral("/nonexistent/") + title + QStringLiteral(".wav"));
    clip->setIsComplete(true);
    return clip;
}

// Two seconds at 100 points a second: quiet until riseAt seconds, loud until fallAt seconds.
WaveformDataPtr rampWaveform(double riseAt, double fallAt) {
    auto waveform = std::make_shared<WaveformData>(200, 2.0);
    double sum = 1.0;
    for (uint64_t i = 0; i < 200; ++i) {
        waveform->setPointValue(i >= riseAt * 100 && i < fallAt * 100 ? 0.8f : 0.01f, i);
        sum += waveform->pointValueAtIndex(i);
    }
    // As the analysis gives it: with a silent partial point at the end, over two fewer than it produced.
    waveform->setAverageAudioLevel(sum / 199);
    return waveform;
}

// A long recording at half scale, with the level the analysis gives it.
WaveformDataPtr halfScaleWaveform(uint64_t points) {
    auto waveform = std::make_shared<WaveformData>(points, double(points) / 100.0);
    for (uint64_t i = 0; i < points; ++i)
        waveform->setPointValue(0.5f, i);
    waveform->setAverageAudioLevel((1.0 + 0.5 * double(points + 1)) / double(points - 1));
    return waveform;
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(ClipInfoDatabase, StartsEmptyAndKeepsClipsAcrossLaunches) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Database"));
    {
        ClipInfoDatabase database(folder);
        EXPECT_TRUE(QDir(database.waveformsDirectoryPath()).exists());
        EXPECT_TRUE(database.soundClips().isEmpty());
        EXPECT_EQ(database.dataFilePath(), QDir(folder).filePath(QStringLiteral("SoundClipsDatabase.xml")));

        const SoundClipPtr first = clipFor(kID1, QStringLiteral("First"));
        const SoundClipPtr later = clipFor(kID1, QStringLiteral("Later"));
        database.addSoundClip(first);
        database.addSoundClip(later);
        database.addSoundClip(clipFor(kID2, QStringLiteral("Other")));
        database.addSoundClip(clipFor(QString(), QStringLiteral("No ID")));
        EXPECT_EQ(database.soundClips().size(), 2);
        // The entry is the clip itself and follows its later edits.
        EXPECT_EQ(database.soundClipWithMediaItemUniqueID(kID1), later);
        later->setInPointInSeconds(3.5);
        later->setHasInPoint(true);
        database.refreshSoundClip(later);
    }
    ClipInfoDatabase reopened(folder);
    ASSERT_EQ(reopened.soundClips().size(), 2);
    const SoundClipPtr back = reopened.soundClipWithMediaItemUniqueID(kID1);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title(), QStringLiteral("Later"));
    EXPECT_TRUE(back->hasInPoint());
    EXPECT_EQ(back->inPointInSeconds(), 3.5);
    EXPECT_TRUE(back->isComplete());
    EXPECT_FALSE(reopened.soundClipWithMediaItemUniqueID(QStringLiteral("NONE-0000-0000-0000-0000-0000")));
}

// Each unreadable library met at an opening is kept aside, the second and third beside the first: any of
// them may hold edits still to be recovered.
TEST(ClipInfoDatabase, EveryUnreadableFileIsMovedAsideNotDeleted) {
    QTemporaryDir dir;
    const QStringList asideNames{"SoundClipsDatabase.unreadable.xml", "SoundClipsDatabase.unreadable.1.xml",
                                 "SoundClipsDatabase.unreadable.2.xml"};
    for (int opening = 0; opening < 3; ++opening) {
        const QByteArray damaged = "bplist00 this is not an archive, number " + QByteArray::number(opening);
        writeBytes(dir.filePath(QStringLiteral("SoundClipsDatabase.xml")), damaged);
        {
            ClipInfoDatabase database(dir.path());
            EXPECT_TRUE(database.soundClips().isEmpty());
            EXPECT_FALSE(QFile::exists(database.dataFilePath()));
            database.addSoundClip(clipFor(kID1, QStringLiteral("New")));
            database.waitForPendingSaves();
        }
        EXPECT_EQ(ClipInfoDatabase(dir.path()).soundClips().size(), 1);
        for (int kept = 0; kept <= opening; ++kept) {
            QFile aside(dir.filePath(asideNames[kept]));
            ASSERT_TRUE(aside.open(QIODevice::ReadOnly)) << asideNames[kept].toStdString();
            EXPECT_EQ(aside.readAll(), "bplist00 this is not an archive, number " + QByteArray::number(kept));
        }
    }
}

// A FIFO where the database file belongs: the library reads as empty at once, with nobody writing to the
// FIFO, and the database can be closed (the program quits) instead of waiting for good.
TEST(ClipInfoDatabase, AFifoAsTheFileReadsAsUnreadableWithoutWaiting) {
    QTemporaryDir dir;
    const QByteArray name = QFile::encodeName(dir.filePath(ClipInfoDatabase::DatabaseFileName));
    ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
    auto read =
        std::async(std::launch::async, [&] { return ClipInfoDatabase(dir.path()).soundClips().size(); });
    const bool answered = damagedfiles::endedWithoutAWriter(read, name);
    EXPECT_TRUE(answered) << "the read waited for a writer on the FIFO";
    EXPECT_EQ(read.get(), 0);
}

// The program's own files, each where a link to a device node stands (made in the test's folder, as a
// copy of the null device): the waveform file of a clip analysed again, the clip database saved after the
// link appeared, the preferences. Each save leaves a regular file in the program's folder, the link kept
// beside it, and the device node as it was.
TEST(ClipInfoDatabase, TheProgramsFilesNeverWriteThroughALinkToADevice) {
    QTemporaryDir dir;
    const QString device = dir.filePath(QStringLiteral("device"));
    if (const std::string why = scratchnodes::make(scratchnodes::Kind::CharacterDevice, device); !why.empty())
        GTEST_SKIP() << why;
    const QString folder = dir.filePath(QStringLiteral("Database"));
    struct Route {
        const char* name;
        QString path;
        std::function<void()> save;
    };
    ClipInfoDatabase database(folder);
    // The links appear after the library was read: one there at opening is an unreadable library, set
    // aside under the library's own name for that.
    ASSERT_TRUE(database.waitUntilLoaded());
    UserDefaults preferences(dir.filePath(QStringLiteral("preferences.plist")));
    const std::vector<Route> routes = {
        {"waveform file",
         database.waveformsDirectoryPath() + QStringLiteral("/") + kID1 + QStringLiteral(".wfd"),
         [&] {
             EXPECT_FALSE(database.waveformDataForMediaItemWithUniqueID(kID1)) << "a device is no waveform";
             database.setWaveformData(rampWaveform(0.25, 1.5), kID1);
         }},
        {"clip database", database.dataFilePath(),
         [&] {
             database.addSoundClip(clipFor(kID1, QStringLiteral("Saved")));
             database.waitForPendingSaves();
         }},
        {"preferences", preferences.preferencesFilePath(),
         [&] {
             preferences.setBool(true, QStringLiteral("generateLogFile"));
             EXPECT_TRUE(preferences.saveDefaults());
         }},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        ASSERT_TRUE(QFile::link(device, route.path));
        route.save();
        EXPECT_TRUE(scratchnodes::isUnchanged(scratchnodes::Kind::CharacterDevice, device));
        EXPECT_TRUE(scratchnodes::isRegularFile(route.path));
        EXPECT_TRUE(platform::PropertyList::readFile(route.path).isValid())
            << "the file holds what was saved";
        EXPECT_EQ(scratchnodes::linkTarget(route.path + QStringLiteral(".unreadable")), device);
    }
}

TEST(ClipInfoDatabase, WaveformsAreCachedAndNamedOnlyByWellFormedIDs) {
    QTemporaryDir dir;
    {
        ClipInfoDatabase database(dir.path());
        database.setWaveformData(rampWaveform(0.25, 1.5), kID1);
        EXPECT_TRUE(QFile::exists(database.waveformsDirectoryPath() + QStringLiteral("/") + kID1 +
                                  QStringLiteral(".wfd")));
    }
    ClipInfoDatabase database(dir.path());
    const WaveformDataPtr first = database.waveformDataForMediaItemWithUniqueID(kID1);
    const WaveformDataPtr second = database.waveformDataForMediaItemWithUniqueID(kID1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->pointsCount(), 200u);
    EXPECT_EQ(first->averageAudioLevel(), rampWaveform(0.25, 1.5)->averageAudioLevel());
    EXPECT_EQ(database.waveformFileReads(), 1);
    EXPECT_FALSE(database.waveformDataForMediaItemWithUniqueID(kID2));

    // IDs from documents become file names: anything but the ID form is refused.
    const QString outside = dir.filePath(QStringLiteral("escaped"));
    for (const QString& bad :
         {QStringLiteral("../escaped"), QStringLiteral("../../escaped"),
          QStringLiteral("abcd-ef12-gh34-ij56-kl78-0000"), QStringLiteral("ABCD-EF12-GH34-IJ56-KL78-0001"),
          QStringLiteral("ABCD-EF12-GH34-IJ56-KL78-0000/x"),
          QStringLiteral("ABCD-EF12-GH34-IJ56-KL78-0000\n"), QString(), QStringLiteral("")}) {
        EXPECT_FALSE(ClipInfoDatabase::isValidMediaItemUniqueID(bad)) << bad.toStdString();
        database.setWaveformData(rampWaveform(0.5, 1.0), bad);
        EXPECT_FALSE(database.waveformDataForMediaItemWithUniqueID(bad));
    }
    EXPECT_FALSE(QFile::exists(outside + QStringLiteral(".wfd")));
    EXPECT_EQ(QDir(database.waveformsDirectoryPath()).entryList(QDir::Files).size(), 1);

    database.removeWaveformDataForMediaItemWithUniqueID(kID1);
    EXPECT_FALSE(database.waveformDataForMediaItemWithUniqueID(kID1));
}

TEST(ClipInfoDatabase, LevelChangeRecomputesPointsAndSaves) {
    QTemporaryDir dir;
    {
        ClipInfoDatabase database(dir.path());
        database.setWaveformData(rampWaveform(0.25, 1.5), kID1);
        database.setWaveformData(std::make_shared<WaveformData>(99, 2.0), kID2);
        const SoundClipPtr analysed = clipFor(kID1, QStringLiteral("Analysed"));
        analysed->setAverageAudioLevel(0.9);
        const SoundClipPtr tooShort = clipFor(kID2, QStringLiteral("Short"));
        tooShort->setAutoInPointActivated(true);
        tooShort->setAutoInPointFound(true);
        database.addSoundClip(analysed);
        database.addSoundClip(tooShort);
        database.waitForPendingSaves();

        platform::NotificationCenter::defaultCenter().post(
            QStringLiteral("autoInOutLevelDidChange"),
            QVariantMap{{QStringLiteral("AutoInLevel"), 0.1}, {QStringLiteral("AutoOutLevel"), 0.19}});
        database.waitForRecomputations();
        EXPECT_TRUE(analysed->autoInPointFound() && analysed->autoInPointActivated());
        EXPECT_DOUBLE_EQ(analysed->autoInPointInSeconds(), 0.25);
        EXPECT_TRUE(analysed->autoOutPointFound() && analysed->autoOutPointActivated());
        EXPECT_DOUBLE_EQ(analysed->autoOutPointInSeconds(), 1.49);
        EXPECT_EQ(analysed->averageAudioLevel(), 0.9); // untouched here
        EXPECT_FALSE(tooShort->autoInPointActivated() || tooShort->autoInPointFound());
    }
    // The recomputed points were saved.
    ClipInfoDatabase reopened(dir.path());
    const SoundClipPtr back = reopened.soundClipWithMediaItemUniqueID(kID1);
    ASSERT_TRUE(back);
    EXPECT_DOUBLE_EQ(back->autoInPointInSeconds(), 0.25);
}

// A level change goes through a library whose waveforms are only on disk one waveform at a time: each is
// read, used and let go, so a second change reads them all again and the cache stays empty.
TEST(ClipInfoDatabase, LevelChangesReadEachWaveformWithoutKeepingIt) {
    QTemporaryDir dir;
    constexpr int kClips = 40;
    const auto idOf = [](int i) {
        return QStringLiteral("ABCD-0000-0000-0000-%1-0000").arg(i, 4, 10, QLatin1Char('0'));
    };
    {
        ClipInfoDatabase database(dir.path());
        for (int i = 0; i < kClips; ++i) {
            database.setWaveformData(rampWaveform(0.25, 1.5), idOf(i));
            database.addSoundClip(clipFor(idOf(i), QStringLiteral("Clip %1").arg(i)));
        }
        database.waitForPendingSaves();
    }
    ClipInfoDatabase database(dir.path());
    database.autoInOutLevelDidChange(0.1, 0.19);
    database.waitForRecomputations();
    EXPECT_EQ(database.waveformFileReads(), kClips);
    for (const SoundClipPtr& clip : database.soundClips())
        EXPECT_DOUBLE_EQ(clip->autoInPointInSeconds(), 0.25);
    database.autoInOutLevelDidChange(0.9, 0.19);
    database.waitForRecomputations();
    EXPECT_EQ(database.waveformFileReads(), 2 * kClips) << "none was kept";
    // One shown in a window is kept, and the recomputation uses it.
    ASSERT_TRUE(database.waveformDataForMediaItemWithUniqueID(idOf(0)));
    database.autoInOutLevelDidChange(0.1, 0.19);
    database.waitForRecomputations();
    EXPECT_EQ(database.waveformFileReads(), 2 * kClips + 1 + (kClips - 1));
}

// A quit (the database let go) while a level change reads a large waveform ends that reading: the quit does
// not wait for it, and the clip keeps its points.
TEST(ClipInfoDatabase, AQuitDuringALevelChangeEndsTheReadingOfALargeWaveform) {
    QTemporaryDir dir;
    constexpr uint64_t kPoints = 8'000'000; // a day of audio: 43 MB of XML
    {
        ClipInfoDatabase database(dir.path());
        database.setWaveformData(halfScaleWaveform(kPoints), kID1);
        const SoundClipPtr clip = clipFor(kID1, QStringLiteral("Long"));
        clip->setMediaDurationInSeconds(kPoints / 100.0);
        clip->setAutoInPointInSeconds(0.75);
        clip->setAutoInPointFound(true);
        clip->setAutoInPointActivated(true);
        database.addSoundClip(clip);
        database.waitForPendingSaves();
    }
    QElapsedTimer reading;
    reading.start();
    ASSERT_TRUE(WaveformData::waveFormDataWithContentsOfFile(
        dir.filePath(QStringLiteral("Waveforms/") + kID1 + QStringLiteral(".wfd"))));
    const qint64 readMilliseconds = reading.elapsed();
    // Early in the file's reading, and later, where the points are decoded.
    for (const int part : {4, 2}) {
        SoundClipPtr clip;
        QElapsedTimer quitting;
        {
            ClipInfoDatabase database(dir.path());
            clip = database.soundClipWithMediaItemUniqueID(kID1);
            ASSERT_TRUE(clip);
            database.autoInOutLevelDidChange(0.9, 0.19);
            std::this_thread::sleep_for(std::chrono::milliseconds(readMilliseconds / part));
            quitting.start();
        }
        EXPECT_LT(quitting.elapsed(), readMilliseconds / 2)
            << "a reading of " << readMilliseconds << " ms, the quit at 1/" << part << " of it";
        EXPECT_TRUE(clip->autoInPointFound() && clip->autoInPointActivated());
        EXPECT_EQ(clip->autoInPointInSeconds(), 0.75);
    }
}

// A save that cannot be written whole (a full disk) leaves the previous file as it was.
TEST(ClipInfoDatabase, ASaveThatFailsLeavesTheFileAsItWas) {
    QTemporaryDir dir;
    ClipInfoDatabase database(dir.path());
    database.addSoundClip(clipFor(kID1, QStringLiteral("Kept")));
    database.waitForPendingSaves();
    const QByteArray saved = damagedfiles::fileContents(database.dataFilePath());
    ASSERT_FALSE(saved.isEmpty());
    {
        FileSizeLimit limit(saved.size() / 2);
        auto big = clipFor(kID2, QStringLiteral("Big"));
        big->setDisplayName(QString(200000, QLatin1Char('x')));
        database.addSoundClip(big);
        database.waitForPendingSaves();
    }
    EXPECT_EQ(damagedfiles::fileContents(database.dataFilePath()), saved);
    ClipInfoDatabase reopened(dir.path());
    EXPECT_TRUE(reopened.soundClipWithMediaItemUniqueID(kID1)) << "the file still reads";
}

TEST(ClipInfoDatabase, ConcurrentUseIsSafe) {
    QTemporaryDir dir;
    ClipInfoDatabase database(dir.path());
    database.setWaveformData(rampWaveform(0.25, 1.5), kID1);
    std::vector<std::thread> threads;
    std::atomic<int> missing{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                const QString id = QStringLiteral("T%1%2-0000-0000-0000-0000-0000")
                                       .arg(t)
                                       .arg(i % 10, 2, 10, QLatin1Char('0'));
                database.addSoundClip(clipFor(id, QStringLiteral("Clip %1").arg(i)));
                if (!database.waveformDataForMediaItemWithUniqueID(kID1))
                    ++missing;
                database.soundClipWithMediaItemUniqueID(id);
                if (i % 10 == 0)
                    database.autoInOutLevelDidChange(0.1, 0.19);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    database.waitForRecomputations();
    database.waitForPendingSaves();
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(database.soundClips().size(), 40);
    EXPECT_EQ(ClipInfoDatabase(dir.path()).soundClips().size(), 40);
}

namespace {

// A database large enough that reading it takes a while, so that what follows its opening happens during
// the read.
QString libraryOf(const QTemporaryDir& dir, int count) {
    const QString folder = dir.filePath(QStringLiteral("Library"));
    ClipInfoDatabase database(folder);
    for (int i = 0; i < count; ++i)
        database.addSoundClip(
            clipFor(QStringLiteral("L%1-0000-0000-0000-0000-0000").arg(i, 3, 10, QChar('0')),
                    QStringLiteral("Stored %1").arg(i)));
    database.waitForPendingSaves();
    return folder;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QString kStoredID = QStringLiteral("L007-0000-0000-0000-0000-0000");

} // namespace

TEST(ClipInfoDatabase, ClipsStoredWhileTheFileIsReadWinAndAreWrittenWithTheRest) {
    QTemporaryDir dir;
    const QString folder = libraryOf(dir, 1000);
    const SoundClipPtr edited = clipFor(kStoredID, QStringLiteral("Edited"));
    {
        ClipInfoDatabase database(folder);
        // At once, as the first analysis of a launch does: neither waits for the read.
        database.addSoundClip(edited);
        database.addSoundClip(clipFor(kID1, QStringLiteral("New")));
        EXPECT_EQ(database.soundClipWithMediaItemUniqueID(kStoredID), edited);
        EXPECT_EQ(database.soundClips().size(), 1001);
    }
    ClipInfoDatabase reopened(folder);
    EXPECT_EQ(reopened.soundClips().size(), 1001);
    EXPECT_EQ(reopened.soundClipWithMediaItemUniqueID(kStoredID)->title(), QStringLiteral("Edited"));
    EXPECT_EQ(reopened.soundClipWithMediaItemUniqueID(kID1)->title(), QStringLiteral("New"));
}

TEST(ClipInfoDatabase, QuittingDuringTheReadLeavesTheFileAsItWas) {
    QTemporaryDir dir;
    const QString folder = libraryOf(dir, 1000);
    const QString path = QDir(folder).filePath(ClipInfoDatabase::DatabaseFileName);
    const QByteArray before = fileBytes(path);
    for (int run = 0; run < 3; ++run) {
        ClipInfoDatabase database(folder);
        // A level change asks for a save as well; it is not written over a file read only in part.
        database.autoInOutLevelDidChange(0.1, 0.19);
    }
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(ClipInfoDatabase::UnreadableDatabaseFileName)));
    EXPECT_EQ(ClipInfoDatabase(folder).soundClips().size(), 1000);
}

TEST(ClipInfoDatabase, SavesAskedForTogetherAreFoldedIntoOneWrite) {
    QTemporaryDir dir;
    ClipInfoDatabase database(dir.path());
    database.waitUntilLoaded();
    for (int i = 0; i < 200; ++i)
        database.addSoundClip(
            clipFor(QStringLiteral("F%1-0000-0000-0000-0000-0000").arg(i, 3, 10, QChar('0')),
                    QStringLiteral("Imported %1").arg(i)));
    EXPECT_EQ(database.saveStatistics().writes, 0) << "written at once instead of folded";
    database.waitForPendingSaves();
    EXPECT_EQ(database.saveStatistics().writes, 1);
    EXPECT_EQ(ClipInfoDatabase(dir.path()).soundClips().size(), 200);
}

// The database is a keyed archive of clips: with every number in turn NaN, infinite or huge, or damaged at
// random, it opens with finite clip values or moves the file aside, its bytes kept either way.
TEST(ClipInfoDatabase, OddNumbersAndDamagedArchivesNeverReachAClipAndTheBytesAreKept) {
    QTemporaryDir dir;
    QByteArray good;
    {
        ClipInfoDatabase database(dir.path());
        const SoundClipPtr clip = clipFor(kID1, QStringLiteral("First"));
        clip->setInPointInSeconds(1.5);
        clip->setDurationInSeconds(20.0);
        clip->setVolume(0.8);
        database.addSoundClip(clip);
        database.waitForPendingSaves();
        // Saved binary; read in either form, and damaged here in XML where numbers are text.
        good = platform::PropertyList::write(
            platform::PropertyList::read(damagedfiles::fileContents(database.dataFilePath())));
    }
    ASSERT_TRUE(good.startsWith("<?xml"));
    QList<QByteArray> variants = damagedfiles::withOddNumbers(good);
    ASSERT_GT(variants.size(), 50);
    variants += damagedfiles::corruptions(good, 2000);
    variants += damagedfiles::craftedBinaryLists();
    const QString path = dir.filePath(QStringLiteral("SoundClipsDatabase.xml"));
    const QString aside = dir.filePath(QStringLiteral("SoundClipsDatabase.unreadable.xml"));
    for (const QByteArray& bytes : variants) {
        QFile::remove(aside);
        ASSERT_TRUE(damagedfiles::writeFile(path, bytes));
        {
            ClipInfoDatabase database(dir.path());
            for (const SoundClipPtr& clip : database.soundClips())
                EXPECT_TRUE(std::isfinite(clip->inPointInSeconds()) &&
                            std::isfinite(clip->durationInSeconds()) && std::isfinite(clip->volume()))
                    << bytes.toStdString();
        }
        ASSERT_EQ(damagedfiles::fileContents(QFile::exists(path) ? path : aside), bytes);
    }
}

// A library that names one archived clip under 100,000 short keys besides its own ID (3 MB): each clip is
// stored under its own ID, so it reads as that one clip, and the next save writes it once rather than
// 100,001 times (fifteen times the file, which the next launch would need gigabytes to read).
TEST(ClipInfoDatabase, OneClipNamedUnderManyKeysReadsAsOneClip) {
    QTemporaryDir dir;
    ASSERT_TRUE(damagedfiles::writeFile(dir.filePath(ClipInfoDatabase::DatabaseFileName),
                                        plistshapes::sharedLibrary(100'000)));
    const qint64 written = QFileInfo(dir.filePath(ClipInfoDatabase::DatabaseFileName)).size();
    QElapsedTimer clock;
    clock.start();
    {
        ClipInfoDatabase database(dir.path());
        const QMap<QString, SoundClipPtr> clips = database.soundClips();
        std::printf("[          ] %lld bytes read as %lld clips in %lld ms\n",
                    static_cast<long long>(written), static_cast<long long>(clips.size()),
                    static_cast<long long>(clock.elapsed()));
        EXPECT_EQ(clips.keys(), QStringList{kID1});
        database.addSoundClip(clipFor(kID2, QStringLiteral("Other")));
        database.waitForPendingSaves();
    }
    const qint64 saved = QFileInfo(dir.filePath(ClipInfoDatabase::DatabaseFileName)).size();
    std::printf("[          ] saved as %lld bytes\n", static_cast<long long>(saved));
    EXPECT_LT(saved, written);
    ClipInfoDatabase reopened(dir.path());
    EXPECT_EQ(reopened.soundClips().size(), 2);
}

// A worker reading a large waveform to keep it holds no lock another thread waits on: the waveforms
// already kept come at once meanwhile (the main thread asks for them when another clip's analysis ends),
// and a second request for the file being read waits for that reading, so the file is read once.
TEST(ClipInfoDatabase, AWaveformBeingReadHoldsNoOtherRequest) {
    QTemporaryDir dir;
    constexpr uint64_t kPoints = 4'000'000; // 22 MB of XML
    {
        ClipInfoDatabase database(dir.path());
        database.setWaveformData(halfScaleWaveform(kPoints), kID1);
    }
    const QString largePath = dir.filePath(QStringLiteral("Waveforms/") + kID1 + QStringLiteral(".wfd"));
    QElapsedTimer reading;
    reading.start();
    ASSERT_TRUE(WaveformData::waveFormDataWithContentsOfFile(largePath));
    const qint64 readMilliseconds = reading.elapsed();

    ClipInfoDatabase database(dir.path());
    database.setWaveformData(rampWaveform(0.25, 1.5), kID2);
    WaveformDataPtr first, second;
    std::thread reader([&] { first = database.waveformDataForMediaItemWithUniqueID(kID1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(readMilliseconds / 4));
    std::thread again([&] { second = database.waveformDataForMediaItemWithUniqueID(kID1); });
    qint64 longest = 0;
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer asking;
        asking.start();
        EXPECT_TRUE(database.waveformDataForMediaItemWithUniqueID(kID2));
        longest = std::max(longest, asking.elapsed());
        std::this_thread::sleep_for(std::chrono::milliseconds(readMilliseconds / 20));
    }
    reader.join();
    again.join();
    std::printf("[          ] a reading of %lld ms, the longest wait for a kept waveform %lld ms\n",
                static_cast<long long>(readMilliseconds), static_cast<long long>(longest));
    EXPECT_LT(longest, std::max<qint64>(readMilliseconds / 4, 20));
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(database.waveformFileReads(), 1);
}
