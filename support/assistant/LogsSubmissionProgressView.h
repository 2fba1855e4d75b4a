// The progress sheet's content: the collecting face until an upload runs, then the upload face; each face's
// cancel button asks for its own cancel. Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

class QTRBackblazeUploadTaskWrapper;
class ProfilingProgressView;
class UploadProgressView;

class LogsSubmissionProgressView : public QWidget {
    Q_OBJECT
public:
    explicit LogsSubmissionProgressView(QWidget* parent = nullptr);

    // The running upload or none, and whether the collector zips.
    void setState(QTRBackblazeUploadTaskWrapper* task, bool isZipping);
    // The face shown: one of the two.
    ProfilingProgressView* profilingView() const { return mProfilingView; }
    UploadProgressView* uploadView() const { return mUploadView; }

signals:
    void uploadCancelRequested();
    void profilingCancelRequested();

private:
    void replaceFace(QWidget* face);

    QPointer<QTRBackblazeUploadTaskWrapper> mTask;
    ProfilingProgressView* mProfilingView = nullptr;
    UploadProgressView* mUploadView = nullptr;
};
