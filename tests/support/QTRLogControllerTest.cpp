/*
 * Runs the log controller against a folder in a test home, with a settable clock, and compares the
 * files it writes byte for byte. A message can go to the console, to a dated file, to the
 * delegate's display and to a notification, and the tests pin which of these happen for a given
 * level and show flag. File output of ordinary messages starts once a delegate has been attached,
 * so tests that read the dated log attach one first. Writes may still be pending when a logging
 * call returns, hence waitForPendingWrites before a file is read.
 */
#include "support/QTRLogController.h"
#include "support/QTRLogControllerDelegate.h"

#include "common/JournalStandIn.h"
#include "common/TestHome.h"
#include "platform/Journal.h"
#include "platform/StandardUserDefaults.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

// Records what the controller asks to display. Returning false from displayLogWithInfoDict
// declines the dictionary form, and the controller then falls back to displayLogMessage with plain
// text and level. The mutex covers appends to both vectors, so calls from different threads cannot
// corrupt them.
struct RecordingDelegate : QTRLogControllerDelegate {
    bool takesDictionaries = true;
    std::optional<QString> initialLine;
    std::mutex mutex;
    std::vector<QVariantMap> dictionaries;
    std::vector<std::pair<QString, qint64>> messages;

    bool displayLogWithInfoDict(const QVariantMap& infoDict) override {
        if (!takesDictionaries)
            return false;
        std::lock_guard lock(mutex);
        dictionaries.push_back(infoDict);
        return true;
    }
    bool displayLogMessage(const QString& message, qint64 logLevel) override {
        std::lock_guard lock(mutex);
        messages.emplace_back(message, logLevel);
        return true;
    }
    std::optional<QString> initialLogMessage() override { return initialLine; }
};

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected lines spell weekdays in English, so the default locale is pinned here
        // instead of being left to the machine. It is process-wide state, which is why TearDown
        // sets it back to the system locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        folder = home.filePath("logs");
        QDir().mkpath(folder);
        setNow(QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0)));
    }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    // With the default level 2, messages of level 0 to 2 reach the file and level 3 is held back.
    // The folder and the start time come from SetUp.
    std::unique_ptr<QTRLogController> makeLog(qint64 level = 2) {
        QTRLogController::Options options;
        options.logPrefix = "Velmoria Ombrel ";
        options.technicalLogFolderPath = folder;
        options.technicalLogLevel = level;
        // The time is read on each call, so setNow also moves a log that already exists. The
        // lambda captures the fixture, so the log must not be used after the fixture is gone.
        options.clock = [this] { return QDateTime::fromMSecsSinceEpoch(nowMSecs); };
        // Birth times cannot be set here; the file's modification time stands in for them.
        options.creationDate = [](const QFileInfo& info) { return info.lastModified(); };
        return std::make_unique<QTRLogController>(options);
    }
    void setNow(const QDateTime& date) { nowMSecs = date.toMSecsSinceEpoch(); }
    // The marker text keeps a file that cannot be opened apart from one that exists but is empty.
    QByteArray readLog(const QString& day) {
        QFile file(QDir(folder).filePath("Velmoria Ombrel " + day + ".log"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    TestHome home;
    QString folder;
    // Atomic because the controller may ask for the time on a thread other than the one calling
    // setNow.
    std::atomic<qint64> nowMSecs{0};
};

// Starts with a tab because the column before it is reserved for "!", which the expected lines
// carry for levels 0 and 1 and leave empty for level 2. It matches the time set in SetUp, so tests
// that move the clock build their own stamps.
const QByteArray Stamp = "\t2024-05-01\t10:00:00\tWednesday\t\t";

} // namespace

TEST_F(LogTest, WritesLinesAndFoldsRepeats) {
    auto log = makeLog();
    RecordingDelegate delegate;
    log->setLogDelegate(&delegate);
    // The first two identical lines of a file are both written; folding starts with the third.
    for (int i = 0; i < 2; ++i)
        log->logMessage("opening", 2, false);
    // Of these five, one is written and four are only counted. The count goes out as "repeated 4
    // times" when a different text arrives, and that line has no "!" although the repeated message
    // had level 1.
    for (int i = 0; i < 5; ++i)
        log->logMessage("device lost", 1, false);
    log->logMessage("device back", 2, false);
    log->logMessage("device back", 2, false);
    log->logMessage("quit", 0, false);
    log->waitForPendingWrites();

    EXPECT_EQ(readLog("2024-05-01"),
              Stamp + "opening\r\n" + Stamp + "opening\r\n" + "!" + Stamp + "device lost\r\n" + Stamp +
                  "--- last message repeated 4 times ---\r\n" + Stamp + "device back\r\n" + Stamp +
                  "--- last message repeated 1 time ---\r\n" + "!" + Stamp + "quit\r\n");
    EXPECT_TRUE(delegate.dictionaries.empty()); // nothing was shown
}

TEST_F(LogTest, RepeatsGoToThePreviousDayAndEachFileGetsTheInitialLine) {
    auto log = makeLog();
    RecordingDelegate delegate;
    delegate.initialLine = "Velmoria Ombrel 1.0";
    log->setLogDelegate(&delegate);
    setNow(QDateTime(QDate(2024, 5, 1), QTime(23, 59, 58)));
    log->logMessage("first", 2, false);
    log->logMessage("tick", 2, false);
    // This second "tick" is only counted. The third has the same text but falls on the next day,
    // so the pending count of 1 is closed off in the old file and "tick" is written out in full in
    // the new one.
    log->logMessage("tick", 2, false);
    setNow(QDateTime(QDate(2024, 5, 2), QTime(0, 0, 1)));
    log->logMessage("tick", 2, false);
    log->waitForPendingWrites();

    const QByteArray late = "\t2024-05-01\t23:59:58\tWednesday\t\t";
    const QByteArray early = "\t2024-05-02\t00:00:01\tThursday\t\t";
    // The repeat line carries the date of the message being written, in the old file.
    EXPECT_EQ(readLog("2024-05-01"), late + "Velmoria Ombrel 1.0\r\n" + late + "first\r\n" + late +
                                         "tick\r\n" + early + "--- last message repeated 1 time ---\r\n");
    EXPECT_EQ(readLog("2024-05-02"), early + "Velmoria Ombrel 1.0\r\n" + early + "tick\r\n");
}

TEST_F(LogTest, LevelFilterAndDisplay) {
    auto log = makeLog(2);
    RecordingDelegate delegate;
    log->setLogDelegate(&delegate);
    // The level filter applies to the file only: level 3 is above the limit of 2, so this line is
    // not written, yet it is still displayed because show is true. The next message is the reverse
    // case, written but not displayed.
    log->logMessage("detail", 3, true);
    log->logMessage("hidden", 2, false);
    log->logMessage("shown", "Morning.zpls", 1, true);
    // From here the delegate declines dictionaries, so "12 clips" must land in messages while the
    // dictionary count stays at two.
    delegate.takesDictionaries = false;
    log->logMessageWithLevel(2, true, "%d clips", 12);
    log->waitForPendingWrites();

    EXPECT_EQ(readLog("2024-05-01"), Stamp + "hidden\r\n" + "!" + Stamp +
                                         "shown (Document: Morning.zpls)\r\n" + Stamp + "12 clips\r\n");
    ASSERT_EQ(delegate.dictionaries.size(), 2u);
    EXPECT_EQ(delegate.dictionaries[0], QTRLogController::infoDict("detail", 3, true));
    EXPECT_EQ(delegate.dictionaries[0].value("origin"), 7);
    EXPECT_EQ(delegate.dictionaries[0].value("notifyRemotes"), true);
    EXPECT_EQ(delegate.dictionaries[1].value("message"), "shown (Document: Morning.zpls)");
    ASSERT_EQ(delegate.messages.size(), 1u);
    EXPECT_EQ(delegate.messages[0], std::make_pair(QString("12 clips"), qint64(2)));

    // A raised level takes effect for the next line.
    log->setTechnicalLogLevel(3);
    log->logMessage("detail again", 3, false);
    log->waitForPendingWrites();
    EXPECT_TRUE(readLog("2024-05-01").endsWith(Stamp + "detail again\r\n"));
}

TEST_F(LogTest, PendingMessagesAreReplayedOnceToTheFirstDelegate) {
    auto log = makeLog();
    QStringList console;
    platform::SystemLog::setHookForTesting([&console](const QString& line) { console.append(line); });
    for (int i = 1; i <= 25; ++i)
        log->logMessage(QString("early %1").arg(i), 2, i % 2 == 0);
    // The hook is shared by the whole process and captures a local list by reference, so it has to
    // be removed before that list goes out of scope.
    platform::SystemLog::setHookForTesting({});
    ASSERT_EQ(console.size(), 25); // the console shows every message, as it was given
    EXPECT_EQ(console.first(), "early 1");
    log->waitForPendingWrites();
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath("Velmoria Ombrel 2024-05-01.log")));

    RecordingDelegate first;
    // Attaching the first delegate triggers the replay: held messages are written to the file, and
    // those logged with show set are displayed as well.
    log->setLogDelegate(&first);
    log->waitForPendingWrites();
    QByteArray expected;
    std::vector<QString> shown;
    // Only the newest 20 of the 25 held messages survive, so the replay starts at 6. The even
    // numbers were logged with show set, which leaves 6, 8 and so on up to 24, ten in all.
    for (int i = 6; i <= 25; ++i) {
        expected += Stamp + QString("early %1").arg(i).toUtf8() + "\r\n";
        if (i % 2 == 0)
            shown.push_back(QString("early %1").arg(i));
    }
    EXPECT_EQ(readLog("2024-05-01"), expected);
    ASSERT_EQ(first.dictionaries.size(), shown.size());
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(first.dictionaries[i].value("message").toString(), shown[i]);

    // Once dropped, the list never comes back, even while no delegate is attached.
    log->setLogDelegate(nullptr);
    log->logMessage("while detached", 2, true);
    RecordingDelegate second;
    log->setLogDelegate(&second);
    log->waitForPendingWrites();
    EXPECT_TRUE(second.dictionaries.empty());
    EXPECT_FALSE(readLog("2024-05-01").contains("while detached"));
}

