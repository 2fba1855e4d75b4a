// The data folder the program holds as every writer meets it: whatever the data folder's path leads to
// after the folder is held, each of the program's writers writes into the folder held, makes its own folders
// there and never the data folder itself, and what it writes while that folder is gone moves, in order,
// into the folder held next.
#include "platform/DataFolder.h"
#include "platform/AtomicFile.h"
#include "platform/Journal.h"
#include "platform/RegularFile.h"
#include "platform/StandardPaths.h"
#include "platform/SystemLog.h"

#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <unistd.h>

using namespace platform;

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether anything at all stands at the path, a link that leads nowhere included.
bool standsAt(const QString& path) {
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

// A home whose data folder is a link to "Library A", the folder held, beside "Library B".
struct HeldDataFolder {
    TestHome home;
    QString data = StandardPaths::ombrelDataFolder();
    QString libraryA = home.filePath("Library A");
    QString libraryB = home.filePath("Library B");
    int descriptor = -1;

    HeldDataFolder() {
        Journal::setSharedSocketPathForTesting(home.filePath("no-journal.socket"));
        QDir().mkpath(libraryA);
        QDir().mkpath(libraryB);
        QFile::link(libraryA, data);
        hold(libraryA);
    }
    ~HeldDataFolder() {
        DataFolder::hold({}, {}, -1);
        if (descriptor >= 0)
            ::close(descriptor);
        Journal::setSharedSocketPathForTesting({});
    }
    // As the relock does once it has locked the folder.
    void hold(const QString& folder) {
        if (descriptor >= 0)
            ::close(descriptor);
        descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DataFolder::hold(data, folder, descriptor);
    }
    // The link at path pointed elsewhere at once, as ln -sfn does.
    static bool pointed(const QString& link, const QString& target) {
        const QString next = link + ".next";
        return QFile::link(target, next) &&
               ::rename(QFile::encodeName(next).constData(), QFile::encodeName(link).constData()) == 0;
    }
};

// The writers of the data folder's files, each by its path as given: what it writes there, and the entry
// it leaves (relative to the data folder) with its contents.
struct Writer {
    const char* name;
    std::function<bool(const QString& data)> write;
    const char* entry;
    QByteArray contents;
};

const Writer writers[] = {
    {"an as-run line",
     [](const QString& d) {
         return makeProgramFolder(d + "/Logs") &&
                appendToRegularFile(d + "/Logs/Log.txt", "line\n", 0664, true);
     },
     "Logs/Log.txt", "line\n"},
    {"a restart file in a folder of its own",
     [](const QString& d) { return writeFileAtomically(d + "/PlaybackPositions/P.plist", "position"); },
     "PlaybackPositions/P.plist", "position"},
    {"a waveform two folders deep",
     [](const QString& d) { return writeFileAtomically(d + "/Database/Waveforms/W.wfd", "waveform"); },
     "Database/Waveforms/W.wfd", "waveform"},
    {"a database written in parts",
     [](const QString& d) {
         const auto file = openFileForAtomicWrite(d + "/Database/Clips.xml");
         return file && file->write("clips") == 5 && file->commit();
     },
     "Database/Clips.xml", "clips"},
    {"a technical line",
     [](const QString&) {
         SystemLog::write("a technical line");
         return true;
     },
     "Technical Lines.txt",
     {}},
};

// What may happen to the data folder's path once the folder is held, leaving that folder where it is.
struct PathChange {
    const char* name;
    std::function<bool(HeldDataFolder&)> change;
};

const PathChange pathChanges[] = {
    {"the link pointed at another folder",
     [](HeldDataFolder& f) { return HeldDataFolder::pointed(f.data, f.libraryB); }},
    {"the link removed", [](HeldDataFolder& f) { return QFile::remove(f.data); }},
    {"the link made to lead nowhere",
     [](HeldDataFolder& f) { return HeldDataFolder::pointed(f.data, f.home.filePath("Nowhere")); }},
    {"the folder held renamed",
     [](HeldDataFolder& f) { return QDir().rename(f.libraryA, f.home.filePath("Library A Moved")); }},
    {"the home's folder holding the link re-pointed",
     [](HeldDataFolder& f) {
         // The data folder's path through a link to a folder holding a link to the other library.
         const QString elsewhere = f.home.filePath("Other Home");
         QDir().mkpath(elsewhere);
         return QFile::link(f.libraryB, elsewhere + "/Velmoria Ombrel Data") && QFile::remove(f.data) &&
                QFile::link(elsewhere + "/Velmoria Ombrel Data", f.data);
     }},
};

} // namespace

