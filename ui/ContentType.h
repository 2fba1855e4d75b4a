// A file content type: a uniform type identifier with its file name extensions and MIME type, standing in
// for the platform's content types in open and save panels. A plain value; any thread.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct ContentType {
    QString identifier;     // "public.mp3"
    QStringList extensions; // lower case, without the dot; a parent type lists its children's too
    QString mimeType;
    QString description;

    bool isValid() const { return !identifier.isEmpty(); }
    bool operator==(const ContentType& other) const { return identifier == other.identifier; }
};
