// How far a schedule's reading has got, as it crosses from the reading thread to the main thread: a latest
// value, not a queue of every step. The reading thread reports after each line; only one delivery at a time
// waits in the main thread's queue, and it shows the latest ratio when it runs, so a file of millions of
// lines posts as many deliveries as the main thread takes, not one a line. report on the reading thread,
// take on the main thread.
#pragma once

#include <atomic>

class ScheduleReadProgress {
public:
    // Keeps the ratio; true when no delivery waits, so that the caller posts one.
    bool report(double ratio);
    // In the delivery: the latest ratio. A report after this posts a delivery again.
    double take();

private:
    std::atomic<double> mLatest{0.0};
    std::atomic<bool> mDeliveryWaits{false};
};
