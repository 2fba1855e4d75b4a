// A small processing graph: typed nodes, connections from a node's output to another's input bus, and one
// device output node at its head that drives rendering. Main thread only; every call returns a status and
// can be made to fail through AudioFaultInjector.
#pragma once

#include "AudioUnit.h"

#include <memory>
#include <vector>

namespace platform {

using AudioNode = int32_t;

class AudioGraph {
public:
    // Creating the graph ("NewAUGraph") can fail like any other call.
    static int create(std::unique_ptr<AudioGraph>& graph);
    ~AudioGraph();
    AudioGraph(const AudioGraph&) = delete;
    AudioGraph& operator=(const AudioGraph&) = delete;

    int open();
    bool isOpen() const { return mOpen; }
    int addNode(AudioUnitKind kind, AudioNode& node);
    int nodeInfo(AudioNode node, AudioUnit*& unit) const;
    int connectNodeInput(AudioNode source, uint32_t sourceOutput, AudioNode destination,
                         uint32_t destinationInput);
    int disconnectNodeInput(AudioNode destination, uint32_t destinationInput);
    // Hands the output node's rate to every format not set explicitly, then initialises the units.
    int initialize();
    int uninitialize();
    bool isInitialized() const { return mInitialized; }
    int start();
    int stop();
    bool isRunning() const;
    int close();

private:
    AudioGraph() = default;
    AudioUnit* unitForNode(AudioNode node) const;

    struct Node {
        AudioNode id;
        std::unique_ptr<AudioUnit> unit;
    };
    std::vector<Node> mNodes;
    AudioNode mNextNode = 1;
    bool mOpen = false;
    bool mInitialized = false;
};

} // namespace platform
