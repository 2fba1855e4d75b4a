// The media-item ID of a file: a keyed one-way transform of its name, dates and size, as 29 characters
// "XXXX-XXXX-XXXX-XXXX-XXXX-0000". Any thread; transforms run one at a time.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

class FileUniqueIDHash {
public:
    // The media-item ID, or a null string when the file is missing or has no modification date, birth
    // time or size (file systems without birth times give none).
    static QString hashStringForFileAtPath(const QString& path);
    // The 24-character transform of a record (XML property list, AES-128, SHA-1, base-36 characters);
    // null when it cannot be made. Callers wait; calls never overlap.
    static QString cryptedHashStringWithDictionary(const QVariantMap& record);
    // Each digest byte mod 36 as "A"-"Z" then "0"-"9", a "-" after every fourth character but the last.
    static QString stringFromDigest(const QByteArray& digest);
};
