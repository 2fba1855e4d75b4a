/*
 * Builds a part from its number and byte range, and computes the checksum that travels with its
 * data.
 */
#include "support/QTRBackblazeUploadPart.h"

#include <QCryptographicHash>

QTRBackblazeUploadPart::QTRBackblazeUploadPart(quint64 partNumber, Range bytesRange)
    : mPartNumber(partNumber), mBytesRange(bytesRange) {}

QString QTRBackblazeUploadPart::SHA1ChecksumForData(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
}
