// One running upload of the assistant: the task, which it owns, and its progress ratio as a property the
// progress views follow. Main thread only.
#pragma once

#include "support/QTRBackblazeUploadTask.h"

#include <QObject>

class QTRBackblazeUploadTaskWrapper : public QObject {
    Q_OBJECT
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
public:
    // Takes the task as its child.
    explicit QTRBackblazeUploadTaskWrapper(QTRBackblazeUploadTask* task, QObject* parent = nullptr);

    double progress() const { return mProgress; }
    QTRBackblazeUploadTask* task() const { return mTask; }

signals:
    void progressChanged(double progress);

private:
    double mProgress = 0.0;
    QTRBackblazeUploadTask* const mTask;
};
