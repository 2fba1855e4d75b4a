// Zips data in memory into an archive in memory, through a private scratch folder and the zip tool.
// Blocks while the tool runs: call it off the main thread for large data.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class Zipper {
public:
    // The archive of one item named fileName holding data; none when writing or zipping failed.
    static std::optional<QByteArray> zip(const QByteArray& data, const QString& fileName,
                                         const QString& zipPath = QStringLiteral("/usr/bin/zip"));
};
