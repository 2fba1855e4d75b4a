// Uploads one file (the zipped support archive) to B2 cloud storage through its native API v2: in one
// request up to the recommended part size, else as a large file whose parts go up at once, with
// checksums and retries. Lives on the main thread, where its requests answer; files are read and hashed
// on worker threads. The completion comes once, on the main thread.
#pragma once

#include "support/QTRBackblazeSettings.h"
#include "support/QTRBackblazeUploadPart.h"
#include "support/QTRBaseTask.h"
#include "support/StalledRequest.h"
#include "support/StoredBytesTally.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QNetworkRequest>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

class QTRBackblazeUploadTask : public QTRBaseTask {
    Q_OBJECT

public:
    using Completion = std::function<void(bool success, std::optional<QTRTaskError> error)>;
    using PartList = std::vector<std::shared_ptr<QTRBackblazeUploadPart>>;

    static inline const QString ErrorDomain = QStringLiteral("com.quintar.upload");
    static constexpr quint64 MinimumLastPartSize = 5000000;
    static constexpr int MaximumRetries = 3;
    // A request that moves too little over a window has stalled: it fails and is retried as any failure.
    static constexpr int StallTimeoutMilliseconds = StalledRequest::DefaultTimeoutMilliseconds;
    static constexpr qint64 StalledCode = -1001;
    static constexpr qint64 CancelledCode = -999;

    explicit QTRBackblazeUploadTask(const QString& name,
                                    QTRBackblazeSettings settings = QTRBackblazeSettings::load(),
                                    QObject* parent = nullptr);
    ~QTRBackblazeUploadTask() override;

    // Starts the upload and returns at once.
    void uploadZippedFileAtPath(const QString& path, quint64 fileSize, Completion completionHandler);

    // Ends the upload now: the running requests are aborted and a large file is cancelled on the store;
    // the completion then comes with a cancellation error (isCancellation).
    void cancel();
    static bool isCancellation(const std::optional<QTRTaskError>& error);

    // Tests: the pause before a part is sent again, and the rule a request's progress keeps to (its
    // window alone, or all of it).
    void setRetryDelayMilliseconds(int milliseconds) { mRetryDelayMilliseconds = milliseconds; }
    void setStallTimeoutMilliseconds(int milliseconds);
    void setProgressRule(const StalledRequest::Rule& rule);

    QString bucketID() const { return mSettings.bucketID; }
    QString downloadURLString() const { return mDownloadURLString; }
    QString apiURLString() const { return mApiURLString; }
    QString encodedFilename() const { return mEncodedFilename; }
    quint64 recommendedPartSize() const { return mRecommendedPartSize; }
    QString fileID() const { return mFileID; }
    quint64 fileSize() const { return mFileSize; }
    bool isLargeUpload() const { return mIsLargeUpload; }
    quint64 totalParts() const;
    PartList partsBeingUploaded() const;

    // The parts of a large file: full parts of the recommended size; a tail under 5,000,000 bytes joins
    // the last full part.
    void createUploadPartsWithFileSize(quint64 size);
    static std::vector<QTRBackblazeUploadPart::Range> partRanges(quint64 fileSize, quint64 partSize);
    QStringList SHA1OfUploadedParts() const;

    // The value of the "X-Bz-File-Name" header.
    static QString encodedFileName(const QString& fileName);
    static QString SHA1OfFileAtPath(const QString& path);
    QByteArray authenticationHeader() const;

    QNetworkRequest authorizeAccountRequest() const;
    QNetworkRequest getUploadURLRequest() const;
    QNetworkRequest uploadURLRequestWithFileSize(quint64 fileSize, const QString& sha1Checksum) const;
    QNetworkRequest startLargeFileRequest() const;
    QNetworkRequest getPartUploadURLRequest() const;
    QNetworkRequest uploadPartURLRequestWithPart(const QTRBackblazeUploadPart& part) const;
    QNetworkRequest finishLargeFileRequest() const;
    QNetworkRequest cancelLargeFileRequest() const;

private:
    using StepCompletion = std::function<void(bool success, std::optional<QTRTaskError> error)>;
    using JSONCompletion =
        std::function<void(bool success, std::optional<QTRTaskError> error, const QJsonObject& answer)>;

    void authorizeAccount(StepCompletion completion);
    void getUploadURL(StepCompletion completion);
    void startLargeFile(StepCompletion completion);
    void
    getPartUploadURL(std::function<void(bool, std::optional<QTRTaskError>, QString, QString)> completion);
    void finishLargePartFile(StepCompletion completion);
    void cancelLargePartFile(StepCompletion completion);
    void cancelAllUploadTasks(StepCompletion completion);
    // Cancels the large file on the store without anyone waiting for the answer.
    void cancelLargeFileDetached();
    void uploadPart(const std::shared_ptr<QTRBackblazeUploadPart>& part, StepCompletion completion);

    void uploadInOnePiece();
    void uploadLargeFile();
    void partEnded(bool success, const std::optional<QTRTaskError>& error);
    void sendJSON(const QNetworkRequest& request, const std::optional<QJsonObject>& body,
                  JSONCompletion completion);
    // On a session of its own, unless one is given (which the reply's end deletes).
    QNetworkReply* post(QNetworkRequest request, const QByteArray& body,
                        QNetworkAccessManager* manager = nullptr);
    QNetworkReply* post(QNetworkRequest request, QIODevice* body);
    QNetworkAccessManager* session();
    QNetworkRequest prepared(QNetworkRequest request) const;
    QNetworkRequest apiRequest(const QString& path) const;
    void reportProgress(QNetworkReply* reply, qint64 bytesSent, qint64 bytesTotal);
    // A try of a part (or of the one piece) ended.
    void tryEnded(quint64 length, bool accepted);
    // The sheet shows what the store took: parts accepted and what it acknowledged of the others.
    void showDelivered();
    void fail(const QString& statusText, const std::optional<QTRTaskError>& error);
    QTRTaskError transportError(QNetworkReply* reply) const;
    void deliver(bool success, const std::optional<QTRTaskError>& error);

    const QTRBackblazeSettings mSettings;
    int mRetryDelayMilliseconds = 1000;
    StalledRequest::Rule mProgressRule;
    // Every request of the upload goes over the same link, and is judged with the others on it.
    platform::RequestLink* mLink;
    StoredBytesTally mTally;
    QElapsedTimer mClock;
    Completion mCompletion;
    bool mEnded = false;     // nothing more is sent, retried or finished
    bool mDelivered = false; // the completion has been called

    QString mPath;
    QString mDownloadURLString;
    QString mEncodedFilename;
    QString mApiURLString;
    QString mAuthorizationToken;
    QString mUploadURLString;
    QString mUploadAuthorizationToken;
    quint64 mRecommendedPartSize = 0;
    QString mFileID;
    quint64 mFileSize = 0;
    bool mIsLargeUpload = false;
    QPointer<QNetworkReply> mOnePieceReply;
    quint64 mOnePieceSent = 0;
    bool mCancelAllPending = false;

    mutable std::mutex mPartsMutex; // the parts list and its counters
    PartList mPartsBeingUploaded;
    quint64 mTotalParts = 0;
    quint64 mUploadedParts = 0;
    quint64 mFailedPartsCount = 0;
    std::optional<QTRTaskError> mLastPartError;
};
