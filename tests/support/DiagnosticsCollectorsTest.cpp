/*
 * Runs the collectors on a temporary home folder and compares what they leave in an archive folder
 * with exact listings or contents. The fixture helpers lay out the source files, and small shell
 * scripts take the place of external tools such as journalctl, so the results do not depend on the
 * machine's own logs. The environment tells the collectors where to look and which tools to start,
 * the application info gives the product's names and paths, and the fixed incident time decides
 * which days count. Settings that reach beyond the fixture, such as PATH and the journal's socket,
 * are put back at the end of the test that changes them.
 */
#include "support/DiagnosticsCollectors.h"

#include "FixtureFiles.h"
#include "common/TestHome.h"
#include "platform/Journal.h"
#include "platform/PropertyList.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class CollectorsTest : public ::testing::Test {
protected:
    // Every date in the expectations follows from this time: the day before is 2024-03-14, and the
    // incident's own day ends at 2024-03-16 00:00.
    void SetUp() override { incident = QDateTime(QDate(2024, 3, 15), QTime(14, 30)); }

    QString write(const QString& relative, const QByteArray& text = "x") {
        return writeFixtureFile(home, relative, text);
    }
    // The file time can only be set on an open file, and ReadWrite opens it without emptying it.
    // An ASSERT that fails here leaves this helper only, not the test that called it.
    void touch(const QString& relative, const QDateTime& when) {
        QFile file(home.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }
    // Every entry below the folder, folders with a final "/", sorted.
    QStringList tree(const QString& folder) {
        QStringList entries;
        // Hidden and System make the listing show dot files and dangling links too, so a file
        // copied by mistake cannot go unseen. Without FollowSymlinks a link to a folder is listed
        // but not entered, which keeps a link to a parent from looping.
        QDirIterator listing(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        while (listing.hasNext()) {
            const QFileInfo entry(listing.next());
            // The final "/" tells an empty folder from a file of the same name, and as the folder
            // is a prefix of its entries it sorts just before them.
            entries.append(QDir(folder).relativeFilePath(entry.filePath()) + (entry.isDir() ? "/" : ""));
        }
        entries.sort();
        return entries;
    }
    DiagnosticsEnvironment environment() { return fixtureEnvironment(home); }
    ProfilerApplicationInfo application() {
        ProfilerApplicationInfo info;
        info.applicationBundleName = "Velmoria Ombrel";
        info.applicationBundleVersionString = "1.0.0";
        info.applicationFolderNameForSpecificSupportFiles = "Velmoria Ombrel";
        info.applicationSpecificFilesSearchPath = home.filePath("shared/Quintar") + "/";
        // The date is ignored and the same three paths come back for any day. The function holds a
        // pointer to the fixture, so the returned info must not outlive the test.
        info.supportFilePathsWithDate = [this](const QDateTime&) {
            return QStringList{home.filePath("logs/Velmoria Ombrel 2024-03-15.log"),
                               home.filePath("logs/Velmoria Ombrel 2024-03-14.log"),
                               home.filePath("logs/.hidden state.log")};
        };
        return info;
    }

    TestHome home;
    QDateTime incident;
};

} // namespace