// A notification needs three things together: level 0, the show flag and authorization. The last
// three cases each take one of them away. An empty title or category is replaced by "Critical
// Error" or "WarningNotification", while given ones are passed through.
TEST_F(LogTest, CriticalShownMessagesBecomeNotifications) {
    struct Posted {
        QString title, body, category;
    };
    struct Case {
        const char* name;
        bool authorized;
        qint64 level;
        bool show;
        QString title, category;
        std::vector<Posted> expected;
    };
    const std::vector<Case> cases = {
        {"critical shown", true, 0, true, {}, {}, {{"Critical Error", "m", "WarningNotification"}}},
        {"own title and category",
         true,
         0,
         true,
         "Stream",
         "UpgradeNotification",
         {{"Stream", "m", "UpgradeNotification"}}},
        {"not shown", true, 0, false, {}, {}, {}},
        {"not critical", true, 1, true, {}, {}, {}},
        {"not authorised", false, 0, true, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto log = makeLog();
        std::vector<Posted> posted;
        std::vector<QString> identifiers;
        log->setUserNotificationHandler(
            [&] { return c.authorized; },
            [&](const QString& id, const QString& title, const QString& body, const QString& category) {
                identifiers.push_back(id);
                posted.push_back({title, body, category});
            });
        log->logMessage("m", c.level, c.title, c.category, c.show);
        // Checked without waiting, so the handler has to be called before logMessage returns. No
        // delegate is attached, so notifications do not depend on one.
        ASSERT_EQ(posted.size(), c.expected.size());
        for (size_t i = 0; i < posted.size(); ++i) {
            EXPECT_EQ(posted[i].title, c.expected[i].title);
            EXPECT_EQ(posted[i].body, c.expected[i].body);
            EXPECT_EQ(posted[i].category, c.expected[i].category);
            EXPECT_EQ(identifiers[i].size(), 36);
        }
    }
}

TEST_F(LogTest, OldFilesWithThePrefixAreRemovedAtTheFirstWriteToANewFile) {
    const auto makeFile = [&](const QString& name, int ageDays) {
        QFile file(QDir(folder).filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        // The data must be on its way to the file before the time is set, as a buffered write at
        // close would move the modification time back to the present.
        file.flush();
        file.setFileTime(QDateTime::fromMSecsSinceEpoch(nowMSecs).addDays(-ageDays),
                         QFileDevice::FileModificationTime);
    };
    // Ages of 31 and 29 days lie on either side of the removal limit, so the first file goes and
    // the second stays. The other three entries survive for different reasons: a foreign prefix,
    // being a folder and being a link.
    makeFile("Velmoria Ombrel 2024-03-31.log", 31);
    makeFile("Velmoria Ombrel 2024-04-02.log", 29);
    makeFile("Other App 2024-03-31.log", 31);
    QDir(folder).mkdir("Velmoria Ombrel old folder");
    // The link has the matching prefix, and its modification time is read through to the
    // 31-day-old target, so only its being a link keeps it from removal.
    QFile::link(QDir(folder).filePath("Other App 2024-03-31.log"),
                QDir(folder).filePath("Velmoria Ombrel link.log"));

    auto log = makeLog();
    RecordingDelegate delegate;
    log->setLogDelegate(&delegate);
    log->logMessage("hello", 2, false);
    log->waitForPendingWrites();

    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    EXPECT_EQ(names.join(" | ").toStdString(), "Other App 2024-03-31.log | Velmoria Ombrel 2024-04-02.log | "
                                               "Velmoria Ombrel 2024-05-01.log | Velmoria Ombrel link.log | "
                                               "Velmoria Ombrel old folder");
}

TEST_F(LogTest, AFailedWriteIsReportedOncePerFolder) {
    auto log = makeLog();
    RecordingDelegate delegate;
    log->setLogDelegate(&delegate);
    const QString missing = home.filePath("no such folder");
    log->setTechnicalLogFolderPath(missing);
    // Both messages fail in the same folder but yield one report. Changing the folder below allows
    // a new one, so "lost 3" gives the second.
    log->logMessage("lost 1", 2, true);
    log->logMessage("lost 2", 2, false);
    log->waitForPendingWrites();
    log->setTechnicalLogFolderPath(home.filePath("still missing"));
    log->logMessage("lost 3", 2, false);
    log->waitForPendingWrites();

    std::vector<QVariantMap> reports;
    // "lost 1" is displayed too, so the reports are picked out by notifyRemotes being false, which
    // is true for ordinary messages.
    for (const QVariantMap& d : delegate.dictionaries)
        if (d.value("notifyRemotes") == false)
            reports.push_back(d);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0],
              QVariantMap({{"message", "Error: Failed to write technical logs to '" + missing + "'"},
                           {"origin", 7},
                           {"identifier", ""},
                           {"level", 0},
                           {"show", true},
                           {"notifyRemotes", false},
                           {"sourceUniqueID", ""}}));
    // The second report still reaches the delegate, but with its show entry false.
    EXPECT_EQ(reports[1].value("show"), false);
}

