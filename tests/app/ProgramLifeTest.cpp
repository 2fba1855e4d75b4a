// The program's life from launch to quit, as an operator meets it: the program itself is started in the
// test's home folder and watched from outside.
#include "RunningProgram.h"
#include "WindowCloseRequest.h"
#include "common/AudioFixtures.h"
#include "common/JournalStandIn.h"
#include "common/TestHome.h"

#include "clips/ClipInfoDatabase.h"
#include "clips/SoundClip.h"
#include "core/AsRunLog.h"
#include "platform/DocumentController.h"
#include "platform/PropertyList.h"
#include "playlist/PlaylistDocument.h"

#include <QCoreApplication>
#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>

using namespace audiofixtures;

namespace {

struct ProgramLifeTest : ::testing::Test {
    TestHome home;
    RunningProgram program;
    QString database = home.filePath("Velmoria Ombrel Data/Database");

    // A playlist of tones, saved where the program can be told to open it; shape sets each clip's fades.
    QString writePlaylist(const QString& name, int clips, bool missingFiles = false, double seconds = 1,
                          const std::function<void(SoundClip&)>& shape = {}) {
        platform::DocumentController documents;
        documents.registerDocumentType(PlaylistDocument::documentType());
        QString error;
        auto* playlist = qobject_cast<PlaylistDocument*>(
            documents.makeUntitledDocumentOfType(PlaylistDocument::fileType(), &error));
        EXPECT_NE(playlist, nullptr) << error.toStdString();
        if (!playlist)
            return {};
        documents.addDocument(playlist);
        for (int i = 0; i < clips; ++i) {
            const QString file = home.filePath(QStringLiteral("%1 Tone %2.wav").arg(name).arg(i + 1));
            if (!missingFiles)
                EXPECT_TRUE(writeWav(file, 48000, 1, int64_t(48000 * seconds), [i](int, int64_t n) {
                    return 0.25f * float(std::sin(2 * kPi * (440 + 110 * i) * double(n) / 48000));
                }));
            auto clip = std::make_shared<SoundClip>();
            clip->setMediaFilePath(file);
            clip->setTitle(QFileInfo(file).completeBaseName());
            clip->setValidationStatus(SoundClip::Valid);
            clip->setMediaDurationInSeconds(seconds);
            clip->setDurationInSeconds(seconds);
            clip->setVolume(1.0);
            if (shape)
                shape(*clip);
            playlist->insertSoundClip(clip, i);
        }
        const QString path = home.filePath(name + ".ombrelplaylist");
        EXPECT_TRUE(playlist->saveToURL(QUrl::fromLocalFile(path), &error)) << error.toStdString();
        playlist->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return path;
    }
    void writePreferences(const QVariantMap& values) {
        const QString path = home.filePath(".config/com.quintarmedia.VelmoriaOmbrelPrefs.plist");
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(platform::PropertyList::writeFile(path, values));
    }
    // A schedule of these lines, enabled and activated, with the as-run log on; answers the log's folder.
    QString writeEnabledSchedule(const QString& lines) {
        const QString schedule = home.filePath("Schedule.txt");
        QFile file(schedule);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(lines.toUtf8());
        file.close();
        const QString logFolder = home.filePath("As Run/");
        QDir().mkpath(logFolder);
        writePreferences({{"startUpAction", "Do Nothing"},
                          {"generateLogFile", true},
                          {"As Run Logs Folder Path", logFolder},
                          {"schedulesInfos", QVariantList{QVariantMap{{"configuredOutputUniqueID", "OUT-1"},
                                                                      {"scheduleFile", schedule},
                                                                      {"activated", true},
                                                                      {"enabled", true}}}}});
        return logFolder;
    }
    QStringList waveformFiles() const {
        return QDir(QDir(database).filePath(ClipInfoDatabase::WaveformsFolderName))
            .entryList({"*.wfd"}, QDir::Files, QDir::Name);
    }
    // Yesterday's and today's as-run lines, for a test that runs over midnight.
    static QString asRunText(const QString& folder) {
        QString text;
        for (const QDate day : {QDate::currentDate().addDays(-1), QDate::currentDate()}) {
            QFile file(folder + AsRunLog::fileNameForDate(day));
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(file.readAll());
        }
        return text;
    }
    static ino_t inodeOf(const QString& path) {
        struct stat status = {};
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
    }
};

} // namespace

