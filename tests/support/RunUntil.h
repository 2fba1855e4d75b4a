// Runs the main event loop until a condition holds or the time is up. Unlike QTest::qWaitFor it never
// sleeps between rounds, which would slow every loopback transfer down.
#pragma once

#include <QEventLoop>
#include <QTimer>

#include <functional>

inline bool runUntil(const std::function<bool()>& condition, int timeoutMilliseconds) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer::singleShot(timeoutMilliseconds, &loop, &QEventLoop::quit);
    poll.start(2);
    loop.exec();
    return condition();
}
