// An IP-level line for tests, between two tun devices (each in its own network namespace): a thread carries
// every packet across after half the round trip, loses a share of them at random, and while stalled passes
// nothing either way, so the kernels' own TCP meets a real round trip, real loss and its own retransmission
// back-off. It records when new TCP bytes arrive on each side. Any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

class DelayLine {
public:
    using Clock = std::chrono::steady_clock;
    struct Shape {
        std::chrono::milliseconds roundTrip{0};
        double loss = 0.0; // of the packets, each way
    };
    enum Direction { TowardStore = 0, TowardProgram = 1 };

    // Takes both descriptors (open tun devices without packet information) and closes them at the end.
    DelayLine(int programSide, int storeSide, Shape shape);
    ~DelayLine();
    DelayLine(const DelayLine&) = delete;
    DelayLine& operator=(const DelayLine&) = delete;

    // From now on nothing passes either way (what is already on the line arrives), or packets pass again.
    void setStalled(bool stalled) { mStalled = stalled; }
    // Bytes of the IP packets delivered in a direction.
    std::int64_t deliveredBytes(Direction direction) const;
    // The longest time between from and now in which no new TCP bytes arrived in a direction: what a peer's
    // application could have read. Retransmissions of bytes that had already arrived do not count.
    Clock::duration longestQuiet(Direction direction, Clock::time_point from) const;

private:
    struct Packet {
        Clock::time_point due;
        std::vector<std::uint8_t> bytes;
    };
    void carry();
    // Whether an IPv4 packet carries TCP bytes beyond the highest its connection delivered so far.
    bool carriesNewBytes(Direction direction, const std::uint8_t* packet, std::size_t size);

    int mDescriptors[2];
    const Shape mShape;
    std::atomic<bool> mStalled{false};
    std::atomic<bool> mStopping{false};
    mutable std::mutex mLock;
    std::vector<Clock::time_point> mArrivals[2];              // of new TCP bytes
    std::map<std::uint64_t, std::uint32_t> mDeliveredUpTo[2]; // by connection (ports and addresses)
    std::int64_t mDelivered[2] = {0, 0};
    std::thread mThread;
};
