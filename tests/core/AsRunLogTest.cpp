/*
 * Exercises the daily log through the files it leaves on disk: the tests write with
 * writeStringToLog, then read the file that fileNameForDate names and compare its bytes. The
 * fixture owns the settings and the clock, which the log asks for through two callbacks, so a test
 * switches the folder, the on/off setting or the day between two writes by assigning a member. The
 * weekday test at the end needs neither and calls the static function directly.
 */
#include "common/ScratchNodes.h"
#include "common/TestHome.h"

#include "core/AsRunLog.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The callbacks capture this and read settings and now when called, so both are declared before
// the log and outlive it; home comes first, so the folder goes away last.
struct AsRunLogTest : ::testing::Test {
    TestHome home;
    AsRunLog::Settings settings{true, QString()};
    // Month, day, hour, minute and second all have one digit, so any missing zero padding shows.
    QDateTime now{QDate(2025, 3, 9), QTime(7, 5, 3)}; // a Sunday
    AsRunLog log{[this] { return settings; }, [this] { return now; }, QLocale(QLocale::English)};
    void SetUp() override { settings.folderPath = home.path(); }
    QString fileOf(const QDate& date) const { return home.filePath(AsRunLog::fileNameForDate(date)); }
};

} // namespace

// With a umask of 022, a file created with mode 0664 would end up as 0644; the test therefore
// passes only if the log sets the mode whatever the umask.
TEST_F(AsRunLogTest, WritesTheLineByteForByteInTheFileOfTheDayWithMode664) {
    ::umask(022);
    log.writeStringToLog("CLIP START\tÉté", false);
    log.writeStringToLog("Missing file", true);
    const QString path = home.filePath("VelmoriaOmbrel Log 2025-03-09.txt");
    // The first column is empty or holds "!" when the second argument is true. Month and day are
    // padded to four digits here, though the file name pads them to two. An empty column precedes
    // the message, and a tab precedes the CR LF.
    EXPECT_EQ(readFile(path),
              QByteArray("\t2025-0003-0009\t07:05:03\tSunday\t\tCLIP START\t\xC3\x89t\xC3\xA9\t\r\n"
                         "!\t2025-0003-0009\t07:05:03\tSunday\t\tMissing file\t\r\n"));
    struct stat status = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0664u);
}

TEST_F(AsRunLogTest, LineBreaksCannotForgeLinesAndCleanedValuesCannotForgeColumns) {
    // The title carries a tab, a line break and the start of an error line. cleanedValue turns
    // tab, CR and LF into one space each, so "A\r\n!\t2025" comes out as "A  ! 2025".
    const QString title = "Side\tA\r\n!\t2025-0003-0009";
    log.writeStringToLog("CLIP START\t" + AsRunLog::cleanedValue(title) + "\tBest\nOf", false);
    log.writeStringToLog("fake\r\nline", false);
    const QList<QByteArray> lines = readFile(fileOf(now.date())).split('\n');
    // Two lines that each end in "\n" split into three pieces, the last one empty; a break let
    // through would add a fourth.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith("\t\tCLIP START\tSide A  ! 2025-0003-0009\tBest Of\t\r"))
        << lines[0].toStdString();
    // Five tabs come before the message, two separate its three columns and one follows it: 8. A
    // tab left in the title would make 9.
    EXPECT_EQ(lines[0].count('\t'), 8) << "the message keeps its own three columns";
    EXPECT_TRUE(lines[1].endsWith("\t\tfake  line\t\r"));
}

TEST_F(AsRunLogTest, MidnightStartsTheNextFile) {
    // One second before the new year: adding a second changes day, month and year together, and so
    // the file name and the weekday.
    now = QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59));
    log.writeStringToLog("before", false);
    now = now.addSecs(1);
    log.writeStringToLog("after", false);
    EXPECT_TRUE(readFile(fileOf(QDate(2025, 12, 31))).contains("before"));
    EXPECT_EQ(readFile(fileOf(QDate(2026, 1, 1))), "\t2026-0001-0001\t00:00:00\tThursday\t\tafter\t\r\n");
}