// Every writer, after every change of the path once the folder is held, writes into the folder held: never
// into the folder the path leads to now, and never making anything at the path.
TEST(DataFolder, EveryWriterWritesIntoTheFolderHeldWhateverThePathLeadsTo) {
    for (const PathChange& change : pathChanges)
        for (const Writer& writer : writers) {
            SCOPED_TRACE(std::string(change.name) + ", " + writer.name);
            HeldDataFolder folder;
            ASSERT_TRUE(change.change(folder));
            const QString held = QFileInfo::exists(folder.libraryA) ? folder.libraryA
                                                                    : folder.home.filePath("Library A Moved");
            const bool ledSomewhere = standsAt(folder.data);
            ASSERT_TRUE(writer.write(folder.data));
            const QString written = QDir(held).filePath(writer.entry);
            EXPECT_TRUE(QFileInfo(written).isFile()) << written.toStdString();
            if (!writer.contents.isEmpty())
                EXPECT_EQ(readAll(written), writer.contents);
            EXPECT_FALSE(standsAt(QDir(folder.libraryB).filePath(writer.entry))) << "written by the path";
            EXPECT_EQ(standsAt(folder.data), ledSomewhere) << "the writer made the data folder";
            // Read back as written, by the same path.
            if (!writer.contents.isEmpty())
                EXPECT_EQ(readRegularFile(folder.data + "/" + writer.entry, 1 << 20).value_or(QByteArray()),
                          writer.contents);
        }
}

// The folder held removed while the program writes: nothing is made at its path or at the data folder's,
// what is written meanwhile is kept, and once a folder is held again it moves in, before what is written
// after; a file written in parts across the change lands there too.
TEST(DataFolder, WhatIsWrittenWhileTheFolderHeldIsGoneMovesIntoTheNextInOrder) {
    HeldDataFolder folder;
    const QString log = folder.data + "/Logs/Log.txt";
    const auto line = [&](int n) {
        return makeProgramFolder(folder.data + "/Logs") &&
               appendToRegularFile(log, QByteArray::number(n) + "\n", 0664, true);
    };
    ASSERT_TRUE(line(1));
    ASSERT_TRUE(writeFileAtomically(folder.data + "/PlaybackPositions/P.plist", "before"));
    ASSERT_TRUE(QDir(folder.libraryA).removeRecursively());
    ASSERT_TRUE(QFile::remove(folder.data));

    for (int n = 2; n <= 4; ++n)
        ASSERT_TRUE(line(n));
    ASSERT_TRUE(writeFileAtomically(folder.data + "/PlaybackPositions/P.plist", "while gone"));
    ASSERT_TRUE(writeFileAtomically(folder.data + "/Database/Waveforms/W.wfd", "waveform"));
    SystemLog::write("a technical line while gone");
    auto inParts = openFileForAtomicWrite(folder.data + "/Database/Clips.xml");
    ASSERT_TRUE(inParts);
    ASSERT_EQ(inParts->write("clips"), 5);
    EXPECT_TRUE(DataFolder::isKeeping());
    const QString kept = DataFolder::keepingFolder();
    EXPECT_FALSE(standsAt(folder.data)) << "a writer made the data folder";
    EXPECT_FALSE(standsAt(folder.libraryA)) << "a writer made the folder held again";

    // The relock holds the folder the link leads to again.
    ASSERT_TRUE(QFile::link(folder.libraryB, folder.data));
    folder.hold(folder.libraryB);
    EXPECT_FALSE(DataFolder::isKeeping());
    ASSERT_TRUE(line(5));
    EXPECT_EQ(readAll(folder.libraryB + "/Logs/Log.txt"), QByteArray("2\n3\n4\n5\n"));
    EXPECT_EQ(readAll(folder.libraryB + "/PlaybackPositions/P.plist"), QByteArray("while gone"));
    EXPECT_EQ(readAll(folder.libraryB + "/Database/Waveforms/W.wfd"), QByteArray("waveform"));
    EXPECT_TRUE(readAll(folder.libraryB + "/Technical Lines.txt").contains("a technical line while gone"));
    ASSERT_TRUE(inParts->commit());
    inParts.reset();
    EXPECT_EQ(readAll(folder.libraryB + "/Database/Clips.xml"), QByteArray("clips"));
    EXPECT_FALSE(standsAt(kept)) << "the holding folder is left behind";
    EXPECT_FALSE(standsAt(folder.libraryA));
}
