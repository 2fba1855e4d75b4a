/*
 * Checks how a playlist's property list is turned into a PlaylistFile and back, and how its clip
 * entries become clips. Reading is strict about the root but lenient below it: a value of the
 * wrong kind leaves its field unset, and an unusable clip entry is only counted. Writing goes the
 * other way from the fields that are set. Building clips is a separate step, bounded by the file's
 * size and by a stop flag.
 */
#include "playlist/PlaylistFile.h"

#include <atomic>

#include <gtest/gtest.h>

TEST(PlaylistFile, RootThatIsNotADictionaryFailsWithAReason) {
    for (const QVariant& root :
         {QVariant(QVariantList{}), QVariant(QStringLiteral("x")), QVariant(), QVariant(3)}) {
        QString error;
        EXPECT_FALSE(PlaylistFile::fromPropertyList(root, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(PlaylistFile, WrongKindsReadAsAbsentAndNumbersCoerce) {
    QVariantMap root{
        {"loop", 1LL},                        // integer for a Boolean
        {"chain", 0.0},                       // real for a Boolean
        {"autoChain", QStringLiteral("YES")}, // a string is not a number
        {"fadeOtherDocuments", true},
        {"volumeInDecibels", true}, // Boolean for a real
        {"uniqueID", 42},           // number for a string
        {"configuredOutputUniqueID", QString()},
        {"randomContentsFolderPath", QByteArray("x")},
        {"clips", QVariantList{QVariantMap{{"title", "a"}}, QStringLiteral("junk"), 5, QVariantMap{}}},
    };
    const auto file = PlaylistFile::fromPropertyList(root);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->loop, true);
    // Compared with false because EXPECT_FALSE would also pass for an unset field; 0.0 has to read
    // as a value that is present.
    EXPECT_EQ(file->chain, false);
    EXPECT_FALSE(file->autoChain);
    EXPECT_EQ(file->fadeOtherDocuments, true);
    EXPECT_EQ(file->volumeInDecibels, 1.0);
    EXPECT_FALSE(file->uniqueID);
    // An empty string still counts as present, unlike the number given for uniqueID.
    EXPECT_TRUE(file->configuredOutputUniqueID);
    EXPECT_FALSE(file->randomContentsFolderPath);
    EXPECT_FALSE(file->configuredOutputBUniqueID);
    EXPECT_FALSE(file->useRandomContents);
    EXPECT_EQ(file->clips.size(), 2);
    // Of the four entries, the string and the 5 are skipped; the empty dictionary still counts as
    // a clip.
    EXPECT_EQ(file->skippedClipCount, 2);
}

TEST(PlaylistFile, ClipsThatAreNotAListReadAsEmpty) {
    const auto file = PlaylistFile::fromPropertyList(QVariantMap{{"clips", QVariantMap{}}});
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->clips.isEmpty());
    EXPECT_EQ(file->skippedClipCount, 0);
}

TEST(PlaylistFile, NumberConversions) {
    EXPECT_EQ(PlaylistFile::integerValue(2.9), 2);
    EXPECT_EQ(PlaylistFile::integerValue(-2.9), -2);
    EXPECT_EQ(PlaylistFile::integerValue(true), 1);
    // Out of range clamps to the limit; a plain cast of such a double would be undefined
    // behaviour.
    EXPECT_EQ(PlaylistFile::integerValue(1e300), std::numeric_limits<qint64>::max());
    EXPECT_EQ(PlaylistFile::boolValue(0.25), true);
    EXPECT_EQ(PlaylistFile::realValue(7LL), 7.0);
    EXPECT_FALSE(PlaylistFile::realValue(QStringLiteral("7")));
    EXPECT_FALSE(PlaylistFile::dateValue(QDateTime()));
}

TEST(PlaylistFile, WriterLeavesUnsetKeysOutAndAlwaysWritesClips) {
    PlaylistFile file;
    file.loop = false;
    file.configuredOutputUniqueID = QString(""); // "" is written
    const QVariantMap map = file.toPropertyList();
    // QVariantMap keeps its keys sorted, so the expected list is alphabetical whatever the order
    // of writing.
    EXPECT_EQ(map.keys(), (QStringList{"clips", "configuredOutputUniqueID", "loop"}));
    EXPECT_EQ(map.value("clips").typeId(), QMetaType::QVariantList);
    EXPECT_EQ(map.value("loop").typeId(), QMetaType::Bool);
}

// The clips a file's entries build: all of them while the file's share allows, none once a quit is asked
// (the stop is looked at before each entry), and none when the entries are more than its bytes hold.
TEST(PlaylistFile, ClipsAreBuiltWithinTheFilesShareAndStopForAQuit) {
    PlaylistFile file;
    const QVariantMap entry{{"mediaFilePath", "/music/a.wav"}, {"title", "A"}};
    for (int i = 0; i < 5000; ++i)
        file.clips.append(entry);
    std::atomic<bool> stop{false};
    int skipped = 0;
    QString error;
    // 400,000 bytes over 5,000 entries leaves 80 bytes for each, which is enough; the 5,000 bytes
    // tried below leave one.
    const auto built = file.buildClips({400'000, ClipEntryBudget::Form::Xml}, &stop, &skipped, &error);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->size(), 5000);
    EXPECT_NE(built->first(), built->last()) << "each entry its own clip";
    EXPECT_FALSE(file.buildClips({5000, ClipEntryBudget::Form::Xml}, &stop, &skipped, &error))
        << "5,000 clips in 5 KB";
    EXPECT_TRUE(error.contains("names more clips than a file of 5 KB holds")) << error.toStdString();
    // Set only now, with the ample size used again, so that the stop alone can account for the
    // failure.
    stop = true;
    EXPECT_FALSE(file.buildClips({400'000, ClipEntryBudget::Form::Xml}, &stop, &skipped, &error));
    EXPECT_TRUE(error.contains("cancelled")) << error.toStdString();
}
