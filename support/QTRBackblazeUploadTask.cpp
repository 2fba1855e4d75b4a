/*
 * Uploads one archive to Backblaze B2, in a single request or as numbered parts, and reports the
 * outcome through one completion. Authorisation comes first, because its answer supplies the API
 * address, the token and the part size that decides between the two ways. A large upload then
 * opens a large file, sends its parts side by side and finishes it once the last part has ended.
 * Archive reads for parts and all hashing run on pool threads, then control returns to the main
 * thread to send. mEnded stops further work, and mDelivered keeps the completion from running
 * twice.
 */
#include "support/QTRBackblazeUploadTask.h"

#include "platform/MainThread.h"
#include "platform/SystemLog.h"
#include "platform/TcpTraffic.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace {

const QString LogPrefix = QStringLiteral("BackBlazeUploadTask: Error: ");

// Turns an HTTP refusal into a task error whose code is the status. The store's own "message"
// replaces the general text when it is a string, and the whole answer goes along as details.
QTRTaskError refusalError(int httpStatus, const std::optional<QJsonObject>& answer) {
    QString description =
        QStringLiteral("The cloud storage refused the upload (HTTP status %1).").arg(httpStatus);
    if (answer && answer->value("message").isString())
        description = answer->value("message").toString();
    return QTRTaskError{QTRBackblazeUploadTask::ErrorDomain, httpStatus, description,
                        answer ? answer->toVariantMap() : QVariantMap()};
}

// For failures found on this side, without an HTTP status to report, so the code is 0.
QTRTaskError uploadError(const QString& description) {
    return QTRTaskError{QTRBackblazeUploadTask::ErrorDomain, 0, description, {}};
}

// A proxy's 407 is the proxy's word, not the store's: it is told and kept in the log as such, and no
// try sent again would fare otherwise.
std::optional<QTRTaskError> proxyRefusal(QNetworkReply* reply) {
    const auto refusal = StalledRequest::proxyRefusal(reply);
    if (!refusal)
        return std::nullopt;
    platform::SystemLog::write(LogPrefix + *refusal);
    return QTRTaskError{QTRBackblazeUploadTask::ErrorDomain, 407, *refusal, {}};
}

// Malformed text, an empty body and a JSON array all give nullopt, so callers can treat a value as
// a real object.
std::optional<QJsonObject> jsonObject(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// An answer cut short (its request stalled, or was cancelled) counts as no answer.
QVariant httpStatus(QNetworkReply* reply) {
    // The status attribute may already be set when a transfer breaks off after its headers. The
    // error is therefore looked at first, and an invalid QVariant sends callers down their
    // network-error branch.
    if (reply->error() == QNetworkReply::OperationCanceledError ||
        reply->error() == QNetworkReply::TimeoutError || StalledRequest::endedByTheRule(reply))
        return QVariant();
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
}

// An aborted transfer is closed: reading it would only warn.
QByteArray answerBody(QNetworkReply* reply) {
    return reply->isOpen() ? reply->readAll() : QByteArray();
}

} // namespace

QTRBackblazeUploadTask::QTRBackblazeUploadTask(const QString& name, QTRBackblazeSettings settings,
                                               QObject* parent)
    : QTRBaseTask(name, parent), mSettings(std::move(settings)),
      mLink(new platform::RequestLink(this, mProgressRule)) {
    // The handler below reads the clock, so the clock is started before the handler is installed.
    mClock.start();
    // Each call samples the open connections into the tally and redraws, so the figure also moves
    // between Qt's own progress signals.
    mLink->setProgressHandler([this] {
        mTally.observe(mLink->openConnections(), mClock.elapsed());
        showDelivered();
    });
}

// The rule is kept here as well as in the link, because cancelLargeFileDetached builds its own
// network access from mProgressRule and does not use the link.
void QTRBackblazeUploadTask::setStallTimeoutMilliseconds(int milliseconds) {
    mProgressRule.windowMilliseconds = milliseconds;
    mLink->setRule(mProgressRule);
}

void QTRBackblazeUploadTask::setProgressRule(const StalledRequest::Rule& rule) {
    mProgressRule = rule;
    mLink->setRule(rule);
}

QTRBackblazeUploadTask::~QTRBackblazeUploadTask() {
    // Transfers still running end with the task, without reaching its handlers.
    mEnded = mDelivered = true;
    // The replies belong to their managers, not directly to the task, so this search has to be
    // recursive. Disconnecting comes before the deletion below, which could otherwise call
    // handlers on a half-destroyed task.
    for (QNetworkReply* reply : findChildren<QNetworkReply*>())
        QObject::disconnect(reply, nullptr, this, nullptr);
    // Deleted here and not by the QObject base destructor, which would run only after the members
    // of this class are gone. The replies go with their managers.
    qDeleteAll(findChildren<QNetworkAccessManager*>(Qt::FindDirectChildrenOnly));
}

// ---- settings and request builders

QString QTRBackblazeUploadTask::encodedFileName(const QString& fileName) {
    // The characters allowed in a URL query, less the comma.
    return QString::fromLatin1(QUrl::toPercentEncoding(fileName, "!$&'()*+;=:@/?"));
}

// Basic authentication expects the Base64 form of "id:secret", which is how the key is already
// stored, so nothing has to be joined here.
QByteArray QTRBackblazeUploadTask::authenticationHeader() const {
    // One line whatever the key's length: a line break would end the header.
    return "Basic " + mSettings.applicationKey.toUtf8().toBase64();
}

// Shared last step of the request builders. Cookies are neither sent nor kept, and the cache is
// bypassed both ways: the answers carry tokens and upload addresses that must be current and
// should not be left in a cache.
QNetworkRequest QTRBackblazeUploadTask::prepared(QNetworkRequest request) const {
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    return request;
}

