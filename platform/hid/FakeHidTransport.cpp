#include "platform/hid/FakeHidTransport.h"

#include <chrono>

namespace platform {

bool FakeHidTransport::open() {
    std::lock_guard lock(mMutex);
    mLifecycle.append({true, std::this_thread::get_id()});
    if (mOpenError != OpenError::None)
        return false;
    if (!mOpen && mOpensToFail > 0) {
        --mOpensToFail;
        mFailedOpen = true;
        return false;
    }
    mFailedOpen = false;
    if (!mOpen)
        ++mOpenCount;
    mOpen = true;
    mReadFailed = false;
    return true;
}

void FakeHidTransport::close() {
    std::lock_guard lock(mMutex);
    mLifecycle.append({false, std::this_thread::get_id()});
    if (mOpen)
        ++mCloseCount;
    mOpen = false;
    mReadFailed = false;
}

bool FakeHidTransport::isOpen() const {
    std::lock_guard lock(mMutex);
    return mOpen;
}

HidTransport::OpenError FakeHidTransport::lastOpenError() const {
    std::lock_guard lock(mMutex);
    return mFailedOpen && mOpenError == OpenError::None ? OpenError::Other : mOpenError;
}

bool FakeHidTransport::writeOutput(const QByteArray& report) {
    std::unique_lock lock(mMutex);
    if (mWritesHeld) {
        ++mHeldWriters;
        mWriterHeld.notify_all();
        mWritesReleased.wait(lock, [this] { return !mWritesHeld; });
        --mHeldWriters;
    }
    if (!mOpen) {
        ++mRefused;
        return false;
    }
    mRecords.append({Kind::Output, report});
    return true;
}

bool FakeHidTransport::sendFeature(const QByteArray& report) {
    std::lock_guard lock(mMutex);
    if (!mOpen) {
        ++mRefused;
        return false;
    }
    mRecords.append({Kind::Feature, report});
    return true;
}

QByteArray FakeHidTransport::getFeature(uint8_t reportId, int length) {
    std::lock_guard lock(mMutex);
    if (!mOpen) {
        ++mRefused;
        return {};
    }
    QByteArray request;
    request.append(char(reportId));
    request.append(char(length));
    mRecords.append({Kind::GetFeature, request});
    const auto reply = mReplies.find(reportId);
    if (reply == mReplies.end())
        return {};
    return reply->left(length);
}

void FakeHidTransport::setInputSink(InputSink sink) {
    std::lock_guard lock(mMutex);
    mSink = std::move(sink);
}

void FakeHidTransport::setFeatureReply(uint8_t reportId, const QByteArray& reply) {
    std::lock_guard lock(mMutex);
    mReplies.insert(reportId, reply);
}

void FakeHidTransport::setOpenError(OpenError error) {
    std::lock_guard lock(mMutex);
    mOpenError = error;
}

void FakeHidTransport::setReadErrorSink(ReadErrorSink sink) {
    std::lock_guard lock(mMutex);
    mReadErrorSink = std::move(sink);
}

void FakeHidTransport::injectInput(const QByteArray& report) {
    InputSink sink;
    {
        std::lock_guard lock(mMutex);
        if (!mOpen || mReadFailed)
            return;
        sink = mSink;
    }
    if (sink)
        sink(report);
}

void FakeHidTransport::injectReadError(const QString& reason) {
    ReadErrorSink sink;
    {
        std::lock_guard lock(mMutex);
        if (!mOpen || mReadFailed)
            return;
        mReadFailed = true;
        sink = mReadErrorSink;
    }
    if (sink)
        sink(reason);
}

void FakeHidTransport::failNextOpens(int count) {
    std::lock_guard lock(mMutex);
    mOpensToFail = count;
}

QList<FakeHidTransport::Record> FakeHidTransport::records() const {
    std::lock_guard lock(mMutex);
    return mRecords;
}

QList<QByteArray> FakeHidTransport::outputReports() const {
    std::lock_guard lock(mMutex);
    QList<QByteArray> reports;
    for (const Record& record : mRecords)
        if (record.kind == Kind::Output)
            reports.append(record.bytes);
    return reports;
}

QList<QByteArray> FakeHidTransport::featureReports() const {
    std::lock_guard lock(mMutex);
    QList<QByteArray> reports;
    for (const Record& record : mRecords)
        if (record.kind == Kind::Feature)
            reports.append(record.bytes);
    return reports;
}

void FakeHidTransport::clearRecords() {
    std::lock_guard lock(mMutex);
    mRecords.clear();
    mLifecycle.clear();
}

int FakeHidTransport::openCount() const {
    std::lock_guard lock(mMutex);
    return mOpenCount;
}

int FakeHidTransport::closeCount() const {
    std::lock_guard lock(mMutex);
    return mCloseCount;
}

int FakeHidTransport::refusedCount() const {
    std::lock_guard lock(mMutex);
    return mRefused;
}

QList<FakeHidTransport::LifecycleCall> FakeHidTransport::lifecycleCalls() const {
    std::lock_guard lock(mMutex);
    return mLifecycle;
}

void FakeHidTransport::setWritesHeld(bool held) {
    {
        std::lock_guard lock(mMutex);
        mWritesHeld = held;
    }
    mWritesReleased.notify_all();
}

bool FakeHidTransport::waitForHeldWriter(int timeoutMs) {
    std::unique_lock lock(mMutex);
    return mWriterHeld.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [this] { return mHeldWriters > 0; });
}

} // namespace platform
