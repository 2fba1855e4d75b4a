#include "platform/AtomicFile.h"
#include "platform/Journal.h"
#include "platform/RegularFile.h"
#include "platform/StandardPaths.h"
#include "platform/SystemLog.h"

#include "FileSizeLimit.h"
#include "ScratchNodes.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
    // The disk "fills up" during the write, of a large file or of one the size of a waveform or a page
    // (which a buffered write committed cut short).
    for (const qsizetype size : {100000, 300}) {
        {
            FileSizeLimit full(64);
            EXPECT_FALSE(writeFileAtomically(path, QByteArray(size, 'x'), &error)) << size;
        }
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(readAll(path), QByteArray("old contents")) << size;
        EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporaries left";
    }

    // A file stands where the program's folder belongs: it is kept aside, and the folder made.
    EXPECT_TRUE(writeFileAtomically(home.filePath("keep.txt/inner"), "x", &error)) << error.toStdString();
    EXPECT_EQ(readAll(path + ".unreadable"), QByteArray("old contents"));
    EXPECT_EQ(readAll(home.filePath("keep.txt/inner")), QByteArray("x"));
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

namespace {

// What can stand where one of the program's folders belongs, and whether the program keeps it as its folder.
enum class FolderPlace {
    File,
    Folder,
    LinkToFolder,
    LinkToFile,
    LinkLoop,
    DanglingLink,
    Fifo,
    Device,
    Socket,
    LinkToFifo,
    UnreadableFolder,
    UnwritableFolder
};
struct FolderPlaceCase {
    FolderPlace place;
    const char* name;
    bool kept;
};
constexpr FolderPlaceCase kFolderPlaces[] = {
    {FolderPlace::File, "a file", false},
    {FolderPlace::Folder, "a folder", true},
    {FolderPlace::LinkToFolder, "a link to a folder", true},
    {FolderPlace::LinkToFile, "a link to a file", false},
    {FolderPlace::LinkLoop, "a link loop", false},
    {FolderPlace::DanglingLink, "a link that leads nowhere", false},
    {FolderPlace::Fifo, "a FIFO", false},
    {FolderPlace::Device, "a character device", false},
    {FolderPlace::Socket, "a socket", false},
    {FolderPlace::LinkToFifo, "a link to a FIFO", false},
    {FolderPlace::UnreadableFolder, "a folder of mode 0300", true},
    {FolderPlace::UnwritableFolder, "a folder of mode 0500", true},
};

// Makes the entry at path (what a link leads to goes in scratch); empty, or why it cannot be made here.
std::string makeFolderPlace(FolderPlace place, const QString& path, const QString& scratch) {
    const auto kept = [](const QString& file) {
        QFile out(file);
        return out.open(QIODevice::WriteOnly) && out.write("kept") == 4;
    };
    const auto folderWithMode = [&](mode_t mode) {
        return QDir().mkpath(path) && kept(path + "/inside") &&
                       ::chmod(QFile::encodeName(path).constData(), mode) == 0
                   ? std::string()
                   : std::string("cannot make the folder");
    };
    const auto ok = [](bool made) { return made ? std::string() : std::string("cannot make it"); };
    switch (place) {
    case FolderPlace::File:
        return ok(kept(path));
    case FolderPlace::Folder:
        return folderWithMode(0755);
    case FolderPlace::LinkToFolder:
        return ok(QDir().mkpath(scratch + "/folder") && kept(scratch + "/folder/inside") &&
                  QFile::link(scratch + "/folder", path));
    case FolderPlace::LinkToFile:
        return ok(kept(scratch + "/file") && QFile::link(scratch + "/file", path));
    case FolderPlace::LinkLoop:
        return ok(QFile::link(scratch + "/loop", path) && QFile::link(path, scratch + "/loop"));
    case FolderPlace::DanglingLink:
        return ok(QFile::link(scratch + "/missing/folder", path));
    case FolderPlace::Fifo:
        return scratchnodes::make(scratchnodes::Kind::Fifo, path);
    case FolderPlace::Device:
        return scratchnodes::make(scratchnodes::Kind::CharacterDevice, path);
    case FolderPlace::Socket:
        return scratchnodes::make(scratchnodes::Kind::Socket, path);
    case FolderPlace::LinkToFifo: {
        const std::string why = scratchnodes::make(scratchnodes::Kind::Fifo, scratch + "/fifo");
        return !why.empty() ? why : ok(QFile::link(scratch + "/fifo", path));
    }
    case FolderPlace::UnreadableFolder:
        return folderWithMode(0300);
    case FolderPlace::UnwritableFolder:
        return folderWithMode(0500);
    }
    return "unknown";
}

// Whether the entry made at `made` is still as it was made, and nothing was put where a link leads.
bool isFolderPlaceAsMade(FolderPlace place, const QString& made, const QString& scratch) {
    struct stat entry {};
    if (::lstat(QFile::encodeName(made).constData(), &entry) != 0)
        return false;
    // A folder kept as the program's holds what it held, beside what the program saved in it.
    const auto holdsWhatItHeld = [](const QString& folder) { return readAll(folder + "/inside") == "kept"; };
    switch (place) {
    case FolderPlace::File:
        return S_ISREG(entry.st_mode) && readAll(made) == "kept";
    case FolderPlace::Folder:
        return S_ISDIR(entry.st_mode) && holdsWhatItHeld(made);
    case FolderPlace::LinkToFolder:
        return scratchnodes::linkTarget(made) == scratch + "/folder" && holdsWhatItHeld(scratch + "/folder");
    case FolderPlace::LinkToFile:
        return scratchnodes::linkTarget(made) == scratch + "/file" && readAll(scratch + "/file") == "kept";
    case FolderPlace::LinkLoop:
        return scratchnodes::linkTarget(made) == scratch + "/loop";
    case FolderPlace::DanglingLink:
        return scratchnodes::linkTarget(made) == scratch + "/missing/folder" &&
               !QFileInfo::exists(scratch + "/missing");
    case FolderPlace::Fifo:
        return scratchnodes::isUnchanged(scratchnodes::Kind::Fifo, made);
    case FolderPlace::Device:
        return scratchnodes::isUnchanged(scratchnodes::Kind::CharacterDevice, made);
    case FolderPlace::Socket:
        return scratchnodes::isUnchanged(scratchnodes::Kind::Socket, made);
    case FolderPlace::LinkToFifo:
        return scratchnodes::linkTarget(made) == scratch + "/fifo" &&
               scratchnodes::isUnchanged(scratchnodes::Kind::Fifo, scratch + "/fifo");
    case FolderPlace::UnreadableFolder:
        return S_ISDIR(entry.st_mode) && (entry.st_mode & 0777) == 0300;
    case FolderPlace::UnwritableFolder:
        return S_ISDIR(entry.st_mode) && (entry.st_mode & 0777) == 0500;
    }
    return false;
}

// Every entry kind where a program folder belongs, and where the folder above a missing one belongs, met
// by each way the program makes its folders (the folder itself, a file saved whole into it, settings
// saved into it): each entry that is no folder is kept whole as "<name>.unreadable" and the folder made,
// and the save goes through; a folder, or a link to one, is kept as the program's folder, and one the user
// cannot read or write gives a reason instead of a save that never comes. Failures, one a line.
std::vector<std::string> programFolderFailures(bool privileged) {
    std::vector<std::string> failures;
    const auto check = [&failures](bool holds, const std::string& what) {
        if (!holds)
            failures.push_back(what);
    };
    enum class Route { Folder, Write, Settings };
    for (const Route route : {Route::Folder, Route::Write, Route::Settings})
        for (const bool above : {false, true})
            for (const FolderPlaceCase& place : kFolderPlaces) {
                const std::string name = std::string(place.name) +
                                         (above ? " where the folder above belongs" : "") +
                                         (route == Route::Folder  ? ", folder made"
                                          : route == Route::Write ? ", file saved"
                                                                  : ", settings");
                TestHome home;
                const QString scratch = home.filePath("elsewhere");
                QDir().mkpath(scratch);
                const QString entry = home.filePath("Data/Database");
                const QString folder = above ? entry + "/Waveforms" : entry;
                QDir().mkpath(home.filePath("Data"));
                if (const std::string why = makeFolderPlace(place.place, entry, scratch); !why.empty()) {
                    std::cout << "[  SKIPPED ] " << name << ": " << why << "\n";
                    continue;
                }
                // Only an unprivileged user meets a folder's rights: a folder of 0300 takes new files and
                // folders, one of 0500 none.
                const bool refused = !privileged && place.place == FolderPlace::UnwritableFolder &&
                                     (route != Route::Folder || above);
                QString error;
                bool done = false;
                if (route == Route::Folder) {
                    done = makeProgramFolder(folder, &error);
                } else if (route == Route::Write) {
                    done = writeFileAtomically(folder + "/file", "saved", &error);
                    check(!done || readAll(folder + "/file") == "saved", name + ": the file reads back");
                } else if (const auto settings = openIniSettings(folder + "/settings.ini")) {
                    settings->setValue("key", "value");
                    settings->sync();
                    done = settings->status() == QSettings::NoError;
                }
                check(done != refused,
                      name + (done ? ": done, where it cannot be" : ": not done: " + error.toStdString()));
                if (!done && route != Route::Settings)
                    check(!error.isEmpty(), name + ": no reason given");
                if (place.kept) {
                    check(isFolderPlaceAsMade(place.place, entry, scratch),
                          name + ": the folder is not kept");
                    check(!QFileInfo::exists(entry + ".unreadable"), name + ": a folder set aside");
                } else {
                    check(isFolderPlaceAsMade(place.place, entry + ".unreadable", scratch),
                          name + ": not kept whole as .unreadable");
                    struct stat made {};
                    check(::lstat(QFile::encodeName(folder).constData(), &made) == 0 && S_ISDIR(made.st_mode),
                          name + ": no folder made");
                }
                ::chmod(QFile::encodeName(entry).constData(), 0755);
            }
    return failures;
}

} // namespace

