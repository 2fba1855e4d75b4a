#include "StreamDeckTestSupport.h"
#include "TestHome.h"

#include "platform/SystemLog.h"
#include "streamdeck/QTRStreamDeckNotifications.h"
#include "streamdeck/QTRStreamDeckUserDefaults.h"

#include <QElapsedTimer>
#include <QTest>

#include <thread>

#include <gtest/gtest.h>

using namespace streamdecktest;

namespace {

struct Recorder : QTRStreamDeckDeviceDelegate {
    QStringList events;
    std::shared_ptr<QTRStreamDeckActionPage> page;
    void keyAtIndex(int index, bool pressed, QTRStreamDeckDevice*) override {
        events.append(QStringLiteral("key %1 %2").arg(index).arg(pressed ? "down" : "up"));
    }
    void stepperAtIndexRotatedBy(int, int, QTRStreamDeckDevice*) override {}
    void stepperAtIndexPushed(int, bool, QTRStreamDeckDevice*) override {}
    std::shared_ptr<QTRStreamDeckActionPage> actionPageWithName(const QString& name,
                                                                int type) const override {
        return page && page->displayName() == name && page->deviceType() == type ? page : nullptr;
    }
};

// A Mini page whose keys show solid colours: key k is grey level 40 * (k + 1), full in the enabled
// image and half in the active one.
std::shared_ptr<QTRStreamDeckActionPage> colourPage(const QString& name, int keys = 6) {
    auto page = std::make_shared<QTRStreamDeckActionPage>();
    page->setDeviceType(QTRStreamDeckDevice::Mini);
    page->setDisplayName(name);
    QList<std::shared_ptr<QTRStreamDeckAction>> actions;
    for (int k = 0; k < keys; ++k) {
        auto action = std::make_shared<QTRStreamDeckAction>();
        action->setSelectorName("play:");
        QImage enabled(80, 80, QImage::Format_RGB32), active(80, 80, QImage::Format_RGB32);
        enabled.fill(qRgb(40 * (k + 1), 0, 0));
        active.fill(qRgb(0, 40 * (k + 1), 0));
        action->setCustomEnabledImage(enabled);
        action->setCustomActiveImage(active);
        action->setStatus(QTRStreamDeckAction::Enabled);
        actions.append(action);
    }
    page->setActions(actions);
    return page;
}

QByteArray withByte(QByteArray report, int position) {
    report[position] = 1;
    return report;
}

// The application state Qt announces when the focus goes to another program and comes back (the
// offscreen platform has no other program to give it to).
void moveFocus(bool toUs) {
    emit qGuiApp->applicationStateChanged(toUs ? Qt::ApplicationActive : Qt::ApplicationInactive);
}

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixture =
            std::make_unique<DriverFixture>(QTRStreamDeckDevice::Mini, classicSerialReply("MINI00000001"));
        fixture->transport->close();
        device()->setDelegate(&recorder);
    }
    void TearDown() override {
        device()->setDelegate(nullptr);
        fixture.reset();
    }
    QTRStreamDeckDevice* device() { return fixture->device.get(); }
    platform::FakeHidTransport& transport() { return *fixture->transport; }
    QVariantMap savedSettings() { return QTRStreamDeckUserDefaults::value("MINI00000001_Settings").toMap(); }
    QByteArray report(std::initializer_list<int> down) {
        QByteArray bytes(16, '\0');
        bytes[0] = 1;
        for (int key : down)
            bytes[1 + key] = 1;
        return bytes;
    }

    TestHome home;
    std::unique_ptr<DriverFixture> fixture;
    Recorder recorder;
};

