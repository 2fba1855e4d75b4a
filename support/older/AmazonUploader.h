// Sends one file to the object store over its REST interface with signature version 2: in one PUT, or as
// a multipart upload whose parts go one after the other and can be resumed after a failure. Lives on the
// main thread, where its transfers answer; reports through signals, on the main thread.
#pragma once

#include "support/StalledRequest.h"
#include "support/older/ObjectStoreSettings.h"

#include <QDateTime>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

class QNetworkReply;

class AmazonUploader : public QObject {
    Q_OBJECT
public:
    explicit AmazonUploader(QObject* parent = nullptr);

    void setCredentials(const QString& accessKey, const QString& secretKey);
    void setEndpoint(const QString& endpoint) { mEndpoint = endpoint; }
    void setBucketName(const QString& bucketName) { mBucketName = bucketName; }
    QString bucketName() const { return mBucketName; }
    void setRemotePath(const QString& remotePath) { mRemotePath = remotePath; }
    void setSegmentSize(qint64 segmentSize) { mSegmentSize = segmentSize; }
    qint64 segmentSize() const { return mSegmentSize; }
    // Tests: the window over which a request must progress, or fail as stalled.
    void setStallTimeoutMilliseconds(int milliseconds) {
        StalledRequest::Rule rule = mNetwork->rule();
        rule.windowMilliseconds = milliseconds;
        mNetwork->setRule(rule);
    }

    void uploadFileAtURL(const QUrl& fileUrl, bool isUsingMultipartUpload);
    void uploadFileAtURL(const QUrl& fileUrl);
    void uploadData(const QByteArray& data);
    void uploadFilesUsingMultiPartUpload(const QUrl& fileUrl);
    void resumeFileUpload(bool isUsingMultipartUpload);
    void abortFileUploadAtPath(const QString& name, bool isUsingMultipartUpload);
    void getFileAtPath(const QString& path, const QString& bucket);

    QString currentMultiPartUploadId() const { return mCurrentMultiPartUploadId; }
    QStringList multipartSegmentEtags() const { return mMultipartSegmentEtagArray; }

    // "<method>\n\n<content type>\n<date>\n/<path with query>"
    static QString stringToSign(const QByteArray& method, const QByteArray& contentType, const QString& date,
                                const QString& pathWithQuery);
    static QString signature(const QString& stringToSign, const QString& secretKey);
    // "EEE, d MMM yyyy HH:mm:ss Z" in UTC, as English.
    static QString dateHeader(const QDateTime& date);
    // The bucket, "/" and the key, encoded for a URL path.
    static QString encodedObjectPath(const QString& bucket, const QString& key);

signals:
    void fileUploadedSuccessfully(const QString& objectAddress, const QUrl& fileUrl);
    void fileUploadError(const QString& description);
    void segmentFileUploadError(const QString& description);
    void uploadDataReceived(qint64 bytesSent, qint64 totalBytesWritten, qint64 totalBytesExpectedToWrite);
    void cancelMultipartUploadSuccessfully();

private:
    bool isConfigured() const;
    QNetworkRequest signedRequest(const QByteArray& method, const QString& path, const QString& query,
                                  std::optional<QByteArray> contentType) const;
    QString objectAddress(const QString& path) const;
    void sendSingleUpload(QIODevice* body);
    void initiateMultipartUpload();
    void sendPartAtOffset(qint64 offset);
    void completeMultipartUpload();
    void followProgress(QNetworkReply* reply, qint64 alreadySent);
    // Reports a failed initiate or complete; true for an answer of 200.
    bool answeredOK(QNetworkReply* reply);

    WatchedNetworkAccess* mNetwork;
    QPointer<QNetworkReply> mSessionDataTask;
    QString mEndpoint;
    QString mAccessKey;
    QString mSecretKey;
    QString mBucketName;
    QString mRemotePath;
    qint64 mSegmentSize = 10485760;
    QString mCurrentMultiPartUploadId;
    QUrl mCurrentMultiPartUploadPathUrl;
    QString mCurrentMultiPartUploadFileName;
    qint64 mCurrentFileTotalSize = 0;
    bool mIsUploadCancelledByUser = false;
    QStringList mMultipartSegmentEtagArray;
};
