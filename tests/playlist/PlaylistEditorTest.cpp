#include "PlaylistTestClips.h"
#include "TestHome.h"

#include "core/UserDefaults.h"
#include "playlist/PlaylistEditor.h"

#include <QDir>
#include <QFile>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

// The window's side of editing: files become clips by name, and what the editor asks is recorded.
class RecordingHost : public PlaylistEditorHost {
public:
    QList<SoundClipPtr> soundClipsWithURLs(const QList<QUrl>& urls) override {
        QList<SoundClipPtr> clips;
        for (const QUrl& url : urls)
            if (!url.toLocalFile().endsWith(".txt"))
                clips.append(makeTestClip(QFileInfo(url.toLocalFile()).fileName(), 10, url.toLocalFile()));
        return clips;
    }
    void analyseNewClips() override { ++analyses; }
    void stopPlaybackOfClip(const QString& id) override { stopped << id; }
    void writeToAsRunLog(const QString& line, bool problem) override {
        if (problem)
            log << line;
    }
    void selectRows(const QList<int>& rows) override { selection = rows; }
    int analyses = 0;
    QStringList stopped;
    QStringList log;
    QList<int> selection{-1};
};

QStringList titles(const PlaylistDocument& document) {
    QStringList result;
    for (const auto& clip : document.playlistItems())
        result << clip->title();
    return result;
}

void touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

class PlaylistEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserDefaults::installShared();
        fillTestDocument(document, {10, 10, 10, 10, 10}); // Clip 1 ... Clip 5
    }
    TestHome home;
    PlaylistDocument document;
    RecordingHost host;
    PlaylistEditor editor{&document, &host};
};

} // namespace

TEST_F(PlaylistEditorTest, RemovingSelectedRowsUndoesInOneStepAndRedoes) {
    editor.setUndoRedoOperationName("Delete");
    editor.removeSelectedObjects({1, 4});
    editor.setUndoRedoOperationName({});
    EXPECT_EQ(titles(document), (QStringList{"Clip 1", "Clip 3", "Clip 4"}));
    EXPECT_TRUE(document.isDocumentEdited());
    EXPECT_EQ(host.selection, QList<int>());
    ASSERT_EQ(editor.undoStack()->count(), 1);
    EXPECT_EQ(editor.undoStack()->undoText(), "Delete");
    editor.undoStack()->undo();
    EXPECT_EQ(titles(document), (QStringList{"Clip 1", "Clip 2", "Clip 3", "Clip 4", "Clip 5"}));
    editor.undoStack()->redo();
    EXPECT_EQ(titles(document), (QStringList{"Clip 1", "Clip 3", "Clip 4"}));
    EXPECT_EQ(document.totalDurationInSeconds(), 30.0);
}

TEST_F(PlaylistEditorTest, AddingFilesAndFoldersWithTheirSubFoldersIsOneAddStep) {
    const QString folder = home.filePath("Jingles");
    QDir().mkpath(folder + "/Sub");
    touch(folder + "/b.wav");
    touch(folder + "/a.wav");
    touch(folder + "/.hidden.wav");
    touch(folder + "/Sub/deep.wav");
    const QString other = home.filePath("Beds");
    QDir().mkpath(other);
    touch(other + "/bed.wav");
    touch(home.filePath("plain.wav"));

    // A cut's name is gone once the cut is done: a later drop is an "Add".
    editor.setUndoRedoOperationName("Cut");
    editor.removeSelectedObjects({4});
    editor.setUndoRedoOperationName({});
    ASSERT_TRUE(editor.addFilesAndDirectoriesToPlaylist({QUrl::fromLocalFile(folder),
                                                         QUrl::fromLocalFile(home.filePath("plain.wav")),
                                                         QUrl::fromLocalFile(other)},
                                                        1));
    // Plain files first, then the later folder's files, then the earlier folder's with its sub-folder's in
    // its place; no hidden files.
    EXPECT_EQ(titles(document), (QStringList{"Clip 1", "plain.wav", "bed.wav", "deep.wav", "a.wav", "b.wav",
                                             "Clip 2", "Clip 3", "Clip 4"}));
    EXPECT_GE(host.analyses, 1);
    EXPECT_EQ(editor.undoStack()->undoText(), "Add");
    editor.undoStack()->undo();
    EXPECT_EQ(titles(document), (QStringList{"Clip 1", "Clip 2", "Clip 3", "Clip 4"}));
    editor.undoStack()->redo();
    EXPECT_EQ(document.playlistItems().size(), 9);

    // Nothing that makes a clip: no clip, no step.
    const int steps = editor.undoStack()->count();
    EXPECT_FALSE(
        editor.addFilesAndDirectoriesToPlaylist({QUrl::fromLocalFile(home.filePath("notes.txt"))}, 0));
    EXPECT_EQ(editor.undoStack()->count(), steps);
}

TEST_F(PlaylistEditorTest, ReplacingStopsTheClipOnAirAndGivesEachRowItsOwnClip) {
    const QString onAir = document.playlistItems()[1]->soundClipUniqueID();
    editor.replaceClip(1, {0, 1, 2}, home.filePath("new.wav"));
    EXPECT_EQ(titles(document), (QStringList{"new.wav", "new.wav", "new.wav", "Clip 4", "Clip 5"}));
    QSet<QString> ids;
    for (int i = 0; i < 3; ++i)
        ids.insert(document.playlistItems()[i]->soundClipUniqueID());
    EXPECT_EQ(ids.size(), 3);
    EXPECT_TRUE(host.stopped.contains(onAir));
    EXPECT_EQ(editor.undoStack()->undoText(), "Replace");
    editor.undoStack()->undo();
    EXPECT_EQ(titles(document), (QStringList{"Clip 1", "Clip 2", "Clip 3", "Clip 4", "Clip 5"}));

    // The clicked row outside the selection is replaced alone; a file that makes no clip is logged once.
    editor.replaceClip(3, {0}, home.filePath("bad.txt"));
    EXPECT_EQ(host.log, QStringList{"Error replacing clip " + home.filePath("bad.txt")});
    editor.replaceClipAtIndex(9, makeTestClip("x", 1)); // outside the list: nothing
    EXPECT_EQ(document.playlistItems().size(), 5);
}

