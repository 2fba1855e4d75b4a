// One side (input or output) of one audio device, as the inventory found it. Made and read on the main
// thread; immutable apart from its plain setters.
#pragma once

#include "platform/audio/AudioTypes.h"

#include <QString>

#include <memory>

class AudioDevice {
public:
    // 0 when no present device has that unique ID.
    static uint32_t audioDeviceIDWithDeviceUniqueID(const QString& uniqueID);

    AudioDevice(const QString& deviceUniqueID, const QString& deviceName, qint64 inputChannelsCount,
                qint64 outputChannelsCount);

    QString description() const;

    QString deviceName() const { return mDeviceName; }
    void setDeviceName(const QString& name) { mDeviceName = name; }
    QString deviceUniqueID() const { return mDeviceUniqueID; }
    void setDeviceUniqueID(const QString& uniqueID) { mDeviceUniqueID = uniqueID; }
    qint64 inputChannelsCount() const { return mInputChannelsCount; }
    void setInputChannelsCount(qint64 count) { mInputChannelsCount = count; }
    qint64 outputChannelsCount() const { return mOutputChannelsCount; }
    void setOutputChannelsCount(qint64 count) { mOutputChannelsCount = count; }
    bool isConnected() const { return mIsConnected; }
    void setIsConnected(bool connected) { mIsConnected = connected; }
    uint32_t safetyOffset() const { return mSafetyOffset; }
    uint32_t bufferSizeInFrames() const { return mBufferSizeInFrames; }
    platform::StreamFormat format() const { return mFormat; }
    uint32_t deviceID() const { return mDeviceID; }
    void setDeviceID(uint32_t deviceID) { mDeviceID = deviceID; }

    // An input entry has input channels and no output channels; every other entry is an output entry.
    bool isInput() const { return mInputChannelsCount > 0 && mOutputChannelsCount == 0; }

private:
    QString mDeviceName;
    QString mDeviceUniqueID;
    qint64 mInputChannelsCount = 0;
    qint64 mOutputChannelsCount = 0;
    bool mIsConnected = true;
    uint32_t mSafetyOffset = 0;
    uint32_t mBufferSizeInFrames = 0;
    platform::StreamFormat mFormat;
    uint32_t mDeviceID = 0;
};

using AudioDeviceRef = std::shared_ptr<AudioDevice>;
