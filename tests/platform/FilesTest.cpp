#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"
#include "platform/StandardPaths.h"
#include "platform/SystemLog.h"

#include "FileSizeLimit.h"
#include "ScratchNodes.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

#include <iostream>
#include <thread>
#include <vector>

using namespace platform;

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(StandardPaths, FollowsTheEnvironmentAtEachCall) {
    TestHome home;
    EXPECT_EQ(StandardPaths::home(), QDir::cleanPath(home.path()));
    EXPECT_EQ(StandardPaths::configHome(), QDir::cleanPath(home.path() + "/.config"));

    qputenv("XDG_CONFIG_HOME", "");
    qputenv("XDG_DATA_HOME", "relative/ignored");
    qputenv("XDG_CACHE_HOME", "/elsewhere/cache/");
    qunsetenv("XDG_STATE_HOME");
    EXPECT_EQ(StandardPaths::configHome(), home.path() + "/.config");
    EXPECT_EQ(StandardPaths::dataHome(), home.path() + "/.local/share");
    EXPECT_EQ(StandardPaths::cacheHome(), QStringLiteral("/elsewhere/cache"));
    EXPECT_EQ(StandardPaths::stateHome(), home.path() + "/.local/state");
    EXPECT_EQ(StandardPaths::ombrelDataFolder(), home.path() + "/Velmoria Ombrel Data");

    TestHome moved;
    EXPECT_EQ(StandardPaths::home(), QDir::cleanPath(moved.path()));
    EXPECT_EQ(StandardPaths::stateHome(), QDir::cleanPath(moved.path() + "/.local/state"));
}

TEST(AtomicFile, WritesAndReplacesCreatingFolders) {
    TestHome home;
    const QString path = home.filePath("a/b/file.txt");
    QString error;
    ASSERT_TRUE(writeFileAtomically(path, "first", &error)) << error.toStdString();
    ASSERT_TRUE(writeFileAtomically(path, "second", &error)) << error.toStdString();
    EXPECT_EQ(readAll(path), QByteArray("second"));
    EXPECT_EQ(QDir(home.filePath("a/b")).entryList(QDir::Files | QDir::Hidden).size(), 1)
        << "no temporaries left";
}

TEST(AtomicFile, AFailedWriteKeepsTheOldFile) {
    TestHome home;
    const QString path = home.filePath("keep.txt");
    ASSERT_TRUE(writeFileAtomically(path, "old contents"));
    QString error;
    {
        FileSizeLimit full(64); // the disk "fills up" during the write
        EXPECT_FALSE(writeFileAtomically(path, QByteArray(100000, 'x'), &error));
    }
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(path), QByteArray("old contents"));
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporaries left";

    // A folder that cannot be made: a file stands in its place.
    EXPECT_FALSE(writeFileAtomically(home.filePath("keep.txt/inner"), "x", &error));
    EXPECT_EQ(readAll(path), QByteArray("old contents"));
}

