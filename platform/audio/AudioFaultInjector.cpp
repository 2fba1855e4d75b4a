#include "AudioFaultInjector.h"

#include <mutex>
#include <string>
#include <vector>

namespace platform {

namespace {
struct Armed {
    std::string what;
    int status;
    int count;
    int skip;
    int passBetween;
};
std::mutex& faultMutex() {
    static std::mutex m;
    return m;
}
std::vector<Armed>& armedFaults() {
    static std::vector<Armed> v;
    return v;
}
} // namespace

std::atomic<bool> AudioFaultInjector::sArmed{false};

void AudioFaultInjector::failNext(const char* what, int status, int count, int skip, int passBetween) {
    std::lock_guard lock(faultMutex());
    armedFaults().push_back({what, status, count, skip, passBetween});
    sArmed.store(true);
}

void AudioFaultInjector::clear() {
    std::lock_guard lock(faultMutex());
    armedFaults().clear();
    sArmed.store(false);
}

int AudioFaultInjector::check(const char* operation, const char* kind) {
    if (!sArmed.load(std::memory_order_relaxed))
        return 0;
    std::lock_guard lock(faultMutex());
    const std::string plain = operation;
    const std::string qualified = plain + ":" + kind;
    auto& faults = armedFaults();
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (it->what != plain && it->what != qualified)
            continue;
        if (it->skip > 0) {
            --it->skip;
            return 0;
        }
        const int status = it->status;
        it->skip = it->passBetween;
        if (--it->count <= 0)
            faults.erase(it);
        sArmed.store(!faults.empty());
        return status;
    }
    return 0;
}

} // namespace platform
