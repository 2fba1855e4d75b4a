/*
 * Drives a QTRStreamDeckController through a fake HID watcher and fake transports, with pages,
 * settings and resources in temporary folders. The usual path is to plug fake keypads into the
 * watcher, create the controller over it, set the delegate, and then call pump() to deliver the
 * queued arrivals. Tests then unplug, fail or list nodes again through the watcher and transports,
 * or call the controller directly. Results are read from the delegate's recorded events, the
 * posted notifications, the reports each transport received, and the system log. Work on a keypad
 * is queued, so flushUploads() comes before its reports are counted.
 */
#include "StreamDeckTestSupport.h"
#include "TestHome.h"

#include "platform/SystemLog.h"
#include "streamdeck/QTRStreamDeckNotifications.h"
#include "streamdeck/QTRStreamDeckPageList.h"
#include "streamdeck/QTRStreamDeckUserDefaults.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

#include <gtest/gtest.h>

using namespace streamdecktest;

namespace {

// Shared set-up for the controller tests. The controller owns the watcher, and the fixture keeps a
// plain pointer to it, valid only as long as that controller lives. Transports are shared, so
// their records can still be read after the controller has dropped the device.
class ControllerTest : public ::testing::Test {
protected:
    // Both the resource folder and the error presenter are in place before a test creates a
    // controller or installs pages. Errors collect in a list, where a test can check that there
    // were none.
    void SetUp() override {
        qputenv("QTRSTREAMDECK_RESOURCES", mResources.path().toUtf8());
        QTRStreamDeckController::setErrorPresenter(
            [this](const QString& message) { errors.append(message); });
    }
    void TearDown() override {
        // The controller is closed first, then the event loop runs, so that anything still queued
        // is delivered while the delegate and the folders exist.
        if (controller)
            controller->close();
        pump();
        qunsetenv("QTRSTREAMDECK_RESOURCES");
        // The presenter set in SetUp captures this fixture, so it must not outlive it.
        QTRStreamDeckController::setErrorPresenter({});
    }

    void writeResource(const QString& relative, const QVariant& content) {
        platform::PropertyList::writeFile(mResources.filePath(relative), content);
    }

    // A controller over a fake watcher, the delegate set right after creation as the application does.
    void makeController() {
        // The watcher is moved into the controller below, so its address is kept first. Keypads
        // are plugged in before the controller exists, which makes them devices found at start
        // rather than later arrivals.
        auto fake = std::make_unique<platform::FakeHidWatcher>();
        watcher = fake.get();
        // Transports are appended in the order of mPresent, so transports[0] belongs to the first
        // keypad listed.
        for (const auto& info : mPresent)
            transports.append(watcher->plug(info));
        controller = std::make_unique<QTRStreamDeckController>(std::move(fake));
        controller->setDelegate(&delegate);
        delegate.controller = controller.get();
    }

    // The one keypad present, put in use and captured; null when it is not.
    std::shared_ptr<QTRStreamDeckDevice> keypadInUse(const platform::HidDeviceInfo& info) {
        mPresent = {info};
        makeController();
        // Arrivals are queued, so the list of connected devices is empty until the event loop has
        // run.
        pump();
        // value(0) gives a null pointer for an empty list, where an index would be out of range.
        auto device = controller->connectedDevices().value(0);
        if (!device)
            return nullptr;
        device->setShouldUseDevice(true);
        // Waits until the first drawing is done, so that its reports do not mix with those a test
        // counts later.
        device->flushUploads();
        return device->isCaptured() ? device : nullptr;
    }