TEST_F(DeviceTest, InputReportsBecomeKeyChangesInByteOrder) {
    device()->deviceInputReport(report({1}));
    EXPECT_TRUE(recorder.events.isEmpty()) << "nothing while the device is not in use";

    device()->setShouldUseDevice(true);
    ASSERT_TRUE(device()->isCaptured());
    const struct {
        QByteArray report;
        QStringList events;
    } steps[] = {
        // A key held down while capturing comes with the first report.
        {report({1}), {"key 1 down"}},
        {report({1, 2, 4}), {"key 2 down", "key 4 down"}},
        {report({4}), {"key 1 up", "key 2 up"}},
        {QByteArray("\x01\x01\x01\x01", 4), {}},
        {report({4}).left(5), {}},
        // Bytes past the sixth key are padding on the Mini: the first one after it changes, no key does.
        {withByte(report({4}), 7), {}},
    };
    for (const auto& step : steps) {
        recorder.events.clear();
        device()->deviceInputReport(step.report);
        EXPECT_EQ(recorder.events, step.events) << step.report.toHex().toStdString();
    }
    QByteArray padding = report({4});
    padding[8] = 1;
    padding[15] = 1;
    recorder.events.clear();
    device()->deviceInputReport(padding);
    EXPECT_TRUE(recorder.events.isEmpty());

    // Input arrives from the transport's thread through the main thread; only report id 1 counts.
    QByteArray other = report({0});
    other[0] = 2;
    transport().injectInput(other);
    transport().injectInput(report({0, 4}));
    recorder.events.clear();
    pump();
    EXPECT_EQ(recorder.events, QStringList({"key 0 down"}));
}

TEST_F(DeviceTest, ReleaseBlanksEveryKeyOnceThenCloses) {
    device()->setShouldUseDevice(true);
    device()->flushUploads();
    transport().clearRecords();
    device()->releaseDevice();
    device()->flushUploads();
    EXPECT_FALSE(device()->isCaptured());
    const auto reports = transport().outputReports();
    ASSERT_EQ(reports.size(), 6 * 20);
    const auto keys = drawnKeys(reports);
    EXPECT_EQ(keys.keys(), QList<int>({0, 1, 2, 3, 4, 5}));
    for (QRgb colour : keys)
        EXPECT_EQ(colour, qRgb(0, 0, 0));
    EXPECT_FALSE(transport().isOpen());
    EXPECT_EQ(transport().refusedCount(), 0);

    // Unplugged: no writes, no wait, but the handle is closed.
    ASSERT_TRUE(device()->captureDevice());
    device()->flushUploads();
    transport().clearRecords();
    device()->setIsConnected(false);
    QElapsedTimer timer;
    timer.start();
    device()->releaseDevice();
    device()->flushUploads();
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_TRUE(transport().outputReports().isEmpty());
    EXPECT_FALSE(transport().isOpen());
    EXPECT_FALSE(device()->captureDevice()) << "an unplugged node is never reopened";
}

TEST_F(DeviceTest, ActivationMatrix) {
    struct Case {
        bool use, hold;
        bool capturedAfterResign, capturedAfterActivate;
    };
    const Case cases[] = {
        {true, false, false, true},
        {true, true, true, true},
        {false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "use " << c.use << " hold " << c.hold);
        device()->setShouldHoldOnToDevice(c.hold);
        device()->setShouldUseDevice(c.use);
        device()->applicationWillDeactivate();
        EXPECT_EQ(device()->isCaptured(), c.capturedAfterResign);
        const int opens = transport().openCount();
        device()->applicationDidActivate();
        EXPECT_EQ(device()->isCaptured(), c.capturedAfterResign) << "not before 0.3 s";
        QTest::qWait(450);
        EXPECT_EQ(device()->isCaptured(), c.capturedAfterActivate);
        if (c.hold)
            EXPECT_EQ(transport().openCount(), opens) << "still captured: nothing reopened";
        device()->setShouldUseDevice(false);
        device()->setShouldHoldOnToDevice(false);
    }
}

