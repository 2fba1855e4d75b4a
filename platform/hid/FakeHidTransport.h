// A transport for tests: records every report byte for byte, answers feature reads from set replies and
// injects input reports. Thread-safe, since drivers write from their upload worker.
#pragma once

#include "platform/hid/HidTransport.h"

#include <QHash>
#include <QList>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

class FakeHidTransport : public HidTransport {
public:
    enum class Kind { Output, Feature, GetFeature };
    struct Record {
        Kind kind;
        QByteArray bytes; // for GetFeature: the id and the length asked for, as two bytes
    };
    // One open() or close() call and the thread it came from.
    struct LifecycleCall {
        bool open;
        std::thread::id thread;
    };

    bool open() override;
    void close() override;
    bool isOpen() const override;
    OpenError lastOpenError() const override;
    bool writeOutput(const QByteArray& report) override;
    bool sendFeature(const QByteArray& report) override;
    QByteArray getFeature(uint8_t reportId, int length) override;
    void setInputSink(InputSink sink) override;
    void setReadErrorSink(ReadErrorSink sink) override;

    // Test side.
    void setFeatureReply(uint8_t reportId, const QByteArray& reply);
    void setOpenError(OpenError error); // None lets open() succeed
    // Delivers a report to the sink, as the reader thread would; dropped while closed or failed.
    void injectInput(const QByteArray& report);
    // A read that fails, as hidapi's does when the keypad stops answering: the read error sink hears of
    // it and input is dropped until the next open. Ignored while closed.
    void injectReadError(const QString& reason = QStringLiteral("Input/output error"));
    // Each open from now on succeeds only after this many more have failed (as Other).
    void failNextOpens(int count);
    QList<Record> records() const;
    QList<QByteArray> outputReports() const;
    QList<QByteArray> featureReports() const;
    void clearRecords();
    int openCount() const;
    int closeCount() const;
    // Reports refused because the transport was closed.
    int refusedCount() const;
    QList<LifecycleCall> lifecycleCalls() const;
    // A keypad whose transfers hang: while held, output reports wait in writeOutput.
    void setWritesHeld(bool held);
    // Waits until a writer is waiting on held writes; false after the timeout.
    bool waitForHeldWriter(int timeoutMs = 10000);

private:
    mutable std::mutex mMutex;
    bool mOpen = false;
    bool mFailedOpen = false;
    OpenError mOpenError = OpenError::None;
    QHash<uint8_t, QByteArray> mReplies;
    QList<Record> mRecords;
    InputSink mSink;
    ReadErrorSink mReadErrorSink;
    bool mReadFailed = false;
    int mOpensToFail = 0;
    int mOpenCount = 0;
    int mCloseCount = 0;
    int mRefused = 0;
    QList<LifecycleCall> mLifecycle;
    bool mWritesHeld = false;
    int mHeldWriters = 0;
    std::condition_variable mWritesReleased;
    std::condition_variable mWriterHeld;
};

} // namespace platform