    // Members are destroyed in reverse order, so the controller goes before the transports and
    // folders declared above it.
    TestHome home;
    QTemporaryDir mResources;
    QList<platform::HidDeviceInfo> mPresent;
    platform::FakeHidWatcher* watcher = nullptr;
    QList<std::shared_ptr<platform::FakeHidTransport>> transports;
    std::unique_ptr<QTRStreamDeckController> controller;
    RecordingDelegate delegate;
    QStringList errors;
};

// A status push without a parameter matches by selector alone, and one with a parameter needs both
// to agree. For "play:" with "3", index 0 changes on the Classic page and on the Mini page, which
// makes two posts; index 1 has "4" and index 4 has "", so both stay at 1. An action that already
// has the status is not posted.
TEST_F(ControllerTest, SetKeyStatusChangesExactlyTheMatchingActions) {
    // Index: 0 play:3, 1 play:4, 2 play: without parameter, 3 stop:, 4 play:"" (an empty parameter).
    // Page files store a missing parameter as "", so only the resource list keeps index 2 without one.
    const QVariantList actions{actionDictionary("play:", "3", true), actionDictionary("play:", "4", true),
                               actionDictionary("play:"), actionDictionary("stop:"),
                               actionDictionary("play:", "", true)};
    // The same five actions serve as the list of available actions and as the Classic page, so one
    // set of expected indexes checks both.
    writeResource("Stream Deck/Available Actions.plist", actions);
    writePageFile(QTRStreamDeckDevice::Classic, "Main", actions);
    writePageFile(QTRStreamDeckDevice::Mini, "Main", QVariantList{actionDictionary("play:", "3", true)});

    struct Case {
        const char* name;
        int status;
        const char* selector;
        std::optional<QString> parameter;
        QList<int> changedOnClassic; // indexes whose status changes on the Classic page
        bool miniChanges;
    };
    const Case cases[] = {
        {"no parameter: every play:", 2, "play:", std::nullopt, {0, 1, 2, 4}, true},
        {"parameter 3 only", 2, "play:", QStringLiteral("3"), {0}, true},
        {"a name that matches nothing", 2, "pause:", std::nullopt, {}, false},
        {"status already there", 1, "stop:", std::nullopt, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case reads the files afresh, so the actions start at status 1 again, whatever the
        // case before changed.
        makeController();
        QList<QVariantMap> posted;
        auto connection = QObject::connect(QTRStreamDeckNotifications::instance(),
                                           &QTRStreamDeckNotifications::actionStatusDidChange,
                                           [&](const QVariantMap& info) { posted.append(info); });
        controller->setKeyStatus(c.status, QString::fromLatin1(c.selector), c.parameter);
        // The notifications object is shared by the whole process and the lambda refers to a local
        // list, so the connection must end with this pass. No event loop runs in between: the
        // posts are made during the call itself.
        QObject::disconnect(connection);

        // The whole list is compared, so an extra post, a repeated one or one in the wrong order
        // also fails.
        QList<QVariantMap> expected;
        for (int index : c.changedOnClassic)
            expected.append({{"actionPageName", "Main"},
                             {"deviceType", 1u},
                             {"indexInPage", uint(index)},
                             {"status", uint(c.status)}});
        if (c.miniChanges)
            expected.append({{"actionPageName", "Main"},
                             {"deviceType", 2u},
                             {"indexInPage", 0u},
                             {"status", uint(c.status)}});
        // Classic pages are loaded before Mini pages, so the posts come in that order.
        EXPECT_EQ(posted, expected);

        // Available actions change status like those on pages but post nothing: the expected posts
        // above name pages only.
        const auto available = controller->availableApplicationActions();
        // The loop below indexes five entries, so a shorter list must stop the test here.
        ASSERT_EQ(available.size(), 5);
        for (int index = 0; index < 5; ++index)
            EXPECT_EQ(available[index]->status(), c.changedOnClassic.contains(index) ? c.status : 1) << index;
        // The old controller has to be gone before the next pass creates one, or both would answer
        // to the same notifications and files.
        controller->close();
        controller.reset();
    }
}

TEST_F(ControllerTest, DevicesPresentAtStartReachTheDelegateSetAfterCreation) {
    // The product id 0x1234 belongs to no supported model, so two of these three devices reach the
    // delegate.
    mPresent = {deviceInfo("/dev/hidraw1", 0x60), deviceInfo("/dev/hidraw2", 0x1234),
                deviceInfo("/dev/hidraw3", 0x63)};
    makeController();
    EXPECT_TRUE(delegate.events.isEmpty()) << "arrivals are queued, never sent during creation";
    pump();
    EXPECT_EQ(delegate.events, QStringList({"connect 1", "connect 2"}));
    ASSERT_EQ(controller->connectedDevices().size(), 2);
    EXPECT_EQ(controller->connectedDevices()[0]->deviceType(), QTRStreamDeckDevice::Classic);

    // udev announcing a node that enumeration found already opens nothing twice.
    watcher->reportAgain("/dev/hidraw1");
    pump();
    EXPECT_EQ(controller->connectedDevices().size(), 2);
}

TEST_F(ControllerTest, UnplugTellsTheDelegateWhileListedThenDropsWithoutWriting) {
    auto device = keypadInUse(deviceInfo("/dev/hidraw1", 0x60));
    ASSERT_TRUE(device);
    // Holding the transport here lets its records be read after the device itself is gone.
    auto transport = transports[0];
    transport->clearRecords();
    // The weak pointer, with the local strong one dropped, shows whether the controller lets go of
    // the device at the unplug. A strong reference kept here would hold the device alive and hide
    // a leak.
    std::weak_ptr<QTRStreamDeckDevice> weak = device;
    device.reset();

    watcher->unplug("/dev/hidraw1");
    pump();
    EXPECT_EQ(delegate.events, QStringList({"connect 1", "disconnect 1"}));
    // The delegate can still find the device in the controller's list while it is told of the
    // disconnect; the list is empty only afterwards.
    EXPECT_TRUE(delegate.listedAtDisconnect);
    EXPECT_TRUE(controller->connectedDevices().isEmpty());
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(transport->outputReports().isEmpty()) << "an unplugged keypad is not blanked";
    EXPECT_FALSE(transport->isOpen()) << "but its handle is closed";
}

// A replug quicker than the watcher's poll: the read fails, the node is missing for a while and comes
// back, and the watcher never reports it gone. A keypad in use comes back whenever the node does: within
// the reopening's tries, or else when the watcher next lists the node. One given up for failing opens of
// a node that is there stays given up when listed.
TEST_F(ControllerTest, AKeypadInUseComesBackWhenItsNodeDoes) {
    QStringList log;
    // The hook is global and writes to a local list, so it is removed at the end of the test.
    platform::SystemLog::setHookForTesting([&](const QString& line) { log.append(line); });
    auto device = keypadInUse(deviceInfo("/dev/hidraw1", 0x63));
    ASSERT_TRUE(device);
    auto transport = transports[0];
    using Error = platform::HidTransport::OpenError;

    const struct {
        const char* name;
        int missingMs;   // how long opens find no node; -1: until the reopening gave up
        Error error;     // what those opens fail with
        bool backByList; // only the watcher's listing brings it back
        bool comesBack;
    } cases[] = {
        {"missing 50 ms", 50, Error::NotFound, false, true},
        {"missing 300 ms", 300, Error::NotFound, false, true},
        {"missing 1.5 s", 1500, Error::NotFound, false, true},
        {"missing past every try, then listed", -1, Error::NotFound, true, true},
        {"opens fail on a present node, then listed", -1, Error::Other, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // A thousand failing opens is far more than the reopening tries, so none of them gets
        // through. The other branch makes opens report the chosen error until it is cleared.
        if (c.error == Error::Other)
            transport->failNextOpens(1000);
        else
            transport->setOpenError(c.error);
        // The read error is raised on another thread, as a transport reports it from its own
        // reading thread. The join makes sure it has been raised before the time is measured.
        std::thread([&] { transport->injectReadError(); }).join();
        if (c.missingMs >= 0) {
            // qWait keeps the event loop running, which a plain sleep would not, so the reopening
            // can go on while the node is missing.
            QTest::qWait(c.missingMs);
            transport->setOpenError(Error::None);
        } else {
            // The log tells when the tries are over. It ends in one of two ways: "is gone" for a
            // missing node, "could not be opened again" for one that is there but refuses.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return !log.isEmpty() && (log.last().contains("is gone") ||
                                              log.last().contains("could not be opened again"));
                },
                20000))
                << log.join('\n').toStdString();
            transport->setOpenError(Error::None);
            transport->failNextOpens(0);
            if (c.error == Error::Other)
                transport->failNextOpens(1000);
            // In the missing-node case an open would succeed by now, so staying uncaptured for
            // this long shows that no try is still pending.
            QTest::qWait(300);
            EXPECT_FALSE(device->isCaptured()) << "given up until the node is listed";
        }
        if (c.backByList) {
            watcher->reportAgain("/dev/hidraw1");
            pump();
        }
        // Where the node came back within the tries, this waits for the next one to succeed; after
        // a listing, it waits for the opening which that listing started.
        if (c.comesBack) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return device->isCaptured(); }, 10000))
                << log.join('\n').toStdString();
        } else {
            QTest::qWait(300);
            EXPECT_FALSE(device->isCaptured());
        }
        // Listed while captured, or while let go: nothing is opened.
        transport->failNextOpens(0);
        // Counting opens catches a needless reopening that would leave the captured state looking
        // the same.
        const int opens = transport->openCount();
        watcher->reportAgain("/dev/hidraw1");
        pump();
        EXPECT_EQ(transport->openCount(), opens);
        if (!device->isCaptured()) {
            // A keypad that was given up is captured again by switching its use off and on,
            // without waiting for a listing.
            device->setShouldUseDevice(false);
            device->setShouldUseDevice(true);
            ASSERT_TRUE(device->isCaptured());
        }
        // Lets the drawing finish before the next case makes reads fail.
        device->flushUploads();
    }
    platform::SystemLog::setHookForTesting({});
}

