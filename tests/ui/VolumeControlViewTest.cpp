#include "WidgetEvents.h"

#include "ui/VolumeControlView.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace widgetevents;

namespace {

constexpr float SixDecibelRatio = 1.99526f;

struct View {
    View(int width = 40, int height = 200) {
        view.resize(width, height);
        view.setInterfaceStyle(0);
    }
    // Pointer at a bottom-up y.
    QPointF at(double y) const { return {view.width() / 2.0, view.height() - y}; }
    VolumeControlView view;
};

} // namespace

TEST(VolumeControlViewTest, LayoutOfBothStyles) {
    const auto style0 = VolumeControlView::layoutForInterfaceStyle(0, 40, 200);
    EXPECT_DOUBLE_EQ(style0.vuMeterWidth, 12);
    EXPECT_DOUBLE_EQ(style0.vuMeterOriginY, 14);
    EXPECT_DOUBLE_EQ(style0.vuMeterHeight, 172);
    EXPECT_DOUBLE_EQ(style0.vuMeterMaxOriginY, 186);
    EXPECT_DOUBLE_EQ(style0.leftVuMeterOriginX, 4.5);
    EXPECT_DOUBLE_EQ(style0.rightVuMeterOriginX, 23.5) << "22.5 rounds away from zero";
    EXPECT_DOUBLE_EQ(style0.cursorWidth, 20);
    EXPECT_DOUBLE_EQ(style0.cursorOriginX, 9.5);
    EXPECT_DOUBLE_EQ(style0.cursorHeight, 26.6);

    const auto style1 = VolumeControlView::layoutForInterfaceStyle(1, 101, 300);
    EXPECT_DOUBLE_EQ(style1.vuMeterWidth, 10.1);
    EXPECT_DOUBLE_EQ(style1.vuMeterOriginY, 15);
    EXPECT_DOUBLE_EQ(style1.vuMeterHeight, 270);
    EXPECT_DOUBLE_EQ(style1.leftVuMeterOriginX, 101 * 7.5 / 100);
    EXPECT_DOUBLE_EQ(style1.rightVuMeterOriginX, 25.25);
    EXPECT_DOUBLE_EQ(style1.cursorOriginX, 78.78);
    EXPECT_DOUBLE_EQ(style1.cursorHeight, 30);
    EXPECT_EQ(style1.guideLineOriginX, 85u) << "85.85 truncated";
    EXPECT_DOUBLE_EQ(style1.guideLineWidth, 6.06);

    // A style other than 0 and 1 keeps the previous geometry.
    View v;
    v.view.setInterfaceStyle(1);
    const double cursorX = v.view.layout().cursorOriginX;
    v.view.setInterfaceStyle(7);
    EXPECT_DOUBLE_EQ(v.view.layout().cursorOriginX, cursorX);
}

TEST(VolumeControlViewTest, FreshViewAndLevelSetters) {
    View v;
    EXPECT_FLOAT_EQ(v.view.leftVuMeterValueInDB(), -99);
    EXPECT_FLOAT_EQ(v.view.rightVuMeterValueInDB(), -99);
    EXPECT_FLOAT_EQ(v.view.cursorPositionInDB(), 0);
    EXPECT_FLOAT_EQ(v.view.cursorPositionAmplitudeRatio(), 1);
    EXPECT_FLOAT_EQ(v.view.maxSliderValue(), 2);
    EXPECT_TRUE(v.view.hidesDBInfo());
    EXPECT_DOUBLE_EQ(v.view.yForDecibels(0), 0.84 * 172 + 14);

    v.view.setLeftVuMeterValueInAmplitudeRatio(0);
    EXPECT_FLOAT_EQ(v.view.leftVuMeterValueInDB(), -99);
    v.view.setRightVuMeterValueInAmplitudeRatio(0.5f);
    EXPECT_NEAR(v.view.rightVuMeterValueInDB(), -6.0206, 1e-3);

    struct Case {
        float decibels;
        float storedDB;
        float storedRatio;
    };
    for (const Case& c :
         {Case{10, 6, SixDecibelRatio}, Case{-120, -99, 0}, Case{-6, -6, 0.501187f}, Case{0, 0, 1}}) {
        v.view.setCursorAtLevelInDB(c.decibels);
        EXPECT_NEAR(v.view.cursorPositionInDB(), c.storedDB, 1e-4) << c.decibels;
        EXPECT_NEAR(v.view.cursorPositionAmplitudeRatio(), c.storedRatio, 1e-4) << c.decibels;
    }
    struct RatioCase {
        float ratio;
        float storedDB;
        float storedRatio;
    };
    for (const RatioCase& c : {RatioCase{0.5f, -6.0206f, 0.5f}, RatioCase{3, 6, SixDecibelRatio},
                               RatioCase{0, -99, 0}, RatioCase{1e-6f, -120, 1e-6f}}) {
        v.view.setCursorAtLevelInAmplitudeRatio(c.ratio);
        EXPECT_NEAR(v.view.cursorPositionInDB(), c.storedDB, 1e-3) << c.ratio;
        EXPECT_NEAR(v.view.cursorPositionAmplitudeRatio(), c.storedRatio, 1e-4) << c.ratio;
    }
}

