/*
 * Checks the progress bar: its value limits, the time reported under the pointer, scrubbing by
 * mouse, and the colours it draws. Mouse events are sent straight to the view and its signals are
 * counted by spies, so the tests compare how often and with what value each signal came. An x
 * position is turned into a fraction of the width for scrubbing, and into seconds for the hover
 * time.
 */
#include "WidgetEvents.h"

#include "ui/NamedColors.h"
#include "ui/PlaybackProgressView.h"

#include <QPalette>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace widgetevents;

namespace {

// A view with a spy on each signal under test. The view is declared first because members are
// built in order and the spies take its address. With 180 s over 200 points, one point is 0.9 s.
struct ProgressView {
    ProgressView() {
        view.resize(200, 20);
        view.setDurationInSeconds(180);
    }
    PlaybackProgressView view;
    QSignalSpy positions{&view, &PlaybackProgressView::setMoviePosition};
    QSignalSpy downs{&view, &PlaybackProgressView::mouseDownInProgressView};
    QSignalSpy ups{&view, &PlaybackProgressView::mouseUpInProgressView};
    QSignalSpy scrubViews{&view, &PlaybackProgressView::showScrubView};
    QSignalSpy hoverTimes{&view, &PlaybackProgressView::updateScrubTimeInformationsWithPosition};
};

// The spy must hold at least one signal, as last() may not be called on an empty list; the callers
// look at the count first or have just caused a signal.
float lastPosition(const QSignalSpy& spy) {
    return spy.last().at(0).toFloat();
}

} // namespace

TEST(PlaybackProgressViewTest, ValueAndFilledWidth) {
    PlaybackProgressView view;
    view.setDoubleValue(1.7);
    EXPECT_DOUBLE_EQ(view.doubleValue(), 1.0);
    view.setDoubleValue(-0.5);
    EXPECT_DOUBLE_EQ(view.doubleValue(), -0.5) << "no lower bound";

    struct Case {
        double value, width;
        float filled;
    };
    // The width is cut to whole points: 0.0049 x 200 = 0.98 draws nothing, and 0.999 x 200 = 199.8
    // draws 199, so the bar is full only at 1.0.
    for (const Case& c :
         {Case{0.5, 200, 100}, Case{0.0049, 200, 0}, Case{1.0, 200, 200}, Case{0.999, 200, 199}})
        EXPECT_FLOAT_EQ(PlaybackProgressView::filledWidth(c.value, c.width), c.filled) << c.value;
}

TEST(PlaybackProgressViewTest, HoverReportsTimeUnderThePointer) {
    ProgressView p;
    enter(&p.view, {50, 10});
    ASSERT_EQ(p.hoverTimes.count(), 1);
    // 50 of 200 points is a quarter of 180 s: 45 s elapsed, and 135 s left as the second argument.
    EXPECT_DOUBLE_EQ(p.hoverTimes.last().at(0).toDouble(), 45);
    EXPECT_DOUBLE_EQ(p.hoverTimes.last().at(1).toDouble(), 135);
    hover(&p.view, {100, 10});
    EXPECT_DOUBLE_EQ(p.hoverTimes.last().at(0).toDouble(), 90);
    // Leaving still sends a report, and a position below zero is how a receiver can tell that the
    // pointer is gone.
    leave(&p.view);
    EXPECT_DOUBLE_EQ(p.hoverTimes.last().at(0).toDouble(), -0.9) << "x is -1 after leaving";
    EXPECT_DOUBLE_EQ(p.hoverTimes.last().at(1).toDouble(), 180.9);
}

