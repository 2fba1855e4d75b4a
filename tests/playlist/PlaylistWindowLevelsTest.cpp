// The level heard from a shown playlist window, moved as an operator moves it (the fader dragged with the
// pointer, keys typed) on a real output over a real-time virtual device whose samples the test reads.
#include "PlaylistOnNullOutputFixture.h"

#include "common/VirtualDisplay.h"

#include "playlist/PlaylistWindowDisplay.h"
#include "ui/VolumeControlView.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

using namespace audiofixtures;

namespace {

constexpr const char* kDevice = "Virtual:PlaylistLevels";

class PlaylistWindowLevelsTest : public PlaylistOnNullOutputFixture {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return; // the run on the test's own display does the work
        setUpPlaylist(kDevice, {30.0, 30.0, 30.0}, false);
        clock.start();
        document.playlistItems().at(0)->setFadeInDuration(20.0);
        document.makeWindowControllers();
        controller = document.windowController();
        controller->window()->resize(700, 600);
        controller->showWindow();
        controller->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
        window = QString::number(controller->window()->winId());
    }
    static platform::VirtualAudioBackend& backend() {
        return platform::AudioSystem::shared().virtualBackend();
    }
    // The device takes what the wall clock says it has played by now, and the window has its events.
    void play() {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const auto due = static_cast<size_t>(clock.nsecsElapsed() * 48e-6);
        if (due > pumped + 256) {
            backend().pump(kDevice, uint32_t(due - pumped));
            pumped = due;
        }
    }
    void runFor(int milliseconds) {
        const QDeadlineTimer deadline(milliseconds);
        while (!deadline.hasExpired())
            play();
    }
    bool runUntil(const std::function<bool()>& condition, int milliseconds = 5000) {
        const QDeadlineTimer deadline(milliseconds);
        while (!condition() && !deadline.hasExpired())
            play();
        return condition();
    }
    // Frames the device has taken so far.
    size_t recorded() const {
        const auto captured = backend().capture(kDevice);
        return captured.empty() ? 0 : captured[0].size();
    }
    // xdotool run while the device plays on, for ten seconds at most.
    void xdotool(const QStringList& arguments) {
        QProcess tool;
        tool.start("xdotool", arguments);
        // waitForFinished also answers false for a process that has already ended.
        const QDeadlineTimer deadline(10000);
        while (tool.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            tool.waitForFinished(5);
            play();
        }
        EXPECT_EQ(tool.state(), QProcess::NotRunning) << "xdotool " << arguments.join(' ').toStdString();
        runFor(30);
    }
    // A key typed at the window.
    void key(const QString& name) {
        xdotool({"windowfocus", "--sync", window, "key", "--clearmodifiers", name});
    }
    // The fader dragged down from where it stands by this many pixels and let go, these keys typed at once
    // after.
    void dragFaderDown(int pixels, const QStringList& keys) {
        VolumeControlView* fader = controller->display()->fader();
        const QPoint from = fader->mapToGlobal(fader->rect().center());
        const QString x = QString::number(from.x());
        xdotool(QStringList{"mousemove", "--sync", x, QString::number(from.y()), "mousedown", "1",
                            "mousemove", x, QString::number(from.y() + pixels / 2), "mousemove", x,
                            QString::number(from.y() + pixels), "mouseup", "1", "key", "--delay", "0"} +
                keys);
    }
    // The largest rise from one 10 ms window of sound to the next over the frames from..to, in dB, by each
    // window's peak (four periods of the 440 Hz tone). A window that holds a pause's silence counts as
    // none: the clip after a pause is measured against the clip before it.
    double largestStepUp(size_t from, size_t to) const {
        const auto captured = backend().capture(kDevice);
        const std::vector<float>& left = captured[0];
        double largest = -99, previous = 0;
        for (size_t at = from; at + 480 <= std::min(to, left.size()); at += 480) {
            int zeros = 0, longest = 0;
            for (size_t i = at; i < at + 480; ++i) {
                zeros = left[i] == 0.0f ? zeros + 1 : 0;
                longest = std::max(longest, zeros);
            }
            if (longest >= 32)
                continue;
            const double level = maxAbs(left.data() + at, 480);
            if (previous > 0)
                largest = std::max(largest, decibels(level / previous));
            previous = level;
        }
        return largest;
    }

    QString window;
    QElapsedTimer clock;
    size_t pumped = 0;
};

} // namespace

// 2 s into a 20 s fade-in the fader is dragged down a few dB and Duck follows: the clip only goes down, in
// the second after, as it does when the operator pauses first, moves the fader, ducks and plays again.
TEST_F(PlaylistWindowLevelsTest, ADuckRightAfterAFaderMoveStartsFromTheLevelHeard) {
    if (!runsOnOwnDisplay())
        return;
    struct Route {
        const char* name;
        bool pauseFirst;
    };
    for (const Route route : {Route{"fader, duck", false}, Route{"pause, fader, duck, play", true}}) {
        SCOPED_TRACE(route.name);
        controller->display()->fader()->setCursorAtLevelInDB(0.0f);
        emit controller->display()->fader()->volumeDidChange();
        controller->playlistTableView()->setFocus();
        key("space");
        ASSERT_TRUE(runUntil([&] { return controller->playback()->isPlaying(); }));
        runFor(2000);
        const size_t moved = recorded();
        if (route.pauseFirst)
            key("p");
        dragFaderDown(30, route.pauseFirst ? QStringList{"d", "space"} : QStringList{"d"});
        const double faderDB = controller->display()->fader()->cursorPositionInDB() + 6.02;
        runFor(1200);
        const double step = largestStepUp(moved - 4800, recorded());
        std::printf("%s: fader at %.1f dB, largest step up in the second after %.2f dB\n", route.name,
                    faderDB, step);
        EXPECT_LT(faderDB, -1.0) << "the drag did not move the fader";
        // The fade-in still rises under the duck's fall: by less than 1 dB a block, 2 s into it.
        EXPECT_LT(step, 1.0);
        controller->playback()->stopAllWithoutFade();
        runFor(200);
    }
}
