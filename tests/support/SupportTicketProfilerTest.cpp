/*
 * Runs the ticket profiler and the zip helper against a test home, with a stub journalctl and
 * canned machine profiles. The fixture's profiler takes an environment that points into that home,
 * so a test first writes source files there, then calls a copy step and looks at the output
 * folder. Steps that take long answer through the delegate, whose recorder keeps a list of words;
 * tests wait on that list with runUntil and clear it before the next step.
 */
#include "FixtureFiles.h"
#include "RunUntil.h"

#include "support/older/SupportTicketProfiler.h"
#include "support/older/Zipper.h"

#include <QProcess>

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Each callback adds one word to calls, so a test can check which answers came and how many. A
// failed log collection has its own word, which keeps it apart from "logs".
struct Recorder : SupportTicketProfilerDelegate {
    QStringList calls;
    QVariantMap applicationInfo() const override {
        return {{"bundleName", "Velmoria Ombrel"}, {"bundleVersion", "1.4.0"}};
    }
    void deviceModelNameRetrieved() override { calls << "model"; }
    void systemProfileRetrieved() override { calls << "profile"; }
    void logsCollected() override { calls << "logs"; }
    void retrieveLogsFailed() override { calls << "logs failed"; }
    void supportFolderZipped() override { calls << "zipped"; }
    void largeFolderZipped() override { calls << "large zipped"; }
};

class OlderCollectorTest : public ::testing::Test {
protected:
    DiagnosticsEnvironment environment() {
        DiagnosticsEnvironment environment = fixtureEnvironment(home);
        // The stub prints its own arguments, so the collected log file shows what the profiler
        // passed to journalctl.
        environment.journalctlPath = writeFixtureTool(home, "journalctl", "echo \"journal $@\"\n");
        // The name lies nested as list, map, "_items", list, map, "machine_name";
        // deviceModelName() must dig "Mac Pro" out of that shape.
        environment.hardwareProfile = [] {
            return QVariantList{
                QVariantMap{{"_items", QVariantList{QVariantMap{{"machine_name", "Mac Pro"}}}}}};
        };
        environment.systemProfile = [] {
            return QVariantList{QVariantMap{{"_dataType", "SPSoftwareDataType"}}};
        };
        return environment;
    }
    ProfilerApplicationInfo application() {
        ProfilerApplicationInfo info;
        info.applicationBundleName = "Velmoria Ombrel";
        info.applicationSpecificFilesSearchPath = home.filePath("shared") + "/";
        return info;
    }
    QString write(const QString& relative, const QByteArray& text = "x") {
        return writeFixtureFile(home, relative, text);
    }
    // setFileTime needs an open file, and ReadWrite opens it without cutting its contents. Call
    // this after the text is written, since a later write would move the time again.
    static void touch(const QString& path, const QDateTime& when) {
        QFile file(path);
        file.open(QIODevice::ReadWrite);
        file.setFileTime(when, QFileDevice::FileModificationTime);
    }

    // The order of these members matters. The profiler's initializer calls application() and
    // environment(), which read home, and takes the address of recorder, so both must be built
    // before it; they are also destroyed after it.
    TestHome home;
    Recorder recorder;
    SupportTicketProfiler profiler{&recorder, application(), environment()};
};

} // namespace