TEST(PlaybackProgressViewTest, ScrubbingNeedsCtrlOrAccurateMode) {
    ProgressView p;
    mouse(&p.view, QEvent::MouseButtonPress, {150, 10});
    mouse(&p.view, QEvent::MouseButtonRelease, {150, 10});
    EXPECT_EQ(p.positions.count(), 0) << "a plain click moves nothing";
    EXPECT_EQ(p.downs.count(), 1);
    EXPECT_EQ(p.ups.count(), 1);

    mouse(&p.view, QEvent::MouseButtonPress, {150, 10}, Qt::LeftButton, Qt::ControlModifier);
    ASSERT_EQ(p.positions.count(), 1);
    EXPECT_FLOAT_EQ(lastPosition(p.positions), 0.75);
    // 260 / 200 = 1.3 is cut to 1.0, but -20 / 200 = -0.1 is passed on as it is: the position has
    // an upper limit and no lower one, like the value.
    mouse(&p.view, QEvent::MouseMove, {260, 10}, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_FLOAT_EQ(lastPosition(p.positions), 1.0);
    mouse(&p.view, QEvent::MouseMove, {-20, 10}, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_FLOAT_EQ(lastPosition(p.positions), -0.1f);
    mouse(&p.view, QEvent::MouseButtonRelease, {-20, 10}, Qt::LeftButton, Qt::ControlModifier);
    // One for the press, two for the moves and one for the release.
    EXPECT_EQ(p.positions.count(), 4);

    p.view.setAccurateMode(true);
    // Emptied so that the single report counted below can only come from the press: 20 / 200 x 180
    // = 18 s.
    p.hoverTimes.clear();
    mouse(&p.view, QEvent::MouseButtonPress, {20, 10});
    EXPECT_FLOAT_EQ(lastPosition(p.positions), 0.1f);
    ASSERT_EQ(p.hoverTimes.count(), 1);
    EXPECT_DOUBLE_EQ(p.hoverTimes.last().at(0).toDouble(), 18);
}

TEST(PlaybackProgressViewTest, DoubleClickShowsTheScrubView) {
    ProgressView p;
    const auto modifiers = Qt::ControlModifier;
    // The order in which Qt delivers a double click: the second press arrives as a DblClick event.
    // It counts as a mouse down, but the release after it sends neither a mouse up nor a position.
    mouse(&p.view, QEvent::MouseButtonPress, {100, 10}, Qt::LeftButton, modifiers);
    mouse(&p.view, QEvent::MouseButtonRelease, {100, 10}, Qt::LeftButton, modifiers);
    mouse(&p.view, QEvent::MouseButtonDblClick, {100, 10}, Qt::LeftButton, modifiers);
    mouse(&p.view, QEvent::MouseButtonRelease, {100, 10}, Qt::LeftButton, modifiers);
    EXPECT_EQ(p.downs.count(), 2);
    EXPECT_EQ(p.ups.count(), 1);
    EXPECT_EQ(p.scrubViews.count(), 1);
    EXPECT_EQ(p.positions.count(), 3) << "both presses and the first release";
}

TEST(PlaybackProgressViewTest, DrawsBarBySchemeAndAppearance) {
    PlaybackProgressView view;
    view.resize(200, 20);
    view.setColorScheme(PlaybackProgressView::RedColorScheme);
    view.setBordered(true);
    view.setDoubleValue(0.5);
    // At half of 200 points the bar ends at x = 100, so pixel 50 lies in the bar and pixel 150 in
    // the background.
    QImage grab = view.grab().toImage();
    ASSERT_TRUE(saveGrab(grab, "progress-red-half.png"));
    // Not in the key window: the deactivated bar colour.
    EXPECT_EQ(QColor(grab.pixel(50, 10)), view.deactivatedBarColor());
    EXPECT_EQ(QColor(grab.pixel(150, 10)), view.backgroundColor());

    view.setDoubleValue(0);
    grab = view.grab().toImage();
    EXPECT_EQ(QColor(grab.pixel(50, 10)), view.backgroundColor());

    // The colours follow a switch to the dark appearance at the next drawing.
    const QPalette original = QApplication::palette();
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    QApplication::setPalette(dark);
    view.setDoubleValue(0.5);
    grab = view.grab().toImage();
    // Put back before the checks, as the palette belongs to the whole application. The image is
    // already taken, and the view keeps the dark colours until it draws again.
    QApplication::setPalette(original);
    EXPECT_EQ(view.currentAppearanceName(), NamedColors::DarkAppearanceName);
    EXPECT_EQ(QColor(grab.pixel(150, 10)),
              NamedColors::color("PlaybackProgressView_background", NamedColors::DarkAppearanceName));
    EXPECT_EQ(QColor(grab.pixel(50, 10)),
              NamedColors::color("PlaybackProgressView_redColorScheme_deactivatedBar",
                                 NamedColors::DarkAppearanceName));
}
