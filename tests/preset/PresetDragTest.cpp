// A button dragged with the real mouse and keyboard, on an X server of the test's own: the keys held at
// the drop decide between a copy and a move. Offscreen windows cannot drag, so the grid runs in a child
// process of this test binary on that server, and xdotool moves the pointer.
#include "FakeOutput.h"
#include "TestHome.h"

#include "clips/SoundClip.h"
#include "core/UserDefaults.h"
#include "preset/PresetDocument.h"
#include "preset/PresetMatrix.h"
#include "preset/PresetWindowController.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

const char* const KeysAtDrop = "OMBREL_PRESET_DRAG_KEYS";

bool waitUntil(const std::function<bool()>& condition, int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

QString xdotoolPoint(const QPoint& point) {
    return QStringLiteral("%1 %2").arg(point.x()).arg(point.y());
}

} // namespace

// The child: one preset window with a clip on button 0, dragged by xdotool onto button 10.
TEST(PresetRealDrag, Child) {
    if (!qEnvironmentVariableIsSet(KeysAtDrop))
        GTEST_SKIP() << "started by ShiftMovesTheButtonWhateverElseIsHeld";
    TestHome home;
    UserDefaults::installShared();
    FakeOutput output{"A"};
    PresetWindowController::setOutputListProvider([] {
        return QList<PresetWindowController::OutputChoice>{{"A", "Desk", true}};
    });
    PresetWindowController::setOutputLookup(
        [&](const QString&) -> PlaylistPlaybackOutput* { return &output; });
    auto document = std::make_unique<PresetDocument>();
    auto clip = std::make_shared<SoundClip>();
    clip->setMediaFilePath("/media/Intro.wav");
    clip->setTitle("Intro");
    clip->setValidationStatus(SoundClip::Valid);
    document->setClip(clip, 0, 0);
    auto* controller = new PresetWindowController(document.get());
    document->addWindowController(controller);
    controller->loadWindow();
    output.listener = &controller->player();
    QWidget* window = controller->window();
    window->move(0, 0);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    PresetMatrix* matrix = controller->matrixAtIndex(0);
    ASSERT_TRUE(waitUntil([&] { return matrix->isVisible(); }, 10000));
    window->activateWindow();
    QTest::qWait(300);

    const QPoint from = matrix->mapToGlobal(PresetMatrix::cellRect(0).center());
    const QPoint to = matrix->mapToGlobal(PresetMatrix::cellRect(10).center());
    const QString keys = qEnvironmentVariable(KeysAtDrop);
    // Ctrl picks the button up; the keys of the case are held from half way until the drop.
    QString script = "mousemove " + xdotoolPoint(from) +
                     " sleep 0.3 keydown ctrl sleep 0.2 mousedown 1 sleep 0.2 " + "mousemove " +
                     xdotoolPoint(from + QPoint(12, 0)) + " sleep 0.3 mousemove " +
                     xdotoolPoint((from + to) / 2) + " sleep 0.3 ";
    if (keys.contains("shift"))
        script += "keydown shift sleep 0.2 ";
    if (!keys.contains("ctrl"))
        script += "keyup ctrl sleep 0.2 ";
    script += "mousemove " + xdotoolPoint(to) + " sleep 0.3 mousemove " + xdotoolPoint(to + QPoint(2, 1)) +
              " sleep 0.3 mouseup 1 sleep 0.2 keyup shift keyup ctrl";
    QProcess xdotool;
    xdotool.start("xdotool", QProcess::splitCommand(script));
    ASSERT_TRUE(xdotool.waitForStarted(10000));
    ASSERT_TRUE(waitUntil([&] { return xdotool.state() == QProcess::NotRunning; }, 60000));
    ASSERT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().toStdString();
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto placed = document->clipAt(10, 0);
            return placed && placed->title() == "Intro";
        },
        10000))
        << "the drop placed nothing";
    QTest::qWait(200);
    const bool moved = document->clipAt(0, 0)->validationStatus() == SoundClip::NoFileValidated;
    std::printf("%s\n", moved ? "moved" : "copied");
    delete window;
    PresetWindowController::setOutputListProvider({});
    PresetWindowController::setOutputLookup({});
}

TEST(PresetRealDrag, ShiftMovesTheButtonWhateverElseIsHeld) {
    if (qEnvironmentVariableIsSet(KeysAtDrop))
        GTEST_SKIP();
    QProcess server;
    server.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"});
    ASSERT_TRUE(server.waitForStarted(30000)) << "Xvfb is needed";
    ASSERT_TRUE(waitUntil([&] { return server.canReadLine() || server.waitForReadyRead(50); }, 30000));
    const QString display = ":" + QString::fromLatin1(server.readLine()).trimmed();

    const struct {
        const char* keys; // held at the drop
        const char* outcome;
    } cases[] = {
        {"ctrl", "copied"},
        {"ctrl+shift", "moved"},
        {"shift", "moved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("DISPLAY", display);
        environment.insert(KeysAtDrop, c.keys);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=PresetRealDrag.Child"});
        ASSERT_TRUE(child.waitForStarted(30000));
        ASSERT_TRUE(child.waitForFinished(120000));
        const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString() << child.readAllStandardError().toStdString();
        EXPECT_TRUE(output.contains(QString("\n%1\n").arg(c.outcome))) << output.toStdString();
    }
    server.terminate();
    server.waitForFinished(10000);
}
