// State of one part of a large-file upload. Owned by its upload task; touched on the main thread,
// except the counters that the task guards with its parts lock.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>

class QNetworkReply;

class QTRBackblazeUploadPart {
public:
    struct Range {
        quint64 location = 0;
        quint64 length = 0;
    };

    QTRBackblazeUploadPart(quint64 partNumber, Range bytesRange);

    // 40 lower-case hexadecimal digits.
    static QString SHA1ChecksumForData(const QByteArray& data);

    quint64 partNumber() const { return mPartNumber; }
    Range bytesRange() const { return mBytesRange; }

    QString uploadURLString;
    QString uploadAuthorizationToken;
    QPointer<QNetworkReply> uploadTask;
    quint64 totalBytesUploaded = 0;
    bool done = false;
    quint64 retryCount = 0;

    QString SHA1String() const { return mSHA1String; }
    QByteArray partData() const { return mPartData; }
    void setPartData(const QByteArray& data) { setPartData(data, SHA1ChecksumForData(data)); }
    // When the checksum was already computed off the main thread.
    void setPartData(const QByteArray& data, const QString& sha1) {
        mPartData = data;
        mSHA1String = sha1;
    }

private:
    quint64 mPartNumber;
    Range mBytesRange;
    QByteArray mPartData;
    QString mSHA1String;
};
