// The keypad side of the HID stand-in (HidStandIn.cpp): nodes in a scratch folder that a program with the
// stand-in preloaded finds, opens, reads and writes as hidraw nodes. Plugging makes a node, unplugging
// takes it away and ends every open handle's reads. Thread-safe; one thread of its own serves the handles.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

class HidNodeFarm {
public:
    explicit HidNodeFarm(std::string folder);
    ~HidNodeFarm();

    const std::string& folder() const { return mFolder; }
    std::string path(const std::string& name) const { return mFolder + "/" + name; }

    // A keypad at <folder>/<name>; a serial number is answered to the first-generation serial request.
    bool plug(const std::string& name, uint16_t vendor, uint16_t product, const std::string& serial);
    void unplug(const std::string& name);
    // A keypad that takes one open at a time and refuses a second (EBUSY), from now until unplugged.
    bool setSingleOpen(const std::string& name);
    // A slow keypad: each output report written to the node takes between minMs and maxMs, during which
    // the node takes no more (the writer's queue fills and its writes wait), from now until unplugged.
    void setReportTime(const std::string& name, int minMs, int maxMs);
    // The reply to a feature request of that id (byte 0 the id); zeros after the id when none is set.
    void setFeatureReply(const std::string& name, uint8_t id, const std::vector<uint8_t>& reply);
    // An input report to every open handle of the node; how many it went to.
    int sendInput(const std::string& name, const std::vector<uint8_t>& report);
    // Handles open on the node now, and output and feature reports written to it since it was plugged.
    int openHandles(const std::string& name);
    long long reportsWritten(const std::string& name) const;

private:
    struct Node {
        int listener = -1;
        std::vector<int> handles;
        std::map<uint8_t, std::vector<uint8_t>> replies;
        long long written = 0;
        int reportMinMs = 0;
        int reportMaxMs = 0;
        std::chrono::steady_clock::time_point busyUntil;
    };
    void serve();
    void wake();
    void closeNode(Node& node);
    void acceptWaiting(Node& node);

    std::string mFolder;
    mutable std::mutex mMutex;
    std::map<std::string, Node> mNodes;
    int mWake[2] = {-1, -1};
    bool mStopping = false;
    std::mt19937 mRandom{7};
    std::thread mThread;
};
