/*
 * Checks HID device discovery and report transfer, mostly through fakes that need no hardware. The
 * watcher tests change the set of devices, run the Qt event loop and then count signals, because
 * notifications are queued and not emitted inside the call. The transport tests follow the open,
 * exchange and close of one device and check what is refused outside that span. The system watcher
 * and the hidapi transport are exercised without a matching device.
 */
#include "platform/hid/FakeHidTransport.h"
#include "platform/hid/FakeHidWatcher.h"
#include "platform/hid/HidapiTransport.h"
#include "platform/hid/UdevHidWatcher.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using platform::HidDeviceInfo;

namespace {

HidDeviceInfo info(const QString& path, uint16_t product, uint16_t vendor = 0x0FD9) {
    HidDeviceInfo device;
    device.path = path;
    device.vendorId = vendor;
    device.productId = product;
    return device;
}

TEST(HidWatcher, ReportsQueuedOnceAndOnlyWantedDevices) {
    platform::FakeHidWatcher watcher;
    QSignalSpy added(&watcher, &platform::HidWatcher::deviceAdded);
    QSignalSpy removed(&watcher, &platform::HidWatcher::deviceRemoved);
    QSignalSpy listed(&watcher, &platform::HidWatcher::deviceListedAgain);
    watcher.plug(info("/dev/hidraw0", 0x60));
    watcher.plug(info("/dev/hidraw1", 0x99));         // not asked for
    watcher.plug(info("/dev/hidraw2", 0x60, 0x1234)); // another vendor
    // These devices were plugged in before start, so start has to announce existing ones too. Only
    // hidraw0 has both a wanted product and the right vendor.
    watcher.start({0x60, 0x63});
    EXPECT_EQ(added.count(), 0) << "never during start";
    QCoreApplication::processEvents();
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(added[0][0].value<HidDeviceInfo>().path, "/dev/hidraw0");

    // Enumeration and hot-plug both announcing a node (or a poll listing it again): added once, and
    // the second report says it is still there.
    watcher.reportAgain("/dev/hidraw0");
    QCoreApplication::processEvents();
    ASSERT_EQ(listed.count(), 1);
    EXPECT_EQ(listed[0][0].toString(), "/dev/hidraw0");
    watcher.plug(info("/dev/hidraw3", 0x63));
    watcher.unplug("/dev/hidraw0");
    watcher.unplug("/dev/hidraw9");
    QCoreApplication::processEvents();
    EXPECT_EQ(added.count(), 2);
    // hidraw9 was never announced, so unplugging it gives no signal.
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][0].toString(), "/dev/hidraw0");

    // The node can come back, for the same or another keypad.
    watcher.plug(info("/dev/hidraw0", 0x63));
    // Stopping before the event loop runs drops the queued announcement of the replugged hidraw0,
    // so the count stays at the two from hidraw0 and hidraw3.
    watcher.stop();
    QCoreApplication::processEvents();
    EXPECT_EQ(added.count(), 2) << "nothing after stop";
    EXPECT_EQ(listed.count(), 1);
}

TEST(HidWatcher, LocationHashIsStable) {
    // FNV-1a of the text, so the same port gives the same location in every run.
    EXPECT_EQ(platform::hidLocationHash(""), 2166136261u);
    EXPECT_EQ(platform::hidLocationHash("1/1.2"), platform::hidLocationHash("1/1.2"));
    EXPECT_NE(platform::hidLocationHash("1/1.2"), platform::hidLocationHash("1/1.3"));
}

TEST(HidWatcher, SystemWatcherStartsAndStopsWithoutKeypads) {
    auto watcher = platform::HidWatcher::createSystemWatcher(0x0FD9);
    QSignalSpy added(watcher.get(), &platform::HidWatcher::deviceAdded);
    watcher->start({0x60});
    QCoreApplication::processEvents();
    watcher->stop();
    // Zero assumes that the machine running the test has no device with this vendor and product
    // connected.
    EXPECT_EQ(added.count(), 0);
}

TEST(HidTransport, FakeRecordsEveryReportAndRefusesWhenClosed) {
    platform::FakeHidTransport transport;
    EXPECT_FALSE(transport.writeOutput("\x02\x01"));
    EXPECT_EQ(transport.refusedCount(), 1);
    ASSERT_TRUE(transport.open());
    transport.setFeatureReply(6, QByteArray("\x06\x04SER1", 6));
    // The length is given because the report ends in a zero byte, where conversion from a plain
    // literal would stop.
    EXPECT_TRUE(transport.writeOutput(QByteArray("\x02\x07\x00", 3)));
    EXPECT_TRUE(transport.sendFeature(QByteArray("\x03\x08\x32", 3)));
    EXPECT_EQ(transport.getFeature(6, 4), QByteArray("\x06\x04SE", 4)) << "cut at the length asked for";
    EXPECT_TRUE(transport.getFeature(3, 17).isEmpty());
    const auto records = transport.records();
    // One output, one feature write and two feature reads, including the read that had no reply.
    // The write refused before open is counted apart and leaves no record.
    ASSERT_EQ(records.size(), 4);
    EXPECT_EQ(records[0].kind, platform::FakeHidTransport::Kind::Output);
    EXPECT_EQ(records[0].bytes, QByteArray("\x02\x07\x00", 3));
    EXPECT_EQ(records[1].kind, platform::FakeHidTransport::Kind::Feature);
    // A read is recorded as the report number and the length asked for, here 6 and 4, not as the
    // reply.
    EXPECT_EQ(records[2].bytes, QByteArray("\x06\x04", 2));

    QList<QByteArray> delivered;
    transport.setInputSink([&](const QByteArray& report) { delivered.append(report); });
    transport.injectInput("\x01\x01");
    transport.close();
    transport.injectInput("\x01\x00");
    // The sink is still set after close, yet the second report must not reach it.
    EXPECT_EQ(delivered, QList<QByteArray>{QByteArray("\x01\x01")});
}

TEST(HidTransport, HidapiOpenFailuresSayWhy) {
    platform::HidapiTransport transport(info("/dev/hidraw-that-does-not-exist", 0x60));
    EXPECT_FALSE(transport.open());
    EXPECT_EQ(transport.lastOpenError(), platform::HidTransport::OpenError::NotFound);
    EXPECT_FALSE(transport.writeOutput("\x02"));
    EXPECT_TRUE(transport.getFeature(3, 17).isEmpty());
    EXPECT_TRUE(
        platform::describeOpenError(platform::HidTransport::OpenError::PermissionDenied, "/dev/hidraw4")
            .contains("60-velmoria-streamdeck.rules"));
}

} // namespace
