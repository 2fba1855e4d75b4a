// The program itself, started in a test's home folder, and waits on what it does with generous deadlines.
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

struct RunningProgram {
    QProcess process;
    QProcessEnvironment environment = defaultEnvironment();

    static QProcessEnvironment defaultEnvironment() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("VELMORIA_AUDIO_NO_ALSA", "1");
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        return environment;
    }
    ~RunningProgram() {
        if (isRunning()) {
            process.kill();
            process.waitForFinished();
        }
    }
    bool start(const QStringList& arguments = {}) {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(OMBREL_PROGRAM_PATH, arguments);
        return process.waitForStarted(30000);
    }
    bool isRunning() const { return process.state() == QProcess::Running; }
    // SIGTERM, then the exit code; -1 when it did not end or crashed.
    int terminate() {
        if (isRunning())
            process.terminate();
        return waitForExit();
    }
    int waitForExit() {
        if (!process.waitForFinished(60000) && isRunning()) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
};
