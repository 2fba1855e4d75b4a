/*
 * Runs the scheduler and the playlist windows with real documents instead of fakes. The first test
 * saves a playlist and a schedule file, lets the Qt event loop drive the scheduler until the
 * playlist starts on a virtual device, then reads the as-run log. The second gives a shown window
 * frames that do not fit its screen. The output lookup, output list and shared database are
 * process-wide, so the first test installs them before the scheduler runs and clears them at its
 * end.
 */
#include "common/AudioFixtures.h"
#include "common/TestHome.h"

#include "audio/AUOutputController.h"
#include "audio/AUSoundPlayer.h"
#include "audio/AudioDevicesController.h"
#include "clips/SoundClip.h"
#include "core/AsRunLog.h"
#include "core/UserDefaults.h"
#include "platform/DocumentController.h"
#include "platform/NotificationCenter.h"
#include "platform/ScriptedAlerts.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/VirtualAudioBackend.h"
#include "playlist/PlaylistApplicationHost.h"
#include "playlist/PlaylistDocument.h"
#include "playlist/PlaylistWindowController.h"
#include "schedule/CPlaylistDatabase.h"
#include "schedule/PlaylistScheduleHost.h"
#include "schedule/ScheduleInfo.h"
#include "schedule/ScheduleViewController.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

using namespace audiofixtures;