TEST_F(LogTest, SimpleMessagesGoToTheirOwnFile) {
    auto log = makeLog();
    // Simple messages need no delegate to be written. Their tag becomes a file name suffix, and
    // their lines have no weekday and end in a bare newline instead of "\r\n".
    log->logSimpleMessage("sent 3 parts", "upload");
    log->logSimpleMessage("done", "upload");
    log->waitForPendingWrites();
    QFile file(QDir(folder).filePath("Velmoria Ombrel 2024-05-01_upload.log"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "2024-05-01\t10:00:00\t\tsent 3 parts\n2024-05-01\t10:00:00\t\tdone\n");
}

TEST_F(LogTest, LinesFromManyThreadsStayWhole) {
    auto log = makeLog();
    RecordingDelegate delegate;
    log->setLogDelegate(&delegate);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back(QThread::create([&log, t] {
            // All 1600 texts differ, so no line can be folded as a repeat and the exact line count
            // can be checked.
            for (int i = 0; i < 200; ++i)
                log->logMessage(QString("thread %1 line %2").arg(t).arg(i), 2, false);
        }));
        threads.back()->start();
    }
    for (auto& thread : threads)
        thread->wait();
    log->waitForPendingWrites();
    const QList<QByteArray> lines = readLog("2024-05-01").split('\n');
    // Splitting after the final newline leaves one empty element, hence the extra 1 here and the
    // loop below stopping short of the last element.
    ASSERT_EQ(lines.size(), 8 * 200 + 1);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        ASSERT_TRUE(lines[i].startsWith(Stamp + "thread ") && lines[i].endsWith('\r'))
            << lines[i].constData();
}