TEST_F(CollectorsTest, SupportFilesFollowThePlacementRules) {
    // Application Support: one folder, so it lands at the top level; its link to a parent is not followed.
    write("shared/Quintar/Velmoria Ombrel/Outputs.plist");
    write("shared/Quintar/Velmoria Ombrel/.settings");
    QFile::link(home.filePath("shared/Quintar"), home.filePath("shared/Quintar/Velmoria Ombrel/loop"));
    // Streaming Presets: one folder holding an application bundle, which is skipped.
    write("shared/Quintar/Streaming Presets/Morning.preset");
    write("shared/Quintar/Streaming Presets/Helper.app/Contents/binary");
    // Stream Deck: only .DS_Store and an application in capitals: no entry at all.
    write("shared/Quintar/StreamDeck/.DS_Store");
    write("shared/Quintar/StreamDeck/Editor.APP/file");
    // Application Specifics: two of three paths exist.
    write("logs/Velmoria Ombrel 2024-03-15.log");
    write("logs/.hidden state.log");
    // Crash reports: a subfolder and the files in it are both listed.
    write("crash/a.crash");
    write("crash/sub/b.crash");
    // System logs: only those of the day before the incident.
    write("log/syslog");
    write("log/syslog.1");
    write("log/syslog.2.gz");
    write("log/syslog.0");
    // The four times stand on both sides of the day's borders: 14 March 00:00 and 12:00 are in, 15
    // March 00:00 and 13 March 23:59 are out. The day before therefore includes its first midnight
    // and excludes its last, and the modification time decides, not the number in the name.
    touch("log/syslog", QDateTime(QDate(2024, 3, 14), QTime(12, 0)));
    touch("log/syslog.0", QDateTime(QDate(2024, 3, 14), QTime(0, 0)));
    touch("log/syslog.1", QDateTime(QDate(2024, 3, 15), QTime(0, 0)));
    touch("log/syslog.2.gz", QDateTime(QDate(2024, 3, 13), QTime(23, 59)));
    // Preferences: the product's files, never the credentials.
    write("config/com.quintarmedia.VelmoriaOmbrelPrefs.plist");
    write("config/com.quintarmedia.QTRStreamDeck.plist");
    write("config/org.other.plist");
    write("config/velmoria-ombrel/credentials.ini", "applicationKey=secret");
    write("config/velmoria-ombrel/stream-passwords.plist", "<plist>secret</plist>");

    DiagnosticsEnvironment env = environment();
    // The script prints only when its arguments are exactly "list --no-pager". With others it
    // prints nothing and exits with an error, so the "coredumpctl list.txt" expected below also
    // proves the call.
    env.coredumpctlPath =
        writeFixtureTool(home, "coredumpctl", "[ \"$*\" = \"list --no-pager\" ] && echo dumps\n");

    const QString folder = home.filePath("archive");
    DiagnosticsCollectors(env, application()).collectSupportFiles(folder, incident);

    // Comparing the whole tree as one text also catches entries that should not be there. Hidden
    // files lose their leading dot (".settings" arrives as "settings"), and b.crash arrives twice:
    // once inside its copied subfolder and once by itself. The expected entries must stay in
    // sorted order, as tree() returns them.
    EXPECT_EQ(tree(folder).join('\n').toStdString(),
              QStringList({
                              "Application Specifics/",
                              "Application Specifics/Velmoria Ombrel 2024-03-15.log",
                              "Application Specifics/hidden state.log",
                              "Crash Logs/",
                              "Crash Logs/a.crash",
                              "Crash Logs/b.crash",
                              "Crash Logs/coredumpctl list.txt",
                              "Crash Logs/sub/",
                              "Crash Logs/sub/b.crash",
                              "Streaming Presets/",
                              "Streaming Presets/Morning.preset",
                              "System Logs/",
                              "System Logs/syslog",
                              "System Logs/syslog.0",
                              "User Preferences/",
                              "User Preferences/com.quintarmedia.QTRStreamDeck.plist",
                              "User Preferences/com.quintarmedia.VelmoriaOmbrelPrefs.plist",
                              "Velmoria Ombrel/",
                              "Velmoria Ombrel/Outputs.plist",
                              "Velmoria Ombrel/settings",
                          })
                  .join('\n')
                  .toStdString());
}

// The same folder name exists under both roots, with different files, so the listing shows which
// root was read: the one in the user's data must arrive and the shared one must not.
TEST_F(CollectorsTest, StreamDeckPagesComeFromTheUsersDataFolder) {
    write("shared/Quintar/StreamDeck/Old.plist");
    write("data/Quintar/StreamDeck/velmoria-ombrel/Classic/Main.plist");
    const QString folder = home.filePath("archive");
    DiagnosticsCollectors(environment(), application()).collectSupportFiles(folder, incident);
    const QStringList files = tree(folder);
    EXPECT_TRUE(files.contains("StreamDeck/velmoria-ombrel/Classic/Main.plist"))
        << files.join('\n').toStdString();
    EXPECT_FALSE(files.contains("StreamDeck/Old.plist"));
}

TEST_F(CollectorsTest, AdditionalFilesAndApplicationInfo) {
    const QString one = write("picked/one.wav");
    const QString two = write("picked/two.txt");
    const QString app = write("picked/Tool.app/x");
    const QString single = home.filePath("single");
    const QString several = home.filePath("several");
    DiagnosticsCollectors collectors(environment(), application());
    // Two paths are given, but the application bundle is skipped, which leaves one file. It lands
    // directly in the folder, whereas the two files of the next call get an "Additional files"
    // folder: the count that matters is the one after skipping.
    collectors.collectAdditionalFiles(single, {one, QFileInfo(app).path()});
    collectors.collectAdditionalFiles(several, {one, two});
    collectors.writeApplicationInfo(several);
    EXPECT_EQ(tree(single), QStringList({"one.wav"}));
    EXPECT_EQ(tree(several), QStringList({"Additional files/", "Additional files/one.wav",
                                          "Additional files/two.txt", "Application Info.plist"}));
    EXPECT_EQ(platform::PropertyList::readFile(QDir(several).filePath("Application Info.plist")),
              QVariant(QVariantMap{{"ApplicationName", "Velmoria Ombrel"}, {"Version", "1.0.0"}}));
}

