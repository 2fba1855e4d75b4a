#include "FrameFifo.h"

#include <algorithm>
#include <cstring>

namespace platform {

FrameFifo::FrameFifo(uint32_t channels, uint32_t minimumCapacityFrames) : mChannels(channels) {
    mCapacity = 1;
    while (mCapacity < minimumCapacityFrames)
        mCapacity <<= 1;
    mMask = mCapacity - 1;
    mData.assign(channels, std::vector<float>(mCapacity, 0.0f));
}

uint32_t FrameFifo::writableFrames() const {
    const uint64_t w = mWriteIndex.load(std::memory_order_relaxed);
    const uint64_t r = mReadIndex.load(std::memory_order_acquire);
    return mCapacity - static_cast<uint32_t>(w - r);
}

uint32_t FrameFifo::readableFrames() const {
    const uint64_t w = mWriteIndex.load(std::memory_order_acquire);
    const uint64_t r = mReadIndex.load(std::memory_order_relaxed);
    return static_cast<uint32_t>(w - r);
}

uint32_t FrameFifo::write(const float* const* source, uint32_t frames) {
    const uint64_t w = mWriteIndex.load(std::memory_order_relaxed);
    frames = std::min(frames, writableFrames());
    const uint32_t start = static_cast<uint32_t>(w) & mMask;
    const uint32_t first = std::min(frames, mCapacity - start);
    for (uint32_t c = 0; c < mChannels; ++c) {
        std::memcpy(mData[c].data() + start, source[c], first * sizeof(float));
        std::memcpy(mData[c].data(), source[c] + first, (frames - first) * sizeof(float));
    }
    mWriteIndex.store(w + frames, std::memory_order_release);
    return frames;
}

uint32_t FrameFifo::read(float* const* destination, uint32_t frames) {
    const uint64_t r = mReadIndex.load(std::memory_order_relaxed);
    frames = std::min(frames, readableFrames());
    const uint32_t start = static_cast<uint32_t>(r) & mMask;
    const uint32_t first = std::min(frames, mCapacity - start);
    for (uint32_t c = 0; c < mChannels; ++c) {
        std::memcpy(destination[c], mData[c].data() + start, first * sizeof(float));
        std::memcpy(destination[c] + first, mData[c].data(), (frames - first) * sizeof(float));
    }
    mReadIndex.store(r + frames, std::memory_order_release);
    return frames;
}

void FrameFifo::reset() {
    mWriteIndex.store(0);
    mReadIndex.store(0);
}

} // namespace platform
