// The assistant's client of the cloud-storage upload: runs one upload task per archive, lists the running
// ones for the progress sheet and answers with the archive's public download link. Main thread only; the
// task works on its own threads and reports back here.
#pragma once

#include "support/QTRBackblazeSettings.h"
#include "support/QTRBackblazeUploadTaskWrapper.h"
#include "support/QTRTaskError.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class BackblazeUploader : public QObject {
    Q_OBJECT
public:
    using Completion =
        std::function<void(bool success, std::optional<QUrl> downloadURL, std::optional<QTRTaskError> error)>;
    using Wrapper = std::shared_ptr<QTRBackblazeUploadTaskWrapper>;

    static inline const QString FileErrorDomain = QStringLiteral("NSPOSIXErrorDomain");

    BackblazeUploader(QString baseDownloadURLString, QTRBackblazeSettings uploadSettings,
                      QObject* parent = nullptr);
    ~BackblazeUploader() override;

    // Returns at once; the completion comes later on the main thread, or at once when the archive
    // cannot be measured (nothing is sent then).
    void upload(const QString& archivePath, Completion completion = {});

    const std::vector<Wrapper>& activeTasks() const { return mActiveTasks; }
    QString baseDownloadURLString() const { return mBaseDownloadURLString; }
    // Tests: the pause before a part is sent again, and the window over which a request must progress.
    void setRetryDelayMilliseconds(int milliseconds) { mRetryDelayMilliseconds = milliseconds; }
    void setStallTimeoutMilliseconds(int milliseconds) { mStallTimeoutMilliseconds = milliseconds; }

signals:
    void activeTasksChanged();

private:
    const QString mBaseDownloadURLString;
    const QTRBackblazeSettings mUploadSettings;
    int mRetryDelayMilliseconds = -1;
    int mStallTimeoutMilliseconds = -1;
    std::vector<Wrapper> mActiveTasks;
};
