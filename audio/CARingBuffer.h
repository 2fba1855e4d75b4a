// Carries the microphone's samples from the input device's thread (the one writer) to the output's render
// thread (the one reader), addressed by absolute sample time. The writer publishes the valid time range
// through 32 records; the reader accepts a record only when its counter matches the published position.
#pragma once

#include "platform/audio/AudioTypes.h"

#include <atomic>
#include <cstdint>
#include <vector>

class CARingBuffer {
public:
    enum Result : int {
        kOK = 0,
        kEndClipped = 1,       // the read ends after the newest stored frame
        kStartsAfterEnd = 2,   // the read starts after the newest stored frame: nothing to read
        kStartClipped = -1,    // the read starts before the oldest stored frame
        kEndsBeforeStart = -2, // the read ends before the oldest stored frame: nothing to read
        kTooMuch = 3,          // a store larger than the capacity, or a read past both ends
        kCPUOverload = 4,      // the time bounds could not be read consistently
    };

    CARingBuffer() = default;
    ~CARingBuffer() { releaseBuffers(); }
    CARingBuffer(const CARingBuffer&) = delete;
    CARingBuffer& operator=(const CARingBuffer&) = delete;

    // Not real-time: allocates. The capacity is rounded up to a power of two.
    void allocateBuffers(int channelCount, uint32_t bytesPerFrame, uint32_t capacityFrames);
    void releaseBuffers();

    uint32_t capacityFrames() const { return mCapacityFrames; }
    uint32_t frameMask() const { return mFrameMask; }
    int channelCount() const { return mChannelCount; }

    // Writer thread.
    int storeFrames(const platform::AudioBufferList* source, uint32_t frames, int64_t startTime);
    // Reader thread. Zeroes what lies outside the stored range; the destination keeps its full byte sizes.
    int fetchFrames(platform::AudioBufferList* destination, uint32_t frames, int64_t startTime);
    int readTimeBounds(int64_t& startTime, int64_t& endTime) const;
    int clipReadRange(int64_t& startTime, int64_t& endTime) const;

private:
    struct TimeBounds {
        std::atomic<int64_t> startTime{0};
        std::atomic<int64_t> endTime{0};
        std::atomic<uint32_t> updateCounter{0};
    };
    static constexpr uint32_t kTimeBoundsQueueSize = 32;
    static constexpr uint32_t kTimeBoundsQueueMask = kTimeBoundsQueueSize - 1;

    void setTimeBounds(int64_t startTime, int64_t endTime);
    int64_t currentStartTime() const;
    int64_t currentEndTime() const;
    // Frames [from, to) of every channel, at masked offsets; to - from never exceeds the capacity.
    void zeroRange(int64_t from, int64_t to);

    std::vector<uint8_t> mBlock;
    std::vector<uint8_t*> mChannels;
    int mChannelCount = 0;
    uint32_t mBytesPerFrame = 0;
    uint32_t mCapacityFrames = 0;
    uint32_t mFrameMask = 0;
    uint32_t mCapacityBytes = 0;
    TimeBounds mTimeBoundsQueue[kTimeBoundsQueueSize];
    std::atomic<uint32_t> mTimeBoundsQueuePtr{0};
};
