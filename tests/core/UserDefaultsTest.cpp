/*
 * Runs the preference store against real property-list files in a temporary home. A TestHome has
 * to exist before the store, since the file's path follows from HOME; installShared then makes a
 * store in which values from the file replace the registered defaults. Setters change memory and
 * post a notification, and only synchronize or close writes the file. The tests look at the result
 * from several sides: the getters, the file read back, the notifications and the captured
 * system-log lines.
 */
#include "core/UserDefaults.h"

#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/ShutdownWatcher.h"
#include "platform/SystemLog.h"

#include "FileSizeLimit.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using platform::PropertyList;

namespace {

// A file that cannot be opened reads as empty, so tests that care whether a file exists ask
// QFile::exists.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Collects the system-log lines written while alive.
struct LogCapture {
    std::mutex mutex;
    QStringList lines;
    LogCapture() {
        platform::SystemLog::setHookForTesting([this](const QString& line) {
            std::lock_guard lock(mutex);
            lines << line;
        });
    }
    // The hook holds a pointer to this object, so it must be gone before the list and the mutex
    // are.
    ~LogCapture() { platform::SystemLog::setHookForTesting({}); }
};

} // namespace

TEST(UserDefaults, WithNoFileEveryRegisteredDefaultReadsBackWithItsKind) {
    TestHome home;
    UserDefaults& defaults = UserDefaults::installShared();
    // The store just installed is the one that the rest of the program gets from
    // sharedUserDefaults.
    EXPECT_EQ(&UserDefaults::sharedUserDefaults(), &defaults);
    EXPECT_EQ(defaults.preferencesFilePath(),
              home.path() + "/.config/com.quintarmedia.VelmoriaOmbrelPrefs.plist");

    struct Case {
        const char* key;
        QVariant expected;
    };
    const Case cases[] = {
        {"chain", true},
        {"autoChain", true},
        {"loop", false},
        {"fadeOthers", true},
        {"showPlaylistElasped", false},
        {"autoOutLevel", -14.4249},
        {"autoInLevel", -20.0},
        {"playlistFadeDuration", 30.0},
        {"presetFadeDuration", 5.0},
        {"duckingLevel", 0.5},
        {"startUpAction", QString("Create New Playlist")},
        {"playlistFadeOutMode", QString("Auto")},
        {"scheduleDateTimeFormat", QString("%d/%m  %H:%M:%S (%a)")},
        {"mainOutputDevice", QString("Built-in Output")},
        {"GantrixSerialNumber", QString("")},
        {"Path Prefix", home.path()},
        {"As Run Logs Folder Path", home.path() + "/Velmoria Ombrel Data/Logs"},
    };
    for (const Case& c : cases) {
        const QVariant value = defaults.objectForKey(c.key);
        // The kind is compared on its own because QVariant finds numbers of different types equal:
        // an integer 30 would pass for 30.0 in the next check.
        EXPECT_EQ(value.typeId(), c.expected.typeId()) << c.key;
        EXPECT_EQ(value, c.expected) << c.key;
    }
    EXPECT_TRUE(defaults.boolForKey("chain"));
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("autoOutLevel"), -14.4249);

    // One dictionary serves as the expected default of the banks, the playback control and the
    // last preset button. The bank keys are numbered with two digits, from 00 to 11.
    const QVariantMap midiSetting{{"MIDINote", 0}, {"MIDIChannel", 0}, {"MIDISourceName", ""}};
    for (int bank = 0; bank < 12; ++bank)
        EXPECT_EQ(
            defaults.objectForKey(QString::asprintf("QPVPreferenceTabView%02dMIDISetting", bank)).toMap(),
            midiSetting);
    EXPECT_EQ(defaults.objectForKey("MIDIPlaylisTPlaybackControlStop").toMap(), midiSetting);
    const QVariantList buttons = defaults.arrayForKey("MIDIPresetButtons");
    // This is an ASSERT because last() below must not be called on an empty list.
    ASSERT_EQ(buttons.size(), 287);
    EXPECT_EQ(buttons.last().toMap(), midiSetting);
    // 36 scalar keys ("fadeOthers" twice), 12 banks, 7 playback controls, the buttons.
    EXPECT_EQ(UserDefaults::registeredDefaults().size(), 35 + 12 + 7 + 1);
    EXPECT_FALSE(QFile::exists(defaults.preferencesFilePath())) << "nothing is written until a save";
}