// No write goes through a link to something that is not a regular file, nor over such a node: the
// program's own files set the node or link aside and become regular files; a user's document is refused.
// Either way the node itself is left as it was.
TEST(AtomicFile, NeverWritesThroughOrOverANodeThatIsNotARegularFile) {
    using scratchnodes::Kind;
    for (const Kind kind : {Kind::CharacterDevice, Kind::Fifo, Kind::Socket})
        for (const bool throughALink : {true, false})
            for (const NotRegularFile rule : {NotRegularFile::SetAside, NotRegularFile::Refuse}) {
                const bool owned = rule == NotRegularFile::SetAside;
                SCOPED_TRACE(std::string(scratchnodes::name(kind)) + (throughALink ? " behind a link" : "") +
                             (owned ? ", the program's file" : ", a document"));
                TestHome home;
                const QString node = home.filePath("node");
                const std::string why = scratchnodes::make(kind, node);
                if (!why.empty()) {
                    std::cout << "[  SKIPPED ] " << why << "\n";
                    continue;
                }
                const QString path = throughALink ? home.filePath("folder/file.xml") : node;
                if (throughALink)
                    ASSERT_TRUE(QDir().mkpath(home.filePath("folder")) && QFile::link(node, path));
                QString error;
                EXPECT_EQ(writeFileAtomically(path, "<plist/>", &error, rule), owned) << error.toStdString();
                const QString aside = path + ".unreadable";
                // A node standing at the path itself is moved aside whole.
                EXPECT_TRUE(scratchnodes::isUnchanged(kind, owned && !throughALink ? aside : node))
                    << "the node itself was replaced";
                if (owned) {
                    EXPECT_TRUE(scratchnodes::isRegularFile(path));
                    EXPECT_EQ(readAll(path), QByteArray("<plist/>"));
                    if (throughALink)
                        EXPECT_EQ(scratchnodes::linkTarget(aside), node) << "the link is kept aside";
                } else {
                    EXPECT_TRUE(error.contains("not a regular file")) << error.toStdString();
                    EXPECT_EQ(scratchnodes::linkTarget(path), throughALink ? node : QString());
                    EXPECT_FALSE(QFileInfo::exists(aside));
                }
            }
}

// The program's settings files (recent documents, the keypads' settings) follow the same rule: a link to a
// device or a FIFO where one belongs is set aside, and the settings are saved to a regular file in its place.
TEST(AtomicFile, SettingsAreNeverSavedThroughALinkToANode) {
    using scratchnodes::Kind;
    for (const Kind kind : {Kind::CharacterDevice, Kind::Fifo}) {
        SCOPED_TRACE(scratchnodes::name(kind));
        TestHome home;
        const QString node = home.filePath("node");
        if (const std::string why = scratchnodes::make(kind, node); !why.empty()) {
            std::cout << "[  SKIPPED ] " << why << "\n";
            continue;
        }
        const QString path = home.filePath("settings.ini");
        ASSERT_TRUE(QFile::link(node, path));
        {
            const auto settings = openIniSettings(path);
            ASSERT_NE(settings, nullptr);
            settings->setValue("key", "value");
            settings->sync();
            EXPECT_EQ(settings->status(), QSettings::NoError);
        }
        EXPECT_TRUE(scratchnodes::isUnchanged(kind, node));
        EXPECT_TRUE(scratchnodes::isRegularFile(path));
        EXPECT_EQ(openIniSettings(path)->value("key").toString(), "value");
        EXPECT_EQ(scratchnodes::linkTarget(path + ".unreadable"), node);
    }
}

// A link to a regular file is the user's way of keeping a file elsewhere: the file behind it is replaced
// and the link stays, for documents and the program's own files alike. A second set-aside takes a new name.
TEST(AtomicFile, KeepsALinkToARegularFileAndNeverOverwritesWhatWasSetAside) {
    for (const NotRegularFile rule : {NotRegularFile::SetAside, NotRegularFile::Refuse}) {
        TestHome home;
        const QString target = home.filePath("elsewhere/Show.ombrelplaylist");
        ASSERT_TRUE(writeFileAtomically(target, "old"));
        const QString link = home.filePath("Show.ombrelplaylist");
        ASSERT_TRUE(QFile::link(target, link));
        QString error;
        ASSERT_TRUE(writeFileAtomically(link, "new", &error, rule)) << error.toStdString();
        EXPECT_EQ(scratchnodes::linkTarget(link), target);
        EXPECT_EQ(readAll(target), QByteArray("new"));
    }
    TestHome home;
    const QString path = home.filePath("Database/file.wfd");
    ASSERT_TRUE(QDir().mkpath(home.filePath("Database")));
    for (const char* node : {"first", "second"}) {
        const std::string why = scratchnodes::make(scratchnodes::Kind::Fifo, home.filePath(node));
        ASSERT_TRUE(why.empty()) << why;
        QFile::remove(path);
        ASSERT_TRUE(QFile::link(home.filePath(node), path));
        ASSERT_TRUE(writeFileAtomically(path, node));
    }
    EXPECT_EQ(scratchnodes::linkTarget(path + ".unreadable"), home.filePath("first"));
    EXPECT_EQ(scratchnodes::linkTarget(path + ".unreadable.1"), home.filePath("second"));
    EXPECT_EQ(readAll(path), QByteArray("second"));
}

