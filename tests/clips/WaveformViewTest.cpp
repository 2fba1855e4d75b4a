/*
 * Checks the waveform model's geometry, colours and mouse handling as plain numbers, then drives
 * the widgets with offscreen painting and Qt events. A typical model test builds a Detail, changes
 * markers, zoom or mouse state, and compares what drawing(rect) returns with positions worked out
 * by hand. Requests the model makes to its owner land in a RecordingDelegate, whose tallies the
 * tests read afterwards. The model's y runs up from the bottom edge while a widget's runs down, so
 * vertical positions differ between the two groups. Order matters in the returned picture: main
 * envelope shapes precede the next clip's, and the mouse or playback line comes last.
 */
#include "clips/WaveformView.h"
#include "clips/WaveFormBackgroundView.h"
#include "clips/WaveformViewModel.h"
#include "ui/NamedColors.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

using Colour = WaveformViewModel::Colour;

// Stands in for the view's owner. Calls are only tallied, except that the result of mouseExited()
// feeds back into the model: tracksExits decides whether the model forgets its mouse and playback
// positions.
struct RecordingDelegate : WaveformViewDelegate {
    void playAtPositionInSeconds(double seconds, bool alt) override { plays.push_back({seconds, alt}); }
    void stopPlayback() override { ++stops; }
    void zoomPositionChanged() override { ++zoomChanges; }
    bool mouseExited() override {
        ++exits;
        return tracksExits;
    }
    bool keyDown(QKeyEvent*) override {
        ++keys;
        return true;
    }
    std::vector<std::pair<double, bool>> plays;
    int stops = 0, zoomChanges = 0, exits = 0, keys = 0;
    bool tracksExits = false;
};

// 10 s of data at 100 points a second, every point at `level`.
std::shared_ptr<WaveformData> flatData(double seconds, float level) {
    // The cast drops a fraction of a point, so 0.125 s would give 12 points, not 12.5. Durations
    // used here are whole seconds, so the points cover the stated time exactly.
    auto data = std::make_shared<WaveformData>(static_cast<uint64_t>(seconds * 100), seconds);
    for (uint64_t i = 0; i < data->pointsCount(); ++i)
        data->setPointValue(level, i);
    return data;
}

// A detail view 1000 wide and 100 high over a 10 s file: 100 points a second.
struct Detail {
    // The model keeps the address of the delegate member, so a Detail has to stay where it was
    // built; a copy's model would still report to the first one's delegate. With in point 0 and
    // out point 10 the whole file counts as played, leaving no faded bands until a test moves a
    // marker.
    Detail() {
        model.setViewSize(QSizeF(1000, 100));
        model.setDelegate(&delegate);
        model.setWaveformData(flatData(10, 0.5f), 10.0);
        model.setOutPointInSeconds(10.0);
    }
    WaveformViewModel model;
    RecordingDelegate delegate;
};

// Flattens the fills into tuples so that one EXPECT_EQ checks number, order, bounds, colour and
// alpha together. The comparison is exact, which works because the expected edges are whole
// pixels.
std::vector<std::tuple<double, double, Colour, double>> fillsOf(const WaveformViewModel::Shape& shape) {
    std::vector<std::tuple<double, double, Colour, double>> out;
    for (const auto& f : shape.fills)
        out.emplace_back(f.x0, f.x1, f.colour, f.alpha);
    return out;
}

} // namespace

