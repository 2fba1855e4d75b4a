#include "common/AudioFixtures.h"
#include "common/GoneClipsPlaylist.h"
#include "common/TestHome.h"

#include "clips/SoundClip.h"
#include "core/AsRunLog.h"
#include "platform/DocumentController.h"
#include "platform/PropertyList.h"
#include "playlist/PlaylistDocument.h"

#include <QCoreApplication>
#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTime>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace audiofixtures;

namespace {

QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The time of the first as-run line "<kind> <title>", invalid when there is none.
QTime clipLineTime(const QString& log, const QString& kind, const QString& title) {
    const QRegularExpression line(
        QStringLiteral(R"(\t(\d\d:\d\d:\d\d)\t[^\t]*\t\t%1[ \t]+%2[ \t\r])")
            .arg(QRegularExpression::escape(kind), QRegularExpression::escape(title)));
    const QRegularExpressionMatch match = line.match(log);
    return match.hasMatch() ? QTime::fromString(match.captured(1), QStringLiteral("HH:mm:ss")) : QTime();
}

QString timedLine(const QDateTime& at, const QString& path) {
    return QStringLiteral("%1\t%2\t%3\t0\n").arg(at.toString("yyyy-MM-dd"), at.toString("HH:mm:ss"), path);
}

// A display server of its own, so that the program's windows can be looked for as a user sees them.
struct XServer {
    QProcess server;
    QString display;
    bool start() {
        for (int n = 90 + int(::getpid() % 100); n < 300; ++n) {
            if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
                QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            display = QStringLiteral(":%1").arg(n);
            server.start(QStringLiteral("Xvfb"),
                         {display, "-nolisten", "tcp", "-noreset", "-screen", "0", "1600x1000x24"});
            if (!server.waitForStarted())
                return false;
            const QDeadlineTimer ready(5000);
            while (!ready.hasExpired() && server.state() == QProcess::Running) {
                if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
                    return true;
                QThread::msleep(20);
            }
            server.kill();
            server.waitForFinished();
        }
        return false;
    }
    bool hasWindowNamed(const QString& name) {
        QProcess search;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display);
        search.setProcessEnvironment(environment);
        search.start(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", name});
        search.waitForFinished(5000);
        return !search.readAllStandardOutput().trimmed().isEmpty();
    }
    ~XServer() {
        server.terminate();
        if (!server.waitForFinished(3000)) {
            server.kill();
            server.waitForFinished();
        }
    }
};

// The program itself on the Null Output, with one schedule on the output "OUT" and the as-run log on.
struct ScheduleLaunch : ::testing::Test {
    TestHome home;
    XServer x;
    QString logFolder = home.filePath("As Run/");
    QString schedulePath = home.filePath("Schedule.txt");
    platform::DocumentController documents;
    QProcess program;
    QDate day = QDate::currentDate();

    ScheduleLaunch() {
        QDir().mkpath(logFolder);
        documents.registerDocumentType(PlaylistDocument::documentType());
    }
    ~ScheduleLaunch() override {
        program.terminate();
        if (!program.waitForFinished(10000)) {
            program.kill();
            program.waitForFinished();
        }
    }

    // A playlist of one tone (40 seconds unless told), fade-others off; with a missing clip after it when
    // asked.
    QString makePlaylist(const QString& title, double hz, bool withMissingClip = false, int seconds = 40) {
        const QString tone = home.filePath(title + ".wav");
        EXPECT_TRUE(writeWav(tone, 48000, 1, 48000 * int64_t(seconds), [hz](int, int64_t n) {
            return 0.25f * float(std::sin(2 * kPi * hz * double(n) / 48000));
        }));
        const QString path = home.filePath(title + ".ombrelplaylist");
        QString error;
        auto* made = qobject_cast<PlaylistDocument*>(
            documents.makeUntitledDocumentOfType(PlaylistDocument::fileType(), &error));
        EXPECT_NE(made, nullptr) << error.toStdString();
        if (!made)
            return path;
        documents.addDocument(made);
        made->setFadeOtherDocuments(false);
        for (const QString& media :
             withMissingClip ? QStringList{tone, home.filePath("gone.wav")} : QStringList{tone}) {
            auto clip = std::make_shared<SoundClip>();
            clip->setMediaFilePath(media);
            clip->setTitle(title);
            clip->setValidationStatus(SoundClip::Valid);
            clip->setMediaDurationInSeconds(seconds);
            clip->setDurationInSeconds(seconds);
            clip->setVolume(1.0);
            clip->setFadeInDuration(0);
            made->insertSoundClip(clip, made->playlistItems().size());
        }
        made->setConfiguredOutputUniqueID("OUT");
        EXPECT_TRUE(made->saveToURL(QUrl::fromLocalFile(path), &error)) << error.toStdString();
        made->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return path;
    }

