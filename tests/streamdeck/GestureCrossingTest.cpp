// Outside events during the page editor's gestures that run their own event loop: every drag source (a
// key, the pages table, the actions list) and the pages' contextual menu, crossed with a keypad
// unplugged, a keypad plugged in, SIGTERM and SIGINT, at each moment of the gesture (a drag still over
// its source, and over its target once the target has taken it; the menu open). The gestures are real
// (xdotool on a display of the test's own) and the quits go through the platform's own shutdown path, as
// the program's do. Each child run prints what became of each crossing; the parent asks that every
// gesture ended, every child lived, and every quit ended with 0.
#include "ChildLanes.h"
#include "PageEditorTestSupport.h"
#include "VirtualDisplay.h"

#include "platform/ApplicationLifecycle.h"
#include "platform/DragScroller.h"
#include "platform/DragSession.h"
#include "platform/ShutdownWatcher.h"
#include "streamdeck/QTRStreamDeckActionsArrayController.h"
#include "streamdeck/QTRStreamDeckDeviceButtonView.h"
#include "streamdeck/QTRStreamDeckDeviceEditingView.h"
#include "streamdeck/QTRStreamDeckDeviceEditingViewController.h"
#include "streamdeck/QTRStreamDeckDeviceView.h"
#include "streamdeck/QTRStreamDeckDeviceViewController.h"
#include "streamdeck/QTRStreamDeckPageEditingViewController.h"

#include <QApplication>
#include <QDrag>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace streamdecktest;

namespace {

constexpr char kChildCells[] = "STREAMDECK_CROSSING_CELLS";
const QStringList kGestures{"key", "pages", "actions", "menu"};
QStringList momentsOf(const QString& gesture) {
    return gesture == "menu" ? QStringList{"open"} : QStringList{"source", "target"};
}

struct Cell {
    QString gesture, event, moment;
    QString name() const { return gesture + ' ' + event + ' ' + moment; }
    QStringList parts() const { return {gesture, event, moment}; }
    bool quits() const { return event == "sigterm" || event == "sigint"; }
};

class GestureCrossingChild : public PageEditorFixture, public platform::ApplicationDelegate {
protected:
    // The program's quit: the framework closes while the application's loop still runs.
    void applicationWillTerminate() override {
        if (controller)
            controller->close();
    }

    void setUpEditor() {
        QVariantMap play = actionDictionary("play"), stop = actionDictionary("stop");
        play.insert("displayName", "Play");
        stop.insert("displayName", "Stop");
        writeResource("Stream Deck/Available Actions.plist", QVariantList{play, stop});
        writePageFile(QTRStreamDeckDevice::Mini, "Small", QVariantList(6, play));
        makeController({deviceInfo(kMini, 0x63, "M1"), deviceInfo(kXL, 0x6C, "X1")});
        editor->showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor->window()));
    }

    QTRStreamDeckDeviceViewController* miniPicture() const {
        for (auto* picture : editor->deviceViewControllers())
            if (picture->device()->deviceType() == QTRStreamDeckDevice::Mini)
                return picture;
        return nullptr;
    }
    QList<QTRStreamDeckDeviceButtonView*> keys() const {
        return editor->pageEditingViewController()
            ->deviceEditingViewController()
            ->view()
            ->deviceButtonViews();
    }

    // The gesture's pane, its source and its target, in global points.
    bool prepare(const Cell& cell) {
        const bool editing = cell.gesture == "key" || cell.gesture == "actions";
        if (editing && !editor->pageBeingEdited())
            editor->editPage(pages->pageAtRow(0));
        if (!editing && editor->pageBeingEdited())
            editor->pageEditingViewController()->okButtonPushed();
        QTest::qWait(400); // the pane has come in
        QWidget* sourceWidget = nullptr;
        QRect sourceRect;
        if (cell.gesture == "key") {
            sourceWidget = keys().value(0);
            mTarget = keys().value(4);
        } else if (cell.gesture == "actions") {
            auto* pane = editor->pageEditingViewController();
            sourceWidget = pane->availableActionsTableView()->viewport();
            sourceRect =
                pane->availableActionsTableView()->visualRect(pane->actionsArrayController()->index(1, 0));
            mTarget = keys().value(2);
        } else {
            sourceWidget = editor->pagesTableView()->viewport();
            sourceRect = editor->pagesTableView()->visualRect(
                pages->index(0, QTRStreamDeckPagesArrayController::NameColumn));
            if (cell.gesture == "menu")
                mTarget = sourceWidget;
            else
                mTarget = miniPicture() ? miniPicture()->view() : nullptr;
        }
        if (!sourceWidget || !mTarget)
            return false;
        if (sourceRect.isNull())
            sourceRect = sourceWidget->rect();
        mFrom = sourceWidget->mapToGlobal(sourceRect.center());
        mTo = mTarget->mapToGlobal(mTarget->rect().center());
        return true;
    }

    bool targetTookTheDrag() const {
        if (auto* key = qobject_cast<QTRStreamDeckDeviceButtonView*>(mTarget.data()))
            return key->isSelected();
        if (auto* picture = qobject_cast<QTRStreamDeckDeviceView*>(mTarget.data()))
            return picture->isSelected();
        return false;
    }
    // The drag or the open menu of the gesture.
    QPointer<QObject> runningGesture(const Cell& cell) const {
        if (cell.gesture == "menu")
            return QApplication::activePopupWidget();
        // The application holds every drag, whose window may go while it runs.
        const auto drags = qApp->findChildren<QDrag*>(Qt::FindDirectChildrenOnly);
        return platform::DragSession::isRunning() && !drags.isEmpty() ? drags.last() : nullptr;
    }
    bool leftBehind() const {
        for (auto* picture : editor->window()->findChildren<QTRStreamDeckDeviceView*>())
            if (!picture->viewController())
                return true;
        return false;
    }
    bool scrolling() const {
        for (auto* scroller : editor->window()->findChildren<platform::DragScroller*>())
            if (scroller->isScrolling())
                return true;
        return false;
    }

    void inject(const Cell& cell) {
        if (cell.event == "unplug") {
            watcher->unplug(kMini);
        } else if (cell.event == "plug") {
            watcher->plug(deviceInfo(kClassic, 0x60, "C1"));
        } else {
            std::printf("quitting\n");
            std::fflush(stdout);
            ::kill(::getpid(), cell.event == "sigint" ? SIGINT : SIGTERM);
        }
    }
    // The keypads as they were before the cell, in their order: the Mini's picture first, so that its
    // unplug moves the other keypad's picture under the pointer.
    void restore(const Cell& cell) {
        if (cell.event == "unplug") {
            watcher->unplug(kXL);
            pump();
            watcher->plug(deviceInfo(kMini, 0x63, "M1"));
            pump();
            watcher->plug(deviceInfo(kXL, 0x6C, "X1"));
        } else if (cell.event == "plug") {
            watcher->unplug(kClassic);
        }
        pump();
    }

    static constexpr const char* kMini = "/dev/hidraw1";
    static constexpr const char* kXL = "/dev/hidraw2";
    static constexpr const char* kClassic = "/dev/hidraw3";
    QPointer<QWidget> mTarget;
    QPoint mFrom, mTo;
};