// A schedule file whose first line starts a playlist of a tone five seconds from now: the playlist opens on
// the Null Output and starts on time, and the as-run log holds the scheduler's lines.
TEST(ScheduleEndToEnd, ATimedPlaylistStartsOnTheNullOutputOnTime) {
    TestHome home;
    platform::ScriptedAlerts alerts;
    UserDefaults& defaults = UserDefaults::installShared();
    const QString logFolder = home.filePath("As Run/");
    QDir().mkpath(logFolder);
    // Logging and its folder are set before the scheduler starts, since the test later reads the
    // lines written there.
    defaults.setBool(true, "generateLogFile");
    defaults.setString(logFolder, "As Run Logs Folder Path");

    constexpr const char* kOut = "Virtual:ScheduleNull";
    auto& backend = platform::AudioSystem::shared().virtualBackend();
    platform::AudioSystem::shared().setAlsaEnabled(false);
    // The virtual device is added first, so that the lookup of kOut below can find it.
    backend.addDevice({kOut, "Null Output", 0, 2, 48000, 256, true});
    auto devices = std::make_unique<AudioDevicesController>();
    auto output = std::make_shared<AUOutputController>();
    output->setUniqueID("OUT");
    output->setOutputDevice(devices->outputDeviceWithUniqueID(kOut));
    output->setOutputLeftChannel(0, 1);
    output->enableCompressorAudioUnit(false);
    output->enableAutoGainControl(false);
    ASSERT_EQ(output->prepare(), 0);
    ASSERT_EQ(output->start(), 0);
    // The lambda holds the local output by reference, so the lookup has to be cleared before this
    // test returns.
    PlaylistApplicationHost::setOutputLookup(
        [&](const QString& id) { return id == "OUT" ? output : std::shared_ptr<AUOutputController>(); });
    PlaylistWindowController::setOutputListProvider([] {
        return QList<PlaylistWindowController::OutputChoice>{{"OUT", "Null Output", true}};
    });

    platform::DocumentController documents;
    documents.registerDocumentType(PlaylistDocument::documentType());
    const QString tone = home.filePath("tone.wav");
    // 48000 * 31 frames at 48000 per second make 31 s, the same length that the clip is given
    // below.
    ASSERT_TRUE(writeWav(tone, 48000, 1, 48000 * 31, sine(440, 48000, 0.5f), true));
    const QString playlistPath = home.filePath("Tone.ombrelplaylist");
    {
        QString error;
        auto* made = qobject_cast<PlaylistDocument*>(
            documents.makeUntitledDocumentOfType(PlaylistDocument::fileType(), &error));
        ASSERT_NE(made, nullptr) << error.toStdString();
        documents.addDocument(made);
        auto clip = std::make_shared<SoundClip>();
        clip->setMediaFilePath(tone);
        clip->setTitle("Tone");
        // Status and durations are set by hand, so the clip is complete when the document is
        // saved.
        clip->setValidationStatus(SoundClip::Valid);
        clip->setMediaDurationInSeconds(31.0);
        clip->setDurationInSeconds(31.0);
        clip->setVolume(1.0);
        made->insertSoundClip(clip, 0);
        made->setConfiguredOutputUniqueID("OUT");
        ASSERT_TRUE(made->saveToURL(QUrl::fromLocalFile(playlistPath), &error)) << error.toStdString();
        // Closed again, so that the scheduler has to open the playlist from its file.
        made->close();
        // No event loop is running here, so objects waiting for deferred deletion are deleted by
        // this explicit call.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const auto database = std::make_shared<CPlaylistDatabase>(home.filePath("Playlist Database.xml"));
    CPlaylistDatabase::setShared(database);

    // One reading of the clock: a second read could fall in the next second.
    const QDateTime now = QDateTime::currentDateTime();
    // At 12:00:00.400 this gives 12:00:06.400 less 400 ms, so 12:00:06.000, which is 5.6 s away.
    // The schedule line holds whole seconds only, and a fraction left in start would spoil the
    // comparison with the real start.
    const QDateTime start = now.addSecs(6).addMSecs(-now.time().msec()); // a whole second, 5 to 6 s away
    const QString schedulePath = home.filePath("Schedule.txt");
    {
        QFile file(schedulePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("%1\t%2\t%3\t0\n")
                       .arg(start.toString("yyyy-MM-dd"), start.toString("HH:mm:ss"), playlistPath)
                       .toUtf8());
    }
    auto info = std::make_shared<ScheduleInfo>(ScheduleInfo::withConfiguredOutputUniqueID("OUT"));
    info->setScheduleFile(schedulePath);

    QDateTime startedAt;
    auto observer = platform::NotificationCenter::defaultCenter().addObserver(
        "PlaylistDocumentStarted", nullptr, [&](const platform::Notification&) {
            // Only the first announcement counts; a later one must not move the measured time.
            if (!startedAt.isValid())
                startedAt = QDateTime::currentDateTime();
        });
    // Declared outside the block so that it outlives the view, which works through it.
    PlaylistScheduleHost host;
    {
        ScheduleViewController view(info, host);
        view.startSchedulerAction();
        // Twice the longest possible lead of 6 s, so a scheduler that never starts the playlist
        // fails the test instead of hanging it.
        const QDeadlineTimer deadline(12000);
        while (!startedAt.isValid() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_TRUE(startedAt.isValid()) << alerts.asked().size();
        // Never early, and at most 300 ms late.
        EXPECT_GE(start.msecsTo(startedAt), 0);
        EXPECT_LE(start.msecsTo(startedAt), 300);
        // The start announcement alone does not prove that sound is playing, so events run for
        // another half second before the players are examined.
        const QDeadlineTimer settle(500);
        while (!settle.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        bool playing = false;
        for (const auto& player : output->soundPlayers())
            playing = playing || player->isPlaying();
        EXPECT_TRUE(playing);
        EXPECT_TRUE(host.isPlaying(playlistPath));
        EXPECT_EQ(host.configuredOutputUniqueID(playlistPath), "OUT");
        view.stopScheduler();
    }
    // The schedule's documents are closed and deleted while the output and its lookup still exist.
    for (platform::Document* document : documents.documents())
        document->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QFile log(logFolder + AsRunLog::fileNameForDate(QDate::currentDate()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // The text up to the decimal point pins the logged offset to less than one second.
    EXPECT_TRUE(text.contains("*** OFFSET : 0.")) << text.toStdString();
    EXPECT_TRUE(text.contains("CScheduler:schedulerTimer: Successfully started playlist " + playlistPath))
        << text.toStdString();
    EXPECT_TRUE(alerts.asked().isEmpty());

    // The shared hooks are undone first and the output is released after them, so none of them can
    // reach it once it is gone; the device is removed last.
    CPlaylistDatabase::setShared(nullptr);
    PlaylistApplicationHost::setOutputLookup({});
    PlaylistWindowController::setOutputListProvider({});
    output->stop();
    output.reset();
    devices.reset();
    backend.removeDevice(kOut);
}

// The frames a schedule gives the playlist windows it places (its default one is 770 points tall, the next
// playlist's beside the one on air) are kept on the screen.
TEST(ScheduleEndToEnd, AFrameTheScheduleGivesAPlaylistWindowStaysOnTheScreen) {
    TestHome home;
    platform::DocumentController documents;
    documents.registerDocumentType(PlaylistDocument::documentType());
    QString error;
    auto* made = qobject_cast<PlaylistDocument*>(
        documents.makeUntitledDocumentOfType(PlaylistDocument::fileType(), &error));
    ASSERT_NE(made, nullptr) << error.toStdString();
    documents.addDocument(made);
    const QString path = home.filePath("Placed.ombrelplaylist");
    // The host finds a playlist by its path, so the untitled document needs a file first.
    ASSERT_TRUE(made->saveToURL(QUrl::fromLocalFile(path), &error)) << error.toStdString();
    if (!made->playlistWindowController())
        made->makeWindowControllers();
    made->playlistWindowController()->showWindow();
    QWidget* window = made->playlistWindowController()->window();
    const QRect area = window->screen()->availableGeometry();
    PlaylistScheduleHost host;
    // One taller than the screen (as 770 points on a 768-line one), one off its right edge.
    for (const QRect& frame :
         {QRect(0, 0, 555, area.height() + 100), QRect(area.right() - 100, 0, 555, 600)}) {
        // On an area 1920 wide and 1040 high at the origin, the first frame is 1140 tall and the
        // second starts at x 1819, leaving only 101 of its 555 columns on the screen.
        host.setWindowFrame(path, frame);
        // Compares the frame including the window's decorations, so a title bar outside the area
        // fails as well.
        EXPECT_TRUE(area.contains(window->frameGeometry()))
            << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
            << window->frameGeometry().width() << "x" << window->frameGeometry().height() << " on "
            << area.width() << "x" << area.height();
    }
    made->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
