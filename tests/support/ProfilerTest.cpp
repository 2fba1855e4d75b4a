/*
 * Runs the support profiler against scripted command-line tools inside a test home and checks how
 * it names its archive, what a finished, failed, cancelled or abandoned run leaves on disk, and
 * what the clean-ups remove. The tests that do a run share one path: environment() supplies the
 * tools and fixed profile data, make() builds the profiler, start() begins the run and records its
 * callbacks in an Outcome, and waitFor() turns the event loop until the completion has come. Where
 * timing matters, script and test signal each other through marker files in the home, so a cancel
 * or a release lands in a known step.
 */
#include "RunUntil.h"

#include "support/Profiler.h"

#include "FixtureFiles.h"
#include "common/TestHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <set>

namespace {

class ProfilerTest : public ::testing::Test {
protected:
    // The content matters only to a test that passes its own; otherwise a single byte is enough
    // for a file that merely has to exist.
    QString write(const QString& relative, const QByteArray& text = "x") {
        return writeFixtureFile(home, relative, text);
    }
    QString tool(const QString& name, const QByteArray& script) {
        return writeFixtureTool(home, name, script);
    }
    // Each call writes the plain journalctl script anew, so a test that needs other tools sets
    // them on the returned value afterwards.
    DiagnosticsEnvironment environment() {
        DiagnosticsEnvironment environment = fixtureEnvironment(home);
        environment.journalctlPath = tool("journalctl", "echo journal lines\n");
        environment.computerName = "Studio 1";
        environment.systemProfile = [] {
            return QVariantList{QVariantMap{{"_dataType", "SPSoftwareDataType"}}};
        };
        // The machine name lies one level down, inside the first entry's "_items"; the "Mac Pro"
        // here comes back as "mac_pro" in the computed fields.
        environment.hardwareProfile = [] {
            return QVariantList{
                QVariantMap{{"_items", QVariantList{QVariantMap{{"machine_name", "Mac Pro"}}}}}};
        };
        return environment;
    }
    // The space in the bundle name is deliberate input: file names drop it, while the private
    // folder's name keeps it.
    ProfilerApplicationInfo application() {
        ProfilerApplicationInfo info;
        info.applicationBundleName = "Velmoria Ombrel";
        info.applicationBundleVersionString = "1.0.0";
        info.systemVersionString = "12.5";
        return info;
    }
    // Passes no chosen folder, so the archive goes to the private one. The shared pointer lets a
    // test drop the profiler in the middle of a run.
    std::shared_ptr<Profiler> make(std::optional<QDateTime> date, QStringList files,
                                   const DiagnosticsEnvironment& env) {
        return std::make_shared<Profiler>(date, files, std::nullopt, application(), env,
                                          HelpdeskFieldSettings());
    }

    // Counts the callbacks instead of noting only that they came, so that a second completion is
    // seen. The optionals keep "nothing was given" apart from an empty value.
    struct Outcome {
        int completions = 0;
        int zipStarts = 0;
        std::optional<QString> archive;
        std::optional<Profiler::Fields> fields;
        bool cancelled = false;
    };
    // The callbacks hold a reference to the outcome, so it must outlive the run; they hold nothing
    // of the profiler, which may go earlier.
    void start(Profiler& profiler, Outcome& outcome) {
        profiler.profile([&outcome] { ++outcome.zipStarts; },
                         [&outcome](std::optional<QString> archive, std::optional<Profiler::Fields> fields,
                                    bool cancelled) {
                             ++outcome.completions;
                             outcome.archive = archive;
                             outcome.fields = fields;
                             outcome.cancelled = cancelled;
                         });
    }
    // Returns only after a completion or the 20 s bound, so any scripted step meant to outlast a
    // cancel has to run longer than that.
    void waitFor(Outcome& outcome) {
        EXPECT_TRUE(runUntil([&] { return outcome.completions > 0; }, 20000));
        // This condition is never met: the loop just turns for another 100 ms, in which a wrongly
        // repeated completion would raise the count to 2.
        runUntil([] { return false; }, 100);
        EXPECT_EQ(outcome.completions, 1);
    }
    // Reads the archive with the system's zip, whatever tool the profiler was given. The listing
    // indents entry names by two spaces, which separates them from the heading and the total;
    // sorting makes the result independent of the order in the archive.
    QStringList zipEntries(const QString& zip) {
        QProcess list;
        list.start("/usr/bin/zip", {"-sf", zip});
        list.waitForFinished();
        QStringList entries;
        for (const QString& line : QString::fromUtf8(list.readAllStandardOutput()).split('\n'))
            if (line.startsWith("  "))
                entries.append(line.trimmed());
        entries.sort();
        return entries;
    }

