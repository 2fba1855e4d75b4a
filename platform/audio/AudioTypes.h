// Value types shared by the audio graph, its units and the device back ends: statuses, time stamps,
// stream formats and non-interleaved buffer lists. Plain data, usable on every thread.
#pragma once

#include <cstdint>

namespace platform {

// Statuses: 0 is success; the negative codes keep the values the engine's log lines have always shown.
enum AudioStatus : int {
    kAudioNoError = 0,
    kAudioParamError = -50,
    kAudioUnimplementedError = -4,
    kAudioFileNotFoundError = -43,
    kAudioInvalidPropertyError = -10879,
    kAudioInvalidParameterError = -10878,
    kAudioInvalidElementError = -10877,
    kAudioNoConnectionError = -10876,
    kAudioFailedInitializationError = -10875,
    kAudioTooManyFramesToProcessError = -10874,
    kAudioInvalidFileError = -10871,
    kAudioFormatNotSupportedError = -10868,
    kAudioUninitializedError = -10867,
    kAudioInvalidScopeError = -10866,
    kAudioInvalidOfflineRenderError = -10848,
    kAudioDeviceUnavailableError = -10851,
    // That side of the device is still held by its owner's stream that stalled: it opens once the device
    // has let that stream go.
    kAudioDeviceHeldError = -10852,
    kAudioGraphNodeNotFoundError = -10860,
    kAudioGraphInvalidConnectionError = -10861,
    kAudioFileUnsupportedFormatError = 1718449215, // 'fmt?'
};

enum AudioTimeStampFlags : uint32_t {
    kAudioTimeStampSampleTimeValid = 1u << 0,
    kAudioTimeStampHostTimeValid = 1u << 1,
    kAudioTimeStampRateScalarValid = 1u << 2,
};

struct AudioTimeStamp {
    double sampleTime = 0.0;
    uint64_t hostTime = 0; // nanoseconds, steady clock
    double rateScalar = 1.0;
    uint32_t flags = 0;
};

enum class AudioUnitScope : uint32_t { Global = 0, Input = 1, Output = 2 };

// Render action flags handed to render notifications.
enum AudioRenderFlags : uint32_t {
    kAudioRenderPreRender = 1u << 2,
    kAudioRenderPostRender = 1u << 3,
    kAudioRenderOutputIsSilence = 1u << 4,
    kAudioRenderPostRenderError = 1u << 8,
    // The device unit rendered nothing before it and gave the device silence (DeviceOutputUnit::setHeld).
    kAudioRenderGraphHeld = 1u << 16,
};

// The engine always runs 32-bit float, non-interleaved: one buffer per channel.
struct StreamFormat {
    double sampleRate = 44100.0;
    uint32_t channelsPerFrame = 2;
    uint32_t bytesPerFrame = sizeof(float); // per channel buffer
    bool interleaved = false;

    bool operator==(const StreamFormat&) const = default;
};

struct AudioBuffer {
    uint32_t numberChannels = 1;
    uint32_t dataByteSize = 0;
    void* data = nullptr;

    float* samples() const { return static_cast<float*>(data); }
};

// Fixed room for the channels of the largest device we open; lives on the stack or in preallocated storage,
// so the render path never allocates a list.
constexpr uint32_t kAudioMaxChannels = 64;

struct AudioBufferList {
    uint32_t numberBuffers = 0;
    AudioBuffer buffers[kAudioMaxChannels];
};

// The render callback signature used for input callbacks, pull callbacks and render notifications.
using AudioRenderCallback = int (*)(void* context, uint32_t* actionFlags, const AudioTimeStamp* timeStamp,
                                    uint32_t busNumber, uint32_t numberFrames, AudioBufferList* data);

// Describes one parameter so that a generic editor can show it.
struct AudioParameterInfo {
    uint32_t parameterID = 0;
    const char* name = "";
    const char* unitName = ""; // "dB", "Hz", "ms", ""
    float minValue = 0.0f;
    float maxValue = 1.0f;
    float defaultValue = 0.0f;
};

} // namespace platform
