// What the watcher knows of one HID device node before it is opened. A plain value; any thread.
#pragma once

#include <QMetaType>
#include <QString>

#include <cstdint>

namespace platform {

struct HidDeviceInfo {
    QString path; // the hidraw node, e.g. /dev/hidraw3
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    // A 32-bit hash of the USB bus number and device path: stable while the keypad stays in its port.
    uint32_t location = 0;
    QString usbSerial;
};

} // namespace platform

Q_DECLARE_METATYPE(platform::HidDeviceInfo)
