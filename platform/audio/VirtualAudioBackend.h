// Devices that exist only in this process: the always-present "Null Output", devices from
// VELMORIA_VIRTUAL_AUDIO_DEVICES, and devices that tests add in code. A device is either clocked by a
// real-time thread of its own, which serves all of its streams as one sound card's interrupt does, or pumped
// by hand (pump() renders exactly N frames on the calling thread and
// captures every output channel). Configuration calls on the main thread (or the test's thread).
#pragma once

#include "AudioDeviceBackend.h"

#include <QMap>

#include <functional>
#include <vector>

namespace platform {

struct VirtualDeviceSpec {
    QString uniqueID;
    QString name;
    uint32_t inputChannels = 0;
    uint32_t outputChannels = 2;
    double sampleRate = 48000.0;
    uint32_t bufferFrames = 512;
    bool realTimeClock = false; // false: frames only move when pump() is called
    // The rate a stream really opens at when it is not the one offered (0: the same), as a device that
    // gives the nearest rate it has.
    double openedSampleRate = 0.0;
};

class VirtualAudioBackend : public AudioDeviceBackend {
public:
    static constexpr const char* kNullOutputUniqueID = "VirtualNullOutput";
    static constexpr const char* kNullOutputName = "Null Output";

    VirtualAudioBackend();
    ~VirtualAudioBackend() override;

    QString backendName() const override { return "virtual"; }
    QList<AudioDeviceDescription> devices() override;
    QString defaultOutputDeviceUniqueID() override;
    QString defaultInputDeviceUniqueID() override;
    int openStream(const QString& uniqueID, AudioDirection direction, uint32_t bufferFrames,
                   AudioDeviceIOHandler* handler, std::unique_ptr<AudioDeviceStream>& stream) override;

    // Devices from the environment: "name:inputs:outputs[:rate]" separated by ";", real-time clocked.
    void addDevicesFromEnvironment();
    static QList<VirtualDeviceSpec> parseDeviceList(const QString& text);

    void addDevice(const VirtualDeviceSpec& spec);
    void removeDevice(const QString& uniqueID);
    // Drops every device except the Null Output (or that too) and clears the defaults.
    void removeAllDevices(bool keepNullOutput = true);
    // An explicit default wins over the other back ends'; "" clears it.
    void setDefaultOutputDevice(const QString& uniqueID);
    void setDefaultInputDevice(const QString& uniqueID);
    bool hasExplicitDefaultOutput() const;
    bool hasExplicitDefaultInput() const;

    // Hand-pumped devices. pump() delivers input (from the input generator) and renders output in slices of
    // the stream's buffer size, appending every output channel to the capture.
    using InputGenerator = std::function<void(double sampleTime, uint32_t frames, float* const* channels,
                                              uint32_t channelCount)>;
    void setInputGenerator(const QString& uniqueID, InputGenerator generator);
    void setRateScalar(const QString& uniqueID, double rateScalar);
    void pump(const QString& uniqueID, uint32_t frames);
    void pumpInput(const QString& uniqueID, uint32_t frames);
    void pumpOutput(const QString& uniqueID, uint32_t frames);
    // The device's streams fail now with that status, between two slices, as a stalled write does once its
    // watch gives up on it: the device took the last slice pumped, and takes no more.
    void failStreams(const QString& uniqueID, int status);
    std::vector<std::vector<float>> capture(const QString& uniqueID) const;
    void clearCapture(const QString& uniqueID);
    // Capture is on by default; benchmarks turn it off.
    void setCaptureEnabled(const QString& uniqueID, bool enabled);
    double deviceSampleTime(const QString& uniqueID, AudioDirection direction) const;
    // The streams open on the device, for a test that waits until its owner has come back to it.
    int openStreamCount(const QString& uniqueID) const;

    struct Device;
    class Stream;

private:
    std::shared_ptr<Device> findDevice(const QString& uniqueID) const;
    void changed();

    mutable std::mutex mMutex;
    QList<std::shared_ptr<Device>> mDevices;
    QString mDefaultOutput;
    QString mDefaultInput;
};

} // namespace platform
