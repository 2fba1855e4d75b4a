// The program's end while keypads send keys, run in a child process of this binary under a watchdog: the
// child ends its controller with key reports still queued and leaves main, as the program's quit does.
#include "StreamDeckTestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

using namespace streamdecktest;

namespace {

constexpr char kChildRole[] = "STREAMDECK_QUIT_CHILD";

// The child: six keypads in use, pressed every millisecond by a thread that goes on until the process
// ends, and a burst of presses queued on each just before the controller closes.
TEST(StreamDeckQuitChild, SixPressedKeypadsThenTheEnd) {
    if (qEnvironmentVariableIsEmpty(kChildRole))
        GTEST_SKIP() << "run by StreamDeckQuit";
    QTemporaryDir resources;
    qputenv("QTRSTREAMDECK_RESOURCES", resources.path().toUtf8());
    auto fake = std::make_unique<platform::FakeHidWatcher>();
    QList<std::shared_ptr<platform::FakeHidTransport>> transports;
    const uint16_t products[] = {0x60, 0x63, 0x6C, 0x6D, 0x9A, 0xAA};
    for (int i = 0; i < 6; ++i)
        transports.append(fake->plug(deviceInfo(QStringLiteral("/dev/hidraw%1").arg(i), products[i],
                                                QStringLiteral("SERIAL%1").arg(i))));
    auto controller = std::make_unique<QTRStreamDeckController>(std::move(fake));
    pump();
    ASSERT_EQ(controller->connectedDevices().size(), 6);
    for (const auto& device : controller->connectedDevices()) {
        device->setShouldUseDevice(true);
        device->flushUploads();
        ASSERT_TRUE(device->isCaptured());
    }
    std::thread([transports] {
        for (int round = 0;; ++round) {
            for (const auto& transport : transports)
                transport->injectInput(QByteArray(64, char(round % 2)).replace(0, 1, "\x01"));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }).detach();
    for (int round = 0; round < 50; ++round)
        for (const auto& transport : transports)
            transport->injectInput(QByteArray(64, char(round % 2)).replace(0, 1, "\x01"));
    std::printf("quitting\n");
    std::fflush(stdout);
    controller->close();
    controller.reset();
}

// A quit with keys pressed on six keypads ends: no queued key report holds a keypad past the end.
TEST(StreamDeckQuit, AQuitWhileSixKeypadsSendKeysEndsPromptly) {
    if (!qEnvironmentVariableIsEmpty(kChildRole))
        GTEST_SKIP();
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        QProcess child;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildRole, "1");
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=StreamDeckQuitChild.*")});
        ASSERT_TRUE(child.waitForStarted(30000));
        QByteArray output;
        QElapsedTimer watchdog;
        watchdog.start();
        while (!output.contains("quitting") && child.state() == QProcess::Running &&
               watchdog.elapsed() < 60000) {
            child.waitForReadyRead(100);
            output += child.readAllStandardOutput();
        }
        ASSERT_TRUE(output.contains("quitting")) << output.toStdString();
        QElapsedTimer quit;
        quit.start();
        // Generous for a loaded machine; a hang never ends.
        const bool ended = child.waitForFinished(20000);
        const qint64 quitMs = quit.elapsed();
        if (!ended) {
            child.kill();
            child.waitForFinished(5000);
        }
        ASSERT_TRUE(ended) << "the child still runs 20 s after its quit";
        output += child.readAllStandardOutput();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        std::printf("quit took %lld ms\n", static_cast<long long>(quitMs));
    }
}

} // namespace