QNetworkRequest QTRBackblazeUploadTask::authorizeAccountRequest() const {
    QString base = mSettings.apiAddress;
    if (!base.contains(QStringLiteral("://")))
        base = QStringLiteral("https://") + base;
    // The path begins with a slash, so trailing ones are removed to avoid a double slash in the
    // URL.
    while (base.endsWith('/'))
        base.chop(1);
    QNetworkRequest request{QUrl(base + QStringLiteral("/b2api/v2/b2_authorize_account"))};
    request.setRawHeader("Content-Type", "application/json; charset=utf-8");
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Authorization", authenticationHeader());
    return prepared(request);
}

// Usable only after authorizeAccount has stored the API address and the account token; before that
// both are empty. The path is given without a leading slash.
QNetworkRequest QTRBackblazeUploadTask::apiRequest(const QString& path) const {
    QNetworkRequest request{QUrl(mApiURLString + '/' + path)};
    request.setRawHeader("Authorization", mAuthorizationToken.toUtf8());
    return prepared(request);
}

QNetworkRequest QTRBackblazeUploadTask::getUploadURLRequest() const {
    return apiRequest(QStringLiteral("b2api/v2/b2_get_upload_url"));
}

// Needs getUploadURL first: the address and token come from its answer, and this token is not the
// account token that apiRequest sends.
QNetworkRequest QTRBackblazeUploadTask::uploadURLRequestWithFileSize(quint64 fileSize,
                                                                     const QString& sha1Checksum) const {
    QNetworkRequest request{QUrl(mUploadURLString)};
    request.setRawHeader("Authorization", mUploadAuthorizationToken.toUtf8());
    // The name was percent-encoded before, so it is plain ASCII and the Latin-1 conversion loses
    // nothing.
    request.setRawHeader("X-Bz-File-Name", mEncodedFilename.toLatin1());
    request.setRawHeader("Content-Type", "b2/x-auto");
    request.setRawHeader("Content-Length", QByteArray::number(fileSize));
    // SHA1OfFileAtPath returns an empty string for a file it cannot open; the header is then left
    // out instead of being sent blank.
    if (!sha1Checksum.isEmpty())
        request.setRawHeader("X-Bz-Content-Sha1", sha1Checksum.toLatin1());
    return prepared(request);
}

QNetworkRequest QTRBackblazeUploadTask::startLargeFileRequest() const {
    return apiRequest(QStringLiteral("b2api/v2/b2_start_large_file"));
}

QNetworkRequest QTRBackblazeUploadTask::getPartUploadURLRequest() const {
    return apiRequest(QStringLiteral("b2api/v2/b2_get_upload_part_url"));
}

// The part must already hold its own address and token, and its data must be set, since
// setPartData is what fills in the checksum sent here.
QNetworkRequest
QTRBackblazeUploadTask::uploadPartURLRequestWithPart(const QTRBackblazeUploadPart& part) const {
    QNetworkRequest request{QUrl(part.uploadURLString)};
    request.setRawHeader("Authorization", part.uploadAuthorizationToken.toUtf8());
    // Parts are counted from 0 here but from 1 by the service, so the first part goes out as
    // number 1.
    request.setRawHeader("X-Bz-Part-Number", QByteArray::number(part.partNumber() + 1));
    request.setRawHeader("Content-Length", QByteArray::number(part.bytesRange().length));
    request.setRawHeader("X-Bz-Content-Sha1", part.SHA1String().toLatin1());
    return prepared(request);
}

QNetworkRequest QTRBackblazeUploadTask::finishLargeFileRequest() const {
    return apiRequest(QStringLiteral("b2api/v2/b2_finish_large_file"));
}

QNetworkRequest QTRBackblazeUploadTask::cancelLargeFileRequest() const {
    return apiRequest(QStringLiteral("b2api/v2/b2_cancel_large_file"));
}

// Hashes the file block by block, so memory use does not grow with the archive. It blocks while
// reading, which is why uploadInOnePiece calls it on a pool thread. An empty result means that the
// file could not be opened.
QString QTRBackblazeUploadTask::SHA1OfFileAtPath(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        platform::SystemLog::write(LogPrefix + QStringLiteral("Failed to open file at path: ") + path);
        return QString();
    }
    QCryptographicHash hash(QCryptographicHash::Sha1);
    QByteArray block(4096, Qt::Uninitialized);
    for (;;) {
        const qint64 count = file.read(block.data(), block.size());
        if (count <= 0)
            break;
        // Only the bytes just read are hashed, as the last block is usually short: 10000 bytes
        // arrive as 4096, 4096 and 1808, and the rest of the buffer still holds older data.
        hash.addData(QByteArrayView(block.constData(), count));
    }
    return QString::fromLatin1(hash.result().toHex());
}

// ---- parts

std::vector<QTRBackblazeUploadPart::Range> QTRBackblazeUploadTask::partRanges(quint64 fileSize,
                                                                              quint64 partSize) {
    // The ranges follow each other without gaps from offset 0, and their lengths add up to the
    // file size. An empty file gives no range.
    std::vector<QTRBackblazeUploadPart::Range> ranges;
    // A part size of 0 would never advance the offset, and the loop below would not end.
    if (partSize == 0)
        return ranges;
    quint64 offset = 0;
    // Takes whole parts only. A file of 250 with parts of 100 gives ranges at 0 and 100 and leaves
    // the offset at 200, with a tail of 50.
    while (offset + partSize <= fileSize) {
        ranges.push_back({offset, partSize});
        offset += partSize;
    }
    const quint64 tail = fileSize - offset;
    // A tail that is long enough becomes a part of its own, and so does a short one when there is
    // no earlier part to take it. Otherwise it joins the last part: with the tail of 50 from above
    // and a minimum of 60, the ranges would be 100 and 150 long.
    if (tail >= MinimumLastPartSize || (tail > 0 && ranges.empty()))
        ranges.push_back({offset, tail});
    else if (tail > 0)
        ranges.back().length += tail;
    return ranges;
}

