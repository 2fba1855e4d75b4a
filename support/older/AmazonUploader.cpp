#include "support/older/AmazonUploader.h"

#include "support/StalledRequest.h"
#include "support/older/HTTPStatusText.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QXmlStreamReader>

namespace {
// An answer the request rule cut short is no answer, whatever status its head gave.
bool hasResponse(QNetworkReply* reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() &&
           !StalledRequest::endedByTheRule(reply);
}
int statusOf(QNetworkReply* reply) {
    return hasResponse(reply) ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}
// An error of the transfer itself, not an answer of the store with an error status.
bool transportFailed(QNetworkReply* reply) {
    return reply->error() != QNetworkReply::NoError && !hasResponse(reply);
}
// The text of the root element's first child named "UploadId".
QString uploadIdOf(const QByteArray& document) {
    QXmlStreamReader reader(document);
    if (!reader.readNextStartElement())
        return {};
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("UploadId"))
            return reader.readElementText();
        reader.skipCurrentElement();
    }
    return {};
}
} // namespace

AmazonUploader::AmazonUploader(QObject* parent) : QObject(parent), mNetwork(new WatchedNetworkAccess(this)) {}

void AmazonUploader::setCredentials(const QString& accessKey, const QString& secretKey) {
    mAccessKey = accessKey;
    mSecretKey = secretKey;
}

QString AmazonUploader::dateHeader(const QDateTime& date) {
    return QLocale::c().toString(date.toUTC(), QStringLiteral("ddd, d MMM yyyy HH:mm:ss")) +
           QStringLiteral(" +0000");
}

QString AmazonUploader::stringToSign(const QByteArray& method, const QByteArray& contentType,
                                     const QString& date, const QString& pathWithQuery) {
    return QString::fromLatin1(method) + QStringLiteral("\n\n") + QString::fromUtf8(contentType) +
           QLatin1Char('\n') + date + QLatin1Char('\n') + QLatin1Char('/') + pathWithQuery;
}

QString AmazonUploader::signature(const QString& stringToSign, const QString& secretKey) {
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(stringToSign.toUtf8(), secretKey.toUtf8(), QCryptographicHash::Sha1)
            .toBase64());
}

QString AmazonUploader::encodedObjectPath(const QString& bucket, const QString& key) {
    return QString::fromLatin1(QUrl::toPercentEncoding(bucket + QLatin1Char('/') + key, "/!$&'()*+,;=:@"));
}

bool AmazonUploader::isConfigured() const {
    return !mCurrentMultiPartUploadFileName.isEmpty() && !mBucketName.isEmpty() && !mAccessKey.isEmpty() &&
           !mSecretKey.isEmpty();
}

QNetworkRequest AmazonUploader::signedRequest(const QByteArray& method, const QString& path,
                                              const QString& query,
                                              std::optional<QByteArray> contentType) const {
    const QString pathWithQuery = query.isEmpty() ? path : path + QLatin1Char('?') + query;
    QNetworkRequest request(QUrl::fromEncoded((mEndpoint + QLatin1Char('/') + pathWithQuery).toUtf8()));
    const QString date = dateHeader(QDateTime::currentDateTimeUtc());
    request.setRawHeader("Date", date.toLatin1());
    // An empty content type is signed as an empty line and not sent.
    if (contentType && !contentType->isEmpty())
        request.setRawHeader("Content-Type", *contentType);
    const QString signed_ =
        signature(stringToSign(method, contentType.value_or(QByteArray()), date, pathWithQuery), mSecretKey);
    request.setRawHeader("Authorization", ("AWS " + mAccessKey + QLatin1Char(':') + signed_).toUtf8());
    return request;
}

QString AmazonUploader::objectAddress(const QString& path) const {
    return mEndpoint + QLatin1Char('/') + path;
}

bool AmazonUploader::answeredOK(QNetworkReply* reply) {
    if (transportFailed(reply)) {
        emit fileUploadError(StalledRequest::failureText(reply));
        return false;
    }
    if (statusOf(reply) != 200) {
        emit fileUploadError(HTTPStatusText::localizedStringForStatusCode(statusOf(reply)));
        return false;
    }
    return true;
}

void AmazonUploader::followProgress(QNetworkReply* reply, qint64 alreadySent) {
    auto previous = std::make_shared<qint64>(0);
    connect(reply, &QNetworkReply::uploadProgress, this, [this, previous, alreadySent](qint64 sent, qint64) {
        if (sent <= *previous)
            return;
        const qint64 chunk = sent - *previous;
        *previous = sent;
        emit uploadDataReceived(chunk, alreadySent + sent, mCurrentFileTotalSize);
    });
}

