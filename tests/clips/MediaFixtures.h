// Media files for the analysis tests, made with ffmpeg in a temporary folder (nothing large is kept in
// the repository).
#pragma once

#include <QString>
#include <QStringList>

class MediaFixtures {
public:
    // Runs ffmpeg with the arguments (quiet, overwriting) to make folder/name; returns the path, or an
    // empty string when ffmpeg failed.
    static QString make(const QString& folder, const QString& name, const QStringList& arguments);
    // A small PNG picture for covers.
    static QString cover(const QString& folder);
    // Frames ffmpeg decodes from the file (its full count, read through to the end).
    static qint64 decodedFrames(const QString& path);
    static bool available();
};