// Replaces the list and sets the counters back under one lock, so that a reader does not see new
// parts with old counts. mRecommendedPartSize must have been set by authorizeAccount.
void QTRBackblazeUploadTask::createUploadPartsWithFileSize(quint64 size) {
    std::lock_guard lock(mPartsMutex);
    mPartsBeingUploaded.clear();
    mTotalParts = 0;
    mUploadedParts = 0;
    mFailedPartsCount = 0;
    // The list's size before each insertion serves as the part number, so number and list position
    // agree. SHA1OfUploadedParts depends on that order.
    for (const auto& range : partRanges(size, mRecommendedPartSize))
        mPartsBeingUploaded.push_back(
            std::make_shared<QTRBackblazeUploadPart>(mPartsBeingUploaded.size(), range));
    mTotalParts = mPartsBeingUploaded.size();
}

quint64 QTRBackblazeUploadTask::totalParts() const {
    std::lock_guard lock(mPartsMutex);
    return mTotalParts;
}

// Returns a copy of the list, so the caller can go through it without holding the lock. The parts
// themselves are shared, and changes made to them through the copy are seen everywhere.
QTRBackblazeUploadTask::PartList QTRBackblazeUploadTask::partsBeingUploaded() const {
    std::lock_guard lock(mPartsMutex);
    return mPartsBeingUploaded;
}

// A part's checksum is empty until its data has been read, so the list is complete only after the
// parts have been sent.
QStringList QTRBackblazeUploadTask::SHA1OfUploadedParts() const {
    std::lock_guard lock(mPartsMutex);
    QStringList checksums;
    for (const auto& part : mPartsBeingUploaded) // kept in part-number order
        checksums.append(part->SHA1String());
    return checksums;
}

// ---- transfers

QTRTaskError QTRBackblazeUploadTask::transportError(QNetworkReply* reply) const {
    // Only the request rule ends a request this way, unless the upload was cancelled.
    if (StalledRequest::timedOut(reply) && !shouldCancel())
        return QTRTaskError{ErrorDomain, StalledCode, StalledRequest::failureText(reply), {}};
    // Other failures keep Qt's own code and text, under a domain that tells them apart from errors
    // raised by the upload itself.
    return QTRTaskError{QStringLiteral("QNetworkReply"), qint64(reply->error()), reply->errorString(), {}};
}

QNetworkReply* QTRBackblazeUploadTask::post(QNetworkRequest request, const QByteArray& body,
                                            QNetworkAccessManager* manager) {
    // Qt would put this type on a body without one, and warn; the service ignores it.
    if (request.header(QNetworkRequest::ContentTypeHeader).isNull() && !request.hasRawHeader("Content-Type"))
        request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    // One session per request, as the service expects.
    if (!manager)
        manager = session();
    // Without a manager from the caller, the new one is a child of the task, so its requests are
    // found by cancel() and end with the task. cancelLargeFileDetached passes its own manager to
    // avoid just that.
    QNetworkReply* reply = manager->post(request, body);
    // The deletion is deferred, so handlers connected to the same signal can still read the reply.
    // The reply is then freed along with its manager.
    connect(reply, &QNetworkReply::finished, manager, &QObject::deleteLater);
    return reply;
}

// Streams the body from an open device instead of holding it in memory. Ownership of the device
// passes to this method.
QNetworkReply* QTRBackblazeUploadTask::post(QNetworkRequest request, QIODevice* body) {
    QNetworkAccessManager* manager = session();
    QNetworkReply* reply = manager->post(request, body);
    // Qt reads from the device during the transfer, so it must live as long as the reply; as its
    // child it is freed with it.
    body->setParent(reply);
    connect(reply, &QNetworkReply::finished, manager, &QObject::deleteLater);
    return reply;
}

QNetworkAccessManager* QTRBackblazeUploadTask::session() {
    // A store that stops answering, or only trickles, would otherwise keep the upload waiting for good.
    return new WatchedNetworkAccess(this, mLink);
}

// Sends a GET without a body and a POST with one, then reduces the answer to one completion call.
// Success comes with a JSON object. Failure comes with an error where one can be named, so callers
// must allow for false together with no error. A reply disconnected by cancel() or the destructor
// makes no call at all.
void QTRBackblazeUploadTask::sendJSON(const QNetworkRequest& request, const std::optional<QJsonObject>& body,
                                      JSONCompletion completion) {
    QNetworkReply* reply = nullptr;
    if (body) {
        reply = post(request, QJsonDocument(*body).toJson(QJsonDocument::Compact));
    } else {
        QNetworkAccessManager* manager = session();
        reply = manager->get(request);
        connect(reply, &QNetworkReply::finished, manager, &QObject::deleteLater);
    }
    connect(reply, &QNetworkReply::finished, this, [this, reply, completion = std::move(completion)] {
        const QVariant status = httpStatus(reply);
        const QByteArray answer = answerBody(reply);
        // Checked before the status, because a proxy's 407 would otherwise be taken for a refusal
        // by the store.
        if (const auto refusal = proxyRefusal(reply)) {
            completion(false, refusal, {});
            return;
        }
        if (!status.isValid()) {
            completion(false, transportError(reply), {});
            return;
        }
        if (status.toInt() != 200) {
            // The store's own reason, when it gives one, is what the user is told.
            const auto json = jsonObject(answer);
            completion(false,
                       json && json->value("message").isString()
                           ? std::optional(refusalError(status.toInt(), json))
                           : std::nullopt,
                       {});
            return;
        }
        // A 200 without a body still counts as failure, since the steps that follow need values
        // from the answer.
        if (answer.isEmpty()) {
            completion(false, std::nullopt, {});
            return;
        }
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(answer, &parseError);
        // A valid JSON array parses without error but has no named values. It therefore fails with
        // its own text, while broken JSON is reported in the parser's words.
        if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
            completion(false,
                       QTRTaskError{QStringLiteral("QJsonParseError"),
                                    qint64(parseError.error),
                                    parseError.error != QJsonParseError::NoError
                                        ? parseError.errorString()
                                        : QStringLiteral("The cloud storage answered with no JSON object."),
                                    {}},
                       {});
            return;
        }
        completion(true, std::nullopt, document.object());
    });
}

