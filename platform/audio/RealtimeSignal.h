// Lets a render thread ask for work on the main thread without allocating or locking: raise() sets a flag
// and posts a semaphore, and a relay thread, asleep until then, queues the handler on the main thread.
// Make, and destroy, on the main thread; raise() from any thread.
#pragma once

#include <atomic>
#include <functional>

namespace platform {

class RealtimeSignal {
public:
    explicit RealtimeSignal(std::function<void()> mainThreadHandler);
    ~RealtimeSignal();
    RealtimeSignal(const RealtimeSignal&) = delete;
    RealtimeSignal& operator=(const RealtimeSignal&) = delete;

    void raise();

private:
    friend class RealtimeSignalRelay;
    std::atomic<bool> mPending{false};
    std::function<void()> mHandler;
};

} // namespace platform
