// What the device units (output and input) share as their streams' handler: the failure of the stream is
// passed on to a callback that the unit's owner sets on the main thread and that runs on the I/O thread.
#pragma once

#include "AudioDeviceBackend.h"

#include <atomic>

namespace platform {

class DeviceUnitIOHandler : public AudioDeviceIOHandler {
public:
    // Told, on the I/O thread as it ends, when the device fails beyond recovery; must not block.
    using DeviceFailedCallback = void (*)(void* context, int status);
    void setDeviceFailedCallback(DeviceFailedCallback callback, void* context);

protected:
    void deviceStreamFailed(int status) override;

private:
    std::atomic<DeviceFailedCallback> mDeviceFailed{nullptr};
    std::atomic<void*> mDeviceFailedContext{nullptr};
};

} // namespace platform
