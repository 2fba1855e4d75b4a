// The HID transport over hidapi's hidraw back end. One mutex serialises every call on the handle
// (hidapi promises no thread safety); a reader thread polls without blocking and hands input reports
// to the sink on that thread, and a failed read to the read error sink, after which it ends.
#pragma once

#include "platform/hid/HidDeviceInfo.h"
#include "platform/hid/HidTransport.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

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

private:
    void readLoop();
    void closeLocked();
    bool matchesExpectedDevice();

    HidDeviceInfo mInfo;
    // Held across open and close, which start and join the reader: a close racing an open must never
    // join or replace the thread object under it.
    std::mutex mLifecycleMutex;
    mutable std::mutex mMutex; // guards mDevice and every hidapi call on it
    hid_device_* mDevice = nullptr;
    OpenError mLastOpenError = OpenError::None;
    InputSink mSink;
    ReadErrorSink mReadErrorSink;
    std::thread mReader;
    std::atomic<bool> mReading{false};
    std::mutex mWakeMutex;
    std::condition_variable mWake;
};

} // namespace platform
