// Reading outside files whole without trusting them: only a regular file is read, and only within a bound.
// A FIFO, a device or a socket is never read nor waited on, and a huge file is refused before any of it is
// held. Any thread.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

// The whole file, or nothing with a readable reason in *error (when given).
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes, QString* error = nullptr);

// Whether a reader that opens the path itself (a settings file) may do so: nothing there yet, or a regular
// file. A FIFO or a device there would block it or feed it without end.
bool isRegularFileOrAbsent(const QString& path);

} // namespace platform
