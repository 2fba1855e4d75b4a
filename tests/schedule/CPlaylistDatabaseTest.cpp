/*
 * Exercises the playlist duration cache against real files in a temporary home. A fixture writes
 * an empty playlist with a fixed modification time and hands the database a measurer that counts
 * its calls, so the tests tell a cached answer from a fresh one by that count. Tests then change
 * the file time, the measured values or the database file and look the playlist up again. The
 * later ones turn to threads, damaged cache files, whole schedule readings and paths that would
 * block a reader.
 */
#include "common/DamagedFiles.h"
#include "common/TestHome.h"

#include "platform/PropertyList.h"
#include "schedule/CPlaylistDatabase.h"
#include "schedule/ScheduleFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>
#include <vector>

namespace {

// ReadWrite creates the file when it is absent and keeps the contents when it exists, so one
// helper serves both for making a playlist and for ageing it.
void touch(const QString& path, const QDateTime& modified) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

struct CPlaylistDatabaseTest : ::testing::Test {
    // Must stay ahead of the two paths below: members are initialised in declaration order, and
    // both paths are built from it.
    TestHome home;
    std::atomic<int> measured{0};
    double duration = 120.5;
    int missing = 0;
    QString databasePath = home.filePath("Playlist Database.xml");
    QString playlist = home.filePath("Morning.ombrelplaylist");
    // The 250 ms are deliberate: they give the file time a fraction of a second for the save and
    // reload test.
    QDateTime modified = QDateTime(QDate(2025, 3, 9), QTime(7, 5, 3, 250), Qt::UTC);

    // The lambda captures the fixture, not the values, so a test can change duration or missing
    // after the database is built and the next measurement reports the new ones.
    CPlaylistDatabase::Measurer measurer() {
        return [this](const QString&, int* missingClips, const PlaylistMeasurement*) {
            ++measured;
            *missingClips = missing;
            return duration;
        };
    }
    void SetUp() override { touch(playlist, modified); }
};

} // namespace

TEST_F(CPlaylistDatabaseTest, MeasuresOnceUntilThePlaylistFileChanges) {
    CPlaylistDatabase database(databasePath, measurer());
    int count = -1;
    EXPECT_DOUBLE_EQ(database.playlistDuration(playlist, &count), 120.5);
    EXPECT_DOUBLE_EQ(database.playlistDuration(playlist, &count), 120.5);
    EXPECT_EQ(measured, 1);
    EXPECT_EQ(count, 0);

    // The new measured value and the new file time go together: 60.0 can only come from a second
    // measurement, while the old 120.5 would show that the stale entry was used.
    duration = 60.0;
    touch(playlist, modified.addSecs(5));
    EXPECT_DOUBLE_EQ(database.playlistDuration(playlist, &count), 60.0);
    EXPECT_EQ(measured, 2);
    EXPECT_EQ(database.knownPlaylists().size(), 1) << "the entry is replaced";
}

TEST_F(CPlaylistDatabaseTest, NoFileAnswersZeroAndLeavesTheCountAlone) {
    CPlaylistDatabase database(databasePath, measurer());
    // Starting at 7 rather than 0 tells a count left alone from one that was written as zero.
    int count = 7;
    EXPECT_DOUBLE_EQ(database.playlistDuration(home.filePath("gone.ombrelplaylist"), &count), 0.0);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(measured, 0);
    EXPECT_TRUE(database.knownPlaylists().isEmpty());
}

TEST_F(CPlaylistDatabaseTest, SavedEntriesMatchAfterReloadDespiteSubSecondFileTimes) {
    {
        CPlaylistDatabase database(databasePath, measurer());
        database.playlistDuration(playlist, nullptr);
        database.saveDatabase();
    }
    // Read back without the database class, to pin the keys and value types that the file itself
    // holds.
    const QVariantMap stored = platform::PropertyList::readFile(databasePath).toMap();
    const QVariantMap entry = stored.value(playlist).toMap();
    EXPECT_EQ(entry.value("Duration").typeId(), QMetaType::Double);
    EXPECT_EQ(entry.value("Missing Clips").typeId(), QMetaType::LongLong);
    EXPECT_EQ(entry.value("Modification Date").typeId(), QMetaType::QDateTime);

    // The counter carries on from the first database, so it stays at 1 only if this one took the
    // entry from the file, although the playlist's time has a fraction that a date in whole
    // seconds cannot hold.
    CPlaylistDatabase reloaded(databasePath, measurer());
    EXPECT_DOUBLE_EQ(reloaded.playlistDuration(playlist, nullptr), 120.5);
    EXPECT_EQ(measured, 1) << "the reloaded entry is used, not measured again";

    touch(playlist, modified.addSecs(60));
    duration = 30.0;
    EXPECT_DOUBLE_EQ(reloaded.playlistDuration(playlist, nullptr), 30.0);
    EXPECT_EQ(measured, 2) << "an entry from the file is measured again once the playlist changed";
}

