#include "platform/hid/HidapiTransport.h"

#include <hidapi/hidapi.h>

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cwchar>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {
constexpr int kMaxInputReport = 512;
// A read returns as soon as a report comes; the wait only bounds how long a closed handle's reader goes on
// holding its node, and wakes an idle reader twice a second.
constexpr int kReadWaitMs = 500;
// A keypad that takes one open only: the reader shares the writers' handle and may not sleep in a read on
// it. It sleeps on the handle's descriptor instead and reads once a report is there; where that descriptor
// cannot be told, it looks for a report this often.
constexpr int kSharedReadIntervalMs = 4;
// How long an open waits for the reader of the last handle to let go of a keypad that takes one open.
constexpr int kLetGoWaitMs = 2000;

QString fromWide(const wchar_t* text) {
    return text ? QString::fromWCharArray(text) : QString();
}

// The descriptors of this process open on the node: on the device node itself, or sockets connected to it
// where the node is served over one.
std::vector<int> descriptorsOnNode(const QByteArray& path) {
    std::vector<int> found;
    struct stat node {};
    if (::stat(path.constData(), &node) != 0 || !(S_ISCHR(node.st_mode) || S_ISSOCK(node.st_mode)))
        return found;
    const QStringList entries = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString& entry : entries) {
        bool number = false;
        const int fd = entry.toInt(&number);
        struct stat status {};
        if (!number || ::fstat(fd, &status) != 0)
            continue;
        bool onNode = false;
        if (S_ISCHR(node.st_mode)) {
            onNode = S_ISCHR(status.st_mode) && status.st_rdev == node.st_rdev;
        } else if (S_ISSOCK(status.st_mode)) {
            sockaddr_un peer{};
            socklen_t length = sizeof peer;
            onNode = ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
                     peer.sun_family == AF_UNIX &&
                     std::strncmp(peer.sun_path, path.constData(), sizeof peer.sun_path) == 0;
        }
        if (onNode)
            found.push_back(fd);
    }
    return found;
}
} // namespace

bool HidapiTransport::ensureInitialised() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = hid_init() == 0; });
    return ok;
}

std::mutex& HidapiTransport::globalCallsMutex() {
    static std::mutex mutex;
    return mutex;
}

// The reader's side: its handle, let go by the reader as it ends, and the sinks. The mutex is held while
// a sink runs, so once close has taken it and set stopped, no report or error is handed on. A shared
// handle is the writers' own: every read on it is made under their mutex, without waiting, once its
// descriptor shows a report (or the node's end); a close wakes the reader from that wait.
struct HidapiTransport::Reader {
    std::mutex mutex;
    bool stopped = false;
    std::shared_ptr<hid_device> device;
    std::shared_ptr<std::mutex> sharedWith;
    int descriptor = -1;
    int wake = -1;
    InputSink sink;
    ReadErrorSink onError;
    ~Reader() {
        if (wake >= 0)
            ::close(wake);
    }
};

HidapiTransport::HidapiTransport(const HidDeviceInfo& info) : mInfo(info) {}

HidapiTransport::~HidapiTransport() {
    close();
}

void HidapiTransport::setInputSink(InputSink sink) {
    std::lock_guard lifecycle(mLifecycleMutex);
    mSink = std::move(sink);
    if (mReader) {
        std::lock_guard lock(mReader->mutex);
        mReader->sink = mSink;
    }
}

void HidapiTransport::setReadErrorSink(ReadErrorSink sink) {
    std::lock_guard lifecycle(mLifecycleMutex);
    mReadErrorSink = std::move(sink);
    if (mReader) {
        std::lock_guard lock(mReader->mutex);
        mReader->onError = mReadErrorSink;
    }
}

std::shared_ptr<hid_device> HidapiTransport::openNode(OpenError* error,
                                                      std::shared_ptr<std::atomic<bool>>* closed,
                                                      int* descriptor) const {
    const QByteArray path = mInfo.path.toLocal8Bit();
    std::lock_guard global(globalCallsMutex());
    // What is open on the node just before and just after, under the lock every open and close of a
    // handle here takes: the one descriptor that is new is this open's, even where it has the number of
    // a handle that closed a moment ago.
    std::vector<int> openBefore;
    if (descriptor) {
        *descriptor = -1;
        openBefore = descriptorsOnNode(path);
    }
    errno = 0;
    if (hid_device* device = hid_open_path(path.constData())) {
        if (descriptor) {
            std::vector<int> opened = descriptorsOnNode(path);
            std::erase_if(opened, [&](int fd) {
                return std::find(openBefore.begin(), openBefore.end(), fd) != openBefore.end();
            });
            if (opened.size() == 1)
                *descriptor = opened.front();
        }
        // A shared pointer counts as gone before its deleter has run: the flag turns once the node is
        // really closed, which is what a keypad that takes one open waits for.
        auto flag = std::make_shared<std::atomic<bool>>(false);
        if (closed)
            *closed = flag;
        return std::shared_ptr<hid_device>(device, [flag](hid_device* handle) {
            {
                std::lock_guard closing(globalCallsMutex());
                hid_close(handle);
            }
            flag->store(true, std::memory_order_release);
        });
    }
    const int failure = errno;
    if (::access(path.constData(), F_OK) != 0)
        *error = OpenError::NotFound;
    else if (failure == EACCES || failure == EPERM || ::access(path.constData(), R_OK | W_OK) != 0)
        *error = OpenError::PermissionDenied;
    else if (failure == EBUSY)
        *error = OpenError::Busy;
    else
        *error = OpenError::Other;
    return nullptr;
}

