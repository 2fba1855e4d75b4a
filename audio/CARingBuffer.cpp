/*
 * Stores audio frames per channel in a ring addressed by absolute frame time, so writer and reader
 * agree on times rather than on positions. storeFrames narrows the published time window before
 * overwriting old frames and extends it after copying the new ones. fetchFrames clips its request
 * to that window, copies, and checks the window again. The window travels through a queue of
 * numbered records instead of a lock, and its updates assume a single storing thread. Allocation
 * and release replace the memory itself, so neither may run during a store or fetch.
 */
#include "CARingBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

void CARingBuffer::allocateBuffers(int channelCount, uint32_t bytesPerFrame, uint32_t capacityFrames) {
    releaseBuffers();
    // Rounded up to a power of two, so that a time masked with mFrameMask gives its slot: 1000
    // frames become 1024 with mask 1023.
    uint32_t capacity = 1;
    while (capacity < capacityFrames)
        capacity <<= 1;
    mChannelCount = std::max(channelCount, 0);
    mBytesPerFrame = bytesPerFrame;
    mCapacityFrames = capacity;
    mFrameMask = capacity - 1;
    mCapacityBytes = bytesPerFrame * capacity;
    mBlock.assign(static_cast<size_t>(mCapacityBytes) * mChannelCount,
                  0); // throws std::bad_alloc when out of memory
    mChannels.resize(mChannelCount);
    for (int c = 0; c < mChannelCount; ++c)
        mChannels[c] = mBlock.data() + static_cast<size_t>(c) * mCapacityBytes;
    // Position 0 with counter 0 is a valid record, so a fresh ring reads as the empty window from
    // 0 to 0.
    for (auto& record : mTimeBoundsQueue) {
        record.startTime.store(0);
        record.endTime.store(0);
        record.updateCounter.store(0);
    }
    mTimeBoundsQueuePtr.store(0);
}

void CARingBuffer::releaseBuffers() {
    mBlock.clear();
    // clear alone would keep the vector's memory.
    mBlock.shrink_to_fit();
    mChannels.clear();
    mChannelCount = 0;
    mCapacityFrames = 0;
    mCapacityBytes = 0;
}

void CARingBuffer::setTimeBounds(int64_t startTime, int64_t endTime) {
    const uint32_t current = mTimeBoundsQueuePtr.load(std::memory_order_relaxed);
    const uint32_t next = current + 1;
    // Fills the next record, not the one readers are directed to. The counter is stored after the
    // times, and the queue position moves last, so readers are sent only to a completed record.
    TimeBounds& record = mTimeBoundsQueue[next & kTimeBoundsQueueMask];
    record.startTime.store(startTime, std::memory_order_relaxed);
    record.endTime.store(endTime, std::memory_order_relaxed);
    record.updateCounter.store(next, std::memory_order_release);
    uint32_t expected = current;
    mTimeBoundsQueuePtr.compare_exchange_strong(expected, next, std::memory_order_acq_rel);
}

// storeFrames calls this on the thread that publishes the bounds, so relaxed loads are enough to
// read back its own values.
int64_t CARingBuffer::currentStartTime() const {
    return mTimeBoundsQueue[mTimeBoundsQueuePtr.load(std::memory_order_relaxed) & kTimeBoundsQueueMask]
        .startTime.load(std::memory_order_relaxed);
}

int64_t CARingBuffer::currentEndTime() const {
    return mTimeBoundsQueue[mTimeBoundsQueuePtr.load(std::memory_order_relaxed) & kTimeBoundsQueueMask]
        .endTime.load(std::memory_order_relaxed);
}

int CARingBuffer::readTimeBounds(int64_t& startTime, int64_t& endTime) const {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const uint32_t position = mTimeBoundsQueuePtr.load(std::memory_order_acquire);
        const TimeBounds& record = mTimeBoundsQueue[position & kTimeBoundsQueueMask];
        const uint32_t before = record.updateCounter.load(std::memory_order_acquire);
        const int64_t start = record.startTime.load(std::memory_order_relaxed);
        const int64_t end = record.endTime.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        const uint32_t after = record.updateCounter.load(std::memory_order_relaxed);
        // The times are accepted only if the record carried this position's number before and
        // after they were loaded. Otherwise the position is loaded afresh; after eight failures
        // the outputs stay unset and kCPUOverload is returned.
        if (before == position && after == position) {
            startTime = start;
            endTime = end;
            return kOK;
        }
    }
    return kCPUOverload;
}

// Narrows the request in place and names the cut. With a window of 100 to 200, 150-250 becomes
// 150-200 (kEndClipped), 50-150 becomes 100-150 (kStartClipped), and 50-250 becomes 100-200
// (kTooMuch). Requests wholly outside collapse to an empty range at the nearer edge. A request
// that merely touches an edge, such as 200-250, also ends up empty but reports kEndClipped, so
// callers must check the length too.
int CARingBuffer::clipReadRange(int64_t& startRead, int64_t& endRead) const {
    int64_t startTime, endTime;
    if (readTimeBounds(startTime, endTime) != kOK)
        return kCPUOverload;
    if (startRead >= startTime) {
        if (endRead <= endTime)
            return kOK;
        endRead = endTime;
        if (startRead <= endTime)
            return kEndClipped;
        startRead = endTime;
        return kStartsAfterEnd;
    }
    startRead = startTime;
    if (endRead <= endTime) {
        if (endRead >= startTime)
            return kStartClipped;
        endRead = startTime;
        return kEndsBeforeStart;
    }
    endRead = endTime;
    return kTooMuch;
}

