#include "platform/ScreenPlacement.h"

#include <QWidget>

#include <gtest/gtest.h>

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

// A window about to show: no taller or wider than its screen's room below a title bar, never below its
// minimum size, and one placed off the screen's edge moved back onto it.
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
    EXPECT_EQ(firm.width(), area.width() + 50) << "not below its minimum";
}