TEST(WaveformViewModelTest, ConvertsBetweenTimeAndXAndLeavesAZeroLengthTimelineAlone) {
    Detail d;
    EXPECT_DOUBLE_EQ(d.model.convertPointToTimeInSeconds(QPointF(250, 40)), 2.5);
    EXPECT_DOUBLE_EQ(d.model.convertTimeInSecondsInPixelPosition(7.5), 750.0);
    d.model.setZoomPositionInSeconds(3.0);
    EXPECT_DOUBLE_EQ(d.model.zoomPosition(), 300.0);
    EXPECT_DOUBLE_EQ(d.model.zoomPositionInSeconds(), 3.0);

    // With no duration there is no pixels-per-second scale. Converting a time then yields 0, and
    // setting the zoom in seconds must change nothing: both the 300 pixels and the 3.0 s from
    // before survive.
    d.model.setDurationInSeconds(0);
    EXPECT_DOUBLE_EQ(d.model.convertTimeInSecondsInPixelPosition(7.5), 0.0);
    d.model.setZoomPositionInSeconds(5.0);
    EXPECT_DOUBLE_EQ(d.model.zoomPosition(), 300.0);
    EXPECT_DOUBLE_EQ(d.model.zoomPositionInSeconds(), 3.0);
    EXPECT_FALSE(d.model.drawing(QRectF(0, 0, 1000, 100)).zoomRect); // detail view, and D = 0 anyway
}

TEST(WaveformViewModelTest, DrawsNothingWithoutPointsAndNoEnvelopeInANarrowRectangle) {
    WaveformViewModel empty;
    empty.setViewSize(QSizeF(500, 100));
    EXPECT_TRUE(empty.drawing(QRectF(0, 0, 500, 100)).isEmpty());
    // Data that exists but holds zero points must behave like no data at all, even though a 10 s
    // duration is given.
    empty.setWaveformData(std::make_shared<WaveformData>(0, 10.0), 10.0);
    EXPECT_TRUE(empty.drawing(QRectF(0, 0, 500, 100)).isEmpty());

    Detail d;
    // The envelope needs a drawn width of at least 30: 29 yields no shapes, 30 yields the upper
    // and lower halves. The lines do not depend on that limit. The size is asserted first because
    // lines[1] is read next.
    const auto narrow = d.model.drawing(QRectF(100, 0, 29, 100));
    EXPECT_TRUE(narrow.shapes.empty());
    ASSERT_EQ(narrow.lines.size(), 2u); // the guide line from in to out, and the mouse line
    EXPECT_EQ(narrow.lines[1].colour, Colour::Marker);
    EXPECT_EQ(d.model.drawing(QRectF(100, 0, 30, 100)).shapes.size(), 2u);
}

TEST(WaveformViewModelTest, EnvelopeColumnsFollowTheDataCapTheUpperHalfAndSitOnTheCentreAfterTheData) {
    Detail d;
    auto data = flatData(5, 0.5f);  // half the 10 s timeline
    data->setPointValue(1.5f, 100); // 1.00 s: above full scale
    d.model.setWaveformData(data, 10.0);
    // At height 100 the centre is y = 50 and a value v reaches 50 * v away from it, so 0.5 gives
    // 75 above and 25 below. Only the upper half caps v at 1.0: the 1.5 point stops at 100 above
    // but goes to 50 - 75 = -25 below. Columns without data rest on the baselines, 50 and 50.5.
    const auto picture = d.model.drawing(QRectF(0, 0, 1000, 100));
    ASSERT_EQ(picture.shapes.size(), 2u);
    const auto& upper = picture.shapes[0].outline;
    const auto& lower = picture.shapes[1].outline;
    // 1000 columns entered twice make 2000 points, plus one at the start and one at the end to
    // bring the outline back to its baseline.
    ASSERT_EQ(upper.size(), 2002);
    EXPECT_EQ(upper.front(), QPointF(0, 50));
    EXPECT_EQ(upper.back(), QPointF(1000, 50));
    EXPECT_EQ(lower.front(), QPointF(0, 50.5));
    // Column k is entered twice, at 1 + 2k and 2 + 2k, at x = k + 0.5.
    const auto column = [](const QVector<QPointF>& outline, int k) { return outline[1 + 2 * k]; };
    EXPECT_EQ(column(upper, 10), QPointF(10.5, 75));
    EXPECT_EQ(upper[2 + 2 * 10], upper[1 + 2 * 10]);
    EXPECT_EQ(column(lower, 10), QPointF(10.5, 25));
    EXPECT_EQ(column(upper, 100), QPointF(100.5, 100)); // capped at 1.0
    EXPECT_EQ(column(lower, 100), QPointF(100.5, -25)); // runs off the bottom edge
    EXPECT_EQ(column(upper, 700), QPointF(700.5, 50));  // after the data's 5 s
    EXPECT_EQ(column(lower, 700), QPointF(700.5, 50.5));
}

