// A full output graph on a hand-pumped duplex virtual device: eight file players, the microphone through a
// ring buffer and the varispeed on bus 0 (unless built without it), the mixer, the compressor and the
// device output. Shared by the engine tests and the render benchmark; header-only, test threads only.
#pragma once

#include "AudioFixtures.h"

#include "audio/CARingBuffer.h"
#include "platform/audio/AudioGraph.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/CompressorUnit.h"
#include "platform/audio/DeviceInputUnit.h"
#include "platform/audio/DeviceOutputUnit.h"
#include "platform/audio/FilePlayerUnit.h"
#include "platform/audio/MixerUnit.h"
#include "platform/audio/VarispeedUnit.h"
#include "platform/audio/VirtualAudioBackend.h"

#include <chrono>
#include <thread>

class OfflineEngineRig {
public:
    static constexpr const char* kDevice = "Virtual:RigDuplex";

    // Microphone: input callback -> ring buffer -> varispeed pull, a fixed latency behind.
    struct Microphone {
        platform::DeviceInputUnit input;
        CARingBuffer ring;
        std::vector<float> storage = std::vector<float>(2 * 4096);
        platform::AudioBufferList list;

        static int inputCallback(void* context, uint32_t*, const platform::AudioTimeStamp* ts, uint32_t,
                                 uint32_t frames, platform::AudioBufferList*) {
            auto* m = static_cast<Microphone*>(context);
            for (uint32_t c = 0; c < 2; ++c)
                m->list.buffers[c].dataByteSize = frames * 4;
            uint32_t flags = 0;
            if (int s = m->input.render(&flags, *ts, 1, frames, m->list))
                return s;
            return m->ring.storeFrames(&m->list, frames, static_cast<int64_t>(ts->sampleTime));
        }
        static int pull(void* context, uint32_t*, const platform::AudioTimeStamp* ts, uint32_t,
                        uint32_t frames, platform::AudioBufferList* data) {
            auto* m = static_cast<Microphone*>(context);
            if (m->ring.fetchFrames(data, frames, static_cast<int64_t>(ts->sampleTime) - 512) != 0)
                for (uint32_t c = 0; c < data->numberBuffers; ++c)
                    std::fill(data->buffers[c].samples(), data->buffers[c].samples() + frames, 0.0f);
            return 0;
        }
    };

