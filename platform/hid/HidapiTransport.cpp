#include "platform/hid/HidapiTransport.h"

#include <hidapi/hidapi.h>

#include <cerrno>
#include <chrono>
#include <cwchar>
#include <unistd.h>

namespace platform {

namespace {
constexpr int kMaxInputReport = 512;
// Short enough for key latency, long enough that an idle keypad costs nothing.
constexpr auto kIdlePoll = std::chrono::milliseconds(4);

QString fromWide(const wchar_t* text) {
    return text ? QString::fromWCharArray(text) : QString();
}
} // namespace

bool HidapiTransport::ensureInitialised() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = hid_init() == 0; });
    return ok;
}

HidapiTransport::HidapiTransport(const HidDeviceInfo& info) : mInfo(info) {}

HidapiTransport::~HidapiTransport() {
    close();
}

void HidapiTransport::setInputSink(InputSink sink) {
    std::lock_guard lock(mMutex);
    mSink = std::move(sink);
}

void HidapiTransport::setReadErrorSink(ReadErrorSink sink) {
    std::lock_guard lock(mMutex);
    mReadErrorSink = std::move(sink);
}

bool HidapiTransport::open() {
    std::lock_guard lifecycle(mLifecycleMutex);
    if (isOpen())
        return true;
    if (!ensureInitialised()) {
        mLastOpenError = OpenError::Other;
        return false;
    }
    const QByteArray path = mInfo.path.toLocal8Bit();
    hid_device* device = hid_open_path(path.constData());
    if (!device) {
        const int error = errno;
        if (::access(path.constData(), F_OK) != 0)
            mLastOpenError = OpenError::NotFound;
        else if (error == EACCES || error == EPERM || ::access(path.constData(), R_OK | W_OK) != 0)
            mLastOpenError = OpenError::PermissionDenied;
        else if (error == EBUSY)
            mLastOpenError = OpenError::Busy;
        else
            mLastOpenError = OpenError::Other;
        return false;
    }
    {
        std::lock_guard lock(mMutex);
        mDevice = device;
    }
    if (!matchesExpectedDevice()) {
        closeLocked();
        mLastOpenError = OpenError::Mismatch;
        return false;
    }
    mLastOpenError = OpenError::None;
    mReading = true;
    mReader = std::thread([this] { readLoop(); });
    return true;
}

bool HidapiTransport::matchesExpectedDevice() {
    std::lock_guard lock(mMutex);
    hid_device_info* info = hid_get_device_info(mDevice);
    if (!info)
        return false;
    if (info->vendor_id != mInfo.vendorId || info->product_id != mInfo.productId)
        return false;
    const QString serial = fromWide(info->serial_number);
    return mInfo.usbSerial.isEmpty() || serial.isEmpty() || serial == mInfo.usbSerial;
}

void HidapiTransport::close() {
    std::lock_guard lifecycle(mLifecycleMutex);
    closeLocked();
}

void HidapiTransport::closeLocked() {
    if (mReader.joinable()) {
        {
            std::lock_guard wake(mWakeMutex);
            mReading = false;
        }
        mWake.notify_all();
        mReader.join();
    }
    std::lock_guard lock(mMutex);
    if (mDevice) {
        hid_close(mDevice);
        mDevice = nullptr;
    }
}

bool HidapiTransport::isOpen() const {
    std::lock_guard lock(mMutex);
    return mDevice != nullptr;
}

bool HidapiTransport::writeOutput(const QByteArray& report) {
    std::lock_guard lock(mMutex);
    if (!mDevice || report.isEmpty())
        return false;
    return hid_write(mDevice, reinterpret_cast<const unsigned char*>(report.constData()), report.size()) ==
           report.size();
}

bool HidapiTransport::sendFeature(const QByteArray& report) {
    std::lock_guard lock(mMutex);
    if (!mDevice || report.isEmpty())
        return false;
    return hid_send_feature_report(mDevice, reinterpret_cast<const unsigned char*>(report.constData()),
                                   report.size()) == report.size();
}

QByteArray HidapiTransport::getFeature(uint8_t reportId, int length) {
    std::lock_guard lock(mMutex);
    if (!mDevice || length <= 0)
        return {};
    QByteArray buffer(length, '\0');
    buffer[0] = char(reportId);
    const int read = hid_get_feature_report(mDevice, reinterpret_cast<unsigned char*>(buffer.data()), length);
    if (read <= 0)
        return {};
    buffer.truncate(read);
    return buffer;
}

void HidapiTransport::readLoop() {
    unsigned char buffer[kMaxInputReport];
    while (mReading) {
        int read = 0;
        InputSink sink;
        ReadErrorSink onError;
        QString reason;
        {
            std::lock_guard lock(mMutex);
            if (!mDevice)
                break;
            // Never blocks, so writers wait at most one short read for the handle.
            read = hid_read_timeout(mDevice, buffer, sizeof buffer, 0);
            sink = mSink;
            if (read < 0) {
                onError = mReadErrorSink;
                reason = fromWide(hid_error(mDevice));
            }
        }
        if (read < 0) {
            // An unplug (the watcher reports the removal) or a keypad that stopped answering: the owner
            // closes and opens the handle again, from another thread, since close joins this one.
            if (onError && mReading)
                onError(reason);
            break;
        }
        if (read > 0) {
            if (sink)
                sink(QByteArray(reinterpret_cast<const char*>(buffer), read));
            continue;
        }
        std::unique_lock wake(mWakeMutex);
        mWake.wait_for(wake, kIdlePoll, [this] { return !mReading; });
    }
}

} // namespace platform