TEST(UserDefaults, FileValuesReplaceRegisteredOnesWholeAndSavesHoldEveryKey) {
    TestHome home;
    const QVariantList three{QVariantMap{{"MIDINote", 1}}, QVariantMap{{"MIDINote", 2}},
                             QVariantMap{{"MIDINote", 3}}};
    // The file is written before installShared, which reads it. Each value differs from its
    // registered default: "loop" is false there, the buttons number 287 and a bank's dictionary
    // has three entries.
    ASSERT_TRUE(PropertyList::writeFile(
        UserDefaults::defaultPreferencesFilePath(),
        QVariantMap{{"loop", true},
                    {"MIDIPresetButtons", three},
                    {"QPVPreferenceTabView03MIDISetting", QVariantMap{{"MIDINote", 9}}},
                    {"configuredOutputs", QVariantList{"x"}}}));
    UserDefaults& defaults = UserDefaults::installShared();
    EXPECT_TRUE(defaults.boolForKey("loop"));
    EXPECT_EQ(defaults.arrayForKey("MIDIPresetButtons").size(), 3);
    // A merge would leave "MIDIChannel" and "MIDISourceName" from the registered dictionary next
    // to the note 9.
    EXPECT_EQ(defaults.objectForKey("QPVPreferenceTabView03MIDISetting").toMap(),
              (QVariantMap{{"MIDINote", 9}}))
        << "not merged with the registered dictionary";
    ASSERT_TRUE(defaults.synchronize());

    const QVariantMap saved = PropertyList::readFile(defaults.preferencesFilePath()).toMap();
    // A save writes the registered defaults too, even those that neither the file nor a setter
    // ever touched.
    for (const QString& key : UserDefaults::registeredDefaults().keys())
        EXPECT_TRUE(saved.contains(key)) << key.toStdString();
    // The flag has to come back as a boolean and not as the number 1.
    EXPECT_EQ(saved.value("loop").typeId(), QMetaType::Bool);
    EXPECT_EQ(saved.value("MIDIPresetButtons").toList().size(), 3);
    EXPECT_EQ(saved.value("configuredOutputs").toList(), QVariantList{"x"});
}

TEST(UserDefaults, EverySetterPostsExactlyOneNotificationWithTheStore) {
    TestHome home;
    // A store of the test's own, not the shared one, so the defaults are registered by hand.
    // Without them "chain" would have no value for the first setter to leave unchanged.
    UserDefaults defaults;
    defaults.registerDefaults(UserDefaults::registeredDefaults());
    int count = 0;
    platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
        UserDefaults::DidChangeNotification, nullptr, [&](const platform::Notification& n) {
            EXPECT_EQ(n.sender, &defaults);
            EXPECT_EQ(n.object.value<UserDefaults*>(), &defaults);
            EXPECT_TRUE(n.userInfo.isEmpty());
            ++count;
        });
    // The order matters for the last entry: it sets "chain" to an invalid QVariant, which removes
    // the key, and the checks after the loop rely on that.
    const std::vector<std::function<void()>> setters = {
        [&] { defaults.setBool(true, "chain"); }, // unchanged value: still posts
        [&] { defaults.setInt(3, "k"); },         [&] { defaults.setInteger(1LL << 40, "k"); },
        [&] { defaults.setFloat(1.5f, "k"); },    [&] { defaults.setDouble(2.5, "k"); },
        [&] { defaults.setArray({1, 2}, "k"); },  [&] { defaults.setData("abc", "k"); },
        [&] { defaults.setString("s", "k"); },    [&] { defaults.setObject(QVariantMap{{"a", 1}}, "k"); },
        [&] { defaults.setValue(5, "k"); },       [&] { defaults.setValue(QVariant(), "chain"); },
    };
    for (size_t i = 0; i < setters.size(); ++i) {
        // Counting afresh for each setter keeps a missing post of one from being hidden by a
        // double post of another.
        count = 0;
        setters[i]();
        EXPECT_EQ(count, 1) << "setter " << i;
    }
    // Removing a key also removes its registered default: "chain" was registered as true and now
    // reads as false.
    EXPECT_FALSE(defaults.containsKey("chain"));
    EXPECT_FALSE(defaults.boolForKey("chain"));
}