TEST_F(OlderCollectorTest, FormTextsAndTheIncidentWindow) {
    profiler.setEmail(" ann @ studio.example ");
    // Spaces go from inside the address as well as from its ends.
    EXPECT_EQ(profiler.email(), "ann@studio.example");
    profiler.setTitle("No \"sound\"\nafter\tC:\\x");
    // Double quotes become single ones, the newline and the tab each become a space, and the
    // backslash is dropped.
    EXPECT_EQ(profiler.title(), "No 'sound' after C:x");
    EXPECT_EQ(profiler.yourName(), "");
    EXPECT_EQ(profiler.applicationName(), "Velmoria Ombrel");
    EXPECT_EQ(profiler.version(), "1.4.0");
    // The epoch stands for a date that has not been set.
    EXPECT_EQ(profiler.occuredDate(), QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc()));

    const QDateTime incident(QDate(2025, 3, 5), QTime(10, 30));
    profiler.setOccuredDate(incident);
    // The journal is read from 24 hours before the incident: 5 March 10:30 gives 4 March 10:30.
    // The file name carries that starting day, not the day of the incident.
    EXPECT_EQ(profiler.unifiedLogArguments().mid(0, 2), (QStringList{"--since", "2025-03-04 10:30:00"}));
    EXPECT_EQ(profiler.unifiedLogFileName(), "SystemLogs_2025-03-04.log");

    const QString logs = home.filePath("log");
    // The times probe both edges of the window. Midnight at the start of 4 March is in and 23:59
    // the evening before is out, so the lower edge is a whole day; exactly 24 hours after the
    // incident is in and one second more is out. The file "messages" has a time inside the window
    // but is left out all the same.
    const std::vector<std::pair<QString, QDateTime>> files = {
        {"syslog", incident.addSecs(3600)},
        {"syslog.1", QDateTime(QDate(2025, 3, 4), QTime(0, 0))},
        {"syslog.2.gz", QDateTime(QDate(2025, 3, 3), QTime(23, 59))},
        {"syslog.3.gz", incident.addDays(1)},
        {"syslog.4.gz", incident.addDays(1).addSecs(1)},
        {"messages", incident},
    };
    for (const auto& [name, when] : files)
        touch(write("log/" + name), when);
    // The result runs in descending order of name, not of time: by time syslog (5 March) would
    // come before syslog.1 (4 March).
    EXPECT_EQ(profiler.systemLogFiles(),
              (QStringList{logs + "/syslog.3.gz", logs + "/syslog.1", logs + "/syslog"}));

    EXPECT_EQ(
        SupportTicketProfiler::stringBetween("Model Name: ", "a\n  Model Name: Mac Pro\n  Chip: x", '\n'),
        QString("Mac Pro"));
    EXPECT_FALSE(SupportTicketProfiler::stringBetween("Model Name: ", "none", '\n'));
    const QString endless = "Model Name: " + QString(200000, 'm');
    // With no closing character the text runs on to a limit of 100000 characters, counted from the
    // start of the input. The label takes 12 of them, which leaves 99988.
    EXPECT_EQ(SupportTicketProfiler::stringBetween("Model Name: ", endless, '\n')->size(), 100000 - 12);
}

TEST_F(OlderCollectorTest, CopiesKeepNamesAndHiddenItemsAndLeaveOutWhatIsNotAsked) {
    const QString out = home.filePath("out");
    // With no files listed, not even an empty folder is made.
    profiler.copyFilesInvolvedAtPath(out);
    EXPECT_FALSE(QFileInfo::exists(out + "/Files Involved"));
    profiler.filesInvolved() << write("take.wav");
    profiler.copyFilesInvolvedAtPath(out);
    EXPECT_TRUE(QFileInfo::exists(out + "/Files Involved/take.wav"));

    write("config/com.quintarmedia.VelmoriaOmbrel.plist");
    write("config/com.quintarmedia.other/.hidden");
    // This folder holds credentials, so it must stay out of a collection that leaves the machine,
    // although it lies beside the preferences that are copied.
    write("config/velmoria-ombrel/credentials.ini", "secret");
    profiler.copyUserQuintarPreferencesFolderToPath(out);
    EXPECT_TRUE(QFileInfo::exists(out + "/User Preferences/com.quintarmedia.VelmoriaOmbrel.plist"));
    EXPECT_TRUE(QFileInfo::exists(out + "/User Preferences/com.quintarmedia.other/.hidden"));
    EXPECT_FALSE(QFileInfo::exists(out + "/User Preferences/velmoria-ombrel"));
    profiler.copyPreferencesFilesAtPath(out);
    EXPECT_TRUE(QFileInfo::exists(out + "/com.quintarmedia.VelmoriaOmbrel.plist"));

    write("crash/a/report.crash", "first");
    write("crash/b/report.crash", "second");
    write("crash/b/other.crash");
    profiler.copyCrashLogToPath(out);
    QFile first(out + "/Diagnostic Reports/report.crash");
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    // Three reports from two source folders land in one flat folder. Two of them share the name
    // report.crash, so two files remain.
    EXPECT_EQ(QDir(out + "/Diagnostic Reports").entryList(QDir::Files).size(), 2);
    profiler.copyCrashReporterFolderToPath(out);
    EXPECT_TRUE(QFileInfo(out + "/CrashReporter").isDir());

    // The application bundle is skipped while the settings next to it are kept.
    write("shared/Velmoria Node/Node 2/Velmoria Node 2.app/binary");
    write("shared/Velmoria Node/Node 2/settings.plist");
    write("shared/StreamDeck/Pages/page.plist");
    profiler.copyQuintarApplicationsSpecificFilesFolderToPath(out);
    EXPECT_FALSE(
        QFileInfo::exists(out + "/Applications Support Files/Velmoria Node/Node 2/Velmoria Node 2.app"));
    EXPECT_TRUE(QFileInfo::exists(out + "/Applications Support Files/Velmoria Node/Node 2/settings.plist"));
    profiler.copyStreamDeckFolderToPath(out);
    EXPECT_TRUE(QFileInfo::exists(out + "/StreamDeck/Pages/page.plist"))
        << "the shared folder, for want of any";
    // The keypads' pages of this user, where the keypad library keeps them.
    write("data/Quintar/StreamDeck/velmoria-ombrel/Classic/Main.plist");
    // A fresh output folder is needed here, because the first one already holds Pages from the
    // shared copy and the last check would fail on it. Once the user has pages of their own, the
    // shared ones are not added.
    const QString again = home.filePath("out again");
    profiler.copyStreamDeckFolderToPath(again);
    EXPECT_TRUE(QFileInfo::exists(again + "/StreamDeck/velmoria-ombrel/Classic/Main.plist"));
    EXPECT_FALSE(QFileInfo::exists(again + "/StreamDeck/Pages"));
}