void AmazonUploader::uploadFileAtURL(const QUrl& fileUrl, bool isUsingMultipartUpload) {
    if (isUsingMultipartUpload)
        uploadFilesUsingMultiPartUpload(fileUrl);
    else
        uploadFileAtURL(fileUrl);
}

void AmazonUploader::uploadFileAtURL(const QUrl& fileUrl) {
    mCurrentFileTotalSize = QFileInfo(fileUrl.toLocalFile()).size();
    mCurrentMultiPartUploadFileName = mRemotePath + fileUrl.fileName();
    mCurrentMultiPartUploadPathUrl = fileUrl;
    auto* file = new QFile(fileUrl.toLocalFile());
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        emit segmentFileUploadError(QStringLiteral("File not found : %1").arg(fileUrl.fileName()));
        return;
    }
    sendSingleUpload(file);
}

void AmazonUploader::uploadData(const QByteArray& data) {
    mCurrentFileTotalSize = data.size();
    auto* buffer = new QBuffer;
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    sendSingleUpload(buffer);
}

void AmazonUploader::sendSingleUpload(QIODevice* body) {
    if (!isConfigured()) {
        delete body;
        return;
    }
    const QString path = encodedObjectPath(mBucketName, mCurrentMultiPartUploadFileName);
    QNetworkReply* reply = mNetwork->put(signedRequest("PUT", path, {}, "application/octet-stream"), body);
    body->setParent(reply);
    mSessionDataTask = reply;
    followProgress(reply, 0);
    const QUrl fileUrl = mCurrentMultiPartUploadPathUrl;
    connect(reply, &QNetworkReply::finished, this, [this, reply, path, fileUrl] {
        reply->deleteLater();
        if (StalledRequest::wasCancelled(reply))
            return; // cancelled by the user: nothing to say
        if (transportFailed(reply))
            emit segmentFileUploadError(StalledRequest::failureText(reply));
        if (!hasResponse(reply))
            return;
        if (statusOf(reply) == 200)
            emit fileUploadedSuccessfully(objectAddress(path), fileUrl);
        else
            emit fileUploadError(HTTPStatusText::localizedStringForStatusCode(statusOf(reply)));
    });
}

void AmazonUploader::uploadFilesUsingMultiPartUpload(const QUrl& fileUrl) {
    mCurrentFileTotalSize = QFileInfo(fileUrl.toLocalFile()).size();
    mIsUploadCancelledByUser = false;
    mCurrentMultiPartUploadPathUrl = fileUrl;
    mCurrentMultiPartUploadFileName = fileUrl.fileName();
    mMultipartSegmentEtagArray.clear();
    initiateMultipartUpload();
}

void AmazonUploader::initiateMultipartUpload() {
    if (!isConfigured())
        return;
    const QString path = encodedObjectPath(mBucketName, mRemotePath + mCurrentMultiPartUploadFileName);
    // A custom POST, since Qt would put a form content type on a plain one.
    QNetworkReply* reply = mNetwork->sendCustomRequest(
        signedRequest("POST", path, QStringLiteral("uploads"), QByteArray("")), "POST", QByteArray());
    mSessionDataTask = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (!answeredOK(reply))
            return;
        mCurrentMultiPartUploadId = uploadIdOf(reply->readAll());
        if (!mCurrentMultiPartUploadId.isEmpty())
            sendPartAtOffset(0);
    });
}

