#include "support/older/AmazonUploaderController.h"

#include <QFileInfo>

AmazonUploaderController::AmazonUploaderController(AmazonUploaderControllerDelegate* delegate,
                                                   ObjectStoreSettings settings, QObject* parent)
    : QObject(parent), mAmazonUploader(new AmazonUploader(this)), mDelegate(delegate) {
    mAmazonUploader->setEndpoint(settings.endpoint);
    mAmazonUploader->setCredentials(settings.accessKey, settings.secretKey);
    mAmazonUploader->setBucketName(settings.bucketName);
    mAmazonUploader->setSegmentSize(SegmentSize);
    connect(mAmazonUploader, &AmazonUploader::fileUploadedSuccessfully, this,
            [this](const QString& address, const QUrl& fileUrl) {
                mDelegate->amazonFileUploadedSuccessfully(address, fileUrl, mAmazonUploader->bucketName());
            });
    connect(mAmazonUploader, &AmazonUploader::fileUploadError, this,
            [this](const QString& description) { mDelegate->amazonFileUploadError(description); });
    connect(mAmazonUploader, &AmazonUploader::segmentFileUploadError, this,
            [this](const QString& description) { mDelegate->amazonSegmentFileUploadError(description); });
    connect(mAmazonUploader, &AmazonUploader::uploadDataReceived, this,
            [this](qint64 sent, qint64 written, qint64 expected) {
                mDelegate->uploadDataReceived(sent, written, expected);
            });
    connect(mAmazonUploader, &AmazonUploader::cancelMultipartUploadSuccessfully, this,
            [this] { mDelegate->cancelMultipartUploadSuccessfully(); });
}

void AmazonUploaderController::uploadFileToAmazon(const QString& path, const QString& remotePath) {
    mCurrentMultiPartUploadFileUrl = QUrl::fromLocalFile(path);
    mAmazonUploader->setRemotePath(remotePath);
    mAmazonUploadType = QFileInfo(path).size() >= mAmazonUploader->segmentSize() ? 1 : 0;
    mAmazonUploader->uploadFileAtURL(mCurrentMultiPartUploadFileUrl, mAmazonUploadType == 1);
}

void AmazonUploaderController::abortAmazonUpload() {
    if (mAmazonUploadType == 1) {
        mAmazonUploader->abortFileUploadAtPath(mCurrentMultiPartUploadFileUrl.fileName(), true);
        return;
    }
    mAmazonUploader->abortFileUploadAtPath(QString(), false);
    mDelegate->cancelUpload();
}

void AmazonUploaderController::resumeMultiPartUpload() {
    mAmazonUploader->resumeFileUpload(mAmazonUploadType == 1);
}