// A keypad in use that cannot be opened as it arrives (its node gone for a moment, as a replug quicker
// than the watcher's poll leaves it, or refusing opens for a while) is opened once it can be: within the
// reopening's tries, or, when its node stays gone past them, when the watcher next lists it.
TEST_F(ControllerTest, AKeypadInUseThatCannotBeOpenedAsItArrivesIsOpenedOnceItCanBe) {
    QStringList log;
    platform::SystemLog::setHookForTesting([&](const QString& line) { log.append(line); });
    using Error = platform::HidTransport::OpenError;
    const struct {
        const char* name;
        Error error;
        int failingMs; // -1: until the tries are over
    } cases[] = {
        {"gone 50 ms", Error::NotFound, 50},
        {"busy 300 ms", Error::Busy, 300},
        {"gone past every try, then listed", Error::NotFound, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // The controller of the previous case goes first, and the pump delivers what it left
        // queued before a new one takes over the same node.
        if (controller)
            controller->close();
        controller.reset();
        transports.clear();
        pump();
        // The stored setting puts the keypad in use as soon as it arrives, with no call from the
        // test. Its key starts with "K1", the serial given in the device info, because a keypad
        // that cannot be opened cannot be asked for its own.
        QTRStreamDeckUserDefaults::setValue("K1_Settings", QVariantMap{{"shouldUse", true}});
        mPresent = {deviceInfo("/dev/hidraw1", 0x63, "K1")};
        // makeController() is not used here, since the open error has to be set after the plug and
        // before the controller first tries to open the keypad.
        auto fake = std::make_unique<platform::FakeHidWatcher>();
        watcher = fake.get();
        auto transport = watcher->plug(mPresent[0]);
        transport->setOpenError(c.error);
        controller = std::make_unique<QTRStreamDeckController>(std::move(fake));
        pump();
        const auto device = controller->connectedDevices().value(0);
        // A failed open does not keep the keypad off the list: it is connected and marked for use,
        // just not captured yet.
        ASSERT_TRUE(device);
        ASSERT_TRUE(device->shouldUseDevice());
        EXPECT_FALSE(device->isCaptured());
        if (c.failingMs >= 0) {
            QTest::qWait(c.failingMs);
        } else {
            // This log line marks the end of the tries for a missing node, and says that a later
            // listing will open it.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return !log.isEmpty() && log.last().contains("opened again when it is back"); }, 20000))
                << log.join('\n').toStdString();
        }
        transport->setOpenError(Error::None);
        if (c.failingMs < 0) {
            // Opens would succeed now, so a capture during this wait would mean that a try was
            // still running.
            QTest::qWait(300);
            EXPECT_FALSE(device->isCaptured()) << "given up until the node is listed";
            watcher->reportAgain("/dev/hidraw1");
            pump();
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return device->isCaptured(); }, 10000))
            << log.join('\n').toStdString();
        device->flushUploads();
        // Being captured is not enough: a late opening must also send the images, as one at
        // arrival would.
        EXPECT_FALSE(transport->outputReports().isEmpty()) << "its keys are drawn";
    }
    platform::SystemLog::setHookForTesting({});
}

