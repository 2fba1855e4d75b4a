// An output on one device with its plain path (no compressor, no auto gain), left and right on the first
// two channels, prepared and started; null when it cannot start. Test threads only.
#pragma once

#include "audio/AUOutputController.h"
#include "audio/AudioDevicesController.h"

#include <memory>

inline std::shared_ptr<AUOutputController>
makePlainOutput(const QString& uniqueID, AudioDevicesController& devices, const QString& deviceUniqueID) {
    auto output = std::make_shared<AUOutputController>();
    output->setUniqueID(uniqueID);
    output->setOutputDevice(devices.outputDeviceWithUniqueID(deviceUniqueID));
    output->setOutputLeftChannel(0, 1);
    output->enableCompressorAudioUnit(false);
    output->enableAutoGainControl(false);
    if (output->prepare() != 0 || output->start() != 0)
        return nullptr;
    return output;
}