TEST(UserDefaults, GettersCheckKinds) {
    TestHome home;
    UserDefaults defaults;
    defaults.setString("text", "string");
    defaults.setInt(5, "number");
    defaults.setDouble(2.7, "real");
    defaults.setDouble(-2.7, "negative");
    defaults.setArray({1}, "array");
    defaults.setData("bytes", "data");

    // A value of another kind is not wrapped or converted: a string asked for as an array gives an
    // empty list, and asked for as data gives a null one.
    EXPECT_TRUE(defaults.arrayForKey("string").isEmpty());
    EXPECT_TRUE(defaults.dataForKey("string").isNull());
    EXPECT_EQ(defaults.arrayForKey("array"), QVariantList{1});
    EXPECT_EQ(defaults.dataForKey("data"), QByteArray("bytes"));
    // Numbers do convert to text, while an array asked for as a string gives a null string.
    EXPECT_EQ(defaults.stringForKey("number"), QStringLiteral("5"));
    EXPECT_EQ(defaults.objectForKey("number").typeId(), QMetaType::Int);
    EXPECT_EQ(defaults.objectForKey("array"), QVariant(QVariantList{1}));
    EXPECT_TRUE(defaults.stringForKey("array").isNull());
    // Typed getters: the wrong kind or a missing key gives NO/0; reals truncate.
    EXPECT_FALSE(defaults.boolForKey("string"));
    EXPECT_EQ(defaults.intForKey("string"), 0);
    EXPECT_EQ(defaults.doubleForKey("missing"), 0.0);
    EXPECT_EQ(defaults.intForKey("real"), 2);
    // Truncation goes towards zero: -2.7 gives -2, where rounding down would give -3.
    EXPECT_EQ(defaults.integerForKey("negative"), -2);
    EXPECT_TRUE(defaults.boolForKey("real"));
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("number"), 5.0);
}

TEST(UserDefaults, SaveAndReloadKeepKindsAndValuesStayInMemoryUntilSaved) {
    TestHome home;
    UserDefaults& defaults = UserDefaults::installShared();
    // The values are picked for what a file could lose: 1LL << 50 does not fit in 32 bits, 3.0
    // could come back as an integer, and 0.25 is exact as a float, so it can be compared with the
    // double without a tolerance.
    defaults.setInt(7, "int");
    defaults.setInteger(-(1LL << 50), "integer");
    defaults.setDouble(3.0, "wholeReal");
    defaults.setFloat(0.25f, "float");
    defaults.setBool(false, "chain");
    EXPECT_FALSE(QFile::exists(defaults.preferencesFilePath()));
    ASSERT_TRUE(defaults.synchronize());
    defaults.setBool(true, "loop"); // not saved

    UserDefaults& reloaded = UserDefaults::installShared();
    // Each installShared makes a new store and leaves the earlier one alive, so references to it
    // stay valid.
    ASSERT_NE(&reloaded, &defaults);
    const struct {
        const char* key;
        int kind;
        QVariant value;
    } cases[] = {
        {"int", QMetaType::LongLong, 7LL},     {"integer", QMetaType::LongLong, -(1LL << 50)},
        {"wholeReal", QMetaType::Double, 3.0}, {"float", QMetaType::Double, 0.25},
        {"chain", QMetaType::Bool, false},     {"loop", QMetaType::Bool, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reloaded.objectForKey(c.key).typeId(), c.kind) << c.key;
        EXPECT_EQ(reloaded.objectForKey(c.key), c.value) << c.key;
    }
    // The earlier store is still alive and readable.
    EXPECT_TRUE(defaults.boolForKey("loop"));
}