TEST_F(LogTest, FollowsTheStandardUserDefaults) {
    platform::StandardUserDefaults defaults(home.filePath("standard.plist"));
    defaults.setString(folder, "technicalLogFolderPath");
    QTRLogController::Options options;
    options.logPrefix = "Velmoria Ombrel ";
    auto log = std::make_unique<QTRLogController>(options);
    // Observing takes over values already stored, here the folder. No level is stored yet, so it
    // stays at 2.
    log->observeStandardUserDefaults(defaults);
    EXPECT_EQ(log->technicalLogFolderPath(), folder);
    EXPECT_EQ(log->technicalLogLevel(), 2);

    QStringList console;
    platform::SystemLog::setHookForTesting([&console](const QString& line) { console.append(line); });
    // Each change is applied and announced on the console during the set call, since the hook is
    // removed right after. The unrelated key must produce no console line.
    defaults.setInteger(4, "technicalLogLevel");
    defaults.setString(home.filePath("elsewhere"), "technicalLogFolderPath");
    defaults.setString("unrelated", "firstLaunched");
    platform::SystemLog::setHookForTesting({});
    EXPECT_EQ(log->technicalLogLevel(), 4);
    EXPECT_EQ(log->technicalLogFolderPath(), home.filePath("elsewhere"));
    EXPECT_EQ(console, QStringList({"New Technical Log level 4",
                                    "New technical log path " + home.filePath("elsewhere")}));
}

