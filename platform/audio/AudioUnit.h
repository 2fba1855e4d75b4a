// Base of the engine's processing units. Configuration (formats, connections, initialise) on the main thread
// while the graph is stopped; parameters from any thread (atomics); render() only on the render thread,
// where nothing allocates, locks or blocks.
#pragma once

#include "AudioTypes.h"

#include <atomic>
#include <vector>

namespace platform {

enum class AudioUnitKind { DeviceOutput, DeviceInput, FilePlayer, Mixer, Compressor, Varispeed };
const char* audioUnitKindName(AudioUnitKind kind);

class AudioUnit {
public:
    explicit AudioUnit(AudioUnitKind kind);
    virtual ~AudioUnit();
    AudioUnit(const AudioUnit&) = delete;
    AudioUnit& operator=(const AudioUnit&) = delete;

    AudioUnitKind kind() const { return mKind; }
    const char* kindName() const;

    int initialize();
    int uninitialize();
    bool isInitialized() const { return mInitialized; }
    virtual int reset();

    // Element 0 of the input scope is what the unit takes, element 0 of the output scope what it gives.
    virtual int setStreamFormat(AudioUnitScope scope, uint32_t element, const StreamFormat& format);
    virtual int getStreamFormat(AudioUnitScope scope, uint32_t element, StreamFormat& format) const;
    int setElementCount(AudioUnitScope scope, uint32_t count);
    uint32_t elementCount(AudioUnitScope scope) const;
    int setMaximumFramesPerSlice(uint32_t frames);
    uint32_t maximumFramesPerSlice() const { return mMaxFramesPerSlice; }
    // Feeds an input bus from a callback instead of a connected unit.
    int setRenderCallback(uint32_t inputBus, AudioRenderCallback callback, void* context);

    virtual int setParameter(uint32_t parameterID, AudioUnitScope scope, uint32_t element, float value);
    virtual int getParameter(uint32_t parameterID, AudioUnitScope scope, uint32_t element,
                             float& value) const;
    virtual std::vector<AudioParameterInfo> parameterList() const { return {}; }

    // Render thread. data's buffers point at the caller's storage (one per output channel).
    int render(uint32_t* actionFlags, const AudioTimeStamp& timeStamp, uint32_t outputBus, uint32_t frames,
               AudioBufferList& data);

    // The graph's sample rate, handed down at initialise to every format not set explicitly.
    void adoptSampleRate(double sampleRate);

protected:
    int checkFault(const char* operation) const;
    virtual int doInitialize() { return 0; }
    virtual void doUninitialize() {}
    virtual int renderBus(uint32_t* actionFlags, const AudioTimeStamp& timeStamp, uint32_t outputBus,
                          uint32_t frames, AudioBufferList& data) = 0;
    // Pulls an input bus into its preallocated buffers; input is null when nothing feeds the bus.
    // renderFlags, when given, gets the source's flags: kAudioRenderOutputIsSilence for a block of zeros.
    int pullInput(uint32_t inputBus, const AudioTimeStamp& timeStamp, uint32_t frames,
                  AudioBufferList*& input, uint32_t* renderFlags = nullptr);
    bool isInputConnected(uint32_t inputBus) const;
    double sampleRate() const;

    std::vector<StreamFormat> mInputFormats;
    std::vector<StreamFormat> mOutputFormats;
    std::vector<bool> mInputFormatExplicit;
    std::vector<bool> mOutputFormatExplicit;
    uint32_t mMaxFramesPerSlice = 4096;
    bool mInitialized = false;

private:
    friend class AudioGraph;
    struct InputConnection {
        AudioUnit* source = nullptr;
        uint32_t sourceBus = 0;
        AudioRenderCallback callback = nullptr;
        void* context = nullptr;
        std::vector<float> storage;
        AudioBufferList list;
    };
    void connectInput(uint32_t inputBus, AudioUnit* source, uint32_t sourceBus);
    void disconnectInput(uint32_t inputBus);
    void ensureInputs();

    AudioUnitKind mKind;
    std::vector<InputConnection> mInputs;
};

} // namespace platform
