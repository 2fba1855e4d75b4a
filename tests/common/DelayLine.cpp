/*
 * Carries packets between two descriptors on a thread of its own, adding half the round trip each
 * way and dropping some by the shape's loss. Each packet read from one side waits in that side's
 * queue until it is due, then is written to the other side. What was delivered is recorded under a
 * lock, so that other threads can ask for byte totals and for the longest gap between arrivals of
 * new TCP data.
 */
#include "DelayLine.h"

#include <algorithm>
#include <deque>
#include <random>

#include <cerrno>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

using namespace std::chrono_literals;

DelayLine::DelayLine(int programSide, int storeSide, Shape shape)
    : mDescriptors{programSide, storeSide}, mShape(shape) {
    // Started in the body, once the descriptors and the shape that the thread reads are set.
    mThread = std::thread(&DelayLine::carry, this);
}

DelayLine::~DelayLine() {
    // The thread sees this within about 20 ms, the longest its poll waits. The descriptors belong
    // to this object and are closed only after the join, while nothing polls them any more.
    mStopping = true;
    mThread.join();
    for (const int descriptor : mDescriptors)
        ::close(descriptor);
}

std::int64_t DelayLine::deliveredBytes(Direction direction) const {
    std::lock_guard lock(mLock);
    return mDelivered[direction];
}

DelayLine::Clock::duration DelayLine::longestQuiet(Direction direction, Clock::time_point from) const {
    std::lock_guard lock(mLock);
    const auto& arrivals = mArrivals[direction];
    Clock::duration longest{0};
    Clock::time_point previous = from;
    // The search needs arrivals in ascending order, as carry() appends them. With arrivals 100 and
    // 400 ms after `from` and a call at 500 ms, the gaps are 100, 300 and 100, so 300 ms is
    // returned; without arrivals it is the whole time since `from`.
    for (auto at = std::lower_bound(arrivals.begin(), arrivals.end(), from); at != arrivals.end(); ++at) {
        longest = std::max(longest, *at - previous);
        previous = *at;
    }
    return std::max(longest, Clock::now() - previous);
}

bool DelayLine::carriesNewBytes(Direction direction, const std::uint8_t* packet, std::size_t size) {
    constexpr std::uint8_t kTcp = 6;
    if (size < 20 || (packet[0] >> 4) != 4 || packet[9] != kTcp)
        return false;
    const std::size_t ipHeader = std::size_t(packet[0] & 0x0F) * 4;
    // The smaller of the bytes read and the IP length field, so that the checks below keep the
    // header reads inside the packet.
    const std::size_t total = std::min<std::size_t>(size, (std::size_t(packet[2]) << 8) | packet[3]);
    if (ipHeader < 20 || total < ipHeader + 20)
        return false;
    const std::uint8_t* tcp = packet + ipHeader;
    const std::size_t tcpHeader = std::size_t(tcp[12] >> 4) * 4;
    if (tcpHeader < 20 || total < ipHeader + tcpHeader)
        return false;
    const std::size_t payload = total - ipHeader - tcpHeader;
    const auto word = [](const std::uint8_t* bytes) {
        return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 |
               bytes[3];
    };
    // The connection by its ports and the far address (the near one is the same for all).
    const std::uint64_t key = std::uint64_t(word(packet + 12)) << 32 | word(tcp);
    const std::uint32_t end = word(tcp + 4) + std::uint32_t(payload);
    constexpr std::uint8_t kSyn = 0x02;
    std::lock_guard lock(mLock);
    auto& deliveredUpTo = mDeliveredUpTo[direction];
    if (tcp[13] & kSyn) {
        deliveredUpTo.erase(key); // a connection that reuses the ports starts its own count
        return false;
    }
    if (payload == 0)
        return false;
    const auto known = deliveredUpTo.find(key);
    // The signed difference survives the wrap of sequence numbers: from 0xFFFFFF00 to 0x00000100
    // is +512, thus new, while an end at or below the known one is a repeat.
    if (known != deliveredUpTo.end() && std::int32_t(end - known->second) <= 0)
        return false;
    deliveredUpTo[key] = end;
    return true;
}

void DelayLine::carry() {
    pthread_setname_np(pthread_self(), "delay-line");
    // The same losses at every run of a shape.
    std::mt19937 random(0x5eed);
    std::bernoulli_distribution lost(std::clamp(mShape.loss, 0.0, 1.0));
    const auto oneWay = std::chrono::duration_cast<Clock::duration>(mShape.roundTrip) / 2;
    // About a second of a fast line's packets each way; a full queue drops what comes, as a router's does.
    constexpr std::size_t kQueueLimit = 4096;
    std::deque<Packet> queues[2];
    std::uint8_t buffer[65536];
    while (!mStopping) {
        auto now = Clock::now();
        auto wake = now + 20ms; // to see the stop
        for (const auto& queue : queues)
            if (!queue.empty())
                wake = std::min(wake, queue.front().due);
        // Rounded up, since 0.4 ms cut to 0 would spin until the packet is due; never negative,
        // which poll takes as waiting without end.
        const auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(std::max(wake - now, Clock::duration{0}));
        pollfd entries[2] = {{mDescriptors[0], POLLIN, 0}, {mDescriptors[1], POLLIN, 0}};
        if (::poll(entries, 2, int(wait.count())) < 0 && errno != EINTR)
            break;
        now = Clock::now();
        for (int side = 0; side < 2; ++side) {
            if (!(entries[side].revents & POLLIN))
                continue;
            // A few at a time, so that neither way waits on the other.
            for (int count = 0; count < 64; ++count) {
                // The descriptors must be non-blocking, or the read after the last waiting packet
                // would hold up both ways.
                const ssize_t size = ::read(mDescriptors[side], buffer, sizeof buffer);
                if (size <= 0)
                    break;
                // Dropped after the read, so the descriptor still drains. A stall stops new
                // packets only; those already queued are delivered.
                if (mStalled || lost(random) || queues[side].size() >= kQueueLimit)
                    continue;
                queues[side].push_back({now + oneWay, std::vector<std::uint8_t>(buffer, buffer + size)});
            }
        }
        for (int side = 0; side < 2; ++side) {
            auto& queue = queues[side];
            // The delay is the same for all packets, so the front is always the next one due.
            while (!queue.empty() && queue.front().due <= now) {
                const auto& packet = queue.front().bytes;
                if (::write(mDescriptors[1 - side], packet.data(), packet.size()) == ssize_t(packet.size())) {
                    // Called before the lock below, because it takes mLock itself.
                    const bool fresh = carriesNewBytes(Direction(side), packet.data(), packet.size());
                    std::lock_guard lock(mLock);
                    if (fresh)
                        mArrivals[side].push_back(now);
                    mDelivered[side] += std::int64_t(packet.size());
                }
                queue.pop_front();
            }
        }
    }
}
