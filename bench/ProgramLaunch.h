// What the benchmarks that run the program itself share: a home of their own for it, a display server, and
// the main thread's CPU time and the peak memory of the running program, read from /proc.
#pragma once

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <unistd.h>

inline QProcessEnvironment environmentFor(const QString& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    environment.remove(QStringLiteral("XDG_DATA_HOME"));
    environment.remove(QStringLiteral("XDG_STATE_HOME"));
    return environment;
}

// Xvfb on a display it picks itself.
class DisplayServer {
public:
    DisplayServer() {
        mServer.setProgram(QStringLiteral("Xvfb"));
        mServer.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")});
        mServer.start();
        if (mServer.waitForStarted() && mServer.waitForReadyRead(10000))
            mDisplay = QStringLiteral(":") + QString::fromLatin1(mServer.readLine().trimmed());
    }
    ~DisplayServer() {
        mServer.terminate();
        mServer.waitForFinished(5000);
    }
    QString display() const { return mDisplay; }

private:
    QProcess mServer;
    QString mDisplay;
};

// The program's environment in the home, shown on the server's display.
inline QProcessEnvironment environmentOnDisplay(const QString& home, const DisplayServer& server) {
    QProcessEnvironment environment = environmentFor(home);
    environment.insert(QStringLiteral("DISPLAY"), server.display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

// The CPU seconds the process's main thread (whose thread ID is the process's) has used; -1 once it is gone.
inline double mainThreadCpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/task/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The fields after the name in parentheses, which may hold spaces: utime and stime are the 12th and 13th.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

// The most memory the process has held (VmHWM), in megabytes.
inline double peakMegabytes(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}
