/*
 * Builds entries in the journal's native format and sends each as one datagram over a Unix socket.
 * send() makes the bytes before it takes the mutex, which then covers the path and the socket; the
 * socket is opened by the first send that needs it and kept until destruction. A send that fails
 * is reported by false and not tried again. A separate check compares standard error with the
 * stream named in the environment.
 */
#include "Journal.h"

#include <QtEndian>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

QString Journal::defaultSocketPath() {
    const QString standIn = qEnvironmentVariable("VELMORIA_JOURNAL_SOCKET");
    return standIn.isEmpty() ? QStringLiteral("/run/systemd/journal/socket") : standIn;
}

Journal& Journal::shared() {
    static Journal* journal =
        new Journal(defaultSocketPath(), "velmoria-ombrel"); // outlives static destruction
    return *journal;
}

// An open socket can stay open here: send() puts the path into the address of each datagram, so
// the next entry already goes to the new place.
void Journal::setSharedSocketPathForTesting(const QString& path) {
    Journal& journal = shared();
    std::lock_guard lock(journal.mMutex);
    journal.mSocketPath = (path.isEmpty() ? defaultSocketPath() : path).toLocal8Bit();
}

Journal::Journal(QString socketPath, QByteArray identifier)
    : mSocketPath(socketPath.toLocal8Bit()), mIdentifier(std::move(identifier)) {}

Journal::~Journal() {
    if (mSocket >= 0)
        ::close(mSocket);
}

QByteArray Journal::entry(int priority, const QByteArray& identifier, const QByteArray& message) {
    QByteArray bytes;
    bytes.reserve(message.size() + identifier.size() + 64);
    bytes += "PRIORITY=" + QByteArray::number(priority) + '\n';
    bytes += "SYSLOG_IDENTIFIER=" + identifier + '\n';
    bytes += "MESSAGE\n";
    // The length is eight bytes, low byte first: a message of 3 bytes gives 03 and then seven zero
    // bytes.
    char length[8];
    qToLittleEndian<quint64>(quint64(message.size()), length);
    bytes.append(length, sizeof length);
    bytes += message;
    bytes += '\n';
    return bytes;
}

bool Journal::send(int priority, const QByteArray& message) {
    const QByteArray bytes = entry(priority, mIdentifier, message);
    std::lock_guard lock(mMutex);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // ">=" keeps one byte for the terminating zero, which comes from the zeroed address since the
    // copy below leaves it out.
    if (mSocketPath.isEmpty() || size_t(mSocketPath.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, mSocketPath.constData(), size_t(mSocketPath.size()));
    if (mSocket < 0)
        mSocket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (mSocket < 0)
        return false;
    // Addressed each time, so that a restarted journal is found again.
    const ssize_t sent =
        ::sendto(mSocket, bytes.constData(), size_t(bytes.size()), MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return sent == ssize_t(bytes.size());
}

bool Journal::standardErrorIsTheJournal() {
    // systemd names the stream it connected as "device:inode".
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    // For "8:1234" the colon is at 1, which gives device 8 and inode 1234; no colon (-1) or
    // nothing before it (0) is refused.
    const int colon = stream.indexOf(':');
    if (colon <= 0)
        return false;
    struct stat status = {};
    if (::fstat(STDERR_FILENO, &status) != 0)
        return false;
    bool deviceOk = false;
    bool inodeOk = false;
    const qulonglong device = stream.left(colon).toULongLong(&deviceOk);
    const qulonglong inode = stream.mid(colon + 1).toULongLong(&inodeOk);
    return deviceOk && inodeOk && device == qulonglong(status.st_dev) && inode == qulonglong(status.st_ino);
}

} // namespace platform