TEST_F(ControllerTest, KeyPressesSwitchPagesOrReachTheDelegate) {
    // Key 0 leads to an existing page, key 1 has an empty name, key 2 names no page, key 3 is an
    // ordinary action, and key 4 names a page that exists for the Mini but not for Classic
    // devices.
    writePageFile(QTRStreamDeckDevice::Classic, "Main",
                  {actionDictionary("setSelectedPageName:", "Other", true),
                   actionDictionary("setSelectedPageName:", "", true),
                   actionDictionary("setSelectedPageName:", "Missing", true),
                   actionDictionary("play:", "3", true),
                   actionDictionary("setSelectedPageName:", "Mini Only", true)});
    writePageFile(QTRStreamDeckDevice::Classic, "Other", {});
    writePageFile(QTRStreamDeckDevice::Mini, "Mini Only", {});
    mPresent = {deviceInfo("/dev/hidraw1", 0x6D), deviceInfo("/dev/hidraw2", 0x80)};
    makeController();
    pump();
    ASSERT_EQ(controller->connectedDevices().size(), 2);
    for (const auto& device : controller->connectedDevices()) {
        SCOPED_TRACE(device->description().toStdString());
        EXPECT_EQ(device->deviceType(), QTRStreamDeckDevice::Classic)
            << "the second generation uses Classic pages";
        // Drops the events of the arrival or of the keypad handled before, so the comparisons see
        // this one's presses alone.
        delegate.events.clear();

        // Without a page a press still reaches the delegate, with no action.
        controller->keyAtIndex(3, true, device.get());
        EXPECT_EQ(delegate.events, QStringList({"key 3 down", "perform none"}));

        const auto main = controller->actionPageWithName("Main", QTRStreamDeckDevice::Classic);
        ASSERT_TRUE(main);
        ASSERT_TRUE(device->setActionPage(main));
        // A page switch without a usable target changes nothing, and the controller still keeps it
        // to itself: the delegate hears "key 2 down" but no "perform".
        for (int key : {1, 2, 4}) {
            delegate.events.clear();
            controller->keyAtIndex(key, true, device.get());
            EXPECT_EQ(delegate.events, QStringList({QStringLiteral("key %1 down").arg(key)}));
            EXPECT_EQ(device->actionPage(), main) << "key " << key;
        }
        delegate.events.clear();
        // The action runs on the press; the release is reported as "key 3 up" and performs
        // nothing.
        controller->keyAtIndex(3, false, device.get());
        controller->keyAtIndex(3, true, device.get());
        EXPECT_EQ(delegate.events, QStringList({"key 3 up", "key 3 down", "perform play:"}));
        EXPECT_EQ(delegate.performed.last()->parameter(), std::optional<QString>("3"));

        delegate.events.clear();
        // A successful switch is also handled by the controller, so the delegate sees the press
        // and no action to perform.
        controller->keyAtIndex(0, true, device.get());
        EXPECT_EQ(delegate.events, QStringList({"key 0 down"}));
        EXPECT_EQ(device->actionPage(),
                  controller->actionPageWithName("Other", QTRStreamDeckDevice::Classic));
    }
}

