/*
 * Checks the sliders and meters with their decibel scale, the animator that widens the touch
 * slider's knob, and the menus and buttons beside them. Sliders hold a position and convert to
 * decibels through SliderDecibelScale, so tests set one and read the other. Mouse and wheel events
 * are sent directly and drawing is checked by sampling pixels of a grab. The event loop is run
 * where an animation has to finish.
 */
#include "TestHome.h"
#include "WidgetEvents.h"

#include "core/UserDefaults.h"
#include "ui/PlaybackSegmentedControl.h"
#include "ui/PostMixView.h"
#include "ui/QTRCustomTouchSlider.h"
#include "ui/QTRViewAnimator.h"
#include "ui/QTRViewAnimatorDataSource.h"
#include "ui/SliderDecibelScale.h"
#include "ui/SliderImages.h"
#include "ui/TouchBarStrip.h"
#include "ui/VolumeSlider.h"
#include "ui/VuMeter.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

using namespace widgetevents;

TEST(SlidersTest, DecibelScaleBothWays) {
    struct Case {
        double decibels, position;
    };
    // The positions follow 10^(dB / 40) up to 0 dB and 10^(dB / 80) above it: -20 dB gives 10^-0.5
    // = 0.3162 and +6 dB gives 10^0.075 = 1.1885. Converting back must pick the same branch, which
    // the round trip checks on both sides of 1.0.
    for (const Case& c :
         {Case{0, 1.0}, Case{6, 1.1885}, Case{-6, 0.7079}, Case{-20, 0.3162}, Case{0.5, 1.0145}}) {
        EXPECT_NEAR(SliderDecibelScale::positionForDecibels(c.decibels), c.position, 1e-4) << c.decibels;
        EXPECT_NEAR(
            SliderDecibelScale::decibelsForPosition(SliderDecibelScale::positionForDecibels(c.decibels)),
            c.decibels, 1e-9)
            << c.decibels;
    }
    // From -99 dB down the position is exactly 0, not the small value of the curve. This cannot be
    // undone: position 0 reads back as minus infinity, for the slider as well.
    EXPECT_EQ(SliderDecibelScale::positionForDecibels(-99), 0.0);
    EXPECT_EQ(SliderDecibelScale::positionForDecibels(-150), 0.0);
    EXPECT_TRUE(std::isinf(SliderDecibelScale::decibelsForPosition(0)));
    EXPECT_LT(SliderDecibelScale::decibelsForPosition(0), 0);

    VolumeSlider slider;
    slider.setFloatValue(-6);
    // doubleValue is the position on the track, floatValue the level in decibels.
    EXPECT_NEAR(slider.doubleValue(), 0.7079, 1e-4);
    EXPECT_NEAR(slider.floatValue(), -6, 1e-4);
    slider.setFloatValue(-99);
    EXPECT_TRUE(std::isinf(slider.floatValue()));
}

TEST(SlidersTest, VolumeSliderWheelAndDrag) {
    VolumeSlider slider;
    slider.resize(24, 160);
    slider.setRange(0, 1.2);
    slider.setDoubleValue(0.6);
    QSignalSpy actions(&slider, &DecibelSlider::action);
    // Two lines of 1.2 / 100 each add 0.024 to 0.6. The 500 lines sent next would add 6, so the
    // value stops at the end of the range.
    wheel(&slider, 2);
    EXPECT_NEAR(slider.doubleValue(), 0.624, 1e-9) << "a hundredth of the range per line";
    EXPECT_EQ(actions.count(), 1) << "once per wheel event";
    wheel(&slider, 500);
    EXPECT_DOUBLE_EQ(slider.doubleValue(), 1.2);

    const double thickness = slider.knobThickness();
    // The knob's centre travels from half its thickness below the top to the same distance above
    // the bottom, so a press at those two heights gives the ends of the range.
    mouse(&slider, QEvent::MouseButtonPress, {12, thickness / 2});
    EXPECT_DOUBLE_EQ(slider.doubleValue(), 1.2) << "top of the track";
    mouse(&slider, QEvent::MouseMove, {12, 160 - thickness / 2});
    EXPECT_DOUBLE_EQ(slider.doubleValue(), 0);
    // Two wheel events, the press and the move, also where the value was already at its limit.
    EXPECT_EQ(actions.count(), 4);

    // Tick marks move the knob 2 points down.
    const QRectF plain = slider.knobRect();
    slider.setNumberOfTickMarks(5);
    EXPECT_DOUBLE_EQ(slider.knobRect().y(), plain.y() + 2);
}

