// The hidapi transport's reader, run for real on the HID stand-in: what it costs at rest, and that input,
// writes, close and an unplug do what the keypad's owner relies on.
#include "HidNodeFarm.h"

#include "platform/hid/HidapiTransport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <hidapi/hidapi.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

extern "C" int hid_stand_in_read_calls();

namespace {

bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(5);
    }
    return true;
}

class HidReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_STREQ(hid_version_str(), "stand-in") << "the stand-in must come before hidapi";
        ASSERT_TRUE(farm.plug("keypad", 0x0FD9, 0x63, "MINI00000001"));
        info.path = QString::fromStdString(farm.path("keypad"));
        info.vendorId = 0x0FD9;
        info.productId = 0x63;
        transport = std::make_unique<platform::HidapiTransport>(info);
        transport->setInputSink([this](const QByteArray& report) {
            std::lock_guard lock(mutex);
            reports.append(report);
        });
        transport->setReadErrorSink([this](const QString& reason) {
            std::lock_guard lock(mutex);
            errors.append(reason);
        });
    }
    int reportCount() {
        std::lock_guard lock(mutex);
        return int(reports.size());
    }
    int errorCount() {
        std::lock_guard lock(mutex);
        return int(errors.size());
    }

    QTemporaryDir scratch;
    HidNodeFarm farm{scratch.path().toStdString()};
    platform::HidDeviceInfo info;
    std::unique_ptr<platform::HidapiTransport> transport;
    std::mutex mutex;
    QList<QByteArray> reports;
    QStringList errors;
};

// Context switches of every thread of this process so far.
long long contextSwitches() {
    long long total = 0;
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status("/proc/self/task/" + task + "/status");
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches") || line.startsWith("nonvoluntary_ctxt_switches"))
                total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return total;
}

// At rest the reader sleeps until a report comes, on a keypad of its own handle and on one that takes one
// open alike: a few wake-ups in two seconds, not hundreds. A report still comes through as it arrives, and
// writes go on while the reader waits.
TEST_F(HidReaderTest, AnIdleReaderSleepsUntilAReportComesAndWritesGoOnBesideIt) {
    for (const bool singleOpen : {false, true}) {
        SCOPED_TRACE(singleOpen ? "one open" : "two handles");
        if (singleOpen) {
            transport->close();
            ASSERT_TRUE(farm.setSingleOpen("keypad"));
            reports.clear();
        }
        ASSERT_TRUE(transport->open());
        ASSERT_TRUE(waitFor([&] { return farm.openHandles("keypad") >= 1; }));
        QTest::qWait(200);
        const int before = hid_stand_in_read_calls();
        const long long switchesBefore = contextSwitches();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        EXPECT_LE(contextSwitches() - switchesBefore, 40) << "wake-ups in 2 s at rest";
        EXPECT_LE(hid_stand_in_read_calls() - before, 10) << "reads in 2 s at rest";

        for (int key = 1; key <= 3; ++key) {
            ASSERT_GE(farm.sendInput("keypad", {1, uint8_t(key)}), 1);
            ASSERT_TRUE(waitFor([&] { return reportCount() == key; }));
        }
        EXPECT_EQ(reports.last(), QByteArray("\x01\x03", 2));

        const long long written = farm.reportsWritten("keypad");
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE(transport->writeOutput(QByteArray(1024, '\x02')));
        EXPECT_TRUE(transport->sendFeature(QByteArray("\x03\x02", 2)));
        EXPECT_TRUE(waitFor([&] { return farm.reportsWritten("keypad") == written + 21; }));
        EXPECT_EQ(transport->getFeature(3, 17).mid(5, 12), "MINI00000001");
        EXPECT_EQ(errorCount(), 0);
    }
}

// Closed, the transport hands nothing more on and the reader lets go of the node by itself; opened again
// it reads as before. An unplug ends the read with its error, once, and the node is then not found.
TEST_F(HidReaderTest, CloseAndUnplugEndTheReaderAsTheOwnerExpects) {
    ASSERT_TRUE(transport->open());
    ASSERT_TRUE(waitFor([&] { return farm.openHandles("keypad") >= 1; }));
    transport->close();
    EXPECT_FALSE(transport->isOpen());
    farm.sendInput("keypad", {1, 1});
    EXPECT_TRUE(waitFor([&] { return farm.openHandles("keypad") == 0; })) << "every handle is let go";
    EXPECT_EQ(reportCount(), 0) << "nothing after close";

    ASSERT_TRUE(transport->open());
    ASSERT_TRUE(waitFor([&] { return farm.openHandles("keypad") >= 1; }));
    farm.sendInput("keypad", {1, 2});
    ASSERT_TRUE(waitFor([&] { return reportCount() == 1; }));

    farm.unplug("keypad");
    ASSERT_TRUE(waitFor([&] { return errorCount() == 1; }));
    QTest::qWait(100);
    EXPECT_EQ(errorCount(), 1);
    transport->close();
    EXPECT_FALSE(transport->open());
    EXPECT_EQ(transport->lastOpenError(), platform::HidTransport::OpenError::NotFound);

    ASSERT_TRUE(farm.plug("keypad", 0x0FD9, 0x63, "MINI00000001"));
    ASSERT_TRUE(transport->open());
    ASSERT_TRUE(waitFor([&] { return farm.openHandles("keypad") >= 1; }));
    farm.sendInput("keypad", {1, 4});
    EXPECT_TRUE(waitFor([&] { return reportCount() == 2; }));
}

