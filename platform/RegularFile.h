// Reading outside files whole without trusting them, and appending to log files: only a regular file is read,
// and only within a bound. A FIFO, a device or a socket is never read nor waited on, and a huge file is
// refused before any of it is held. A path in the data folder is reached in the folder the program holds
// (platform::DataFolder). Any thread.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

class QSettings;

namespace platform {

// The whole file, or nothing with a readable reason in *error (when given). A reading that *cancelled
// asks to stop (a quit) ends at its next piece with nothing.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes, QString* error = nullptr,
                                          const std::atomic<bool>* cancelled = nullptr);

// Appends bytes to the regular file at path in one write, creating it with the given rights when missing;
// with setRights the rights are set again at every append. Anything else at the path (a FIFO, a device, a
// socket, or a link to one) is refused before it is opened for writing, and nothing waits: false with the
// reason in *error.
bool appendToRegularFile(const QString& path, const QByteArray& bytes, int rights, bool setRights = false,
                         QString* error = nullptr);

// The settings file in INI form at path. A FIFO or a device there would hold QSettings' open for good or
// feed it without end, and its save would replace the node: such a node (or a link to one) is set aside
// first, and the settings start empty; its folder is made as the program's own folders are. nullptr when
// that cannot be done or a folder stands there.
std::unique_ptr<QSettings> openIniSettings(const QString& path);

} // namespace platform