TEST_F(ControllerTest, CloseBlanksEveryCapturedKeypadOnceThenClosesIt) {
    mPresent = {deviceInfo("/dev/hidraw1", 0x60), deviceInfo("/dev/hidraw2", 0x63)};
    makeController();
    pump();
    // Keypads are blanked at the close only if captured, so both are put in use and their first
    // drawing is finished.
    for (const auto& device : controller->connectedDevices()) {
        device->setShouldUseDevice(true);
        device->flushUploads();
    }
    // Clears the reports of that drawing, so the counts below cover the close alone.
    for (const auto& transport : transports)
        transport->clearRecords();
    controller->close();
    pump();
    // A Classic key is two reports, a Mini key twenty; every pixel black.
    const QList<int> expectedReports{15 * 2, 6 * 20};
    for (int i = 0; i < 2; ++i) {
        const auto reports = transports[i]->outputReports();
        EXPECT_EQ(reports.size(), expectedReports[i]);
        EXPECT_FALSE(transports[i]->isOpen());
        EXPECT_EQ(transports[i]->refusedCount(), 0) << "nothing is written after the close";
    }
    EXPECT_TRUE(controller->connectedDevices().isEmpty());
    EXPECT_EQ(controller->pages()->size(), 0);
    // Later pushes find nothing.
    controller->setKeyStatus(2, "play:", std::nullopt);
}

