/*
 * Checks how clips travel through copy, paste and drag, and what a drop on the playlist does.
 * Clips are written to a mime object and read back from it, and hand-made mime objects stand for a
 * preset window, damaged data and plain files. Music track lists and the remembered copy source
 * are checked separately. The drop rules are a table of proposals, each with its expected
 * operation and dragging flag.
 */
#include "PlaylistTestClips.h"

#include "platform/PropertyList.h"
#include "playlist/ClipPasteboard.h"
#include "playlist/PlaylistDropRules.h"

#include <QMimeData>

#include <gtest/gtest.h>

#include <memory>

TEST(ClipPasteboard, CopiedRowsCarryClipsTextAndFiles) {
    auto a = makeTestClip("A", 10, "/music/a.wav");
    auto b = makeTestClip("B", 20, "/music/b.wav");
    auto c = makeTestClip("C", 30, "/music/c.wav");
    a->setVolume(0.5);
    std::unique_ptr<QMimeData> data(
        ClipPasteboard::mimeDataForClips({a, b, c}, PlaylistDocument::fileType()));
    // The paths are joined by carriage returns, not line feeds, with none after the last.
    EXPECT_EQ(data->text(), "/music/a.wav\r/music/b.wav\r/music/c.wav");
    EXPECT_EQ(data->urls().size(), 3);
    EXPECT_EQ(ClipPasteboard::documentType(data.get()), "OmbrelPlaylistDocument");
    const auto clips = ClipPasteboard::clips(data.get());
    ASSERT_TRUE(clips);
    ASSERT_EQ(clips->size(), 3);
    EXPECT_EQ((*clips)[0]->title(), "A");
    EXPECT_DOUBLE_EQ((*clips)[0]->volume(), 0.5);
    // A clip read back keeps its title and volume but gets another ID, so a pasted copy stays
    // distinct from its source.
    EXPECT_NE((*clips)[0]->soundClipUniqueID(), a->soundClipUniqueID());
}

TEST(ClipPasteboard, ReadsPresetClipsAndRefusesBrokenData) {
    // The preset window's form: one clip dictionary and its button.
    QMimeData preset;
    preset.setData(ClipPasteboard::clipMimeType(),
                   platform::PropertyList::write(QVariantMap{
                       {"DocumentType", "OmbrelPresetDocument"},
                       {"PlaylistItemsData", QVariantList{makeTestClip("Jingle", 3)->dictionary()}},
                       {"CellIndex", 4}}));
    EXPECT_EQ(ClipPasteboard::documentType(&preset), "OmbrelPresetDocument");
    ASSERT_TRUE(ClipPasteboard::clips(&preset));
    EXPECT_EQ(ClipPasteboard::clips(&preset)->first()->title(), "Jingle");

    QMimeData broken;
    broken.setData(ClipPasteboard::clipMimeType(), "not a property list");
    // Unreadable data gives no result at all, and an empty document type.
    EXPECT_FALSE(ClipPasteboard::clips(&broken));
    EXPECT_EQ(ClipPasteboard::documentType(&broken), "");
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/m/b.wav"), QUrl::fromLocalFile("/m/C.wav"),
                   QUrl::fromLocalFile("/m/a.wav"), QUrl("https://example.com/x.wav")});
    // File URLs alone do not count as clips; they are read through the sorted list instead.
    EXPECT_FALSE(ClipPasteboard::clips(&files));
    // Sorting ignores case: by character code C.wav would come before a.wav. The web URL is left
    // out because it is not a local file.
    EXPECT_EQ(ClipPasteboard::sortedFileURLs(&files),
              (QList<QUrl>{QUrl::fromLocalFile("/m/a.wav"), QUrl::fromLocalFile("/m/b.wav"),
                           QUrl::fromLocalFile("/m/C.wav")}));
}

TEST(ClipPasteboard, MusicTracksInPlaylistOrder) {
    // The order comes from the playlist's items, not from the track map: 22 precedes 11. The item
    // without a track ID and ID 99, which has no track, are skipped without ending the list.
    const QVariantMap drag{
        {"Tracks", QVariantMap{{"11", QVariantMap{{"Location", "file:///m/one.mp3"}}},
                               {"22", QVariantMap{{"Location", "file:///m/two.mp3"}}}}},
        {"Playlists", QVariantList{QVariantMap{
                          {"Playlist Items",
                           QVariantList{QVariantMap{{"Track ID", 22}}, QVariantMap{},
                                        QVariantMap{{"Track ID", 99}}, QVariantMap{{"Track ID", 11}}}}}}}};
    EXPECT_EQ(ClipPasteboard::musicTrackURLs(platform::PropertyList::write(drag)),
              (QList<QUrl>{QUrl("file:///m/two.mp3"), QUrl("file:///m/one.mp3")}));
    EXPECT_TRUE(ClipPasteboard::musicTrackURLs(platform::PropertyList::write(QVariantMap{})).isEmpty());
}

TEST(ClipPasteboard, LastCopySourceDoesNotOutliveItsWindow) {
    auto window = std::make_unique<QObject>();
    ClipPasteboard::setLastCopySource(window.get());
    EXPECT_EQ(ClipPasteboard::lastCopySource(), window.get());
    // Destroying the window must clear the remembered source, or a later query would return a
    // dangling pointer.
    window.reset();
    EXPECT_EQ(ClipPasteboard::lastCopySource(), nullptr);
}

TEST(PlaylistDropRules, Validation) {
    using Op = PlaylistDropRules::Operation;
    const QString playlist = PlaylistDocument::fileType();
    struct Case {
        const char* what;
        PlaylistDropRules::Proposal proposal;
        Op operation;
        bool dragging;
    };
    // Target rows are gaps counted before the move. Row 2 dropped at 2 or 3, or rows 1 to 3
    // dropped at 4, would stay where they are, so the drop is refused and the flag is false. Rows
    // 1 and 3 dropped at 2 do move, since that closes the gap between them. A drop on a row is
    // refused as well, but there the flag stays true.
    const std::vector<Case> cases{
        {"on a row", {true, "", false, 1}, Op::None, true},
        {"files", {false, "", false, 1}, Op::Copy, true},
        {"another playlist", {false, playlist, false, 1, -1}, Op::Copy, true},
        {"a preset window", {false, "OmbrelPresetDocument", true, 1, -1}, Op::Copy, true},
        {"onto its own row", {false, playlist, true, 2, 2, false, {2}}, Op::None, false},
        {"option held", {false, playlist, true, 3, 2, true, {2}}, Op::Copy, true},
        {"below itself", {false, playlist, true, 3, 2, false, {2}}, Op::None, false},
        {"to the top", {false, playlist, true, 0, 2, false, {2}}, Op::Move, true},
        {"not contiguous", {false, playlist, true, 2, 1, false, {1, 3}}, Op::Move, true},
        {"past the block", {false, playlist, true, 5, 1, false, {1, 2, 3}}, Op::Move, true},
        {"inside the block", {false, playlist, true, 4, 1, false, {1, 2, 3}}, Op::None, false},
    };
    for (const Case& c : cases) {
        const auto verdict = PlaylistDropRules::validateDrop(c.proposal);
        EXPECT_EQ(verdict.operation, c.operation) << c.what;
        EXPECT_EQ(verdict.isDragging, c.dragging) << c.what;
    }
}
