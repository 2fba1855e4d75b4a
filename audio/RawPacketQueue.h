// A fixed-capacity, lock-free single-producer/single-consumer queue of raw packet pointers: how packets
// pass between the render thread and the encoder thread without a lock. One thread pushes, one thread pops.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

class RawPacket;

class RawPacketQueue {
public:
    // Room for at least `capacity` packets; allocates here, never in push or pop.
    explicit RawPacketQueue(std::size_t capacity);
    RawPacketQueue(const RawPacketQueue&) = delete;
    RawPacketQueue& operator=(const RawPacketQueue&) = delete;

    // Producer side; false when full.
    bool push(RawPacket* packet);
    // Consumer side; nullptr when empty.
    RawPacket* pop();
    // Either side; exact for the consumer, a lower bound for the producer.
    std::size_t count() const;

private:
    std::unique_ptr<RawPacket*[]> mSlots;
    std::size_t mMask;
    alignas(64) std::atomic<std::size_t> mHead{0}; // next slot to pop
    alignas(64) std::atomic<std::size_t> mTail{0}; // next slot to push
};
