#include "RealtimeSignal.h"

#include "platform/MainThread.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// The one relay thread; it runs while any signal exists.
class RealtimeSignalRelay {
public:
    static RealtimeSignalRelay& shared() {
        static RealtimeSignalRelay relay;
        return relay;
    }
    void add(RealtimeSignal* signal) {
        std::lock_guard lock(mMutex);
        mSignals.push_back(signal);
        if (!mThread.joinable())
            mThread = std::thread([this] { run(); });
    }
    void remove(RealtimeSignal* signal) {
        std::lock_guard lock(mMutex);
        std::erase(mSignals, signal);
    }
    ~RealtimeSignalRelay() {
        {
            std::lock_guard lock(mMutex);
            mQuit = true;
        }
        mWake.notify_all();
        if (mThread.joinable())
            mThread.join();
    }

private:
    void run() {
        std::unique_lock lock(mMutex);
        while (!mQuit) {
            mWake.wait_for(lock, std::chrono::milliseconds(4));
            for (RealtimeSignal* signal : mSignals) {
                if (!signal->mPending.exchange(false, std::memory_order_acq_rel))
                    continue;
                // The handler may outlive the signal by one queued call; it carries its own guard.
                performOnMainThread(signal->mHandler);
            }
        }
    }
    std::mutex mMutex;
    std::condition_variable mWake;
    std::vector<RealtimeSignal*> mSignals;
    std::thread mThread;
    bool mQuit = false;
};

RealtimeSignal::RealtimeSignal(std::function<void()> mainThreadHandler)
    : mHandler(std::move(mainThreadHandler)) {
    RealtimeSignalRelay::shared().add(this);
}

RealtimeSignal::~RealtimeSignal() {
    RealtimeSignalRelay::shared().remove(this);
}

} // namespace platform