TEST(WaveformViewModelTest, RegionsAndGuideLineFollowTheInIntroAndOutMarkers) {
    // Edges are seconds times 100. The intro value counts from the start of the file, not from the
    // in point: in 1 with intro 3 colours 100 to 300 as Normal, not 100 to 400. An intro of 0 or
    // -1 means none, and a band of zero width is left out rather than listed. Outside the markers
    // the envelope fades to 0.3 and the guide line to 0.1.
    struct Case {
        double in, intro, out;
        std::vector<std::tuple<double, double, Colour, double>> fills;
        std::vector<std::tuple<double, double, Colour, double>> guide;
    };
    const std::vector<Case> cases = {
        {0, 0, 10, {{0, 1000, Colour::Dimmed, 1.0}}, {{0, 1000, Colour::Dimmed, 1.0}}},
        {2,
         0,
         8,
         {{0, 200, Colour::Dimmed, 0.3}, {200, 800, Colour::Dimmed, 1.0}, {800, 1000, Colour::Dimmed, 0.3}},
         {{0, 200, Colour::Dimmed, 0.1}, {200, 800, Colour::Dimmed, 1.0}, {800, 1000, Colour::Dimmed, 0.1}}},
        {1,
         3,
         10,
         {{0, 100, Colour::Dimmed, 0.3}, {100, 300, Colour::Normal, 1.0}, {300, 1000, Colour::Dimmed, 1.0}},
         {{0, 100, Colour::Dimmed, 0.1}, {100, 300, Colour::Normal, 1.0}, {300, 1000, Colour::Dimmed, 1.0}}},
        {0,
         -1,
         9,
         {{0, 900, Colour::Dimmed, 1.0}, {900, 1000, Colour::Dimmed, 0.3}},
         {{0, 900, Colour::Dimmed, 1.0}, {900, 1000, Colour::Dimmed, 0.1}}},
    };
    for (const Case& c : cases) {
        Detail d;
        d.model.setInPointInSeconds(c.in);
        d.model.setIntroDurationInSeconds(c.intro);
        d.model.setOutPointInSeconds(c.out);
        const auto picture = d.model.drawing(QRectF(0, 0, 1000, 100));
        ASSERT_EQ(picture.shapes.size(), 2u);
        EXPECT_EQ(fillsOf(picture.shapes[0]), c.fills) << c.in << " " << c.intro << " " << c.out;
        EXPECT_EQ(fillsOf(picture.shapes[1]), c.fills);
        EXPECT_EQ(picture.shapes[0].fillHeight, 100);
        std::vector<std::tuple<double, double, Colour, double>> guide;
        // Adding 1 to i, rather than subtracting 1 from the unsigned size, keeps the bound from
        // wrapping round to a huge number if there are no lines.
        for (size_t i = 0; i + 1 < picture.lines.size(); ++i) { // the last line is the mouse line
            const auto& l = picture.lines[i];
            EXPECT_EQ(l.from.y(), 50);
            guide.emplace_back(l.from.x(), l.to.x(), l.colour, l.alpha);
        }
        EXPECT_EQ(guide, c.guide) << c.in << " " << c.intro << " " << c.out;
    }
}

