#include "support/assistant/LogsSubmissionProgressView.h"

#include "support/QTRBackblazeUploadTaskWrapper.h"
#include "support/assistant/ProfilingProgressView.h"
#include "support/assistant/UploadProgressView.h"

#include <QVBoxLayout>

LogsSubmissionProgressView::LogsSubmissionProgressView(QWidget* parent) : QWidget(parent) {
    setFixedSize(200, 200);
    new QVBoxLayout(this);
    setState(nullptr, false);
}

void LogsSubmissionProgressView::setState(QTRBackblazeUploadTaskWrapper* task, bool isZipping) {
    if (task) {
        if (mUploadView && mTask == task)
            return;
        mTask = task;
        auto* face = new UploadProgressView(task);
        connect(face, &ProgressContainerView::cancelClicked, this,
                &LogsSubmissionProgressView::uploadCancelRequested);
        replaceFace(face);
        mUploadView = face;
        return;
    }
    mTask = nullptr;
    if (mProfilingView) {
        mProfilingView->setZipping(isZipping);
        return;
    }
    auto* face = new ProfilingProgressView(isZipping);
    connect(face, &ProgressContainerView::cancelClicked, this,
            &LogsSubmissionProgressView::profilingCancelRequested);
    replaceFace(face);
    mProfilingView = face;
}

void LogsSubmissionProgressView::replaceFace(QWidget* face) {
    delete mProfilingView;
    delete mUploadView;
    mProfilingView = nullptr;
    mUploadView = nullptr;
    layout()->addWidget(face);
}
