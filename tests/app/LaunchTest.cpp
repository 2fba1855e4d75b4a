#include "RunningProgram.h"
#include "common/DamagedFiles.h"
#include "common/ScratchNodes.h"
#include "common/TestHome.h"

#include "core/AsRunLog.h"
#include "platform/PropertyList.h"
#include "support/DiagnosticsEnvironment.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <iostream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct LaunchTest : ::testing::Test {
    TestHome home;
    RunningProgram program;
    QString dataFolder = home.filePath("Velmoria Ombrel Data");
    QString preferences = home.filePath(".config/com.quintarmedia.VelmoriaOmbrelPrefs.plist");

    void start(const QStringList& arguments = {}) {
        program.environment.remove("VELMORIA_AUDIO_NO_ALSA");
        ASSERT_TRUE(program.start(arguments));
        ASSERT_TRUE(waitFor([this] { return QFileInfo(QDir(dataFolder).filePath("Logs")).isDir(); }))
            << "the data folders appear at launch";
    }
    void terminate() { EXPECT_EQ(program.terminate(), 0); }
    // Launches a program held to 3 GB of memory on a display of its own with the documents, which are read
    // before it quits. Each alert is answered once, as a person would, until the program ends (or two
    // minutes pass); the application window is no alert.
    void openAtLaunchWithinAMemoryLimit(const QStringList& documents, qsizetype* alertCount) {
#ifndef __SANITIZE_ADDRESS__
        // The address sanitizer's shadow memory alone is larger than the limit: there the reads go unlimited.
        program.process.setChildProcessModifier([] {
            const rlimit limit{rlim_t(3) << 30, rlim_t(3) << 30};
            ::setrlimit(RLIMIT_AS, &limit);
        });
#endif
        VirtualDisplay display;
        ASSERT_TRUE(display.start());
        program.useDisplay(display);
        start(QStringList{"--quit-at-once"} + documents);
        QSet<QString> alerts;
        QDeadlineTimer deadline(120000);
        while (!program.hasExited() && !deadline.hasExpired()) {
            for (const QString& window : display.xdotool({"search", "--onlyvisible", "--class", "."}))
                if (display.isDialog(window)) {
                    alerts.insert(window);
                    display.typeKeys(window, "Return");
                }
            QThread::msleep(200);
        }
        *alertCount = alerts.size();
    }
};

} // namespace

TEST_F(LaunchTest, AFreshHomeGetsItsFoldersAndPreferencesAndSigtermEndsCleanly) {
    start();
    terminate();
    for (const char* folder : {"MusicFolders", "PlaybackPositions", "Database", "Logs"})
        EXPECT_TRUE(QFileInfo(QDir(dataFolder).filePath(folder)).isDir()) << folder;
    const QVariantMap saved = platform::PropertyList::readFile(preferences).toMap();
    EXPECT_EQ(saved.value("chain"), true) << "the registered defaults are written at termination";
    EXPECT_EQ(saved.value("scheduleDateTimeFormat"), "%d/%m  %H:%M:%S (%a)");
    EXPECT_TRUE(QDir(QDir(dataFolder).filePath("Logs")).isEmpty()) << "no as-run log unless asked for";
    EXPECT_TRUE(QFileInfo(home.filePath(".local/state/Quintar/Velmoria Ombrel")).isDir());
    const QVariantMap standard =
        platform::PropertyList::readFile(home.filePath(".config/com.quintarmedia.VelmoriaOmbrel.plist"))
            .toMap();
    EXPECT_EQ(standard.value("LastOpenedVersion"), OMBREL_VERSION);
}