TEST(WaveformViewModelTest, NextClipOverlayMeetsTheOutPointAndIsSkippedBeyondTheDrawnArea) {
    Detail d;
    d.model.setOutPointInSeconds(6.0);
    // The next file begins 1 s before the out point so that its in point (1 s) meets it.
    d.model.setNextSoundClipWaveformData(flatData(30, 1.0f), 30.0, 1.0, 25.0);
    // The out point is at x = 600 and the next file's in point lies 1 s into it, so the overlay
    // starts at 600 - 100 = 500. It is drawn at half scale around a quarter of the height, q = 25:
    // a full-scale point reaches 50 above and 0 below.
    auto picture = d.model.drawing(QRectF(0, 0, 1000, 100));
    ASSERT_EQ(picture.shapes.size(), 4u);
    const auto& upper = picture.shapes[2];
    const auto& lower = picture.shapes[3];
    EXPECT_EQ(upper.outline.front(), QPointF(500, 25));
    EXPECT_EQ(upper.outline[1], QPointF(500.5, 50)); // a full-scale point reaches q + q
    // The lower outline starts at x = 0 on its baseline although its first column is at 500.5,
    // whereas the upper one starts at 500.
    EXPECT_EQ(lower.outline.front(), QPointF(0, 25.5));
    EXPECT_EQ(lower.outline[1], QPointF(500.5, 0));
    EXPECT_EQ(upper.outline.back(), QPointF(1000, 25));
    EXPECT_EQ(fillsOf(upper), (std::vector<std::tuple<double, double, Colour, double>>{
                                  {500, 600, Colour::Dimmed, 0.3}, {600, 10600, Colour::Dimmed, 0.5}}));
    // The halves are filled to different ends. The lower stops at 600 + 30 s * 100 = 3600, the
    // upper at 10600; both lie well past the 1000 pixels drawn here.
    EXPECT_EQ(fillsOf(lower), (std::vector<std::tuple<double, double, Colour, double>>{
                                  {500, 600, Colour::Dimmed, 0.3}, {600, 3600, Colour::Dimmed, 0.5}}));

    // In point 0: no band before it.
    d.model.setNextSoundClipWaveformData(flatData(30, 1.0f), 30.0, 0.0, 25.0);
    picture = d.model.drawing(QRectF(0, 0, 1000, 100));
    ASSERT_EQ(picture.shapes.size(), 4u);
    EXPECT_EQ(picture.shapes[2].fills.size(), 1u);

    // Placed after the drawn area (6 s is beyond the rectangle's right edge at 4 s).
    EXPECT_EQ(d.model.drawing(QRectF(0, 0, 400, 100)).shapes.size(), 2u);
    // Passing null data removes the overlay and leaves just the main file's two halves.
    d.model.setNextSoundClipWaveformData(nullptr, 0, 0, 0);
    EXPECT_EQ(d.model.drawing(QRectF(0, 0, 1000, 100)).shapes.size(), 2u);
}

TEST(WaveformViewModelTest, ZoomRectangleIsKeptInsideTheMasterView) {
    struct Case {
        double zoomPosition, zoomLevel;
        QRectF expected;
    };
    // View 1000 x 60.
    const std::vector<Case> cases = {
        {200, 4.0, QRectF(201, 0, 248, 60)},
        {-50, 4.0, QRectF(1, 0, 248, 60)},   // held at the left edge
        {900, 4.0, QRectF(751, 0, 248, 60)}, // held at the right edge
        {0, 0.5, QRectF(-999, 0, 1998, 60)}, // wider than the view: from the right edge leftwards
    };
    // The rectangle is the view width divided by the zoom level, inset by 1 pixel on each side:
    // level 4 gives 250, drawn as 248 from position + 1. The right limit wins over the left one,
    // which shows when the rectangle is wider than the view: at level 0.5 it is 2000 wide, so it
    // starts at 1000 - 2000 = -1000, drawn from -999.
    for (const Case& c : cases) {
        WaveformViewModel master;
        master.setIsMaster(true);
        master.setViewSize(QSizeF(1000, 60));
        master.setWaveformData(flatData(10, 0.5f), 10.0);
        master.setZoomLevel(c.zoomLevel);
        master.setZoomPosition(c.zoomPosition);
        const auto picture = master.drawing(QRectF(0, 0, 10, 10)); // the master draws whole anyway
        ASSERT_TRUE(picture.zoomRect);
        EXPECT_EQ(*picture.zoomRect, c.expected) << c.zoomPosition;
        EXPECT_EQ(picture.shapes.size(), 2u);
        // Holding the rectangle inside the view affects only what is drawn. The stored position
        // keeps the value it was given, here even -50 or 900.
        EXPECT_EQ(master.zoomPosition(), c.zoomPosition); // never clamped itself
    }
}

