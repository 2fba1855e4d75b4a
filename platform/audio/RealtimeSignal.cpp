#include "RealtimeSignal.h"

#include "platform/MainThread.h"

#include <semaphore.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// The one relay thread, made with the first signal; it sleeps until a signal is raised.
class RealtimeSignalRelay {
public:
    RealtimeSignalRelay() { sem_init(&mWake, 0, 0); }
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
        wake();
        if (mThread.joinable())
            mThread.join();
        sem_destroy(&mWake);
    }
    // Neither locks nor allocates.
    void wake() { sem_post(&mWake); }

private:
    void run() {
        for (;;) {
            while (sem_wait(&mWake) != 0 && errno == EINTR) {
            }
            std::lock_guard lock(mMutex);
            if (mQuit)
                return;
            for (RealtimeSignal* signal : mSignals) {
                if (!signal->mPending.exchange(false, std::memory_order_acq_rel))
                    continue;
                // The handler may outlive the signal by one queued call; it carries its own guard.
                performOnMainThread(signal->mHandler);
            }
        }
    }
    std::mutex mMutex;
    sem_t mWake;
    std::vector<RealtimeSignal*> mSignals;
    std::thread mThread;
    bool mQuit = false;
};

RealtimeSignal::RealtimeSignal(std::function<void()> mainThreadHandler)
    : mHandler(std::move(mainThreadHandler)) {
    RealtimeSignalRelay::shared().add(this);
}

void RealtimeSignal::raise() {
    if (!mPending.exchange(true, std::memory_order_acq_rel))
        RealtimeSignalRelay::shared().wake();
}

RealtimeSignal::~RealtimeSignal() {
    RealtimeSignalRelay::shared().remove(this);
}

} // namespace platform