// ---- steps

void QTRBackblazeUploadTask::authorizeAccount(StepCompletion completion) {
    // Checked before anything is sent. In this case the completion runs inside the call and not
    // later from a reply.
    if (mSettings.applicationKey.isEmpty() || mSettings.bucketID.isEmpty()) {
        completion(false, uploadError(QStringLiteral("The cloud-storage key or bucket is not set.")));
        return;
    }
    sendJSON(authorizeAccountRequest(), std::nullopt,
             [this, completion](bool success, std::optional<QTRTaskError> error, const QJsonObject& answer) {
                 if (success) {
                     // These values are what the later steps build on: apiRequest uses the address
                     // and token, and the part size decides how the archive is split.
                     mDownloadURLString = answer.value("downloadURL").toString();
                     mApiURLString = answer.value("apiUrl").toString();
                     mAuthorizationToken = answer.value("authorizationToken").toString();
                     const qint64 partSize = answer.value("recommendedPartSize").toInteger();
                     // A missing, zero or negative size becomes 0, which uploadZippedFileAtPath
                     // treats as an error. Converting a negative number directly would give a huge
                     // unsigned one.
                     mRecommendedPartSize = partSize > 0 ? quint64(partSize) : 0;
                 }
                 completion(success, error);
             });
}

// Fetches the address and token for a one-piece upload. It uses the account token, so
// authorizeAccount must have succeeded.
void QTRBackblazeUploadTask::getUploadURL(StepCompletion completion) {
    sendJSON(getUploadURLRequest(), QJsonObject{{"bucketId", mSettings.bucketID}},
             [this, completion](bool success, std::optional<QTRTaskError> error, const QJsonObject& answer) {
                 if (success) {
                     mUploadURLString = answer.value("uploadUrl").toString();
                     mUploadAuthorizationToken = answer.value("authorizationToken").toString();
                 }
                 completion(success, error);
             });
}

// Opens the large file on the store. The id in its answer ties the part, finish and cancel
// requests together. The name travels inside JSON and so needs no percent-encoding.
void QTRBackblazeUploadTask::startLargeFile(StepCompletion completion) {
    const QJsonObject body{{"fileName", QFileInfo(mPath).fileName()},
                           {"bucketId", mSettings.bucketID},
                           {"contentType", "b2/x-auto"}};
    sendJSON(startLargeFileRequest(), body,
             [this, completion](bool success, std::optional<QTRTaskError> error, const QJsonObject& answer) {
                 if (success)
                     mFileID = answer.value("fileId").toString();
                 completion(success, error);
             });
}

// Passes address and token to the completion instead of storing them in the task, because these
// requests overlap and each part needs its own pair. On failure both strings are empty.
void QTRBackblazeUploadTask::getPartUploadURL(
    std::function<void(bool, std::optional<QTRTaskError>, QString, QString)> completion) {
    sendJSON(getPartUploadURLRequest(), QJsonObject{{"fileId", mFileID}},
             [completion](bool success, std::optional<QTRTaskError> error, const QJsonObject& answer) {
                 completion(success, error, answer.value("uploadUrl").toString(),
                            answer.value("authorizationToken").toString());
             });
}

// Called by partEnded once the parts have all been accepted. The checksums must stand in
// part-number order, as the service matches them to the parts by position.
void QTRBackblazeUploadTask::finishLargePartFile(StepCompletion completion) {
    const QJsonObject body{{"fileId", mFileID},
                           {"partSha1Array", QJsonArray::fromStringList(SHA1OfUploadedParts())}};
    sendJSON(finishLargeFileRequest(), body,
             [completion](bool success, std::optional<QTRTaskError> error, const QJsonObject&) {
                 completion(success, error);
             });
}

void QTRBackblazeUploadTask::cancelLargePartFile(StepCompletion completion) {
    sendJSON(cancelLargeFileRequest(), QJsonObject{{"fileId", mFileID}},
             [completion](bool success, std::optional<QTRTaskError> error, const QJsonObject&) {
                 completion(success, error);
             });
}

// Stops the running part transfers first, then asks the store to drop the large file. The
// completion reports the outcome of that last request only.
void QTRBackblazeUploadTask::cancelAllUploadTasks(StepCompletion completion) {
    std::vector<QPointer<QNetworkReply>> transfers;
    {
        // The transfers are copied out under the lock and cancelled after it is released, because
        // their finished handlers take the same lock. QPointer turns null if a reply is deleted in
        // the meantime.
        std::lock_guard lock(mPartsMutex);
        for (const auto& part : mPartsBeingUploaded)
            if (part->uploadTask)
                transfers.push_back(part->uploadTask);
    }
    // Aborting ends a transfer at once, and its end takes the parts lock; what it queued is not sent.
    for (const auto& transfer : transfers)
        StalledRequest::cancel(transfer);
    cancelLargePartFile(std::move(completion));
}

