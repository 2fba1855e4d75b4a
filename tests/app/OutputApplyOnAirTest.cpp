// Preferences > Apply as a presenter presses it, on the program's own window on a display of its own, while
// a listener of a real icecast2 hears the output's stream: "System Default" is a file PCM into a pipe whose
// reader can stop, as a sound server that stops reading, and the "Null Output" is the other device to move
// to.
#include "LaunchedOutputs.h"
#include "PipedDefaultDevice.h"
#include "StreamerTestSupport.h"
#include "TestHome.h"
#include "VirtualDisplay.h"

#include "app/AppDelegate.h"
#include "app/AppDelegateComponents.h"
#include "app/ConfiguredOutputsRegistry.h"
#include "app/OutputsPaneModel.h"
#include "app/PreferenceWindowController.h"
#include "audio/AUOutputController.h"
#include "audio/AudioDevicesController.h"
#include "audio/CompressedPacketStreamer.h"
#include "audio/OutputMonitoringView.h"
#include "common/AudioFixtures.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

namespace {

const QString kPassword = QStringLiteral("on-air");
const QString kMount = QStringLiteral("/studio.aac");

struct NoScheduleWindow : AppDelegateComponents {
    ScheduleWindowController* makeScheduleWindowController() override { return nullptr; }
};

double seconds(clock_type::duration d) {
    return std::chrono::duration<double>(d).count();
}

bool click(QWidget* widget) {
    return clickAt(widget->mapToGlobal(widget->rect().center()));
}

bool keys(const QStringList& names) {
    QProcess tool;
    tool.start("xdotool", QStringList{"key", "--clearmodifiers"} + names);
    return tool.waitForFinished(30000) && tool.exitCode() == 0;
}

// Opens the pop-up by the mouse and picks the item by the keys, as a person does.
bool choose(QComboBox* box, const QString& title) {
    const int index = box->findText(title);
    if (index < 0 || !click(box) || !QTest::qWaitFor([&] { return box->view()->isVisible(); }))
        return false;
    const int steps = index - box->currentIndex();
    QStringList presses(std::abs(steps), steps > 0 ? "Down" : "Up");
    return keys(presses << "Return") && QTest::qWaitFor([&] { return box->currentIndex() == index; });
}

class OutputApplyOnAirTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!IcecastServer::isInstalled())
            GTEST_SKIP() << "icecast2 is not installed";
        mPipes = std::make_unique<PipedDefaultDevice>(mHome);
        ASSERT_TRUE(mPipes->isReady());
        QString error;
        for (int attempt = 0; attempt < 3 && !mServer; ++attempt) {
            mServer = std::make_unique<IcecastServer>(freePortPair(), kPassword);
            if (!mServer->start(&error))
                mServer.reset();
        }
        ASSERT_TRUE(mServer) << error.toStdString();
        mDelegate = std::make_unique<AppDelegate>(std::make_unique<NoScheduleWindow>());
        mRegistry = launchOutputs(*mDelegate, mDevices);
    }
    void TearDown() override {
        if (mPipes)
            mPipes->speakers().setPaused(false);
        mDelegate.reset();
        mDevices.reset();
        mServer.reset();
        mPipes.reset();
    }

    TestHome mHome;
    std::unique_ptr<PipedDefaultDevice> mPipes;
    std::unique_ptr<IcecastServer> mServer;
    std::unique_ptr<AppDelegate> mDelegate;
    std::unique_ptr<AudioDevicesController> mDevices;
    ConfiguredOutputsRegistry* mRegistry = nullptr;
};

} // namespace