TEST_F(LaunchTest, WithTheAsRunLogOnStartAndStopLinesAreWrittenAndTheStopLineIsLast) {
    QDir().mkpath(QFileInfo(preferences).path());
    ASSERT_TRUE(platform::PropertyList::writeFile(preferences, QVariantMap{{"generateLogFile", true}}));
    const QDate day = QDate::currentDate();
    start();
    terminate();
    QString logFile = QDir(dataFolder).filePath("Logs/" + AsRunLog::fileNameForDate(day));
    if (!QFileInfo::exists(logFile)) // launched just before midnight
        logFile = QDir(dataFolder).filePath("Logs/" + AsRunLog::fileNameForDate(day.addDays(1)));
    const QList<QByteArray> lines = readFile(logFile).split('\n');
    ASSERT_EQ(lines.size(), 3);
    const QRegularExpression shape(R"(^\t\d{4}-\d{4}-\d{4}\t\d\d:\d\d:\d\d\t[^\t]+\t\t(.*)\t\r$)");
    const auto message = [&](const QByteArray& line) {
        return shape.match(QString::fromUtf8(line)).captured(1);
    };
    EXPECT_EQ(message(lines[0]), "********** VELMORIA OMBREL STARTED v." OMBREL_VERSION " **********");
    EXPECT_EQ(message(lines[1]), "********** VELMORIA OMBREL STOPPED v." OMBREL_VERSION " **********");
    EXPECT_TRUE(lines[2].isEmpty());
    struct stat status = {};
    ASSERT_EQ(::stat(QFile::encodeName(logFile).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0664u);
    EXPECT_EQ(platform::PropertyList::readFile(preferences).toMap().value("generateLogFile"), true);
}

// The day's as-run log is a FIFO nobody reads, or a link to a device node: the launch goes through to its
// end and quits by itself, or ends at SIGTERM, in moments, and the node is left as it was.
TEST_F(LaunchTest, AnAsRunLogThatIsNoRegularFileHoldsNeitherLaunchNorQuit) {
    using scratchnodes::Kind;
    for (const Kind kind : {Kind::Fifo, Kind::CharacterDevice})
        for (const bool quitAtOnce : {true, false}) {
            SCOPED_TRACE(std::string(scratchnodes::name(kind)) +
                         (quitAtOnce ? ", quit at once" : ", SIGTERM"));
            TestHome runHome;
            RunningProgram run;
            const QString logs = runHome.filePath("Velmoria Ombrel Data/Logs");
            const QString runPreferences =
                runHome.filePath(".config/com.quintarmedia.VelmoriaOmbrelPrefs.plist");
            ASSERT_TRUE(QDir().mkpath(logs) && QDir().mkpath(QFileInfo(runPreferences).path()));
            ASSERT_TRUE(
                platform::PropertyList::writeFile(runPreferences, QVariantMap{{"generateLogFile", true}}));
            const QString day = QDir(logs).filePath(AsRunLog::fileNameForDate(QDate::currentDate()));
            const QString node = kind == Kind::Fifo ? day : runHome.filePath("device");
            if (const std::string why = scratchnodes::make(kind, node); !why.empty()) {
                std::cout << "[  SKIPPED ] " << why << "\n";
                continue;
            }
            if (node != day)
                ASSERT_TRUE(QFile::link(node, day));
            ASSERT_TRUE(run.start(quitAtOnce ? QStringList{"--quit-at-once"} : QStringList{}));
            if (!quitAtOnce) {
                // Past the start line: the preferences are read, the folders made.
                QThread::msleep(1500);
                run.process.terminate();
            }
            const bool ended = run.process.waitForFinished(20000);
            EXPECT_TRUE(ended) << "the program waited on the as-run log";
            if (!ended) {
                const int drain = ::open(QFile::encodeName(node).constData(), O_RDONLY | O_NONBLOCK);
                run.process.kill();
                run.process.waitForFinished();
                ::close(drain);
            }
            EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(run.process.exitCode(), 0);
            EXPECT_TRUE(scratchnodes::isUnchanged(kind, node));
        }
}

// A preset whose button numbers are NaN and infinite opens from the command line: those entries are left
// out, the program goes on running, ends cleanly, and the file is left as it was.
TEST_F(LaunchTest, APresetWithNonFiniteButtonNumbersOpensWithoutThem) {
    const QString preset = home.filePath("Odd.ombrelpreset");
    const QByteArray odd = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>soundClips</key>
	<array>
		<dict>
			<key>matrixIndex</key><real>nan</real>
			<key>soundClipIndex</key><real>nan</real>
			<key>mediaFilePath</key><string>/media/odd.wav</string>
		</dict>
		<dict>
			<key>matrixIndex</key><real>-inf</real>
			<key>soundClipIndex</key><real>inf</real>
			<key>mediaFilePath</key><string>/media/odd.wav</string>
		</dict>
	</array>
</dict>
</plist>
)";
    {
        QFile file(preset);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(odd);
    }
    start({preset});
    QThread::msleep(1500);
    ASSERT_TRUE(program.isRunning()) << "exit status " << program.process.exitCode();
    terminate();
    EXPECT_EQ(readFile(preset), odd);
}

