/*
 * Checks how notifications find their observers and what holds when observers come and go during
 * delivery. A registration lives as long as its token, so the tests control it by moving,
 * resetting or dropping tokens. Posting runs the callbacks on the posting thread before it
 * returns. The later tests remove observers from inside a callback and from another thread, where
 * a callback must not run once removal has returned.
 */
#include "platform/NotificationCenter.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace platform;

TEST(NotificationCenter, MatchesByNameAndSender) {
    NotificationCenter center;
    // Only the addresses of these two are used, as sender identities.
    int a = 0, b = 0;
    struct Case {
        QString observedName;
        const void* observedSender;
        QString postedName;
        const void* postedSender;
        bool delivered;
    };
    // An empty name or a null sender on the observing side matches anything. A null sender on the
    // posting side is no wildcard: an observer of a given sender does not receive it. When both
    // are set, both must match.
    const Case cases[] = {
        {"Changed", nullptr, "Changed", nullptr, true},
        {"Changed", nullptr, "Changed", &a, true},
        {"Changed", &a, "Changed", &a, true},
        {"Changed", &a, "Changed", &b, false},
        {"Changed", &a, "Changed", nullptr, false},
        {"Changed", nullptr, "Other", nullptr, false},
        {"", nullptr, "Anything", &b, true},
        {"", &b, "Anything", &a, false},
    };
    for (const Case& c : cases) {
        int calls = 0;
        // The token ends with each pass and unregisters its observer, so earlier cases cannot add
        // to the count.
        ObserverToken token =
            center.addObserver(c.observedName, c.observedSender, [&](const Notification& n) {
                ++calls;
                EXPECT_EQ(n.name, c.postedName);
                EXPECT_EQ(n.sender, c.postedSender);
                EXPECT_EQ(n.object.toInt(), 7);
            });
        center.post(c.postedName, 7, c.postedSender);
        EXPECT_EQ(calls, c.delivered ? 1 : 0)
            << c.observedName.toStdString() << " / " << c.postedName.toStdString();
    }
}

TEST(NotificationCenter, DeliversSynchronouslyOnThePostingThread) {
    NotificationCenter center;
    std::thread::id deliveredOn;
    QVariantMap received;
    ObserverToken token = center.addObserver("Ping", nullptr, [&](const Notification& n) {
        deliveredOn = std::this_thread::get_id();
        received = n.userInfo;
    });
    std::thread poster([&] {
        center.post("Ping", {}, nullptr, {{"key", "value"}});
        // Synchronous: by the time post returns, the observer has run.
        EXPECT_EQ(deliveredOn, std::this_thread::get_id());
    });
    poster.join();
    EXPECT_EQ(received.value("key").toString(), QStringLiteral("value"));
}

TEST(NotificationCenter, DestroyedOrMovedTokensBehave) {
    NotificationCenter center;
    int calls = 0;
    ObserverToken moved;
    {
        ObserverToken token = center.addObserver("N", nullptr, [&](const Notification&) { ++calls; });
        moved = std::move(token);
    } // the moved-from token's destruction must not unregister
    center.post("N");
    EXPECT_EQ(calls, 1);
    // Assigning an empty token drops the registration held until now, so the next post leaves the
    // count at one.
    moved = ObserverToken();
    EXPECT_FALSE(moved.isActive());
    center.post("N");
    EXPECT_EQ(calls, 1);

    // A token may outlive its centre.
    auto other = std::make_unique<NotificationCenter>();
    ObserverToken late = other->addObserver("N", nullptr, [](const Notification&) {});
    other.reset();
    late.reset();
}

TEST(NotificationCenter, ObserverMayPostAndRemoveFromInsideItsCallback) {
    NotificationCenter center;
    int first = 0, second = 0;
    ObserverToken secondToken = center.addObserver("Second", nullptr, [&](const Notification&) { ++second; });
    // Declared before it is assigned because the callback captures it by reference in order to
    // reset it.
    ObserverToken firstToken;
    firstToken = center.addObserver("First", nullptr, [&](const Notification&) {
        ++first;
        center.post("Second");
        firstToken.reset(); // removes itself mid-delivery
        // This token ends with the callback, so the observer it adds to the name being delivered
        // is gone again at once.
        ObserverToken added = center.addObserver("First", nullptr, [](const Notification&) {});
    });
    center.post("First");
    // The first observer removed itself, so this post reaches neither it nor, through it, the
    // second one.
    center.post("First");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

TEST(NotificationCenter, RemovalWaitsForADeliveryRunningOnAnotherThread) {
    NotificationCenter center;
    std::atomic<bool> inside{false}, stop{false};
    std::atomic<int> callsAfterRemoval{0};
    std::atomic<bool> removed{false};
    // On the heap so that it can be freed right after removal, while the poster thread is still
    // posting.
    auto observer = std::make_unique<std::atomic<int>>(0);
    ObserverToken token =
        center.addObserver("Tick", nullptr, [&, counter = observer.get()](const Notification&) {
            if (removed)
                ++callsAfterRemoval;
            inside = true;
            QThread::msleep(20);
            ++*counter; // would touch freed memory if removal did not wait
            inside = false;
        });
    std::thread poster([&] {
        while (!stop)
            center.post("Tick");
    });
    // Waits until a callback is running, so the reset below falls within its 20 ms sleep and has a
    // delivery to wait for.
    while (!inside)
        std::this_thread::yield();
    token.reset();
    // Set only after reset has returned; any callback that starts later counts itself as an error.
    removed = true;
    EXPECT_FALSE(inside);
    observer.reset();
    // Leaves the poster time for further posts, in which a late delivery would show up.
    QThread::msleep(50);
    stop = true;
    poster.join();
    EXPECT_EQ(callsAfterRemoval, 0);
}

TEST(NotificationCenter, ConcurrentPostsAddsAndRemovesAreSafe) {
    NotificationCenter center;
    std::atomic<int> delivered{0};
    ObserverToken steady = center.addObserver("Load", nullptr, [&](const Notification&) { ++delivered; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
                center.post("Load", i);
        });
    // Adds and removes an observer 500 times while the others post, so the list of observers
    // changes during deliveries. These callbacks count nothing.
    threads.emplace_back([&] {
        for (int i = 0; i < 500; ++i) {
            ObserverToken churn = center.addObserver("Load", nullptr, [](const Notification&) {});
        }
    });
    for (auto& t : threads)
        t.join();
    // Four threads post 2000 times each. The steady observer is registered before they start and
    // outlives them, so it must miss none and get none twice.
    EXPECT_EQ(delivered, 8000);
}
