/*
 * Reports HID devices to the base class from two sources: a hidapi enumeration for what is
 * present, and a udev netlink monitor for what comes and goes. startWatching opens the monitor
 * first and enumerates second; from then on the socket notifier wakes readMonitor, or a timer
 * repeats the enumeration when no notifier could be made. Both sources derive a device's location
 * from its USB bus and port path, falling back to a hash of the device node, so the same device
 * gets the same location whichever source saw it. stopWatching releases everything and leaves null
 * pointers behind, which the other methods test.
 */
#include "platform/hid/UdevHidWatcher.h"

#include "platform/hid/HidapiTransport.h"

#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <hidapi/hidapi.h>
#include <libudev.h>

namespace platform {

namespace {
// "0003:00000FD9:00000060" -> vendor and product.
bool parseHidId(const char* hidId, uint16_t* vendor, uint16_t* product) {
    // The property lookup in readMonitor gives null when the device has no HID_ID.
    if (!hidId)
        return false;
    const QList<QByteArray> parts = QByteArray(hidId).split(':');
    if (parts.size() != 3)
        return false;
    bool okVendor = false, okProduct = false;
    const uint vendorValue = parts[1].toUInt(&okVendor, 16);
    const uint productValue = parts[2].toUInt(&okProduct, 16);
    // Each field is wider than 16 bits, so the range is checked before narrowing: "00000FD9" gives
    // 0x0FD9, while "00010FD9" would be cut to the same value and is refused. On failure the
    // outputs stay untouched.
    if (!okVendor || !okProduct || vendorValue > 0xFFFF || productValue > 0xFFFF)
        return false;
    *vendor = uint16_t(vendorValue);
    *product = uint16_t(productValue);
    return true;
}

uint32_t locationOfDevice(udev_device* hidraw) {
    // The parent belongs to the hidraw device and lives as long as it does, so it is not
    // unreferenced here.
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(hidraw, "usb", "usb_device");
    // 0 stands for no USB location, as with a device on another bus; the callers then hash the
    // node path.
    if (!usb)
        return 0;
    const char* bus = udev_device_get_sysattr_value(usb, "busnum");
    const char* devpath = udev_device_get_sysattr_value(usb, "devpath");
    if (!bus || !devpath)
        return 0;
    // Bus "1" and port path "2.4" are hashed as "1/2.4", which names the socket and not the device
    // in it.
    return hidLocationHash(QString::fromUtf8(bus) + QLatin1Char('/') + QString::fromUtf8(devpath));
}
} // namespace

std::unique_ptr<HidWatcher> HidWatcher::createSystemWatcher(uint16_t vendorId) {
    return std::make_unique<UdevHidWatcher>(vendorId);
}

UdevHidWatcher::UdevHidWatcher(uint16_t vendorId, QObject* parent)
    : HidWatcher(vendorId, parent), mVendor(vendorId) {}

UdevHidWatcher::~UdevHidWatcher() {
    // Stopped here, while this class's overrides can still be reached; a virtual call from the
    // base destructor would no longer arrive at stopWatching.
    stop();
}

std::shared_ptr<HidTransport> UdevHidWatcher::transportForDevice(const HidDeviceInfo& info) {
    return std::make_shared<HidapiTransport>(info);
}

void UdevHidWatcher::startWatching() {
    mUdev = udev_new();
    if (mUdev) {
        mMonitor = udev_monitor_new_from_netlink(mUdev, "udev");
        // The filter is set before receiving is enabled, so the socket carries hidraw events from
        // the start. If either call fails, the monitor is dropped and mNotifier stays null.
        if (mMonitor && udev_monitor_filter_add_match_subsystem_devtype(mMonitor, "hidraw", nullptr) >= 0 &&
            udev_monitor_enable_receiving(mMonitor) >= 0) {
            mNotifier = new QSocketNotifier(udev_monitor_get_fd(mMonitor), QSocketNotifier::Read, this);
            connect(mNotifier, &QSocketNotifier::activated, this, &UdevHidWatcher::readMonitor);
        } else if (mMonitor) {
            udev_monitor_unref(mMonitor);
            mMonitor = nullptr;
        }
    }
    // Enumerate after the monitor is listening, so nothing plugged in between is missed; the base
    // class drops the second report of a node.
    for (const HidDeviceInfo& info : enumerate())
        reportAdded(info);
    // A null notifier covers each way the monitor can fail, from udev_new to enabling reception.
    // reportPresent gets the whole list each time, as polling yields no separate events for
    // arrival and removal.
    if (!mNotifier) {
        mPollTimer = new QTimer(this);
        mPollTimer->setInterval(1000);
        connect(mPollTimer, &QTimer::timeout, this, [this] { reportPresent(enumerate()); });
        mPollTimer->start();
    }
}

void UdevHidWatcher::stopWatching() {
    // The notifier goes before the monitor, because it watches a descriptor that the monitor
    // closes with its last reference.
    delete mNotifier;
    mNotifier = nullptr;
    delete mPollTimer;
    mPollTimer = nullptr;
    if (mMonitor)
        udev_monitor_unref(mMonitor);
    mMonitor = nullptr;
    if (mUdev)
        udev_unref(mUdev);
    mUdev = nullptr;
}

QList<HidDeviceInfo> UdevHidWatcher::enumerate() {
    QList<HidDeviceInfo> found;
    if (!HidapiTransport::ensureInitialised())
        return found;
    hid_device_info* list = nullptr;
    {
        // The mutex covers the global hidapi call alone; the returned list is private to this
        // method and is read without it.
        std::lock_guard global(HidapiTransport::globalCallsMutex());
        // Product 0 matches every product of the vendor. With no match the list is null and the
        // loop does not run.
        list = hid_enumerate(mVendor, 0);
    }
    for (hid_device_info* entry = list; entry; entry = entry->next) {
        HidDeviceInfo info;
        info.path = QString::fromLocal8Bit(entry->path);
        info.vendorId = entry->vendor_id;
        info.productId = entry->product_id;
        info.usbSerial = entry->serial_number ? QString::fromWCharArray(entry->serial_number) : QString();
        info.location = locationOfNode(info.path);
        found.append(info);
    }
    hid_free_enumeration(list);
    return found;
}

uint32_t UdevHidWatcher::locationOfNode(const QString& devnode) const {
    // Takes a reference of its own in both cases, so the single unref below is right whether the
    // context is the watcher's or a temporary one.
    udev* context = mUdev ? udev_ref(mUdev) : udev_new();
    if (!context)
        return hidLocationHash(devnode);
    uint32_t location = 0;
    // udev looks the device up by its kernel name: "/dev/hidraw3" becomes "hidraw3".
    udev_device* device = udev_device_new_from_subsystem_sysname(
        context, "hidraw", QFileInfo(devnode).fileName().toUtf8().constData());
    if (device) {
        location = locationOfDevice(device);
        udev_device_unref(device);
    }
    udev_unref(context);
    return location ? location : hidLocationHash(devnode);
}

void UdevHidWatcher::readMonitor() {
    if (!mMonitor)
        return;
    // One activation can stand for several queued events, so the queue is read until it gives
    // null. Each device received is owned here and unreferenced at the end of its turn.
    while (udev_device* device = udev_monitor_receive_device(mMonitor)) {
        const char* action = udev_device_get_action(device);
        const char* node = udev_device_get_devnode(device);
        if (action && node) {
            const QString path = QString::fromLocal8Bit(node);
            if (qstrcmp(action, "remove") == 0) {
                reportRemoved(path);
            } else if (qstrcmp(action, "add") == 0) {
                // HID_ID and HID_UNIQ are properties of the parent hid device, not of the hidraw
                // node itself.
                udev_device* hid = udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr);
                HidDeviceInfo info;
                info.path = path;
                // Without a hid parent or a readable HID_ID the node is not reported, as vendor
                // and product would be unknown.
                if (hid && parseHidId(udev_device_get_property_value(hid, "HID_ID"), &info.vendorId,
                                      &info.productId)) {
                    // A missing HID_UNIQ gives an empty string, the same as a null serial number
                    // in enumerate.
                    info.usbSerial = QString::fromUtf8(udev_device_get_property_value(hid, "HID_UNIQ"));
                    info.location = locationOfDevice(device);
                    if (!info.location)
                        info.location = hidLocationHash(path);
                    reportAdded(info);
                }
            }
        }
        udev_device_unref(device);
    }
}

} // namespace platform