TEST_F(DeviceTest, PagesAndStatusesDecideTheKeyImages) {
    device()->setShouldUseDevice(true);
    device()->flushUploads();

    // Another model's page is refused: nothing drawn, nothing saved.
    auto classicPage = std::make_shared<QTRStreamDeckActionPage>();
    classicPage->setDeviceType(QTRStreamDeckDevice::Classic);
    classicPage->setDisplayName("Main");
    transport().clearRecords();
    const QVariantMap before = savedSettings();
    EXPECT_FALSE(device()->setActionPage(classicPage));
    device()->flushUploads();
    EXPECT_TRUE(transport().outputReports().isEmpty());
    EXPECT_EQ(savedSettings(), before);

    // A short page: its keys drawn, the rest blanked.
    auto page = colourPage("Main", 4);
    ASSERT_TRUE(device()->setActionPage(page));
    device()->flushUploads();
    auto keys = drawnKeys(transport().outputReports());
    EXPECT_EQ(keys.value(0), qRgb(40, 0, 0));
    EXPECT_EQ(keys.value(3), qRgb(160, 0, 0));
    EXPECT_EQ(keys.value(4), qRgb(0, 0, 0));
    EXPECT_EQ(keys.value(5), qRgb(0, 0, 0));
    EXPECT_EQ(savedSettings().value("actionPageName"), "Main");

    const struct {
        int status;
        bool drawn;
        QRgb colour;
    } statuses[] = {
        {QTRStreamDeckAction::Active, true, qRgb(0, 80, 0)},
        {QTRStreamDeckAction::Disabled, true, qRgb(20, 0, 0)}, // a quarter of the enabled image over black
        {QTRStreamDeckAction::Blinking, false, 0},
        {5, true, qRgb(0, 0, 0)},
        {QTRStreamDeckAction::Enabled, true, qRgb(80, 0, 0)},
    };
    for (const auto& s : statuses) {
        SCOPED_TRACE(s.status);
        transport().clearRecords();
        page->actionAtIndex(1)->setStatus(s.status);
        emit QTRStreamDeckNotifications::instance()->actionStatusDidChange({{"actionPageName", "Main"},
                                                                            {"deviceType", 2u},
                                                                            {"indexInPage", 1u},
                                                                            {"status", uint(s.status)}});
        device()->flushUploads();
        keys = drawnKeys(transport().outputReports());
        ASSERT_EQ(keys.size(), s.drawn ? 1 : 0);
        if (s.drawn)
            EXPECT_TRUE(near(keys.value(1), s.colour, 3));
    }
    // Another model's page of the same name, or a key past the count, draws nothing here.
    transport().clearRecords();
    emit QTRStreamDeckNotifications::instance()->actionStatusDidChange(
        {{"actionPageName", "Main"}, {"deviceType", 1u}, {"indexInPage", 1u}, {"status", 2u}});
    emit QTRStreamDeckNotifications::instance()->actionStatusDidChange(
        {{"actionPageName", "Main"}, {"deviceType", 2u}, {"indexInPage", 9u}, {"status", 2u}});
    emit QTRStreamDeckNotifications::instance()->actionPageWasDeleted(classicPage);
    device()->flushUploads();
    EXPECT_TRUE(transport().outputReports().isEmpty());
    EXPECT_EQ(device()->actionPage(), page);

    // Deleting the shown page blanks the keys and forgets its name.
    emit QTRStreamDeckNotifications::instance()->actionPageWasDeleted(page);
    device()->flushUploads();
    EXPECT_FALSE(device()->actionPage());
    keys = drawnKeys(transport().outputReports());
    EXPECT_EQ(keys.size(), 6);
    for (QRgb colour : keys)
        EXPECT_EQ(colour, qRgb(0, 0, 0));
    EXPECT_FALSE(savedSettings().contains("actionPageName"));
    EXPECT_TRUE(savedSettings().value("shouldUse").toBool());
}