    void writeSchedule(const QString& text) {
        QFile file(schedulePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }

    void launch(const QVariantMap& preferences) {
        ASSERT_TRUE(x.start());
        QVariantMap stored = preferences;
        stored.insert({{"generateLogFile", true},
                       {"As Run Logs Folder Path", logFolder},
                       {"configuredOutputs", QVariantList{QVariantMap{{"name", "Main"},
                                                                      {"uniqueID", "OUT"},
                                                                      {"isDefault", true},
                                                                      {"leftChannelTag", 0},
                                                                      {"rightChannelTag", 1}}}},
                       {"schedulesInfos", QVariantList{QVariantMap{{"scheduleFile", schedulePath},
                                                                   {"configuredOutputUniqueID", "OUT"},
                                                                   {"activated", true},
                                                                   {"enabled", true}}}}});
        const QString file = home.filePath(".config/com.quintarmedia.VelmoriaOmbrelPrefs.plist");
        QDir().mkpath(QFileInfo(file).path());
        ASSERT_TRUE(platform::PropertyList::writeFile(file, stored));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("DISPLAY", x.display);
        environment.insert("VELMORIA_AUDIO_NO_ALSA", "1");
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        environment.remove("WAYLAND_DISPLAY");
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        day = QDate::currentDate();
        program.start(OMBREL_PROGRAM_PATH, {});
        ASSERT_TRUE(program.waitForStarted());
    }

    QString logText() const {
        return readText(logFolder + AsRunLog::fileNameForDate(day)) +
               readText(logFolder + AsRunLog::fileNameForDate(day.addDays(1)));
    }
    bool waitFor(const std::function<bool()>& condition, int ms) {
        const QDeadlineTimer deadline(ms);
        while (!condition() && !deadline.hasExpired() && program.state() == QProcess::Running)
            QThread::msleep(50);
        return condition();
    }
};

} // namespace

// A schedule of two timed playlists, fade-others off: when the second starts, the first stops within its
// stop fade and its window closes.
TEST_F(ScheduleLaunch, ATimedEntryStopsAndClosesThePlaylistBeforeIt) {
    // The first plays from its start or, when the program comes up later, from where it would be by then;
    // the program only has to be up before the second's start, which leaves a loaded machine half a
    // minute. The first is long enough to be still playing then.
    constexpr int kHandOverSeconds = 30;
    const QString first = makePlaylist("Handover First", 440, false, 2 * kHandOverSeconds);
    const QString second = makePlaylist("Handover Second", 660);

    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime start = now.addSecs(2).addMSecs(-now.time().msec());
    const QDateTime handOver = start.addSecs(kHandOverSeconds);
    writeSchedule(timedLine(start, first) + timedLine(handOver, second));
    constexpr double kStopFadeSeconds = 1.0;
    launch({{"playlistStopFadeDuration", kStopFadeSeconds * 10.0}});

    ASSERT_TRUE(waitFor(
        [&] {
            return clipLineTime(logText(), "CLIP START", "Handover First").isValid() &&
                   x.hasWindowNamed("Handover First");
        },
        int(QDateTime::currentDateTime().msecsTo(handOver))))
        << "the first plays before the second's start\n"
        << logText().toStdString();
    ASSERT_TRUE(waitFor([&] { return clipLineTime(logText(), "CLIP START", "Handover Second").isValid(); },
                        int(QDateTime::currentDateTime().msecsTo(handOver)) + 60000))
        << logText().toStdString();
    // The window closes a few seconds after the close request.
    const bool firstClosed = waitFor([&] { return !x.hasWindowNamed("Handover First"); }, 30000);
    const QString log = logText();
    const bool secondVisible = x.hasWindowNamed("Handover Second");

    const QTime secondStart = clipLineTime(log, "CLIP START", "Handover Second");
    const QTime firstStop = clipLineTime(log, "CLIP STOP", "Handover First");
    ASSERT_TRUE(firstStop.isValid()) << log.toStdString();
    // Whole seconds in the log: one more for the rounding.
    EXPECT_LE(secondStart.secsTo(firstStop), int(kStopFadeSeconds) + 1) << log.toStdString();
    EXPECT_GE(secondStart.secsTo(firstStop), 0) << log.toStdString();
    EXPECT_TRUE(firstClosed) << "the first playlist's window closes";
    EXPECT_TRUE(secondVisible);
}

// One line of a schedule's playlist measured again for each of 10,000 lines wrote its missing-file line as
// many times: now one reading measures it once.
TEST_F(ScheduleLaunch, AMissingClipOfAPlaylistOnEveryLineIsLoggedOnce) {
    const QString playlist = makePlaylist("Long Show", 440, true);
    QString text = "2099-01-01\t10:00:00\t" + playlist + "\t0\n";
    for (int i = 1; i < 10000; ++i)
        text += "\t\t" + playlist + "\t0\n";
    writeSchedule(text);
    launch({});
    const auto missingLines = [&] { return logText().count("is missing in playlist"); };
    // The program's start and its first measurement take long on a loaded machine.
    ASSERT_TRUE(waitFor([&] { return missingLines() > 0; }, 120000)) << logText().toStdString();
    // Reading the rest of the file adds none.
    QThread::msleep(3000);
    EXPECT_EQ(missingLines(), 1);
    EXPECT_EQ(logText().count("Computing playlist duration..."), 1);
    EXPECT_EQ(program.state(), QProcess::Running);
}

// Lines naming a FIFO, an endless device and a 6 GB sparse file, in a program held to 3 GB of memory: they
// are logged as unreadable and dropped, the playlist of the other line plays, and SIGTERM ends the program
// at once with its preferences written.
TEST_F(ScheduleLaunch, LinesNamingAFifoADeviceOrAHugeFileAreDroppedAndTheOtherLinesPlay) {
    const QString playlist = makePlaylist("Hostile Neighbours", 440);
    const QString fifo = home.filePath("Stream.ombrelplaylist");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = home.filePath("Huge.ombrelplaylist");
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(6) << 30));
    }
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime start = now.addSecs(6).addMSecs(-now.time().msec());
    writeSchedule("\t\t" + fifo + "\t0\n\t\t/dev/zero\t0\n\t\t" + huge + "\t0\n" +
                  timedLine(start, playlist));
