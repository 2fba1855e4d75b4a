// Atomic file replacement: the new contents appear whole or not at all; the old file survives a failure.
// Only a regular file is ever written: a device, a FIFO or a socket at the path, or behind a link there,
// is never written through nor replaced. A path in the data folder is written in the folder the program
// holds (platform::DataFolder). Any thread.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QSaveFile;

namespace platform {

// What a write does when the path is, or links to, something other than a regular file.
enum class NotRegularFile {
    // The program's own files (waveforms, databases, preferences, settings): the entry (a node, a folder, a
    // link that does not lead to a regular file) is kept beside the file under "<name>.unreadable" and a
    // regular file takes its place.
    SetAside,
    // A document the user saves: the write is refused with a reason; nothing at the path changes.
    Refuse,
};

// Writes data to path through a temporary file renamed over it, creating the parent folder when missing.
// A link to a regular file is kept and its target replaced. Returns false with a readable reason in *error
// (when given) on failure.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr,
                         NotRegularFile notRegular = NotRegularFile::SetAside);

// The same for contents written in parts: a save file opened for writing under the same rule, to be
// committed (or cancelled) by the caller; nullptr with the reason in *error.
std::unique_ptr<QSaveFile> openFileForAtomicWrite(const QString& path, QString* error = nullptr,
                                                  NotRegularFile notRegular = NotRegularFile::SetAside);

// The program's own file at path made ready to be written: whatever stands there other than a regular file
// or a link to one (a device, a FIFO, a socket, a folder, a link to any of these, a link loop, a link that
// leads nowhere) is moved aside (as moveAside does, with a technical line). False with the reason in *error
// when it cannot be.
bool setAsideIfNotRegularFile(const QString& path, QString* error = nullptr);

// The program's own folder at path made ready to hold its files: a folder there, or a link to one, is kept;
// whatever else stands there or where a missing folder above it belongs (a file, a device, a FIFO, a socket,
// a link to any of these, a link loop, a link that leads nowhere) is moved aside (as moveAside does, with a
// technical line) and the folders are made; only within the home folder, never the home folder itself or
// what lies outside it. In the data folder, only below the folder the program holds: the data folder itself
// is the relock's to make. False with the reason in *error when it cannot be.
bool makeProgramFolder(const QString& path, QString* error = nullptr);

// Renames the entry at path itself (a link is moved, never what it points to) to "<path>.unreadable", or
// ".unreadable.<n>" when that is taken. The new path, or empty with the reason in *error.
QString moveAside(const QString& path, QString* error = nullptr);

// Removes the program's own file at path (the entry itself, never what a link there leads to). Whether
// nothing stands there any more.
bool removeProgramFile(const QString& path);

} // namespace platform
