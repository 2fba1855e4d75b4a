/*
 * Checks the defaults store through its public calls and through the property list file it writes.
 * Each test makes a TestHome first and takes its paths from it. Values reach the store in two
 * ways, registered as fallbacks or stored, and the tests tell them apart by reading the file
 * directly or through a second store opened on the same path.
 */
#include "platform/StandardUserDefaults.h"
#include "platform/PropertyList.h"

#include "TestHome.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace platform;

TEST(StandardUserDefaults, StoredValuesPersistAndRegisteredOnesDoNot) {
    TestHome home;
    StandardUserDefaults& defaults = StandardUserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(&StandardUserDefaults::standardUserDefaults(), &defaults);
    EXPECT_EQ(defaults.filePath(), home.path() + "/.config/com.quintarmedia.VelmoriaOmbrel.plist");

    // The level is registered as 2 and stored as 4 further down, so the later reads show which of
    // the two answers.
    defaults.registerDefaults({{"technicalLogFolderPath", "/logs"}, {"technicalLogLevel", 2}});
    EXPECT_EQ(defaults.stringForKey("technicalLogFolderPath"), QStringLiteral("/logs"));
    EXPECT_FALSE(defaults.hasStoredValue("technicalLogFolderPath"));

    ASSERT_TRUE(defaults.setString("2.0.1", "LastOpenedVersion"));
    ASSERT_TRUE(defaults.setBool(true, "firstLaunched"));
    ASSERT_TRUE(defaults.setInteger(4, "technicalLogLevel"));
    ASSERT_TRUE(
        defaults.setObject(QVariantMap{{"shouldUse", true}, {"actionPageName", "Main"}}, "ABC123_Settings"));

    const QVariantMap file = PropertyList::readFile(defaults.filePath()).toMap();
    // QVariantMap returns its keys sorted with capitals before small letters, so the expected list
    // has to be in that order. technicalLogFolderPath was only registered and must be missing.
    EXPECT_EQ(file.keys(),
              (QStringList{"ABC123_Settings", "LastOpenedVersion", "firstLaunched", "technicalLogLevel"}))
        << "registered values are not written";

    // Nothing is registered on this second store, so its answers can only come from the file.
    StandardUserDefaults reread(defaults.filePath());
    EXPECT_EQ(reread.stringForKey("LastOpenedVersion"), QStringLiteral("2.0.1"));
    EXPECT_TRUE(reread.boolForKey("firstLaunched"));
    EXPECT_EQ(reread.integerForKey("technicalLogLevel"), 4);
    EXPECT_TRUE(reread.dictionaryForKey("ABC123_Settings").value("shouldUse").toBool());
    EXPECT_TRUE(reread.stringForKey("firstLaunched").isNull()) << "kind checked";

    // Removing the stored value shows the registered one again.
    ASSERT_TRUE(defaults.removeObjectForKey("technicalLogLevel"));
    EXPECT_EQ(defaults.integerForKey("technicalLogLevel"), 2);
}

TEST(StandardUserDefaults, ObserversOfAKeySeeItsNewValues) {
    TestHome home;
    StandardUserDefaults defaults(home.filePath("defaults.plist"));
    QVariantList seen;
    {
        // The token's lifetime bounds the observation: once the block ends, the change to "/b"
        // must not be recorded.
        ObserverToken token =
            defaults.observeKey("technicalLogFolderPath", [&](const QVariant& value) { seen << value; });
        defaults.setString("/a", "technicalLogFolderPath");
        defaults.setString("x", "otherKey");
        defaults.removeObjectForKey("technicalLogFolderPath");
    }
    defaults.setString("/b", "technicalLogFolderPath");
    // Storing "/a" gives the first entry and the removal gives an invalid QVariant; the other key
    // adds nothing.
    EXPECT_EQ(seen, (QVariantList{"/a", QVariant()}));
}

TEST(StandardUserDefaults, AnUnreadableFileIsKeptAside) {
    TestHome home;
    const QString path = home.filePath("defaults.plist");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("garbage");
    // Closing flushes the bytes, so the store finds them when it opens the path.
    file.close();
    StandardUserDefaults defaults(path);
    EXPECT_FALSE(defaults.boolForKey("firstLaunched"));
    ASSERT_TRUE(defaults.setBool(true, "firstLaunched"));
    QFile aside(path + ".unreadable");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("garbage"));
    EXPECT_TRUE(StandardUserDefaults(path).boolForKey("firstLaunched"));
}
