/*
 * Callers push functions onto a deque under a mutex and wake one worker thread, which pops them in
 * order and runs each with the mutex released. The state is shared with the worker, so its loop
 * can outlive the queue object. Destruction sets a stop flag, and the worker leaves once the deque
 * is empty.
 */
#include "SerialQueue.h"

#include "SystemLog.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace platform {

struct SerialQueue::State {
    QString label;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> work;
    bool stopping = false;
    std::thread::id workerId;
    std::thread worker;

    void run();
};

SerialQueue::SerialQueue(const QString& label) : mState(std::make_shared<State>()) {
    mState->label = label;
    // The worker holds its own reference, so a queue destroyed from inside its own work stays valid.
    std::unique_lock lock(mState->mutex);
    mState->worker = std::thread([state = mState] {
        // Linux thread names are limited to 15 bytes.
        pthread_setname_np(pthread_self(), state->label.toUtf8().left(15).constData());
        state->run();
    });
    mState->workerId = mState->worker.get_id();
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mState->mutex);
        mState->stopping = true;
    }
    mState->wake.notify_all();
    // Work that destroys the queue runs on the worker, which cannot join itself; detached, it goes
    // on with what is left in the deque.
    if (std::this_thread::get_id() == mState->workerId)
        mState->worker.detach();
    else
        mState->worker.join();
}

void SerialQueue::async(std::function<void()> fn) {
    if (!fn)
        return;
    // The work may destroy this queue before we return: hold the state, not this object.
    const std::shared_ptr<State> state = mState;
    {
        std::lock_guard lock(state->mutex);
        state->work.push_back(std::move(fn));
    }
    state->wake.notify_one();
}

void SerialQueue::sync(const std::function<void()>& fn) {
    if (!fn)
        return;
    // Queued from the worker itself, the function would wait for a thread that is waiting for it.
    if (isCurrent()) {
        fn();
        return;
    }
    // The packaged task keeps an exception of fn for get() to rethrow, so the worker's catch never
    // sees it.
    std::packaged_task<void()> task(fn);
    std::future<void> done = task.get_future();
    async([&task] { task(); });
    done.get();
}

QString SerialQueue::label() const {
    return mState->label;
}

bool SerialQueue::isCurrent() const {
    return std::this_thread::get_id() == mState->workerId;
}

void SerialQueue::State::run() {
    {
        // Wait until the constructor has recorded the worker's id.
        std::lock_guard lock(mutex);
    }
    for (;;) {
        std::function<void()> fn;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] { return stopping || !work.empty(); });
            // Empty here means stopping is set; with two items left, both run before the loop
            // ends.
            if (work.empty())
                return;
            fn = std::move(work.front());
            work.pop_front();
        }
        // An exception that left the thread would end the process.
        try {
            fn();
        } catch (const std::exception& e) {
            SystemLog::write(
                QStringLiteral("%1: uncaught exception: %2").arg(label, QString::fromUtf8(e.what())));
        } catch (...) {
            SystemLog::write(QStringLiteral("%1: uncaught exception").arg(label));
        }
    }
}

} // namespace platform
