// The configured outputs made from the preferences, as at launch, on a device inventory of their own, given
// to the application delegate; answers them.
#pragma once

#include "app/AppDelegate.h"
#include "app/ConfiguredOutputsRegistry.h"
#include "audio/AudioDevicesController.h"

#include <memory>

inline ConfiguredOutputsRegistry* launchOutputs(AppDelegate& delegate,
                                                std::unique_ptr<AudioDevicesController>& devices) {
    devices = std::make_unique<AudioDevicesController>();
    auto registry = std::make_unique<ConfiguredOutputsRegistry>(devices.get());
    ConfiguredOutputsRegistry* outputs = registry.get();
    delegate.setConfiguredOutputs(std::move(registry));
    outputs->initializeOutputsFromPreferences();
    return outputs;
}