// Overwrites the file in place with bytes no decoder reads, keeping its size and dates: to the clip
// database it is the same media item.
void makeUndecodableKeepingItsIdentity(const QString& path) {
    struct stat before = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write(QByteArray(file.size(), 'x'));
    file.close();
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

TEST_F(ProgramLifeTest, APlaylistNamedAtLaunchIsCachedAndTheNextLaunchCompletesItFromTheCache) {
    const QString playlist = writePlaylist("Morning", 3);
    ASSERT_TRUE(program.start({playlist}));
    const QString databaseFile = QDir(database).filePath(ClipInfoDatabase::DatabaseFileName);
    EXPECT_TRUE(waitFor([&] { return waveformFiles().size() == 3 && QFileInfo::exists(databaseFile); }))
        << "waveforms: " << waveformFiles().join(", ").toStdString();
    EXPECT_EQ(program.terminate(), 0);
    ASSERT_EQ(waveformFiles().size(), 3);

    // The files can no longer be decoded: only the cache can complete their clips.
    for (int i = 1; i <= 3; ++i)
        makeUndecodableKeepingItsIdentity(home.filePath(QStringLiteral("Morning Tone %1.wav").arg(i)));
    const QString logFolder = home.filePath("As Run/");
    QDir().mkpath(logFolder);
    writePreferences({{"generateLogFile", true}, {"As Run Logs Folder Path", logFolder}});
    VirtualDisplay display;
    ASSERT_TRUE(display.start());
    RunningProgram again;
    again.useDisplay(display);
    ASSERT_TRUE(again.start({playlist}));
    // A completed clip marks its playlist edited, which its window's title shows.
    EXPECT_TRUE(waitFor([&] { return !display.visibleWindowsNamed("^Morning\\*").isEmpty(); }));
    EXPECT_EQ(again.terminate(), 0);
    EXPECT_FALSE(asRunText(logFolder).contains("Clip not supported")) << asRunText(logFolder).toStdString();
}

TEST_F(ProgramLifeTest, SigtermWhileALongScheduleIsReadEndsCleanly) {
    // Every line asks the duration cache to measure a playlist again, since its clips are missing.
    const QString playlist = writePlaylist("Missing", 100, true);
    QString text = QStringLiteral("2099-01-01\t10:00:00\t%1\t0\n").arg(playlist);
    for (int i = 1; i < 2000; ++i)
        text += QStringLiteral("\t\t%1\t0\n").arg(playlist);
    const QString logFolder = writeEnabledSchedule(text);
    ASSERT_TRUE(program.start());
    // The schedules start reading right after the start line.
    ASSERT_TRUE(waitFor([&] { return asRunText(logFolder).contains("VELMORIA OMBREL STARTED"); }));
    EXPECT_EQ(program.terminate(), 0);
}

namespace {

// The program on the test's display, with its as-run log and the window of the playlist it shows.
struct ProgramOnDisplayTest : ProgramLifeTest {
    VirtualDisplay display;
    QString logFolder = home.filePath("As Run/");
    QString window;
};

// A playlist that plays from launch on, resumed where the last run left it, under the test's display.
struct PlayingProgramTest : ProgramOnDisplayTest {
    void SetUp() override {
        ASSERT_TRUE(display.start());
        const QString playlist = writePlaylist("Playing", 1, false, 60);
        const QString positions = home.filePath("Velmoria Ombrel Data/PlaybackPositions");
        QDir().mkpath(positions);
        QDir().mkpath(logFolder);
        ASSERT_TRUE(
            platform::PropertyList::writeFile(QDir(positions).filePath("resume.plist"),
                                              QVariantMap{{"Path", QUrl::fromLocalFile(playlist).toString()},
                                                          {"ItemIndex", 0},
                                                          {"ItemPosition", 0.5}}));
        writePreferences({{"startUpAction", "Resume Playback"},
                          {"generateLogFile", true},
                          {"As Run Logs Folder Path", logFolder}});
        program.useDisplay(display);
        ASSERT_TRUE(program.start());
        ASSERT_TRUE(waitFor([&] { return asRunText(logFolder).contains("CLIP START"); }));
        ASSERT_TRUE(waitFor([&] { return !display.visibleWindowsNamed("^Playing").isEmpty(); }));
        window = display.visibleWindowsNamed("^Playing").first();
    }
    // The quit question, asked as the operator quits with the keyboard.
    // The quit question, asked as the operator quits with the keyboard; it takes the focus.
    QString askToQuit() {
        QString question;
        display.typeKeysUntil(window, "ctrl+q", [&] {
            const QStringList focused = display.xdotool({"getwindowfocus"});
            question = focused.isEmpty() || focused.first() == window ? QString() : focused.first();
            return !question.isEmpty() &&
                   display.xdotool({"getwindowname", question}) == QStringList{"Velmoria Ombrel"};
        });
        return question;
    }
};

} // namespace

TEST_F(PlayingProgramTest, SigtermWhileTheQuitQuestionIsOpenEndsTheQuestionThenTheProgram) {
    const QString question = askToQuit();
    ASSERT_FALSE(question.isEmpty()) << "the question about the playing document";
    EXPECT_EQ(program.terminate(), 0);
    EXPECT_TRUE(asRunText(logFolder).contains("VELMORIA OMBREL STOPPED"));
}

namespace {

struct ApplicationWindowCase {
    const char* name;
    const char* startUpAction;
    bool closeTheNewDocument;
};

struct ApplicationWindowTest : ProgramLifeTest, ::testing::WithParamInterface<ApplicationWindowCase> {
    VirtualDisplay display;
    QStringList applicationWindows() const { return display.visibleWindowsNamed("^Velmoria Ombrel$"); }
};

} // namespace

TEST_P(ApplicationWindowTest, WithNoDocumentTheApplicationWindowShowsAndQuitsTheProgram) {
    ASSERT_TRUE(display.start());
    writePreferences({{"startUpAction", GetParam().startUpAction}});
    program.useDisplay(display);
    ASSERT_TRUE(program.start());
    if (GetParam().closeTheNewDocument) {
        ASSERT_TRUE(waitFor([&] { return !display.visibleWindowsNamed("^Untitled Playlist").isEmpty(); }));
        EXPECT_TRUE(applicationWindows().isEmpty()) << "hidden while a document is open";
        EXPECT_TRUE(display.typeKeysUntil(display.visibleWindowsNamed("^Untitled Playlist").first(), "ctrl+w",
                                          [&] { return !applicationWindows().isEmpty(); }));
    }
    ASSERT_TRUE(waitFor([&] { return !applicationWindows().isEmpty(); }));
    EXPECT_TRUE(
        display.typeKeysUntil(applicationWindows().first(), "ctrl+q", [&] { return program.hasExited(); }));
    EXPECT_EQ(program.waitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(ProgramLife, ApplicationWindowTest,
                         ::testing::Values(ApplicationWindowCase{"DoNothing", "Do Nothing", false},
                                           ApplicationWindowCase{"NothingToResume", "Resume Playback", false},
                                           ApplicationWindowCase{"LastDocumentClosed", "Create New Playlist",
                                                                 true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A Ctrl+W held past the key repeat closes the last document's window and leaves the application window up:
// the program goes on running (with its schedules) until the operator quits.
TEST_F(ProgramLifeTest, AHeldCtrlWClosesTheLastDocumentButNotTheProgram) {
    VirtualDisplay display;
    ASSERT_TRUE(display.start());
    writePreferences({{"startUpAction", "Create New Playlist"}});
    program.useDisplay(display);
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(waitFor([&] { return !display.visibleWindowsNamed("^Untitled Playlist").isEmpty(); }));
    const QString document = display.visibleWindowsNamed("^Untitled Playlist").first();
    // A window just mapped may not take keys yet: held again until it has closed.
    QDeadlineTimer deadline(30000);
    while (!display.visibleWindowsNamed("^Untitled Playlist").isEmpty() && !deadline.hasExpired() &&
           program.isRunning()) {
        display.xdotool({"windowfocus", "--sync", document});
        display.xdotool({"keydown", "--clearmodifiers", "ctrl+w"});
        QThread::msleep(1500);
        display.xdotool({"keyup", "ctrl+w"});
    }
    ASSERT_TRUE(display.visibleWindowsNamed("^Untitled Playlist").isEmpty());
    ASSERT_TRUE(waitFor([&] { return !display.visibleWindowsNamed("^Velmoria Ombrel$").isEmpty(); }))
        << "the program ended instead of showing its window";
    QThread::msleep(500);
    EXPECT_TRUE(program.isRunning());
    EXPECT_EQ(program.terminate(), 0);
}

// Space held past the key repeat starts the playlist once and leaves it playing. Every start and every
// resume writes a CLIP START line, so the log counts the toggles a held key would make.
TEST_F(ProgramLifeTest, AHeldSpaceStartsThePlaylistOnceAndLeavesItPlaying) {
    VirtualDisplay display;
    ASSERT_TRUE(display.start());
    const QString playlist = writePlaylist("Held", 1, false, 60);
    const QString logFolder = home.filePath("As Run/");
    QDir().mkpath(logFolder);
    writePreferences(
        {{"startUpAction", "Do Nothing"}, {"generateLogFile", true}, {"As Run Logs Folder Path", logFolder}});
    program.useDisplay(display);
    ASSERT_TRUE(program.start({playlist}));
    ASSERT_TRUE(waitFor([&] { return !display.visibleWindowsNamed("^Held").isEmpty(); }));
    const QString window = display.visibleWindowsNamed("^Held").first();
    const auto starts = [&] { return int(asRunText(logFolder).count("CLIP START")); };
    // A window just mapped may not take keys yet: held again until the clip has started.
    QDeadlineTimer deadline(30000);
    while (starts() == 0 && !deadline.hasExpired() && program.isRunning()) {
        display.xdotool({"windowfocus", "--sync", window});
        display.xdotool({"keydown", "space"});
        QThread::msleep(3000);
        display.xdotool({"keyup", "space"});
        waitFor([&] { return starts() > 0; }, 2000);
    }
    ASSERT_GT(starts(), 0);
    // Playing on: the restart file takes the position after five seconds of playback.
    const QDir positions(home.filePath("Velmoria Ombrel Data/PlaybackPositions"));
    EXPECT_TRUE(waitFor([&] { return !positions.entryList({"*.plist"}, QDir::Files).isEmpty(); }, 20000))
        << "the clip was left paused";
    EXPECT_EQ(starts(), 1) << "each resume writes a start: the held Space toggled pause and play";
    EXPECT_EQ(program.terminate(), 0);
}

namespace {

// A playlist of twelve 20 s tones with a 1 s fade-in and a fade-out of their own, open and shown in the
// program, on its default output (the virtual Null Output, clocked in real time).
struct OnAirProgramTest : ProgramOnDisplayTest {
    void SetUp() override {
        ASSERT_TRUE(display.start());
        const QString playlist = writePlaylist("OnAir", 12, false, 20, [](SoundClip& clip) {
            clip.setFadeInDuration(1.0);
            clip.setUseDefaultFadeOut(false);
            clip.setFadeOutMode("Always");
            clip.setFadeOutDuration(20); // tenths
        });
        QDir().mkpath(logFolder);
        writePreferences({{"startUpAction", "Do Nothing"},
                          {"generateLogFile", true},
                          {"As Run Logs Folder Path", logFolder},
                          {"playlistStopFadeDuration", 5}});
        program.useDisplay(display);
        ASSERT_TRUE(program.start({playlist}));
        ASSERT_TRUE(waitFor([&] { return !display.visibleWindowsNamed("^OnAir").isEmpty(); }))
            << (program.isRunning() ? "no window shown" : "the program ended");
        window = display.visibleWindowsNamed("^OnAir").first();
        // The clips analysed (their auto gain known), as an operator's clips are before the show.
        ASSERT_TRUE(waitFor([&] { return waveformFiles().size() == 12; }));
        // A window just mapped may not take keys yet: Space again until the first clip has started.
        ASSERT_TRUE(display.typeKeysUntil(window, "space", [&] { return !titles("CLIP START").isEmpty(); }));
        ASSERT_EQ(named("CLIP START"), "1");
    }
    // The clips named by the as-run lines of one kind, in order: "1, 2, ...".
    QStringList titles(const char* kind) const {
        QStringList found;
        for (const QString& line : asRunText(logFolder).split('\n'))
            if (line.section('\t', 5, 5) == QLatin1String(kind))
                found << line.section('\t', 6, 6).remove(QStringLiteral("OnAir Tone "));
        return found;
    }
    std::string named(const char* kind) const { return titles(kind).join(", ").toStdString(); }
    static std::string tones(int from, int to) {
        QStringList names;
        for (int n = from; n <= to; ++n)
            names << QString::number(n);
        return names.join(", ").toStdString();
    }
    // Keys pressed one after another, this many milliseconds apart, at the focused window.
    void press(const QStringList& keys, int millisecondsApart = 20) {
        display.xdotool({"windowfocus", "--sync", window});
        display.xdotool(QStringList{"key", "--delay", QString::number(millisecondsApart)} + keys);
    }
};

} // namespace

// Ten Ctrl+Right presses 20 ms apart in the fade-in of the clip on air. Each press is taken after the one
// before has ended and starts the next clip while a player is free: the clip on air and the seven fading
// out fill the eight players, so the last three presses start nothing. The window still follows the clip
// on air: once the fades are over, Next goes on from it.
TEST_F(OnAirProgramTest, QuickNextPressesStartOneClipEachAndTheProgramLives) {
    QThread::msleep(300);
    press(QStringList(10, "ctrl+Right"));
    ASSERT_TRUE(waitFor([&] { return titles("CLIP START").size() >= 8 || !program.isRunning(); }, 10000));
    QThread::msleep(1000);
    ASSERT_TRUE(program.isRunning()) << "the program died";
    EXPECT_EQ(named("CLIP START"), tones(1, 8));
    ASSERT_TRUE(waitFor([&] { return titles("CLIP STOP").size() == 7 || !program.isRunning(); }, 10000));
    press({"ctrl+Right"});
    EXPECT_TRUE(waitFor([&] { return titles("CLIP START").size() == 9; }, 10000));
    EXPECT_EQ(named("CLIP START"), tones(1, 9));
    EXPECT_EQ(program.terminate(), 0);
}

// Next a second into a pause: the paused clip stops and the next one is on air as any clip is, so that
// Stop fades it out.
TEST_F(OnAirProgramTest, NextWhilePausedPutsAClipOnAirThatStopEnds) {
    QThread::msleep(1500);
    press({"p"});
    QThread::msleep(1000);
    press({"ctrl+Right"});
    ASSERT_TRUE(waitFor([&] { return titles("CLIP START").size() == 2; }, 10000));
    EXPECT_EQ(named("CLIP START"), tones(1, 2));
    EXPECT_EQ(named("CLIP STOP"), tones(1, 1));
    QThread::msleep(500);
    press({"k"});
    EXPECT_TRUE(waitFor([&] { return titles("CLIP STOP").size() == 2; }, 10000))
        << "Stop left the clip playing";
    EXPECT_EQ(named("CLIP STOP"), tones(1, 2));
    EXPECT_EQ(program.terminate(), 0);
}

// Closing the application window while an enabled schedule waits asks first: Escape keeps the program and
// its schedule going (a second close asks again), the question accepted quits cleanly.
TEST_F(ProgramLifeTest, ClosingTheApplicationWindowWhileAScheduleWaitsAsksFirst) {
    VirtualDisplay display;
    ASSERT_TRUE(display.start());
    // Items shorter than 30 s are left out of a schedule.
    const QString playlist = writePlaylist("Scheduled", 1, false, 60);
    const QString logFolder =
        writeEnabledSchedule(QStringLiteral("2030-01-01\t10:00:00\t%1\t0\n").arg(playlist));
    program.useDisplay(display);
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(waitFor([&] { return !display.visibleWindowsNamed("^Velmoria Ombrel$").isEmpty(); }));
    const QString application = display.visibleWindowsNamed("^Velmoria Ombrel$").first();
    // The question: a window shown since the start (it has no title of its own).
    const auto shown = [&] { return display.xdotool({"search", "--onlyvisible", "--class", "."}); };
    const QStringList shownAtStart = shown();
    const auto question = [&] {
        for (const QString& window : shown())
            if (!shownAtStart.contains(window))
                return window;
        return QString();
    };
    const auto ask = [&] {
        QString shown;
        // A window just mapped may not take the request yet.
        QDeadlineTimer deadline(30000);
        while (shown.isEmpty() && !deadline.hasExpired() && program.isRunning()) {
            requestWindowClose(display.name, application);
            waitFor([&] { return !(shown = question()).isEmpty(); }, 3000);
        }
        return shown;
    };

    QString asked = ask();
    ASSERT_FALSE(asked.isEmpty()) << "closing quit without a question";
    display.typeKeys(asked, "Escape");
    ASSERT_TRUE(waitFor([&] { return question().isEmpty(); }));
    QThread::msleep(500);
    EXPECT_TRUE(program.isRunning()) << "Cancel keeps the program";
    EXPECT_EQ(display.visibleWindowsNamed("^Velmoria Ombrel$"), QStringList{application});
    EXPECT_FALSE(asRunText(logFolder).contains("could not resynchronize")) << "the schedule itself waits";

    asked = ask();
    ASSERT_FALSE(asked.isEmpty()) << "the schedule still waits: the question comes again";
    display.typeKeys(asked, "Return");
    EXPECT_TRUE(waitFor([&] { return program.hasExited(); }));
    EXPECT_EQ(program.waitForExit(), 0);
}

namespace {

// A session bus of the test's own, as a desktop session has one.
struct SessionBus {
    QProcess daemon;
    QString address;
    bool start() {
        daemon.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        if (!daemon.waitForStarted(30000) ||
            !waitFor([this] { return daemon.canReadLine() || daemon.waitForReadyRead(50); }))
            return false;
        address = QString::fromLatin1(daemon.readLine()).trimmed();
        return !address.isEmpty();
    }
    // The names on the bus that start with the prefix.
    QStringList namesStartingWith(const QString& prefix) const {
        QProcess list;
        list.start("dbus-send", {"--bus=" + address, "--print-reply", "--dest=org.freedesktop.DBus",
                                 "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"});
        list.waitForFinished(30000);
        QStringList names;
        for (const QByteArray& line : list.readAllStandardOutput().split('\n'))
            if (const QString name = QString::fromUtf8(line.trimmed()).remove('"').remove("string ");
                name.startsWith(prefix))
                names << name;
        return names;
    }
    ~SessionBus() {
        daemon.terminate();
        daemon.waitForFinished(10000);
    }
};

struct SingleInstanceCase {
    const char* name;
    bool sessionBus;
};

struct SingleInstanceTest : ProgramLifeTest, ::testing::WithParamInterface<SingleInstanceCase> {};

} // namespace

// A second launch on the same home hands its document to the running program and ends with 0; so does a
// launch with nothing to open. One program is left, with the document open in it.
TEST_P(SingleInstanceTest, ALaterLaunchHandsItsDocumentsToTheRunningProgram) {
    const QString playlist = writePlaylist("Second", 1);
    writePreferences({{"startUpAction", "Do Nothing"}});
    SessionBus bus;
    VirtualDisplay display;
    ASSERT_TRUE(display.start());
    program.useDisplay(display);
    if (GetParam().sessionBus) {
        ASSERT_TRUE(bus.start());
        program.environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address);
    }
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(waitFor([&] { return !display.visibleWindowsNamed("^Velmoria Ombrel$").isEmpty(); }));

    RunningProgram second;
    second.environment = program.environment;
    ASSERT_TRUE(second.start({playlist}));
    EXPECT_EQ(second.waitForExit(), 0);
    EXPECT_TRUE(waitFor([&] { return !display.visibleWindowsNamed("^Second").isEmpty(); }))
        << "the document opens in the running program";
    RunningProgram third;
    third.environment = program.environment;
    ASSERT_TRUE(third.start());
    EXPECT_EQ(third.waitForExit(), 0);
    EXPECT_TRUE(program.isRunning());
    if (GetParam().sessionBus)
        EXPECT_EQ(bus.namesStartingWith("com.quintarmedia.VelmoriaOmbrel").size(), 1);
    else
        EXPECT_EQ(
            QDir(home.filePath(".runtime")).entryList({"velmoria-ombrel-*.socket"}, QDir::System).size(), 1);
    EXPECT_EQ(program.terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(ProgramLife, SingleInstanceTest,
                         ::testing::Values(SingleInstanceCase{"OnTheSessionBus", true},
                                           SingleInstanceCase{"WithoutASessionBus", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether the process catches SIGTERM yet, as the kernel reports it.
static bool catchesSigterm(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

// The technical lines reach the journal under the program's name, with their priority.
TEST_F(ProgramLifeTest, TheProgramsLinesReachTheJournal) {
    JournalStandIn journal;
    ASSERT_TRUE(journal.isBound());
    program.environment.insert("VELMORIA_JOURNAL_SOCKET", journal.path());
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(waitFor([&] { return catchesSigterm(program.process.processId()); }));
    EXPECT_EQ(program.terminate(), 0);
    EXPECT_TRUE(journal.waitForEntry([](const JournalStandIn::Entry& entry) {
        return entry.value("MESSAGE") == "Terminating: SIGTERM" && entry.value("PRIORITY") == "6" &&
               entry.value("SYSLOG_IDENTIFIER") == "velmoria-ombrel";
    }));
}

// A SIGTERM that comes while the program still sets up ends it as cleanly as a later one.
TEST_F(ProgramLifeTest, ASigtermAtOnceEndsTheProgramCleanly) {
    for (int run = 0; run < 3; ++run) {
        RunningProgram early;
        ASSERT_TRUE(early.start());
        // At the first moment the program can catch it: while its application object is still being made.
        QDeadlineTimer deadline(30000);
        while (!catchesSigterm(early.process.processId()) && !deadline.hasExpired())
            QThread::usleep(200);
        EXPECT_EQ(early.terminate(), 0) << "run " << run;
    }
    EXPECT_TRUE(QFileInfo::exists(home.filePath(".config/com.quintarmedia.VelmoriaOmbrelPrefs.plist")));
}