    // gtest builds a new fixture object for each test, so no test sees the files of another. Cases
    // looped inside one test do share it.
    TestHome home;
};

} // namespace

TEST_F(ProfilerTest, FolderNames) {
    // Date, time, computer, application and random part, joined by underscores: 18 December 2025,
    // 09:05 begins with "251218-0905". Neither name may contain a space.
    const QRegularExpression pattern("^\\d{6}-\\d{4}_[^ ]+_[^ ]+_[A-Za-z0-9]{10,15}$");
    const QDateTime now(QDate(2025, 12, 18), QTime(9, 5));
    const QString first = Profiler::archiveFolderName(now, "Studio 1", "Velmoria Ombrel");
    EXPECT_TRUE(pattern.match(first).hasMatch()) << first.toStdString();
    EXPECT_TRUE(first.startsWith("251218-0905_Studio1_VelmoriaOmbrel_"));
    // The arguments are the same both times, so only the random part can make the names differ.
    EXPECT_NE(first, Profiler::archiveFolderName(now, "Studio 1", "Velmoria Ombrel"));
    // Both ends of the range must turn up. If the six lengths are equally likely, 300 draws miss
    // one with a chance of about 6 × (5/6)^300, near 1e-23, so the check does not fail by bad
    // luck.
    std::set<int> lengths;
    for (int i = 0; i < 300; ++i)
        lengths.insert(int(Profiler::randomPart().size()));
    EXPECT_EQ(lengths, (std::set<int>{10, 11, 12, 13, 14, 15}));

    // A dotted computer name keeps the whole folder name in the zip's: two in one minute stay apart.
    DiagnosticsEnvironment env = environment();
    env.computerName = "studio.lan";
    const auto profiler = make(QDateTime::currentDateTime(), {}, env);
    const QString name = QFileInfo(profiler->destinationFolderPath()).fileName();
    EXPECT_TRUE(name.contains("_studio.lan_VelmoriaOmbrel_")) << name.toStdString();
    // Replacing everything after the last dot instead of appending would turn "…_studio.lan_…"
    // into "…_studio.zip" and lose the random part with it.
    EXPECT_EQ(QFileInfo(profiler->zipFilePath()).fileName(), name + ".zip");
    EXPECT_NE(make(QDateTime::currentDateTime(), {}, env)->zipFilePath(), profiler->zipFilePath());

    // Directly inside a chosen folder, else in the private one.
    EXPECT_EQ(QFileInfo(profiler->destinationFolderPath()).path(),
              home.filePath("cache/Velmoria Ombrel Support"));
    const Profiler chosen(std::nullopt, {}, home.filePath("My Folder"), application(), env,
                          HelpdeskFieldSettings());
    EXPECT_EQ(QFileInfo(chosen.destinationFolderPath()).path(), home.filePath("My Folder"));
}

