// Atomic file replacement: the new contents appear whole or not at all; the old file survives a failure.
// Any thread.
#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Writes data to path through a temporary file renamed over it, creating the parent folder when missing.
// Returns false with a readable reason in *error (when given) on failure.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr);

} // namespace platform
