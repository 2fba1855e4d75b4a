#include "AudioGraph.h"

#include "AudioFaultInjector.h"
#include "CompressorUnit.h"
#include "DeviceInputUnit.h"
#include "DeviceOutputUnit.h"
#include "FilePlayerUnit.h"
#include "MixerUnit.h"
#include "VarispeedUnit.h"

namespace platform {

int AudioGraph::create(std::unique_ptr<AudioGraph>& graph) {
    graph.reset();
    if (int s = AudioFaultInjector::check("NewGraph"))
        return s;
    graph.reset(new AudioGraph());
    return 0;
}

AudioGraph::~AudioGraph() {
    close();
}

int AudioGraph::open() {
    if (int s = AudioFaultInjector::check("GraphOpen"))
        return s;
    mOpen = true;
    return 0;
}

int AudioGraph::addNode(AudioUnitKind kind, AudioNode& node) {
    node = 0;
    if (int s = AudioFaultInjector::check("AddNode", audioUnitKindName(kind)))
        return s;
    if (!mOpen)
        return kAudioUninitializedError;
    std::unique_ptr<AudioUnit> unit;
    switch (kind) {
    case AudioUnitKind::DeviceOutput:
        unit = std::make_unique<DeviceOutputUnit>();
        break;
    case AudioUnitKind::DeviceInput:
        unit = std::make_unique<DeviceInputUnit>();
        break;
    case AudioUnitKind::FilePlayer:
        unit = std::make_unique<FilePlayerUnit>();
        break;
    case AudioUnitKind::Mixer:
        unit = std::make_unique<MixerUnit>();
        break;
    case AudioUnitKind::Compressor:
        unit = std::make_unique<CompressorUnit>();
        break;
    case AudioUnitKind::Varispeed:
        unit = std::make_unique<VarispeedUnit>();
        break;
    }
    node = mNextNode++;
    mNodes.push_back({node, std::move(unit)});
    return 0;
}

AudioUnit* AudioGraph::unitForNode(AudioNode node) const {
    for (const auto& n : mNodes)
        if (n.id == node)
            return n.unit.get();
    return nullptr;
}

int AudioGraph::nodeInfo(AudioNode node, AudioUnit*& unit) const {
    unit = nullptr;
    AudioUnit* found = unitForNode(node);
    if (int s = AudioFaultInjector::check("NodeInfo", found ? found->kindName() : ""))
        return s;
    if (!found)
        return kAudioGraphNodeNotFoundError;
    unit = found;
    return 0;
}

int AudioGraph::connectNodeInput(AudioNode source, uint32_t sourceOutput, AudioNode destination,
                                 uint32_t destinationInput) {
    AudioUnit* from = unitForNode(source);
    AudioUnit* to = unitForNode(destination);
    if (int s = AudioFaultInjector::check("ConnectNodeInput", to ? to->kindName() : ""))
        return s;
    if (!from || !to)
        return kAudioGraphNodeNotFoundError;
    if (from == to || destinationInput >= to->elementCount(AudioUnitScope::Input) ||
        sourceOutput >= from->elementCount(AudioUnitScope::Output) || isRunning())
        return kAudioGraphInvalidConnectionError;
    to->connectInput(destinationInput, from, sourceOutput);
    return 0;
}

int AudioGraph::disconnectNodeInput(AudioNode destination, uint32_t destinationInput) {
    AudioUnit* to = unitForNode(destination);
    if (!to || isRunning())
        return kAudioGraphInvalidConnectionError;
    to->disconnectInput(destinationInput);
    return 0;
}

int AudioGraph::initialize() {
    if (int s = AudioFaultInjector::check("GraphInitialize"))
        return s;
    if (!mOpen)
        return kAudioUninitializedError;
    if (mInitialized)
        return 0;
    double rate = 0.0;
    for (const auto& n : mNodes)
        if (n.unit->kind() == AudioUnitKind::DeviceOutput) {
            StreamFormat f;
            n.unit->getStreamFormat(AudioUnitScope::Input, 0, f);
            rate = f.sampleRate;
        }
    if (rate > 0)
        for (const auto& n : mNodes)
            if (n.unit->kind() != AudioUnitKind::DeviceOutput)
                n.unit->adoptSampleRate(rate);
    for (const auto& n : mNodes) {
        if (int s = n.unit->initialize()) {
            for (const auto& m : mNodes)
                m.unit->uninitialize();
            return s;
        }
    }
    mInitialized = true;
    return 0;
}

int AudioGraph::uninitialize() {
    stop();
    for (const auto& n : mNodes)
        n.unit->uninitialize();
    mInitialized = false;
    return 0;
}

int AudioGraph::start() {
    if (int s = AudioFaultInjector::check("GraphStart"))
        return s;
    if (!mInitialized)
        return kAudioUninitializedError;
    for (const auto& n : mNodes)
        if (n.unit->kind() == AudioUnitKind::DeviceOutput)
            if (int s = static_cast<DeviceOutputUnit*>(n.unit.get())->start())
                return s;
    return 0;
}

int AudioGraph::stop() {
    if (int s = AudioFaultInjector::check("GraphStop"))
        return s;
    for (const auto& n : mNodes)
        if (n.unit->kind() == AudioUnitKind::DeviceOutput)
            static_cast<DeviceOutputUnit*>(n.unit.get())->stop();
    return 0;
}

bool AudioGraph::isRunning() const {
    for (const auto& n : mNodes)
        if (n.unit->kind() == AudioUnitKind::DeviceOutput &&
            static_cast<DeviceOutputUnit*>(n.unit.get())->isRunning())
            return true;
    return false;
}

int AudioGraph::close() {
    for (const auto& n : mNodes)
        if (n.unit->kind() == AudioUnitKind::DeviceOutput)
            static_cast<DeviceOutputUnit*>(n.unit.get())->stop();
    for (const auto& n : mNodes)
        n.unit->uninitialize();
    // The head goes first so that nothing renders into a unit being destroyed.
    for (auto& n : mNodes)
        if (n.unit && n.unit->kind() == AudioUnitKind::DeviceOutput)
            n.unit.reset();
    mNodes.clear();
    mOpen = false;
    mInitialized = false;
    return 0;
}

} // namespace platform
