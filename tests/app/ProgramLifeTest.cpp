// The program's life from launch to quit, as an operator meets it: the program itself is started in the
// test's home folder and watched from outside.
#include "RunningProgram.h"
#include "WindowCloseRequest.h"
#include "common/AudioFixtures.h"
#include "common/DamagedFiles.h"
#include "common/FifoReader.h"
#include "common/JournalStandIn.h"
#include "common/ResidentMemory.h"
#include "common/ScratchNodes.h"
#include "common/TestHome.h"

#include "audio/AUOutputController.h"
#include "clips/ClipInfoDatabase.h"
#include "clips/SoundClip.h"
#include "clips/WaveformData.h"
#include "core/AsRunLog.h"
#include "platform/DocumentController.h"
#include "platform/PropertyList.h"
#include "platform/SystemLog.h"
#include "playlist/PlaylistDocument.h"
#include "preset/PresetDocument.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // A playlist of one tone, and the tone's media-item ID (none where the file system keeps no birth times).
    std::pair<QString, QString> onePlaylistTone(const QString& name) {
        const QString playlist = writePlaylist(name, 1);
        return {playlist,
                ClipInfoDatabase::mediaItemUniqueIDForClipAtPath(home.filePath(name + " Tone 1.wav"))};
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
    // The playlist resumed on air at launch from this position, by the data folder's restart file.
    static void writeResumeFile(const QString& dataFolder, const QString& playlist, double position) {
        ASSERT_TRUE(
            platform::PropertyList::writeFile(QDir(dataFolder).filePath("PlaybackPositions/resume.plist"),
                                              QVariantMap{{"Path", QUrl::fromLocalFile(playlist).toString()},
                                                          {"ItemIndex", 0},
                                                          {"ItemPosition", position}}));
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
        // A program in another zone (TZ set for it) may already be on the next day, or still on the last.
        QString text;
        const QDate today = QDate::currentDate();
        for (const QDate day : {today.addDays(-1), today, today.addDays(1)}) {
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
    // The start, the analysis and the database's delayed write share a loaded machine with the rest.
    EXPECT_TRUE(program.waitWhileRunning(
        [&] { return waveformFiles().size() == 3 && QFileInfo::exists(databaseFile); }, 180000))
        << "waveforms: " << waveformFiles().join(", ").toStdString() << "; the program "
        << program.endState().toStdString();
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
    ASSERT_TRUE(
        again.waitWhileRunning([&] { return !display.visibleWindowsNamed("^Morning").isEmpty(); }, 180000))
        << "the program " << again.endState().toStdString();
    // The clips as the window holds them, saved by the operator: complete, from the cache alone.
    const auto completeClips = [&] {
        int complete = 0;
        for (const QVariant& clip :
             platform::PropertyList::readFile(playlist).toMap().value("clips").toList())
            complete += clip.toMap().value("isComplete").toBool() ? 1 : 0;
        return complete;
    };
    EXPECT_TRUE(display.typeKeysUntil(display.visibleWindowsNamed("^Morning").value(0), "ctrl+s",
                                      [&] { return completeClips() == 3; }))
        << completeClips() << " complete clips saved";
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

// A schedule of megabytes of empty lines, read at launch, never holds up the operator: a preset's key
// pressed every 750 ms while it is read starts its clip at once each time, the program stays within some
// times the file's size, and a SIGTERM ends it within moments. OMBREL_EMPTY_SCHEDULE_MB sets the size.
TEST_F(ProgramLifeTest, APresetsKeyStartsOnTimeWhileAScheduleOfEmptyLinesIsRead) {
    VirtualDisplay display;
    ASSERT_TRUE(display.start());
    const int megabytes = qEnvironmentVariableIsSet("OMBREL_EMPTY_SCHEDULE_MB")
                              ? qEnvironmentVariableIntValue("OMBREL_EMPTY_SCHEDULE_MB")
                              : 4;
    // One start far ahead at the end, so that the schedule waits for it once read instead of alerting.
    const QString playlist = writePlaylist("Far Ahead", 1, false, 60);
    const QString logFolder =
        writeEnabledSchedule(QString(megabytes << 20, QLatin1Char('\n')) +
                             QStringLiteral("2099-01-01\t10:00:00\t%1\t0\n").arg(playlist));
    // The first button, on the key a; its clip is over before the next press.
    const QString preset = writePreset("Cart", 0, 0.5);
    program.useDisplay(display);
    ASSERT_TRUE(program.start({preset}));
    ASSERT_TRUE(waitFor([&] { return !display.visibleWindowsNamed("^Cart").isEmpty(); }));
    const QString window = display.visibleWindowsNamed("^Cart").first();
    const auto starts = [&] { return int(asRunText(logFolder).count("CLIP START")); };
    constexpr int Presses = 6;
    int onTime = 0;
    qint64 latest = 0;
    for (int press = 0; press < Presses && program.isRunning(); ++press) {
        const int before = starts();
        QElapsedTimer pressed;
        pressed.start();
        display.typeKeys(window, "a");
        const bool started = waitFor([&] { return starts() > before; }, 740);
        latest = std::max(latest, pressed.elapsed());
        onTime += started ? 1 : 0;
        QThread::msleep(std::max<qint64>(0, 750 - pressed.elapsed()));
    }
    const qint64 peak = processStatusBytes("VmHWM:", pid_t(program.process.processId()));
    QElapsedTimer quitting;
    quitting.start();
    const int status = program.terminate();
    std::printf("%d MB of empty lines: %d of %d presses started within 740 ms (the latest after %lld ms), "
                "peak %lld MB, SIGTERM to exit %.1f s, status %d\n",
                megabytes, onTime, Presses, latest, peak >> 20, quitting.elapsed() / 1000.0, status);
    // The first press may meet a window that does not take keys yet.
    EXPECT_GE(onTime, Presses - 1);
#ifndef __SANITIZE_ADDRESS__
    // The address sanitizer's shadow memory and quarantine are no cost of the file.
    EXPECT_LT(peak, (qint64(megabytes) << 20) * 8 + (400 << 20));
#endif
    EXPECT_LT(quitting.elapsed(), 5000);
    EXPECT_EQ(status, 0);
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

    // The default output's playback recorded through an .asoundrc file PCM into the file answered. Its
    // capture side, which the default output's microphone opens, would write what it reads into the same
    // file, periods of silence landing over the recorded sound: it reads from the null PCM instead.
    QString recordTheDefaultOutput() {
        const QString recording = home.filePath("recording.raw");
        QFile rc(home.filePath(".asoundrc"));
        EXPECT_TRUE(rc.open(QIODevice::WriteOnly));
        rc.write(
            QStringLiteral("pcm.!default { type asym capture.pcm \"null\"\n"
                           "  playback.pcm { type file slave.pcm \"null\" file \"%1\" format \"raw\" } }\n")
                .arg(recording)
                .toUtf8());
        program.environment.remove("VELMORIA_AUDIO_NO_ALSA");
        return recording;
    }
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

// A default device whose open waits (a file PCM on a pipe that nobody reads, as a sound server that hangs or
// a device that does not answer) holds neither the first window nor a SIGTERM: its outputs are left to
// their restarters.
TEST_F(ProgramOnDisplayTest, ADeviceWhoseOpenWaitsHoldsNeitherTheWindowNorASigterm) {
    ASSERT_TRUE(display.start());
    const QString pipe = home.filePath("speakers");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    {
        QFile rc(home.filePath(".asoundrc"));
        ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
        rc.write(QStringLiteral("pcm.!default { type file slave.pcm \"null\" file \"%1\" format \"raw\" }\n")
                     .arg(pipe)
                     .toUtf8());
    }
    program.environment.remove("VELMORIA_AUDIO_NO_ALSA");
    writePreferences({{"startUpAction", "Do Nothing"}});
    program.useDisplay(display);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(program.start());
    const bool shown = program.waitWhileRunning(
        [&] { return !display.visibleWindowsNamed("^Velmoria Ombrel$").isEmpty(); }, 15000);
    const double window = clock.elapsed() / 1000.0;
    program.process.terminate();
    clock.restart();
    const bool ended = program.process.waitForFinished(10000);
    const double sigterm = clock.elapsed() / 1000.0;
    FifoReader reader(pipe); // lets an open that waits go, so that the program can end
    std::printf("a device whose open waits: the window %s after %.1f s, SIGTERM %s after %.2f s\n",
                shown ? "came" : "had not come", window, ended ? "ended the program" : "had not ended it",
                sigterm);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(ended);
    EXPECT_EQ(program.waitForExit(), 0);
}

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
    void SetUp() override { openOnAir(12); }
    void openOnAir(int clips) {
        ASSERT_TRUE(display.start());
        const QString playlist = writePlaylist("OnAir", clips, false, 20, [](SoundClip& clip) {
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
        // No journal, whatever the machine has: the program keeps its technical lines in its data folder,
        // where the test reads them.
        program.environment.insert("VELMORIA_JOURNAL_SOCKET", home.filePath("no journal"));
        ASSERT_TRUE(program.start({playlist}));
        ASSERT_TRUE(waitFor([&] { return !display.visibleWindowsNamed("^OnAir").isEmpty(); }))
            << (program.isRunning() ? "no window shown" : "the program ended");
        window = display.visibleWindowsNamed("^OnAir").first();
        // The clips analysed (their auto gain known), as an operator's clips are before the show.
        ASSERT_TRUE(waitFor([&] { return waveformFiles().size() == size_t(clips); }));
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
    // The clip lines of the as-run log in order: "15:30:01 START 1", "15:30:03 STOP 1", ...
    QStringList clipLines() const {
        QStringList found;
        for (const QString& line : asRunText(logFolder).split('\n'))
            if (line.section('\t', 5, 5).startsWith(QLatin1String("CLIP ")))
                found << line.section('\t', 2, 2) + ' ' + line.section('\t', 5, 5).mid(5) + ' ' +
                             line.section('\t', 6, 6).remove(QStringLiteral("OnAir Tone "));
        return found;
    }
    // When the program wrote each technical line that holds the text.
    QList<QDateTime> technicalLinesAt(const QString& text) const {
        QList<QDateTime> times;
        for (const QString& path : platform::SystemLog::lineFiles(home.filePath("Velmoria Ombrel Data"))) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& line : file.readAll().split('\n'))
                if (line.contains(text.toUtf8()))
                    times << QDateTime::fromString(QString::fromUtf8(line.left(23)),
                                                   "yyyy-MM-dd HH:mm:ss.zzz");
        }
        return times;
    }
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
// before has ended and starts the next clip while a player is free, else finds none: with the presses inside
// the 2 s fade-outs, the clip on air and the seven fading out fill the eight players and the last three
// presses start nothing; presses that a busy machine spreads past the first fade's end find its player free.
// The window still follows the clip on air: once the fades are over, Next goes on from it.
TEST_F(OnAirProgramTest, QuickNextPressesStartOneClipEachAndTheProgramLives) {
    QThread::msleep(300);
    const QDateTime pressedAt = QDateTime::currentDateTime();
    QElapsedTimer pressing;
    pressing.start();
    press(QStringList(10, "ctrl+Right"));
    const qint64 pressedFor = pressing.elapsed();
    const QString noPlayer = QStringLiteral("No available sound player...");
    const auto started = [&] { return int(titles("CLIP START").size()) - 1; };
    ASSERT_TRUE(waitFor(
        [&] { return started() + int(technicalLinesAt(noPlayer).size()) >= 10 || !program.isRunning(); },
        10000));
    QThread::msleep(1000);
    ASSERT_TRUE(program.isRunning()) << "the program died";
    const int startedByPresses = started();
    const QList<QDateTime> refusedAt = technicalLinesAt(noPlayer);
    const QStringList lines = clipLines();
    QStringList refusals;
    for (const QDateTime& at : refusedAt)
        refusals << QStringLiteral("+%1 s").arg(pressedAt.msecsTo(at) / 1000.0, 0, 'f', 2);
    std::printf("ten presses sent in %.2f s: %d started a clip, %d found no player (%s); clips: %s\n",
                pressedFor / 1000.0, startedByPresses, int(refusedAt.size()), qPrintable(refusals.join(", ")),
                qPrintable(lines.join(", ")));
    EXPECT_EQ(startedByPresses + int(refusedAt.size()), 10) << "every press is taken";
    EXPECT_EQ(named("CLIP START"), tones(1, 1 + startedByPresses)) << "one clip each, in order";
    // Never more than the eight players at once; a press found none only when all eight were busy.
    int playing = 0, most = 0;
    for (const QString& line : lines) {
        playing += line.section(' ', 1, 1) == QLatin1String("START") ? 1 : -1;
        most = std::max(most, playing);
    }
    EXPECT_LE(most, 8);
    if (!refusedAt.isEmpty())
        EXPECT_EQ(most, 8) << "a press found no player while one was free";
    ASSERT_TRUE(waitFor(
        [&] { return titles("CLIP STOP").size() == startedByPresses || !program.isRunning(); }, 10000));
    press({"ctrl+Right"});
    EXPECT_TRUE(waitFor([&] { return started() == startedByPresses + 1; }, 10000));
    EXPECT_EQ(named("CLIP START"), tones(1, 2 + startedByPresses));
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

// Duck, then Stop 0.1 s later: the clip goes by the stop fade (0.5 s) instead of playing on under the duck
// to the end of its file. Duck, then Next 0.1 s later: the ducked clip goes by its own 2 s fade-out instead
// of playing on under the next one.
TEST_F(OnAirProgramTest, StopOrNextDuringADuckEndsTheDuckedClip) {
    QThread::msleep(2000);
    QElapsedTimer sinceDuck;
    sinceDuck.start();
    press({"d", "k"}, 100);
    EXPECT_TRUE(waitFor([&] { return titles("CLIP STOP").size() == 1; }, 6000))
        << "Stop left the clip playing";
    RecordProperty("StopToClipStopSeconds",
                   QString::number((sinceDuck.elapsed() - 100) / 1000.0).toStdString());

    ASSERT_TRUE(display.typeKeysUntil(window, "space", [&] { return titles("CLIP START").size() == 2; }));
    QThread::msleep(2000);
    sinceDuck.restart();
    press({"d", "ctrl+Right"}, 100);
    ASSERT_TRUE(waitFor([&] { return titles("CLIP START").size() == 3; }, 10000));
    EXPECT_TRUE(waitFor([&] { return titles("CLIP STOP").size() == 2; }, 8000))
        << "the ducked clip plays on under the next one";
    RecordProperty("DuckedClipAfterNextSeconds",
                   QString::number((sinceDuck.elapsed() - 100) / 1000.0).toStdString());
    EXPECT_EQ(named("CLIP STOP"), tones(1, 1) + ", " + tones(1, 1));
    EXPECT_EQ(program.terminate(), 0);
}

namespace {

// The same playlist of only two clips.
struct TwoClipsOnAirTest : OnAirProgramTest {
    void SetUp() override { openOnAir(2); }
};

} // namespace

// Space, Next at 1.5 s, Next at 3.0 s (no next clip: the last one fades out over its 2 s), Next again at
// 3.5 s: the last clip goes at the end of its fade, not at the second Next.
TEST_F(TwoClipsOnAirTest, ASecondNextOnTheLastClipLetsItsFadeRunOut) {
    QThread::msleep(1500);
    press({"ctrl+Right"});
    ASSERT_TRUE(waitFor([&] { return titles("CLIP START").size() == 2; }, 10000));
    QThread::msleep(1500);
    QElapsedTimer sinceFade;
    sinceFade.start();
    press({"ctrl+Right"});
    QThread::msleep(500);
    press({"ctrl+Right"});
    ASSERT_TRUE(waitFor([&] { return titles("CLIP STOP").contains("2"); }, 10000));
    EXPECT_GE(sinceFade.elapsed(), 1900) << "the second Next cut the fade short";
    RecordProperty("LastClipEndsIntoItsFadeSeconds",
                   QString::number(sinceFade.elapsed() / 1000.0).toStdString());
    EXPECT_EQ(named("CLIP START"), tones(1, 2));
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

// Where a launch comes from: its runtime folder (the desktop session's, another one, none as from cron or a
// boot script), the spelling of its home (as it is, or through a symlink) and its session bus (none, the
// desktop's, or another private one).
enum class Runtime { Own, Other, Unset };
enum class Home { Direct, Linked };
enum class Bus { None, Desktop, Other };

struct Launch {
    Runtime runtime = Runtime::Own;
    Home home = Home::Direct;
    Bus bus = Bus::Desktop;
    std::string name() const {
        static const char* runtimes[] = {"OwnRuntime", "OtherRuntime", "NoRuntime"};
        static const char* buses[] = {"NoBus", "DesktopBus", "OtherBus"};
        return std::string(runtimes[int(runtime)]) + (home == Home::Linked ? "LinkedHome" : "") +
               buses[int(bus)];
    }
};

// Every launch environment there is.
std::vector<Launch> everyLaunch() {
    std::vector<Launch> launches;
    for (Runtime runtime : {Runtime::Own, Runtime::Other, Runtime::Unset})
        for (Home home : {Home::Direct, Home::Linked})
            for (Bus bus : {Bus::None, Bus::Desktop, Bus::Other})
                launches.push_back({runtime, home, bus});
    return launches;
}

struct SingleInstanceTest : ProgramLifeTest {
    SessionBus desktopBus;
    SessionBus otherBus;
    VirtualDisplay display;
    QTemporaryDir links;
    // The home every launch shares, however it spells it.
    QString homeFolder = home.path();

    void SetUp() override {
        ASSERT_TRUE(display.start());
        program.useDisplay(display);
    }
    // A home so deep that the socket in its data folder has a longer path than a socket address holds.
    void useDeepHome() {
        homeFolder = home.filePath(QString(100, 'd'));
        QDir().mkpath(homeFolder);
    }
    QString dataFolder() const { return QDir(homeFolder).filePath("Velmoria Ombrel Data"); }
    void writeOwnPreferences() {
        const QString path = QDir(homeFolder).filePath(".config/com.quintarmedia.VelmoriaOmbrelPrefs.plist");
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(platform::PropertyList::writeFile(path, QVariantMap{{"startUpAction", "Do Nothing"}}));
    }
    SessionBus& daemon(Bus bus) { return bus == Bus::Desktop ? desktopBus : otherBus; }
    void prepare(RunningProgram& launch, const Launch& from) {
        launch.environment = program.environment;
        const QString spelled = from.home == Home::Linked ? links.filePath("home") : homeFolder;
        if (from.home == Home::Linked && !QFileInfo(spelled).isSymLink())
            ASSERT_TRUE(QFile::link(homeFolder, spelled));
        launch.environment.insert("HOME", spelled);
        for (const auto& [variable, folder] : {std::pair{"XDG_CONFIG_HOME", ".config"},
                                               {"XDG_DATA_HOME", ".local/share"},
                                               {"XDG_CACHE_HOME", ".cache"},
                                               {"XDG_STATE_HOME", ".local/state"}})
            launch.environment.insert(variable, QDir(spelled).filePath(folder));
        launch.environment.remove("XDG_RUNTIME_DIR");
        if (from.runtime != Runtime::Unset) {
            const QString runtime =
                home.filePath(from.runtime == Runtime::Own ? ".runtime" : ".runtime-other");
            QDir().mkpath(runtime);
            QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            launch.environment.insert("XDG_RUNTIME_DIR", runtime);
        }
        launch.environment.remove("DBUS_SESSION_BUS_ADDRESS");
        if (from.bus == Bus::None)
            return;
        if (daemon(from.bus).address.isEmpty())
            ASSERT_TRUE(daemon(from.bus).start());
        launch.environment.insert("DBUS_SESSION_BUS_ADDRESS", daemon(from.bus).address);
    }
    // What the first program needs of its home once the test has made it.
    virtual void beforeFirstStart() {}
    // The first program, up with its window.
    void startFirst(const Launch& from) {
        ASSERT_NO_FATAL_FAILURE(writeOwnPreferences());
        ASSERT_NO_FATAL_FAILURE(prepare(program, from));
        beforeFirstStart();
        ASSERT_TRUE(program.start());
        ASSERT_TRUE(waitFor([&] { return !display.visibleWindowsNamed("^Velmoria Ombrel$").isEmpty(); }));
    }
    // A later launch from there naming a new playlist: whether it ended with 0 and the playlist opened in
    // the running program.
    ::testing::AssertionResult handsOver(const QString& title, const Launch& from) {
        const QString playlist = writePlaylist(title, 1);
        RunningProgram later;
        prepare(later, from);
        if (!later.start({playlist}) || !later.process.waitForFinished(30000))
            return ::testing::AssertionFailure() << "a second program runs";
        if (const int status = later.waitForExit(); status != 0)
            return ::testing::AssertionFailure() << "the launch ended with " << status;
        if (!waitFor([&] { return !display.visibleWindowsNamed("^" + title).isEmpty(); }))
            return ::testing::AssertionFailure() << "the document did not open in the program";
        return ::testing::AssertionSuccess();
    }
    QStringList sockets() const {
        return QDir(dataFolder()).entryList({"*.socket"}, QDir::System | QDir::Hidden);
    }
    // A refused launch says so in an alert of its own, and ends once it is answered: whether one came
    // before it ended, answered as a person would.
    bool answersItsAlert(RunningProgram& launch) {
        QString alert;
        waitFor([&] {
            for (const QString& window : display.xdotool(
                     {"search", "--onlyvisible", "--pid", QString::number(launch.process.processId())}))
                if (display.isDialog(window))
                    alert = window;
            return !alert.isEmpty() || launch.hasExited();
        });
        if (!alert.isEmpty())
            display.typeKeysUntil(alert, "Return", [&] { return launch.hasExited(); });
        return !alert.isEmpty();
    }
    // The owner's windows shown whose names match.
    QStringList windowsOf(RunningProgram& owner, const QString& pattern) const {
        return display.xdotool({"search", "--onlyvisible", "--pid",
                                QString::number(owner.process.processId()), "--name", pattern});
    }
    // Another program, up with its window, on the folder of a second home, whose data folder links there.
    void startOtherProgramOn(RunningProgram& other, const QString& folder) {
        homeFolder = home.filePath("Other Home");
        ASSERT_NO_FATAL_FAILURE(writeOwnPreferences());
        ASSERT_TRUE(QFile::link(folder, dataFolder()));
        ASSERT_NO_FATAL_FAILURE(prepare(other, {Runtime::Unset, Home::Direct, Bus::None}));
        homeFolder = home.path();
        ASSERT_TRUE(other.start());
        ASSERT_TRUE(waitFor([&] { return !windowsOf(other, "^Velmoria Ombrel$").isEmpty(); }));
    }
    // The programs on the bus, by the name they own there.
    int namesOn(Bus bus) {
        return bus == Bus::None || daemon(bus).address.isEmpty()
                   ? 0
                   : int(daemon(bus).namesStartingWith("com.quintarmedia.VelmoriaOmbrel").size());
    }
};

struct EveryLaunchTest : SingleInstanceTest, ::testing::WithParamInterface<std::pair<Launch, bool>> {};

} // namespace

// One program per data folder, whatever the launches' runtime folders, buses and spellings of the home:
// with the first program up, a launch from every environment there is hands its document to it and ends
// with 0, leaving one program, listening in its data folder and owning the name on its own bus only.
TEST_P(EveryLaunchTest, EveryLaterLaunchHandsItsDocumentToTheOneProgram) {
    const auto [first, deep] = GetParam();
    if (deep)
        useDeepHome();
    ASSERT_NO_FATAL_FAILURE(startFirst(first));
    int wrong = 0;
    int number = 0;
    for (const Launch& from : everyLaunch()) {
        const QString title = QStringLiteral("Later %1").arg(++number, 2, 10, QLatin1Char('0'));
        const QString playlist = writePlaylist(title, 1);
        RunningProgram later;
        ASSERT_NO_FATAL_FAILURE(prepare(later, from));
        ASSERT_TRUE(later.start({playlist}));
        // A launch that hands over ends within moments; one still up is a second program.
        const bool ended = later.process.waitForFinished(20000);
        const int programs = 1 + (ended ? 0 : 1);
        const int status =
            ended && later.process.exitStatus() == QProcess::NormalExit ? later.process.exitCode() : -1;
        const bool opened = waitFor([&] { return !display.visibleWindowsNamed("^" + title).isEmpty(); },
                                    ended ? 20000 : 1000);
        std::printf("after a launch %s: %d program(s) running\n", from.name().c_str(), programs);
        EXPECT_EQ(programs, 1) << from.name();
        EXPECT_EQ(status, 0) << from.name();
        EXPECT_TRUE(opened) << from.name() << ": the document did not open in the running program";
        wrong += programs == 1 && status == 0 && opened ? 0 : 1;
    }
    std::printf("launch combinations leaving more than one program or losing the document: %d of %zu\n",
                wrong, everyLaunch().size());
    // A launch with nothing to open only brings the program to the front.
    RunningProgram bare;
    ASSERT_NO_FATAL_FAILURE(prepare(bare, first));
    ASSERT_TRUE(bare.start());
    EXPECT_EQ(bare.waitForExit(), 0);
    EXPECT_TRUE(program.isRunning());
    EXPECT_EQ(sockets().size(), 1);
    EXPECT_EQ(namesOn(first.bus), first.bus == Bus::None ? 0 : 1);
    for (Bus bus : {Bus::Desktop, Bus::Other})
        if (bus != first.bus)
            EXPECT_EQ(namesOn(bus), 0);
    EXPECT_EQ(program.terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(ProgramLife, EveryLaunchTest,
                         ::testing::Values(std::pair{Launch{Runtime::Own, Home::Direct, Bus::Desktop}, false},
                                           std::pair{Launch{Runtime::Unset, Home::Direct, Bus::None}, false},
                                           std::pair{Launch{Runtime::Unset, Home::Linked, Bus::Other}, false},
                                           std::pair{Launch{Runtime::Other, Home::Linked, Bus::None}, true}),
                         [](const auto& info) {
                             return info.param.first.name() + (info.param.second ? "DeepHome" : "");
                         });

// A launch naming more than a megabyte of document paths (the same playlist over and over between two
// others, as a shell's wildcard may give) hands every document over, in parts, and ends with 0.
TEST_F(SingleInstanceTest, ALaunchNamingMegabytesOfDocumentPathsHandsThemAllOver) {
    ASSERT_NO_FATAL_FAILURE(startFirst({Runtime::Own, Home::Direct, Bus::None}));
    const QStringList titles = {"Foremost", "Middle " + QString(200, 'm'), "Hindmost"};
    QStringList paths = {writePlaylist(titles[0], 1)};
    const QString middle = writePlaylist(titles[1], 1);
    for (qint64 bytes = 0; bytes < (qint64(13) << 20) / 10; bytes += middle.size() + 3)
        paths << middle;
    paths << writePlaylist(titles[2], 1);
    RunningProgram later;
    ASSERT_NO_FATAL_FAILURE(prepare(later, {Runtime::Own, Home::Direct, Bus::None}));
    ASSERT_TRUE(later.start(paths));
    EXPECT_TRUE(later.process.waitForFinished(60000)) << "the launch never ends";
    EXPECT_EQ(later.waitForExit(), 0);
    for (const QString& title : titles)
        EXPECT_TRUE(waitFor([&] { return !display.visibleWindowsNamed("^" + title.left(20)).isEmpty(); }))
            << title.toStdString() << " did not open";

    // A request in one line beyond the bound, as no launch of this build sends it, gets a refusal to end
    // on rather than a silence to ask again after, even while the peer still sends long after the bound.
    QLocalSocket oversized;
    oversized.connectToServer(QDir(dataFolder()).filePath(".velmoria-ombrel.socket"));
    ASSERT_TRUE(oversized.waitForConnected(5000));
    oversized.write("{\"open\":[\"/" + QByteArray(8 << 20, 'x') + "\"]}\n");
    EXPECT_TRUE(waitFor([&] { return oversized.canReadLine() || oversized.waitForReadyRead(50); }, 20000));
    EXPECT_EQ(oversized.readLine().trimmed(), "REFUSED");
    EXPECT_EQ(program.terminate(), 0);
}

namespace {
// Another launch's program in a PID namespace of its own, as in a container or a sandbox.
pid_t childOf(qint64 pid) {
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    return pid_t(children.readAll().trimmed().split(' ').value(0).toLongLong());
}
} // namespace

// kill -9 inside a PID namespace with its own /proc, as a container has, where the program has the same PID
// at every run: the next launch there becomes the program at once, and a launch from outside hands its
// document to it.
TEST_F(SingleInstanceTest, AfterKill9InsideAPidNamespaceTheNextLaunchBecomesTheProgram) {
    const QStringList isolated = {"unshare", "--pid", "--fork", "--kill-child", "--mount-proc"};
    if (QProcess::execute(isolated.first(), isolated.mid(1) + QStringList{"true"}) != 0)
        GTEST_SKIP() << "unshare --pid is not permitted here";
    program.wrapper = isolated;
    ASSERT_NO_FATAL_FAILURE(startFirst({Runtime::Own, Home::Direct, Bus::None}));
    const pid_t killed = childOf(program.process.processId());
    ASSERT_GT(killed, 0);
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    ASSERT_TRUE(program.process.waitForFinished(20000));
    ASSERT_TRUE(waitFor([&] { return display.visibleWindowsNamed("^Velmoria Ombrel$").isEmpty(); }));

    RunningProgram next;
    next.wrapper = isolated;
    ASSERT_NO_FATAL_FAILURE(prepare(next, {Runtime::Own, Home::Direct, Bus::None}));
    ASSERT_TRUE(next.start());
    EXPECT_TRUE(waitFor([&] { return !display.visibleWindowsNamed("^Velmoria Ombrel$").isEmpty(); }))
        << "the next launch waits for the program that was killed";
    EXPECT_TRUE(handsOver("Outside", {Runtime::Unset, Home::Direct, Bus::None}));
    const pid_t inside = childOf(next.process.processId());
    ASSERT_GT(inside, 0);
    ::kill(inside, SIGTERM);
    EXPECT_EQ(next.waitForExit(), 0);
}

namespace {
struct SingleInstanceCase {
    const char* name;
    Bus first;
    Bus later;
};

struct BusyProgramTest : SingleInstanceTest, ::testing::WithParamInterface<SingleInstanceCase> {
    // The first program, then stopped as a busy or hung one is (it holds the lock and answers nothing),
    // and a later launch with a document, still waiting for it a while later.
    void startWaitingLaunch(RunningProgram& later) {
        const QString playlist = writePlaylist("Second", 1);
        ASSERT_NO_FATAL_FAILURE(startFirst({Runtime::Own, Home::Direct, GetParam().first}));
        ASSERT_EQ(::kill(pid_t(program.process.processId()), SIGSTOP), 0);
        ASSERT_NO_FATAL_FAILURE(prepare(later, {Runtime::Own, Home::Direct, GetParam().later}));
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

namespace {
// What is at the data folder's paths before the first program starts, or what happens to them while it
// runs.
struct DataFolderCase {
    const char* name;
    // Before the first launch: empty when made, otherwise why the case cannot run here.
    std::function<std::string(const QString& folder)> before;
    std::function<bool(const QString& folder)> during;
    // The folder mounted read-only for both programs, and the bus they share.
    bool readOnly = false;
    Bus bus = Bus::None;
    // Run by an unprivileged user too, to whom the folder's mode applies.
    bool unprivilegedToo = false;
    // At the later launch the folder gives its owner no access: only root reaches the program then.
    bool noAccessForItsOwner = false;
    // The later launch is another user's, with the same home.
    bool laterByAnotherUser = false;
};

QString lockIn(const QString& folder) {
    return QDir(folder).filePath(".velmoria-ombrel.lock");
}
QString socketIn(const QString& folder) {
    return QDir(folder).filePath(".velmoria-ombrel.socket");
}
std::string made(bool done) {
    return done ? std::string() : std::strerror(errno);
}
std::string touched(const QString& path) {
    QFile file(path);
    return made(file.open(QIODevice::WriteOnly));
}
bool isSocket(const QString& path) {
    struct stat status = {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISSOCK(status.st_mode);
}
bool hasMode(const QString& path, mode_t mode) {
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}
QString besideIt(const QString& folder, const QString& name) {
    return QDir(QFileInfo(folder).path()).filePath(name);
}
// The data folder as a link to a library beside it, the other library made ready to point it at.
std::string linkedToLibraryA(const QString& folder) {
    return made(QDir().rmdir(folder) && QDir().mkpath(besideIt(folder, "Library A")) &&
                QDir().mkpath(besideIt(folder, "Library B")) &&
                QFile::link(besideIt(folder, "Library A"), folder));
}
// Pointed at a library at once, as ln -sfn replaces a link with one rename.
bool pointedAt(const QString& folder, const QString& library) {
    const QString next = folder + ".next";
    return QFile::link(besideIt(folder, library), next) &&
           ::rename(QFile::encodeName(next).constData(), QFile::encodeName(folder).constData()) == 0;
}
bool retargetedToLibraryB(const QString& folder) {
    return pointedAt(folder, "Library B");
}

const DataFolderCase dataFolderCases[] = {
    {"LockFileDeletedWhileItRuns", [](const QString& f) { return touched(lockIn(f)); },
     [](const QString& f) { return QFile::remove(lockIn(f)); }, false, Bus::None, true},
    {"LockFileAFifo",
     [](const QString& f) { return scratchnodes::make(scratchnodes::Kind::Fifo, lockIn(f)); }},
    {"LockFileADevice",
     [](const QString& f) { return scratchnodes::make(scratchnodes::Kind::CharacterDevice, lockIn(f)); }},
    {"LockFileALinkToAFile",
     [](const QString& f) {
         const QString target = QDir(f).filePath("lock target");
         return touched(target) + made(QFile::link(target, lockIn(f)));
     }},
    {"LockFileADanglingLink",
     [](const QString& f) { return made(QFile::link(f + "/nowhere/lock", lockIn(f))); }},
    {"LockFileAFolder", [](const QString& f) { return made(QDir().mkdir(lockIn(f))); }},
    {"DataFolderRenamedWhileItRuns",
     {},
     [](const QString& f) { return QDir().rename(f, f + " Old"); },
     false,
     Bus::None,
     true},
    // The program may make its socket again before the removal ends, which then leaves the folder.
    {"DataFolderRemovedWhileItRuns",
     {},
     [](const QString& f) { return QDir(f).removeRecursively() || true; }},
    {"SocketDeletedWhileItRuns",
     {},
     [](const QString& f) { return QFile::remove(socketIn(f)); },
     false,
     Bus::None,
     true},
    {"SocketPathAFolder", [](const QString& f) { return made(QDir().mkdir(socketIn(f))); }},
    // No socket can be made there: the later launch reaches the program on the bus, or ends.
    {"ReadOnlyFolderWithItsLockFile", [](const QString& f) { return touched(lockIn(f)); }, {}, true},
    {"ReadOnlyFolderWithItsLockFileOnTheSessionBus",
     [](const QString& f) { return touched(lockIn(f)); },
     {},
     true,
     Bus::Desktop},
    // A library moved to another disk and the link to it changed while the program runs.
    {"DataFolderALinkPointedElsewhereWhileItRuns", linkedToLibraryA, retargetedToLibraryB, false, Bus::None,
     true},
    // Its owner's access taken away (nothing in it can be opened, locked, made or reached then), before
    // the program starts, while it runs, for a moment while it runs; with write access only, where a lock
    // file can be deleted while in use.
    {"NoAccessFromTheStart",
     [](const QString& f) { return made(hasMode(f, 0)); },
     {},
     false,
     Bus::None,
     true,
     true},
    {"NoAccessSetWhileItRuns",
     {},
     [](const QString& f) { return hasMode(f, 0); },
     false,
     Bus::None,
     true,
     true},
    {"NoAccessForAMomentWhileItRuns",
     {},
     [](const QString& f) {
         const bool taken = hasMode(f, 0);
         QThread::msleep(1000);
         return taken && hasMode(f, 0700);
     },
     false,
     Bus::None,
     true},
    {"WriteAccessOnlyWithItsLockFileDeletedWhileItRuns",
     [](const QString& f) { return touched(lockIn(f)) + made(hasMode(f, 0300)); },
     [](const QString& f) { return QFile::remove(lockIn(f)) || !QFileInfo::exists(lockIn(f)); }, false,
     Bus::None, true},
    // Root with the user's home (sudo -E), or the user in root's.
    {"ALaterLaunchOfAnotherUser", {}, {}, false, Bus::None, true, false, true},
};

// Who runs the programs: root, or an unprivileged user in a home of its own.
enum class Runner { Root, Unprivileged };

struct DataFolderRun {
    DataFolderCase state;
    Runner runner;
};

void PrintTo(const DataFolderRun& run, std::ostream* out) {
    *out << run.state.name << (run.runner == Runner::Unprivileged ? " as an unprivileged user" : "");
}

std::vector<DataFolderRun> dataFolderRuns() {
    std::vector<DataFolderRun> runs;
    for (const DataFolderCase& state : dataFolderCases) {
        runs.push_back({state, Runner::Root});
        if (state.unprivilegedToo)
            runs.push_back({state, Runner::Unprivileged});
    }
    return runs;
}

struct User {
    uid_t uid;
    gid_t gid;
};

// The test's own user when it is not root; else nobody, who owns nothing here.
std::optional<User> unprivilegedUser() {
    if (::getuid() != 0)
        return User{::getuid(), ::getgid()};
    const passwd* entry = ::getpwnam("nobody");
    return entry ? std::optional<User>(User{entry->pw_uid, entry->pw_gid}) : std::nullopt;
}

// Where the user cannot reach the program's folder (a build inside a home of mode 0700, as a clone in
// /root is), what first shows the user that folder: in a mount namespace of the program's own, an open
// folder is laid over the closed one above it, with the program's folder alone inside. Nothing elsewhere.
QStringList reachingTheProgram(const User& user) {
    const QString folder =
        QFileInfo(qEnvironmentVariable("OMBREL_TEST_PROGRAM", OMBREL_PROGRAM_PATH)).absolutePath();
    QString path;
    for (const QString& part : folder.split('/', Qt::SkipEmptyParts)) {
        path += '/' + part;
        struct stat status = {};
        if (::stat(QFile::encodeName(path).constData(), &status) != 0 || status.st_uid == user.uid ||
            (status.st_mode & S_IXOTH))
            continue;
        if (path == folder)
            return {};
        return {"unshare",
                "-m",
                "sh",
                "-c",
                "set -e; staged=$(mktemp -d); mount --bind \"$2\" \"$staged\"; "
                "mount -t tmpfs -o mode=0755 open \"$1\"; mkdir -p \"$2\"; mount --move \"$staged\" \"$2\"; "
                "rmdir \"$staged\"; shift 2; exec \"$@\"",
                "sh",
                path,
                folder};
    }
    return {};
}

// What runs a program as the user (nothing when the test is that user already).
QStringList runningAs(const User& user) {
    if (user.uid == ::getuid())
        return {};
    return reachingTheProgram(user) + QStringList{"setpriv", QStringLiteral("--reuid=%1").arg(user.uid),
                                                  QStringLiteral("--regid=%1").arg(user.gid),
                                                  "--clear-groups", "--"};
}

// The entries below folder that the user owns.
QStringList ownedBy(const QString& folder, uid_t uid) {
    QStringList owned;
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        struct stat status = {};
        if (::lstat(QFile::encodeName(path).constData(), &status) == 0 && status.st_uid == uid)
            owned << path;
    }
    return owned;
}

struct DataFolderFixture : SingleInstanceTest {
    std::optional<User> user;
    // Each program in a mount namespace of its own where the data folder is read-only.
    static QStringList readOnlyWrapper(const QString& folder) {
        for (const QStringList unshare : {QStringList{"unshare", "-m"}, QStringList{"unshare", "-rm"}})
            if (QProcess::execute(unshare.first(),
                                  unshare.mid(1) + QStringList{"mount", "--bind", folder, folder}) == 0)
                return unshare +
                       QStringList{"sh", "-c",
                                   "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && "
                                   "shift && exec \"$@\"",
                                   "sh", folder};
        return {};
    }
    // The home and the runtime folder handed to the unprivileged user, with what the test made there.
    void beforeFirstStart() override {
        if (!user || user->uid == ::getuid())
            return;
        for (const QString& folder : {homeFolder, home.filePath(".runtime")})
            QProcess::execute("chown", {"-R", QStringLiteral("%1:%2").arg(user->uid).arg(user->gid), folder});
    }
    void TearDown() override {
        // Removable again, by a test that is not root too.
        hasMode(dataFolder(), 0700);
        SingleInstanceTest::TearDown();
    }
    // The programs run as the unprivileged user, in a home of the user's own that they reach; false when
    // there is no such user.
    bool runAsTheUnprivilegedUser() {
        user = unprivilegedUser();
        if (!user)
            return false;
        ::chmod(QFile::encodeName(home.path()).constData(), 0755);
        homeFolder = home.filePath("user");
        QDir().mkpath(homeFolder);
        program.wrapper = runningAs(*user);
        return true;
    }
    // The programs run by root or by the unprivileged user: empty when they can, else why not.
    std::string runAs(Runner runner) {
        if (runner == Runner::Unprivileged)
            return runAsTheUnprivilegedUser() ? std::string() : "no unprivileged user here";
        return ::getuid() == 0 ? std::string() : "the test does not run as root";
    }
    // A later launch naming a new playlist, by the user who runs the programs or by the other one: one
    // program stays, and the launch hands its document over, or is refused and says so in an alert.
    void launchLater(const QString& title, Bus bus, bool refused, const std::optional<User>& other = {}) {
        const QString playlist = writePlaylist(title, 1);
        RunningProgram later;
        ASSERT_NO_FATAL_FAILURE(prepare(later, {Runtime::Own, Home::Direct, bus}));
        later.wrapper = other ? runningAs(*other) : program.wrapper;
        QElapsedTimer launched;
        launched.start();
        ASSERT_TRUE(later.start({playlist}));
        const bool alerted = refused && answersItsAlert(later);
        const double saidAfter = launched.elapsed() / 1000.0;
        const bool ended = later.hasExited() || later.process.waitForFinished(30000);
        // A refused launch is timed to its alert, which waits for a person; one that hands over, to its end.
        const double after = refused ? saidAfter : launched.elapsed() / 1000.0;
        std::printf("%s: %d program(s) running, the later launch %s after %.1f s%s\n", qPrintable(title),
                    int(program.isRunning()) + int(!ended),
                    ended ? (refused ? "said it was refused" : "handed over and ended") : "still up", after,
                    alerted ? " in an alert" : "");
        ASSERT_TRUE(ended) << "a second program runs, or the launch waits for ever";
        EXPECT_TRUE(program.isRunning());
        if (!refused) {
            EXPECT_EQ(later.waitForExit(), 0);
            EXPECT_TRUE(waitFor([&] { return !display.visibleWindowsNamed("^" + title).isEmpty(); }))
                << "the document did not open in the program";
        } else {
            EXPECT_EQ(later.waitForExit(), 1);
            EXPECT_TRUE(alerted) << "the refusal is not shown";
            EXPECT_LT(saidAfter, 20);
        }
    }
};
struct DataFolderTest : DataFolderFixture, ::testing::WithParamInterface<DataFolderRun> {};
} // namespace

// One program per data folder whatever state its files are in, whoever runs it: a later launch with a
// document hands it to the program and ends with 0, or, where no socket can be made or reached and there is
// no bus to reach it on, or where the program is another user's, says so in an alert and ends within
// moments. Either way the first program is the only one that runs, and nothing of the later launch's user
// is left in the home.
TEST_P(DataFolderTest, ALaterLaunchLeavesOneProgram) {
    const DataFolderCase& state = GetParam().state;
    const bool unprivileged = GetParam().runner == Runner::Unprivileged;
    if (const std::string why = runAs(GetParam().runner); !why.empty())
        GTEST_SKIP() << why;
    // The later launch's user, where it is another one.
    std::optional<User> other;
    if (state.laterByAnotherUser) {
        other = unprivileged ? User{0, 0} : unprivilegedUser();
        if (!other || ::getuid() != 0)
            GTEST_SKIP() << "no other user to launch as";
        ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0755), 0);
    }
    const QString folder = dataFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    if (state.before)
        if (const std::string why = state.before(folder); !why.empty())
            GTEST_SKIP() << why;
    if (state.readOnly) {
        program.wrapper = readOnlyWrapper(folder);
        if (program.wrapper.isEmpty())
            GTEST_SKIP() << "no private mount namespace here";
    }
    ASSERT_NO_FATAL_FAILURE(startFirst({Runtime::Own, Home::Direct, state.bus}));
    if (state.during)
        ASSERT_TRUE(state.during(folder));
    const bool refused = (state.readOnly && state.bus == Bus::None) || state.laterByAnotherUser ||
                         (unprivileged && state.noAccessForItsOwner);
    if (!refused && !state.readOnly)
        EXPECT_TRUE(waitFor([&] { return isSocket(socketIn(folder)); })) << "the socket is not made again";

    ASSERT_NO_FATAL_FAILURE(
        launchLater(QStringLiteral("Later %1%2").arg(state.name, unprivileged ? " Unprivileged" : ""),
                    state.bus, refused, other));
    if (other)
        EXPECT_EQ(ownedBy(homeFolder, other->uid), QStringList()) << "the later launch took over the home";
    EXPECT_EQ(program.terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(ProgramLife, DataFolderTest, ::testing::ValuesIn(dataFolderRuns()),
                         [](const auto& info) {
                             return std::string(info.param.state.name) +
                                    (info.param.runner == Runner::Unprivileged ? "AsAnUnprivilegedUser" : "");
                         });

namespace {
using DataFolderChangesTest = DataFolderTest;

// What may happen to the data folder while the program runs: its owner's access taken away or given back
// in part or whole, its link pointed at the other library, its socket or lock file deleted.
enum class FolderChange {
    NoAccess,
    WriteAccessOnly,
    FullAccess,
    LinkPointedElsewhere,
    SocketDeleted,
    LockDeleted
};
const char* changeName(FolderChange change) {
    static const char* names[] = {"no access",      "write access only",
                                  "full access",    "link pointed elsewhere",
                                  "socket deleted", "lock file deleted"};
    return names[int(change)];
}
} // namespace

// Random runs of those changes, as the unprivileged owner of the folder meets them, checked against what
// must hold after each: one program, which a later launch reaches with its document unless the folder it
// leads to gives its owner no access then, when the launch says so and ends. OMBREL_FOLDER_SEED replays a
// run; ten changes stand for the table of their orders.
TEST_F(DataFolderChangesTest, ARandomRunOfFolderChangesLeavesOneReachableProgram) {
    if (!runAsTheUnprivilegedUser())
        GTEST_SKIP() << "no unprivileged user here";
    const unsigned seed = qEnvironmentVariableIsSet("OMBREL_FOLDER_SEED")
                              ? qEnvironmentVariableIntValue("OMBREL_FOLDER_SEED")
                              : std::random_device()();
    std::printf("folder changes seed %u\n", seed);
    std::mt19937 random(seed);
    const QString folder = dataFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(linkedToLibraryA(folder), std::string());
    // The model: the library the link leads to and each library's mode.
    bool atLibraryB = false;
    mode_t modes[2] = {0755, 0755};
    ASSERT_NO_FATAL_FAILURE(startFirst({Runtime::Own, Home::Direct, Bus::None}));
    for (int step = 1; step <= 10; ++step) {
        const QString library = besideIt(folder, atLibraryB ? "Library B" : "Library A");
        mode_t& mode = modes[atLibraryB];
        // A folder its owner may not read cannot be watched: a socket deleted there is not seen, and the
        // program is reached again once the folder can be read.
        FolderChange change;
        do
            change = FolderChange(std::uniform_int_distribution<int>(0, 5)(random));
        while (change == FolderChange::SocketDeleted && !(mode & 0400));
        switch (change) {
        case FolderChange::NoAccess:
            mode = 0;
            break;
        case FolderChange::WriteAccessOnly:
            mode = 0300;
            break;
        case FolderChange::FullAccess:
            mode = 0700;
            break;
        case FolderChange::LinkPointedElsewhere:
            ASSERT_TRUE(pointedAt(folder, atLibraryB ? "Library A" : "Library B"));
            atLibraryB = !atLibraryB;
            break;
        case FolderChange::SocketDeleted:
            QFile::remove(socketIn(folder));
            break;
        case FolderChange::LockDeleted:
            QFile::remove(lockIn(folder));
            break;
        }
        if (change == FolderChange::NoAccess || change == FolderChange::WriteAccessOnly ||
            change == FolderChange::FullAccess)
            ASSERT_TRUE(hasMode(library, mode));
        SCOPED_TRACE(QStringLiteral("step %1, %2").arg(step).arg(changeName(change)).toStdString());
        const bool reachable = modes[atLibraryB] != 0;
        // The program listens where the path leads once it has seen the change.
        if (reachable)
            EXPECT_TRUE(waitFor([&] { return isSocket(socketIn(folder)); }, 10000)) << "nobody listens";
        else
            QThread::msleep(300);
        ASSERT_NO_FATAL_FAILURE(launchLater(QStringLiteral("Step %1 %2").arg(step).arg(changeName(change)),
                                            Bus::None, !reachable));
        if (HasFailure())
            break;
    }
    for (const char* name : {"Library A", "Library B"})
        hasMode(besideIt(folder, name), 0700);
    EXPECT_EQ(program.terminate(), 0);
}

namespace {
// A chain of links that the data folder's path passes through, made in a folder root of the test's, with a
// disk at each of its ends: the link that a change re-points (the data folder's own, a parent's, one in the
// middle of a chain, the home's itself), and where it leads for each disk.
struct LinkChain {
    const char* name;
    // Makes the chain, leading to disk A; the path of the link to re-point.
    std::function<QString(const QString& root)> make;
    // What that link points at for disk A (false) or disk B (true).
    std::function<QString(const QString& root, bool diskB)> target;
};

QString madeFolder(const QString& path) {
    QDir().mkpath(path);
    return path;
}
// A link made or re-pointed at once, as ln -sfn does it with one rename.
bool linkedAt(const QString& link, const QString& target) {
    const QString next = link + ".next";
    QFile::remove(next);
    return QFile::link(target, next) &&
           ::rename(QFile::encodeName(next).constData(), QFile::encodeName(link).constData()) == 0;
}
const QString DataFolderName = QStringLiteral("Velmoria Ombrel Data");

const LinkChain linkChains[] = {
    {"TheFoldersOwnLink",
     [](const QString& root) {
         for (const char* disk : {"Disk A", "Disk B"})
             madeFolder(QDir(root).filePath(QStringLiteral("%1/Ombrel").arg(disk)));
         const QString link = QDir(madeFolder(QDir(root).filePath("home"))).filePath(DataFolderName);
         linkedAt(link, QDir(root).filePath("Disk A/Ombrel"));
         return link;
     },
     [](const QString& root, bool b) { return QDir(root).filePath(b ? "Disk B/Ombrel" : "Disk A/Ombrel"); }},
    // The data folder a link to DISK/lib/Ombrel, DISK/lib a link to one disk's folder.
    {"AParentLink",
     [](const QString& root) {
         for (const char* disk : {"Disk A", "Disk B"})
             madeFolder(QDir(root).filePath(QStringLiteral("%1/lib/Ombrel").arg(disk)));
         const QString lib = QDir(madeFolder(QDir(root).filePath("DISK"))).filePath("lib");
         linkedAt(lib, QDir(root).filePath("Disk A/lib"));
         linkedAt(QDir(madeFolder(QDir(root).filePath("home"))).filePath(DataFolderName),
                  QDir(lib).filePath("Ombrel"));
         return lib;
     },
     [](const QString& root, bool b) { return QDir(root).filePath(b ? "Disk B/lib" : "Disk A/lib"); }},
    // The data folder a link to middle, middle to the last link, which leads to a disk.
    {"AMiddleLink",
     [](const QString& root) {
         const QString links = madeFolder(QDir(root).filePath("Links"));
         for (const char* disk : {"A", "B"}) {
             madeFolder(QDir(root).filePath(QStringLiteral("Disk %1/Ombrel").arg(disk)));
             linkedAt(QDir(links).filePath(QStringLiteral("last %1").arg(disk)),
                      QDir(root).filePath(QStringLiteral("Disk %1/Ombrel").arg(disk)));
         }
         const QString middle = QDir(links).filePath("middle");
         linkedAt(middle, QDir(links).filePath("last A"));
         linkedAt(QDir(madeFolder(QDir(root).filePath("home"))).filePath(DataFolderName), middle);
         return middle;
     },
     [](const QString& root, bool b) { return QDir(root).filePath(b ? "Links/last B" : "Links/last A"); }},
    // HOME a link to one of two homes, each with its data folder.
    {"TheHomeLink",
     [](const QString& root) {
         for (const char* home : {"Home A", "Home B"})
             madeFolder(QDir(root).filePath(QStringLiteral("%1/%2").arg(home, DataFolderName)));
         const QString link = QDir(root).filePath("home");
         linkedAt(link, QDir(root).filePath("Home A"));
         return link;
     },
     [](const QString& root, bool b) { return QDir(root).filePath(b ? "Home B" : "Home A"); }},
};

struct LinkChainRun {
    const LinkChain* chain;
    Runner runner;
};

std::vector<LinkChainRun> linkChainRuns() {
    std::vector<LinkChainRun> runs;
    for (const LinkChain& chain : linkChains)
        for (Runner runner : {Runner::Root, Runner::Unprivileged})
            runs.push_back({&chain, runner});
    return runs;
}

struct LinkChainChangesTest : DataFolderFixture, ::testing::WithParamInterface<LinkChainRun> {};
} // namespace

// Every link along the data folder's path is followed: re-pointed to the other disk while the program
// runs, and back, the program moves its lock and socket to where the path leads now, and a later launch
// hands its document to it, leaving one program, as root and as an unprivileged user.
TEST_P(LinkChainChangesTest, ALinkAnywhereAlongThePathRePointedLeavesOneProgram) {
    const LinkChain& chain = *GetParam().chain;
    const bool unprivileged = GetParam().runner == Runner::Unprivileged;
    if (const std::string why = runAs(GetParam().runner); !why.empty())
        GTEST_SKIP() << why;
    const QString root = homeFolder;
    const QString link = chain.make(root);
    homeFolder = QDir(root).filePath("home");
    // Both homes of a home link have the preferences.
    for (const QString& own : {QDir(root).filePath("Home A"), QDir(root).filePath("Home B")})
        if (QFileInfo(own).isDir()) {
            const QString kept = homeFolder;
            homeFolder = own;
            ASSERT_NO_FATAL_FAILURE(writeOwnPreferences());
            homeFolder = kept;
        }
    if (unprivileged && user->uid != ::getuid())
        QProcess::execute("chown", {"-R", QStringLiteral("%1:%2").arg(user->uid).arg(user->gid), root});
    ASSERT_NO_FATAL_FAILURE(startFirst({Runtime::Own, Home::Direct, Bus::None}));
    for (const bool diskB : {true, false}) {
        SCOPED_TRACE(diskB ? "pointed at disk B" : "pointed back at disk A");
        ASSERT_TRUE(linkedAt(link, chain.target(root, diskB)));
        if (unprivileged && user->uid != ::getuid())
            ::lchown(QFile::encodeName(link).constData(), user->uid, user->gid);
        const QString folder = QFileInfo(dataFolder()).canonicalFilePath();
        ASSERT_TRUE(folder.contains(diskB ? " B" : " A")) << folder.toStdString();
        const bool followed = waitFor([&] { return isSocket(socketIn(folder)); }, 10000);
        std::printf("%s%s, %s: the program %s\n", chain.name, unprivileged ? " (unprivileged)" : "",
                    diskB ? "pointed at disk B" : "pointed back", followed ? "followed" : "did not follow");
        EXPECT_TRUE(followed) << "nobody listens where the path leads";
        ASSERT_NO_FATAL_FAILURE(launchLater(
            QStringLiteral("%1 %2%3").arg(chain.name, diskB ? "B" : "A", unprivileged ? " Unprivileged" : ""),
            Bus::None, false));
    }
    EXPECT_EQ(program.terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(ProgramLife, LinkChainChangesTest, ::testing::ValuesIn(linkChainRuns()),
                         [](const auto& info) {
                             return std::string(info.param.chain->name) +
                                    (info.param.runner == Runner::Unprivileged ? "AsAnUnprivilegedUser" : "");
                         });

namespace {
// One line of an as-run log: the log it is in, its time and its message's fields.
struct AsRunLine {
    QString log;
    QString time;
    QStringList fields;
};

// Every as-run line of every log below the folder, each log's lines in its order.
std::vector<AsRunLine> asRunLinesBelow(const QString& folder) {
    std::vector<AsRunLine> lines;
    QDirIterator logs(folder, {"VelmoriaOmbrel Log *.txt"}, QDir::Files | QDir::Hidden,
                      QDirIterator::Subdirectories);
    while (logs.hasNext()) {
        const QString log = logs.next();
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& text : file.readAll().split('\n')) {
            const QStringList fields = QString::fromUtf8(text).split('\t');
            if (fields.size() > 5)
                lines.push_back({log, fields[1] + ' ' + fields[2], fields.mid(5)});
        }
    }
    return lines;
}

// The number a show's clip ends with in its title.
int clipNumber(const AsRunLine& line) {
    static const QRegularExpression number(QStringLiteral("(\\d+)$"));
    return number.match(line.fields.value(1)).captured(1).toInt();
}

// A link re-pointed at once, as ln -sfn does, or removed and made again after a gap, as rm then ln -s.
struct RePoint {
    bool removedFirst;
    int gapMilliseconds;
};

// A library of the folder's own in its database: one clip, named after the folder.
void writeLibraryIn(const QString& folder, const QString& name) {
    ClipInfoDatabase library(QDir(folder).filePath("Database"));
    ASSERT_TRUE(library.waitUntilLoaded());
    auto clip = std::make_shared<SoundClip>();
    clip->setMediaFilePath(QDir(folder).filePath(name + ".wav"));
    clip->setTitle(name);
    clip->setMediaItemUniqueID(QStringLiteral("LIBR-ARYM-ARKS-0000-0000-0000"));
    library.addSoundClip(clip);
    library.waitForPendingSaves();
}

QString libraryIn(const QString& folder) {
    ClipInfoDatabase library(QDir(folder).filePath("Database"));
    if (!library.waitUntilLoaded())
        return {};
    const SoundClipPtr clip = library.soundClipWithMediaItemUniqueID("LIBR-ARYM-ARKS-0000-0000-0000");
    return clip ? clip->title() : QString();
}

// A show's as-run lines in every log below a folder.
struct ShowLines {
    QString root;
    std::vector<AsRunLine> lines;
    // The clips' numbers, started and stopped, and where the quit's line is.
    QList<int> started;
    QMap<QString, QList<int>> startedPerLog;
    QMap<int, int> stopped;
    int programStarted = 0;
    int programStopped = 0;
    QString stoppedIn;
    void print() const {
        for (const AsRunLine& line : lines)
            std::printf("%s %s: %s\n", qPrintable(QDir(root).relativeFilePath(line.log)),
                        qPrintable(line.time), qPrintable(line.fields.join(' ')));
    }
};

ShowLines showLinesBelow(const QString& root, const char* name) {
    ShowLines show{root, asRunLinesBelow(root)};
    QMap<QString, int> perLog;
    for (const AsRunLine& line : show.lines) {
        ++perLog[QDir(root).relativeFilePath(line.log)];
        const QString what = line.fields.value(0);
        show.programStarted += what.contains("VELMORIA OMBREL STARTED") ? 1 : 0;
        if (what.contains("VELMORIA OMBREL STOPPED")) {
            ++show.programStopped;
            show.stoppedIn = line.log;
        }
        if (what == "CLIP START") {
            show.started << clipNumber(line);
            show.startedPerLog[line.log] << clipNumber(line);
        }
        if (what == "CLIP STOP")
            ++show.stopped[clipNumber(line)];
    }
    for (auto it = perLog.cbegin(); it != perLog.cend(); ++it)
        std::printf("%s: %d line(s) in %s\n", name, it.value(), qPrintable(it.key()));
    std::sort(show.started.begin(), show.started.end());
    return show;
}

// Every clip's start once from the first clip on (the lines before it gone with their folder), in order
// within each log, and each stop once; the quit's line once.
void expectEveryLineOnce(const ShowLines& show, int firstClip) {
    EXPECT_EQ(show.programStopped, 1) << "the quit's line is lost";
    for (auto it = show.startedPerLog.cbegin(); it != show.startedPerLog.cend(); ++it)
        EXPECT_TRUE(std::is_sorted(it.value().cbegin(), it.value().cend())) << it.key().toStdString();
    ASSERT_FALSE(show.started.isEmpty());
    for (int i = 0; i < show.started.size(); ++i)
        EXPECT_EQ(show.started[i], firstClip + i) << "a clip's start is lost or written twice";
    // The one before the last too, unless the quit came before it was written.
    for (auto it = show.stopped.cbegin(); it != show.stopped.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << "clip " << it.key() << ": its stop written twice";
    for (int clip = firstClip; clip + 2 < firstClip + show.started.size(); ++clip)
        EXPECT_TRUE(show.stopped.contains(clip)) << "clip " << clip << ": its stop is lost";
}

struct ShowRePointsTest : DataFolderFixture, ::testing::WithParamInterface<const LinkChain*> {};

std::vector<const LinkChain*> everyLinkChain() {
    std::vector<const LinkChain*> chains;
    for (const LinkChain& chain : linkChains)
        chains.push_back(&chain);
    return chains;
}
} // namespace

// A show on air while a link along the data folder's path is re-pointed, again and again, at a library
// without the program's own folders and back: at once (ln -sfn), or removed and made again after a gap of
// 0.1 to 4 s (rm, then ln -s; 10 s too with OMBREL_REPOINT_LONG_GAPS), whichever writer is writing then (the
// clips' lines, the restart file every 5 s, the clip library, the technical lines). Every as-run line lands
// in exactly one folder's log, each log's in order, none lost; the quit's line where the path leads at the
// end, which is still the library it was pointed at, holding its library for the next launch.
// OMBREL_REPOINT_SEED replays a run.
TEST_P(ShowRePointsTest, EveryAsRunLineLandsOnceInTheFolderHeldWhenItIsWritten) {
    const LinkChain& chain = *GetParam();
    const unsigned seed = qEnvironmentVariableIsSet("OMBREL_REPOINT_SEED")
                              ? qEnvironmentVariable("OMBREL_REPOINT_SEED").toUInt()
                              : std::random_device()();
    std::printf("%s: re-points seed %u\n", chain.name, seed);
    std::mt19937 random(seed);
    const QString root = homeFolder;
    const QString link = chain.make(root);
    homeFolder = QDir(root).filePath("home");
    // Each library the link may lead to holds a library of its own; only the first has the program's folders.
    QStringList libraries;
    for (const bool diskB : {true, false}) {
        ASSERT_TRUE(linkedAt(link, chain.target(root, diskB)));
        libraries.prepend(QFileInfo(dataFolder()).canonicalFilePath());
        ASSERT_NO_FATAL_FAILURE(writeLibraryIn(libraries.first(), diskB ? "Library B" : "Library A"));
    }
    const QString playlist = writePlaylist("Show", 24, false, 2);
    ASSERT_NO_FATAL_FAILURE(writeResumeFile(dataFolder(), playlist, 0));
    for (const QString& own : {homeFolder, QDir(root).filePath("Home A"), QDir(root).filePath("Home B")})
        if (QFileInfo(own).isDir()) {
            const QString preferences =
                QDir(own).filePath(".config/com.quintarmedia.VelmoriaOmbrelPrefs.plist");
            QDir().mkpath(QFileInfo(preferences).path());
            ASSERT_TRUE(platform::PropertyList::writeFile(
                preferences, QVariantMap{{"startUpAction", "Resume Playback"}, {"generateLogFile", true}}));
        }
    ASSERT_NO_FATAL_FAILURE(prepare(program, {Runtime::Own, Home::Direct, Bus::None}));
    ASSERT_TRUE(program.start());
    const auto onAir = [&] {
        for (const AsRunLine& line : asRunLinesBelow(root))
            if (line.fields.value(0) == "CLIP START")
                return true;
        return false;
    };
    ASSERT_TRUE(program.waitWhileRunning(onAir, 60000)) << "nothing went on air";

    QList<int> gaps = {100, 500, 1000, 2000, 4000};
    if (qEnvironmentVariableIsSet("OMBREL_REPOINT_LONG_GAPS"))
        gaps << 10000;
    bool atDiskB = false;
    for (int step = 0; step < 5 && program.isRunning(); ++step) {
        QThread::msleep(std::uniform_int_distribution<int>(300, 3000)(random));
        const RePoint rePoint{std::uniform_int_distribution<int>(0, 1)(random) == 1,
                              gaps[std::uniform_int_distribution<int>(0, int(gaps.size()) - 1)(random)]};
        atDiskB = !atDiskB;
        std::printf(
            "%s: %s\n", chain.name,
            rePoint.removedFirst
                ? qPrintable(
                      QStringLiteral("rm, then ln -s after %1 s").arg(rePoint.gapMilliseconds / 1000.0))
                : "ln -sfn");
        if (rePoint.removedFirst) {
            ASSERT_TRUE(QFile::remove(link));
            QThread::msleep(rePoint.gapMilliseconds);
            // As typed: where a folder stands at the link's place by now, ln puts the link inside it.
            ASSERT_EQ(QProcess::execute("ln", {"-s", chain.target(root, atDiskB), link}), 0);
        } else {
            ASSERT_TRUE(linkedAt(link, chain.target(root, atDiskB)));
        }
        EXPECT_TRUE(waitFor([&] { return isSocket(socketIn(libraries[atDiskB])); }, 10000))
            << "the program did not follow";
    }
    // A few more of the show's lines, then the quit's.
    QThread::msleep(3000);
    EXPECT_EQ(program.terminate(), 0);

    const ShowLines show = showLinesBelow(root, chain.name);
    EXPECT_EQ(show.programStarted, 1);
    expectEveryLineOnce(show, 1);
    // The path still leads to the library it was last pointed at, which the next launch finds there, with
    // the quit's line.
    const QString folder = QFileInfo(dataFolder()).canonicalFilePath();
    EXPECT_EQ(folder.toStdString(), libraries[atDiskB].toStdString())
        << "the data folder's path leads elsewhere";
    EXPECT_TRUE(show.stoppedIn.startsWith(libraries[atDiskB] + "/")) << show.stoppedIn.toStdString();
    // Its own library, or the program's saved over it (it keeps the library it launched with).
    EXPECT_FALSE(libraryIn(folder).isEmpty()) << "no library there";
    if (HasFailure())
        show.print();
}

INSTANTIATE_TEST_SUITE_P(ProgramLife, ShowRePointsTest, ::testing::ValuesIn(everyLinkChain()),
                         [](const auto& info) { return std::string(info.param->name); });

// The data folder moved away and deleted while a show is on air: the program keeps what it writes
// meanwhile, makes the folder again at its path once the path has led nowhere for 15 s (a folder put there
// meanwhile would be followed), and moves what it kept in there, before the lines that follow: every clip's
// line from the removal on, in order, none lost, and nothing kept left behind.
TEST_F(SingleInstanceTest, ADataFolderRemovedOnAirLosesNoLineAndIsMadeAgainAfterAWhile) {
    const QString folder = dataFolder();
    const QString playlist = writePlaylist("Show", 24, false, 2);
    ASSERT_NO_FATAL_FAILURE(writeResumeFile(folder, playlist, 0));
    ASSERT_NO_FATAL_FAILURE(
        writePreferences({{"startUpAction", "Resume Playback"}, {"generateLogFile", true}}));
    ASSERT_NO_FATAL_FAILURE(prepare(program, {Runtime::Unset, Home::Direct, Bus::None}));
    const QString temporary = home.filePath("tmp");
    QDir().mkpath(temporary);
    program.environment.insert("TMPDIR", temporary);
    ASSERT_TRUE(program.start());
    const QString logs = QDir(folder).filePath("Logs/");
    ASSERT_TRUE(program.waitWhileRunning([&] { return asRunText(logs).count("CLIP START") >= 2; }, 60000));
    const ShowLines before = showLinesBelow(folder, "before the removal");
    const QString away = home.filePath("Removed");
    ASSERT_TRUE(QDir().rename(folder, away));
    // Removed for good, whatever the program writes into it meanwhile.
    ASSERT_TRUE(waitFor([&] { return QDir(away).removeRecursively(); }, 5000));
    QElapsedTimer removed;
    removed.start();
    const bool made = waitFor([&] { return isSocket(socketIn(folder)); }, 40000);
    std::printf("the data folder removed on air: made again after %.1f s\n", removed.elapsed() / 1000.0);
    ASSERT_TRUE(made) << "the data folder is not made again";
    EXPECT_GT(removed.elapsed(), 10000) << "made at once: a link put back would land inside it";
    QThread::msleep(3000);
    EXPECT_EQ(program.terminate(), 0);

    const ShowLines show = showLinesBelow(home.path(), "after the removal");
    ASSERT_FALSE(before.started.isEmpty());
    ASSERT_FALSE(show.started.isEmpty()) << "every line after the removal is lost";
    // The lines before the removal went with the folder, the clip that started as it went too at most.
    EXPECT_LE(show.started.first(), before.started.last() + 2);
    expectEveryLineOnce(show, show.started.first());
    EXPECT_TRUE(show.stoppedIn.startsWith(folder + "/")) << show.stoppedIn.toStdString();
    // (Beside the runtime folder Qt makes there when none is set.)
    EXPECT_TRUE(QDir(temporary).entryList({"velmoria-ombrel-kept-*"}, QDir::AllEntries).isEmpty())
        << "what was kept is left behind";
    if (HasFailure())
        show.print();
}

// A program of the same data folder that the lock does not show (here one in a mount namespace that sees
// another folder at the data folder's path; an older build, or a folder moved away meanwhile) owns the
// folder's name on the bus: a later launch hands its document over there and ends with 0.
TEST_F(SingleInstanceTest, ALaunchFindingTheFoldersBusNameOwnedHandsOverThere) {
    const QString folder = dataFolder();
    const QString elsewhere = home.filePath("Elsewhere");
    ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(elsewhere));
    program.wrapper = {
        "unshare", "-m",      "sh",  "-c", "mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"",
        "sh",      elsewhere, folder};
    if (QProcess::execute("unshare", {"-m", "mount", "--bind", elsewhere, folder}) != 0)
        GTEST_SKIP() << "no private mount namespace here";
    ASSERT_NO_FATAL_FAILURE(startFirst({Runtime::Own, Home::Direct, Bus::Desktop}));
    EXPECT_TRUE(handsOver("Over The Bus", {Runtime::Own, Home::Direct, Bus::Desktop}));
    EXPECT_TRUE(program.isRunning());
    EXPECT_EQ(program.terminate(), 0);
}

// The data folder's link pointed, while the program runs, at a folder another program runs on already (the
// data folder of a second home): two must not run on one folder, so the program says so in an alert, quits
// as a quit from the menu does, and its document opens in the other program, the only one left. It first
// gives the folder's holder the ten seconds that a launch holding it takes to hand over.
TEST_F(SingleInstanceTest, ALinkPointedAtAnotherProgramsFolderHandsTheDocumentsOverThere) {
    const QString libraryA = home.filePath("Library A");
    const QString libraryB = home.filePath("Library B");
    ASSERT_TRUE(QDir().mkpath(libraryA) && QDir().mkpath(libraryB));
    ASSERT_TRUE(QFile::link(libraryA, dataFolder()));
    RunningProgram other;
    ASSERT_NO_FATAL_FAILURE(startOtherProgramOn(other, libraryB));

    const QString playlist = writePlaylist("Mine", 1);
    ASSERT_NO_FATAL_FAILURE(writeOwnPreferences());
    ASSERT_NO_FATAL_FAILURE(prepare(program, {Runtime::Unset, Home::Direct, Bus::None}));
    ASSERT_TRUE(program.start({playlist}));
    ASSERT_TRUE(waitFor([&] { return !windowsOf(program, "^Mine").isEmpty(); }));
    const QString next = dataFolder() + ".next";
    ASSERT_TRUE(QFile::link(libraryB, next));
    ASSERT_EQ(::rename(QFile::encodeName(next).constData(), QFile::encodeName(dataFolder()).constData()), 0);
    QElapsedTimer pointed;
    pointed.start();
    const bool alerted = answersItsAlert(program);
    std::printf("the link pointed at another program's folder: %s after %.1f s\n",
                alerted ? "said so" : "nothing said", pointed.elapsed() / 1000.0);
    EXPECT_TRUE(alerted);
    EXPECT_EQ(program.waitForExit(), 0);
    EXPECT_TRUE(waitFor([&] { return !windowsOf(other, "^Mine").isEmpty(); }))
        << "the document did not open in the other program";
    EXPECT_TRUE(other.isRunning());
    EXPECT_EQ(other.terminate(), 0);
}

namespace {
// How the quit that a link pointed at another program's folder starts is answered, on air.
enum class ForcedQuitAnswer { StopPlayback, Cancel };
struct ForcedQuitTest : SingleInstanceTest, ::testing::WithParamInterface<ForcedQuitAnswer> {};
} // namespace

// The data folder's link pointed at another program's folder while this one plays: the alert says it
// quits, and the quit asks whether playback may stop. Stopped, it ends and its document opens in the other
// program. Cancelled, it plays on, and keeps its own folder, locked and with its socket, until it ends: it
// writes there alone (its as-run lines, its restart file, its technical lines, its playlist database), none
// into the other program's folder that the path leads to, and it asks nothing again at a change elsewhere in
// the home; a later launch there hands its document to it, and no third program runs beside the two.
TEST_P(ForcedQuitTest, TheQuitAnsweredEitherWayLeavesNoProgramWithoutAFolder) {
    const bool cancelled = GetParam() == ForcedQuitAnswer::Cancel;
    const QString libraryA = home.filePath("Library A");
    const QString libraryB = home.filePath("Library B");
    ASSERT_TRUE(QDir().mkpath(libraryA) && QDir().mkpath(libraryB));
    ASSERT_TRUE(QFile::link(libraryA, dataFolder()));
    // A dialog of the program that is not one of those named.
    const auto dialogOf = [&](RunningProgram& owner, const QStringList& seen) {
        QString dialog;
        waitFor([&] {
            for (const QString& window : display.xdotool(
                     {"search", "--onlyvisible", "--pid", QString::number(owner.process.processId())}))
                if (!seen.contains(window) && display.isDialog(window))
                    dialog = window;
            return !dialog.isEmpty() || owner.hasExited();
        });
        return dialog;
    };
    RunningProgram other;
    ASSERT_NO_FATAL_FAILURE(startOtherProgramOn(other, libraryB));

    // This program resumes its playlist at launch, on air, and logs into its data folder.
    const QString playlist = writePlaylist("On Air", 1, false, 60);
    const QString logFolder = QDir(libraryA).filePath("Logs/");
    QDir().mkpath(QDir(libraryA).filePath("PlaybackPositions"));
    ASSERT_NO_FATAL_FAILURE(writeResumeFile(libraryA, playlist, 0.5));
    ASSERT_NO_FATAL_FAILURE(
        writePreferences({{"startUpAction", "Resume Playback"}, {"generateLogFile", true}}));
    ASSERT_NO_FATAL_FAILURE(prepare(program, {Runtime::Unset, Home::Direct, Bus::None}));
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(waitFor([&] { return asRunText(logFolder).contains("CLIP START"); }));
    ASSERT_TRUE(waitFor([&] { return !windowsOf(program, "^On Air").isEmpty(); }));

    ASSERT_TRUE(linkedAt(dataFolder(), libraryB));
    const QString alert = dialogOf(program, {});
    ASSERT_FALSE(alert.isEmpty()) << "nothing said";
    display.typeKeys(alert, "Return");
    const QString question = dialogOf(program, {alert});
    ASSERT_FALSE(question.isEmpty()) << "playback stopped without a question";
    // Cancel is the question's first answer, where it starts; Stop Playback the next one.
    if (cancelled)
        display.typeKeys(question, "Escape");
    else
        for (const char* key : {"Tab", "space"})
            display.typeKeys(question, key);
    if (!cancelled) {
        EXPECT_EQ(program.waitForExit(), 0);
        EXPECT_TRUE(waitFor([&] { return !windowsOf(other, "^On Air").isEmpty(); }))
            << "the document did not open in the other program";
        std::printf("the forced quit answered Stop Playback: %d program(s) running\n",
                    int(program.isRunning()) + int(other.isRunning()));
        // Its quit's line in its own folder's log.
        EXPECT_TRUE(asRunText(logFolder).contains("VELMORIA OMBREL STOPPED"));
        EXPECT_EQ(asRunText(QDir(libraryB).filePath("Logs/")).toStdString(), "");
        EXPECT_EQ(other.terminate(), 0);
        return;
    }
    ASSERT_TRUE(waitFor([&] { return windowsOf(program, ".").indexOf(question) < 0; }, 5000));
    QThread::msleep(500);
    ASSERT_TRUE(program.isRunning()) << "Cancel quit the program";
    EXPECT_TRUE(isSocket(socketIn(libraryA))) << "the socket in its folder was closed";
    // A change in the home beside the data folder, as a desktop makes them all the time, asks nothing; the
    // restart file is written meanwhile, every 5 s on air.
    ASSERT_EQ(touched(homeFolder + "/notes.txt"), std::string());
    const QStringList seen = windowsOf(program, ".");
    const bool askedAgain = waitFor(
        [&] {
            for (const QString& window : windowsOf(program, "."))
                if (!seen.contains(window) && display.isDialog(window))
                    return true;
            return false;
        },
        12000);
    std::printf("the forced quit cancelled, then a change in the home: %s\n",
                askedAgain ? "asked again" : "nothing asked");
    EXPECT_FALSE(askedAgain) << "a change elsewhere in the home brought the alert back";
    // Its folder reached again, through the link pointed back, by a later launch.
    ASSERT_TRUE(linkedAt(dataFolder(), libraryA));
    const QString later = writePlaylist("Later", 1);
    RunningProgram launch;
    ASSERT_NO_FATAL_FAILURE(prepare(launch, {Runtime::Unset, Home::Direct, Bus::None}));
    ASSERT_TRUE(launch.start({later}));
    const bool ended = launch.process.waitForFinished(30000);
    std::printf("the forced quit cancelled, then a later launch: %d program(s) running\n",
                int(program.isRunning()) + int(other.isRunning()) + int(!ended));
    EXPECT_TRUE(ended) << "a third program runs";
    if (ended) {
        EXPECT_EQ(launch.waitForExit(), 0);
        EXPECT_TRUE(waitFor([&] { return !windowsOf(program, "^Later").isEmpty(); }))
            << "the document did not open in the program that kept its folder";
    }
    const QString pid = QString::number(program.process.processId());
    EXPECT_EQ(program.terminate(), 0);
    // Nothing of this program in the other's folder, which logs nothing itself; all of it in its own.
    QStringList otherFiles;
    for (QDirIterator entries(libraryB, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         entries.hasNext();)
        otherFiles << QDir(libraryB).relativeFilePath(entries.next());
    std::printf("the other program's files after the Cancel: %s\n", qPrintable(otherFiles.join(", ")));
    EXPECT_EQ(asRunText(QDir(libraryB).filePath("Logs/")).toStdString(), "");
    EXPECT_TRUE(QDir(QDir(libraryB).filePath("PlaybackPositions")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QDir(libraryB).filePath("Playlist Database.xml")));
    QFile technical(QDir(libraryB).filePath("Technical Lines.txt"));
    EXPECT_FALSE(technical.open(QIODevice::ReadOnly) &&
                 technical.readAll().contains("[" + pid.toUtf8() + "]"));
    EXPECT_TRUE(asRunText(logFolder).contains("VELMORIA OMBREL STOPPED"));
    EXPECT_EQ(other.terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(ProgramLife, ForcedQuitTest,
                         ::testing::Values(ForcedQuitAnswer::StopPlayback, ForcedQuitAnswer::Cancel),
                         [](const auto& info) {
                             return info.param == ForcedQuitAnswer::Cancel ? "Cancelled" : "PlaybackStopped";
                         });

// A later launch that finds the data folder locked and nobody on the socket (a program that cannot make it,
// stopped before it could) says so, in an alert too, and ends within seconds instead of waiting for ever,
// and opens nothing when the lock goes later.
TEST_F(SingleInstanceTest, ALaunchFindingTheLockHeldAndNobodyListeningEndsWithinSeconds) {
    ASSERT_NO_FATAL_FAILURE(writeOwnPreferences());
    ASSERT_TRUE(QDir().mkpath(dataFolder()));
    const int locked =
        ::open(QFile::encodeName(dataFolder()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(locked, 0);
    ASSERT_EQ(::flock(locked, LOCK_EX | LOCK_NB), 0);
    const QString playlist = writePlaylist("Unanswered", 1);
    ASSERT_NO_FATAL_FAILURE(prepare(program, {Runtime::Own, Home::Direct, Bus::None}));
    QElapsedTimer launched;
    launched.start();
    ASSERT_TRUE(program.start({playlist}));
    const bool alerted = answersItsAlert(program);
    const qint64 saidAfter = launched.elapsed();
    const bool ended = program.hasExited() || program.process.waitForFinished(30000);
    std::printf("a launch with the lock held and no socket: %s after %.1f s\n", ended ? "ended" : "still up",
                saidAfter / 1000.0);
    ::close(locked);
    ASSERT_TRUE(ended) << "the launch waits for the lock";
    EXPECT_EQ(program.waitForExit(), 1);
    EXPECT_TRUE(alerted) << "the refusal is not shown";
    EXPECT_LT(saidAfter, 20000);
    EXPECT_TRUE(display.visibleWindowsNamed("^Unanswered").isEmpty());
}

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

// The signal sent again while the program quits (a second Ctrl+C, a supervisor's stop repeated): the quit
// goes on to its end and the process ends with 0, however late in the quit the next signal comes, never as
// killed by it (130, 143), which a supervisor takes for a crash. Sent without pause until the process has
// ended, so that every moment of the quit gets one, its teardown's last ones too.
TEST_F(ProgramLifeTest, ASignalRepeatedDuringTheQuitEndsItWithZero) {
    for (const int number : {SIGTERM, SIGINT}) {
        RunningProgram quitting;
        ASSERT_TRUE(quitting.start());
        ASSERT_TRUE(quitting.waitWhileRunning(
            [&] { return QFileInfo(home.filePath("Velmoria Ombrel Data/Logs")).isDir(); }, 30000))
            << "the program did not finish launching";
        const pid_t pid = pid_t(quitting.process.processId());
        int sent = 0;
        const QDeadlineTimer deadline(60000);
        while (quitting.isRunning() && !deadline.hasExpired()) {
            sent += ::kill(pid, number) == 0;
            QThread::usleep(200);
            quitting.process.waitForFinished(0);
        }
        std::printf("%s sent %d times during the quit\n", strsignal(number), sent);
        EXPECT_EQ(quitting.waitForExit(), 0)
            << strsignal(number) << ": " << quitting.endState().toStdString();
        QDir(home.filePath("Velmoria Ombrel Data")).removeRecursively();
    }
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

// "System Default" piped into a recorder (an .asoundrc file PCM to "|recorder", as a station feeds an
// encoder): when the recorder is killed, the program plays on and its output starts again into a new one.
TEST_F(ProgramLifeTest, TheProgramPlaysOnWhenItsDevicesPipeLosesItsReader) {
    const QString recorder = home.filePath("recorder");
    const QString readers = home.filePath("readers");
    {
        QFile script(recorder);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(
            QStringLiteral("#!/bin/sh\necho $$ >> '%1'\nexec cat > '%1.'$$\n").arg(readers).toUtf8());
        script.close();
        ASSERT_TRUE(script.setPermissions(script.permissions() | QFile::ExeOwner));
        QFile rc(home.filePath(".asoundrc"));
        ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
        rc.write(QStringLiteral("pcm.!default { type file slave.pcm \"null\" file \"|%1\" format \"raw\" }\n")
                     .arg(recorder)
                     .toUtf8());
    }
    // The readers that are running and have been given sound.
    const auto recording = [&] {
        QList<pid_t> pids;
        QFile list(readers);
        if (list.open(QIODevice::ReadOnly))
            for (const QByteArray& line : list.readAll().split('\n'))
                if (const pid_t pid = pid_t(line.toLongLong());
                    pid > 0 && ::kill(pid, 0) == 0 && QFileInfo(readers + '.' + line).size() > 0)
                    pids << pid;
        return pids;
    };
    program.environment.remove("VELMORIA_AUDIO_NO_ALSA");
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(waitFor([&] { return !recording().isEmpty(); })) << "the device plays into no recorder";
    const QList<pid_t> killed = recording();
    for (const pid_t pid : killed)
        ::kill(pid, SIGKILL);
    EXPECT_TRUE(waitFor([&] {
        const QList<pid_t> now = recording();
        return program.hasExited() ||
               std::any_of(now.begin(), now.end(), [&](pid_t pid) { return !killed.contains(pid); });
    })) << "the output did not start again";
    EXPECT_FALSE(program.hasExited()) << "the program died with its device's reader";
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

// Where each of the program's own files belongs stands something else (a folder, a link to a folder, a link
// loop, a link into a missing folder or into an existing one): after one launch that opens a playlist and
// analyses its clip, each is a regular file, and what stood there is kept beside it as it was (the library
// names its own unreadable file); nothing is written where the links lead.
TEST_F(ProgramLifeTest, EveryFileOfTheProgramIsARegularFileAfterItsFirstSave) {
    using scratchnodes::Entry;
    const auto [playlist, mediaItemID] = onePlaylistTone("Owned");
    ASSERT_FALSE(mediaItemID.isEmpty()) << "the home's file system keeps no birth times";
    const QString config = home.filePath(".config/");
    const QString databaseFile = QDir(database).filePath(ClipInfoDatabase::DatabaseFileName);
    const struct {
        const char* name;
        QString path;
        Entry entry;
        QString aside;
    } files[] = {
        {"preferences", config + "com.quintarmedia.VelmoriaOmbrelPrefs.plist",
         Entry::DanglingIntoExistingFolder},
        {"clip database", databaseFile, Entry::Folder,
         QDir(database).filePath(ClipInfoDatabase::UnreadableDatabaseFileName)},
        {"waveform", QDir(database).filePath("Waveforms/" + mediaItemID + ".wfd"), Entry::LinkToFolder},
        {"playlist database", home.filePath("Velmoria Ombrel Data/Playlist Database.xml"), Entry::LinkLoop},
        {"recent documents", config + "com.quintarmedia.VelmoriaOmbrel/RecentDocuments.ini",
         Entry::DanglingIntoMissingFolder},
        {"Stream Deck settings", config + "Quintar/StreamDeck/velmoria-ombrel.conf", Entry::LinkToFolder},
    };
    std::vector<QString> targets;
    for (const auto& file : files) {
        const QString scratch = home.filePath(QStringLiteral("elsewhere/") + file.name);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file.path).path()) && QDir().mkpath(scratch));
        targets.emplace_back();
        ASSERT_TRUE(scratchnodes::make(file.entry, file.path, scratch, &targets.back())) << file.name;
    }
    ASSERT_TRUE(program.start({playlist}));
    EXPECT_TRUE(waitFor([&] {
        return scratchnodes::isRegularFile(files[2].path) && scratchnodes::isRegularFile(databaseFile);
    })) << "the clip is analysed and the library saved";
    EXPECT_EQ(program.terminate(), 0);
    for (size_t i = 0; i < std::size(files); ++i) {
        const auto& file = files[i];
        SCOPED_TRACE(std::string(file.name) + ", " + scratchnodes::name(file.entry));
        EXPECT_TRUE(scratchnodes::isRegularFile(file.path));
        const QString aside = file.aside.isEmpty() ? file.path + ".unreadable" : file.aside;
        EXPECT_TRUE(scratchnodes::isAsMade(file.entry, aside, targets[i],
                                           home.filePath(QStringLiteral("elsewhere/") + file.name)));
    }
    EXPECT_EQ(platform::PropertyList::readFile(files[0].path).toMap().value("chain"), true)
        << "the preferences are saved";
}

// A file stands where the library's folder belongs, then (the folder there) where the waveforms' folder
// belongs, beside other entries where the program's other folders belong (a FIFO, a link loop, a link that
// leads nowhere, a file where the technical log's folder belongs): after one launch that opens a playlist and
// analyses its clip, each is kept whole as "<name>.unreadable", the folders are made, and the library and
// the waveform are saved in them. Before, neither was ever saved, and every launch analysed every clip again.
TEST_F(ProgramLifeTest, WhateverStandsWhereAProgramFolderBelongsIsSetAsideAndTheSavesGoThrough) {
    const auto [playlist, mediaItemID] = onePlaylistTone("Foldered");
    ASSERT_FALSE(mediaItemID.isEmpty()) << "the home's file system keeps no birth times";
    const QString data = home.filePath("Velmoria Ombrel Data");
    const QString waveforms = QDir(database).filePath(ClipInfoDatabase::WaveformsFolderName);
    for (const QString& blocked : {database, waveforms}) {
        SCOPED_TRACE("a file where " + QFileInfo(blocked).fileName().toStdString() + " belongs");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(blocked).path()));
        ASSERT_TRUE(damagedfiles::writeFile(blocked, "kept"));
        const QString logs = QDir(data).filePath("Logs");
        const QString technicalLogs = home.filePath(".local/state/Quintar/Velmoria Ombrel");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(technicalLogs).path()));
        ASSERT_TRUE(damagedfiles::writeFile(technicalLogs, "kept too"));
        ASSERT_TRUE(scratchnodes::make(scratchnodes::Kind::Fifo, logs).empty());
        ASSERT_TRUE(QFile::link(QDir(data).filePath("loop"), QDir(data).filePath("MusicFolders")) &&
                    QFile::link(QDir(data).filePath("MusicFolders"), QDir(data).filePath("loop")));
        ASSERT_TRUE(QFile::link(home.filePath("nowhere/folder"), QDir(data).filePath("PlaybackPositions")));
        RunningProgram launch;
        ASSERT_TRUE(launch.start({playlist}));
        const QString databaseFile = QDir(database).filePath(ClipInfoDatabase::DatabaseFileName);
        const QString waveform = QDir(waveforms).filePath(mediaItemID + ".wfd");
        EXPECT_TRUE(waitFor([&] {
            return scratchnodes::isRegularFile(waveform) && scratchnodes::isRegularFile(databaseFile);
        })) << "the clip is analysed, its waveform kept and the library saved";
        EXPECT_EQ(launch.terminate(), 0);
        EXPECT_TRUE(ClipInfoDatabase(database).soundClipWithMediaItemUniqueID(mediaItemID));
        EXPECT_TRUE(WaveformData::waveFormDataWithContentsOfFile(waveform));
        EXPECT_EQ(damagedfiles::fileContents(blocked + ".unreadable"), "kept");
        EXPECT_EQ(damagedfiles::fileContents(technicalLogs + ".unreadable"), "kept too");
        EXPECT_TRUE(scratchnodes::isUnchanged(scratchnodes::Kind::Fifo, logs + ".unreadable"));
        EXPECT_EQ(scratchnodes::linkTarget(QDir(data).filePath("MusicFolders.unreadable")),
                  QDir(data).filePath("loop"));
        EXPECT_EQ(scratchnodes::linkTarget(QDir(data).filePath("PlaybackPositions.unreadable")),
                  home.filePath("nowhere/folder"));
        EXPECT_FALSE(QFileInfo::exists(home.filePath("nowhere"))) << "nothing is made where a link leads";
        for (const QString& folder :
             {database, waveforms, logs, technicalLogs, QDir(data).filePath("MusicFolders"),
              QDir(data).filePath("PlaybackPositions")})
            EXPECT_TRUE(QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink()) << folder.toStdString();
        ASSERT_TRUE(QDir(data).removeRecursively() && QDir(technicalLogs).removeRecursively() &&
                    QFile::remove(technicalLogs + ".unreadable"));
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

// A jingle fired from a preset window and a playlist clip, from files of one level, on the default output
// (auto gain and the compressor on) recorded through an .asoundrc file PCM: both come out at one level.
TEST_F(ProgramOnDisplayTest, AJingleComesOutAtTheLevelOfAPlaylistClipOfTheSameLevel) {
    const QString recording = recordTheDefaultOutput();
    ASSERT_TRUE(display.start());
    // The same tone at the same level in both; lengths apart, so that each file is analysed on its own.
    const QString playlist = writePlaylist("Show", 1, false, 4);
    const QString preset = writePreset("Cart", 0, 4.5);
    QDir().mkpath(logFolder);
    writePreferences({{"startUpAction", "Do Nothing"},
                      {"generateLogFile", true},
                      {"As Run Logs Folder Path", logFolder},
                      // The pre-listen output elsewhere, so that the recording holds the default output only.
                      {"prelistenConfiguredOutputName", "Null Output"}});
    program.useDisplay(display);
    ASSERT_TRUE(program.start({playlist, preset}));
    ASSERT_TRUE(waitFor([&] { return !display.visibleWindowsNamed("^Show").isEmpty(); }));
    ASSERT_TRUE(waitFor([&] { return !display.visibleWindowsNamed("^Cart").isEmpty(); }));
    EXPECT_TRUE(waitFor([&] { return waveformFiles().size() == 2; })) << "both files are analysed";
    const auto count = [&](const char* what) { return int(asRunText(logFolder).count(what)); };
    const QString show = display.visibleWindowsNamed("^Show").first();
    ASSERT_TRUE(display.typeKeysUntil(show, "space", [&] { return count("CLIP START") == 1; }));
    ASSERT_TRUE(waitFor([&] { return count("CLIP STOP") == 1; }, 20000));
    const QString cart = display.visibleWindowsNamed("^Cart").first();
    ASSERT_TRUE(display.typeKeysUntil(cart, "a", [&] { return count("CLIP START") == 2; }));
    ASSERT_TRUE(waitFor([&] { return count("CLIP STOP") == 2; }, 20000));
    EXPECT_EQ(program.terminate(), 0);

    // The recording's 50 ms blocks of stereo floats, in dB: the two clips are the two runs of sound.
    QFile file(recording);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const auto* samples = reinterpret_cast<const float*>(bytes.constData());
    QList<QList<double>> runs;
    QList<qsizetype> runStarts; // in samples
    bool inRun = false;
    for (qsizetype at = 0; at + 4800 <= bytes.size() / 4; at += 4800) {
        const double level = decibels(rms(samples + at, 4800));
        if (level > -60.0) {
            if (!inRun) {
                runs.append(QList<double>());
                runStarts.append(at);
            }
            runs.last().append(level);
        }
        inRun = level > -60.0;
    }
    ASSERT_EQ(runs.size(), 2);
    // Nor a shorter gap inside either clip: no 32 frames of silence in a row between its first and last
    // block.
    for (qsizetype r = 0; r < runs.size(); ++r) {
        int silentFrames = 0, gaps = 0;
        for (qsizetype at = runStarts[r] + 4800; at + 2 <= runStarts[r] + (runs[r].size() - 1) * 4800;
             at += 2) {
            silentFrames = samples[at] == 0.0f && samples[at + 1] == 0.0f ? silentFrames + 1 : 0;
            gaps += silentFrames == 32;
        }
        EXPECT_EQ(gaps, 0) << "clip " << r + 1;
    }
    // The middle of each clip, away from its edges.
    const auto middle = [](QList<double> run) {
        std::sort(run.begin(), run.end());
        return run.at(run.size() / 2);
    };
    std::printf("playlist clip %.2f dBFS, jingle %.2f dBFS\n", middle(runs[0]), middle(runs[1]));
    EXPECT_NEAR(middle(runs[1]), middle(runs[0]), 0.3);
}

// A presenter ducks a bed 2 s into its 20 s fade-in to talk over it, with the d key, on the default output
// recorded through an .asoundrc file PCM (compressor and auto gain off): from then on the bed stays half
// its fade-in's course, never above it.
TEST_F(ProgramOnDisplayTest, ADuckDuringASlowFadeInHalvesTheFadeInsCourse) {
    const QString recording = recordTheDefaultOutput();
    ASSERT_TRUE(display.start());
    const QString playlist =
        writePlaylist("Bed", 1, false, 30, [](SoundClip& clip) { clip.setFadeInDuration(20.0); });
    QDir().mkpath(logFolder);
    writePreferences({{"startUpAction", "Do Nothing"},
                      {"generateLogFile", true},
                      {"As Run Logs Folder Path", logFolder},
                      {"duckingLevel", 0.5},
                      {"duckInDuration", 10},
                      {"prelistenConfiguredOutputName", "Null Output"},
                      {"configuredOutputs", QVariantList{QVariantMap{{"name", "Studio"},
                                                                     {"uniqueID", "OUT-1"},
                                                                     {"deviceName", "System Default"},
                                                                     {"isDefault", true},
                                                                     {"leftChannelTag", 0},
                                                                     {"rightChannelTag", 1},
                                                                     {"outputVolume", 1.0},
                                                                     {"enableCompressorAudioUnit", false},
                                                                     {"enableAutoGainControl", false}}}}});
    program.useDisplay(display);
    ASSERT_TRUE(program.start({playlist}));
    ASSERT_TRUE(waitFor([&] { return !display.visibleWindowsNamed("^Bed").isEmpty(); }));
    const QString bed = display.visibleWindowsNamed("^Bed").first();
    const auto started = [&] { return asRunText(logFolder).contains("CLIP START"); };
    ASSERT_TRUE(display.typeKeysUntil(bed, "space", started));
    QThread::msleep(2000);
    display.typeKeys(bed, "d");
    QThread::msleep(4500);
    EXPECT_EQ(program.terminate(), 0);

    // 50 ms blocks of the recording's stereo floats, against the fade-in's course: the straight line the
    // level rose along before the duck (a 0.25 tone rising over 20 s from the first sound).
    QFile file(recording);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const auto* samples = reinterpret_cast<const float*>(bytes.constData());
    const qsizetype block = 4800, blocks = bytes.size() / 4 / block;
    QList<double> level;
    for (qsizetype b = 0; b < blocks; ++b)
        level << rms(samples + b * block, block);
    const qsizetype first =
        std::find_if(level.begin(), level.end(), [](double l) { return l > 1e-5; }) - level.begin();
    ASSERT_LT(first + 30, blocks) << "no sound recorded";
    double sumT = 0, sumL = 0, sumTT = 0, sumTL = 0;
    const int fitted = 25; // from a quarter of a second in to a second and a half
    for (qsizetype b = first + 5; b < first + 5 + fitted; ++b) {
        sumT += b;
        sumL += level[b];
        sumTT += double(b) * b;
        sumTL += b * level[b];
    }
    const double slope = (fitted * sumTL - sumT * sumL) / (fitted * sumTT - sumT * sumT);
    const double intercept = (sumL - slope * sumT) / fitted;
    const double full = 0.25 / std::sqrt(2.0);
    std::printf("the fade-in rose %.1f%% of the clip's level a second\n", slope * 20 / full * 100);
    const auto courseDB = [&](qsizetype b) { return decibels(level[b] / (slope * b + intercept)); };
    // The duck: the first block a second or more in that leaves the course.
    qsizetype duck = first + 20;
    while (duck < blocks && std::abs(courseDB(duck)) < 0.3)
        ++duck;
    ASSERT_LT(duck + 70, blocks) << "the clip never left its fade-in's course";
    double lowest = 99, highest = -99;
    for (qsizetype b = duck + 30; b < duck + 70; ++b) {
        lowest = std::min(lowest, courseDB(b));
        highest = std::max(highest, courseDB(b));
    }
    std::printf("duck %.2f s into the fade-in; 1.5-3.5 s after it %.2f to %.2f dB against the course\n",
                (duck - first) * 0.05, lowest, highest);
    EXPECT_NEAR(highest, -6.02, 0.5);
    EXPECT_NEAR(lowest, -6.02, 0.5);
}
