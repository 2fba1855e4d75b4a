// Lets tests make any engine operation fail with a chosen status. Checked from the main thread and from fade
// threads; on the device I/O threads only for "DeviceIO" (a device that fails). Costs one relaxed load when
// nothing is armed.
#pragma once

#include <atomic>

namespace platform {

class AudioFaultInjector {
public:
    // The operation "what" (for example "AddNode" or "AddNode:Mixer") fails with status for the next count
    // calls, after letting skip calls pass, and letting passBetween calls pass again after each failure (a
    // device that takes a period at each restart and then fails).
    static void failNext(const char* what, int status, int count = 1, int skip = 0, int passBetween = 0);
    static void clear();

    // Returns the armed status for an operation on a unit kind (kind may be empty), or 0.
    static int check(const char* operation, const char* kind = "");

private:
    static std::atomic<bool> sArmed;
};

} // namespace platform
