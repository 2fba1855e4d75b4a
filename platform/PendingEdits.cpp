#include "platform/PendingEdits.h"

namespace platform {

namespace {

std::function<void()>& committer() {
    static std::function<void()> instance;
    return instance;
}

} // namespace

void PendingEdits::commit() {
    if (committer())
        committer()();
}

void PendingEdits::setCommitter(std::function<void()> newCommitter) {
    committer() = std::move(newCommitter);
}

} // namespace platform
