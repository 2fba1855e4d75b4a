// A serial work queue: one worker thread running submitted work in FIFO order, named by its label.
// async/sync may be called from any thread; sync from the queue's own thread runs the work inline.
#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace platform {

class SerialQueue {
public:
    explicit SerialQueue(const QString& label);
    // Runs what is already queued, then joins the worker.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> fn);
    // Blocks until fn has run on the queue; an exception thrown by fn reaches the caller.
    void sync(const std::function<void()>& fn);

    QString label() const;
    bool isCurrent() const;

private:
    struct State;
    std::shared_ptr<State> mState;
};

} // namespace platform
