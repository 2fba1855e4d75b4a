#include "support/BackblazeUploader.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {
// Freed later, outside the task's own call that may still be on the stack.
BackblazeUploader::Wrapper makeWrapper(QTRBackblazeUploadTask* task) {
    return {new QTRBackblazeUploadTaskWrapper(task), [](QTRBackblazeUploadTaskWrapper* wrapper) {
                wrapper->task()->setShouldCancel(true);
                wrapper->deleteLater();
            }};
}

std::optional<QTRTaskError> archiveSize(const QString& path, quint64& size) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        const int code = errno;
        return QTRTaskError{BackblazeUploader::FileErrorDomain,
                            code,
                            QStringLiteral("The file “%1” couldn’t be read: %2.")
                                .arg(QFileInfo(path).fileName(), QString::fromLocal8Bit(std::strerror(code))),
                            {{QStringLiteral("NSFilePath"), path}}};
    }
    // Only a plain file has a size that an upload can send.
    if (!S_ISREG(status.st_mode))
        return QTRTaskError{BackblazeUploader::FileErrorDomain,
                            EISDIR,
                            QStringLiteral("The item “%1” is not a file and can’t be uploaded.")
                                .arg(QFileInfo(path).fileName()),
                            {{QStringLiteral("NSFilePath"), path}}};
    size = quint64(status.st_size);
    return std::nullopt;
}
} // namespace

BackblazeUploader::BackblazeUploader(QString baseDownloadURLString, QTRBackblazeSettings uploadSettings,
                                     QObject* parent)
    : QObject(parent), mBaseDownloadURLString(std::move(baseDownloadURLString)),
      mUploadSettings(std::move(uploadSettings)) {}

BackblazeUploader::~BackblazeUploader() = default;

void BackblazeUploader::upload(const QString& archivePath, Completion completion) {
    quint64 size = 0;
    if (const auto error = archiveSize(archivePath, size)) {
        if (completion)
            completion(false, std::nullopt, error);
        return;
    }
    auto* task = new QTRBackblazeUploadTask(QStringLiteral("Upload Task"), mUploadSettings);
    if (mRetryDelayMilliseconds >= 0)
        task->setRetryDelayMilliseconds(mRetryDelayMilliseconds);
    if (mStallTimeoutMilliseconds >= 0)
        task->setStallTimeoutMilliseconds(mStallTimeoutMilliseconds);
    const Wrapper wrapper = makeWrapper(task);
    // Listed before the task can end, so that the removal always follows the append.
    QTimer::singleShot(0, this, [this, wrapper] {
        mActiveTasks.push_back(wrapper);
        emit activeTasksChanged();
    });
    const std::weak_ptr<QTRBackblazeUploadTaskWrapper> weak = wrapper;
    const QString fileName = QFileInfo(archivePath).fileName();
    QPointer<BackblazeUploader> self(this);
    task->uploadZippedFileAtPath(
        archivePath, size,
        [self, weak, fileName, completion](bool success, std::optional<QTRTaskError> error) {
            if (!self)
                return;
            QTimer::singleShot(0, self, [self, weak, fileName, completion, success, error] {
                const Wrapper ended = weak.lock();
                auto& tasks = self->mActiveTasks;
                const auto before = tasks.size();
                std::erase_if(tasks, [&](const Wrapper& listed) { return listed == ended; });
                if (tasks.size() != before)
                    emit self->activeTasksChanged();
                if (!completion)
                    return;
                if (!success) {
                    completion(false, std::nullopt, error);
                    return;
                }
                // "#", "?" or "%" in the name would otherwise end or spoil the link's path.
                const QUrl link(self->mBaseDownloadURLString +
                                    QString::fromLatin1(QUrl::toPercentEncoding(fileName)),
                                QUrl::StrictMode);
                const bool valid = link.isValid() && !link.scheme().isEmpty() && !link.host().isEmpty();
                completion(true, valid ? std::optional(link) : std::nullopt, std::nullopt);
            });
        });
}
