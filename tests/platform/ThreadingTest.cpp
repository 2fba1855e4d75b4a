/*
 * Checks how work is handed between threads: to the main thread through its event loop, and to a
 * SerialQueue with a thread of its own. The main-thread tests run on the thread that has to turn
 * the loop, so they spin it themselves while a worker waits. The queue tests use sync as a
 * barrier: once it returns, the work queued before it has run and its results can be read.
 */
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace platform;

namespace {

// Spins the main event loop until done() or a generous deadline.
template <typename F>
bool processEventsUntil(F done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more after the loop, so a condition met in the last turn still counts at the
    // deadline.
    return done();
}

} // namespace

TEST(MainThread, QueuedWorkRunsLaterOnTheMainThread) {
    ASSERT_TRUE(isMainThread());
    std::atomic<bool> ran{false}, onMain{false}, workerSawMain{true};
    std::thread worker([&] {
        workerSawMain = isMainThread();
        performOnMainThread([&] {
            // Set before ran, so whoever sees ran as true also sees the final onMain.
            onMain = isMainThread();
            ran = true;
        });
    });
    // After the join the work is surely queued, yet this thread has not turned its loop, so it
    // cannot have run.
    worker.join();
    EXPECT_FALSE(workerSawMain);
    EXPECT_FALSE(ran) << "queued work must not run before the event loop turns";
    ASSERT_TRUE(processEventsUntil([&] { return ran.load(); }));
    EXPECT_TRUE(onMain);
}

TEST(MainThread, WaitBlocksUntilDoneAndRunsInlineOnMain) {
    int inlineValue = 0;
    performOnMainThreadAndWait([&] { inlineValue = 1; });
    EXPECT_EQ(inlineValue, 1);

    std::atomic<bool> finished{false};
    bool valueSeenAfterWait = false;
    std::thread worker([&] {
        // A local of the worker, captured by reference: this relies on the call not returning
        // before the work is done.
        bool set = false;
        performOnMainThreadAndWait([&] { set = isMainThread(); });
        valueSeenAfterWait = set;
        finished = true;
    });
    // The loop has to turn before the join. Joining first would block the very thread the worker
    // waits for.
    ASSERT_TRUE(processEventsUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_TRUE(valueSeenAfterWait);
}

TEST(SerialQueue, RunsWorkInOrderOnOneThreadOfItsOwn) {
    SerialQueue queue(QStringLiteral("com.test.serial"));
    EXPECT_EQ(queue.label(), QStringLiteral("com.test.serial"));
    EXPECT_FALSE(queue.isCurrent());
    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::mutex mutex;
    // Several producers; each producer's items must stay in its own order.
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < 250; ++i)
                queue.async([&, p, i] {
                    std::lock_guard lock(mutex);
                    // The number holds producer and item: item 37 of producer 2 is 2037, and 2037
                    // / 1000 gives 2 and 2037 % 1000 gives 37.
                    order.push_back(p * 1000 + i);
                    threads.insert(std::this_thread::get_id());
                });
        });
    for (auto& t : producers)
        t.join();
    bool current = false;
    // All producers are joined, so this runs behind their 1000 items, and order can then be read
    // without the mutex.
    queue.sync([&] { current = queue.isCurrent(); });
    EXPECT_TRUE(current);
    ASSERT_EQ(order.size(), 1000u);
    // Starting at -1 lets item 0 pass the strict comparison, which also catches a repeated item.
    std::vector<int> last(4, -1);
    for (int v : order) {
        EXPECT_GT(v % 1000, last[v / 1000]);
        last[v / 1000] = v % 1000;
    }
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(SerialQueue, SyncFromItsOwnThreadRunsInlineAndExceptionsReachTheCaller) {
    SerialQueue queue(QStringLiteral("nested"));
    std::vector<int> order;
    queue.sync([&] {
        order.push_back(1);
        queue.sync([&] { order.push_back(2); }); // would deadlock if queued
        order.push_back(3);
    });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
    // An exception in async work does not stop the queue.
    queue.async([] { throw std::runtime_error("ignored"); });
    int after = 0;
    queue.sync([&] { after = 1; });
    EXPECT_EQ(after, 1);
}

TEST(SerialQueue, DestructorRunsQueuedWorkThenJoins) {
    std::atomic<int> count{0};
    {
        SerialQueue queue(QStringLiteral("drain"));
        // Holds the queue's thread so that the increments are still waiting when the destructor
        // starts.
        queue.async([&] { QThread::msleep(50); });
        for (int i = 0; i < 100; ++i)
            queue.async([&] { ++count; });
    }
    EXPECT_EQ(count, 100);
}

TEST(SerialQueue, MayBeDestroyedFromItsOwnWork) {
    auto* queue = new SerialQueue(QStringLiteral("self"));
    std::atomic<bool> done{false};
    queue->async([&] {
        // The destructor runs on the queue's own thread, which cannot join itself. The closure is
        // used again on the next line, so it has to outlive the queue.
        delete queue;
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < 5000)
        QThread::msleep(1);
    EXPECT_TRUE(done);
}