TEST_F(AsRunLogTest, WritesNothingWhenOffOrWhenThePathIsTooLongOrTheFolderMissing) {
    settings.generateLogFile = false;
    log.writeStringToLog("off", false);
    EXPECT_TRUE(QDir(home.path()).entryList(QDir::Files).isEmpty());

    settings.generateLogFile = true;
    const QString fileName = AsRunLog::fileNameForDate(now.date());
    // 1023 bytes fit with the terminating zero; 1024 do not. The file's path is the folder, a "/" and the
    // name: from bases one byte apart, the folders' lengths have either parity.
    for (const QString& base : {home.path(), home.filePath("p")}) {
        for (const int total : {1023, 1024}) {
            QString folder = base + "/";
            // The path is built from one-letter folders because a single long name would exceed
            // what a file system takes. The loop stops when folder and file name together are 2 or
            // 3 bytes short of the total.
            while (QFile::encodeName(folder + "d/" + fileName).size() + 2 <= total)
                folder += "d/";
            // The "- 1" leaves room for the "/" before the file name. For 1023, a length so far of
            // 1020 gives two "x" and 1021 gives one, so there is always a last folder name.
            folder += QString(total - 1 - QFile::encodeName(folder + fileName).size(), QLatin1Char('x'));
            const QString path = folder + "/" + fileName;
            ASSERT_EQ(QFile::encodeName(path).size(), total);
            ASSERT_TRUE(QDir().mkpath(folder));
            settings.folderPath = folder;
            log.writeStringToLog("long", false);
            EXPECT_EQ(QFile::exists(path), total == 1023) << total << " bytes from " << base.size();
        }
    }
    // The log does not create the folder it is told to use: the line is dropped.
    settings.folderPath = home.filePath("missing");
    log.writeStringToLog("lost", false);
    EXPECT_FALSE(QFileInfo::exists(home.filePath("missing")));
}