TEST(WaveformViewModelTest, DetailClicksPreListenWhileHeldAndDoubleClicksStartNothing) {
    Detail d;
    d.model.mouseDown(QPointF(420, 30), 1, true);
    ASSERT_EQ(d.delegate.plays.size(), 1u);
    EXPECT_DOUBLE_EQ(d.delegate.plays[0].first, 4.2);
    EXPECT_TRUE(d.delegate.plays[0].second);
    // Dragging moves the mouse position but neither restarts nor stops the sound; playback lasts
    // until the release.
    d.model.mouseDragged(QPointF(430, 30));
    EXPECT_DOUBLE_EQ(d.model.mousePositionInSeconds(), 4.3);
    EXPECT_EQ(d.delegate.stops, 0);
    d.model.mouseUp(QPointF(430, 30));
    EXPECT_EQ(d.delegate.stops, 1);
    EXPECT_EQ(d.delegate.zoomChanges, 0);
    EXPECT_TRUE(d.model.drawMousePosition());

    // A click count of 2 records the position without asking for playback, yet its release still
    // sends stopPlayback(). An owner must therefore accept a stop that has no matching start.
    d.model.mouseDown(QPointF(100, 30), 2, false);
    EXPECT_EQ(d.delegate.plays.size(), 1u);
    EXPECT_EQ(d.model.mouseDownPosition(), QPointF(100, 30));
    d.model.mouseUp(QPointF(100, 30));
    EXPECT_EQ(d.delegate.stops, 2);
}

TEST(WaveformViewModelTest, MasterClicksAndDragsCentreTheZoomRectangleOnThePointer) {
    Detail d;
    d.model.setIsMaster(true);
    d.model.setZoomLevel(4.0); // the rectangle is 250 wide
    // The pointer becomes the middle of the 250-wide rectangle, so half of that, 125, comes off
    // its x: 500 gives 375, 600 gives 475 and 125 gives 0.
    d.model.mouseDown(QPointF(500, 10), 1, false);
    EXPECT_DOUBLE_EQ(d.model.zoomPosition(), 375.0);
    EXPECT_DOUBLE_EQ(d.model.zoomPositionInSeconds(), 3.75);
    d.model.mouseDragged(QPointF(600, 10));
    EXPECT_DOUBLE_EQ(d.model.zoomPositionInSeconds(), 4.75);
    d.model.mouseUp(QPointF(125, 10));
    EXPECT_DOUBLE_EQ(d.model.zoomPosition(), 0.0);
    // Press, drag and release each report a zoom change. The release also sends a stop, although a
    // master view never asked for playback here.
    EXPECT_EQ(d.delegate.zoomChanges, 3);
    EXPECT_EQ(d.delegate.stops, 1);
    EXPECT_TRUE(d.delegate.plays.empty());
}

