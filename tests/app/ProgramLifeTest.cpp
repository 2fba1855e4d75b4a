// The program's life from launch to quit, as an operator meets it: the program itself is started in the
// test's home folder and watched from outside.
#include "RunningProgram.h"
#include "common/AudioFixtures.h"
#include "common/TestHome.h"

#include "clips/ClipInfoDatabase.h"
#include "clips/SoundClip.h"
#include "platform/DocumentController.h"
#include "playlist/PlaylistDocument.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace audiofixtures;

namespace {

struct ProgramLifeTest : ::testing::Test {
    TestHome home;
    RunningProgram program;
    QString database = home.filePath("Velmoria Ombrel Data/Database");

    // A playlist of tones, saved where the program can be told to open it.
    QString writePlaylist(const QString& name, int clips) {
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
            EXPECT_TRUE(writeWav(file, 48000, 1, 48000, [i](int, int64_t n) {
                return 0.25f * float(std::sin(2 * kPi * (440 + 110 * i) * double(n) / 48000));
            }));
            auto clip = std::make_shared<SoundClip>();
            clip->setMediaFilePath(file);
            clip->setTitle(QFileInfo(file).completeBaseName());
            playlist->insertSoundClip(clip, i);
        }
        const QString path = home.filePath(name + ".ombrelplaylist");
        EXPECT_TRUE(playlist->saveToURL(QUrl::fromLocalFile(path), &error)) << error.toStdString();
        playlist->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return path;
    }
    QStringList waveformFiles() const {
        return QDir(QDir(database).filePath(ClipInfoDatabase::WaveformsFolderName))
            .entryList({"*.wfd"}, QDir::Files, QDir::Name);
    }
    static ino_t inodeOf(const QString& path) {
        struct stat status = {};
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
    }
};

} // namespace

TEST_F(ProgramLifeTest, APlaylistNamedAtLaunchStoresItsClipsAndWaveformsInTheClipDatabase) {
    const QString playlist = writePlaylist("Morning", 3);
    ASSERT_TRUE(program.start({playlist}));
    const QString databaseFile = QDir(database).filePath(ClipInfoDatabase::DatabaseFileName);
    EXPECT_TRUE(waitFor([&] { return waveformFiles().size() == 3 && QFileInfo::exists(databaseFile); }))
        << "waveforms: " << waveformFiles().join(", ").toStdString();
    EXPECT_EQ(program.terminate(), 0);
    EXPECT_EQ(waveformFiles().size(), 3);
}