// Only a regular file takes the day's lines, and nothing the log meets there makes a writer wait: a FIFO
// with no reader, one whose reader has stopped reading (more lines than a pipe holds), a link to a FIFO, a
// device node or a socket. Each is refused with one technical line, left as it was, and the log writes
// again once a regular file takes its place.
TEST_F(AsRunLogTest, WritesOnlyARegularFileAndNeverWaits) {
    using scratchnodes::Kind;
    struct Case {
        const char* name;
        Kind kind;
        bool throughALink;
        bool stalledReader;
    };
    for (const Case& c :
         {Case{"FIFO", Kind::Fifo, false, false}, Case{"FIFO, reader stalled", Kind::Fifo, false, true},
          Case{"link to a FIFO", Kind::Fifo, true, false},
          Case{"link to a device", Kind::CharacterDevice, true, false},
          Case{"device", Kind::CharacterDevice, false, false}, Case{"socket", Kind::Socket, false, false}}) {
        SCOPED_TRACE(c.name);
        const QString day = fileOf(now.date());
        // Through a link, the node lies beside the log and the day's name points to it; otherwise
        // the node itself has the day's name.
        const QString node = c.throughALink ? home.filePath("node") : day;
        if (const std::string why = scratchnodes::make(c.kind, node); !why.empty()) {
            std::cout << "[  SKIPPED ] " << c.name << ": " << why << "\n";
            continue;
        }
        if (c.throughALink)
            ASSERT_TRUE(QFile::link(node, day));
        // O_NONBLOCK lets the open return though no writer has the FIFO open. Nothing is read from
        // this descriptor while the lines are written, so it stands for a stalled reader.
        const int reader =
            c.stalledReader ? ::open(QFile::encodeName(node).constData(), O_RDONLY | O_NONBLOCK) : -1;
        std::vector<QString> technical;
        std::mutex mutex;
        // The hook is called from the writing thread and refers to locals of this loop, so it is
        // removed below, after the writer has ended and before they go away.
        platform::SystemLog::setHookForTesting([&](const QString& line) {
            std::lock_guard lock(mutex);
            technical.push_back(line);
        });
        // 2,000 lines of 200 bytes: far more than a pipe's buffer.
        auto writing = std::async(std::launch::async, [this] {
            for (int i = 0; i < 2000; ++i)
                log.writeStringToLog(QString(200, QLatin1Char('x')), false);
        });
        const bool ended = writing.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        if (!ended && c.kind == Kind::Fifo) { // a reader that reads lets the writer go, so that the test ends
            const int drain = ::open(QFile::encodeName(node).constData(), O_RDONLY | O_NONBLOCK);
            char buffer[65536];
            while (writing.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
                while (::read(drain, buffer, sizeof buffer) > 0) {
                }
            ::close(drain);
        }
        writing.wait();
        platform::SystemLog::setHookForTesting({});
        EXPECT_TRUE(ended) << "a writer waited on the log";
        if (reader >= 0) {
            // read answers 0 when no writer has the FIFO open, or -1 when one does but sent
            // nothing; 1 would mean that a byte got through.
            char byte;
            EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing went into the FIFO";
            ::close(reader);
        }
        EXPECT_TRUE(scratchnodes::isUnchanged(c.kind, node));
        // One line for 2,000 refused writes: the refusal is reported once, not per line.
        ASSERT_EQ(technical.size(), 1u);
        EXPECT_TRUE(technical.front().contains("not a regular file")) << technical.front().toStdString();

        // For a link this removes the link and not its target, which is removed at the end of the
        // round so that the next case can reuse both names.
        ASSERT_TRUE(QFile::remove(day));
        log.writeStringToLog("back", false);
        EXPECT_TRUE(readFile(day).contains("\t\tback\t\r\n"));
        QFile::remove(day);
        QFile::remove(node);
    }
}

TEST_F(AsRunLogTest, LinesFromManyThreadsStayWhole) {
    constexpr int threads = 8, lines = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([this, t] {
            for (int i = 0; i < lines; ++i)
                log.writeStringToLog(QString("writer %1 line %2 ").arg(t).arg(i) + QString(200, QChar(u'é')),
                                     false);
        });
    for (auto& writer : writers)
        writer.join();
    const QList<QByteArray> written = readFile(fileOf(now.date())).split('\n');
    // 8 threads times 200 lines make 1,600 pieces, plus the empty one after the last line break.
    // The order of the threads is left open; only whole lines count.
    ASSERT_EQ(written.size(), threads * lines + 1);
    const QByteArray expected = QString(200, QChar(u'é')).toUtf8() + "\t\r";
    for (int i = 0; i < threads * lines; ++i)
        ASSERT_TRUE(written[i].startsWith("\t2025-0003-0009\t") && written[i].endsWith(expected)) << i;
}

TEST(AsRunLogWeekdayTest, CountsFromSundayWhateverTheLocale) {
    const QLocale french(QLocale::French);
    // Numbers run from 1 for Sunday to 7 for Saturday, while QLocale counts from 1 for Monday to 7
    // for Sunday: 1 becomes dayName(7) and 2 becomes dayName(1). 0 is out of range and gives an
    // empty name.
    EXPECT_EQ(AsRunLog::weekdayNameFromWeekdayNumber(1, french), french.dayName(7));
    EXPECT_EQ(AsRunLog::weekdayNameFromWeekdayNumber(2, QLocale(QLocale::English)), "Monday");
    EXPECT_EQ(AsRunLog::weekdayNameFromWeekdayNumber(7, QLocale(QLocale::English)), "Saturday");
    EXPECT_EQ(AsRunLog::weekdayNameFromWeekdayNumber(0, french), QString());
}