TEST_F(DeviceTest, BlinkingKeysAlternateWhileAnyKeyBlinks) {
    auto page = colourPage("Main");
    device()->setShouldUseDevice(true);
    device()->setActionPage(page);
    device()->flushUploads();
    page->actionAtIndex(2)->setStatus(QTRStreamDeckAction::Blinking);
    emit QTRStreamDeckNotifications::instance()->actionStatusDidChange(
        {{"actionPageName", "Main"}, {"deviceType", 2u}, {"indexInPage", 2u}, {"status", 3u}});
    QList<QRgb> seen;
    for (int tick = 0; tick < 2; ++tick) {
        transport().clearRecords();
        // One blink draws the one blinking key: twenty reports.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                device()->flushUploads();
                return transport().outputReports().size() >= 20;
            },
            5000));
        const auto keys = drawnKeys(transport().outputReports().mid(0, 20));
        EXPECT_EQ(keys.keys(), QList<int>({2}));
        seen.append(keys.value(2));
    }
    EXPECT_EQ(seen.size(), 2);
    EXPECT_NE(seen.value(0), seen.value(1)) << "on and off";

    page->actionAtIndex(2)->setStatus(QTRStreamDeckAction::Enabled);
    emit QTRStreamDeckNotifications::instance()->actionStatusDidChange(
        {{"actionPageName", "Main"}, {"deviceType", 2u}, {"indexInPage", 2u}, {"status", 1u}});
    device()->flushUploads();
    transport().clearRecords();
    QTest::qWait(600);
    device()->flushUploads();
    EXPECT_TRUE(transport().outputReports().isEmpty()) << "the timer stops with the last blinking key";
}

TEST_F(DeviceTest, SettingsRestoreUseHoldAndPage) {
    auto page = colourPage("Main");
    device()->setShouldHoldOnToDevice(true);
    device()->setShouldUseDevice(true);
    device()->setActionPage(page);
    EXPECT_EQ(savedSettings(),
              QVariantMap({{"shouldUse", true}, {"shouldHold", true}, {"actionPageName", "Main"}}));

    // The same keypad plugged in again.
    device()->releaseDevice();
    auto transport2 = std::make_shared<platform::FakeHidTransport>();
    transport2->setFeatureReply(3, classicSerialReply("MINI00000001"));
    auto again = QTRStreamDeckDevice::deviceWithType(QTRStreamDeckDevice::Mini, transport2, 1);
    Recorder delegate;
    delegate.page = page;
    again->setDelegate(&delegate);
    pump();
    EXPECT_TRUE(again->shouldUseDevice());
    EXPECT_TRUE(again->shouldHoldOnToDevice());
    EXPECT_TRUE(again->isCaptured());
    EXPECT_EQ(again->actionPage(), page);
    again->releaseDevice();
    again->setDelegate(nullptr);

    // A renamed page keeps its place in the settings once the editor announces it.
    again->releaseDevice();
    device()->setShouldUseDevice(false);
    const QString folder = QTRStreamDeckController::pathToStreamDeckUserPagesFolderForDeviceWithType(2);
    page->setFilePath(folder + "/Main.plist");
    ASSERT_TRUE(page->writePage());
    ASSERT_TRUE(page->setDisplayName("Renamed"));
    emit QTRStreamDeckNotifications::instance()->actionPageDidChange(page);
    EXPECT_EQ(savedSettings().value("actionPageName"), "Renamed");

    // Without a serial number the USB serial, then the location, keep devices apart.
    auto anonymous = QTRStreamDeckDevice::deviceWithType(
        QTRStreamDeckDevice::Mini, std::make_shared<platform::FakeHidTransport>(), 0xBEEF, "USB-SERIAL");
    EXPECT_EQ(anonymous->settingsKey(), "USB-SERIAL_Settings");
    auto nameless = QTRStreamDeckDevice::deviceWithType(
        QTRStreamDeckDevice::Mini, std::make_shared<platform::FakeHidTransport>(), 0xBEEF);
    EXPECT_EQ(nameless->settingsKey(), "location-0000beef_Settings");
    pump();
}