#ifndef __SANITIZE_ADDRESS__
    // What the program writes to, not the address space it reserves (malloc's arenas for busy threads
    // reserve gigabytes): the address sanitizer's shadow memory alone is larger than the limit.
    program.setChildProcessModifier([] {
        const rlimit limit{rlim_t(3) << 30, rlim_t(3) << 30};
        ::setrlimit(RLIMIT_DATA, &limit);
    });
#endif
    launch({});

    ASSERT_TRUE(
        waitFor([&] { return clipLineTime(logText(), "CLIP START", "Hostile Neighbours").isValid(); }, 40000))
        << logText().toStdString();
    const QString log = logText();
    for (const QString& path : {fifo, QStringLiteral("/dev/zero"), huge})
        EXPECT_TRUE(log.contains("Cannot measure the playlist: Cannot read " + path)) << path.toStdString();

    QElapsedTimer quitting;
    quitting.start();
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(20000)) << "SIGTERM did not end the program";
    std::printf("quit took %lld ms\n", static_cast<long long>(quitting.elapsed()));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const QVariantMap saved =
        platform::PropertyList::readFile(home.filePath(".config/com.quintarmedia.VelmoriaOmbrelPrefs.plist"))
            .toMap();
    EXPECT_EQ(saved.value("chain"), true) << "the preferences are written at quit";
}