TEST_F(CollectorsTest, TheJournalOfTheIncidentWindowGoesToAPrivateFile) {
    // A stand-in journalctl that prints its arguments, one a line.
    DiagnosticsEnvironment env = environment();
    env.journalctlPath = writeFixtureTool(home, "journalctl", "printf '%s\\n' \"$@\"\n");
    // Quotes, a variable, a backslash and spaces in the folder's name would break or change the
    // path if it passed through a shell unquoted. The log is then looked for under the literal
    // name.
    const QString folder = home.filePath("it's a \"$HOME\" \\ folder");
    QDir().mkpath(folder);
    DiagnosticsCollectors(env, application()).collectUnifiedLog(folder, incident);

    QFile log(QDir(folder).filePath("SystemLogs_2024-03-14.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The window runs from the start of the day before to the end of the incident's day, so 14:30
    // on 15 March gives two whole days. The file is named after the first of them.
    EXPECT_EQ(log.readAll(),
              "--since\n2024-03-14 00:00:00\n--until\n2024-03-16 00:00:00\n-o\nshort-iso\n--no-pager\n");
    EXPECT_EQ(log.permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFileDevice::Permissions());
    // The archive's path stays one argument despite its spaces, with no quotes added. The "."
    // stands for the working directory of zip, so it has to be started in the folder that is to be
    // packed.
    EXPECT_EQ(DiagnosticsCollectors::zipArguments(QDir(folder).filePath("a b.zip")),
              QStringList({"-r", folder + "/a b.zip", "."}));
}

TEST_F(CollectorsTest, AUserOutsideTheJournalGroupsReadsItThroughPkexecOrTheLogSaysWhyNot) {
    const QByteArray path = qgetenv("PATH");
    const QString bin = home.filePath("path");
    QDir().mkpath(bin);
    // With the fixture's folder as the whole PATH, a pkexec installed on the machine cannot be
    // found, and no real password prompt can appear. The scripts still run, as they name /bin/sh
    // in full and use only what the shell has built in.
    qputenv("PATH", bin.toLocal8Bit());
    const QByteArray note = "-- Only the entries this user may read: reading the whole journal needs an "
                            "administrator, and ";
    const struct {
        const char* name;
        QByteArray pkexec; // none: not on the PATH
        QByteArray log;
    } cases[] = {
        {"granted", "printf '%s\\n' \"$@\" > \"$HOME/pkexec-args\"\nexec \"$@\" elevated\n",
         "entries elevated\n"},
        {"refused", "exit 126\n", note + "the administrator's password was not given. --\nentries\n"},
        {"not installed", "", note + "pkexec is not installed. --\nentries\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // What an earlier case left would otherwise decide a later one: "not installed" needs the
        // script of "refused" gone from the PATH.
        QFile::remove(home.filePath("pkexec-args"));
        QFile::remove(QDir(bin).filePath("pkexec"));
        if (!c.pkexec.isEmpty()) {
            writeFixtureFile(home, "path/pkexec", "#!/bin/sh\n" + c.pkexec);
            QFile::setPermissions(QDir(bin).filePath("pkexec"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        DiagnosticsEnvironment env = environment();
        // The collector passes seven arguments, from --since to --no-pager, so $8 is the word that
        // the granting pkexec adds. In a direct call it is empty and the line is just "entries".
        env.journalctlPath = writeFixtureTool(home, "journalctl", "echo entries $8\n");
        env.systemJournalReadable = [] { return false; };
        const QString folder = home.filePath(QStringLiteral("archive-") + c.name);
        QDir().mkpath(folder);
        DiagnosticsCollectors(env, application()).collectUnifiedLog(folder, incident);

        QFile log(QDir(folder).filePath("SystemLogs_2024-03-14.txt"));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_EQ(log.readAll(), c.log);
        // Entries read with an administrator's rights must be no more visible to other users than
        // those read directly.
        EXPECT_EQ(log.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFileDevice::Permissions());
        if (QByteArray(c.name) == "granted") {
            QFile arguments(home.filePath("pkexec-args"));
            ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
            EXPECT_EQ(arguments.readAll(), env.journalctlPath.toUtf8() +
                                               "\n--since\n2024-03-14 00:00:00\n--until\n2024-03-16 "
                                               "00:00:00\n-o\nshort-iso\n--no-pager\n");
        }
    }
    // The PATH belongs to the whole process, so tests that run later would otherwise search only
    // this fixture's folder.
    qputenv("PATH", path);
}

// The tool prints a line before it fails, so output alone must not count as success: an incomplete
// log is dropped, not archived as if it were whole. The folder is made beforehand, so a missing
// folder cannot be the reason that nothing was written.
TEST_F(CollectorsTest, AFailingJournalLeavesNoFile) {
    DiagnosticsEnvironment env = environment();
    env.journalctlPath = writeFixtureTool(home, "journalctl", "echo partial\nexit 1\n");
    const QString folder = home.filePath("archive");
    QDir().mkpath(folder);
    DiagnosticsCollectors(env, application()).collectUnifiedLog(folder, incident);
    EXPECT_TRUE(tree(folder).isEmpty());
}

// Without a journal the program keeps its own recent lines in the data folder, for this user alone and
// bounded, and the archive carries them: support sees why an upload was cut. A data folder of another
// user's (a program run on it with sudo -E) gets nothing.
TEST_F(CollectorsTest, WithoutAJournalTheArchiveCarriesTheProgramsOwnLines) {
    // Set before the first write, so that the lines below find no journal at this path and go to
    // the data folder's files.
    platform::Journal::setSharedSocketPathForTesting(home.filePath("no-journal.socket"));
    const QString data = home.filePath("Velmoria Ombrel Data");
    ASSERT_TRUE(QDir().mkpath(data));
    platform::SystemLog::write(
        "A request to store.example was ended: Nothing moved on the link for 60000 ms.");
    platform::SystemLog::write("BackBlazeUploadTask: Error: Retrying upload for part 1 due to network error, "
                               "attempt 1");
    const QStringList files = platform::SystemLog::lineFiles(data);
    ASSERT_TRUE(QFileInfo::exists(files.last()));
    // Qt reports the current user's own access in the User flags besides the Owner flags, so those
    // are masked out first. What remains must be exactly the owner's read and write; a single
    // group or other bit fails the check.
    EXPECT_EQ(QFileInfo(files.last()).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner);

    const QString folder = home.filePath("archive");
    DiagnosticsCollectors(environment(), application()).collectSupportFiles(folder, incident);
    // One file of a kind goes to the archive's top level, more to "System Logs".
    const QStringList entries = tree(folder).filter("Technical Lines.txt");
    ASSERT_EQ(entries.size(), 1) << tree(folder).join('\n').toStdString();
    QFile kept(folder + "/" + entries.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    const QByteArray lines = kept.readAll();
    EXPECT_TRUE(lines.contains("velmoria-ombrel[")) << lines.constData();
    EXPECT_TRUE(lines.contains("A request to store.example was ended: Nothing moved")) << lines.constData();
    EXPECT_TRUE(lines.contains("Retrying upload for part 1")) << lines.constData();

    // Bounded: the older lines go, the latest stay.
    const QString filler(200, QChar('x'));
    // A filler line has over 200 characters, so this count writes about three files' worth at 220
    // bytes a line. The limit checked below is two files plus 1024 bytes, which can only hold if
    // older lines were dropped.
    for (int i = 0; i < int(3 * platform::SystemLog::LineFileBytes / 220); ++i)
        platform::SystemLog::write(QStringLiteral("filler %1 ").arg(i) + filler);
    platform::SystemLog::write("the latest line");
    qint64 total = 0;
    for (const QString& file : files)
        total += QFileInfo(file).size();
    EXPECT_LE(total, 2 * platform::SystemLog::LineFileBytes + 1024);
    QFile newest(files.last());
    ASSERT_TRUE(newest.open(QIODevice::ReadOnly));
    EXPECT_TRUE(newest.readAll().endsWith("the latest line\n"));

    // A folder whose mode keeps its owner out gets nothing, also from root.
    for (const QString& file : files)
        QFile::remove(file);
    // Mode 0500 takes the owner's write permission away. Root could still create a file there, so
    // this passes as root only if the writer looks at the mode itself. The files were removed
    // first, so one that exists afterwards was written just now.
    ASSERT_EQ(::chmod(QFile::encodeName(data).constData(), 0500), 0);
    platform::SystemLog::write("a line into a folder closed to its owner");
    ASSERT_EQ(::chmod(QFile::encodeName(data).constData(), 0700), 0);
    for (const QString& file : files)
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();

    // Only root can give the folder to another user. Its mode is 0700 again by now, so the owner
    // alone is left as the reason to write nothing.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(data).constData(), 65534, 65534), 0);
        platform::SystemLog::write("a line of another user's program");
        for (const QString& file : files)
            EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
    }
    platform::Journal::setSharedSocketPathForTesting({});
}
