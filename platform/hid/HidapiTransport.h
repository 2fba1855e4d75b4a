// The HID transport over hidapi's hidraw back end. Writes and feature reports go through one handle, one
// mutex serialising every call on it (hidapi promises no thread safety). A reader thread has a second
// handle of the node to itself and sleeps in a long blocking read, so a keypad at rest costs next to
// nothing and writes go on beside the read; it hands input reports to the sink on its thread, and a failed
// read to the read error sink, after which it ends. A keypad that refuses a second open is read through
// the one handle, under the same mutex: the reader sleeps on the handle's descriptor until a report is
// there, and reads it without waiting.
#pragma once

#include "platform/hid/HidDeviceInfo.h"
#include "platform/hid/HidTransport.h"

#include <atomic>
#include <memory>
#include <mutex>

struct hid_device_;

namespace platform {

class HidapiTransport : public HidTransport {
public:
    // The device expected at info.path: after every open its ids and serial are checked against it,
    // since a hidraw node can be handed to another device.
    explicit HidapiTransport(const HidDeviceInfo& info);
    ~HidapiTransport() override;

    bool open() override;
    void close() override;
    bool isOpen() const override;
    OpenError lastOpenError() const override { return mLastOpenError; }
    bool writeOutput(const QByteArray& report) override;
    bool sendFeature(const QByteArray& report) override;
    QByteArray getFeature(uint8_t reportId, int length) override;
    void setInputSink(InputSink sink) override;
    void setReadErrorSink(ReadErrorSink sink) override;

    // hid_init is not thread-safe: everything here goes through this first.
    static bool ensureInitialised();
    // Held around the hidapi calls that share its global state (opening and enumerating).
    static std::mutex& globalCallsMutex();

private:
    struct Reader;
    static void readLoop(const std::shared_ptr<Reader>& reader);
    // `closed`, where given, turns true once the handle is closed, not only let go; `descriptor`, where
    // given, is the handle's descriptor on the node, -1 where it cannot be told.
    std::shared_ptr<hid_device_> openNode(OpenError* error,
                                          std::shared_ptr<std::atomic<bool>>* closed = nullptr,
                                          int* descriptor = nullptr) const;
    // Whether the handle of the last open, still held by its reader, went within a bounded wait.
    bool waitForLastHandleToGo();
    void closeLocked();
    bool matchesExpectedDevice();

    HidDeviceInfo mInfo;
    // Held across open and close, which start and join the reader: a close racing an open must never
    // join or replace the thread object under it.
    std::mutex mLifecycleMutex;
    // Guards mDevice and every hidapi call on it; shared with a reader that reads through that handle.
    const std::shared_ptr<std::mutex> mMutex = std::make_shared<std::mutex>();
    std::shared_ptr<hid_device_> mDevice;
    // Whether the handle of the last open is closed: its reader may let go of it after a close.
    std::shared_ptr<std::atomic<bool>> mLastHandleClosed;
    OpenError mLastOpenError = OpenError::None;
    InputSink mSink;
    ReadErrorSink mReadErrorSink;
    // The open handle's reader; shared with its thread, which outlives a close by one read at most.
    std::shared_ptr<Reader> mReader;
};

} // namespace platform