    // Returns false (and leaves the rig unusable) when a step fails.
    bool build(uint32_t bufferFrames, bool withMicrophone = true) {
        using namespace platform;
        AudioSystem& system = AudioSystem::shared();
        system.setAlsaEnabled(false);
        backend().addDevice({kDevice, "Rig Duplex", 2, 2, 48000, bufferFrames, false});
        // A 1 kHz tone from a table: 48 samples per period at 48 kHz, cheap enough to leave benchmarks alone.
        for (int i = 0; i < 48; ++i)
            mTone[i] = 0.3f * static_cast<float>(std::sin(2.0 * audiofixtures::kPi * i / 48.0));
        backend().setInputGenerator(
            kDevice, [this](double sampleTime, uint32_t frames, float* const* channels, uint32_t count) {
                const auto start = static_cast<int64_t>(sampleTime);
                for (uint32_t c = 0; c < count; ++c)
                    for (uint32_t i = 0; i < frames; ++i)
                        channels[c][i] = mTone[(start + i) % 48];
            });
        const uint32_t deviceID = system.deviceIDForUniqueID(kDevice);
        mic.ring.allocateBuffers(2, 4, 96 * 6);
        mic.list.numberBuffers = 2;
        mic.list.buffers[0] = {1, 0, mic.storage.data()};
        mic.list.buffers[1] = {1, 0, mic.storage.data() + 4096};
        if (withMicrophone &&
            (mic.input.enableIO(AudioUnitScope::Input, 1, true) ||
             mic.input.enableIO(AudioUnitScope::Output, 0, false) || mic.input.setCurrentDevice(deviceID) ||
             mic.input.setInputCallback(&Microphone::inputCallback, &mic) || mic.input.initialize()))
            return false;
        if (AudioGraph::create(graph) || graph->open())
            return false;
        AudioNode outputNode, mixerNode, compressorNode, varispeedNode;
        AudioUnit* unit = nullptr;
        if (graph->addNode(AudioUnitKind::DeviceOutput, outputNode) ||
            (withMicrophone && graph->addNode(AudioUnitKind::Varispeed, varispeedNode)))
            return false;
        for (int i = 0; i < 8; ++i) {
            AudioNode node;
            if (graph->addNode(AudioUnitKind::FilePlayer, node) || graph->nodeInfo(node, unit))
                return false;
            players.push_back(static_cast<FilePlayerUnit*>(unit));
            playerNodes.push_back(node);
        }
        if (graph->addNode(AudioUnitKind::Mixer, mixerNode) ||
            graph->addNode(AudioUnitKind::Compressor, compressorNode))
            return false;
        graph->nodeInfo(mixerNode, unit);
        mixer = static_cast<MixerUnit*>(unit);
        if (withMicrophone) {
            graph->nodeInfo(varispeedNode, unit);
            varispeed = static_cast<VarispeedUnit*>(unit);
        }
        graph->nodeInfo(outputNode, unit);
        output = static_cast<DeviceOutputUnit*>(unit);
        StreamFormat micFormat;
        micFormat.sampleRate = 48000;
        micFormat.channelsPerFrame = 2;
        if (mixer->setElementCount(AudioUnitScope::Input, 10) ||
            (varispeed && (varispeed->setStreamFormat(AudioUnitScope::Input, 0, micFormat) ||
                           varispeed->setRenderCallback(0, &Microphone::pull, &mic))) ||
            output->setCurrentDevice(deviceID) || output->setBufferFrameSize(bufferFrames))
            return false;
        for (int i = 0; i < 8; ++i)
            if (graph->connectNodeInput(playerNodes[i], 0, mixerNode, i + 1))
                return false;
        if ((varispeed && graph->connectNodeInput(varispeedNode, 0, mixerNode, 0)) ||
            graph->connectNodeInput(mixerNode, 0, compressorNode, 0) ||
            graph->connectNodeInput(compressorNode, 0, outputNode, 0) || graph->initialize())
            return false;
        for (uint32_t bus = 0; bus <= 8; ++bus)
            mixer->setMeteringMode(bus, true);
        return graph->start() == 0 && (!varispeed || mic.input.start() == 0);
    }

    bool playEverywhere(const QString& path) {
        using namespace platform;
        for (FilePlayerUnit* p : players) {
            std::unique_ptr<AudioFile> file;
            if (AudioFile::open(path, file) ||
                p->setScheduledFile(std::shared_ptr<AudioFile>(std::move(file))) ||
                p->scheduleRegion(ScheduledAudioFileRegion{}) || p->prime(0))
                return false;
            AudioTimeStamp next;
            next.sampleTime = -1;
            if (p->setScheduleStartTimeStamp(next))
                return false;
        }
        return true;
    }

    // Faster than real time, so the reader threads get the time they need before each cycle.
    void waitForDecoders(uint32_t frames) const {
        for (platform::FilePlayerUnit* p : players)
            for (int i = 0; i < 2000 && !p->hasDecodedAhead(frames); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void pump(uint32_t frames) { backend().pump(kDevice, frames); }

    ~OfflineEngineRig() {
        if (varispeed)
            mic.input.stop();
        graph.reset();
        backend().removeDevice(kDevice);
    }
    static platform::VirtualAudioBackend& backend() {
        return platform::AudioSystem::shared().virtualBackend();
    }

    Microphone mic;
    std::unique_ptr<platform::AudioGraph> graph;
    platform::DeviceOutputUnit* output = nullptr;
    platform::MixerUnit* mixer = nullptr;
    platform::VarispeedUnit* varispeed = nullptr;
    std::vector<platform::FilePlayerUnit*> players;
    std::vector<platform::AudioNode> playerNodes;

private:
    float mTone[48];
};
