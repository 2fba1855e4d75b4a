/*
 * Checks the static helpers of QuintarApplication, which work on plain arguments and so need no
 * running application: log paths and name trimming for support information, folder access status,
 * key event filtering, and the defaults written at launch. Tests that touch the disk work on paths
 * under a TestHome, and alerts are answered from a script instead of by a user. The status numbers
 * link two groups of tests: 1 and 2, as returned by the folder check, are what the access question
 * takes as input.
 */
#include "common/TestHome.h"

#include "app/FullDiskAccessWindowController.h"
#include "app/QuintarApplication.h"
#include "platform/ScriptedAlerts.h"
#include "platform/StandardUserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

TEST(SupportInformationTest, SupportFilePathsAndInstanceNumbers) {
    const QDateTime date(QDate(2025, 3, 1), QTime(0, 30));
    // Half past midnight on 1 March makes the previous day cross a month end, giving 28 February
    // in 2025. The order matters too: both " Log " names come first, then both plain names, newer
    // day first in each pair, and the application path last.
    EXPECT_EQ(QuintarApplication::supportFilePaths(date, "/logs", "Velmoria Ombrel", "/apps/Velmoria Ombrel"),
              QStringList({"/logs/Velmoria Ombrel Log 2025-03-01.log",
                           "/logs/Velmoria Ombrel Log 2025-02-28.log", "/logs/Velmoria Ombrel 2025-03-01.log",
                           "/logs/Velmoria Ombrel 2025-02-28.log", "/apps/Velmoria Ombrel"}));
    // A final 1 is dropped only when it stands alone as the number: app1 becomes app, but app21
    // keeps its digits. The short "a1" also stays whole.
    for (const auto& [identifier, expected] :
         {std::pair{"com.example.app1", "com.example.app"},
          std::pair{"com.example.app21", "com.example.app21"}, std::pair{"a1", "a1"},
          std::pair{"com.example.app", "com.example.app"}})
        EXPECT_EQ(QuintarApplication::identifierIgnoringFirstInstanceNumber(identifier), expected)
            << identifier;
    EXPECT_EQ(QuintarApplication::nameIgnoringFirstInstanceNumber("Velmoria Ombrel 1"), "Velmoria Ombrel");
    EXPECT_EQ(QuintarApplication::nameIgnoringFirstInstanceNumber("Velmoria Ombrel 11"),
              "Velmoria Ombrel 11");
    // The code is read from the high byte down: 0x5A, 0x55, 0x56, 0x4B give Z, U, V, K.
    EXPECT_EQ(QuintarApplication::stringFromFourCharCode(0x5A55564B), "ZUVK");
    // Zero bytes add no characters, so the result has length two.
    EXPECT_EQ(QuintarApplication::stringFromFourCharCode(0x41420000), "AB");
}

TEST(SupportInformationTest, FolderAccessIsMissingOnlyWhenAFolderCannotBeRead) {
    TestHome home;
    const QString music = home.filePath("Music");
    QDir().mkpath(music);
    // A folder that does not exist does not count as unreadable, so the status stays 1.
    EXPECT_EQ(QuintarApplication::fullDiskAccessStatus({home.path(), music, home.filePath("absent")}), 1);
    // Root ignores permission bits, so mode 0 would not block reading and the check would fail.
    if (::geteuid() != 0) {
        ::chmod(QFile::encodeName(music).constData(), 0);
        // EXPECT, unlike ASSERT, carries on after a failure, so the mode is still restored below.
        EXPECT_EQ(QuintarApplication::fullDiskAccessStatus({home.path(), music}), 2);
        ::chmod(QFile::encodeName(music).constData(), 0755);
    }
    EXPECT_EQ(FullDiskAccessWindowController::withApplicationName("$APP_NAME needs $APP_NAME", "Ombrel"),
              "Ombrel needs Ombrel");
}

