// The program's life from launch to quit, as an operator meets it: the program itself is started in the
// test's home folder and watched from outside.
#include "RunningProgram.h"
#include "WindowCloseRequest.h"
#include "common/AudioFixtures.h"
#include "common/DamagedFiles.h"
#include "common/JournalStandIn.h"
#include "common/TestHome.h"

#include "audio/AUOutputController.h"
#include "clips/ClipInfoDatabase.h"
#include "clips/SoundClip.h"
#include "clips/WaveformData.h"
#include "core/AsRunLog.h"
#include "platform/DocumentController.h"
#include "platform/PropertyList.h"
#include "playlist/PlaylistDocument.h"
#include "preset/PresetDocument.h"

#include <QCoreApplication>
#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

using namespace audiofixtures;
using SoundClipPtr = std::shared_ptr<SoundClip>;

namespace {

struct ProgramLifeTest : ::testing::Test {
    TestHome home;
    RunningProgram program;
    QString database = home.filePath("Velmoria Ombrel Data/Database");

    // A playlist of tones, saved where the program can be told to open it; shape sets each clip's fades; the
    // tones in the home folder or in the one given.
    QString writePlaylist(const QString& name, int clips, bool missingFiles = false, double seconds = 1,
                          const std::function<void(SoundClip&)>& shape = {},
                          const QString& mediaFolder = {}) {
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
            auto clip = toneClip(name, i, seconds, missingFiles, mediaFolder);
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
    // A preset with one tone on this button of the first bank.
    QString writePreset(const QString& name, int button, double seconds) {
        PresetDocument preset;
        preset.setClip(toneClip(name, button, seconds, false), button, 0);
        const QString path = home.filePath(name + ".ombrelpreset");
        QString error;
        EXPECT_TRUE(preset.saveToURL(QUrl::fromLocalFile(path), &error)) << error.toStdString();
        return path;
    }
    // The i-th tone of a document, its file written unless it is to be missing.
    SoundClipPtr toneClip(const QString& name, int i, double seconds, bool missingFile,
                          const QString& folder = {}) {
        const QString tone = QStringLiteral("%1 Tone %2.wav").arg(name).arg(i + 1);
        const QString file = folder.isEmpty() ? home.filePath(tone) : QDir(folder).filePath(tone);
        if (!missingFile)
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
        return clip;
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

// In a zone with daylight saving, a schedule with a line in the hour that the clocks skip loads whole: the
// line is moved to the end of the gap with a line in the as-run log, and the schedule waits for its first
// start instead of failing to resynchronise.
TEST_F(ProgramLifeTest, AScheduleLineInTheSkippedHourMovesAndTheScheduleStaysEnabled) {
    const QString playlist = writePlaylist("Night", 1, false, 60);
    QString text;
    for (const char* time : {"01:30:00", "02:30:00", "03:30:00"})
        text += QStringLiteral("2099-03-29\t%1\t%2\t0\n").arg(QLatin1String(time), playlist);
    const QString logFolder = writeEnabledSchedule(text);
    program.environment.insert("TZ", "Europe/Berlin");
    ASSERT_TRUE(program.start());
    EXPECT_TRUE(waitFor([&] { return asRunText(logFolder).contains("does not exist"); }))
        << asRunText(logFolder).toStdString();
    QThread::msleep(1000);
    const QString log = asRunText(logFolder);
    EXPECT_TRUE(log.contains("the start at line 2 names a local time that does not exist (daylight saving "
                             "begins); it plays at 2099-03-29 03:00:00."))
        << log.toStdString();
    EXPECT_FALSE(log.contains("could not resynchronize")) << log.toStdString();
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

namespace {

// A key held past the key repeat in a document's window; every start and every resume of a clip writes a
// CLIP START line, so the log counts what a held key did.
struct HeldKeyTest : ProgramLifeTest {
    VirtualDisplay display;
    QString logFolder = home.filePath("As Run/");
    QString window;

    void open(const QString& document, const QString& windowName) {
        ASSERT_TRUE(display.start());
        QDir().mkpath(logFolder);
        writePreferences({{"startUpAction", "Do Nothing"},
                          {"generateLogFile", true},
                          {"As Run Logs Folder Path", logFolder}});
        program.useDisplay(display);
        ASSERT_TRUE(program.start({document}));
        ASSERT_TRUE(waitFor([&] { return !display.visibleWindowsNamed(windowName).isEmpty(); }));
        window = display.visibleWindowsNamed(windowName).first();
    }
    int starts() const { return int(asRunText(logFolder).count("CLIP START")); }
    // A window just mapped may not take keys yet: held again until a clip has started.
    void holdUntilAClipStarts(const QString& key, int milliseconds) {
        QDeadlineTimer deadline(30000);
        while (starts() == 0 && !deadline.hasExpired() && program.isRunning()) {
            display.xdotool({"windowfocus", "--sync", window});
            display.xdotool({"keydown", key});
            QThread::msleep(milliseconds);
            display.xdotool({"keyup", key});
            waitFor([&] { return starts() > 0; }, 2000);
        }
        ASSERT_GT(starts(), 0);
    }
};

} // namespace

// Space held starts the playlist once and leaves it playing.
TEST_F(HeldKeyTest, SpaceStartsThePlaylistOnceAndLeavesItPlaying) {
    open(writePlaylist("Held", 1, false, 60), "^Held");
    holdUntilAClipStarts("space", 3000);
    // Playing on: the restart file takes the position after five seconds of playback.
    const QDir positions(home.filePath("Velmoria Ombrel Data/PlaybackPositions"));
    EXPECT_TRUE(waitFor([&] { return !positions.entryList({"*.plist"}, QDir::Files).isEmpty(); }, 20000))
        << "the clip was left paused";
    EXPECT_EQ(starts(), 1) << "each resume writes a start: the held Space toggled pause and play";
    EXPECT_EQ(program.terminate(), 0);
}

// A preset window's button key held for 2.5 s fires its clip once and does not restart it.
TEST_F(HeldKeyTest, APresetButtonKeyFiresItsClipOnce) {
    open(writePreset("Cart", 7, 30), "^Cart");
    holdUntilAClipStarts("h", 2500);
    QThread::msleep(500);
    const QString log = asRunText(logFolder);
    EXPECT_EQ(starts(), 1) << log.toStdString();
    EXPECT_EQ(int(log.count("CLIP STOP")), 0) << "the held key restarted the clip";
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

// Which session bus a launch has: none (a boot script, a cron job), the desktop's, or another private one.
enum class Bus { None, Desktop, Other };

struct SingleInstanceCase {
    const char* name;
    Bus first;
    Bus later;
};

struct SingleInstanceTest : ProgramLifeTest, ::testing::WithParamInterface<SingleInstanceCase> {
    SessionBus desktopBus;
    SessionBus otherBus;
    VirtualDisplay display;

    void SetUp() override {
        ASSERT_TRUE(display.start());
        program.useDisplay(display);
        writePreferences({{"startUpAction", "Do Nothing"}});
    }
    void useBus(RunningProgram& launch, Bus bus) {
        launch.environment = program.environment;
        launch.environment.remove("DBUS_SESSION_BUS_ADDRESS");
        SessionBus& daemon = bus == Bus::Desktop ? desktopBus : otherBus;
        if (bus == Bus::None)
            return;
        if (daemon.address.isEmpty())
            ASSERT_TRUE(daemon.start());
        launch.environment.insert("DBUS_SESSION_BUS_ADDRESS", daemon.address);
    }
    // The first program, up with its window.
    void startFirst(Bus bus) {
        useBus(program, bus);
        ASSERT_TRUE(program.start());
        ASSERT_TRUE(waitFor([&] { return !display.visibleWindowsNamed("^Velmoria Ombrel$").isEmpty(); }));
    }
    QStringList sockets() const {
        return QDir(home.filePath(".runtime")).entryList({"velmoria-ombrel-*.socket"}, QDir::System);
    }
};

} // namespace

// A second launch on the same home hands its document to the running program and ends with 0; so does a
// launch with nothing to open. Whatever bus either launch has, one program is left, with the document open
// in it, listening on its socket and owning the name on its own bus.
TEST_P(SingleInstanceTest, ALaterLaunchHandsItsDocumentsToTheRunningProgram) {
    const QString playlist = writePlaylist("Second", 1);
    startFirst(GetParam().first);

    RunningProgram second;
    useBus(second, GetParam().later);
    ASSERT_TRUE(second.start({playlist}));
    EXPECT_EQ(second.waitForExit(), 0) << "a second program runs on the same data folder";
    EXPECT_TRUE(waitFor([&] { return !display.visibleWindowsNamed("^Second").isEmpty(); }))
        << "the document opens in the running program";
    RunningProgram third;
    useBus(third, GetParam().later);
    ASSERT_TRUE(third.start());
    EXPECT_EQ(third.waitForExit(), 0);
    EXPECT_TRUE(program.isRunning());
    EXPECT_EQ(sockets().size(), 1);
    if (GetParam().first != Bus::None) {
        const SessionBus& own = GetParam().first == Bus::Desktop ? desktopBus : otherBus;
        EXPECT_EQ(own.namesStartingWith("com.quintarmedia.VelmoriaOmbrel").size(), 1);
    }
    if (GetParam().later != Bus::None && GetParam().later != GetParam().first) {
        const SessionBus& theirs = GetParam().later == Bus::Desktop ? desktopBus : otherBus;
        EXPECT_TRUE(theirs.namesStartingWith("com.quintarmedia.VelmoriaOmbrel").isEmpty());
    }
    EXPECT_EQ(program.terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(ProgramLife, SingleInstanceTest,
                         ::testing::Values(SingleInstanceCase{"OnTheSessionBus", Bus::Desktop, Bus::Desktop},
                                           SingleInstanceCase{"WithoutASessionBus", Bus::None, Bus::None},
                                           SingleInstanceCase{"BusThenNoBus", Bus::Desktop, Bus::None},
                                           SingleInstanceCase{"NoBusThenBus", Bus::None, Bus::Desktop},
                                           SingleInstanceCase{"TwoPrivateBuses", Bus::Desktop, Bus::Other}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {
struct BusyProgramTest : SingleInstanceTest {
    // The first program, then stopped as a busy or hung one is (it holds the lock and answers nothing),
    // and a later launch with a document, still waiting for it a while later.
    void startWaitingLaunch(RunningProgram& later) {
        const QString playlist = writePlaylist("Second", 1);
        ASSERT_NO_FATAL_FAILURE(startFirst(GetParam().first));
        ASSERT_EQ(::kill(pid_t(program.process.processId()), SIGSTOP), 0);
        useBus(later, GetParam().later);
        ASSERT_TRUE(later.start({playlist}));
        QThread::msleep(2000);
        ASSERT_TRUE(later.isRunning()) << "gave up while the program still runs";
    }
    void TearDown() override {
        if (program.isRunning())
            ::kill(pid_t(program.process.processId()), SIGCONT);
    }
};
} // namespace

// A launch made while the program does not answer waits for it, and once it has ended becomes the program
// itself, with its document open.
TEST_P(BusyProgramTest, ALaunchWaitsUntilTheProgramHasEndedThenBecomesTheProgram) {
    RunningProgram second;
    ASSERT_NO_FATAL_FAILURE(startWaitingLaunch(second));
    program.process.kill();
    program.process.waitForFinished();
    EXPECT_TRUE(waitFor([&] { return !display.visibleWindowsNamed("^Second").isEmpty(); }))
        << "the waiting launch did not become the program";
    EXPECT_TRUE(second.isRunning());
    EXPECT_EQ(sockets().size(), 1);
    EXPECT_EQ(second.terminate(), 0);
}

// SIGTERM ends a waiting launch at once, and its document does not open later in the program it waited
// for: the launch has reported its failure.
TEST_P(BusyProgramTest, AWaitingLaunchEndsAtOnceOnSigtermAndItsDocumentStaysClosed) {
    RunningProgram second;
    ASSERT_NO_FATAL_FAILURE(startWaitingLaunch(second));
    second.process.terminate();
    EXPECT_TRUE(second.process.waitForFinished(3000)) << "SIGTERM did not end the waiting launch";
    EXPECT_NE(second.waitForExit(), 0);
    ASSERT_EQ(::kill(pid_t(program.process.processId()), SIGCONT), 0);
    QThread::msleep(3000);
    EXPECT_TRUE(display.visibleWindowsNamed("^Second").isEmpty()) << "opened behind the launch's back";
    EXPECT_TRUE(program.isRunning());
    EXPECT_EQ(program.terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(ProgramLife, BusyProgramTest,
                         ::testing::Values(SingleInstanceCase{"OnTheSessionBus", Bus::Desktop, Bus::Desktop},
                                           SingleInstanceCase{"WithoutASessionBus", Bus::None, Bus::None}),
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

// "System Default" behind a sound server that fails every write and read (an .asoundrc file PCM whose target
// is broken): the program says once that the default output's device and microphone stopped, never that
// they are back while they play nothing, and when the target is mended both are back on the next attempt.
TEST_F(ProgramLifeTest, ABrokenDefaultDeviceIsReportedOnceAndComesBackWithItsMicrophoneWhenMended) {
    const QString target = home.filePath("sound-server");
    ASSERT_TRUE(QFile::link("/dev/full", target));
    {
        QFile rc(home.filePath(".asoundrc"));
        ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
        rc.write(QStringLiteral("pcm.!default { type file slave.pcm \"null\" file \"%1\" format \"raw\" }\n")
                     .arg(target)
                     .toUtf8());
    }
    JournalStandIn journal;
    ASSERT_TRUE(journal.isBound());
    program.environment.insert("VELMORIA_JOURNAL_SOCKET", journal.path());
    program.environment.remove("VELMORIA_AUDIO_NO_ALSA");
    ASSERT_TRUE(program.start());
    const auto message = [](const QString& text) {
        return [text](const JournalStandIn::Entry& entry) {
            return QString::fromUtf8(entry.value("MESSAGE")).contains(text);
        };
    };
    const auto count = [&](const QString& text) {
        return std::count_if(journal.entries().begin(), journal.entries().end(), message(text));
    };
    const QString output = "Output \"Untitled Output\": its ";
    ASSERT_TRUE(journal.waitForEntry(message(output + "microphone \"System Default\" stopped")));
    ASSERT_TRUE(journal.waitForEntry(message(output + "device \"System Default\" stopped")));
    // Two attempts of the schedule, each opening the device and failing on its first write or read.
    EXPECT_FALSE(journal.waitForEntry(message("\" is back"),
                                      (2 * AUOutputController::kRestartIntervalSeconds + 1) * 1000));
    EXPECT_EQ(count(output + "microphone \"System Default\" stopped"), 1);
    EXPECT_EQ(count(output + "device \"System Default\" stopped"), 1);

    ASSERT_TRUE(QFile::remove(target));
    ASSERT_TRUE(QFile::link("/dev/null", target));
    QElapsedTimer mended;
    mended.start();
    const int deadline = (AUOutputController::kRestartIntervalSeconds + 3) * 1000;
    ASSERT_TRUE(journal.waitForEntry(message(output + "microphone \"System Default\" is back"), deadline));
    std::printf("microphone back %.1f s after its device was mended\n", mended.elapsed() / 1000.0);
    EXPECT_TRUE(journal.waitForEntry(message(output + "device \"System Default\" is back"), deadline));
    EXPECT_EQ(program.terminate(), 0);
}

// A clip's waveform file replaced by what libplist would build too deep (200,000 nested arrays, 3 MB; as
// many arrays behind <plist> wrappers, 6.6 MB) crashed every launch that opened the clip; one dictionary of
// 1,000,000 keys (24 MB) held the clip's analysis and the quit for half a minute; a duration of 1e300 s
// gave the clip automatic points of 3e299 s. Each now counts as missing: the clip is analysed again and its
// waveform written anew.
TEST_F(ProgramLifeTest, AnUnusableWaveformFileIsTakenAsMissingAndTheClipAnalysedAgain) {
    const QString playlist = writePlaylist("Deep Waves", 1);
    ASSERT_TRUE(program.start({playlist}));
    ASSERT_TRUE(waitFor([&] { return waveformFiles().size() == 1; })) << "the clip is analysed";
    EXPECT_EQ(program.terminate(), 0);
    const QString waveform = QDir(QDir(database).filePath(ClipInfoDatabase::WaveformsFolderName))
                                 .filePath(waveformFiles().value(0));
    QVariantMap endless = platform::PropertyList::readFile(waveform).toMap();
    ASSERT_FALSE(endless.isEmpty());
    endless.insert("durationInSeconds", 1e300);
    const struct {
        const char* name;
        QByteArray file;
    } unusable[] = {
        {"200,000 nested arrays", damagedfiles::deepXml(200000)},
        {"200,000 arrays behind wrappers", damagedfiles::wrappedDeepXml(200000, "<key></key>")},
        {"a dictionary of 1,000,000 keys", damagedfiles::manyKeysXml(1000000)},
        {"a duration of 1e300 s", platform::PropertyList::write(endless)},
    };
    for (const auto& file : unusable) {
        ASSERT_TRUE(damagedfiles::writeFile(waveform, file.file));
        RunningProgram again;
        ASSERT_TRUE(again.start({playlist}));
        EXPECT_TRUE(waitFor([&] {
            return damagedfiles::fileContents(waveform) != file.file &&
                   WaveformData::waveFormDataWithContentsOfFile(waveform) != nullptr;
        })) << file.name
            << ": the waveform is written again";
        EXPECT_EQ(again.terminate(), 0) << file.name;
    }
}

// The preferences file or the clip database replaced by arrays that libplist would build 200,000 deep
// behind <plist> wrappers: the program could not start until the file was removed by hand. Now the file is
// set aside as unreadable, the program starts and ends as asked.
TEST_F(ProgramLifeTest, ADataFolderFileThatLibplistWouldBuildTooDeepIsSetAsideAndTheProgramRuns) {
    const QByteArray wrapped = damagedfiles::wrappedDeepXml(200000, "<key></key>");
    const QString preferences = home.filePath(".config/com.quintarmedia.VelmoriaOmbrelPrefs.plist");
    const struct {
        const char* name;
        QString path;
        QString aside;
    } files[] = {
        {"preferences file", preferences, preferences + ".unreadable"},
        {"clip database", QDir(database).filePath(ClipInfoDatabase::DatabaseFileName),
         QDir(database).filePath(ClipInfoDatabase::UnreadableDatabaseFileName)},
    };
    for (const auto& file : files) {
        QDir().mkpath(QFileInfo(file.path).path());
        ASSERT_TRUE(damagedfiles::writeFile(file.path, wrapped));
        RunningProgram launch;
        ASSERT_TRUE(launch.start());
        EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(file.aside) || launch.hasExited(); }));
        EXPECT_EQ(damagedfiles::fileContents(file.aside), wrapped) << file.name << " is set aside";
        EXPECT_EQ(launch.terminate(), 0) << file.name;
        QFile::remove(file.aside);
    }
}

// Documents named at launch that libplist would build too deep (200,000 nested arrays; as many behind
// <plist> wrappers, which crashed the launch) or too slowly (a dictionary of 1,000,000 keys, which held it
// for half a minute): each is refused with an alert, answered here, and the program ends as asked.
TEST_F(ProgramLifeTest, DeepDocumentsNamedAtLaunchAreRefusedAndTheProgramEnds) {
    const QList<std::pair<QString, QByteArray>> files = {
        {home.filePath("Deep.ombrelplaylist"), damagedfiles::deepXml(200000)},
        {home.filePath("Deep.ombrelpreset"), damagedfiles::deepXml(200000)},
        {home.filePath("Wrapped.ombrelplaylist"), damagedfiles::wrappedDeepXml(200000, "<key></key>")},
        {home.filePath("Wrapped.ombrelpreset"), damagedfiles::wrappedDeepXml(200000, "<true/>")},
        {home.filePath("Keys.ombrelplaylist"), damagedfiles::manyKeysXml(1000000)},
    };
    QStringList documents;
    for (const auto& [document, contents] : files) {
        ASSERT_TRUE(damagedfiles::writeFile(document, contents));
        documents << document;
    }
    int exitCode = -1;
    // Launched again on a fresh display when the program could not reach its display (Qt then aborts),
    // which says nothing of the documents; a crash in reading them is a segmentation fault.
    for (int attempt = 0; attempt < 3; ++attempt) {
        VirtualDisplay display;
        ASSERT_TRUE(display.start());
        RunningProgram launch;
        launch.useDisplay(display);
        ASSERT_TRUE(launch.start(QStringList{"--quit-at-once"} + documents));
        const QDeadlineTimer deadline(120000);
        while (!launch.hasExited() && !deadline.hasExpired()) {
            for (const QString& window : display.xdotool({"search", "--onlyvisible", "--class", "."}))
                display.typeKeys(window, "Return");
            QThread::msleep(200);
        }
        exitCode = launch.waitForExit();
        if (!(launch.process.exitStatus() == QProcess::CrashExit && launch.process.exitCode() == SIGABRT))
            break;
    }
    EXPECT_EQ(exitCode, 0);
    for (const auto& [document, contents] : files)
        EXPECT_EQ(damagedfiles::fileContents(document), contents) << "the file is left as it was";
}

// A clip's file dated before year 1000 (tmpfs keeps such dates) got no media-item ID, so it was analysed
// again at every launch and its playlist could not be saved: now it gets an ID, and its waveform is kept
// under it.
TEST_F(ProgramLifeTest, AClipOfAFileDatedBeforeYearOneThousandGetsItsWaveformKept) {
    QTemporaryDir media(QStringLiteral("/dev/shm/ombrel-XXXXXX"));
    if (!media.isValid())
        GTEST_SKIP() << "no tmpfs at /dev/shm";
    const QString playlist = writePlaylist("Old Tape", 1, false, 1, {}, media.path());
    const QByteArray tone = QFile::encodeName(QDir(media.path()).filePath("Old Tape Tone 1.wav"));
    const struct timespec year999[2] = {{-30640000000, 0}, {-30640000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, tone.constData(), year999, 0), 0);
    ASSERT_TRUE(program.start({playlist}));
    EXPECT_TRUE(waitFor([&] { return waveformFiles().size() == 1; })) << "the clip's waveform is kept";
    EXPECT_EQ(program.terminate(), 0);
}
