/*
 * Checks how CARingBuffer stores and fetches audio by absolute sample time. Most tests write ramps
 * whose samples equal their own time, so a fetched value shows at once whether it came from the
 * right position. They cover capacity rounding, reads that overlap the stored range partly or not
 * at all, jumps in time, wrap-around, and a reader running alongside a writer. In each test the
 * ring is allocated before its first store.
 */
#include "audio/CARingBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using platform::AudioBufferList;

namespace {

// One-channel float buffers whose samples hold their own sample time.
struct Block {
    // The fill of -7 is neither silence nor a sample time used here, so frames that a fetch left
    // alone can be told from zeroed ones. The list points into this block's own vector, so a
    // copied Block would still refer to the original's samples.
    explicit Block(uint32_t frames, float fill = -7.0f) : data(frames, fill) {
        list.numberBuffers = 1;
        list.buffers[0] = {1, frames * 4u, data.data()};
    }
    void ramp(int64_t start) {
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<float>(start + static_cast<int64_t>(i));
    }
    std::vector<float> data;
    AudioBufferList list;
};

void store(CARingBuffer& ring, int64_t start, uint32_t frames) {
    Block b(frames);
    b.ramp(start);
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(ring.storeFrames(&b.list, frames, start), 0);
}

} // namespace

TEST(CARingBufferTest, RoundsTheCapacityAndRefusesOversizedStores) {
    CARingBuffer ring;
    // 576 is rounded up to the next power of two, 1024, which lets the mask 1023 wrap a frame
    // index.
    ring.allocateBuffers(1, 4, 576);
    EXPECT_EQ(ring.capacityFrames(), 1024u);
    EXPECT_EQ(ring.frameMask(), 1023u);
    store(ring, 0, 100);
    Block big(1025);
    // One frame over the capacity is refused as a whole, and the stored range stays [0, 100).
    EXPECT_EQ(ring.storeFrames(&big.list, 1025, 100), CARingBuffer::kTooMuch);
    int64_t start = -1, end = -1;
    ASSERT_EQ(ring.readTimeBounds(start, end), 0);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 100);
}

TEST(CARingBufferTest, ReadsAgainstTheStoredRange) {
    struct Case {
        int64_t start;
        uint32_t frames;
        int result;
        int zeroHead; // frames zeroed at the head
        int zeroTail;
        bool untouched;
    };
    // Worked against [150, 300): a read of 100 to 199 lacks its first 50 frames, and one of 200 to
    // 349 its last 50. The read of 100 to 399 overhangs at both ends, by 50 and 100, and still
    // gets the middle. Reads wholly outside leave the caller's buffer as it was.
    const Case cases[] = {
        {150, 150, CARingBuffer::kOK, 0, 0, false},
        {100, 100, CARingBuffer::kStartClipped, 50, 0, false},
        {200, 150, CARingBuffer::kEndClipped, 0, 50, false},
        {400, 100, CARingBuffer::kStartsAfterEnd, 0, 0, true},
        {50, 50, CARingBuffer::kEndsBeforeStart, 0, 0, true},
        {100, 300, CARingBuffer::kTooMuch, 50, 100, false},
    };
    CARingBuffer ring;
    ring.allocateBuffers(1, 4, 1024);
    // Stored only so that the next block lies earlier in time and replaces the range.
    store(ring, 1000, 10);
    store(ring, 150, 150); // back in time: the range is exactly [150, 300)
    for (const Case& c : cases) {
        Block out(c.frames, -7.0f);
        out.list.buffers[0].dataByteSize = c.frames * 4;
        EXPECT_EQ(ring.fetchFrames(&out.list, c.frames, c.start), c.result) << c.start;
        for (uint32_t i = 0; i < c.frames; ++i) {
            const int64_t t = c.start + i;
            float expected;
            if (c.untouched)
                expected = -7.0f;
            else if (static_cast<int>(i) < c.zeroHead ||
                     static_cast<int>(i) >= static_cast<int>(c.frames) - c.zeroTail)
                expected = 0.0f;
            else
                expected = static_cast<float>(t);
            ASSERT_EQ(out.data[i], expected) << c.start << " frame " << i;
        }
        if (!c.untouched) // a partial read keeps the caller's full size
            EXPECT_EQ(out.list.buffers[0].dataByteSize, c.frames * 4);
    }
}