TEST(SlidersTest, CellsDrawByForm) {
    VolumeSlider light;
    light.resize(30, 120);
    light.setFloatValue(0);
    const QImage plain = light.grab().toImage();
    // Without the dark form only the knob is drawn: the track's middle stays the background colour.
    const QRectF knob = light.knobRect();
    // Picks a row in the other half from the knob, so that the sample meets the track and not the
    // knob. The dark slider has the same size and level and uses the same row.
    const int trackY = knob.y() > 60 ? 20 : 100;
    const QColor background = plain.pixelColor(2, trackY);
    EXPECT_EQ(plain.pixelColor(15, trackY), background);

    VolumeSlider dark;
    dark.resize(30, 120);
    dark.cell().setBlackInterface(true);
    dark.setFloatValue(0);
    const QImage black = dark.grab().toImage();
    ASSERT_TRUE(saveGrab(black, "volume-slider-dark.png"));
    EXPECT_LT(black.pixelColor(15, trackY).lightness(), 100) << "the dark path is drawn";
    // Equal cache keys mean the very same image data, not just one that looks alike.
    EXPECT_EQ(dark.cell().cursorImage().cacheKey(),
              SliderImages::imageNamed("Volume_Slider_Cursor_Black").cacheKey());

    VuMeter meter;
    meter.resize(20, 100);
    meter.setRange(0, 1.2);
    EXPECT_DOUBLE_EQ(meter.knobThickness(), 0);
    meter.setFloatValue(-10.9);
    // 10^(-10.9 / 40) is about 0.534.
    EXPECT_NEAR(meter.doubleValue(), 0.534, 1e-3);
    // Marks: y = height - value / range x height.
    EXPECT_NEAR(meter.cell().strokeYForDoubleValue(1.0, meter.rect()), 100 - 100 / 1.2, 1e-3);
    const QImage lit = meter.grab().toImage();
    ASSERT_TRUE(saveGrab(lit, "vu-meter.png"));
    // The level 0.534 of 1.2 fills about 44 of the 100 points, so the lit part begins near y = 55:
    // row 90 lies inside it and row 20 above it.
    const int x = 10;
    EXPECT_GT(lit.pixelColor(x, 90).green(), 120) << "lit below the level";
    EXPECT_LT(lit.pixelColor(x, 20).lightness(), lit.pixelColor(x, 90).lightness()) << "masked above it";
}

namespace {

// Stands in for a view whose width is animated. The animator asks it for the start value and hands
// each step back, so the width here is always the latest one reached.
struct Knob : QTRViewAnimatorDataSource {
    double width = 6;
    QList<double> steps;
    double currentAnimationValueForAnimator(QTRViewAnimator*) override { return width; }
    void animatorChangedValueTo(QTRViewAnimator*, double value) override {
        width = value;
        steps << value;
    }
};

} // namespace

TEST(SlidersTest, ViewAnimatorStepsFromTheCurrentValue) {
    Knob knob;
    QTRViewAnimator animator(100);
    animator.setDelegateView(&knob);
    animator.setToValue(40);
    animator.startAnimation();
    EXPECT_DOUBLE_EQ(animator.fromValue(), 6);
    // Set by hand, with no event loop running in between, so the result does not depend on time: 6
    // + 0.5 x (40 - 6) = 23.
    animator.setCurrentProgress(0.5f);
    EXPECT_DOUBLE_EQ(knob.width, 23);
    // Stopped halfway and sent back: it starts from where it got to.
    animator.stopAnimation();
    animator.setToValue(6);
    animator.startAnimation();
    EXPECT_DOUBLE_EQ(animator.fromValue(), 23);
    // From here the event loop does the work, and the last step must land exactly on the target.
    QTRY_VERIFY_WITH_TIMEOUT(!animator.isAnimating(), 2000);
    EXPECT_DOUBLE_EQ(knob.width, 6);
}

TEST(SlidersTest, PostMixMenuAndSegmentedControl) {
    TestHome home;
    UserDefaults::installShared();
    PostMixView view;
    EXPECT_EQ(view.menuForEvent(), nullptr);
    QMenu menu;
    menu.addAction("Post-mix");
    menu.addAction("Pre-mix");
    view.setContextualMenu(&menu);
    // The menu is asked for again after each change, since that is when the ticks are brought in
    // line with the setting. Exactly one of the two entries is ticked.
    for (bool postMix : {true, false}) {
        UserDefaults::sharedUserDefaults().setBool(postMix, "PostMixVuMeter");
        ASSERT_EQ(view.menuForEvent(), &menu);
        EXPECT_EQ(menu.actions()[0]->isChecked(), postMix);
        EXPECT_EQ(menu.actions()[1]->isChecked(), !postMix);
    }

    PlaybackSegmentedControl control;
    control.setSegmentCount(3);
    control.resize(300, 30);
    control.show();
    QSignalSpy clicks(&control, &PlaybackSegmentedControl::segmentClicked);
    QSignalSpy controlClicks(&control, &PlaybackSegmentedControl::controlMouseDown);
    QToolButton* second = control.segmentButton(1);
    QTest::mouseClick(second, Qt::LeftButton);
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.last().at(0).toInt(), 1);
    EXPECT_EQ(control.selectedSegment(), 1);
    // Both a Control-click and a right click are reported as controlMouseDown, and neither moves
    // the selection away from segment 1.
    QTest::mouseClick(control.segmentButton(2), Qt::LeftButton, Qt::ControlModifier);
    QTest::mouseClick(control.segmentButton(2), Qt::RightButton);
    EXPECT_EQ(controlClicks.count(), 2);
    EXPECT_EQ(clicks.count(), 1) << "a Control-click only reaches the window";
    EXPECT_EQ(control.selectedSegment(), 1);
}