// ---- the upload

void QTRBackblazeUploadTask::uploadZippedFileAtPath(const QString& path, quint64 fileSize,
                                                    Completion completionHandler) {
    // The path and completion are stored before the first step, since authorizeAccount may fail at
    // once and call back immediately.
    mPath = path;
    mCompletion = std::move(completionHandler);
    // Both flags are cleared together: a leftover mEnded would silence the progress and the parts,
    // and a leftover mDelivered would swallow the completion.
    mEnded = mDelivered = false;
    mOnePieceSent = 0;
    setStatusAsynchronously(Busy, QStringLiteral("Uploading..."));
    setRequiresProgressAsynchronously(true);
    setProgressAsynchronously(0.0f);
    authorizeAccount([this, fileSize](bool success, std::optional<QTRTaskError> error) {
        if (!success) {
            fail(QStringLiteral("Error !"), error);
            return;
        }
        if (mRecommendedPartSize == 0) {
            // No part could ever be formed.
            fail(QStringLiteral("Error !"),
                 uploadError(QStringLiteral("The cloud storage gave no part size.")));
            return;
        }
        mFileSize = fileSize;
        // No part is larger than the largest (the last may take a short tail): a try refused on its
        // connection is no longer.
        quint64 largestPart = fileSize;
        // For a file of 250 in parts of 100, a tail of 50 that joins the last part makes the
        // largest part 150, not 100. A one-piece upload counts as a single part of the full size.
        if (fileSize > mRecommendedPartSize) {
            largestPart = 0;
            for (const auto& range : partRanges(fileSize, mRecommendedPartSize))
                largestPart = std::max(largestPart, range.length);
        }
        mTally.reset(largestPart);
        // A file of exactly the recommended size still goes in one piece; one byte more makes it a
        // large upload.
        if (fileSize <= mRecommendedPartSize)
            uploadInOnePiece();
        else
            uploadLargeFile();
    });
}

// Gets an upload address, hashes the archive on a pool thread, then returns to the main thread to
// stream it from disk. There is no retry here: the first outcome is final.
void QTRBackblazeUploadTask::uploadInOnePiece() {
    mEncodedFilename = encodedFileName(QFileInfo(mPath).fileName());
    mIsLargeUpload = false;
    getUploadURL([this](bool success, std::optional<QTRTaskError> error) {
        if (!success) {
            setStatusAsynchronously(Failed, QStringLiteral("Error !"));
            deliver(false, error);
            return;
        }
        // The task may be destroyed while the hash is computed. The worker only carries this
        // pointer along and works on a copy of the path; the pointer is tested on the main thread.
        QPointer<QTRBackblazeUploadTask> self(this);
        QThreadPool::globalInstance()->start([self, path = mPath] {
            const QString sha1 = SHA1OfFileAtPath(path);
            platform::performOnMainThread([self, sha1] {
                if (!self)
                    return;
                // Opened only now, on the thread that sends it. Until post() takes ownership, the
                // failure branch has to delete it by hand.
                auto* file = new QFile(self->mPath);
                if (!file->open(QIODevice::ReadOnly)) {
                    delete file;
                    self->fail(QStringLiteral("Error !"),
                               uploadError(QStringLiteral("The archive cannot be read: ") + self->mPath));
                    return;
                }
                QTRBackblazeUploadTask* task = self.data();
                QNetworkReply* reply =
                    task->post(task->uploadURLRequestWithFileSize(task->mFileSize, sha1), file);
                task->mOnePieceReply = reply;
                connect(
                    reply, &QNetworkReply::uploadProgress, task,
                    [task, reply](qint64 sent, qint64 total) { task->reportProgress(reply, sent, total); });
                connect(reply, &QNetworkReply::finished, task, [task, reply] {
                    task->setRequiresProgressAsynchronously(false);
                    const QVariant status = httpStatus(reply);
                    const QByteArray answer = answerBody(reply);
                    // The tally is told before the outcome is delivered, because showDelivered
                    // does nothing once mEnded is set.
                    task->tryEnded(task->mFileSize,
                                   status.isValid() && status.toInt() == 200 && !answer.isEmpty());
                    // The order of the branches matters: success, then a proxy's refusal, then a
                    // refusal by the store, and last a transfer without a usable status.
                    if (status.isValid() && status.toInt() == 200 && !answer.isEmpty()) {
                        task->setProgressAsynchronously(1.0f);
                        task->setStatusAsynchronously(Finished, QStringLiteral("Done !"));
                        task->deliver(true, std::nullopt);
                    } else if (const auto refusal = proxyRefusal(reply)) {
                        task->setStatusAsynchronously(Failed, QStringLiteral("Error !"));
                        task->deliver(false, refusal);
                    } else if (status.isValid()) {
                        task->setStatusAsynchronously(Failed, QStringLiteral("Error !"));
                        const auto json = jsonObject(answer);
                        // Any JSON object yields an error here, with the general text if it has no
                        // message; other bodies yield none.
                        task->deliver(false, json ? std::optional(refusalError(status.toInt(), json))
                                                  : std::nullopt);
                    } else {
                        task->setStatusAsynchronously(Failed, task->shouldCancel()
                                                                  ? QStringLiteral("Cancelled")
                                                                  : QStringLiteral("Error !"));
                        // A cancelled transfer also ends without a status, so the flag decides
                        // whether it is shown as "Cancelled" or as a network error.
                        task->deliver(false, task->shouldCancel()
                                                 ? std::nullopt
                                                 : std::optional(task->transportError(reply)));
                    }
                });
            });
        });
    });
}

