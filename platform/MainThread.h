// Dispatch onto the Qt main thread, from any thread.
// performOnMainThreadAndWait blocks the caller: never call it while holding a lock the main thread may want.
#pragma once

#include <functional>

namespace platform {

// Queues fn to run on the main thread's event loop; returns at once.
void performOnMainThread(std::function<void()> fn);

// Runs fn on the main thread and returns when it has run; runs it inline when already on the main thread.
void performOnMainThreadAndWait(std::function<void()> fn);

bool isMainThread();

} // namespace platform