TEST_F(CPlaylistDatabaseTest, EntriesWithMissingClipsAreMeasuredAgain) {
    CPlaylistDatabase database(databasePath, measurer());
    // The file time is never touched in this test, so only the stored count of 2 missing clips can
    // cause the second measurement.
    missing = 2;
    duration = 10.0;
    int count = 0;
    database.playlistDuration(playlist, &count);
    EXPECT_EQ(count, 2);
    missing = 0;
    duration = 300.0;
    EXPECT_DOUBLE_EQ(database.playlistDuration(playlist, &count), 300.0) << "the volume came back";
    EXPECT_EQ(count, 0);
    // With no clips missing the entry is good again: this third lookup comes from the cache and
    // the counter stays at 2.
    database.playlistDuration(playlist, &count);
    EXPECT_EQ(measured, 2);
}

TEST_F(CPlaylistDatabaseTest, AFileWhoseRootIsNotADictionaryIsIgnored) {
    // A valid property list with an array as its root, so this case tests the type of the root and
    // not the parsing.
    ASSERT_TRUE(platform::PropertyList::writeFile(databasePath, QVariantList{1, 2}));
    CPlaylistDatabase database(databasePath, measurer());
    EXPECT_TRUE(database.knownPlaylists().isEmpty());
    QFile broken(databasePath);
    // WriteOnly truncates, so the array is replaced by a document that breaks off inside a key.
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<plist><dict><key>");
    broken.close();
    database.readDatabase();
    EXPECT_TRUE(database.knownPlaylists().isEmpty());
}

TEST_F(CPlaylistDatabaseTest, TwoSpellingsOfOnePathMakeTwoEntries) {
    CPlaylistDatabase database(databasePath, measurer());
    database.playlistDuration(playlist, nullptr);
    // The extra "/./" names the same file, but entries are keyed by the path as given, so it is
    // measured and stored separately.
    database.playlistDuration(home.path() + "/./Morning.ombrelplaylist", nullptr);
    EXPECT_EQ(database.knownPlaylists().size(), 2);
    EXPECT_EQ(measured, 2);
}

TEST_F(CPlaylistDatabaseTest, ConcurrentLookupsMeasureOnce) {
    CPlaylistDatabase database(databasePath,
                               [this](const QString&, int* missingClips, const PlaylistMeasurement*) {
                                   ++measured;
                                   // Keeps the first measurement running long enough for the other
                                   // readers to arrive while it is unfinished; with an instant one
                                   // they might just find a finished entry.
                                   std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                   *missingClips = 0;
                                   return 42.0;
                               });
    std::vector<std::thread> readers;
    std::atomic<int> right{0};
    for (int i = 0; i < 8; ++i)
        readers.emplace_back([&] {
            if (database.playlistDuration(playlist, nullptr) == 42.0)
                ++right;
        });
    // Saves while the lookups are in progress, so that writing the entries overlaps with adding
    // one.
    std::thread saver([&] { database.saveDatabase(); });
    for (auto& reader : readers)
        reader.join();
    saver.join();
    EXPECT_EQ(measured, 1);
    EXPECT_EQ(right, 8);
}

// A cache file whose numbers are NaN, infinite or huge, or that is damaged at random: an odd duration or
// count is measured again, never answered, and reading leaves the file as it was.
TEST_F(CPlaylistDatabaseTest, OddNumbersInTheFileAreMeasuredAgainAndTheFileStaysAsItWas) {
    // An intact entry: its date matches the playlist and no clip is missing, so it would be
    // answered as 300.0 without measuring. The measurer says 120.5, which keeps the two sources
    // apart.
    const QByteArray good = platform::PropertyList::write(QVariantMap{
        {playlist, QVariantMap{{"Modification Date", modified}, {"Duration", 300.0}, {"Missing Clips", 0}}}});
    QList<QByteArray> variants = damagedfiles::withOddNumbers(good);
    // The entry has two numbers, the duration and the missing count, and each is replaced by each
    // odd number in turn.
    ASSERT_EQ(variants.size(), 2 * damagedfiles::oddNumbers().size());
    // Taken before the random corruptions are appended, so that a lower index means a variant with
    // an odd number.
    const qsizetype oddNumberVariants = variants.size();
    variants += damagedfiles::corruptions(good, 2000);
    for (qsizetype i = 0; i < variants.size(); ++i) {
        ASSERT_TRUE(damagedfiles::writeFile(databasePath, variants.at(i)));
        measured = 0;
        CPlaylistDatabase database(databasePath, measurer());
        int count = -1;
        const double answer = database.playlistDuration(playlist, &count);
        EXPECT_TRUE(std::isfinite(answer) && answer >= 0.0) << answer;
        EXPECT_GE(count, 0);
        // Random damage may spare the entry or leave another plausible number in it, so the exact
        // answer is required only of the odd-number variants.
        if (i < oddNumberVariants)
            EXPECT_TRUE(measured == 1 && answer == duration) << variants.at(i).toStdString();
        ASSERT_EQ(damagedfiles::fileContents(databasePath), variants.at(i));
    }
}