// The console here is the journal: each message becomes an entry whose priority follows its level.
TEST_F(LogTest, ConsoleLinesReachTheJournalWithTheirLevelAsPriority) {
    JournalStandIn journal;
    ASSERT_TRUE(journal.isBound());
    platform::Journal::setSharedSocketPathForTesting(journal.path());
    auto log = makeLog();
    // The priority is the level plus 2, held within 2 to 7: level 3 gives 5, level 40 would give
    // 42 and is cut to 7, and level -1 would give 1 and is raised to 2. Levels above the file
    // limit of 2 still get here, as the console is not filtered by it.
    const struct {
        qint64 level;
        QByteArray priority;
    } cases[] = {{0, "2"}, {1, "3"}, {2, "4"}, {3, "5"}, {4, "6"}, {5, "7"}, {40, "7"}, {-1, "2"}};
    for (const auto& c : cases)
        log->logMessage(QString("level %1").arg(c.level), c.level, false);
    platform::Journal::setSharedSocketPathForTesting({});
    for (const auto& c : cases) {
        const QByteArray message = "level " + QByteArray::number(c.level);
        EXPECT_TRUE(journal.waitForEntry(
            [&](const JournalStandIn::Entry& entry) {
                return entry.value("MESSAGE") == message && entry.value("PRIORITY") == c.priority &&
                       entry.value("SYSLOG_IDENTIFIER") == "velmoria-ombrel";
            },
            5000))
            << message.toStdString();
    }
}