QStringList mouseAt(const QPoint& point, const char* pause = "0.1") {
    return {"mousemove", QString::number(point.x()), QString::number(point.y()), "sleep", pause};
}

// Each cell's gesture, driven from a timer of the application's loop, which the gestures' loops run too.
TEST_F(GestureCrossingChild, Run) {
    if (qEnvironmentVariableIsEmpty(kChildCells))
        GTEST_SKIP() << "run by GestureCrossings";
    platform::ShutdownWatcher::catchSignalsEarly();
    platform::ShutdownWatcher shutdown;
    platform::ApplicationLifecycle lifecycle;
    lifecycle.setDelegate(this);
    QObject::connect(&shutdown, &platform::ShutdownWatcher::shutdownRequested, &lifecycle,
                     [&lifecycle] { lifecycle.terminateForShutdown(); });
    setUpEditor();
    const QList<Cell> cells = ChildLanes::cellsFrom<Cell>(qEnvironmentVariable(kChildCells));

    enum class Phase { Start, Pressing, Held, Dropping, Between };
    Phase phase = Phase::Start;
    int current = 0;
    int attempts = 0;
    QProcess tool;
    QElapsedTimer since;
    QPointer<QObject> held;
    // A drag ends when its loop does; Qt may keep its object a while after.
    const auto stillHeld = [&] {
        auto* menu = qobject_cast<QWidget*>(held.data());
        return held && (menu ? menu->isVisible() : platform::DragSession::isRunning());
    };
    const auto run = [&](const QStringList& arguments) { tool.start("xdotool", arguments); };
    const auto report = [&](const QString& outcome) {
        std::printf("cell %s: %s\n", qPrintable(cells[current].name()), qPrintable(outcome));
        std::fflush(stdout);
    };
    const auto next = [&] {
        restore(cells[current]);
        ++current;
        attempts = 0;
        phase = Phase::Start;
        if (current == int(cells.size()))
            lifecycle.terminate();
    };
    QTimer ticker;
    ticker.setInterval(20);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (tool.state() != QProcess::NotRunning || current >= int(cells.size()))
            return;
        const Cell& cell = cells[current];
        switch (phase) {
        case Phase::Start: {
            if (!prepare(cell)) {
                report("no source or target");
                next();
                return;
            }
            // Pressed, moved out of the start distance, then held over the source or the target; or the
            // menu opened.
            QStringList gesture = mouseAt(mFrom, "0.2") + QStringList{"mousedown", "1", "sleep", "0.1"} +
                                  mouseAt(mFrom + QPoint(0, 4)) + mouseAt(mFrom + QPoint(2, 14), "0.2");
            if (cell.gesture == "menu")
                gesture = mouseAt(mFrom, "0.2") + QStringList{"click", "3", "sleep", "0.3"};
            if (cell.moment == "target")
                gesture +=
                    mouseAt((mFrom + mTo) / 2) + mouseAt(mTo, "0.2") + mouseAt(mTo + QPoint(1, 1), "0.2");
            run(gesture);
            since.start();
            phase = Phase::Pressing;
            return;
        }
        case Phase::Pressing:
            held = runningGesture(cell);
            if (held && (cell.moment != "target" || targetTookTheDrag())) {
                inject(cell);
                since.start();
                phase = Phase::Held;
            } else if (since.elapsed() > 8000) {
                // A press the window took as a click (it had only just come up) is tried again.
                run({"mouseup", "1"});
                if (!held && ++attempts < 3) {
                    phase = Phase::Start;
                    return;
                }
                report(held ? "the target never took the drag" : "the gesture never started");
                phase = Phase::Dropping;
            }
            return;
        case Phase::Held:
            // Held a moment after the event, then moved and let go over the target's place. A quit ends
            // the drag with the application's loop, and is waited for.
            if (since.elapsed() < (cell.quits() ? 8000 : 300))
                return;
            if (cell.quits())
                report("the quit did not come");
            if (cell.gesture == "menu") {
                run({"key", "Escape"});
                since.start();
                phase = Phase::Dropping;
                return;
            }
            run(mouseAt(mTo + QPoint(3, 3)) + mouseAt(mTo, "0.2") + QStringList{"mouseup", "1"});
            since.start();
            phase = Phase::Dropping;
            return;
        case Phase::Dropping:
            if (!stillHeld()) {
                pump();
                if (scrolling())
                    report("ended, but the pane still scrolls");
                else if (leftBehind())
                    report("ended, but a gone keypad's picture is left behind");
                else
                    report("ended");
                phase = Phase::Between;
            } else if (since.elapsed() > 8000) {
                report("the gesture did not end");
                phase = Phase::Between;
            }
            return;
        case Phase::Between:
            next();
            return;
        }
    });
    ticker.start();
    const int status = QApplication::exec();
    ticker.stop();
    // A quit ends the drag's loop with the application's: the button is let go for the next run.
    if (current < int(cells.size())) {
        QProcess release;
        release.start("xdotool", {"mouseup", "1"});
        release.waitForFinished(10000);
        pump();
        report(stillHeld() ? "quit, the gesture still there" : "quit");
    }
    std::printf("exit status %d\n", status);
    std::fflush(stdout);
    EXPECT_EQ(status, 0);
}