TEST_F(OlderCollectorTest, LongStepsAnswerTheDelegate) {
    profiler.getDeviceModelName();
    profiler.gatherXmlSystemProfileThread();
    const QString folder = home.filePath("Support/Ann_250305-1030_Studio_VOmb_250305-103501");
    QDir().mkpath(folder);
    write("Support/Ann_250305-1030_Studio_VOmb_250305-103501/Customer Infos.plist");
    profiler.setOccuredDate(QDateTime(QDate(2025, 3, 5), QTime(10, 30)));
    profiler.collectLogsToPath(folder);
    ASSERT_TRUE(runUntil([&] { return recorder.calls.size() == 3; }, 10000));
    // The three steps run side by side and may answer in any order, so the words are sorted before
    // the comparison.
    recorder.calls.sort();
    EXPECT_EQ(recorder.calls, (QStringList{"logs", "model", "profile"}));
    EXPECT_EQ(profiler.deviceModelName(), "Mac Pro");
    EXPECT_EQ(profiler.xmlSystemProfile().size(), 1);
    QFile journal(folder + "/SystemLogs_2025-03-04.log");
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    EXPECT_TRUE(journal.readAll().startsWith("journal --since 2025-03-04 10:30:00"));

    recorder.calls.clear();
    // The path given is that of the archive; the folder to pack is the same path without ".zip".
    // With false the answer is "zipped" and not "large zipped".
    profiler.zipFolderAtPath(folder + ".zip", false);
    ASSERT_TRUE(runUntil([&] { return !recorder.calls.isEmpty(); }, 10000));
    EXPECT_EQ(recorder.calls, QStringList{"zipped"});
    EXPECT_TRUE(QFileInfo(folder + ".zip").size() > 0);

    // A journal that cannot be read fails the collection and leaves no file.
    recorder.calls.clear();
    // This replaces the script at the path the profiler already holds, so the next collection runs
    // the failing one.
    writeFixtureTool(home, "journalctl", "exit 1\n");
    profiler.collectLogsToPath(folder);
    ASSERT_TRUE(runUntil([&] { return !recorder.calls.isEmpty(); }, 10000));
    EXPECT_EQ(recorder.calls, QStringList{"logs failed"});
    EXPECT_FALSE(QFileInfo::exists(folder + "/SystemLogs_2025-03-04.log"));
}

TEST(OlderZipper, ZipsDataInMemoryAndRefusesNamesOutsideItsFolder) {
    TestHome home;
    const auto archive = Zipper::zip("hello support", "note.txt");
    ASSERT_TRUE(archive);
    EXPECT_TRUE(archive->startsWith("PK"));
    const QString path = home.filePath("back.zip");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*archive);
    // Closing flushes the bytes to disk before another process opens the file.
    file.close();
    QProcess list; // zip alone is installed: list the entries with it
    list.start("/usr/bin/zip", {"-sf", path});
    ASSERT_TRUE(list.waitForFinished());
    EXPECT_TRUE(list.readAllStandardOutput().contains("  note.txt\n"));
    EXPECT_TRUE(archive->contains("hello support")); // stored as it is: too short to compress
    // A name that climbs out of the folder gives an empty result, as does a zip tool that does not
    // exist.
    EXPECT_FALSE(Zipper::zip("x", "../escape.txt"));
    EXPECT_FALSE(Zipper::zip("x", "note.txt", home.filePath("no-zip-tool")));
}
