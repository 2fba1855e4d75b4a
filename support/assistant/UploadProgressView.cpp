#include "support/assistant/UploadProgressView.h"

#include "support/QTRBackblazeUploadTaskWrapper.h"
#include "support/assistant/UploadProgressIndicator.h"

UploadProgressView::UploadProgressView(QTRBackblazeUploadTaskWrapper* task, QWidget* parent)
    : ProgressContainerView(new UploadProgressIndicator, QStringLiteral("Uploading logs..."), QString(),
                            parent),
      mTask(task) {
    mIndicator = findChild<UploadProgressIndicator*>();
    if (mTask)
        connect(mTask, &QTRBackblazeUploadTaskWrapper::progressChanged, this, &UploadProgressView::follow);
    follow();
}

void UploadProgressView::follow() {
    if (!mTask)
        return;
    mIndicator->setProgress(mTask->progress());
    setSubText(uploadSizeText(mTask->task()->fileSize(), mTask->progress()));
}

QString UploadProgressView::uploadSizeText(quint64 fileSize, double progress) {
    if (fileSize == 0)
        return QString();
    constexpr double megabyte = 1048576.0;
    constexpr double gigabyte = 1073741824.0;
    const double size = double(fileSize);
    const double uploaded = size * UploadProgressIndicator::clampedProgress(progress);
    if (size / gigabyte < 1.0)
        return QString::asprintf("(%.0f MB / %.0f MB)", uploaded / megabyte, size / megabyte);
    const QString part = uploaded / gigabyte >= 1.0 ? QString::asprintf("%.2f GB", uploaded / gigabyte)
                                                    : QString::asprintf("%.0f MB", uploaded / megabyte);
    return QStringLiteral("(") + part + QStringLiteral(" / ") +
           QString::asprintf("%.2f GB", size / gigabyte) + QStringLiteral(")");
}