TEST(UserDefaults, AFailedWriteKeepsTheOldFileAndSaysSo) {
    TestHome home;
    UserDefaults& defaults = UserDefaults::installShared();
    // This first save gives a complete file to compare with, and its length sets the limit below.
    ASSERT_TRUE(defaults.synchronize());
    const QByteArray before = readAll(defaults.preferencesFilePath());
    LogCapture log;
    defaults.setBool(true, "loop");
    {
        // The new content is about as long as the old, so half that length cannot hold it and the
        // write fails midway. The block ends the limit's life before the second failure, which
        // must come from the value alone.
        FileSizeLimit full(before.size() / 2);
        EXPECT_FALSE(defaults.synchronize());
    }
    EXPECT_EQ(readAll(defaults.preferencesFilePath()), before);
    // A value with no property-list form: nothing is written either.
    defaults.setObject(QVariant::fromValue(&defaults), "notAPropertyListValue");
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_EQ(readAll(defaults.preferencesFilePath()), before);
    // Two failed saves, one log line for each.
    EXPECT_EQ(log.lines.size(), 2) << log.lines.join("\n").toStdString();
}

TEST(UserDefaults, AnUnreadableFileIsMovedAsideBeforeTheNextSave) {
    TestHome home;
    const QString path = UserDefaults::defaultPreferencesFilePath();
    // Two ways to be unusable: XML that breaks off inside a key, and a well-formed list whose root
    // is an array where a dictionary is needed.
    for (const QByteArray& damaged : {QByteArray("<?xml version=\"1.0\"?><plist><dict><key>loop"),
                                      PropertyList::write(QVariantList{1, 2})}) {
        // Each round starts with an empty folder, so that a file moved aside in the first round
        // cannot satisfy the checks of the second.
        QDir(home.filePath(".config")).removeRecursively();
        QDir().mkpath(home.filePath(".config"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
        file.close();

        // Made before the store, because the line about the unreadable file is logged while
        // installShared reads it.
        LogCapture log;
        UserDefaults& defaults = UserDefaults::installShared();
        EXPECT_TRUE(defaults.boolForKey("chain")) << "registered defaults are used";
        EXPECT_EQ(log.lines.size(), 1);
        ASSERT_TRUE(defaults.synchronize());
        // The damaged bytes survive under the new name, so a user's settings can still be
        // recovered by hand after the defaults are saved.
        EXPECT_EQ(readAll(path + ".unreadable"), damaged);
        EXPECT_EQ(PropertyList::readFile(path).toMap().value("chain"), QVariant(true));
        // By now the file is a good one written by the store itself; a second save that still took
        // it for damaged would move it to ".unreadable.1".
        ASSERT_TRUE(defaults.synchronize());
        EXPECT_FALSE(QFile::exists(path + ".unreadable.1")) << "moved aside once only";
    }
}

// A SIGTERM while a very large preferences file is read at launch (100 MB of entities, most of a second to
// read) ends the reading at once, and the defaults the program then ends with are never saved over the file.
TEST(UserDefaults, ASigtermWhileTheFileIsReadEndsTheReadingAndKeepsTheFile) {
    // In this style the child process runs the binary again and repeats the test up to
    // EXPECT_EXIT, so it starts without threads left over from the parent, and makes a home and a
    // large file of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestHome home;
    const QString path = UserDefaults::defaultPreferencesFilePath();
    QDir().mkpath(QFileInfo(path).path());
    // "loop" stands after the long string, so it becomes true only if the reading reaches the end.
    // Each "&amp;" is 5 bytes, and 20 million of them make the 100 MB.
    const QByteArray large = "<plist version=\"1.0\"><dict><key>note</key><string>" +
                             QByteArray("&amp;").repeated(20'000'000) +
                             "</string><key>loop</key><true/></dict></plist>";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(large), large.size());
    file.close();
    // The child must catch SIGTERM before the thread raises it, or the signal would end the
    // process. It exits with 0 only if the reading stopped within 0.3 s of the signal, the save
    // was refused and "loop" kept its default. A reading that finished before the signal gives a
    // negative time, but then "loop" is true and the child exits with 1. Its standard error must
    // also contain "Preferences not read".
    EXPECT_EXIT(
        {
            platform::ShutdownWatcher::catchSignalsEarly();
            using Clock = std::chrono::steady_clock;
            std::atomic<Clock::rep> raised{0};
            std::thread signal([&raised] {
                // The delay lets the main thread get into the file before the signal comes.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                // The time is taken before the signal is raised, so that the time spent handling
                // it counts too. It is kept as a plain count because it crosses threads in an
                // atomic.
                raised = Clock::now().time_since_epoch().count();
                std::raise(SIGTERM);
            });
            UserDefaults& defaults = UserDefaults::installShared();
            const Clock::time_point read = Clock::now();
            signal.join();
            const double afterSignal =
                std::chrono::duration<double>(read - Clock::time_point(Clock::duration(raised.load())))
                    .count();
            const bool saved = defaults.synchronize();
            std::fprintf(stderr, "read for %.3f s after the signal, %s\n", afterSignal,
                         saved ? "saved" : "not saved");
            const int status = afterSignal < 0.3 && !saved && !defaults.boolForKey("loop") ? 0 : 1;
            QDir(home.path()).removeRecursively(); // this child's own copy of the large file
            std::_Exit(status);
        },
        ::testing::ExitedWithCode(0), "Preferences not read");
    EXPECT_TRUE(readAll(path) == large) << "the file is as it was";
    EXPECT_FALSE(QFile::exists(path + ".unreadable"));
}

TEST(UserDefaults, CloseWritesAndLateReadersStillWork) {
    TestHome home;
    UserDefaults& defaults = UserDefaults::installShared();
    defaults.setBool(true, "loop");
    // No synchronize comes before this: close itself has to save the changed value.
    defaults.close();
    EXPECT_TRUE(defaults.isClosed());
    EXPECT_EQ(PropertyList::readFile(defaults.preferencesFilePath()).toMap().value("loop"), QVariant(true));
    // After close the getters still answer, from the set values and from the registered defaults
    // alike.
    EXPECT_TRUE(defaults.boolForKey("loop"));
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("autoOutLevel"), -14.4249);
    const QByteArray written = readAll(defaults.preferencesFilePath());
    // A change after close may be made but does not reach the file, even through an explicit
    // synchronize: the bytes stay as close left them.
    defaults.setBool(false, "loop");
    defaults.synchronize();
    EXPECT_EQ(readAll(defaults.preferencesFilePath()), written);
}