void CARingBuffer::zeroRange(int64_t from, int64_t to) {
    if (to <= from)
        return;
    const uint32_t frames = static_cast<uint32_t>(std::min<int64_t>(to - from, mCapacityFrames));
    // With capacity 1024, zeroing 1000 to 1100 clears 24 frames from slot 1000 and the other 76
    // from slot 0.
    const uint32_t offset = static_cast<uint32_t>(from) & mFrameMask;
    const uint32_t first = std::min(frames, mCapacityFrames - offset);
    for (int c = 0; c < mChannelCount; ++c) {
        std::memset(mChannels[c] + static_cast<size_t>(offset) * mBytesPerFrame, 0,
                    static_cast<size_t>(first) * mBytesPerFrame);
        std::memset(mChannels[c], 0, static_cast<size_t>(frames - first) * mBytesPerFrame);
    }
}

// Each source buffer must hold the full number of frames, as its byte size is not checked.
int CARingBuffer::storeFrames(const platform::AudioBufferList* source, uint32_t frames, int64_t startTime) {
    if (frames > mCapacityFrames)
        return kTooMuch;
    if (frames == 0 || !source || mChannelCount == 0)
        return kOK;
    const int64_t endTime = startTime + frames;
    int64_t currentStart = currentStartTime();
    int64_t currentEnd = currentEndTime();
    if (startTime < currentEnd) {
        // The writer went back in time: everything before is dropped.
        setTimeBounds(startTime, startTime);
        currentStart = currentEnd = startTime;
    } else if (endTime - currentStart > mCapacityFrames) {
        // The oldest frames leave the window before their slots are reused. With capacity 1024 and
        // a window of 0 to 1000, storing 100 frames at 1000 first moves the start to 76.
        const int64_t newStart = endTime - mCapacityFrames;
        setTimeBounds(newStart, std::max(newStart, currentEnd));
        currentStart = newStart;
        // After a long gap the new start passes the old end, leaving an empty window: storing 100
        // frames at 5000 gives 4076 for both, and 4076 to 5000 is then zeroed.
        currentEnd = std::max(newStart, currentEnd);
    }
    // Zero the gap, but only the part that stays inside the ring: after a long stall the gap can be far
    // larger than the capacity.
    if (currentEnd < startTime)
        zeroRange(std::max(currentEnd, endTime - static_cast<int64_t>(mCapacityFrames)), startTime);

    const uint32_t offset = static_cast<uint32_t>(startTime) & mFrameMask;
    const uint32_t first = std::min(frames, mCapacityFrames - offset);
    const int channels = std::min<int>(mChannelCount, static_cast<int>(source->numberBuffers));
    for (int c = 0; c < channels; ++c) {
        const auto* src = static_cast<const uint8_t*>(source->buffers[c].data);
        std::memcpy(mChannels[c] + static_cast<size_t>(offset) * mBytesPerFrame, src,
                    static_cast<size_t>(first) * mBytesPerFrame);
        std::memcpy(mChannels[c], src + static_cast<size_t>(first) * mBytesPerFrame,
                    static_cast<size_t>(frames - first) * mBytesPerFrame);
    }
    // Published only after the copy, so the window does not announce frames still being written.
    setTimeBounds(currentStart, endTime);
    return kOK;
}

int CARingBuffer::fetchFrames(platform::AudioBufferList* destination, uint32_t frames, int64_t startTime) {
    if (frames == 0 || !destination)
        return kOK;
    int64_t startRead = startTime;
    int64_t endRead = startTime + frames;
    const int first = clipReadRange(startRead, endRead);
    if (first == kCPUOverload)
        return first;
    // Nothing overlaps the window: the code is returned and the destination is left untouched.
    if (first != kOK && endRead - startRead < 1)
        return first;
    const int channels = std::min<int>(mChannelCount, static_cast<int>(destination->numberBuffers));
    // Frames missing at either side become silence. With a window of 100 to 200, fetching 200
    // frames at 50 gives a head of 50, 100 copied frames and a tail of 50.
    const size_t head = static_cast<size_t>(startRead - startTime);
    const size_t tail = static_cast<size_t>(startTime + frames - endRead);
    const uint32_t count = static_cast<uint32_t>(endRead - startRead);
    const uint32_t offset = static_cast<uint32_t>(startRead) & mFrameMask;
    const uint32_t firstPiece = std::min(count, mCapacityFrames - offset);
    for (int c = 0; c < channels; ++c) {
        auto* dst = static_cast<uint8_t*>(destination->buffers[c].data);
        std::memset(dst, 0, head * mBytesPerFrame);
        std::memset(dst + (static_cast<size_t>(frames) - tail) * mBytesPerFrame, 0, tail * mBytesPerFrame);
        std::memcpy(dst + head * mBytesPerFrame, mChannels[c] + static_cast<size_t>(offset) * mBytesPerFrame,
                    static_cast<size_t>(firstPiece) * mBytesPerFrame);
        std::memcpy(dst + (head + firstPiece) * mBytesPerFrame, mChannels[c],
                    static_cast<size_t>(count - firstPiece) * mBytesPerFrame);
        // The caller's buffer stays its full size: zeroed head and tail included.
        destination->buffers[c].dataByteSize = frames * mBytesPerFrame;
    }
    // The writer may have moved the window during the copy, so the copied range is checked again.
    // The code with the larger absolute value is returned, which lets an earlier clip survive a
    // clean second check.
    const int second = clipReadRange(startRead, endRead);
    return std::abs(first) > std::abs(second) ? first : second;
}
