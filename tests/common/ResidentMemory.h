// Resident memory of a process (VmRSS of /proc/<pid>/status), in bytes; 0 when it cannot be read. What
// the system gives the process, unlike the live heap, so memory kept by the allocator counts too.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/types.h>
#include <unistd.h>

inline qint64 residentBytes(pid_t pid = ::getpid()) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}