TEST(CARingBufferTest, GoingBackRestartsAndGapsReadAsSilence) {
    CARingBuffer ring;
    ring.allocateBuffers(1, 4, 1024);
    store(ring, 1000, 100);
    store(ring, 500, 100); // back in time: only the new block remains
    int64_t start, end;
    ring.readTimeBounds(start, end);
    EXPECT_EQ(start, 500);
    EXPECT_EQ(end, 600);

    store(ring, 800, 100); // a gap of 200 frames after the end
    Block gap(200, -7.0f);
    // The gap [600, 800) counts as stored, so the fetch succeeds without clipping and returns
    // zeros.
    EXPECT_EQ(ring.fetchFrames(&gap.list, 200, 600), 0);
    for (float v : gap.data)
        ASSERT_EQ(v, 0.0f);

    // After a long stall the gap is far larger than the ring; only the part inside the ring is zeroed.
    const int64_t later = 1'000'000'000;
    store(ring, later, 96);
    ring.readTimeBounds(start, end);
    EXPECT_EQ(end, later + 96);
    // The range is limited to the capacity, counted back from the newest frame.
    EXPECT_EQ(start, later + 96 - 1024);
    // 928 is 1024 less the 96 new frames: all of the range that precedes the new block.
    Block stall(928, -7.0f);
    EXPECT_EQ(ring.fetchFrames(&stall.list, 928, later - 928), 0);
    for (float v : stall.data)
        ASSERT_EQ(v, 0.0f);
}

TEST(CARingBufferTest, WrapsAroundAndKeepsTheNewestCapacity) {
    CARingBuffer ring;
    ring.allocateBuffers(2, 4, 1024);
    std::vector<float> left(96), right(96);
    AudioBufferList in;
    in.numberBuffers = 2;
    in.buffers[0] = {1, 96 * 4, left.data()};
    in.buffers[1] = {1, 96 * 4, right.data()};
    // 40 blocks of 96 make 3840 frames, almost four times round the ring. As 96 does not divide
    // 1024, some blocks straddle the wrap: the eleventh covers 960 to 1055 and is split at 1024.
    for (int64_t t = 0; t < 96 * 40; t += 96) {
        for (int i = 0; i < 96; ++i) {
            left[i] = static_cast<float>(t + i);
            // The negated ramp would expose swapped or mixed channels.
            right[i] = -static_cast<float>(t + i);
        }
        ASSERT_EQ(ring.storeFrames(&in, 96, t), 0);
    }
    const int64_t end = 96 * 40;
    std::vector<float> outL(1024), outR(1024);
    AudioBufferList out;
    out.numberBuffers = 2;
    out.buffers[0] = {1, 1024 * 4, outL.data()};
    out.buffers[1] = {1, 1024 * 4, outR.data()};
    // The read covers 2816 to 3839. It begins at ring index 768 (2816 & 1023), so it has to wrap
    // as well.
    ASSERT_EQ(ring.fetchFrames(&out, 1024, end - 1024), 0);
    for (int i = 0; i < 1024; ++i) {
        ASSERT_EQ(outL[i], static_cast<float>(end - 1024 + i));
        ASSERT_EQ(outR[i], -static_cast<float>(end - 1024 + i));
    }
    // Frame 2815 is one older than the oldest kept, so a single frame is clipped.
    EXPECT_EQ(ring.fetchFrames(&out, 10, end - 1025), CARingBuffer::kStartClipped);
}

TEST(CARingBufferTest, ConcurrentReaderOnlyEverSeesTheRamp) {
    CARingBuffer ring;
    ring.allocateBuffers(1, 4, 1024);
    std::atomic<int64_t> written{0};
    std::atomic<bool> stop{false};
    // The writer goes on until the reader has checked enough reads, however the two threads are scheduled.
    std::thread writer([&] {
        Block b(96);
        for (int64_t t = 0; !stop.load(); t += 96) {
            b.ramp(t);
            ring.storeFrames(&b.list, 96, t);
            // Published after the store with release order, so a reader that acquires this value
            // also sees the finished block.
            written.store(t + 96, std::memory_order_release);
        }
    });
    Block out(64);
    int64_t good = 0, bad = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (good < 2000 && std::chrono::steady_clock::now() < deadline) {
        const int64_t end = written.load(std::memory_order_acquire);
        // Staying 400 frames behind leaves the writer 624 frames before it reaches the first one
        // wanted: six more blocks (576) fit, a seventh overwrites it.
        const int64_t start = end - 400;
        if (start < 0)
            continue;
        // The writer may have overtaken the reader, so a clipped or refused read is skipped; only
        // reads reported as complete are checked.
        if (ring.fetchFrames(&out.list, 64, start) != 0)
            continue;
        ++good;
        for (int i = 0; i < 64; ++i)
            if (out.data[i] != static_cast<float>(start + i))
                ++bad;
    }
    // The writer loops until this flag is set, so it must precede the join. The deadline above
    // ensures that this point is reached even if too few reads succeed.
    stop.store(true);
    writer.join();
    EXPECT_GE(good, 2000);
    EXPECT_EQ(bad, 0);
}