// The children of one run: the unplugs and plugs of every gesture in one, each quit in its own.
QList<QList<Cell>> childRuns() {
    QList<QList<Cell>> runs;
    for (const QString& gesture : kGestures) {
        const QStringList moments = momentsOf(gesture);
        QList<Cell> moves;
        for (const QString& event : {"unplug", "plug"})
            for (const QString& moment : moments)
                moves.append({gesture, event, moment});
        runs.append(moves);
        for (const QString& moment : moments)
            runs.append({{gesture, "sigterm", moment}});
        runs.append({{gesture, "sigint", moments.last()}});
    }
    return runs;
}

TEST(GestureCrossings, EveryGestureEndsAndTheProgramLivesThroughUnplugsPlugsAndQuits) {
    if (!qEnvironmentVariableIsEmpty(kChildCells))
        GTEST_SKIP();
    // How many times each child runs (a measurement asks for more).
    const int repeats = qMax(1, qEnvironmentVariableIntValue("STREAMDECK_CROSSING_REPEATS"));
    QList<ChildLanes::Run> queue;
    for (int repeat = 0; repeat < repeats; ++repeat)
        for (const QList<Cell>& cells : childRuns())
            queue.append(ChildLanes::runOf(cells));
    ChildLanes lanes;
    ASSERT_TRUE(lanes.run(queue, kChildCells, QStringLiteral("GestureCrossingChild.Run")));
    const auto& exitCodes = lanes.exitCodes;
    const auto& outcomes = lanes.outcomes;
    for (auto it = exitCodes.cbegin(); it != exitCodes.cend(); ++it) {
        QStringList codes;
        for (int code : it.value())
            codes.append(QString::number(code));
        std::printf("%-22s exit %s; %s\n", qPrintable(it.key()), qPrintable(codes.join(' ')),
                    qPrintable(outcomes[it.key()].first()));
        for (int code : it.value())
            EXPECT_EQ(code, 0) << it.key().toStdString();
        for (const QString& outcome : outcomes[it.key()])
            EXPECT_TRUE(outcome == "ended" || outcome == "quit")
                << it.key().toStdString() << ": " << outcome.toStdString();
    }
}

} // namespace