TEST(WaveformViewModelTest, PlaybackLineOnlyOnAnExpandedDetailViewAndExitsHideTheLines) {
    Detail d;
    d.model.setPlaybackPositionInSeconds(3.0); // collapsed row
    // -5.0 is the resting value for "no position", which puts the line off the left edge. The
    // setter ignores new times while the row is collapsed or the view is a master, so both
    // attempts leave it there.
    EXPECT_DOUBLE_EQ(d.model.playbackPositionInSeconds(), -5.0);
    d.model.setNeedToDraw(true);
    d.model.setIsMaster(true);
    d.model.setPlaybackPositionInSeconds(3.0);
    EXPECT_DOUBLE_EQ(d.model.playbackPositionInSeconds(), -5.0);
    d.model.setIsMaster(false);
    d.model.setPlaybackPositionInSeconds(3.0);
    // Setting a playback position switches the last line from mouse to playback. It is drawn 1
    // pixel left of the position, 300 - 1 = 299, and spans the height of the requested rectangle,
    // 80, not the view's 100.
    EXPECT_FALSE(d.model.drawMousePosition());
    auto lines = d.model.drawing(QRectF(0, 0, 1000, 80)).lines;
    EXPECT_EQ(lines.back().from, QPointF(299, 0));
    EXPECT_EQ(lines.back().to, QPointF(299, 80));
    EXPECT_EQ(lines.back().width, 1.5);

    // Mouse activity hands the last line back to the pointer, with the same 1 pixel shift: 640 is
    // drawn at 639.
    d.model.mouseEntered();
    d.model.mouseMoved(QPointF(640, 20));
    EXPECT_EQ(d.model.drawing(QRectF(0, 0, 1000, 80)).lines.back().from, QPointF(639, 0));
    d.model.mouseExited(); // an owner that does not track exits keeps the positions
    EXPECT_EQ(d.model.mousePosition().x(), 640);
    // Once the delegate returns true, an exit resets the mouse and playback positions together.
    // The delegate is asked on both exits, whatever it answers.
    d.delegate.tracksExits = true;
    d.model.mouseExited();
    EXPECT_EQ(d.delegate.exits, 2);
    EXPECT_EQ(d.model.mousePosition().x(), -5.0);
    EXPECT_DOUBLE_EQ(d.model.playbackPositionInSeconds(), -5.0);
}

TEST(WaveformViewModelTest, ColoursFollowTheAppearance) {
    // Overriding the appearance lookup lets the test switch themes without touching the desktop's
    // settings.
    struct Switching : WaveformViewModel {
        QString appearance = NamedColors::LightAppearanceName;
        QString effectiveAppearanceName() const override { return appearance; }
    } model;
    model.setViewSize(QSizeF(100, 50));
    // The result is discarded because the call itself is what counts: drawing picks up the current
    // appearance and reloads the colours. This has to happen even with no waveform data, as here.
    model.drawing(QRectF(0, 0, 100, 50));
    EXPECT_EQ(model.currentAppearanceName(), "Light");
    EXPECT_EQ(model.normalColor(), NamedColors::color("WaveformView_normal", "Light"));
    // Guards the comparison above, since two invalid colours from a misspelt name would also be
    // equal.
    EXPECT_TRUE(model.normalColor().isValid());
    model.appearance = NamedColors::DarkAppearanceName;
    model.drawing(QRectF(0, 0, 100, 50));
    EXPECT_EQ(model.currentAppearanceName(), "Dark");
    EXPECT_EQ(model.markerColor(), NamedColors::color("WaveformView_marker", "Dark"));
    // Shows that the two themes differ for this name, so a colour left over from Light could not
    // pass the check before it.
    EXPECT_NE(model.markerColor(), NamedColors::color("WaveformView_marker", "Light"));
}

// ---- The widgets, offscreen ----

