#include "platform/AtomicFile.h"
#include "platform/StandardPaths.h"
#include "platform/SystemLog.h"

#include "FileSizeLimit.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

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
