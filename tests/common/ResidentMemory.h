// Resident memory of a process (VmRSS of /proc/<pid>/status), in bytes; 0 when it cannot be read. What
// the system gives the process, unlike the live heap, so memory kept by the allocator counts too. Also its
// highest resident memory (VmHWM), which this process can start counting afresh.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/types.h>
#include <unistd.h>

// A "kB" line of /proc/<pid>/status, in bytes.
inline qint64 processStatusBytes(const QByteArray& field, pid_t pid = ::getpid()) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

inline qint64 residentBytes(pid_t pid = ::getpid()) {
    return processStatusBytes("VmRSS:", pid);
}

inline qint64 peakResidentBytes(pid_t pid = ::getpid()) {
    return processStatusBytes("VmHWM:", pid);
}

// The peak of this process from here on.
inline void resetPeakResidentBytes() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}