TEST_F(ControllerTest, DefaultPagesInstallWithoutOverwritingAndTheFlagWaitsForAFolder) {
    // The default Mini page shares its name with the user's page written further down, and the
    // selector tells the two apart. The text file checks that other files are not installed.
    writeResource("Stream Deck/Default Pages/Mini/Main.plist", QVariantList{actionDictionary("default:")});
    writeResource("Stream Deck/Default Pages/Classic/Main.plist", QVariantList{actionDictionary("default:")});
    writeResource("Stream Deck/Default Pages/Studio/Studio Page.plist", QVariantList{});
    QFile(mResources.filePath("Stream Deck/Default Pages/Classic/notes.txt")).open(QIODevice::WriteOnly);

    // The user pages folder cannot be made: a file stands where a folder above it belongs, outside the home
    // folder (within it, the file would be set aside). Nothing installs and the flag stays unset.
    {
        QTemporaryDir outside;
        QFile(outside.filePath("file")).open(QIODevice::WriteOnly);
        // The real value points into the test's home folder and is put back straight after the
        // failed install, since everything below depends on it.
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", outside.filePath("file/share").toUtf8());
        QTRStreamDeckController::installDefaultActionPagesUnlessCopied();
        qputenv("XDG_DATA_HOME", dataHome);
    }
    // Setting the flag after a failed install would keep the default pages away for good, as later
    // launches skip the copying once it is set.
    EXPECT_FALSE(QTRStreamDeckUserDefaults::value("StreamDeckDefaultPagesCopied").toBool());

    // The user's page is in place before the install that succeeds, which must leave it as it is
    // while filling the folders of the other models.
    const QString userMini = writePageFile(QTRStreamDeckDevice::Mini, "Main", {actionDictionary("mine:")});
    QTRStreamDeckController::installDefaultActionPagesUnlessCopied();
    EXPECT_TRUE(QTRStreamDeckUserDefaults::value("StreamDeckDefaultPagesCopied").toBool());

    const QString classicFolder = QTRStreamDeckController::pathToStreamDeckUserPagesFolderForDeviceWithType(
        QTRStreamDeckDevice::Classic);
    EXPECT_TRUE(QFileInfo::exists(classicFolder + "/Main.plist"));
    EXPECT_FALSE(QFileInfo::exists(classicFolder + "/notes.txt"));
    EXPECT_TRUE(QFileInfo::exists(QTRStreamDeckController::pathToStreamDeckUserPagesFolderForDeviceWithType(
                                      QTRStreamDeckDevice::Studio) +
                                  "/Studio Page.plist"));
    // "mine:" shows that the user's page survived; "default:" would mean that it had been
    // overwritten.
    const QVariantMap mine = platform::PropertyList::readFile(userMini).toMap();
    EXPECT_EQ(mine.value("actions").toList().value(0).toMap().value("selectorName"), "mine:");
    // The folder that was made must be writable for the group as well as its owner.
    EXPECT_EQ(QFileInfo(classicFolder).permissions() & QFileDevice::WriteGroup, QFileDevice::WriteGroup);
    EXPECT_TRUE(errors.isEmpty());

    // Later launches do not install again.
    QFile::remove(classicFolder + "/Main.plist");
    QTRStreamDeckController::installDefaultActionPagesUnlessCopied();
    EXPECT_FALSE(QFileInfo::exists(classicFolder + "/Main.plist"));
}

} // namespace
