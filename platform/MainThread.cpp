#include "MainThread.h"

#include "SystemLog.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <thread>

namespace platform {

namespace {
// Before the application object exists (or after it is gone) the process's first thread stands for it.
const std::thread::id gStartThread = std::this_thread::get_id();
} // namespace

bool isMainThread() {
    if (QCoreApplication* application = QCoreApplication::instance())
        return QThread::currentThread() == application->thread();
    return std::this_thread::get_id() == gStartThread;
}

void performOnMainThread(std::function<void()> fn) {
    if (!fn)
        return;
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) {
        // No event loop to queue on: a work item must not vanish silently.
        if (isMainThread()) {
            fn();
        } else {
            SystemLog::write(QStringLiteral("performOnMainThread: no application object; work dropped"));
        }
        return;
    }
    QMetaObject::invokeMethod(application, std::move(fn), Qt::QueuedConnection);
}

void performOnMainThreadAndWait(std::function<void()> fn) {
    if (!fn)
        return;
    if (isMainThread()) {
        fn();
        return;
    }
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) {
        SystemLog::write(QStringLiteral("performOnMainThreadAndWait: no application object; work dropped"));
        return;
    }
    QMetaObject::invokeMethod(application, std::move(fn), Qt::BlockingQueuedConnection);
}

} // namespace platform