TEST_F(DeviceTest, InTheBackgroundAHeldKeypadStaysLitAndOthersBlankOnTheirQueue) {

    device()->setShouldUseDevice(true);
    device()->setActionPage(colourPage("Lit"));
    device()->setShouldHoldOnToDevice(true);
    device()->flushUploads();
    transport().clearRecords();
    const int opens = transport().openCount();
    moveFocus(false);
    device()->flushUploads();
    EXPECT_TRUE(device()->isCaptured());
    EXPECT_TRUE(transport().isOpen());
    EXPECT_TRUE(transport().records().isEmpty()) << "nothing sent: the keys keep their images";
    recorder.events.clear();
    transport().injectInput(report({3}));
    pump();
    EXPECT_EQ(recorder.events, QStringList({"key 3 down"})) << "keys work in the background";
    moveFocus(true);
    QTest::qWait(400);
    EXPECT_EQ(transport().openCount(), opens) << "still captured: nothing reopened";

    // Not held, and the keypad's transfers hang: the focus change does not wait for the blanking.
    device()->setShouldHoldOnToDevice(false);
    device()->flushUploads();
    transport().clearRecords();
    transport().setWritesHeld(true);
    QElapsedTimer timer;
    timer.start();
    moveFocus(false);
    EXPECT_LT(timer.elapsed(), 5000) << "a release that waits gives up only after 10 s";
    EXPECT_FALSE(device()->isCaptured());
    ASSERT_TRUE(transport().waitForHeldWriter()) << "the blanking runs on the keypad's queue";
    transport().setWritesHeld(false);
    device()->flushUploads();
    const auto keys = drawnKeys(transport().outputReports());
    EXPECT_EQ(keys.size(), 6);
    for (QRgb colour : keys)
        EXPECT_EQ(colour, qRgb(0, 0, 0));
    EXPECT_FALSE(transport().isOpen());

    // Back in front: captured again and the page redrawn.
    moveFocus(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return device()->isCaptured(); }, 5000));
    device()->flushUploads();
    EXPECT_EQ(drawnKeys(transport().outputReports()).value(0), qRgb(40, 0, 0));
}

// One thread, the keypad's upload worker, opens and closes the handle: a capture queued behind a release
// is never closed by it, and an unplug during an upload closes once, after the image being sent.
TEST_F(DeviceTest, OneOwnerOpensAndClosesTheHandle) {
    const auto workerOnly = [&] {
        const auto calls = transport().lifecycleCalls();
        for (const auto& call : calls)
            if (call.thread == std::this_thread::get_id())
                return false;
        return !calls.isEmpty();
    };
    device()->setShouldUseDevice(true);
    device()->setActionPage(colourPage("Main"));
    device()->flushUploads();

    // Capture while the release still blanks the keys.
    transport().clearRecords();
    transport().setWritesHeld(true);
    device()->applicationWillDeactivate();
    ASSERT_TRUE(transport().waitForHeldWriter());
    std::thread unblock([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        transport().setWritesHeld(false);
    });
    EXPECT_TRUE(device()->captureDevice());
    unblock.join();
    device()->flushUploads();
    EXPECT_TRUE(device()->isCaptured());
    EXPECT_TRUE(transport().isOpen()) << "the release's close came before the capture's open";
    EXPECT_EQ(transport().refusedCount(), 0);
    EXPECT_TRUE(workerOnly());

    // Unplugged in the middle of a page upload.
    transport().clearRecords();
    transport().setWritesHeld(true);
    device()->updateButtons();
    ASSERT_TRUE(transport().waitForHeldWriter());
    device()->setIsConnected(false);
    device()->releaseDevice();
    transport().setWritesHeld(false);
    device()->flushUploads();
    EXPECT_FALSE(transport().isOpen());
    EXPECT_LE(transport().outputReports().size(), 20) << "only the image under way goes out";
    EXPECT_TRUE(workerOnly());
}