TEST(AtomicFile, WhateverStandsWhereAProgramFolderBelongsIsSetAsideAndTheFolderMade) {
    for (const std::string& failure : programFolderFailures(::geteuid() == 0))
        ADD_FAILURE() << failure;
}

// The same as a user of no rights of their own, in a process of its own.
TEST(AtomicFile, WhateverStandsWhereAProgramFolderBelongsIsSetAsideForAnUnprivilegedUserToo) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the suite runs unprivileged already";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QTemporaryDir base(QStringLiteral("/tmp/ombrel-unprivileged-XXXXXX"));
            ::chmod(QFile::encodeName(base.path()).constData(), 0777);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                std::_Exit(2);
            pointHomeAt(base.path());
            const std::vector<std::string> failures = programFolderFailures(false);
            for (const std::string& failure : failures)
                std::fprintf(stderr, "%s\n", failure.c_str());
            std::_Exit(failures.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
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

namespace {

// The lines the journal did not take, of every writer and file: each whole, and each writer's in order.
struct KeptLines {
    // Per writer, the numbers of its lines in the order they are kept (older file first).
    std::map<int, std::vector<int>> numbers;
    int torn = 0;
};

KeptLines keptLines(const QStringList& files) {
    KeptLines kept;
    const QRegularExpression line(
        QStringLiteral("^\\S+ \\S+ velmoria-ombrel\\[\\d+\\] writer (\\d+) line (\\d+) x+$"));
    for (const QString& file : files)
        for (const QByteArray& text : readAll(file).split('\n')) {
            if (text.isEmpty())
                continue;
            const QRegularExpressionMatch match = line.match(QString::fromUtf8(text));
            if (!match.hasMatch()) {
                ++kept.torn;
                continue;
            }
            kept.numbers[match.captured(1).toInt()].push_back(match.captured(2).toInt());
        }
    return kept;
}

} // namespace

// The program's own line files stay within their bound with several programs writing at once, whatever
// stands where either belongs: each rotation moves a full file to the older one's place, so that what is
// kept of each writer is its latest lines, whole, in order, with none missing between them.
TEST(SystemLog, TheLineFilesKeepTheirBoundAndTheLatestLinesOfEveryWriter) {
    TestHome home;
    Journal::setSharedSocketPathForTesting(home.filePath("no-journal.socket"));
    const QString data = StandardPaths::ombrelDataFolder();
    const QStringList files = SystemLog::lineFiles(data);
    const QString filler(200, QLatin1Char('x'));
    const qint64 lineBytes = 300;
    struct Case {
        const char* name;
        int writers;
        // Made before the writers start.
        std::function<bool()> before;
    };
    const Case cases[] = {
        {"two programs", 2, [] { return true; }},
        {"four programs", 4, [] { return true; }},
        {"a folder where the older file belongs", 2, [&] { return QDir().mkpath(files.first()); }},
        {"a folder where the file belongs", 2, [&] { return QDir().mkpath(files.last()); }},
        {"a link where the older file belongs", 1,
         [&] { return QFile::link(home.filePath("elsewhere"), files.first()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(data).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(data));
        ASSERT_TRUE(c.before());
        // Each writer writes twice the bound, so that the files rotate several times under them all.
        const int lines = int(2 * SystemLog::LineFileBytes / lineBytes);
        // All start together, once the last is made.
        int start[2];
        ASSERT_EQ(::pipe(start), 0);
        std::vector<pid_t> writers;
        for (int w = 0; w < c.writers; ++w) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(start[1]);
                char byte;
                while (::read(start[0], &byte, 1) > 0) {
                }
                // The lines go to stderr too.
                ::dup2(::open("/dev/null", O_WRONLY), STDERR_FILENO);
                for (int i = 0; i < lines; ++i)
                    SystemLog::write(QStringLiteral("writer %1 line %2 ").arg(w).arg(i) + filler);
                std::_Exit(0);
            }
            writers.push_back(child);
        }
        ::close(start[0]);
        ::close(start[1]);
        for (const pid_t writer : writers) {
            int status = 0;
            ASSERT_EQ(::waitpid(writer, &status, 0), writer);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        for (const QString& file : files) {
            EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
            EXPECT_LE(QFileInfo(file).size(), SystemLog::LineFileBytes + lineBytes) << file.toStdString();
        }
        // The older file is one that was full.
        EXPECT_GE(QFileInfo(files.first()).size(), SystemLog::LineFileBytes);
        const KeptLines kept = keptLines(files);
        EXPECT_EQ(kept.torn, 0);
        EXPECT_FALSE(kept.numbers.empty());
        for (const auto& [writer, numbers] : kept.numbers) {
            EXPECT_EQ(numbers.back(), lines - 1) << "writer " << writer << ": its last line is not kept";
            for (size_t i = 1; i < numbers.size(); ++i)
                if (numbers[i] != numbers[i - 1] + 1) {
                    ADD_FAILURE() << "writer " << writer << ": line " << numbers[i - 1] << " is followed by "
                                  << numbers[i];
                    break;
                }
        }
        QStringList perWriter;
        for (const auto& [writer, numbers] : kept.numbers)
            perWriter << QStringLiteral("writer %1: lines %2-%3")
                             .arg(writer)
                             .arg(numbers.front())
                             .arg(numbers.back());
        std::printf("%s: %lld + %lld bytes kept (%s of %d lines each)\n", c.name,
                    qint64(QFileInfo(files.first()).size()), qint64(QFileInfo(files.last()).size()),
                    qPrintable(perWriter.join(", ")), lines);
    }
    Journal::setSharedSocketPathForTesting({});
}