TEST_F(ProfilerTest, AnyComputerNameGivesOneFileNameInsideTheChosenFolder) {
    const QString chosen = home.filePath("Chosen");
    // Separators of either kind become "-", white space and control characters go, and leading
    // dots are dropped, while "%", "#" and "?" stay. "../../etc" becomes "..-..-etc" and then
    // "-..-etc". In " .. /x" the dots lead only once the space before them is gone, which gives
    // "-x".
    const struct {
        const char* computer;
        const char* part; // what stands between the date and the application
    } cases[] = {
        {"../../etc", "-..-etc"}, {"Studio/A", "Studio-A"},      {"..hidden", "hidden"},
        {" .. /x", "-x"},         {"back\\slash", "back-slash"}, {"tab\tnew\nline\x7f", "tabnewline"},
        {"50% #1?", "50%#1?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.computer);
        DiagnosticsEnvironment env = environment();
        env.computerName = QString::fromUtf8(c.computer);
        const Profiler profiler(std::nullopt, {}, chosen, application(), env, HelpdeskFieldSettings());
        const QFileInfo folder(profiler.destinationFolderPath());
        // A separator left in the name would move the folder below or out of the chosen one, and
        // its parent path would differ.
        EXPECT_EQ(folder.path(), chosen);
        EXPECT_EQ(QFileInfo(profiler.zipFilePath()).path(), chosen);
        // Field 1 is the computer's part, counting from 0. This works because no name in the table
        // contains an underscore.
        EXPECT_EQ(folder.fileName().section('_', 1, 1), QString::fromUtf8(c.part));
    }
}

TEST_F(ProfilerTest, WithoutDateOrFilesOnlyTheFieldsAreComputed) {
    DiagnosticsEnvironment env = environment();
    // The script leaves a trace when it runs, so the missing file at the end proves that zip was
    // not even started.
    env.zipPath = tool("zip", "touch \"$HOME/zip-ran\"\n");
    const auto profiler = make(std::nullopt, {}, env);
    Outcome outcome;
    start(*profiler, outcome);
    waitFor(outcome);
    EXPECT_FALSE(outcome.archive);
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_EQ(outcome.zipStarts, 0);
    ASSERT_TRUE(outcome.fields);
    EXPECT_EQ(outcome.fields->value("tf_263331"), "mac_pro");
    EXPECT_EQ(outcome.fields->value("tf_254783"), "linux_12.5");
    // With nothing to collect, not even the private parent folder may be made.
    EXPECT_FALSE(QFileInfo::exists(home.filePath("cache/Velmoria Ombrel Support")));
    EXPECT_FALSE(QFileInfo::exists(home.filePath("zip-ran")));
}

TEST_F(ProfilerTest, AWholeRunLeavesOnlyTheZip) {
    // The file is picked from a subfolder but appears in the archive as plain "notes.txt", without
    // its directory.
    const QString extra = write("picked/notes.txt");
    const auto profiler = make(QDateTime(QDate(2024, 3, 15), QTime(14, 30)), {extra}, environment());
    Outcome outcome;
    start(*profiler, outcome);
    waitFor(outcome);

    ASSERT_TRUE(outcome.archive);
    EXPECT_EQ(*outcome.archive, profiler->zipFilePath());
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_EQ(outcome.zipStarts, 1);
    EXPECT_FALSE(QFileInfo::exists(profiler->destinationFolderPath()));
    const QFileInfo parent(home.filePath("cache/Velmoria Ombrel Support"));
    // Qt's permission flags use one hexadecimal digit for each class of user, so 0x0077 covers
    // read, write and execute for group and others. An octal 077 would test other bits.
    EXPECT_EQ(parent.permissions() & 0x0077, QFileDevice::Permissions()); // no access for group or others
    // Hidden entries are listed too, so a forgotten temporary file with a leading dot would fail
    // the comparison.
    EXPECT_EQ(QDir(parent.filePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({QFileInfo(*outcome.archive).fileName()}));
    // It holds an administrator-read journal: for the user only, whatever the umask.
    EXPECT_EQ(QFileInfo(*outcome.archive).permissions() & 0x0077, QFileDevice::Permissions());
    EXPECT_TRUE(profiler->failureReason().isEmpty());
    // The journal is named for the day before the given date: 15 March 2024 yields
    // "SystemLogs_2024-03-14.txt".
    EXPECT_EQ(zipEntries(*outcome.archive),
              QStringList(
                  {"Application Info.plist", "SystemLogs_2024-03-14.txt", "SystemProfile.spx", "notes.txt"}));

    // The finished archive belongs to the caller until this call, which is what deletes it.
    profiler->cleanup();
    EXPECT_FALSE(QFileInfo::exists(*outcome.archive));
}

TEST_F(ProfilerTest, AFailedZipLeavesNoZipAndKeepsTheFolderForTheCleanUp) {
    // An empty script stands for a tool that does not exist. The scripts write to "$2" because the
    // profiler passes the archive's path as the second argument.
    struct Case {
        const char* name;
        QByteArray script;
        bool zipped;
        const char* reason; // what the caller is told
    };
    // Status 14 is a failure, and the partial archive it wrote must go. Status 18, where some
    // files could not be read, still counts as success: the archive stays and no reason is
    // reported.
    const std::vector<Case> cases = {
        {"error", "echo partial > \"$2\"\necho 'zip I/O error: No space left on device' >&2\nexit 14\n",
         false, "zip stopped with status 14: zip I/O error: No space left on device"},
        {"no zip tool", "", false, "zip could not be run."},
        {"some files unreadable", "echo whole > \"$2\"\nexit 18\n", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiagnosticsEnvironment env = environment();
        env.zipPath = c.script.isEmpty() ? home.filePath("bin/no-zip") : tool("zip", c.script);
        const auto profiler = make(std::nullopt, {write("picked/notes.txt")}, env);
        Outcome outcome;
        start(*profiler, outcome);
        waitFor(outcome);
        // The path always comes back: the missing file tells the caller what happened.
        EXPECT_EQ(outcome.archive, profiler->zipFilePath());
        EXPECT_EQ(QFileInfo::exists(profiler->zipFilePath()), c.zipped);
        // Exactly one of the two remains after a run: the folder goes once a zip exists and stays
        // when there is none.
        EXPECT_EQ(QFileInfo::exists(profiler->destinationFolderPath()), !c.zipped);
        EXPECT_FALSE(outcome.cancelled);
        EXPECT_EQ(profiler->failureReason(), c.reason);
        // Must work from both end states, with only the folder left or only the zip.
        profiler->cleanup();
        EXPECT_FALSE(QFileInfo::exists(profiler->destinationFolderPath()));
        EXPECT_FALSE(QFileInfo::exists(profiler->zipFilePath()));
    }
}

TEST_F(ProfilerTest, CancellingAtEachStageEndsWithOneCancelledCompletion) {
    struct Case {
        const char* name;
        QByteArray journal; // the journal step
        QByteArray zip;
        const char* marker; // cancel once this file exists; none: at once
    };
    // "exec" puts sleep in the shell's place, so ending the step's process ends the sleep itself.
    // Its 30 s exceed the 20 s of waitFor(), so a cancel that merely waited for the step would
    // fail the test.
    const std::vector<Case> cases = {
        {"at once", "echo lines\n", "exec /usr/bin/zip \"$@\"\n", nullptr},
        {"while the journal is read", "touch \"$HOME/journal-started\"\nexec sleep 30\n",
         "exec /usr/bin/zip \"$@\"\n", "journal-started"},
        // zip's own temporary file lies beside the archive it makes.
        {"while zip runs", "echo lines\n",
         "echo partial > \"$(dirname \"$2\")/zi0Xy12a\"\ntouch \"$HOME/zip-started\"\nexec sleep 30\n",
         "zip-started"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The home is shared by the cases, and a marker already there would end the wait below
        // before the step had begun.
        QFile::remove(home.filePath("journal-started"));
        QFile::remove(home.filePath("zip-started"));
        DiagnosticsEnvironment env = environment();
        env.journalctlPath = tool("journalctl", c.journal);
        env.zipPath = tool("zip", c.zip);
        const auto profiler = make(QDateTime::currentDateTime(), {}, env);
        Outcome outcome;
        start(*profiler, outcome);
        if (c.marker)
            ASSERT_TRUE(runUntil([&] { return QFileInfo::exists(home.filePath(c.marker)); }, 10000));
        profiler->cancel();
        waitFor(outcome);
        EXPECT_TRUE(outcome.cancelled);
        EXPECT_FALSE(outcome.archive);
        // The clean-up follows the wait for the running steps, and takes everything the run made.
        const QDir parent(QFileInfo(profiler->destinationFolderPath()).path());
        // The completion may come before the stopped steps have ended, so the folder is polled for
        // up to 5 s. A parent that was never made also lists as empty, so the case cancelled at
        // once needs no exception.
        EXPECT_TRUE(runUntil(
            [&] {
                return parent.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty();
            },
            5000))
            << parent.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                   .join(", ")
                   .toStdString();
    }
}

TEST_F(ProfilerTest, AProfilerLetGoEndsItsRunAsCancelled) {
    DiagnosticsEnvironment env = environment();
    // The journal step runs until "go" appears, which holds the run inside it while the test lets
    // the profiler go.
    env.journalctlPath = tool(
        "journalctl", "touch \"$HOME/journal-started\"\nwhile [ ! -e \"$HOME/go\" ]; do sleep 0.02; done\n");
    auto profiler = make(QDateTime::currentDateTime(), {}, env);
    Outcome outcome;
    start(*profiler, outcome);
    ASSERT_TRUE(runUntil([&] { return QFileInfo::exists(home.filePath("journal-started")); }, 10000));
    // Drops the test's only reference while the step is still running; the completion must come
    // all the same, marked as cancelled.
    profiler.reset();
    write("go");
    waitFor(outcome);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_FALSE(outcome.archive);
}

// The launch clean-up of one program removes what an earlier run of its own data folder left, and
// nothing of another data folder's program nor an archive that a running program still holds, even
// after that program's own clean-up has run.
TEST_F(ProfilerTest, TheLaunchCleanUpRemovesOnlyThisDataFoldersArchivesThatNothingUses) {
    // With the parent cleared, resolved() derives it from the data folder, so two data folders
    // stand for two separate programs.
    const auto environmentOf = [this](const QString& dataFolder) {
        DiagnosticsEnvironment env = environment();
        env.privateArchiveParent.clear(); // the program's own, by data folder
        env.dataFolder = home.filePath(dataFolder);
        return env;
    };
    const DiagnosticsEnvironment first = environmentOf("Data A"), second = environmentOf("Data B");
    const QString firstParent = first.resolved().privateArchiveParent;
    EXPECT_NE(firstParent, second.resolved().privateArchiveParent);
    // Hands back the profiler along with the path because its lifetime matters: while it lives,
    // its archive counts as in use.
    const auto collect = [&](const DiagnosticsEnvironment& env) {
        auto profiler = make(QDateTime::currentDateTime(), {}, env);
        Outcome outcome;
        start(*profiler, outcome);
        waitFor(outcome);
        EXPECT_TRUE(outcome.archive && QFileInfo(*outcome.archive).isFile());
        return std::make_pair(profiler, outcome.archive.value_or(QString()));
    };
    // The first program uploads its archive; an earlier run of it left one behind.
    auto [uploading, uploaded] = collect(first);
    auto [quit, leftBehind] = collect(first);
    // Releasing a finished profiler without cleanup() leaves its archive on disk, which makes it
    // the orphan that the launch clean-up is for.
    quit.reset(); // a quit during its upload

    // The second program starts, and the first one's archive stays.
    Profiler::removeLeftovers(second);
    EXPECT_TRUE(QFileInfo::exists(uploaded));
    EXPECT_TRUE(QFileInfo::exists(leftBehind));
    // The first one starts again beside itself (a crash, a second launch): only the orphan goes.
    Profiler::removeLeftovers(first);
    EXPECT_TRUE(QFileInfo::exists(uploaded));
    EXPECT_FALSE(QFileInfo::exists(leftBehind));
    uploading->cleanup();
    EXPECT_FALSE(QFileInfo::exists(uploaded));
    // The folder ending in ".locks" beside the archives must be empty as well: neither the removed
    // orphan nor the cleaned-up archive may leave an entry there.
    for (const QString& folder : {firstParent, firstParent + ".locks"})
        EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
            << folder.toStdString();
}
