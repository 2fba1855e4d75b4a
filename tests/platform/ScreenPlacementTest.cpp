#include "platform/ScreenPlacement.h"

#include <QScrollArea>
#include <QStyle>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using platform::ScreenPlacement;

// A 400 x 300 frame beside anchors all over a 1280 x 800 screen whose top 30 pixels are a panel: the side
// asked for when it has room, the other side when only that one has, and always wholly on the screen.
TEST(ScreenPlacementTest, BesideTheAnchorAndWhollyOnTheScreen) {
    const QRect area(0, 30, 1280, 770);
    const QSize size(400, 300);
    const struct {
        QRect anchor;
        Qt::Edge edge;
        QPoint expected;
    } cases[] = {
        {{600, 400, 41, 21}, Qt::BottomEdge, {420, 421}}, // room: centred below
        {{600, 400, 41, 21}, Qt::TopEdge, {420, 100}},
        {{600, 400, 41, 21}, Qt::LeftEdge, {200, 260}},
        {{600, 400, 41, 21}, Qt::RightEdge, {641, 260}},
        {{0, 400, 41, 21}, Qt::BottomEdge, {0, 421}},      // the left edge: x = -180 before
        {{1259, 400, 21, 21}, Qt::BottomEdge, {880, 421}}, // the right edge
        {{600, 700, 41, 21}, Qt::BottomEdge, {420, 400}},  // no room below: above
        {{600, 40, 41, 21}, Qt::TopEdge, {420, 61}},       // no room above (under the panel): below
        {{10, 400, 41, 21}, Qt::LeftEdge, {51, 260}},      // no room on the left: right
        {{1200, 400, 41, 21}, Qt::RightEdge, {800, 260}},  // no room on the right: left
        {{600, 780, 41, 21}, Qt::LeftEdge, {200, 500}},    // the bottom edge: lifted onto the screen
        {{0, 30, 1280, 770}, Qt::BottomEdge, {439, 500}},  // no room on either side: the side asked for
    };
    for (const auto& c : cases) {
        const QRect frame = ScreenPlacement::beside(c.anchor, size, c.edge, area);
        EXPECT_EQ(frame.topLeft(), c.expected) << c.anchor.x() << "," << c.anchor.y() << " edge " << c.edge;
        EXPECT_EQ(frame.size(), size);
        EXPECT_TRUE(area.contains(frame)) << c.anchor.x() << "," << c.anchor.y() << " edge " << c.edge;
    }
}

TEST(ScreenPlacementTest, AFrameLargerThanTheScreenKeepsItsTopLeftCornerOnIt) {
    const QRect area(0, 30, 1280, 770);
    EXPECT_EQ(ScreenPlacement::keptInside(QRect(-50, -50, 2000, 1000), area).topLeft(), QPoint(0, 30));
    EXPECT_EQ(ScreenPlacement::keptInside(QRect(900, 700, 2000, 1000), area).topLeft(), QPoint(0, 30));
    EXPECT_EQ(ScreenPlacement::keptInside(QRect(2000, 2000, 100, 100), area).topLeft(), QPoint(1180, 700));
    EXPECT_EQ(ScreenPlacement::keptInside(QRect(5, 5, 10, 10), QRect()), QRect(5, 5, 10, 10)) << "no screen";
}

// A window about to show: no taller or wider than its screen's room below a title bar, its least size
// brought within that room too (its contents scroll there), and one placed off the screen's edge moved
// back onto it. A popup gets no title bar's room.
TEST(ScreenPlacementTest, AWindowAboutToShowFitsOnItsScreen) {
    QWidget window;
    const QRect area = ScreenPlacement::availableArea(window.geometry(), &window);
    ASSERT_FALSE(area.isEmpty());
    window.resize(area.width() + 100, area.height() + 100);
    window.move(area.center());
    ScreenPlacement::fitOnScreen(&window);
    EXPECT_TRUE(area.contains(window.geometry())) << window.geometry().height() << " in " << area.height();
    EXPECT_EQ(window.width(), area.width());
    EXPECT_GE(window.y(), area.top() + 20) << "room for the title bar";

    QWidget firm;
    firm.setMinimumSize(area.width() + 50, 100);
    firm.resize(firm.minimumSize());
    ScreenPlacement::fitOnScreen(&firm);
    EXPECT_EQ(firm.width(), area.width()) << "a least size past the screen holds it there no more";
    EXPECT_EQ(firm.minimumSize(), QSize(area.width(), 100));

    QWidget popup(nullptr, Qt::Popup);
    popup.resize(200, area.height() + 10);
    ScreenPlacement::fitOnScreen(&popup);
    EXPECT_EQ(popup.height(), area.height());
}

// A window that is its own scroll area, of a fixed size past the screen: it scrolls, with room beside its
// contents for the scroll bar it shows.
TEST(ScreenPlacementTest, AFixedWindowThatScrollsKeepsRoomForItsScrollBar) {
    QScrollArea window;
    const QRect area = ScreenPlacement::availableArea(window.geometry(), &window);
    window.setFixedSize(300, area.height() + 200);
    ScreenPlacement::fitOnScreen(&window);
    const int bar = window.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &window);
    EXPECT_EQ(window.size(), QSize(300 + bar, ScreenPlacement::roomOnScreen(&window).height()));
    EXPECT_LE(window.height(), area.height());
}

// At a fractional scale a screen's size in points is rounded from its pixels, up as often as down: the area
// a window may take reaches no pixel past the screen wherever it starts, and loses at most two points.
TEST(ScreenPlacementTest, AtEveryScaleTheAreaStaysWithinTheScreensPixels) {
    for (const int pixels : {768, 800, 1023, 1024, 1080, 1200, 1365, 1366, 1440, 1920, 2160}) {
        for (const double scale : {1.0, 1.25, 1.5, 1.75, 2.0, 2.25, 2.5, 3.0}) {
            const int points = qRound(pixels / scale);
            const QRect area = ScreenPlacement::wholePixelArea(QRect(0, 0, points, points), scale);
            SCOPED_TRACE(std::to_string(pixels) + " pixels at " + std::to_string(scale));
            if (scale == std::floor(scale)) {
                EXPECT_EQ(area.width(), points) << "a whole scale keeps every point";
                continue;
            }
            EXPECT_GE(area.width(), points - 2);
            // A window of the area's width anywhere within it, placed and sized in whole points.
            for (int x = 0; x <= 3; ++x) {
                const int width = area.width() - x;
                EXPECT_LE(qRound(x * scale) + qRound(width * scale), pixels) << "at " << x;
            }
        }
    }
}