// A keypad that takes one open and refuses a second is read and written through the one handle: keys
// come through while images go out, a close lets go of it so the next open (a capture right after the
// serial read) finds it free, and an unplug ends the read with its error. Another program's open is
// still refused while the program holds the keypad.
TEST_F(HidReaderTest, AKeypadThatTakesOneOpenSharesItsHandleBetweenReadsAndWrites) {
    ASSERT_TRUE(farm.setSingleOpen("keypad"));
    for (int cycle = 0; cycle < 5; ++cycle) {
        ASSERT_TRUE(transport->open()) << "open " << cycle;
        EXPECT_EQ(transport->getFeature(3, 17).mid(5, 12), "MINI00000001");
        transport->close();
    }
    ASSERT_TRUE(transport->open());
    ASSERT_TRUE(waitFor([&] { return farm.openHandles("keypad") == 1; }));
    {
        std::lock_guard global(platform::HidapiTransport::globalCallsMutex());
        EXPECT_EQ(hid_open_path(info.path.toLocal8Bit().constData()), nullptr) << "a second open";
    }

    const long long written = farm.reportsWritten("keypad");
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i)
            EXPECT_TRUE(transport->writeOutput(QByteArray(1024, '\x02')));
        writing = false;
    });
    int sent = 0;
    while (writing || sent < 3) {
        ++sent;
        ASSERT_GE(farm.sendInput("keypad", {1, uint8_t(sent % 2)}), 1);
        ASSERT_TRUE(waitFor([&] { return reportCount() == sent; })) << "key " << sent;
    }
    writer.join();
    EXPECT_TRUE(waitFor([&] { return farm.reportsWritten("keypad") == written + 200; }));
    EXPECT_EQ(errorCount(), 0);

    farm.unplug("keypad");
    ASSERT_TRUE(waitFor([&] { return errorCount() == 1; }));
    transport->close();
    ASSERT_TRUE(farm.plug("keypad", 0x0FD9, 0x63, "MINI00000001"));
    ASSERT_TRUE(farm.setSingleOpen("keypad"));
    ASSERT_TRUE(transport->open()) << "after a replug";
    farm.sendInput("keypad", {1, 1});
    EXPECT_TRUE(waitFor([&] { return reportCount() == sent + 1; }));
}

// A keypad that takes one open, on a character device as hidraw nodes are, opened again right after a
// close while its last handle still takes a moment to go (the open is refused as busy and waits for it):
// the new handle often gets the number the closed one had, and the reader must still sleep on it rather
// than look for a report every few milliseconds.
TEST(HidReaderOnACharacterDevice, AnOpenRightAfterACloseSleepsOnItsOwnDescriptor) {
    ASSERT_STREQ(hid_version_str(), "stand-in") << "the stand-in must come before hidapi";
    struct stat terminal {};
    if (::stat("/dev/ptmx", &terminal) != 0 || !S_ISCHR(terminal.st_mode))
        GTEST_SKIP() << "no /dev/ptmx";
    QTemporaryDir scratch;
    const QString node = scratch.filePath("keypad");
    ASSERT_TRUE(QFile::link("/dev/ptmx", node));
    const auto write = [](const QString& path, const QByteArray& text) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    ASSERT_TRUE(write(node + ".id", "0fd9 0063 MINI00000001\n"));
    ASSERT_TRUE(write(node + ".single", ""));
    ASSERT_TRUE(write(node + ".closedelay", "150"));
    platform::HidDeviceInfo info;
    info.path = node;
    info.vendorId = 0x0FD9;
    info.productId = 0x63;
    platform::HidapiTransport transport(info);
    ASSERT_TRUE(transport.open());
    QStringList busyReaders;
    for (int cycle = 0; cycle < 4; ++cycle) {
        transport.close();
        ASSERT_TRUE(transport.open()) << "open " << cycle;
        QTest::qWait(100);
        const int before = hid_stand_in_read_calls();
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        const int reads = hid_stand_in_read_calls() - before;
        if (reads > 10)
            busyReaders.append(QStringLiteral("open %1: %2 reads in 1 s").arg(cycle).arg(reads));
    }
    EXPECT_TRUE(busyReaders.isEmpty()) << busyReaders.join("; ").toStdString();
    transport.close();
}

} // namespace
