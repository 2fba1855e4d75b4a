#include "support/QTRBackblazeUploadTaskWrapper.h"

QTRBackblazeUploadTaskWrapper::QTRBackblazeUploadTaskWrapper(QTRBackblazeUploadTask* task, QObject* parent)
    : QObject(parent), mTask(task) {
    mTask->setParent(this);
    // The connection ends with either object, so a late change never reaches a freed wrapper.
    connect(mTask, &QTRBaseTask::taskProgressRatioChanged, this, [this](float ratio) {
        mProgress = double(ratio);
        emit progressChanged(mProgress);
    });
}
