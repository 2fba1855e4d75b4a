// An X server of a test's own, on a display it picks, with xdotool to find windows and drive the mouse and
// keys on it; and a poll with a deadline. For tests that need what the offscreen platform does not do.
#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QThread>

#include <functional>

// Polls the condition until it holds or the deadline passes; answers whether it held.
inline bool waitFor(const std::function<bool()>& condition, int milliseconds = 30000) {
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

// An X server of the test's own, and xdotool to type and find windows on it.
struct VirtualDisplay {
    QProcess server;
    QString name;

    bool start() {
        // The server picks a free display and writes its number on the given descriptor.
        server.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        if (!server.waitForStarted(30000))
            return false;
        if (!waitFor([this] { return server.canReadLine() || server.waitForReadyRead(50); }))
            return false;
        name = ":" + QString::fromLatin1(server.readLine()).trimmed();
        return name.size() > 1;
    }
    ~VirtualDisplay() {
        server.terminate();
        server.waitForFinished(10000);
    }
    // xdotool's output, each line trimmed; empty when it found nothing.
    QStringList xdotool(const QStringList& arguments) const {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", name);
        tool.setProcessEnvironment(environment);
        tool.start("xdotool", arguments);
        tool.waitForFinished(30000);
        QStringList lines;
        for (const QByteArray& line : tool.readAllStandardOutput().split('\n'))
            if (!line.trimmed().isEmpty())
                lines << QString::fromUtf8(line.trimmed());
        return lines;
    }
    QStringList visibleWindowsNamed(const QString& pattern) const {
        return xdotool({"search", "--onlyvisible", "--name", pattern});
    }
    // Keys typed at the window, which gets the focus first.
    void typeKeys(const QString& window, const QString& keys) const {
        xdotool({"windowfocus", "--sync", window});
        xdotool({"key", "--clearmodifiers", keys});
    }
    // Typed again every few seconds until the condition holds: a window just mapped may not take keys yet.
    bool typeKeysUntil(const QString& window, const QString& keys, const std::function<bool()>& condition,
                       int milliseconds = 30000) const {
        QDeadlineTimer deadline(milliseconds);
        do {
            typeKeys(window, keys);
            if (waitFor(condition, 3000))
                return true;
        } while (!deadline.hasExpired());
        return false;
    }
};