// Opens the large file, splits the archive and asks for an address for each part at once. The
// parts then run independently, and partEnded brings them together again.
void QTRBackblazeUploadTask::uploadLargeFile() {
    mEncodedFilename = QFileInfo(mPath).fileName();
    mIsLargeUpload = true;
    startLargeFile([this](bool success, std::optional<QTRTaskError> error) {
        // An answer without an id is treated as failure, because the later requests could not name
        // the file they belong to.
        if (!success || mFileID.isEmpty()) {
            if (success)
                error = uploadError(QStringLiteral("The cloud storage gave no file id."));
            fail(QStringLiteral("Error !"), error);
            return;
        }
        createUploadPartsWithFileSize(mFileSize);
        // Works on a copy of the list, so the parts lock is not held while requests are sent.
        for (const auto& part : partsBeingUploaded()) {
            getPartUploadURL(
                [this, part](bool success, std::optional<QTRTaskError> error, QString url, QString token) {
                    if (!success) {
                        // Several address requests can fail one after another. After the first has
                        // ended the upload, the rest have nothing more to report.
                        if (mEnded)
                            return;
                        setStatusAsynchronously(Failed, QStringLiteral("Error !"));
                        setRequiresProgressAsynchronously(false);
                        // The first such failure ends the upload; the cancel step's error, else this one,
                        // goes to the completion.
                        mEnded = true;
                        // mEnded is already true here, so parts stopped by this cancel are neither
                        // retried nor counted towards finishing. The completion waits for the
                        // store's answer.
                        cancelAllUploadTasks([this, error](bool, std::optional<QTRTaskError> cancelError) {
                            deliver(false, cancelError ? cancelError : error);
                        });
                        return;
                    }
                    part->uploadURLString = url;
                    part->uploadAuthorizationToken = token;
                    if (url.isEmpty() || token.isEmpty()) {
                        // Never sent, so it must still be counted, or the upload would never end.
                        partEnded(false,
                                  uploadError(QStringLiteral("The cloud storage gave no address for part %1.")
                                                  .arg(part->partNumber() + 1)));
                        return;
                    }
                    // This callback stands for the part and not for a single try: it runs after
                    // acceptance or after the final failure, so the part is counted once.
                    uploadPart(part, [this](bool partSuccess, std::optional<QTRTaskError> partError) {
                        partEnded(partSuccess, partError);
                    });
                });
        }
    });
}

// Makes one try at a part: read and hash its range on a pool thread, then send it from the main
// thread. A failed transfer calls this method again after a delay, until retryCount reaches
// MaximumRetries. If the upload ends meanwhile, the completion may not be called.
void QTRBackblazeUploadTask::uploadPart(const std::shared_ptr<QTRBackblazeUploadPart>& part,
                                        StepCompletion completion) {
    if (mEnded)
        return; // no more sending or retrying once the upload has ended
    QPointer<QTRBackblazeUploadTask> self(this);
    const auto range = part->bytesRange();
    QThreadPool::globalInstance()->start([self, part, range, completion, path = mPath] {
        // Each try opens the archive for itself, so parts read at the same time do not disturb
        // each other's position.
        QFile file(path);
        std::optional<QByteArray> data;
        QString readFailure;
        if (!file.open(QIODevice::ReadOnly)) {
            readFailure =
                QStringLiteral("The archive “%1” cannot be read: %2.").arg(path, file.errorString());
        } else if (file.seek(qint64(range.location))) {
            data = file.read(qint64(range.length));
            // A short read means that the archive no longer covers this range. The Content-Length
            // header is taken from the range, so sending fewer bytes would contradict it.
            if (quint64(data->size()) != range.length) {
                data.reset();
                readFailure =
                    QStringLiteral("The archive “%1” changed while it was being uploaded: it is %2 bytes "
                                   "long now.")
                        .arg(path)
                        .arg(file.size());
            }
        } else {
            readFailure =
                QStringLiteral("The archive “%1” cannot be read: %2.").arg(path, file.errorString());
        }
        // Hashed here to keep the main thread free; the two-argument setPartData then stores the
        // result without computing it again.
        const QString sha1 = data ? QTRBackblazeUploadPart::SHA1ChecksumForData(*data) : QString();
        platform::performOnMainThread([self, part, completion, data, sha1, readFailure] {
            // The upload may have ended during the read. Nothing is sent or reported then, as the
            // outcome is already settled elsewhere.
            if (!self || self->mEnded)
                return;
            if (!data) {
                // Sent again, it would fail the same way.
                completion(false, uploadError(readFailure));
                return;
            }
            QTRBackblazeUploadTask* task = self.data();
            // Must come before the request is built, which reads the checksum from the part.
            part->setPartData(*data, sha1);
            part->totalBytesUploaded = 0;
            QNetworkReply* reply = task->post(task->uploadPartURLRequestWithPart(*part), *data);
            {
                // reportProgress and cancelAllUploadTasks find the transfer through this pointer,
                // so it is set under the lock they use. A retry replaces the pointer of the
                // earlier try.
                std::lock_guard lock(task->mPartsMutex);
                part->uploadTask = reply;
            }
            connect(reply, &QNetworkReply::uploadProgress, task,
                    [task, reply](qint64 sent, qint64 total) { task->reportProgress(reply, sent, total); });
            connect(reply, &QNetworkReply::finished, task, [task, reply, part, completion] {
                const QVariant status = httpStatus(reply);
                const QByteArray answer = answerBody(reply);
                const bool accepted = status.isValid() && status.toInt() == 200;
                {
                    std::lock_guard lock(task->mPartsMutex);
                    part->done = accepted;
                }
                // What a try that failed delivered is sent again, or never finished: it leaves the sheet.
                part->totalBytesUploaded = 0;
                // Reported for each try, failed ones included, and ahead of the completion, which
                // may end the upload and with it the display.
                task->tryEnded(part->bytesRange().length, accepted);
                if (accepted) {
                    completion(true, std::nullopt);
                    return;
                }
                // Ends the part at once, whatever its retry count, since the same proxy would
                // answer the next try too.
                if (const auto refusal = proxyRefusal(reply)) {
                    completion(false, refusal);
                    return;
                }
                // The line says what answered, or what failed on the way, and which way it went.
                const auto retry = [task, part, completion](const QString& line, const QString& cause) {
                    // Counted before the log line, so the first retry reads as attempt 1. The
                    // count covers refusals and network errors together.
                    ++part->retryCount;
                    platform::SystemLog::write(LogPrefix +
                                               line.arg(part->partNumber()).arg(part->retryCount) +
                                               QStringLiteral(": ") + cause);
                    // Tied to the task, so the timer is dropped if the task is destroyed during
                    // the delay. The next try reads the range from disk again.
                    QTimer::singleShot(task->mRetryDelayMilliseconds, task,
                                       [task, part, completion] { task->uploadPart(part, completion); });
                };
                if (status.isValid()) {
                    const auto json = jsonObject(answer);
                    // The first try is not counted as a retry: with a maximum of 3, a part would
                    // be sent four times before it is given up.
                    if (part->retryCount >= MaximumRetries) {
                        platform::SystemLog::write(
                            LogPrefix +
                            (json ? QString::fromUtf8(QJsonDocument(*json).toJson(QJsonDocument::Compact))
                                  : QStringLiteral("HTTP status %1").arg(status.toInt())));
                        completion(false, refusalError(status.toInt(), json));
                    } else {
                        retry(QStringLiteral("Retrying upload for part %1, attempt %2"),
                              QStringLiteral("HTTP status %1 (%2)")
                                  .arg(QString::number(status.toInt()), StalledRequest::route(reply)));
                    }
                } else if (part->retryCount >= MaximumRetries) {
                    completion(false, task->transportError(reply));
                } else {
                    retry(QStringLiteral("Retrying upload for part %1 due to network error, attempt %2"),
                          QStringLiteral("%1 (%2)").arg(task->transportError(reply).localizedDescription,
                                                        StalledRequest::route(reply)));
                }
            });
        });
    });
}

