/*
 * Setters store a value and then emit its change signal on the calling thread; the texts and the
 * error sit behind one mutex, the flags and numbers in atomics. A job on a worker thread uses the
 * asynchronous setters, which post the plain ones to the thread the task lives on.
 */
#include "support/QTRBaseTask.h"

#include <QMetaObject>

#include <mutex>

QTRBaseTask::QTRBaseTask(const QString& name, QObject* parent) : QObject(parent), mTaskName(name) {}

QString QTRBaseTask::taskName() const {
    std::lock_guard lock(mTextMutex);
    return mTaskName;
}

// The lock ends before the signal: a directly connected slot that reads the name back would
// otherwise block on this non-recursive mutex.
void QTRBaseTask::setTaskName(const QString& name) {
    {
        std::lock_guard lock(mTextMutex);
        mTaskName = name;
    }
    emit taskNameChanged();
}

// isBusy and statusImage are computed from the status, so their signals go out with it, even if
// the value did not change.
void QTRBaseTask::setTaskStatus(int status) {
    mTaskStatus = status;
    emit taskStatusChanged();
    emit isBusyChanged();
    emit statusImageChanged();
}

QString QTRBaseTask::taskStatusString() const {
    std::lock_guard lock(mTextMutex);
    return mTaskStatusString;
}

void QTRBaseTask::setTaskStatusString(const QString& text) {
    {
        std::lock_guard lock(mTextMutex);
        mTaskStatusString = text;
    }
    emit taskStatusStringChanged();
}

void QTRBaseTask::setTaskRequiresProgress(bool requiresProgress) {
    mTaskRequiresProgress = requiresProgress;
    emit taskRequiresProgressChanged();
}

void QTRBaseTask::setTaskProgressRatio(float ratio) {
    mTaskProgressRatio = ratio;
    emit taskProgressRatioChanged(ratio);
}

std::optional<QTRTaskError> QTRBaseTask::error() const {
    std::lock_guard lock(mTextMutex);
    return mError;
}

void QTRBaseTask::setError(const std::optional<QTRTaskError>& error) {
    {
        std::lock_guard lock(mTextMutex);
        mError = error;
    }
    emit errorChanged();
}

QString QTRBaseTask::statusImage() const {
    switch (mTaskStatus) {
    case Finished:
        return QStringLiteral("NewCheckmark");
    case Failed:
        return QStringLiteral("NewCross");
    default:
        return QString();
    }
}

QString QTRBaseTask::errorDescription() const {
    std::lock_guard lock(mTextMutex);
    return mError ? mError->localizedDescription : QString();
}

// Queued even when called on the task's own thread, which keeps the calls in order. Status goes
// before text, so a slot on taskStatusChanged still reads the old text. A call still waiting when
// the task is destroyed is dropped.
void QTRBaseTask::setStatusAsynchronously(int status, const QString& description) {
    QMetaObject::invokeMethod(
        this,
        [this, status, description] {
            setTaskStatus(status);
            setTaskStatusString(description);
        },
        Qt::QueuedConnection);
}

void QTRBaseTask::setRequiresProgressAsynchronously(bool requiresProgress) {
    QMetaObject::invokeMethod(
        this, [this, requiresProgress] { setTaskRequiresProgress(requiresProgress); }, Qt::QueuedConnection);
}

void QTRBaseTask::setProgressAsynchronously(float ratio) {
    QMetaObject::invokeMethod(
        this, [this, ratio] { setTaskProgressRatio(ratio); }, Qt::QueuedConnection);
}