// A keypad that takes its time over each report (here its writes are held) while its page keys are
// hammered: each key's newer image takes the place of the one still waiting, so once it catches up it draws
// one screen of the last page; and a release (as at the quit) waits only for the image under way and the
// blank keys, never for a backlog no one would see. Nothing is drawn over the blank keys until a capture.
TEST_F(DeviceTest, ASlowKeypadDrawsOnlyTheLatestImagesAndAReleaseWaitsForNoBacklog) {
    const auto red = colourPage("Red");
    const auto green = colourPage("Green");
    for (const auto& action : green->actions())
        action->setStatus(QTRStreamDeckAction::Active);
    device()->setShouldUseDevice(true);
    device()->flushUploads();
    constexpr int kReportsPerImage = 20;
    // Twenty page switches each way behind one image under way.
    const auto hammer = [&] {
        transport().clearRecords();
        transport().setWritesHeld(true);
        device()->setActionPage(red);
        ASSERT_TRUE(transport().waitForHeldWriter());
        for (int round = 0; round < 20; ++round) {
            device()->setActionPage(green);
            device()->setActionPage(round == 19 ? green : red);
        }
    };

    hammer();
    transport().setWritesHeld(false);
    device()->flushUploads();
    EXPECT_LE(transport().outputReports().size(), (1 + 6) * kReportsPerImage) << "no backlog is drawn";
    auto keys = drawnKeys(transport().outputReports());
    ASSERT_EQ(keys.size(), 6);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(keys.value(k), qRgb(0, 40 * (k + 1), 0)) << "key " << k << " shows the last page";

    hammer();
    std::shared_future<void> blanked = device()->beginRelease();
    transport().setWritesHeld(false);
    blanked.wait();
    device()->finishRelease().wait();
    EXPECT_LE(transport().outputReports().size(), (1 + 6) * kReportsPerImage)
        << "the image under way, then the blank keys";
    keys = drawnKeys(transport().outputReports());
    ASSERT_EQ(keys.size(), 6);
    for (QRgb colour : keys)
        EXPECT_EQ(colour, qRgb(0, 0, 0));

    transport().clearRecords();
    transport().open(); // as a keypad still open to another owner would take them
    device()->setKeyStatus(QTRStreamDeckAction::Enabled, 0);
    device()->updateButtons();
    device()->flushUploads();
    EXPECT_TRUE(transport().outputReports().isEmpty()) << "nothing over the blank keys";
    transport().close();
    ASSERT_TRUE(device()->captureDevice());
    device()->flushUploads();
    keys = drawnKeys(transport().outputReports());
    ASSERT_EQ(keys.size(), 6) << "a capture draws every key again";
    EXPECT_EQ(keys.value(0), qRgb(40, 0, 0)) << "the status set meanwhile";
}

// A device whose last owner let go waits for its deletion on the main thread; a focus change or a page
// change in that moment must not drive it.
TEST_F(DeviceTest, ADroppedDeviceAwaitingDeletionIsLeftAlone) {
    auto page = colourPage("Gone");
    auto transport2 = std::make_shared<platform::FakeHidTransport>();
    auto dropped = QTRStreamDeckDevice::deviceWithType(QTRStreamDeckDevice::Mini, transport2, 7);
    pump();
    dropped->setShouldUseDevice(true);
    dropped->setActionPage(page);
    dropped->flushUploads();
    dropped.reset();
    EXPECT_NO_THROW(moveFocus(false));
    EXPECT_NO_THROW(emit QTRStreamDeckNotifications::instance()->actionPageDidChange(page));
    moveFocus(true);
    pump();
}