bool HidapiTransport::open() {
    std::lock_guard lifecycle(mLifecycleMutex);
    if (isOpen())
        return true;
    if (!ensureInitialised()) {
        mLastOpenError = OpenError::Other;
        return false;
    }
    OpenError error = OpenError::None;
    std::shared_ptr<std::atomic<bool>> deviceClosed, readHandleClosed;
    // The checked handle's descriptor, for a reader that may have to share it.
    int descriptor = -1;
    auto device = openNode(&error, &deviceClosed, &descriptor);
    if (!device && error == OpenError::Busy && waitForLastHandleToGo())
        device = openNode(&error, &deviceClosed, &descriptor);
    if (!device) {
        mLastOpenError = error;
        return false;
    }
    {
        std::lock_guard lock(*mMutex);
        mDevice = device;
    }
    if (!matchesExpectedDevice()) {
        closeLocked();
        mLastOpenError = OpenError::Mismatch;
        return false;
    }
    // The reader's own handle of the same node, opened right after the checked one; a keypad that takes
    // one open only is read through the checked one.
    auto readHandle = openNode(&error, &readHandleClosed);
    mLastOpenError = OpenError::None;
    mReader = std::make_shared<Reader>();
    mReader->device = readHandle ? readHandle : device;
    mReader->sharedWith = readHandle ? nullptr : mMutex;
    if (!readHandle && descriptor >= 0) {
        mReader->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (mReader->wake >= 0)
            mReader->descriptor = descriptor;
    }
    mLastHandleClosed = readHandle ? readHandleClosed : deviceClosed;
    mReader->sink = mSink;
    mReader->onError = mReadErrorSink;
    std::thread([reader = mReader] { readLoop(reader); }).detach();
    return true;
}

bool HidapiTransport::waitForLastHandleToGo() {
    // Only a handle of ours that a reader still holds: another program's is not waited for.
    if (!mLastHandleClosed)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLetGoWaitMs);
    while (!mLastHandleClosed->load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return mLastHandleClosed->load(std::memory_order_acquire);
}

bool HidapiTransport::matchesExpectedDevice() {
    std::lock_guard lock(*mMutex);
    hid_device_info* info = hid_get_device_info(mDevice.get());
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
    if (mReader) {
        // Not joined: the reader may sleep in its read for a while yet; it hands nothing on from now and
        // closes its handle itself. One that shares the handle is woken to let go of it at once.
        std::lock_guard lock(mReader->mutex);
        mReader->stopped = true;
        if (mReader->wake >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(mReader->wake, &one, sizeof one);
        }
    }
    mReader.reset();
    std::lock_guard lock(*mMutex);
    mDevice.reset();
}

bool HidapiTransport::isOpen() const {
    std::lock_guard lock(*mMutex);
    return mDevice != nullptr;
}

bool HidapiTransport::writeOutput(const QByteArray& report) {
    std::lock_guard lock(*mMutex);
    if (!mDevice || report.isEmpty())
        return false;
    return hid_write(mDevice.get(), reinterpret_cast<const unsigned char*>(report.constData()),
                     report.size()) == report.size();
}

bool HidapiTransport::sendFeature(const QByteArray& report) {
    std::lock_guard lock(*mMutex);
    if (!mDevice || report.isEmpty())
        return false;
    return hid_send_feature_report(mDevice.get(), reinterpret_cast<const unsigned char*>(report.constData()),
                                   report.size()) == report.size();
}

QByteArray HidapiTransport::getFeature(uint8_t reportId, int length) {
    std::lock_guard lock(*mMutex);
    if (!mDevice || length <= 0)
        return {};
    QByteArray buffer(length, '\0');
    buffer[0] = char(reportId);
    const int read =
        hid_get_feature_report(mDevice.get(), reinterpret_cast<unsigned char*>(buffer.data()), length);
    if (read <= 0)
        return {};
    buffer.truncate(read);
    return buffer;
}

void HidapiTransport::readLoop(const std::shared_ptr<Reader>& reader) {
    unsigned char buffer[kMaxInputReport];
    for (;;) {
        int read = 0;
        if (reader->sharedWith && reader->descriptor >= 0) {
            pollfd waits[2] = {{reader->descriptor, POLLIN, 0}, {reader->wake, POLLIN, 0}};
            if (::poll(waits, 2, kReadWaitMs) > 0 && waits[0].revents != 0) {
                std::unique_lock shared(*reader->sharedWith);
                read = hid_read_timeout(reader->device.get(), buffer, sizeof buffer, 0);
                shared.unlock();
                // Woken by something that was no report: not woken again at once for it.
                if (read == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(kSharedReadIntervalMs));
            }
        } else if (reader->sharedWith) {
            std::unique_lock shared(*reader->sharedWith);
            read = hid_read_timeout(reader->device.get(), buffer, sizeof buffer, 0);
            shared.unlock();
            if (read == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(kSharedReadIntervalMs));
        } else {
            read = hid_read_timeout(reader->device.get(), buffer, sizeof buffer, kReadWaitMs);
        }
        std::lock_guard lock(reader->mutex);
        if (reader->stopped)
            break;
        if (read < 0) {
            // An unplug (the watcher reports the removal) or a keypad that stopped answering: the owner
            // closes and opens the transport again.
            reader->stopped = true;
            if (reader->onError) {
                std::unique_lock<std::mutex> shared;
                if (reader->sharedWith)
                    shared = std::unique_lock(*reader->sharedWith);
                const QString reason = fromWide(hid_error(reader->device.get()));
                if (shared)
                    shared.unlock();
                reader->onError(reason);
            }
            break;
        }
        if (read > 0 && reader->sink)
            reader->sink(QByteArray(reinterpret_cast<const char*>(buffer), read));
    }
    // The handle goes with the last of its holders (a shared one with the writers' side).
    reader->device.reset();
}

} // namespace platform
