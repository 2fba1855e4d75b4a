// What reading one input costs, and whether that is within the input's share: the reader's CPU time and
// the peak of the memory allocated while it reads, each within a fixed multiple of the input's size plus a
// constant. Used by the fuzz targets and by the suite that replays what they found. One reading at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace costoracle {

struct Cost {
    double cpuSeconds = 0;
    // The most allocated at once above what was allocated when the reading began, in the whole process.
    int64_t peakBytes = 0;
};

struct Limits {
    double secondsPerByte = 0;
    double seconds = 0;
    double bytesPerByte = 0;
    int64_t bytes = 0;
};

// Runs the reading on this thread and measures it.
Cost measure(const std::function<void()>& reading);

// Empty when the cost is within the limits for an input of this size (the time limits multiplied by
// slowdown, for a build that runs slower), else what went beyond.
std::string judge(const Cost& cost, size_t inputBytes, const Limits& limits, double slowdown = 1.0);

// The reading measured and judged; measured and judged again when beyond its share, since a first use (a
// time zone loaded, a table built) or a moment taken from the thread is no cost of the input. Empty when
// within; *cost (when given) gets the cost judged.
std::string overShare(const std::function<void()>& reading, size_t inputBytes, const Limits& limits,
                      double slowdown = 1.0, Cost* cost = nullptr);

// Whether this build counts allocations (the sanitizers' hooks, or the counting allocator linked in).
bool countsAllocations();

} // namespace costoracle