TEST(UserDefaults, ConcurrentReadersWritersAndSavesAreSafe) {
    TestHome home;
    UserDefaults& defaults = UserDefaults::installShared();
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            // The readers ask for the two keys that the main thread keeps changing and for a large
            // array that nobody changes, and go on until stop is set.
            while (!stop) {
                (void)defaults.boolForKey("generateLogFile");
                (void)defaults.stringForKey("As Run Logs Folder Path").size();
                (void)defaults.arrayForKey("MIDIPresetButtons").size();
            }
        });
    // The 20 saves run while the main thread makes its 4,000 changes, so a save can fall between
    // any two of them.
    std::thread saver([&] {
        for (int i = 0; i < 20; ++i)
            defaults.synchronize();
    });
    for (int i = 0; i < 2000; ++i) {
        defaults.setBool(i % 2, "generateLogFile");
        defaults.setString(QString::number(i), "As Run Logs Folder Path");
    }
    // The saver is joined before stop is set, so the readers are at work during every one of its
    // saves.
    saver.join();
    stop = true;
    for (auto& t : readers)
        t.join();
    // The saver may have finished before the last change, so one more save is made once the
    // threads are gone; the last value of the loop, 1999, must then be in the file.
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(PropertyList::readFile(defaults.preferencesFilePath()).toMap().value("As Run Logs Folder Path"),
              QVariant("1999"));
}