// Gathers the outcomes of the parts. One failed part does not stop the others; the upload is
// settled only when the last one has ended, and then either finished or given up.
void QTRBackblazeUploadTask::partEnded(bool success, const std::optional<QTRTaskError>& error) {
    bool allEnded = false;
    bool anyFailed = false;
    std::optional<QTRTaskError> lastError;
    {
        std::lock_guard lock(mPartsMutex);
        if (success) {
            ++mUploadedParts;
        } else {
            ++mFailedPartsCount;
            mLastPartError = error;
        }
        // With five parts, four uploaded and one failed make five, so the upload has ended, with a
        // failure. Counting and comparing under one lock lets exactly one call see the total being
        // reached.
        allEnded = mUploadedParts + mFailedPartsCount == mTotalParts;
        anyFailed = mFailedPartsCount > 0;
        // Copied while the lock is held, because it is used after the lock is released. If several
        // parts failed, the latest error is the one delivered.
        lastError = mLastPartError;
    }
    if (!allEnded || mEnded)
        return;
    setRequiresProgressAsynchronously(false);
    if (anyFailed) {
        setStatusAsynchronously(Failed, QStringLiteral("Error ! Some parts failed."));
        // A large file that can never be finished would keep its parts on the store (a cancel has
        // already asked for that).
        if (!shouldCancel())
            cancelLargeFileDetached();
        deliver(false, lastError);
        return;
    }
    // The parts alone do not make a file on the store, so success is reported only after this
    // request has been accepted.
    finishLargePartFile([this](bool finished, std::optional<QTRTaskError> finishError) {
        if (finished) {
            setProgressAsynchronously(1.0f);
            setStatusAsynchronously(Finished, QStringLiteral("Done !"));
            deliver(true, std::nullopt);
        } else {
            setStatusAsynchronously(Failed, QStringLiteral("Error !"));
            // Unfinished, the large file would keep its parts on the store.
            if (!shouldCancel())
                cancelLargeFileDetached();
            deliver(false, finishError);
        }
    });
}

// Serves both kinds of upload. It is also where a cancel flag that was set without calling
// cancel() takes effect, at the next progress signal.
void QTRBackblazeUploadTask::reportProgress(QNetworkReply* reply, qint64 bytesSent, qint64 bytesTotal) {
    if (shouldCancel()) {
        if (!mIsLargeUpload) {
            // Deferred out of the reply's own signal. The reply is the timer's context, so nothing
            // happens if it is gone by then.
            QTimer::singleShot(0, reply, [reply] { StalledRequest::cancel(reply); });
        } else if (!mCancelAllPending) {
            // Outside the transfer's own signal: aborting ends it at once. One cancel for the reports
            // that arrive before it runs.
            mCancelAllPending = true;
            QTimer::singleShot(0, this, [this] {
                mCancelAllPending = false;
                cancelAllUploadTasks([](bool, std::optional<QTRTaskError>) {});
            });
        }
        return;
    }
    // Qt reports a total of -1 when the size is unknown, and can report 0 for an empty body;
    // neither says anything about progress.
    if (bytesTotal <= 0)
        return;
    if (!mIsLargeUpload) {
        mOnePieceSent = quint64(bytesSent);
    } else {
        // The part is found by its current reply, so a late signal from an earlier try matches
        // nothing and changes no count.
        std::lock_guard lock(mPartsMutex);
        for (const auto& part : mPartsBeingUploaded)
            if (part->uploadTask == reply)
                part->totalBytesUploaded = quint64(bytesSent);
    }
    showDelivered();
}

