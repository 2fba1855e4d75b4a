// Test helper: the virtual audio back end alone, with the devices a test names; puts back the usual Null
// Output when it goes.
#pragma once

#include "platform/audio/AudioSystem.h"
#include "platform/audio/VirtualAudioBackend.h"

#include <initializer_list>

// Takes over the shared virtual back end for one test: building it switches ALSA off and replaces
// the device list, and destruction leaves Null Output as the only virtual device. ALSA is not
// switched on again at the end. Each instance rewrites the same shared list, so lifetimes must not
// overlap.
class VirtualDevices {
public:
    explicit VirtualDevices(std::initializer_list<platform::VirtualDeviceSpec> devices = {},
                            const QString& defaultDevice = {}) {
        platform::AudioSystem::shared().setAlsaEnabled(false);
        backend().removeAllDevices(false);
        for (const auto& device : devices)
            backend().addDevice(device);
        // An empty name sets no default here; a given one becomes the default for output and input
        // alike.
        if (!defaultDevice.isEmpty()) {
            backend().setDefaultOutputDevice(defaultDevice);
            backend().setDefaultInputDevice(defaultDevice);
        }
    }
    ~VirtualDevices() {
        backend().removeAllDevices(false);
        backend().addDevice({platform::VirtualAudioBackend::kNullOutputUniqueID,
                             platform::VirtualAudioBackend::kNullOutputName, 0, 2, 48000, 512, true});
    }
    VirtualDevices(const VirtualDevices&) = delete;
    VirtualDevices& operator=(const VirtualDevices&) = delete;

    static platform::VirtualAudioBackend& backend() {
        return platform::AudioSystem::shared().virtualBackend();
    }
};
