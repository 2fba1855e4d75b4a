/*
 * Checks the row geometry on plain numbers first, then the table widget as a user would drive it.
 * LabelRows stands in as the data source: it hands out labels, counts how many it made, and lets a
 * test change the row count or one row's height between calls. After such a change the table has
 * to be told, by noteHeightOfRowsChanged or reloadData, before its answers are compared. Signal
 * spies are attached before the action they watch, since they record from construction on.
 */
#include "playlist/RowTableView.h"

#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

TEST(RowTableLayout, OffsetsHitTestsAndBands) {
    RowTableLayout layout;
    const std::vector<int> heights{55, 225, 20, 35};
    // Offsets are running sums of the heights: 0, 55, 280 and 300, with the end at 335. A row owns
    // its first pixel but not the one after its last, so 54 is row 0, 55 is row 1 and 335 is no
    // row.
    layout.reset(4, [&](int row) { return heights[row]; });
    EXPECT_EQ(layout.totalHeight(), 335);
    EXPECT_EQ(layout.rowY(2), 280);
    EXPECT_EQ(layout.rowAtY(0), 0);
    EXPECT_EQ(layout.rowAtY(54), 0);
    EXPECT_EQ(layout.rowAtY(55), 1);
    EXPECT_EQ(layout.rowAtY(334), 3);
    EXPECT_EQ(layout.rowAtY(335), -1);
    EXPECT_EQ(layout.rowAtY(-1), -1);
    // The second argument is a height: the band covers pixels 60 to 280, and 280 is the first
    // pixel of row 2. One pixel less and row 1 would be the last.
    EXPECT_EQ(layout.rowsInBand(60, 221), std::make_pair(1, 2));
    EXPECT_EQ(layout.rowsInBand(400, 100), std::make_pair(0, -1));
    layout.setHeightOfRow(0, 20);
    EXPECT_EQ(layout.rowY(3), 265);
    EXPECT_EQ(layout.totalHeight(), 300);
}

TEST(RowTableLayout, CenteringOriginAndAutoFollow) {
    // 600 / 55 = 10 rows, 10 / 4 = 2: the row lands 110 points below the top.
    EXPECT_EQ(RowTableLayout::centeringOrigin(1100, 55, 600), 990);
    EXPECT_EQ(RowTableLayout::centeringOrigin(0, 55, 600), 0);
    EXPECT_EQ(RowTableLayout::centeringOrigin(55, 55, 600), 0);
    // The band runs from 100 up to, but not including, 300. A row at 245 ends at 300 and still
    // fits; at 99 or 246 one pixel of it is cut off.
    const QRect visible(0, 100, 300, 200);
    EXPECT_FALSE(RowTableLayout::rowLeftView(QRect(0, 100, 300, 55), visible));
    EXPECT_FALSE(RowTableLayout::rowLeftView(QRect(0, 245, 300, 55), visible)); // ends on the bottom edge
    EXPECT_TRUE(RowTableLayout::rowLeftView(QRect(0, 99, 300, 55), visible));
    EXPECT_TRUE(RowTableLayout::rowLeftView(QRect(0, 246, 300, 55), visible));
}

namespace {

class LabelRows : public RowTableView::DataSource {
public:
    explicit LabelRows(int count) : mCount(count) {}
    int numberOfRowsInTableView(RowTableView*) override { return mCount; }
    int heightOfRow(RowTableView* table, int row) override {
        return row == mTallRow ? table->rowHeight() + 170 : table->rowHeight();
    }
    QWidget* viewForRow(RowTableView*, int row) override {
        ++made;
        return new QLabel(QString::number(row));
    }
    int mCount;
    int mTallRow = -1;
    int made = 0;
};

} // namespace

