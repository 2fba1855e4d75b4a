/*
 * Builds one device entry by resolving its unique ID to the system's device ID, then copying the
 * safety offset, buffer size and stream format of one side from the system's description. The
 * channel counts passed in decide which side is read. The copied values are a snapshot, and
 * nothing here refreshes them later.
 */
#include "AudioDevice.h"

#include "platform/SystemLog.h"
#include "platform/audio/AudioSystem.h"

using platform::AudioSystem;

uint32_t AudioDevice::audioDeviceIDWithDeviceUniqueID(const QString& uniqueID) {
    return AudioSystem::shared().deviceIDForUniqueID(uniqueID);
}

AudioDevice::AudioDevice(const QString& deviceUniqueID, const QString& deviceName, qint64 inputChannelsCount,
                         qint64 outputChannelsCount)
    : mDeviceName(deviceName), mDeviceUniqueID(deviceUniqueID), mInputChannelsCount(inputChannelsCount),
      mOutputChannelsCount(outputChannelsCount) {
    mDeviceID = audioDeviceIDWithDeviceUniqueID(deviceUniqueID);
    platform::AudioDeviceDescription d;
    // When the system has no description for the ID, the entry still exists with its name, unique
    // ID and channel counts, while offset, buffer size and format keep their defaults.
    if (!AudioSystem::shared().deviceDescription(mDeviceID, d)) {
        const int status = platform::kAudioDeviceUnavailableError;
        platform::SystemLog::writeError("AudioDeviceGetProperty (kAudioDevicePropertySafetyOffset)", status);
        platform::SystemLog::writeError("AudioDeviceGetProperty (kAudioDevicePropertyBufferFrameSize)",
                                        status);
        platform::SystemLog::writeError("AudioDeviceGetProperty (kAudioDevicePropertyStreamFormat)", status);
        return;
    }
    const bool input = isInput();
    mSafetyOffset = input ? d.inputSafetyOffset : d.outputSafetyOffset;
    mBufferSizeInFrames = d.bufferFrames;
    mFormat.sampleRate = d.sampleRate;
    mFormat.channelsPerFrame = input ? d.inputChannels : d.outputChannels;
}

QString AudioDevice::description() const {
    return QString("Device Name: '%1' - Device UID: '%2' - Input Channels: %3 - Output Channels: %4")
        .arg(mDeviceName, mDeviceUniqueID)
        .arg(mInputChannelsCount)
        .arg(mOutputChannelsCount);
}
