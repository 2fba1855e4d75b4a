/*
 * Head and tail are counters that only grow: the mask maps them to slots, and each side stores
 * only its own counter.
 */
#include "RawPacketQueue.h"

#include <bit>

RawPacketQueue::RawPacketQueue(std::size_t capacity) {
    // A capacity of 5 gives 8 slots and mask 7, so counter 9 lands in slot 1.
    const std::size_t slots = std::bit_ceil(capacity < 1 ? std::size_t(1) : capacity);
    mSlots.reset(new RawPacket*[slots]());
    mMask = slots - 1;
}

bool RawPacketQueue::push(RawPacket* packet) {
    const std::size_t tail = mTail.load(std::memory_order_relaxed);
    if (tail - mHead.load(std::memory_order_acquire) > mMask)
        return false;
    mSlots[tail & mMask] = packet;
    // The release makes the slot written above visible before the new tail.
    mTail.store(tail + 1, std::memory_order_release);
    return true;
}

RawPacket* RawPacketQueue::pop() {
    const std::size_t head = mHead.load(std::memory_order_relaxed);
    if (head == mTail.load(std::memory_order_acquire))
        return nullptr;
    RawPacket* packet = mSlots[head & mMask];
    mHead.store(head + 1, std::memory_order_release);
    return packet;
}

std::size_t RawPacketQueue::count() const {
    const std::size_t head = mHead.load(std::memory_order_acquire);
    return mTail.load(std::memory_order_acquire) - head;
}
