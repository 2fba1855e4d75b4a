// Test helper: a playlist file whose clips' media files are all gone, for the measurements that log each
// missing clip; large ones keep a measurement busy for seconds.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace goneclips {

// Writes the playlist of `clips` gone clips of 60 s each; false when it cannot be written.
inline bool writePlaylist(const QString& path, int clips) {
    QByteArray xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>clips</key><array>";
    for (int i = 0; i < clips; ++i)
        xml += "<dict><key>mediaFilePath</key><string>/gone/" + QByteArray::number(i) +
               ".wav</string><key>durationInSeconds</key><real>60</real></dict>";
    xml += "</array></dict></plist>";
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(xml) == xml.size();
}

} // namespace goneclips
