// A button dragged with the real mouse and keyboard, on an X server of the test's own: the keys held at
// the drop decide between a copy and a move. Offscreen windows cannot drag, so the grid runs in a child
// process of this test binary on that server, and xdotool moves the pointer.
#include "FakeOutput.h"
#include "TestHome.h"

#include "clips/SoundClip.h"
#include "core/UserDefaults.h"
#include "platform/ScreenPlacement.h"
#include "preset/PresetDocument.h"
#include "preset/PresetMatrix.h"
#include "preset/PresetWindowController.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <functional>

#include <gtest/gtest.h>

namespace {

const char* const KeysAtDrop = "OMBREL_PRESET_DRAG_KEYS";
const char* const EdgeChild = "OMBREL_PRESET_DRAG_EDGE";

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

// One preset window with a clip on button 0, on the child's display.
struct PresetOnDisplay {
    PresetOnDisplay() {
        UserDefaults::installShared();
        PresetWindowController::setOutputListProvider([] {
            return QList<PresetWindowController::OutputChoice>{{"A", "Desk", true}};
        });
        PresetWindowController::setOutputLookup(
            [this](const QString&) -> PlaylistPlaybackOutput* { return &output; });
        auto clip = std::make_shared<SoundClip>();
        clip->setMediaFilePath("/media/Intro.wav");
        clip->setTitle("Intro");
        clip->setValidationStatus(SoundClip::Valid);
        document->setClip(clip, 0, 0);
        controller = new PresetWindowController(document.get());
        document->addWindowController(controller);
        controller->loadWindow();
        output.listener = &controller->player();
        window = controller->window();
        matrix = controller->matrixAtIndex(0);
    }
    ~PresetOnDisplay() {
        delete window;
        PresetWindowController::setOutputListProvider({});
        PresetWindowController::setOutputLookup({});
    }
    bool show() {
        window->move(0, 0);
        window->show();
        if (!QTest::qWaitForWindowExposed(window) || !waitUntil([&] { return matrix->isVisible(); }, 10000))
            return false;
        window->activateWindow();
        QTest::qWait(300);
        return true;
    }
    // The button holding the clip dragged from button 0, or -1.
    int placedAt() const {
        for (int button = 1; button < PresetMatrix::rows * PresetMatrix::columns; ++button)
            if (const auto placed = document->clipAt(button, 0); placed && placed->title() == "Intro")
                return button;
        return -1;
    }

    TestHome home;
    FakeOutput output{"A"};
    std::unique_ptr<PresetDocument> document = std::make_unique<PresetDocument>();
    PresetWindowController* controller = nullptr;
    QWidget* window = nullptr;
    PresetMatrix* matrix = nullptr;
};

bool runXdotool(const QString& script) {
    QProcess xdotool;
    xdotool.start("xdotool", QProcess::splitCommand(script));
    return xdotool.waitForStarted(10000) &&
           waitUntil([&] { return xdotool.state() == QProcess::NotRunning; }, 60000) &&
           xdotool.exitCode() == 0;
}

// Starts a child of this binary on the display, with its environment added; its output, or why it failed.
bool runChild(const QString& display, const QString& test, const QStringList& environment, QString* output) {
    QProcess child;
    QProcessEnvironment childEnvironment = QProcessEnvironment::systemEnvironment();
    childEnvironment.insert("QT_QPA_PLATFORM", "xcb");
    childEnvironment.insert("DISPLAY", display);
    for (const QString& variable : environment)
        childEnvironment.insert(variable.section('=', 0, 0), variable.section('=', 1));
    child.setProcessEnvironment(childEnvironment);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + test});
    if (!child.waitForStarted(30000) || !child.waitForFinished(120000))
        return false;
    *output = QString::fromLocal8Bit(child.readAllStandardOutput() + child.readAllStandardError());
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

// An X server of the test's own, at the size given.
struct OwnDisplay {
    explicit OwnDisplay(const QString& size) {
        server.start("Xvfb",
                     {"-displayfd", "1", "-screen", "0", size + "x24", "-nolisten", "tcp", "-noreset"});
        if (server.waitForStarted(30000) &&
            waitUntil([&] { return server.canReadLine() || server.waitForReadyRead(50); }, 30000))
            name = ":" + QString::fromLatin1(server.readLine()).trimmed();
    }
    ~OwnDisplay() {
        server.terminate();
        server.waitForFinished(10000);
    }
    QProcess server;
    QString name;
};

} // namespace

// The child: one preset window with a clip on button 0, dragged by xdotool onto button 10.
TEST(PresetRealDrag, Child) {
    if (!qEnvironmentVariableIsSet(KeysAtDrop))
        GTEST_SKIP() << "started by ShiftMovesTheButtonWhateverElseIsHeld";
    PresetOnDisplay preset;
    ASSERT_TRUE(preset.show());
    PresetDocument* document = preset.document.get();
    PresetMatrix* matrix = preset.matrix;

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
    ASSERT_TRUE(runXdotool(script));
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
}
TEST(PresetRealDrag, ShiftMovesTheButtonWhateverElseIsHeld) {
    if (qEnvironmentVariableIsSet(KeysAtDrop) || qEnvironmentVariableIsSet(EdgeChild))
        GTEST_SKIP();
    OwnDisplay display("1600x1000");
    ASSERT_FALSE(display.name.isEmpty()) << "Xvfb is needed";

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
        QString output;
        EXPECT_TRUE(
            runChild(display.name, "PresetRealDrag.Child", {QString(KeysAtDrop) + '=' + c.keys}, &output))
            << output.toStdString();
        EXPECT_TRUE(output.contains(QString("\n%1\n").arg(c.outcome))) << output.toStdString();
    }
}

