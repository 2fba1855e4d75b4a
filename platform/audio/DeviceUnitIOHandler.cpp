#include "DeviceUnitIOHandler.h"

namespace platform {

void DeviceUnitIOHandler::setDeviceFailedCallback(DeviceFailedCallback callback, void* context) {
    mDeviceFailedContext.store(context);
    mDeviceFailed.store(callback);
}

void DeviceUnitIOHandler::deviceStreamFailed(int status) {
    if (DeviceFailedCallback callback = mDeviceFailed.load())
        callback(mDeviceFailedContext.load(), status);
}

} // namespace platform