// Ends one try in the tally. The length is that of the whole body, not of what was sent. The
// connections are observed first, so the closing entry builds on the latest figures.
void QTRBackblazeUploadTask::tryEnded(quint64 length, bool accepted) {
    // The link has just looked at its connections, the ended one's last bytes among them.
    mTally.observe(mLink->openConnections(), mClock.elapsed());
    mTally.partEnded(length, accepted, mClock.elapsed());
    showDelivered();
}

void QTRBackblazeUploadTask::showDelivered() {
    // A size of 0 would lead to a division by zero below. After the end, late signals must not
    // move the bar again.
    if (mFileSize == 0 || mEnded)
        return;
    quint64 stored = mTally.bytes(mClock.elapsed());
    // Adds up the full length of finished parts and the sent bytes of running ones: for a file of
    // 200 with one part of 100 done and another at 50, the bar shows 0.75. For a large upload
    // mOnePieceSent stays 0, so the two kinds do not mix.
    if (!platform::TcpTraffic::countersReadable()) {
        // Without the kernel's counters, what was handed over is all there is to show.
        stored = mOnePieceSent;
        std::lock_guard lock(mPartsMutex);
        for (const auto& part : mPartsBeingUploaded)
            stored += part->done ? part->bytesRange().length : part->totalBytesUploaded;
    }
    // Capped at the file size, so the bar does not pass 1.0 when the count includes more than the
    // archive's own bytes.
    setProgressAsynchronously(float(std::min(stored, mFileSize)) / float(mFileSize));
}

// Ends the upload from outside, at whatever step it is. If it has already ended, only the cancel
// flag is set.
void QTRBackblazeUploadTask::cancel() {
    setShouldCancel(true);
    if (mEnded)
        return;
    // Set before anything is stopped, so that pool work returning later finds the upload over and
    // sends no part.
    mEnded = true;
    setRequiresProgressAsynchronously(false);
    setStatusAsynchronously(Failed, QStringLiteral("Cancelled"));
    // What runs ends here without reaching its handlers: nothing is retried or finished after this, and
    // nothing more of it is sent.
    for (QNetworkReply* reply : findChildren<QNetworkReply*>())
        QObject::disconnect(reply, nullptr, this, nullptr);
    // Comes after the disconnection, so the replies it ends do not run their handlers and report a
    // network error.
    mLink->cancelAll();
    const QTRTaskError cancelled{ErrorDomain, CancelledCode, QStringLiteral("The upload was cancelled."), {}};
    // The parts already on the store go with the large file. The completion does not wait for that
    // answer: the archive it frees goes now, whatever the store does.
    if (mIsLargeUpload && !mFileID.isEmpty())
        cancelLargeFileDetached();
    // Delivered from the event loop, so the completion does not run inside the caller's cancel().
    // The task is the timer's context, so a task destroyed before then calls nothing.
    QTimer::singleShot(0, this, [this, cancelled] { deliver(false, cancelled); });
}

// Asks the store to drop the large file without involving the task further. The manager belongs to
// the application, so neither cancel() nor the destructor finds this request among the task's
// children.
void QTRBackblazeUploadTask::cancelLargeFileDetached() {
    // Outlives the task (not the program), under the same progress rule; nothing waits for its answer.
    auto* manager = new WatchedNetworkAccess(QCoreApplication::instance(), mProgressRule);
    QNetworkReply* reply =
        post(cancelLargeFileRequest(),
             QJsonDocument(QJsonObject{{"fileId", mFileID}}).toJson(QJsonDocument::Compact), manager);
    // The manager is the context and only the reply is captured, so this handler still works after
    // the task is gone. A failure is just logged.
    connect(reply, &QNetworkReply::finished, manager, [reply] {
        const QVariant status = httpStatus(reply);
        if (!status.isValid() || status.toInt() != 200)
            platform::SystemLog::write(LogPrefix +
                                       QStringLiteral("The large file could not be cancelled on the store."));
    });
}

// Lets callers tell a cancel by the user from a real failure. Domain and code are both compared,
// because the same number could occur in another domain.
bool QTRBackblazeUploadTask::isCancellation(const std::optional<QTRTaskError>& error) {
    return error && error->domain == ErrorDomain && error->code == CancelledCode;
}

// Common ending for failures: the progress bar goes and the status is set before the completion
// runs, so the completion finds the task in its final state.
void QTRBackblazeUploadTask::fail(const QString& statusText, const std::optional<QTRTaskError>& error) {
    setRequiresProgressAsynchronously(false);
    setStatusAsynchronously(Failed, statusText);
    deliver(false, error);
}

// The ways an upload can end meet here. Only the first call reaches the completion; a later one,
// such as a cancel's deferred call after another outcome, changes neither the error nor the
// result.
void QTRBackblazeUploadTask::deliver(bool success, const std::optional<QTRTaskError>& error) {
    // Set even when the outcome was delivered before, so that waiting retries and late replies
    // find the upload ended.
    mEnded = true;
    if (mDelivered)
        return;
    mDelivered = true;
    // Stored before the completion runs, so that code called from it can already read the error
    // from the task. On success this clears it.
    setError(error);
    if (mCompletion)
        mCompletion(success, error);
}
