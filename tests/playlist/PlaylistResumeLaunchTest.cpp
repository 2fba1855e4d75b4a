#include "PlaylistTestClips.h"

#include "common/AudioFixtures.h"
#include "common/TestHome.h"

#include "core/AsRunLog.h"
#include "platform/DocumentController.h"
#include "platform/PropertyList.h"
#include "playlist/PlaylistDocument.h"

#include <QCoreApplication>
#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

using namespace audiofixtures;

namespace {

QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The messages of the as-run lines that name a clip, in order.
QStringList clipLines(const QString& log) {
    QStringList lines;
    const QRegularExpression clip(R"(\t(CLIP (?:START|STOP))[ \t]+(.*?)[ \t]*\t\r?$)");
    for (const QString& line : log.split('\n')) {
        const QRegularExpressionMatch match = clip.match(line);
        if (match.hasMatch())
            lines << match.captured(1) + " " + match.captured(2);
    }
    return lines;
}

} // namespace

// The program itself, on the Null Output, with "Resume Playback" as its start-up action and the restart file
// a playlist left: the playlist opens, starts at the stored position and plays to its end, with the as-run
// lines of each clip.
TEST(PlaylistResumeLaunch, TheProgramResumesAPlaylistAndPlaysItToTheEnd) {
    TestHome home;
    const QString dataFolder = home.filePath("Velmoria Ombrel Data");
    const QString logFolder = home.filePath("As Run/");
    QDir().mkpath(logFolder);
    QDir().mkpath(QDir(dataFolder).filePath("PlaybackPositions"));

    platform::DocumentController documents;
    documents.registerDocumentType(PlaylistDocument::documentType());
    const QString playlistPath = home.filePath("Resumed.ombrelplaylist");
    {
        QString error;
        auto* made = qobject_cast<PlaylistDocument*>(
            documents.makeUntitledDocumentOfType(PlaylistDocument::fileType(), &error));
        ASSERT_NE(made, nullptr) << error.toStdString();
        documents.addDocument(made);
        made->setChain(true);
        made->setAutoChain(false);
        made->setLoop(false);
        made->setFadeOtherDocuments(false);
        for (int i = 0; i < 3; ++i) {
            // Named as titled: opening the playlist analyses the clips again, which takes the title from the
            // file.
            const QString file = home.filePath(QStringLiteral("Tone %1.wav").arg(i + 1));
            ASSERT_TRUE(writeWav(file, 48000, 2, 48000 * 3 / 2, [i](int, int64_t n) {
                return 0.25f * float(std::sin(2 * kPi * (440 + 110 * i) * double(n) / 48000));
            }));
            auto clip = makeTestClip(QStringLiteral("Tone %1").arg(i + 1), 1.5, file);
            clip->setDurationInSeconds(1.5);
            clip->setVolume(1.0);
            clip->setFadeInDuration(0);
            made->insertSoundClip(clip, i);
        }
        made->setConfiguredOutputUniqueID("NOT-HERE"); // the program's default output takes its place
        ASSERT_TRUE(made->saveToURL(QUrl::fromLocalFile(playlistPath), &error)) << error.toStdString();
        made->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Left by the last run 0.5 s into the playlist; the total stays under the 5 s after which a new restart
    // position would be written.
    const QString restartFile = QDir(dataFolder).filePath("PlaybackPositions/resume.plist");
    ASSERT_TRUE(platform::PropertyList::writeFile(
        restartFile, QVariantMap{{"Path", QUrl::fromLocalFile(playlistPath).toString()},
                                 {"ItemIndex", 0},
                                 {"ItemPosition", 0.5}}));
    const QString preferences = home.filePath(".config/com.quintarmedia.VelmoriaOmbrelPrefs.plist");
    QDir().mkpath(QFileInfo(preferences).path());
    ASSERT_TRUE(
        platform::PropertyList::writeFile(preferences, QVariantMap{{"startUpAction", "Resume Playback"},
                                                                   {"generateLogFile", true},
                                                                   {"As Run Logs Folder Path", logFolder},
                                                                   {"playlistFadeOutMode", "Never"}}));

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("VELMORIA_AUDIO_NO_ALSA", "1");
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QDate day = QDate::currentDate();
    program.start(OMBREL_PROGRAM_PATH, {});
    ASSERT_TRUE(program.waitForStarted());

    const auto logText = [&] {
        return readText(logFolder + AsRunLog::fileNameForDate(day)) +
               readText(logFolder + AsRunLog::fileNameForDate(day.addDays(1)));
    };
    QDeadlineTimer deadline(30000);
    while (clipLines(logText()).filter("CLIP STOP").size() < 3 && !deadline.hasExpired() &&
           program.state() == QProcess::Running)
        QThread::msleep(50);
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitCode(), 0);

    const QStringList lines = clipLines(logText());
    ASSERT_EQ(lines.filter("CLIP STOP").size(), 3) << logText().toStdString();
    // Each clip starts before the one before it stops (the hand-over), and all three stop.
    EXPECT_LT(lines.indexOf("CLIP START Tone 1"), lines.indexOf("CLIP START Tone 2"));
    EXPECT_LT(lines.indexOf("CLIP START Tone 2"), lines.indexOf("CLIP START Tone 3"));
    EXPECT_LT(lines.indexOf("CLIP START Tone 2"), lines.indexOf("CLIP STOP Tone 2"));
    EXPECT_LT(lines.indexOf("CLIP STOP Tone 2"), lines.indexOf("CLIP STOP Tone 3"));
    EXPECT_EQ(lines.filter("CLIP START").size(), 3) << lines.join('\n').toStdString();
    EXPECT_TRUE(logText().contains("STARTED v.")) << logText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(restartFile)) << "the restart file is used once";
}