TEST(WaveformViewWidgetTest, PaintsTheEnvelopeAndTurnsRealClicksIntoRequests) {
    QWidget row;
    row.resize(600, 120); // expanded
    // The row owns the view as its Qt parent and deletes it. There is no layout, so the view keeps
    // this geometry when the row is resized later.
    auto* view = new WaveformView(&row);
    view->setGeometry(0, 20, 500, 100);
    RecordingDelegate delegate;
    view->setDelegate(&delegate);
    view->setWaveformData(flatData(10, 0.8f), 10.0);
    view->setOutPointInSeconds(10.0);
    row.show();
    EXPECT_TRUE(view->needToDraw());

    // At 0.8 and height 100 the envelope covers rows 10 to 90, so row 30 is inside and row 3
    // outside. With no intro set the fill is the dimmed colour at full alpha, which allows an
    // exact match.
    const QImage picture = view->grab().toImage();
    // The envelope fills most of the height at 0.8; the top rows stay clear.
    const QColor middle = picture.pixelColor(250, 30);
    EXPECT_EQ(middle.rgb(), view->dimmedColor().rgb());
    EXPECT_NE(picture.pixelColor(250, 3).rgb(), view->dimmedColor().rgb());

    // The view is 500 wide over 10 s, or 50 pixels a second, so x = 100 is 2.0 s.
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(100, 50));
    ASSERT_EQ(delegate.plays.size(), 1u);
    EXPECT_DOUBLE_EQ(delegate.plays[0].first, 2.0);
    EXPECT_FALSE(delegate.plays[0].second);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(100, 50));
    EXPECT_EQ(delegate.stops, 1);
    // The widget's y runs down; the model's runs up.
    EXPECT_EQ(view->mouseUpPosition(), QPointF(100, 50));
    // Row 50 maps to itself in a view 100 high and cannot reveal a missing flip; row 10 has to
    // become 90.
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(100, 10));
    EXPECT_EQ(view->mouseDownPosition(), QPointF(100, 90));

    // keyClick() sends a press and a release, so a count of 1 means only the press reaches the
    // delegate.
    QTest::keyClick(view, Qt::Key_I);
    EXPECT_EQ(delegate.keys, 1);

    // Whether the view counts as expanded follows the height of the row around it: the view itself
    // is still 100 high.
    row.resize(600, 80);
    EXPECT_FALSE(view->needToDraw());
}

TEST(WaveformViewWidgetTest, VerticalWheelGoesToTheListAroundTheRowsScrollArea) {
    struct List : QWidget {
        int wheels = 0;
        void wheelEvent(QWheelEvent* e) override {
            ++wheels;
            e->accept();
        }
    } list;
    // list > row > scroll area > viewport > view; the row itself takes no wheel events.
    auto* row = new QWidget;
    (new QVBoxLayout(&list))->addWidget(row);
    auto* area = new QScrollArea;
    (new QVBoxLayout(row))->addWidget(area);
    auto* view = new WaveformView;
    // The scroll area keeps a widget's own size unless told to resize it, so a view 2000 wide
    // inside a 400 wide list leaves something to scroll sideways.
    view->resize(2000, 80);
    area->setWidget(view);
    list.resize(400, 200);
    list.show();
    // Lets the layouts settle so the scroll bar has its range before it is checked.
    QApplication::processEvents();
    ASSERT_GT(area->horizontalScrollBar()->maximum(), 0);
    QWheelEvent vertical(QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // The view has to hand a vertical turn past the scroll area and the row to the list, which
    // otherwise could not scroll while the pointer is over a waveform.
    QCoreApplication::sendEvent(view, &vertical);
    EXPECT_EQ(list.wheels, 1);
    // Horizontal scrolling is left to the scroll area around the view: Qt passes the real event up.
    QWheelEvent horizontal(QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(-120, 0),
                           Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &horizontal);
    // Left unaccepted, the event stays available to the view's parents, and the list's count must
    // not move.
    EXPECT_FALSE(horizontal.isAccepted());
    EXPECT_EQ(list.wheels, 1);
}

TEST(WaveformViewWidgetTest, BackgroundOutlineHasItsPointerOnTheTopEdge) {
    // The outline is in upward coordinates: body up to y = 46, pointer 20 wide at its base with
    // the tip at (102, 56). Painting flips it, so at height 60 the tip lands on row 4 and the body
    // starts at row 14.
    const QPolygonF outline = WaveFormBackgroundView::outlineForSize(300, 60);
    EXPECT_EQ(outline, QPolygonF({{0, 0}, {0, 46}, {92, 46}, {102, 56}, {112, 46}, {300, 46}, {300, 0}}));
    WaveFormBackgroundView background;
    EXPECT_TRUE(background.drawGradientBorder());
    background.resize(300, 60);
    const QImage picture = background.grab().toImage();
    // Above the body beside the pointer the pattern is not painted; under the tip and in the body it is.
    EXPECT_NE(picture.pixelColor(20, 3), picture.pixelColor(102, 8));
    EXPECT_LT(picture.pixelColor(150, 30).lightness(), 80);
    EXPECT_LT(picture.pixelColor(102, 8).lightness(), 80);
}
