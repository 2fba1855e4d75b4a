/*
 * Checks that a free base name is used as it is, and otherwise gets the lowest unused number from
 * 1 up, so a gap below a taken 2 gives 1.
 */
#include "playlist/UntitledDocumentName.h"

#include <gtest/gtest.h>

TEST(UntitledDocumentName, FirstFreeName) {
    const QString base = QStringLiteral("Untitled Playlist");
    EXPECT_EQ(UntitledDocumentName::nextName(base, {}), base);
    EXPECT_EQ(UntitledDocumentName::nextName(base, {"Untitled Playlist", "Untitled Playlist 2"}),
              "Untitled Playlist 1");
    EXPECT_EQ(UntitledDocumentName::nextName(base, {"Untitled Playlist", "Untitled Playlist 1"}),
              "Untitled Playlist 2");
    EXPECT_EQ(UntitledDocumentName::nextName(base, {"Untitled Playlist 1"}), base);
}
