// An X server of a test's own, on a display it picks, with xdotool to find windows and drive the mouse and
// keys on it; and a poll with a deadline. For tests that need what the offscreen platform does not do.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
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
    // The least size asked for. One side is drawn at random above it (the width unless told), so that a
    // client that reached another server on that number (one in another folder's socket namespace) is
    // told apart. Drawn from 1280 up, the width is never below what a window of the program needs.
    QSize least{1280, 800};
    bool drawHeight = false;
    // A screen of exactly the least size, for a test of what fits on a screen of that size.
    bool exactSize = false;
    int width = 1280;
    int height = 800;

    // A server of its own on a free display, which already answers a client; tried afresh a few times
    // when one does not come up.
    bool start() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (startOnce())
                return true;
            const QByteArray said = server.readAllStandardError().trimmed();
            stop();
            std::fprintf(stderr, "Xvfb did not come up (attempt %d): %s\n", attempt + 1,
                         said.right(300).constData());
            QThread::msleep(200 * (attempt + 1));
        }
        return false;
    }
    bool startOnce() {
        // A display number of its own, far from the low ones other servers (and other test runs, whose
        // servers come and go) take: a number that was another server's moments ago could be reached by
        // this test's program. Its size is its own too (see least).
        width = least.width();
        height = least.height();
        if (!exactSize)
            (drawHeight ? height : width) += int(QRandomGenerator::global()->bounded(200));
        name = ":" + QString::number(unusedDisplayNumber());
        // -noreset: the server would start over each time its last client leaves (the probe below, a
        // program between two launches), and a client connecting at that moment is turned away.
        server.start("Xvfb", {name, "-screen", "0", QStringLiteral("%1x%2x24").arg(width).arg(height),
                              "-nolisten", "tcp", "-noreset"});
        if (!server.waitForStarted(30000))
            return false;
        // Connected to as the program will: a client's request answered.
        return waitFor([this] { return server.state() != QProcess::Running || isOwnServer(); }) &&
               server.state() == QProcess::Running && isOwnServer();
    }
    // A number that no server uses now, by its lock file or its sockets (abstract ones included).
    static int unusedDisplayNumber() {
        QFile sockets("/proc/net/unix");
        const QByteArray listed = sockets.open(QIODevice::ReadOnly) ? sockets.readAll() : QByteArray();
        for (;;) {
            const int number = 1000 + int(QRandomGenerator::global()->bounded(50000));
            const QByteArray socket = "/tmp/.X11-unix/X" + QByteArray::number(number);
            if (!QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)) &&
                !listed.contains(socket + '\n') && !listed.contains(socket + ' '))
                return number;
        }
    }
    // Whether a client on the display reaches this server.
    bool isOwnServer() const {
        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", name);
        probe.setProcessEnvironment(environment);
        probe.start("xdotool", {"getdisplaygeometry"});
        probe.waitForFinished(10000);
        return probe.readAllStandardOutput().trimmed() ==
               QStringLiteral("%1 %2").arg(width).arg(height).toLatin1();
    }
    void stop() {
        if (server.state() == QProcess::NotRunning)
            return;
        server.terminate();
        if (!server.waitForFinished(10000)) {
            server.kill();
            server.waitForFinished();
        }
    }
    ~VirtualDisplay() { stop(); }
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
    // The window's rectangle in the display's pixels, as the server holds it.
    QRect geometryOf(const QString& window) const {
        QRect rect;
        for (const QString& line : xdotool({"getwindowgeometry", "--shell", window})) {
            const int value = line.section('=', 1).toInt();
            if (line.startsWith("X="))
                rect.moveLeft(value);
            else if (line.startsWith("Y="))
                rect.moveTop(value);
            else if (line.startsWith("WIDTH="))
                rect.setWidth(value);
            else if (line.startsWith("HEIGHT="))
                rect.setHeight(value);
        }
        return rect;
    }
    // Whether the window is a dialog (an alert, a sheet, a panel) by the type its program gave it.
    bool isDialog(const QString& window) const {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", name);
        tool.setProcessEnvironment(environment);
        tool.start("xprop", {"-id", window, "_NET_WM_WINDOW_TYPE"});
        tool.waitForFinished(30000);
        return tool.readAllStandardOutput().contains("_NET_WM_WINDOW_TYPE_DIALOG");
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

// For what the offscreen platform does not do (drags, menus under a real pointer): the test of this binary
// run again on a display of its own, where the platform is "xcb". Answers the run's exit code, -1 when it
// did not end normally. A screen of a least size (its width then exact, its height drawn above it, or
// both exact) and variables ("NAME=value") for the run may be given.
inline int runTestOnOwnDisplay(const QString& testName, const QSize& least = {},
                               const QStringList& variables = {}, bool exactSize = false) {
    VirtualDisplay display;
    if (least.isValid()) {
        display.least = least;
        display.drawHeight = true;
        display.exactSize = exactSize;
    }
    if (!display.start())
        return -1;
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("DISPLAY", display.name);
    for (const QString& variable : variables)
        environment.insert(variable.section('=', 0, 0), variable.section('=', 1));
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + testName});
    if (!run.waitForFinished(240000) || run.exitStatus() != QProcess::NormalExit)
        return -1;
    return run.exitCode();
}
// Whether this run of the current test is the one on its own display; the offscreen run starts that one
// and takes its verdict. A test begins with: if (!runsOnOwnDisplay()) return;
inline bool runsOnOwnDisplay() {
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return true;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    EXPECT_EQ(runTestOnOwnDisplay(QString::fromLatin1(test->test_suite_name()) + '.' + test->name()), 0)
        << "the run on the display failed";
    return false;
}

// xdotool on this process's display: the pointer moved to a global point, then the arguments that follow.
inline bool pointerAt(const QPoint& global, const QStringList& then = {}) {
    QProcess tool;
    // No --sync: it waits for a motion, and there is none when the pointer is already there. The server
    // keeps the motion and what follows in order anyway.
    tool.start("xdotool", QStringList{"mousemove", QString::number(global.x()), QString::number(global.y()),
                                      "sleep", "0.1"} +
                              then);
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}
inline bool clickAt(const QPoint& global) {
    return pointerAt(global, {"click", "1"});
}
