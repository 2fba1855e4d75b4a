#include "ScheduleReadProgress.h"

bool ScheduleReadProgress::report(double ratio) {
    mLatest.store(ratio, std::memory_order_relaxed);
    return !mDeliveryWaits.exchange(true, std::memory_order_acq_rel);
}

double ScheduleReadProgress::take() {
    // Cleared before the ratio is read, and after every report that found a delivery waiting: each of
    // those ratios is seen here, and a report after this posts a delivery of its own.
    mDeliveryWaits.exchange(false, std::memory_order_acq_rel);
    return mLatest.load(std::memory_order_relaxed);
}