TEST(VolumeControlViewTest, DraggingTheFader) {
    View v;
    QSignalSpy changes(&v.view, &VolumeControlView::volumeDidChange);
    const auto& layout = v.view.layout();

    // A press alone moves nothing; the release sets the fader from where it happens.
    mouse(&v.view, QEvent::MouseButtonPress, v.at(100));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_TRUE(v.view.hidesDBInfo());
    mouse(&v.view, QEvent::MouseButtonRelease, v.at(layout.vuMeterOriginY + 0.84 * layout.vuMeterHeight - 4));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_NEAR(v.view.cursorPositionInDB(), 0, 0.01) << "the cursor centre lands 4 points above the pointer";
    EXPECT_FALSE(v.view.hidesDBInfo()) << "the label stays until the pointer enters or leaves";

    mouse(&v.view, QEvent::MouseButtonPress, v.at(100));
    mouse(&v.view, QEvent::MouseMove, v.at(v.view.height() + 50));
    EXPECT_FLOAT_EQ(v.view.cursorPositionInDB(), 6);
    EXPECT_NEAR(v.view.cursorPositionAmplitudeRatio(), SixDecibelRatio, 1e-4);
    mouse(&v.view, QEvent::MouseMove, v.at(layout.vuMeterOriginY - 4));
    EXPECT_FLOAT_EQ(v.view.cursorPositionInDB(), -99);
    EXPECT_FLOAT_EQ(v.view.cursorPositionAmplitudeRatio(), 0);
    mouse(&v.view, QEvent::MouseMove, v.at(-30));
    EXPECT_FLOAT_EQ(v.view.cursorPositionInDB(), -99);
    // Alt (Option) at the release puts it back to unity.
    changes.clear();
    mouse(&v.view, QEvent::MouseButtonRelease, v.at(40), Qt::LeftButton, Qt::AltModifier);
    EXPECT_FLOAT_EQ(v.view.cursorPositionInDB(), 0);
    EXPECT_FLOAT_EQ(v.view.cursorPositionAmplitudeRatio(), 1);
    EXPECT_EQ(changes.count(), 2) << "the release's own level, then the reset";

    leave(&v.view);
    EXPECT_TRUE(v.view.hidesDBInfo());
}

TEST(VolumeControlViewTest, ScrollWheelStepsTheRatio) {
    View v;
    QSignalSpy changes(&v.view, &VolumeControlView::volumeDidChange);
    wheel(&v.view, 1);
    EXPECT_NEAR(v.view.cursorPositionAmplitudeRatio(), 1.02, 1e-5) << "one line is max/100";
    EXPECT_EQ(changes.count(), 1);
    wheel(&v.view, 500);
    EXPECT_FLOAT_EQ(v.view.cursorPositionInDB(), 6);
    EXPECT_NEAR(v.view.cursorPositionAmplitudeRatio(), SixDecibelRatio, 1e-4);
    wheel(&v.view, -500);
    EXPECT_FLOAT_EQ(v.view.cursorPositionAmplitudeRatio(), 0);
    EXPECT_FLOAT_EQ(v.view.cursorPositionInDB(), -99);
    EXPECT_EQ(changes.count(), 3);
}

TEST(VolumeControlViewTest, MetersLightUpToTheirLevel) {
    View v;
    v.view.setLeftVuMeterValueInDB(-6);
    v.view.setRightVuMeterValueInDB(-99);
    v.view.setCursorAtLevelInDB(0);
    const QImage grab = v.view.grab().toImage();
    ASSERT_TRUE(saveGrab(grab, "volume-control-style0.png"));

    // Left meter (x 4.5 to 16.5) beside the cursor: lit below -6 dB (y about 86), dark above it.
    const auto lightness = [&](int x, double bottomUpY) {
        return QColor(grab.pixel(x, static_cast<int>(v.view.height() - bottomUpY))).lightness();
    };
    EXPECT_GT(lightness(6, 50), lightness(6, 150) + 40);
    EXPECT_LT(lightness(33, 50), lightness(6, 50) - 40) << "the right meter is unlit at -99 dB";
    // The whole meter lights at an amplitude ratio of 2.
    v.view.setRightVuMeterValueInAmplitudeRatio(2.0f);
    const QImage full = v.view.grab().toImage();
    EXPECT_GT(QColor(full.pixel(33, 20)).red(), 200) << "red at the top";

    View monitor(100, 300);
    monitor.view.setInterfaceStyle(1);
    monitor.view.setLeftVuMeterValueInDB(-3);
    monitor.view.setRightVuMeterValueInDB(-12);
    monitor.view.setCursorAtLevelInDB(-10);
    ASSERT_TRUE(saveGrab(monitor.view.grab().toImage(), "volume-control-style1.png"));
}

// The meters' timers set the levels 20 times a second: only a level that changed is drawn again.
TEST(VolumeControlViewTest, AnUnchangedLevelIsNotDrawnAgain) {
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    View v;
    v.view.show();
    v.view.setLeftVuMeterValueInDB(-20);
    v.view.setRightVuMeterValueInDB(-20);
    QTest::qWait(100); // shown and drawn; repaints follow the window's frame requests
    v.view.installEventFilter(&counter);
    for (int tick = 0; tick < 5; ++tick) {
        v.view.setLeftVuMeterValueInDB(-20);
        v.view.setRightVuMeterValueInDB(-20);
        QTest::qWait(50);
    }
    EXPECT_EQ(counter.paints, 0);
    v.view.setLeftVuMeterValueInDB(-19);
    QTest::qWait(100);
    EXPECT_GE(counter.paints, 1);
}