// One failed read (a keypad that stopped answering, on the transport's own thread) closes and opens the
// keypad again: its keys light up and work without a replug. One that cannot be brought back, because its
// opens fail or because it fails again at once every time, is given up after a few tries, with a line
// for each step, until the program is activated again.
TEST_F(DeviceTest, AReadErrorReopensTheKeypadAFewTimesAtMost) {
    QStringList log;
    platform::SystemLog::setHookForTesting([&](const QString& line) { log.append(line); });
    const auto failRead = [&] { std::thread([&] { transport().injectReadError(); }).join(); };
    device()->setShouldUseDevice(true);
    device()->setActionPage(colourPage("Main"));
    device()->flushUploads();

    transport().clearRecords();
    const int opens = transport().openCount();
    const int closes = transport().closeCount();
    failRead();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return transport().openCount() == opens + 1 && device()->isCaptured(); }, 5000))
        << log.join('\n').toStdString();
    EXPECT_EQ(transport().closeCount(), closes + 1)
        << "the failed handle is closed before it is opened again";
    device()->flushUploads();
    const auto keys = drawnKeys(transport().outputReports());
    ASSERT_EQ(keys.size(), 6) << "every key is drawn again";
    EXPECT_EQ(keys.value(0), qRgb(40, 0, 0));
    recorder.events.clear();
    transport().injectInput(report({3}));
    pump();
    EXPECT_EQ(recorder.events, QStringList({"key 3 down"}));
    ASSERT_EQ(log.size(), 2) << log.join('\n').toStdString();
    EXPECT_TRUE(log[0].contains("reading from") && log[0].contains("Input/output error"))
        << log[0].toStdString();
    EXPECT_TRUE(log[1].contains("is open again")) << log[1].toStdString();

    const struct {
        const char* name;
        bool opensFail;
    } cases[] = {{"every open fails", true}, {"every read fails at once", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        const int opened = transport().openCount();
        if (c.opensFail)
            transport().failNextOpens(1000);
        QElapsedTimer waited;
        waited.start();
        failRead();
        const auto givenUp = [&] {
            return !log.isEmpty() && log.last().contains("could not be opened again");
        };
        while (!givenUp() && waited.elapsed() < 20000) {
            QTest::qWait(20);
            if (!c.opensFail && device()->isCaptured())
                failRead();
        }
        ASSERT_TRUE(givenUp()) << log.join('\n').toStdString();
        EXPECT_TRUE(log.last().contains("after 5 tries")) << log.last().toStdString();
        QTest::qWait(500);
        EXPECT_FALSE(device()->isCaptured());
        EXPECT_EQ(transport().openCount(), opened + (c.opensFail ? 0 : 5));
        EXPECT_FALSE(transport().isOpen());

        // Activated again, the program tries once more, and the keypad is back.
        transport().failNextOpens(0);
        moveFocus(false);
        moveFocus(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return device()->isCaptured(); }, 5000));
        device()->flushUploads();
    }
    platform::SystemLog::setHookForTesting({});
}

// A keypad that could not be opened when it came (its serial number unread) is named in the log by the
// serial the system lists for it, when it fails to open and when it is open again.
TEST(DeviceIdentity, AKeypadOpenedOnlyLaterIsNamedByTheSerialTheSystemLists) {
    QStringList log;
    platform::SystemLog::setHookForTesting([&](const QString& line) { log.append(line); });
    auto transport = std::make_shared<platform::FakeHidTransport>();
    transport->setFeatureReply(3, classicSerialReply("MINI00000042"));
    transport->setOpenError(platform::HidTransport::OpenError::PermissionDenied);
    auto device = QTRStreamDeckDevice::deviceWithType(QTRStreamDeckDevice::Mini, transport, 0x1234,
                                                      QStringLiteral("MINI00000042"));
    pump();
    ASSERT_TRUE(device->serialNumber().isEmpty()) << "not read at arrival";
    device->setIsConnected(true);
    device->setShouldUseDevice(true);
    transport->setOpenError(platform::HidTransport::OpenError::None);
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->isCaptured(); }, 10000)) << log.join('\n').toStdString();
    const QStringList named = log.filter("Stream Deck Mini (");
    ASSERT_EQ(named.size(), 2) << log.join('\n').toStdString();
    EXPECT_TRUE(named[0].contains("(MINI00000042)") && named[0].contains("udev")) << named[0].toStdString();
    EXPECT_TRUE(named[1].contains("Stream Deck Mini (MINI00000042) is open again")) << named[1].toStdString();
    device->flushUploads();
    device.reset();
    pump();
    platform::SystemLog::setHookForTesting({});
}

} // namespace