// A support archive that a quit or a crash left in this data folder's private cache during its upload (up
// to a gigabyte) is gone once the program has launched again.
TEST_F(LaunchTest, SupportArchivesOfEarlierRunsAreRemovedAtLaunch) {
    ASSERT_TRUE(QDir().mkpath(home.filePath("Velmoria Ombrel Data")));
    const QDir cache(DiagnosticsEnvironment().resolved().privateArchiveParent);
    ASSERT_TRUE(cache.absolutePath().startsWith(home.filePath(".cache/Velmoria Ombrel Support/")));
    const QString archive = cache.filePath("261219-0930_Studio_VelmoriaOmbrel_abcdefghij");
    ASSERT_TRUE(QDir().mkpath(archive + "/User Preferences"));
    for (const QString& path : {archive + ".zip", archive + "/User Preferences/prefs.plist"}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("archived");
    }
    start();
    terminate();
    EXPECT_TRUE(cache.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
        << cache.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(", ").toStdString();
}

// Documents made to exhaust the reader (one object referred to 65,536 times, dictionaries larger than the
// file), named on the command line of a program held to 3 GB of memory: it reads them, ends cleanly and
// leaves the files as they were.
TEST_F(LaunchTest, CraftedDocumentsOpenWithinAMemoryLimit) {
    QStringList documents;
    const QList<QByteArray> crafted = damagedfiles::craftedBinaryLists();
    for (qsizetype i = 0; i < crafted.size(); ++i) {
        documents << home.filePath(QStringLiteral("Crafted %1.ombrelplaylist").arg(i))
                  << home.filePath(QStringLiteral("Crafted %1.ombrelpreset").arg(i));
        ASSERT_TRUE(damagedfiles::writeFile(documents[documents.size() - 2], crafted[i]));
        ASSERT_TRUE(damagedfiles::writeFile(documents.last(), crafted[i]));
    }
    qsizetype alerts = 0;
    openAtLaunchWithinAMemoryLimit(documents, &alerts);
    ASSERT_FALSE(HasFatalFailure());
    // The two lists that are not well formed (a count that wraps, a count past the file's end) are refused
    // as a playlist and as a preset, each with its alert; the list of many references is read.
    EXPECT_EQ(alerts, 4) << "a document that cannot be opened says so, once";
    EXPECT_EQ(program.waitForExit(), 0);
    for (qsizetype i = 0; i < documents.size(); ++i)
        EXPECT_EQ(readFile(documents[i]), crafted[i / 2]) << documents[i].toStdString();
}

// A playlist of 200 rows that name only their file and a full preset of one jingle, as Python's plistlib
// writes them (binary, 11 KB and 5 KB), named at launch: both open, with no alert.
TEST_F(LaunchTest, CompactDocumentsOtherToolsWriteOpenAtLaunch) {
    if (QStandardPaths::findExecutable("python3").isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    QProcess python;
    python.start("python3", {OMBREL_TEST_DATA_DIR "/honest_documents.py", home.path()});
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    qsizetype alerts = 0;
    openAtLaunchWithinAMemoryLimit(
        {home.filePath("Morning.ombrelplaylist"), home.filePath("Jingles.ombrelpreset")}, &alerts);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(alerts, 0) << "an intact document is no damaged one";
    EXPECT_EQ(program.waitForExit(), 0);
}

// A FIFO and an endless device named at launch as a playlist and as a preset: each is refused with its
// alert, at once, without a writer on the FIFO and within a memory limit, and the program ends cleanly.
TEST_F(LaunchTest, DocumentsThatAreNoRegularFilesAreRefusedAtLaunch) {
    QStringList documents;
    for (const QString& suffix : {QStringLiteral("ombrelplaylist"), QStringLiteral("ombrelpreset")}) {
        documents << home.filePath("Pipe." + suffix) << home.filePath("Zero." + suffix);
        ASSERT_EQ(::mkfifo(QFile::encodeName(documents[documents.size() - 2]).constData(), 0600), 0);
        ASSERT_TRUE(QFile::link("/dev/zero", documents.last()));
    }
    qsizetype alerts = 0;
    openAtLaunchWithinAMemoryLimit(documents, &alerts);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(alerts, 4) << "each document that is no file says so, once";
    EXPECT_EQ(program.waitForExit(), 0);
}

namespace {

struct SettingsFifoLaunchTest : LaunchTest, ::testing::WithParamInterface<const char*> {};

} // namespace

// A FIFO where the keypads' settings or the recent documents belong, with a playlist named at launch: the
// launch goes on, the FIFO kept aside as it was and the settings starting afresh in a regular file, and
// SIGTERM ends it cleanly with the preferences written.
TEST_P(SettingsFifoLaunchTest, HoldsNoLaunch) {
    const QString settings = home.filePath(GetParam());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settings).path()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(settings).constData(), 0600), 0);
    const QString playlist = home.filePath("Show.ombrelplaylist");
    ASSERT_TRUE(damagedfiles::writeFile(
        playlist,
        R"(<?xml version="1.0"?><plist version="1.0"><dict><key>clips</key><array/></dict></plist>)"));
    start({playlist});
    QThread::msleep(1000);
    terminate();
    EXPECT_EQ(platform::PropertyList::readFile(preferences).toMap().value("chain"), true);
    EXPECT_TRUE(scratchnodes::isUnchanged(scratchnodes::Kind::Fifo, settings + ".unreadable"))
        << "the FIFO is kept aside as it was";
    struct stat status = {};
    EXPECT_TRUE(::stat(QFile::encodeName(settings).constData(), &status) != 0 || S_ISREG(status.st_mode))
        << "the settings are a regular file, if anything";
}

INSTANTIATE_TEST_SUITE_P(KeypadsAndRecentDocuments, SettingsFifoLaunchTest,
                         ::testing::Values(".config/Quintar/StreamDeck/velmoria-ombrel.conf",
                                           ".config/com.quintarmedia.VelmoriaOmbrel/RecentDocuments.ini"));