// Ten timed hand-overs three seconds apart and nothing edited: a playlist the schedule opens ahead of its
// time is not edited, before its start or after it, so every hand-over closes the playlist before it.
TEST_F(ScheduleLaunch, APlaylistTheScheduleOpensIsNotEditedSoEveryHandOverClosesIt) {
    constexpr int kPlaylists = 11;
    QStringList titles, paths;
    for (int i = 0; i < kPlaylists; ++i) {
        titles << QStringLiteral("Hand-over %1").arg(i + 1, 2, 10, QLatin1Char('0'));
        paths << makePlaylist(titles[i], 440 + 20 * i);
    }
    // The first entry well after the launch, timed once the playlists are made: a program that comes up
    // late on a busy machine still finds it ahead and plays it.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime start = now.addSecs(20).addMSecs(-now.time().msec());
    QString schedule;
    for (int i = 0; i < kPlaylists; ++i)
        schedule += timedLine(start.addSecs(3 * i), paths[i]);
    writeSchedule(schedule);
    launch({});
    const auto edited = [&] { return x.hasWindowNamed(QStringLiteral("^Hand-over .*\\*$")); };
    ASSERT_TRUE(waitFor([&] { return clipLineTime(logText(), "CLIP START", titles[0]).isValid(); }, 60000))
        << logText().toStdString();
    // Every playlist is open by now, the later ones well ahead of their time.
    EXPECT_FALSE(edited()) << "a playlist opened ahead is marked edited";
    ASSERT_TRUE(
        waitFor([&] { return clipLineTime(logText(), "CLIP START", titles.last()).isValid(); }, 60000))
        << logText().toStdString();
    const auto leftOpen = [&] {
        int open = 0;
        for (int i = 0; i + 1 < kPlaylists; ++i)
            open += x.hasWindowNamed("^" + titles[i]) ? 1 : 0;
        return open;
    };
    // A window closes within seconds of its close request.
    waitFor([&] { return leftOpen() == 0; }, 20000);
    const int open = leftOpen();
    std::printf("windows left open after %d hand-overs: %d\n", kPlaylists - 1, open);
    EXPECT_EQ(open, 0);
    EXPECT_FALSE(logText().contains("could not be closed")) << logText().toStdString();
    EXPECT_FALSE(edited()) << "the playlist on air is marked edited";
    EXPECT_TRUE(x.hasWindowNamed("^" + titles.last()));
}

namespace {

// When the quit comes while a schedule's playlist is measured: as the file is read, as its first missing
// clip is logged, and a second into its missing clips.
enum class QuitMoment { WhileTheFileIsRead, AtTheFirstMissingClip, AmongTheMissingClips };

struct QuitWhileMeasuring : ScheduleLaunch, ::testing::WithParamInterface<QuitMoment> {};

} // namespace

// A follow-on line names a playlist of 150,000 clips whose files are gone, and SIGTERM comes while it is
// measured: the program ends cleanly, and the stop line is the last line of the as-run log.
TEST_P(QuitWhileMeasuring, NothingIsLoggedAfterTheStopLine) {
    const QString playlist = home.filePath("Gone.ombrelplaylist");
    ASSERT_TRUE(goneclips::writePlaylist(playlist, 150000));
    writeSchedule("\t\t" + playlist + "\t0\n");
    launch({});
    const char* mark = GetParam() == QuitMoment::WhileTheFileIsRead ? "Computing playlist duration..."
                                                                    : "is missing in playlist";
    ASSERT_TRUE(waitFor([&] { return logText().contains(mark); }, 60000)) << logText().toStdString();
    if (GetParam() == QuitMoment::AmongTheMissingClips)
        QThread::msleep(1000);
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(20000)) << "SIGTERM did not end the program";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const QStringList lines = logText().split("\r\n", Qt::SkipEmptyParts);
    const auto stopLine = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
        return line.contains("VELMORIA OMBREL STOPPED");
    });
    ASSERT_NE(stopLine, lines.end());
    EXPECT_EQ(lines.end() - stopLine - 1, 0) << "lines written after the stop line";
}

INSTANTIATE_TEST_SUITE_P(Moments, QuitWhileMeasuring,
                         ::testing::Values(QuitMoment::WhileTheFileIsRead, QuitMoment::AtTheFirstMissingClip,
                                           QuitMoment::AmongTheMissingClips));
