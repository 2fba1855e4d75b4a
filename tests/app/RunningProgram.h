// The program itself, started in a test's home folder, and waits on what it does with generous deadlines.
#pragma once

#include "VirtualDisplay.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QThread>

#include <functional>

struct RunningProgram {
    QProcess process;
    QProcessEnvironment environment = defaultEnvironment();
    // A command that runs the program (unshare and its options), when it is not started itself.
    QStringList wrapper;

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
        // Another build of the program (a sanitizer's) can stand in for this build's.
        const QString path = qEnvironmentVariable("OMBREL_TEST_PROGRAM", OMBREL_PROGRAM_PATH);
        if (wrapper.isEmpty())
            process.start(path, arguments);
        else
            process.start(wrapper.first(), wrapper.mid(1) + QStringList{path} + arguments);
        return process.waitForStarted(30000);
    }
    void useDisplay(const VirtualDisplay& display) {
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("DISPLAY", display.name);
    }
    // Whether it has ended; waits a moment, which also lets QProcess notice the end.
    bool hasExited() { return process.state() == QProcess::NotRunning || process.waitForFinished(20); }
    // Polls the condition while the program runs, until it holds or the deadline passes: a program that
    // ended early is seen at once instead of after the whole wait.
    bool waitWhileRunning(const std::function<bool()>& condition, int milliseconds) {
        const QDeadlineTimer deadline(milliseconds);
        while (!condition()) {
            if (deadline.hasExpired() || hasExited())
                return condition();
            QThread::msleep(20);
        }
        return true;
    }
    // How it ended, for a failure's message.
    QString endState() {
        if (!hasExited())
            return QStringLiteral("still running");
        return process.exitStatus() == QProcess::CrashExit
                   ? QStringLiteral("crashed (signal or abort)")
                   : QStringLiteral("exited with code %1").arg(process.exitCode());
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
