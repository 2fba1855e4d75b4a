// Reading outside files whole without trusting them: only a regular file is read, and only within a bound.
// A FIFO, a device or a socket is never read nor waited on, and a huge file is refused before any of it is
// held. Any thread.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class QSettings;

namespace platform {

// The whole file, or nothing with a readable reason in *error (when given).
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes, QString* error = nullptr);

// The settings file in INI form at path, or nullptr when something other than a regular file is there: a
// FIFO or a device would hold QSettings' open for good or feed it without end.
std::unique_ptr<QSettings> openIniSettings(const QString& path);

} // namespace platform