namespace {

struct EntryCase {
    scratchnodes::Entry entry;
    // A document's link that leads to no file is saved where it leads (or, for a loop, in its place).
    bool documentRefused;
};
constexpr EntryCase kEntries[] = {
    {scratchnodes::Entry::Folder, true},
    {scratchnodes::Entry::LinkToFolder, true},
    {scratchnodes::Entry::LinkLoop, false},
    {scratchnodes::Entry::DanglingIntoMissingFolder, true},
    {scratchnodes::Entry::DanglingIntoExistingFolder, false},
};

} // namespace

// Every kind of entry where one of the program's files belongs, saved through each way the program writes
// its files (whole, or as settings): the entry is kept whole beside it as "<name>.unreadable" (a link as
// the link it was, nothing written where it leads) and a regular file takes its place, on the first save.
// A document the user saves where a folder stands, or a link into none, is refused with the reason, and
// the entry stays as it was.
TEST(AtomicFile, EveryEntryAtAProgramsPathIsSetAsideAndADocumentThereIsRefused) {
    enum class Route { Write, Settings, Document };
    for (const Route route : {Route::Write, Route::Settings, Route::Document})
        for (const EntryCase& entry : kEntries) {
            SCOPED_TRACE(std::string(scratchnodes::name(entry.entry)) +
                         (route == Route::Write      ? ", written whole"
                          : route == Route::Settings ? ", saved as settings"
                                                     : ", a document"));
            TestHome home;
            const QString path = home.filePath("Data/file");
            ASSERT_TRUE(QDir().mkpath(home.filePath("Data")));
            QString target;
            ASSERT_TRUE(scratchnodes::make(entry.entry, path, home.path(), &target));
            ASSERT_TRUE(scratchnodes::isAsMade(entry.entry, path, target, home.path()));
            QString error;
            bool saved = false;
            if (route == Route::Settings) {
                const auto settings = openIniSettings(path);
                ASSERT_NE(settings, nullptr);
                settings->setValue("key", "value");
                settings->sync();
                saved = settings->status() == QSettings::NoError;
            } else {
                saved = writeFileAtomically(path, "saved", &error,
                                            route == Route::Write ? NotRegularFile::SetAside
                                                                  : NotRegularFile::Refuse);
            }
            if (route == Route::Document) {
                if (!entry.documentRefused)
                    continue;
                EXPECT_FALSE(saved);
                EXPECT_FALSE(error.isEmpty());
                EXPECT_TRUE(scratchnodes::isAsMade(entry.entry, path, target, home.path()));
                EXPECT_FALSE(QFileInfo::exists(path + ".unreadable") ||
                             QFileInfo(path + ".unreadable").isSymLink());
                continue;
            }
            EXPECT_TRUE(saved) << error.toStdString();
            EXPECT_TRUE(scratchnodes::isRegularFile(path));
            if (route == Route::Write)
                EXPECT_EQ(readAll(path), QByteArray("saved"));
            else
                EXPECT_EQ(openIniSettings(path)->value("key").toString(), "value");
            EXPECT_TRUE(scratchnodes::isAsMade(entry.entry, path + ".unreadable", target, home.path()));
        }
}

TEST(SystemLog, WritesWholeLinesFromManyThreads) {
    std::vector<QString> lines;
    std::mutex mutex;
    SystemLog::setHookForTesting([&](const QString& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 5; ++i)
                SystemLog::writeError("AUGraphStart", -10000 - t);
        });
    for (auto& t : threads)
        t.join();
    SystemLog::writeFormat("%s %d", "value", 3);
    SystemLog::setHookForTesting({});
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_TRUE(lines.front().startsWith("AUGraphStart Error: -1000"));
    EXPECT_EQ(lines.back(), QStringLiteral("value 3"));
}