TEST(KeyEventFilterTest, OnlyEventsWithoutAnyKeyAreDropped) {
    // Keypad keys with NumLock off: a key code, the keypad flag, no text.
    const QKeyEvent keypadHome(QEvent::KeyPress, Qt::Key_Home, Qt::KeypadModifier, QString());
    const QKeyEvent keypadEnter(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier, QString());
    // Key code 0 with no text marks the press to drop; the keypad flag alone must not, as the two
    // events above show.
    const QKeyEvent empty(QEvent::KeyPress, 0, Qt::KeypadModifier, QString());
    // The same empty event as a release is let through.
    const QKeyEvent emptyRelease(QEvent::KeyRelease, 0, Qt::KeypadModifier, QString());
    EXPECT_FALSE(QuintarApplication::isBuggyKeyEvent(&keypadHome));
    EXPECT_FALSE(QuintarApplication::isBuggyKeyEvent(&keypadEnter));
    EXPECT_TRUE(QuintarApplication::isBuggyKeyEvent(&empty));
    EXPECT_FALSE(QuintarApplication::isBuggyKeyEvent(&emptyRelease));
}

TEST(MakerDefaultsTest, RegistersTheMakersKeysAndMovesTheLastOpenedVersion) {
    TestHome home;
    const QString path = home.filePath(".config/com.quintarmedia.VelmoriaOmbrel.plist");
    {
        // The inner scope destroys this object before the file is opened again, so the later
        // checks read what reached the disk.
        platform::StandardUserDefaults defaults(path);
        defaults.setString("0.9", "LastOpenedVersion");
        // The return value is the version stored before the call, even though the call replaces it
        // with the new one.
        EXPECT_EQ(
            QuintarApplication::registerMakerDefaultsAndRecordVersion(defaults, "Velmoria Ombrel", "1.0.0"),
            "0.9");
        EXPECT_EQ(defaults.stringForKey("LastOpenedVersion"), "1.0.0");
        const QString logs = home.filePath(".local/state/Quintar/Velmoria Ombrel");
        EXPECT_EQ(defaults.stringForKey("technicalLogFolderPath"), logs)
            << "the home resolved, the name once";
        EXPECT_TRUE(QFileInfo(logs).isDir());
        EXPECT_TRUE(defaults.boolForKey("firstLaunched"));
        EXPECT_FALSE(defaults.boolForKey("askedForFullDiskAccess"));
    }
    platform::StandardUserDefaults reopened(path);
    EXPECT_EQ(reopened.stringForKey("LastOpenedVersion"), "1.0.0");
    // This key read as true above, so that value came from the registered defaults and not from a
    // stored one.
    EXPECT_FALSE(reopened.hasStoredValue("firstLaunched")) << "registered values stay out of the file";
}

TEST(MakerDefaultsTest, TheFolderAccessQuestionIsAskedUntilAnsweredOkOrNo) {
    TestHome home;
    platform::StandardUserDefaults defaults(home.filePath("standard.plist"));
    {
        platform::ScriptedAlerts alerts;
        EXPECT_FALSE(QuintarApplication::askForFolderAccess(defaults, 1, "Ombrel"));
        EXPECT_TRUE(alerts.asked().isEmpty()) << "every folder can be read";
    }
    {
        // "Later" returns false and stores nothing, which leaves the question open for another
        // call.
        platform::ScriptedAlerts alerts({"Later"});
        EXPECT_FALSE(QuintarApplication::askForFolderAccess(defaults, 2, "Ombrel"));
        ASSERT_EQ(alerts.asked().size(), 1);
        EXPECT_EQ(alerts.asked()[0].messageText, "Full Disk Access is not enabled !");
        EXPECT_TRUE(alerts.asked()[0].informativeText.startsWith("Without Full Disk Access, Ombrel will"));
        EXPECT_FALSE(defaults.hasStoredValue("askedForFullDiskAccess"));
    }
    for (const char* answer : {"OK", "No"}) {
        // Without this, the flag stored in the "OK" round would suppress the question in the "No"
        // round.
        defaults.removeObjectForKey("askedForFullDiskAccess");
        platform::ScriptedAlerts alerts({answer});
        EXPECT_EQ(QuintarApplication::askForFolderAccess(defaults, 2, "Ombrel"), QString(answer) == "OK");
        EXPECT_TRUE(defaults.boolForKey("askedForFullDiskAccess")) << answer;
        // Even after "OK" the repeat call returns false: true is reported only by the call in
        // which the user agreed.
        EXPECT_FALSE(QuintarApplication::askForFolderAccess(defaults, 2, "Ombrel"));
        EXPECT_EQ(alerts.asked().size(), 1) << "not asked again";
    }
}