// A listener stays on through every Apply that leaves the stream as it was: another device and back, and an
// Apply during a stall of the device, to bring it back; the stream goes on in real time, with silence while
// the output is built again and for the rest of the stall. Once the stalled device takes audio again, the
// output's row and its monitor strip stop saying "Not running" as soon as its clip is heard. An Apply that
// renames the station starts the stream afresh: its listeners are dropped and connect again.
TEST_F(OutputApplyOnAirTest, AListenerStaysThroughEveryApplyThatLeavesTheStreamAsItWas) {
    if (!runsOnOwnDisplay())
        return;
    PreferenceWindowController* preferences = mDelegate->preferenceWindowController();
    preferences->showWindow();
    QWidget* window = preferences->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const auto output = mRegistry->configuredOutputs().front();
    ASSERT_EQ(output->outputDevice()->deviceName(), "System Default");

    // Streaming set up in its pane and applied.
    preferences->changePanes(6);
    auto* streaming = preferences->control<QCheckBox>("serverAddressBox");
    ASSERT_TRUE(QTest::qWaitFor([&] { return streaming->isVisible(); }));
    ASSERT_TRUE(clickAt(streaming->mapToGlobal(QPoint(8, streaming->height() / 2)))); // on its box
    ASSERT_TRUE(QTest::qWaitFor([&] { return streaming->isChecked(); }));
    ASSERT_TRUE(choose(preferences->control<QComboBox>("serverTypePopUpButton"), "Icecast"));
    preferences->control<QLineEdit>("serverAddressField")->setText("127.0.0.1");
    preferences->control<QLineEdit>("portNumber")->setText(QString::number(mServer->port()));
    preferences->control<QLineEdit>("password")->setText(kPassword);
    preferences->control<QLineEdit>("serverMountPointField")->setText(kMount);
    preferences->control<QLineEdit>("stationNameField")->setText("Morning Show");
    auto* applyStreaming = preferences->control<QPushButton>("applyStreaming");
    ASSERT_TRUE(click(applyStreaming));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return output->streamer() && output->streamer()->isStreamingAudioPackets(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return mServer->sourcesByMount().contains(kMount); }, 10000));
    const auto listeningSince = clock_type::now();
    auto listener = std::make_unique<StreamListener>(mServer->port(), kMount);
    QTest::qWait(2000);

    preferences->changePanes(3);
    auto* devices = preferences->control<QComboBox>("outputDevicePopUpButton");
    auto* apply = preferences->control<QPushButton>("applyButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return devices->isVisible(); }));
    for (const char* device : {"Null Output", "System Default"}) {
        SCOPED_TRACE(device);
        ASSERT_TRUE(choose(devices, device));
        ASSERT_TRUE(click(apply));
        ASSERT_TRUE(QTest::qWaitFor([&] { return output->outputDevice()->deviceName() == device; }));
        QTest::qWait(2000);
        EXPECT_TRUE(listener->isConnected()) << "the listener was dropped";
    }

    {
        SCOPED_TRACE("Apply during a stall");
        auto* table = preferences->control<QTableWidget>("soundClipOutputTableView");
        OutputMonitoringView strip(output);
        strip.updateInterface();
        const auto shownRunning = [&] {
            return table->item(0, 0)->toolTip().isEmpty() && strip.runningStateField()->isHidden();
        };
        mPipes->speakers().setPaused(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shownRunning(); }, 5000)) << "the stall is not shown";
        ASSERT_TRUE(click(apply));
        QTest::qWait(3000);
        EXPECT_TRUE(listener->isConnected()) << "the listener was dropped";
        EXPECT_FALSE(shownRunning());
        // A clip is put on air while the device still takes nothing; it plays once the device takes audio.
        const QString tone = mHome.filePath("tone.wav");
        ASSERT_TRUE(
            audiofixtures::writeWav(tone, 48000, 2, 48000 * 20, audiofixtures::sine(997, 48000, 0.3f)));
        ASSERT_EQ(output->openAudioFileAtURL(tone, 0), 0);
        ASSERT_EQ(output->startPlaybackForPlayerAtIndex(0, 0.0), 0);
        mPipes->speakers().setPaused(false);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return output->soundPlayerAtIndex(0)->currentPositionInSeconds() > 0.05; }, 5000));
        const auto heardAt = clock_type::now();
        EXPECT_TRUE(QTest::qWaitFor(shownRunning, 250)) << "\"Not running\" while its clip is heard";
        std::printf("shown as running %.2f s after the clip was heard again\n",
                    seconds(clock_type::now() - heardAt));
        output->stopPlaybackForPlayerAtIndex(0);
        QTest::qWait(1500);
        EXPECT_TRUE(listener->isConnected());
    }
    const double listened = seconds(clock_type::now() - listeningSince);
    const QByteArray kept = listener->body();

    {
        SCOPED_TRACE("another station name");
        preferences->changePanes(6);
        auto* name = preferences->control<QLineEdit>("stationNameField");
        ASSERT_TRUE(QTest::qWaitFor([&] { return name->isVisible(); }));
        name->setText("Evening Show");
        ASSERT_TRUE(click(applyStreaming));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !listener->isConnected(); }, 10000))
            << "the listener stayed";
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return mServer->sourcesByMount().value(kMount).toObject().value("server_name").toString() ==
                       "Evening Show";
            },
            15000));
        StreamListener again(mServer->port(), kMount);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !again.body().isEmpty(); }, 5000));
    }
    listener.reset();

    // One stream in real time all along the kept Applies, the clip at its end.
    const ADTSScan scan = scanADTSFrames(kept);
    EXPECT_TRUE(scan.chained);
    const double streamed = double(scan.frames) * 1024 / 44100;
    std::printf("%.2f s of stream in %.2f s of listening through three Applies\n", streamed, listened);
    EXPECT_GT(streamed, listened - 1.0);
}
