/*
 * Runs PlaybackResumer::resumePlayback on real restart files in a temporary folder. Each test
 * writes property lists there and passes in callbacks that stand for opening a document, starting
 * it and logging. The callbacks record their arguments, and the open callback completes at once,
 * so the results can be checked as soon as the call returns.
 */
#include "TestHome.h"

#include "playlist/PlaybackResumer.h"

#include "platform/Document.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

// A restart folder beside an empty playlist file.
struct RestartFolder {
    // Must stay the first member: the two paths below are built from it, and members are
    // initialized in declaration order. Its destructor removes the folder with all files in it.
    QTemporaryDir dir;
    QString folder = dir.filePath("PlaybackPositions");
    QString playlist = dir.filePath("morning.ombrelplaylist");
    RestartFolder() {
        QDir().mkpath(folder);
        // Opening for writing creates the empty file; the temporary QFile closes it again at the
        // end of the statement.
        QFile(playlist).open(QIODevice::WriteOnly);
    }
};

// Only its address matters to the tests, which check that the opened document is the one being
// started.
class StubDocument : public platform::Document {
public:
    QByteArray dataOfType(const QString&, QString*) const override { return {}; }
    bool readFromData(const QByteArray&, const QString&, QString*) override { return true; }
};

TEST(PlaybackResumer, OpensOnlyLocalPlaylistFilesAndUsesEachRestartFileOnce) {
    RestartFolder restart;
    const QTemporaryDir& dir = restart.dir;
    const QString& folder = restart.folder;
    const QString& playlist = restart.playlist;
    const auto write = [&](const char* name, const QVariant& contents) {
        platform::PropertyList::writeFile(QDir(folder).filePath(name), contents);
    };
    // The one file that should lead to a start, at 42.5 seconds.
    write("a.plist", QVariantMap{{"Path", QUrl::fromLocalFile(playlist).toString()},
                                 {"ItemIndex", 1},
                                 {"ItemPosition", 42.5}});
    // A web address, not a local file, so it must not reach the open callback even though it has a
    // position.
    write("b.plist",
          QVariantMap{{"Path", "https://example.invalid/show.ombrelplaylist"}, {"ItemPosition", 3.0}});
    write("c.plist",
          QVariantMap{{"Path", QUrl::fromLocalFile(dir.filePath("gone.ombrelplaylist")).toString()}});
    write("d.plist", QVariantMap{{"Path", QUrl::fromLocalFile(dir.path()).toString()}}); // a folder
    write("e.plist", QVariantMap{});                                                     // untitled playlist
    {
        // The inner block closes the file, and so flushes its text, before the resumer reads the
        // folder.
        QFile broken(QDir(folder).filePath("f.plist"));
        broken.open(QIODevice::WriteOnly);
        broken.write("not a property list");
    }

    StubDocument document;
    QList<QUrl> opened;
    QList<double> started;
    QStringList log;
    const int requests = PlaybackResumer::resumePlayback(
        folder,
        [&](const QUrl& url, PlaybackResumer::OpenCompletion completion) {
            opened << url;
            completion(&document);
        },
        [&](platform::Document* d, double position) {
            EXPECT_EQ(d, &document);
            started << position;
        },
        [&](const QString& line) { log << line; });

    // Of the six files only a.plist may be opened.
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(playlist)});
    EXPECT_EQ(started, QList<double>{42.5});
    // Checks the number of lines, not which files they concern; the text is printed if the count
    // is off.
    EXPECT_EQ(log.size(), 3) << log.join('\n').toStdString();
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty()) << "every restart file is used up";

    // A document that fails to open starts nothing.
    write("a.plist", QVariantMap{{"Path", QUrl::fromLocalFile(playlist).toString()}, {"ItemPosition", 1.0}});
    // Still holds 42.5 from the first run, which would make the check for no start fail.
    started.clear();
    PlaybackResumer::resumePlayback(
        folder, [](const QUrl&, PlaybackResumer::OpenCompletion completion) { completion(nullptr); },
        [&](platform::Document*, double position) { started << position; }, [](const QString&) {});
    EXPECT_TRUE(started.isEmpty());
    // The restart file is used up even though its document did not open.
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath("a.plist")));
}

} // namespace

// A restart file's position that is no point in time starts the playlist from its beginning.
TEST(PlaybackResumer, APositionThatIsNotAFiniteTimeStartsFromTheBeginning) {
    RestartFolder restart;
    const QString& folder = restart.folder;
    const QString& playlist = restart.playlist;
    const double inf = std::numeric_limits<double>::infinity();
    // -5 is finite but lies before the beginning, so it is treated like NaN and the infinities.
    for (double position : {std::nan(""), inf, -inf, -5.0}) {
        // Written anew in each round, because the previous run used the file up.
        platform::PropertyList::writeFile(
            QDir(folder).filePath("a.plist"),
            QVariantMap{{"Path", QUrl::fromLocalFile(playlist).toString()}, {"ItemPosition", position}});
        StubDocument document;
        QList<double> started;
        PlaybackResumer::resumePlayback(
            folder, [&](const QUrl&, PlaybackResumer::OpenCompletion completion) { completion(&document); },
            [&](platform::Document*, double at) { started << at; }, [](const QString&) {});
        // Requires exactly one start, at 0: skipping the playlist would fail as well. The message
        // names the position that failed.
        EXPECT_EQ(started, QList<double>{0.0}) << position;
    }
}
