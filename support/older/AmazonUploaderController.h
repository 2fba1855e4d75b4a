// The older support path's front of the object-store upload: configures the client from the settings,
// picks a single or multipart upload by size and passes the client's reports on. Main thread only.
#pragma once

#include "support/older/AmazonUploader.h"

class AmazonUploaderControllerDelegate {
public:
    virtual ~AmazonUploaderControllerDelegate() = default;
    virtual void amazonFileUploadedSuccessfully(const QString& /*address*/, const QUrl& /*fileUrl*/,
                                                const QString& /*bucketName*/) {}
    virtual void amazonFileUploadError(const QString& /*description*/) {}
    virtual void amazonSegmentFileUploadError(const QString& /*description*/) {}
    virtual void uploadDataReceived(qint64 /*bytesSent*/, qint64 /*totalBytesWritten*/,
                                    qint64 /*totalBytesExpectedToWrite*/) {}
    virtual void cancelMultipartUploadSuccessfully() {}
    virtual void cancelUpload() {}
};

class AmazonUploaderController : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 SegmentSize = 10485760; // 10 MiB

    // The delegate is not owned and must outlive the controller.
    explicit AmazonUploaderController(AmazonUploaderControllerDelegate* delegate,
                                      ObjectStoreSettings settings = ObjectStoreSettings::load(),
                                      QObject* parent = nullptr);

    void uploadFileToAmazon(const QString& path, const QString& remotePath);
    void abortAmazonUpload();
    void resumeMultiPartUpload();

    AmazonUploader& amazonUploader() { return *mAmazonUploader; }
    int amazonUploadType() const { return mAmazonUploadType; }

private:
    AmazonUploader* mAmazonUploader;
    int mAmazonUploadType = 0;
    QUrl mCurrentMultiPartUploadFileUrl;
    AmazonUploaderControllerDelegate* mDelegate;
};