TEST(SlidersTest, TouchSliderKnobTrackAndScrubbing) {
    QTRCustomTouchSliderCell cell;
    const QRectF bounds(0, 0, 200, 30);
    // The knob stays inside the bounds at both widths: its left edge is at 0 for the lowest value
    // and its right edge at 200 for the highest. Its travel is therefore the width less the knob.
    for (double width : {6.0, 40.0}) {
        cell.setKnobWidth(width);
        EXPECT_DOUBLE_EQ(cell.knobRectFlipped(bounds, 0, 0, 1).left(), 0) << width;
        EXPECT_DOUBLE_EQ(cell.knobRectFlipped(bounds, 1, 0, 1).right(), 200) << width;
    }
    cell.setKnobWidth(6);
    // 0.3333 of the 194 points of travel is 64.66, drawn at 65.
    EXPECT_DOUBLE_EQ(cell.knobRectFlipped(bounds, 0.3333, 0, 1).x(), 65) << "rounded to a whole point";

    const QRectF frame(0, 0, 100, 30);
    EXPECT_EQ(QTRCustomTouchSliderCell::trackRect(frame), QRectF(3, 3, 93, 24));
    const QList<double> lines = QTRCustomTouchSliderCell::trackLineXs(frame);
    // 31 lines from 3 to 93 leave 30 gaps over 90 points, 3 points for each on average.
    ASSERT_EQ(lines.size(), 31);
    EXPECT_DOUBLE_EQ(lines.first(), 3);
    EXPECT_DOUBLE_EQ(lines.last(), 93);

    QTRCustomTouchSlider slider;
    slider.resize(200, 30);
    QSignalSpy started(&slider, &QTRCustomTouchSlider::startedScrubbingTimelineAtPosition);
    QSignalSpy stopped(&slider, &QTRCustomTouchSlider::stoppedScrubbingTimelineAtPosition);
    QSignalSpy actions(&slider, &QTRCustomTouchSlider::action);
    mouse(&slider, QEvent::MouseButtonPress, {50, 15});
    ASSERT_EQ(started.count(), 1);
    // The position is the pointer's share of the full width, 50 / 200, with no allowance for the
    // knob.
    EXPECT_DOUBLE_EQ(started.last().at(0).toDouble(), 0.25);
    EXPECT_TRUE(slider.cell().isBeingTouched());
    // A touch sends the knob towards its wide form and the release sends it back to 6; these are
    // targets, not widths already reached.
    EXPECT_DOUBLE_EQ(slider.knobWidthAnimator()->toValue(), 40);
    mouse(&slider, QEvent::MouseMove, {150, 15});
    // A quick release: the widening stops where it got to and the knob narrows back from there.
    mouse(&slider, QEvent::MouseButtonRelease, {150, 15});
    ASSERT_EQ(stopped.count(), 1);
    EXPECT_DOUBLE_EQ(stopped.last().at(0).toDouble(), 0.75);
    EXPECT_EQ(started.count(), 1);
    EXPECT_FALSE(slider.cell().isBeingTouched());
    EXPECT_DOUBLE_EQ(slider.knobWidthAnimator()->toValue(), 6);
    // Hardly any time has passed since the press, so the way back must begin below the full 40.
    EXPECT_LT(slider.knobWidthAnimator()->fromValue(), 40);
    // Press, move and release each fire the action once, whereas the start and the stop of
    // scrubbing are reported once per touch.
    EXPECT_EQ(actions.count(), 3);
    // Waits for the narrowing to end, so that the picture saved below shows the knob at rest.
    QTRY_COMPARE_WITH_TIMEOUT(slider.cell().knobWidth(), 6.0, 2000);

    slider.setDoubleValue(0.5);
    ASSERT_TRUE(saveGrab(slider.grab().toImage(), "touch-slider.png"));
}

TEST(SlidersTest, TouchBarStripIsShownFromItsAction) {
    QWidget window;
    auto* strip = new TouchBarStrip(&window);
    strip->addItem(new QTRCustomTouchSlider, 1);
    window.show();
    EXPECT_FALSE(strip->isVisible()) << "hidden by default";
    EXPECT_FALSE(strip->toggleAction()->isChecked());
    // The action carries the user's choice and the strip follows it.
    strip->toggleAction()->trigger();
    EXPECT_TRUE(strip->isVisible());
    // Hiding the window makes the strip invisible as well, but that must not be taken for the user
    // switching it off; otherwise the strip would be missing when the window is shown again.
    window.hide();
    EXPECT_TRUE(strip->toggleAction()->isChecked()) << "closing the window keeps the choice";
    window.show();
    EXPECT_TRUE(strip->isVisible());
    strip->toggleAction()->trigger();
    EXPECT_FALSE(strip->isVisible());
}