// A 10,000-line schedule naming one playlist with a missing clip: the cache would measure it again at every
// lookup, but one reading measures it once, and the next reading once more.
TEST_F(CPlaylistDatabaseTest, OneReadingOfAScheduleMeasuresEachPlaylistOnce) {
    missing = 1;
    duration = 600.0;
    CPlaylistDatabase database(databasePath, measurer());
    ScheduleItem::LineContext context;
    context.exists = [](const QString& path) { return QFileInfo::exists(path); };
    context.duration = [&database](const QString& path, int* missingClips) {
        return database.playlistDuration(path, missingClips);
    };
    // Only the first line carries a date and time; the 9,999 that follow leave both columns empty.
    QString text = "2030-01-01\t10:00:00\t" + playlist + "\t0\n";
    for (int i = 1; i < 10000; ++i)
        text += "\t\t" + playlist + "\t0\n";
    const auto read = ScheduleFile::readItems(text, context, ScheduleItem::DefaultDateTimeFormat);
    ASSERT_EQ(read.items.size(), 10000u);
    EXPECT_EQ(read.items.back().missingClips(), 1);
    EXPECT_EQ(measured, 1);
    // The same context is passed again and the counter still rises, so measurements are remembered
    // for one reading and not in the context.
    ScheduleFile::readItems(text, context, ScheduleItem::DefaultDateTimeFormat);
    EXPECT_EQ(measured, 2);
}

// A playlist on a share that stops answering: its measurement holds up neither a save (at quit) nor a
// reader asking for another playlist.
TEST_F(CPlaylistDatabaseTest, AMeasurementThatDoesNotEndHoldsUpNoSaveAndNoOtherPlaylist) {
    const QString other = home.filePath("Evening.ombrelplaylist");
    touch(other, modified);
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    std::atomic<bool> measuring{false};
    CPlaylistDatabase database(databasePath,
                               [&](const QString& path, int* missingClips, const PlaylistMeasurement*) {
                                   *missingClips = 0;
                                   // Only the first playlist blocks, until the promise is
                                   // fulfilled; the other is answered at once.
                                   if (path == playlist) {
                                       measuring = true;
                                       answered.wait();
                                   }
                                   return 90.0;
                               });
    std::thread stuck([&] { database.playlistDuration(playlist, nullptr); });
    // Without this wait the save and the other lookup could finish before the stuck measurement
    // had begun, and the test would prove nothing.
    while (!measuring)
        std::this_thread::yield();
    auto others = std::async(std::launch::async, [&] {
        database.saveDatabase();
        return database.playlistDuration(other, nullptr);
    });
    // The outcome is noted first and asserted only after the release and the join: a failed ASSERT
    // returns at once, and destroying a thread that is still joinable ends the program.
    const bool ended = others.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    answer.set_value();
    stuck.join();
    ASSERT_TRUE(ended) << "the save or the other playlist waited for the stuck measurement";
    EXPECT_DOUBLE_EQ(others.get(), 90.0);
    EXPECT_TRUE(QFileInfo::exists(databasePath));
}

// Playlist paths that name what no playlist is: a FIFO is never opened (opening one waits for a writer),
// an endless device and a file far larger than any playlist are not read; each is logged and measures 0.
TEST_F(CPlaylistDatabaseTest, AFifoADeviceAndAHugeFileMeasureAsUnreadableAtOnce) {
    const QString fifo = home.filePath("fifo.ombrelplaylist");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = home.filePath("huge.ombrelplaylist");
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The cast matters: 6 << 30 is 6,442,450,944, which does not fit in a 32-bit int.
        ASSERT_TRUE(file.resize(qint64(6) << 30)) << "a sparse file of 6 GB";
    }
    // No measurer is passed, so the database's own measurement meets these paths.
    CPlaylistDatabase database(databasePath);
    for (const QString& path : {fifo, QStringLiteral("/dev/zero"), huge}) {
        SCOPED_TRACE(path.toStdString());
        auto measured =
            std::async(std::launch::async, [&] { return database.playlistDuration(path, nullptr); });
        // The lookup runs on another thread with a time limit, so that a blocked one becomes a
        // failure instead of hanging the run.
        if (measured.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Lets a reader stuck in opening the FIFO go, so that the test can end.
            ::close(::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK));
            measured.wait();
            ADD_FAILURE() << "the measurement waited";
            continue;
        }
        EXPECT_DOUBLE_EQ(measured.get(), 0.0);
    }
}
