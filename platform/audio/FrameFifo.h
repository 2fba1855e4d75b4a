// Lock-free single-producer/single-consumer FIFO of non-interleaved float frames. The producer (a reader
// thread) writes, the consumer (the render thread) reads; neither allocates after construction.
// reset() is only safe while neither side is running.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace platform {

class FrameFifo {
public:
    FrameFifo(uint32_t channels, uint32_t minimumCapacityFrames);

    uint32_t channels() const { return mChannels; }
    uint32_t capacity() const { return mCapacity; }

    // Producer side.
    uint32_t writableFrames() const;
    // Writes up to frames frames from channel pointers; returns frames written.
    uint32_t write(const float* const* source, uint32_t frames);

    // Consumer side.
    uint32_t readableFrames() const;
    // Reads up to frames frames into destination channel pointers at offset; returns frames read.
    uint32_t read(float* const* destination, uint32_t frames);

    void reset();

private:
    uint32_t mChannels;
    uint32_t mCapacity;
    uint32_t mMask;
    std::vector<std::vector<float>> mData;
    alignas(64) std::atomic<uint64_t> mWriteIndex{0};
    alignas(64) std::atomic<uint64_t> mReadIndex{0};
};

} // namespace platform
