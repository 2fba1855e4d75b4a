// The upload face of the progress sheet: the filling ring, "Uploading logs..." and the amount uploaded of
// the archive's size, following the running upload. Main thread only.
#pragma once

#include "support/assistant/ProgressContainerView.h"

#include <QPointer>

class QTRBackblazeUploadTaskWrapper;
class UploadProgressIndicator;

class UploadProgressView : public ProgressContainerView {
    Q_OBJECT
public:
    explicit UploadProgressView(QTRBackblazeUploadTaskWrapper* task, QWidget* parent = nullptr);

    QTRBackblazeUploadTaskWrapper* task() const { return mTask; }
    UploadProgressIndicator* indicator() const { return mIndicator; }

    // "(25 MB / 50 MB)", "(1.50 GB / 2.00 GB)"; empty for an archive of 0 bytes.
    static QString uploadSizeText(quint64 fileSize, double progress);

private:
    void follow();

    QPointer<QTRBackblazeUploadTaskWrapper> mTask;
    UploadProgressIndicator* mIndicator;
};
