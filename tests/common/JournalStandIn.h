// A stand-in for the journal's socket: a datagram socket bound in a temporary folder, and the entries it
// received, read back from the native protocol.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QList>
#include <QMap>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstring>
#include <functional>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class JournalStandIn {
public:
    using Entry = QMap<QByteArray, QByteArray>;

    JournalStandIn() {
        mPath = QFile::encodeName(mFolder.filePath("socket"));
        mSocket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, mPath.constData(), size_t(mPath.size()));
        mBound = ::bind(mSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~JournalStandIn() { ::close(mSocket); }
    JournalStandIn(const JournalStandIn&) = delete;
    JournalStandIn& operator=(const JournalStandIn&) = delete;

    bool isBound() const { return mBound; }
    QString path() const { return QFile::decodeName(mPath); }

    // Reads entries until one satisfies the condition or the time is up; every entry read is kept.
    bool waitForEntry(const std::function<bool(const Entry&)>& condition, int milliseconds = 30000) {
        for (const Entry& entry : mEntries)
            if (condition(entry))
                return true;
        QDeadlineTimer deadline(milliseconds);
        while (!deadline.hasExpired()) {
            pollfd descriptor{mSocket, POLLIN, 0};
            if (::poll(&descriptor, 1, int(std::min<qint64>(deadline.remainingTime(), 200))) <= 0)
                continue;
            QByteArray datagram(1 << 16, Qt::Uninitialized);
            const ssize_t size = ::recv(mSocket, datagram.data(), size_t(datagram.size()), 0);
            if (size <= 0)
                continue;
            datagram.resize(size);
            mEntries << parse(datagram);
            if (condition(mEntries.last()))
                return true;
        }
        return false;
    }
    const QList<Entry>& entries() const { return mEntries; }

    // NAME=value lines, or NAME, a line break, a 64-bit little-endian length, the value and a line break.
    static Entry parse(const QByteArray& datagram) {
        Entry entry;
        qsizetype at = 0;
        while (at < datagram.size()) {
            const qsizetype end = datagram.indexOf('\n', at);
            if (end < 0)
                break;
            const QByteArray line = datagram.mid(at, end - at);
            const qsizetype equals = line.indexOf('=');
            if (equals >= 0) {
                entry.insert(line.left(equals), line.mid(equals + 1));
                at = end + 1;
                continue;
            }
            if (end + 9 > datagram.size())
                break;
            const quint64 length = qFromLittleEndian<quint64>(datagram.constData() + end + 1);
            entry.insert(line, datagram.mid(end + 9, qsizetype(length)));
            at = end + 9 + qsizetype(length) + 1;
        }
        return entry;
    }

private:
    QTemporaryDir mFolder;
    QByteArray mPath;
    int mSocket = -1;
    bool mBound = false;
    QList<Entry> mEntries;
};