void AmazonUploader::sendPartAtOffset(qint64 offset) {
    QFile file(mCurrentMultiPartUploadPathUrl.toLocalFile());
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset)) {
        emit segmentFileUploadError(
            QStringLiteral("File not found : %1").arg(mCurrentMultiPartUploadPathUrl.fileName()));
        return;
    }
    const QByteArray part = file.read(mSegmentSize);
    file.close();
    const int partNumber = int(mMultipartSegmentEtagArray.size()) + 1;
    const QString path = encodedObjectPath(mBucketName, mRemotePath + mCurrentMultiPartUploadFileName);
    const QString query =
        QStringLiteral("partNumber=%1&uploadId=%2").arg(partNumber).arg(mCurrentMultiPartUploadId);
    QNetworkRequest request = signedRequest("PUT", path, query, "application/octet-stream");
    request.setRawHeader("Content-Size", QByteArray::number(mSegmentSize));
    QNetworkReply* reply = mNetwork->put(request, part);
    mSessionDataTask = reply;
    followProgress(reply, mSegmentSize * (partNumber - 1));
    const qint64 sent = part.size();
    connect(reply, &QNetworkReply::finished, this, [this, reply, offset, sent] {
        reply->deleteLater();
        // A part cancelled after the store had answered it carries that answer: it must not carry the
        // upload on to its completion.
        if (StalledRequest::wasCancelled(reply))
            return;
        if (transportFailed(reply)) {
            if (!mIsUploadCancelledByUser)
                emit segmentFileUploadError(StalledRequest::failureText(reply));
            return;
        }
        const QByteArray etag = reply->rawHeader("ETag");
        if (statusOf(reply) != 200 || etag.isEmpty()) {
            if (mIsUploadCancelledByUser)
                return;
            if (statusOf(reply) == 200) {
                QStringList headers;
                for (const auto& [name, value] : reply->rawHeaderPairs())
                    headers << QString::fromLatin1(name + ": " + value);
                emit segmentFileUploadError(headers.join(QLatin1Char('\n')));
            } else {
                emit segmentFileUploadError(HTTPStatusText::localizedStringForStatusCode(statusOf(reply)));
            }
            return;
        }
        mMultipartSegmentEtagArray.append(QString::fromLatin1(etag));
        if (sent == mSegmentSize)
            sendPartAtOffset(offset + sent);
        else
            completeMultipartUpload();
    });
}

void AmazonUploader::completeMultipartUpload() {
    const QString path = encodedObjectPath(mBucketName, mRemotePath + mCurrentMultiPartUploadFileName);
    QString body = QStringLiteral("<CompleteMultipartUpload>\n");
    for (int i = 0; i < mMultipartSegmentEtagArray.size(); ++i)
        body += QStringLiteral("<Part>\n<PartNumber>%1</PartNumber>\n<ETag>%2</ETag>\n</Part>\n")
                    .arg(i + 1)
                    .arg(mMultipartSegmentEtagArray[i]);
    body += QStringLiteral("</CompleteMultipartUpload>");
    QNetworkReply* reply = mNetwork->sendCustomRequest(
        signedRequest("POST", path, QStringLiteral("uploadId=") + mCurrentMultiPartUploadId, QByteArray("")),
        "POST", body.toUtf8());
    mSessionDataTask = reply;
    const QUrl fileUrl = mCurrentMultiPartUploadPathUrl;
    connect(reply, &QNetworkReply::finished, this, [this, reply, path, fileUrl] {
        reply->deleteLater();
        if (!answeredOK(reply))
            return;
        mMultipartSegmentEtagArray.clear();
        emit fileUploadedSuccessfully(objectAddress(path), fileUrl);
    });
}

void AmazonUploader::resumeFileUpload(bool isUsingMultipartUpload) {
    if (isUsingMultipartUpload) {
        sendPartAtOffset(qint64(mMultipartSegmentEtagArray.size()) * mSegmentSize);
        return;
    }
    uploadFileAtURL(mCurrentMultiPartUploadPathUrl);
}

void AmazonUploader::abortFileUploadAtPath(const QString& name, bool isUsingMultipartUpload) {
    if (!isUsingMultipartUpload) {
        if (mSessionDataTask && mSessionDataTask->isRunning())
            StalledRequest::cancel(mSessionDataTask);
        return;
    }
    mIsUploadCancelledByUser = true;
    if (mSessionDataTask && mSessionDataTask->isRunning())
        StalledRequest::cancel(mSessionDataTask);
    const QString path = encodedObjectPath(mBucketName, mRemotePath + name);
    QNetworkReply* reply = mNetwork->deleteResource(
        signedRequest("DELETE", path, QStringLiteral("uploadId=") + mCurrentMultiPartUploadId, std::nullopt));
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (transportFailed(reply)) {
            emit fileUploadError(StalledRequest::failureText(reply));
            return;
        }
        const int status = statusOf(reply);
        if (status == 200 || status == 204) {
            mMultipartSegmentEtagArray.clear();
            emit cancelMultipartUploadSuccessfully();
        } else {
            emit fileUploadError(HTTPStatusText::localizedStringForStatusCode(status));
        }
    });
}

void AmazonUploader::getFileAtPath(const QString& path, const QString& bucket) {
    QNetworkReply* reply =
        mNetwork->get(signedRequest("GET", encodedObjectPath(bucket, path), {}, std::nullopt));
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}