TEST(RowTableView, MakesViewsOnlyForTheRowsInView) {
    LabelRows rows(2000);
    RowTableView table;
    table.resize(400, 300);
    table.show();
    table.setDataSource(&rows);
    const QRect visible = table.visibleRect();
    // Full rows plus one cut off at each end: a viewport 300 pixels high gives 300 / 55 = 5, plus
    // 2 = 7.
    const int inView = visible.height() / 55 + 2;
    EXPECT_LE(table.rowsWithViews().size(), inView);
    EXPECT_EQ(table.rowsWithViews().first(), 0);
    EXPECT_EQ(static_cast<QLabel*>(table.viewAtRow(1))->text(), "1");

    QSignalSpy bounds(&table, &RowTableView::boundsDidChange);
    table.scrollToOrigin(55 * 1000, false);
    ASSERT_FALSE(bounds.isEmpty());
    EXPECT_EQ(bounds.last().at(0).toRect().y(), 55 * 1000);
    EXPECT_EQ(table.viewAtRow(0), nullptr);
    EXPECT_NE(table.viewAtRow(1000), nullptr);
    // Widget positions are relative to the viewport: content position 55000 less the scroll origin
    // 55000.
    EXPECT_EQ(table.viewAtRow(1000)->y(), 0);
    EXPECT_LE(table.rowsWithViews().size(), inView);
    EXPECT_LT(rows.made, 3 * inView);

    // A tall row moves every row after it.
    rows.mTallRow = 1000;
    table.noteHeightOfRowsChanged();
    EXPECT_EQ(table.viewAtRow(1000)->height(), 225);
    EXPECT_EQ(table.rectOfRow(1001).y(), 55 * 1001 + 170);
}

TEST(RowTableView, ExtendedSelectionAndDoubleAction) {
    LabelRows rows(50);
    RowTableView table;
    table.resize(400, 300);
    table.show();
    table.setDataSource(&rows);
    QSignalSpy changed(&table, &RowTableView::selectionDidChange);
    QSignalSpy doubled(&table, &RowTableView::doubleAction);
    // Row rectangles are in content coordinates but mouse events in viewport ones, so the scroll
    // origin is taken off.
    const auto rowPoint = [&](int row) {
        return QPoint(10, table.rectOfRow(row).center().y() - table.visibleRect().y());
    };

    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, rowPoint(1));
    EXPECT_EQ(table.selectedRows(), QList<int>{1});
    QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::ShiftModifier, rowPoint(3));
    EXPECT_EQ(table.selectedRows(), (QList<int>{1, 2, 3}));
    QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::ControlModifier, rowPoint(2));
    EXPECT_EQ(table.selectedRows(), (QList<int>{1, 3}));
    // A click that lands on a row's own widget reaches the table too.
    QTest::mouseClick(table.viewAtRow(4), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(table.selectedRows(), QList<int>{4});
    EXPECT_EQ(table.clickedRow(), 4);
    // The click made row 4 the anchor. Shift+Down twice moves the other end to 6, Shift+Up brings
    // it back to 5, and a plain Up goes from 5 to 4 and drops the range.
    QTest::keyClick(&table, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&table, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(table.selectedRows(), (QList<int>{4, 5, 6}));
    QTest::keyClick(&table, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(table.selectedRows(), (QList<int>{4, 5}));
    QTest::keyClick(&table, Qt::Key_Up);
    EXPECT_EQ(table.selectedRows(), QList<int>{4});
    // One signal for each of the four clicks and four key presses.
    EXPECT_EQ(changed.count(), 8);

    QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, rowPoint(2));
    ASSERT_EQ(doubled.count(), 1);
    EXPECT_EQ(doubled.last().at(0).toInt(), 2);
    // Rows that went away leave the selection; a click below the last row clears it.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::ShiftModifier, rowPoint(1));
    // Rows 1 and 2 are selected at this point; with two rows left, row 2 no longer exists.
    rows.mCount = 2;
    table.reloadData();
    EXPECT_EQ(table.selectedRows(), QList<int>{1});
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, QPoint(10, 250));
    EXPECT_TRUE(table.selectedRows().isEmpty());
    EXPECT_EQ(table.clickedRow(), -1);
}

TEST(RowTableView, AnimatedScrollEndsAtItsTarget) {
    LabelRows rows(200);
    RowTableView table;
    table.resize(400, 300);
    table.show();
    table.setDataSource(&rows);
    QSignalSpy ended(&table, &RowTableView::scrollAnimationDidEnd);
    table.scrollToOrigin(55 * 100, true);
    EXPECT_TRUE(table.isAnimatingScroll());
    // Waiting runs the event loop that the animation needs, and gives false if two seconds pass
    // without the signal.
    ASSERT_TRUE(ended.wait(2000));
    EXPECT_FALSE(table.isAnimatingScroll());
    EXPECT_EQ(table.visibleRect().y(), 55 * 100);
    EXPECT_NE(table.viewAtRow(100), nullptr);
}