// The child: at twice the size on 1024 x 768 the window fits the screen and its grid scrolls; button 0 held
// with Ctrl at the contents' bottom right corner until they have scrolled to their end, and let go over the
// last button.
TEST(PresetRealDrag, EdgeChild) {
    if (!qEnvironmentVariableIsSet(EdgeChild))
        GTEST_SKIP() << "started by AButtonHeldAtTheEdgeScrollsTheGridAndLandsWhereThePointerIs";
    platform::ScreenPlacement::fitEveryWindowAsItOpens();
    PresetOnDisplay preset;
    ASSERT_TRUE(preset.show());
    // xdotool's pointer is in the display's pixels.
    const double scale = preset.window->devicePixelRatioF();
    const auto pixels = [scale](const QPoint& point) {
        return xdotoolPoint((QPointF(point) * scale).toPoint());
    };
    auto* area = preset.window->findChild<QScrollArea*>("contentScrollView");
    ASSERT_NE(area, nullptr);
    QScrollBar* down = area->verticalScrollBar();
    QScrollBar* across = area->horizontalScrollBar();
    ASSERT_GT(down->maximum(), 0) << "the grid fits the window";
    ASSERT_GT(across->maximum(), 0) << "the grid fits the window";
    // Where the pointer is, and how far the contents have scrolled, when the drop reaches the grid.
    struct DropWatch : QObject {
        PresetMatrix* matrix = nullptr;
        int pointedAt = -1;
        QPoint scrolled{-1, -1};
        std::function<QPoint()> scroll;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Drop) {
                pointedAt = PresetMatrix::cellIndexAt(matrix->mapFromGlobal(QCursor::pos()));
                scrolled = scroll();
            }
            return false;
        }
    } watch;
    watch.matrix = preset.matrix;
    watch.scroll = [&] { return QPoint(across->value(), down->value()); };
    preset.matrix->installEventFilter(&watch);

    // One script: the drag's own loop runs until the button is let go.
    QWidget* viewport = area->viewport();
    const QPoint from = preset.matrix->mapToGlobal(PresetMatrix::cellRect(0).center());
    const QPoint corner = viewport->mapToGlobal(viewport->rect().bottomRight() - QPoint(3, 3));
    // The last button, where it is to show once the contents have scrolled to their end.
    const QPoint last = viewport->mapToGlobal(
        preset.matrix->mapTo(
            area->widget(), PresetMatrix::cellRect(PresetMatrix::rows * PresetMatrix::columns - 1).center()) -
        QPoint(across->maximum(), down->maximum()));
    ASSERT_TRUE(runXdotool("mousemove " + pixels(from) +
                           " sleep 0.3 keydown ctrl sleep 0.2 mousedown 1 sleep 0.2 " + "mousemove " +
                           pixels(from + QPoint(12, 0)) + " sleep 0.3 mousemove " +
                           pixels(corner - QPoint(10, 10)) + " sleep 0.2 mousemove " + pixels(corner) +
                           " sleep 4 mousemove " + pixels(last) + " sleep 0.3 mousemove " +
                           pixels(last + QPoint(2, 1)) + " sleep 0.3 mouseup 1 sleep 0.2 keyup ctrl"));
    ASSERT_TRUE(waitUntil([&] { return preset.placedAt() >= 0; }, 10000)) << "the drop placed nothing";
    EXPECT_EQ(watch.scrolled, QPoint(across->maximum(), down->maximum())) << "scrolled to the contents' end";
    EXPECT_EQ(preset.placedAt(), watch.pointedAt) << "it landed where the pointer was";
    EXPECT_EQ(preset.placedAt(), PresetMatrix::rows * PresetMatrix::columns - 1) << "the grid's last button";
    std::printf("landed on button %d, scrolled %d of %d across, %d of %d down\n", preset.placedAt(),
                across->value(), across->maximum(), down->value(), down->maximum());
}

TEST(PresetRealDrag, AButtonHeldAtTheEdgeScrollsTheGridAndLandsWhereThePointerIs) {
    if (qEnvironmentVariableIsSet(KeysAtDrop) || qEnvironmentVariableIsSet(EdgeChild))
        GTEST_SKIP();
    OwnDisplay display("1024x768");
    ASSERT_FALSE(display.name.isEmpty()) << "Xvfb is needed";
    QString output;
    EXPECT_TRUE(runChild(display.name, "PresetRealDrag.EdgeChild",
                         {QString(EdgeChild) + "=1", "QT_SCALE_FACTOR=2"}, &output))
        << output.toStdString();
    for (const QString& line : output.split('\n'))
        if (line.startsWith("landed on"))
            std::printf("%s\n", qPrintable(line));
}