TEST_F(PlaylistEditorTest, MovingAndDuplicatingOneRow) {
    struct Case {
        int from, to;
        bool copy;
        QStringList expected;
    };
    const QStringList start{"Clip 1", "Clip 2", "Clip 3", "Clip 4", "Clip 5"};
    const std::vector<Case> cases{
        {2, 0, false, {"Clip 3", "Clip 1", "Clip 2", "Clip 4", "Clip 5"}},
        {2, 5, false, {"Clip 1", "Clip 2", "Clip 4", "Clip 5", "Clip 3"}},
        {0, 3, false, {"Clip 2", "Clip 3", "Clip 1", "Clip 4", "Clip 5"}},
        {2, 9, true, {"Clip 1", "Clip 2", "Clip 3", "Clip 4", "Clip 5", "Clip 3"}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(editor.didDepositRow(c.from, c.to, c.copy));
        EXPECT_EQ(titles(document), c.expected) << c.from << " to " << c.to;
        EXPECT_EQ(editor.undoStack()->undoText(), c.copy ? "Duplicate Clip" : "Move Clip");
        EXPECT_TRUE(editor.undoRedoOperationName().isEmpty());
        editor.undoStack()->undo();
        EXPECT_EQ(titles(document), start);
    }
    EXPECT_FALSE(editor.didDepositRow(-1, 2, false));
    // A duplicate is a clip of its own.
    editor.didDepositRow(0, 1, true);
    EXPECT_NE(document.playlistItems()[0]->soundClipUniqueID(),
              document.playlistItems()[1]->soundClipUniqueID());
}

TEST_F(PlaylistEditorTest, MovingSeveralRowsSelectsThemAndDropsStaleUndoSteps) {
    editor.removeClipAtIndex(4, true); // an undo step whose row the move would make wrong
    ASSERT_TRUE(editor.didDepositRowIndexes({0, 2}, 4, false));
    EXPECT_EQ(titles(document), (QStringList{"Clip 2", "Clip 4", "Clip 1", "Clip 3"}));
    EXPECT_EQ(host.selection, (QList<int>{2, 3}));
    EXPECT_TRUE(document.isDocumentEdited());
    EXPECT_FALSE(editor.undoStack()->canUndo());

    ASSERT_TRUE(editor.didDepositRowIndexes({0, 1}, 0, true));
    EXPECT_EQ(titles(document), (QStringList{"Clip 2", "Clip 4", "Clip 2", "Clip 4", "Clip 1", "Clip 3"}));
    EXPECT_NE(document.playlistItems()[0], document.playlistItems()[2]);
}

TEST_F(PlaylistEditorTest, PasteAndDrops) {
    const QString present = home.filePath("here.wav");
    touch(present);
    auto playing = makeTestClip("Pasted", 5, present);
    playing->setPlaybackStatus(2);
    auto gone = makeTestClip("Gone", 5, home.filePath("gone.wav"));
    const QString oldID = playing->soundClipUniqueID();
    EXPECT_EQ(editor.pasteClips({playing, gone}, -1), (QList<int>{5, 6}));
    EXPECT_EQ(host.selection, (QList<int>{5, 6}));
    EXPECT_EQ(playing->playbackStatus(), 0);
    EXPECT_NE(playing->soundClipUniqueID(), oldID);
    EXPECT_EQ(gone->playbackStatus(), 3);
    EXPECT_EQ(editor.undoStack()->undoText(), "Paste");
    editor.undoStack()->undo();
    EXPECT_EQ(document.playlistItems().size(), 5);

    // A drop from another window takes the playlist's automatic-point setting.
    document.setAutoChain(false);
    auto dropped = makeTestClip("Dropped", 5);
    dropped->setAutoInPointActivated(true);
    ASSERT_TRUE(editor.dropClips({dropped}, 1));
    EXPECT_EQ(document.playlistItems()[1], dropped);
    EXPECT_FALSE(dropped->autoInPointActivated());
    EXPECT_EQ(editor.undoStack()->undoText(), "Add");

    // The trash takes the first dragged row only.
    editor.clipDraggedToTrash(1);
    EXPECT_EQ(titles(document), (QStringList{"Clip 1", "Clip 2", "Clip 3", "Clip 4", "Clip 5"}));
    editor.clipDraggedToTrash(-1);
    EXPECT_EQ(document.playlistItems().size(), 5);
}

TEST_F(PlaylistEditorTest, ShuffleKeepsTheClipsAndMarksTheDocumentEdited) {
    editor.setRandomSeed(7);
    const auto before = document.playlistItems();
    editor.randomize();
    auto after = document.playlistItems();
    EXPECT_NE(after, before);
    std::sort(after.begin(), after.end());
    auto sorted = before;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(after, sorted);

    PlaylistDocument single;
    fillTestDocument(single, {10});
    PlaylistEditor one(&single, &host);
    one.randomize();
    EXPECT_EQ(single.playlistItems().size(), 1);
    EXPECT_TRUE(single.isDocumentEdited());
}
