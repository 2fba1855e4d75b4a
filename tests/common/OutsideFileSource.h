// Another program's window that drags a file out when pressed, as a file manager does: the test binary run
// again on the same display, its window at the screen's bottom right. A test binary that uses it has one
// test that calls runOutsideFileSourceChild() first thing (the child's run), named to start() here.
#pragma once

#include "VirtualDisplay.h"

#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QUrl>

#include <cstdio>

inline constexpr char kOutsideFileVariable[] = "OMBREL_OUTSIDE_FILE_SOURCE";

// In the child: shows the window and drags the file out of it until the parent ends the child. Answers
// false when this run is not the child's.
inline bool runOutsideFileSourceChild() {
    if (!qEnvironmentVariableIsSet(kOutsideFileVariable))
        return false;
    struct Source : QLabel {
        QPoint pressed;
        void mousePressEvent(QMouseEvent* event) override { pressed = event->position().toPoint(); }
        void mouseMoveEvent(QMouseEvent* event) override {
            if (!(event->buttons() & Qt::LeftButton) ||
                (event->position().toPoint() - pressed).manhattanLength() < QApplication::startDragDistance())
                return;
            auto* drag = new QDrag(this);
            auto* data = new QMimeData;
            data->setUrls({QUrl::fromLocalFile(text())});
            drag->setMimeData(data);
            drag->exec(Qt::CopyAction);
        }
    } source;
    source.setText(qEnvironmentVariable(kOutsideFileVariable));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    source.resize(200, 80);
    source.move(screen.right() - 220, screen.bottom() - 100);
    source.show();
    if (!QTest::qWaitForWindowExposed(&source))
        return true;
    const QPoint at = source.mapToGlobal(source.rect().center()) * source.devicePixelRatioF();
    std::printf("source at %d %d\n", at.x(), at.y());
    std::fflush(stdout);
    QTest::qWait(600000);
    return true;
}

// In the parent: the child on the display, and where to press on it (in the display's pixels).
struct OutsideFileSource {
    QProcess process;
    QPoint at;

    bool start(const QString& displayName, const QString& file, const QString& childTest) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("DISPLAY", displayName);
        environment.insert(kOutsideFileVariable, file);
        process.setProcessEnvironment(environment);
        process.start(QCoreApplication::applicationFilePath(),
                      {"--gtest_filter=" + childTest, "--gtest_color=no"});
        QByteArray said;
        return waitFor(
            [&] {
                process.waitForReadyRead(20);
                said += process.readAllStandardOutput();
                const int begin = said.indexOf("source at ");
                const int end = said.indexOf('\n', begin);
                if (begin < 0 || end < 0)
                    return false;
                const QList<QByteArray> numbers = said.mid(begin + 10, end - begin - 10).trimmed().split(' ');
                at = QPoint(numbers.value(0).toInt(), numbers.value(1).toInt());
                return true;
            },
            60000);
    }
    ~OutsideFileSource() {
        process.kill();
        process.waitForFinished();
    }
    // Pressed on the window and moved out of the start distance: the file's drag has begun.
    QStringList pickUp() const {
        const auto move = [](const QPoint& point) {
            return QStringList{"mousemove", QString::number(point.x()), QString::number(point.y()), "sleep",
                               "0.15"};
        };
        return move(at) + QStringList{"sleep", "0.1", "mousedown", "1", "sleep", "0.2"} +
               move(at + QPoint(0, 6)) + move(at + QPoint(-20, 16));
    }
};
