/*
 * Keeps the row heights and their running sums side by side, so that a row's place is a lookup and
 * the row at a given y is a binary search. reset() fills both arrays, and setHeightOfRow() then
 * corrects them in place. Rows out of range are answered with zero or an empty rectangle.
 */
#include "RowTableLayout.h"

#include <algorithm>

void RowTableLayout::reset(int rowCount, const std::function<int(int row)>& heightOfRow) {
    mHeights.assign(std::max(0, rowCount), 0);
    for (int row = 0; row < rowCount; ++row)
        mHeights[row] = std::max(0, heightOfRow(row));
    mOffsets.assign(mHeights.size() + 1, 0);
    for (size_t row = 0; row < mHeights.size(); ++row)
        mOffsets[row + 1] = mOffsets[row] + mHeights[row];
}

void RowTableLayout::setHeightOfRow(int row, int height) {
    if (row < 0 || row >= rowCount())
        return;
    // The delta comes from the clamped height: a row of 30 set to -5 gives -30, which leaves
    // height 0 and moves the later offsets up by 30.
    const int delta = std::max(0, height) - mHeights[row];
    mHeights[row] += delta;
    for (size_t next = row + 1; next < mOffsets.size(); ++next)
        mOffsets[next] += delta;
}

int RowTableLayout::rowY(int row) const {
    if (row < 0 || row >= rowCount())
        return 0;
    return mOffsets[row];
}

int RowTableLayout::rowHeight(int row) const {
    if (row < 0 || row >= rowCount())
        return 0;
    return mHeights[row];
}

QRect RowTableLayout::rowRect(int row, int width) const {
    if (row < 0 || row >= rowCount())
        return {};
    return QRect(0, mOffsets[row], width, mHeights[row]);
}

int RowTableLayout::rowAtY(int y) const {
    if (y < 0 || y >= totalHeight())
        return -1;
    // The last offset not above y; zero-height rows are never hit.
    const auto it = std::upper_bound(mOffsets.begin(), mOffsets.end(), y);
    // With heights 20, 0, 30 the offsets are 0, 20, 20, 50; y = 20 finds the 50 at index 3, so the
    // answer is row 2.
    return static_cast<int>(it - mOffsets.begin()) - 1;
}

std::pair<int, int> RowTableLayout::rowsInBand(int top, int height) const {
    if (rowCount() == 0 || height <= 0)
        return {0, -1};
    const int bottom = top + height - 1;
    if (bottom < 0 || top >= totalHeight())
        return {0, -1};
    const int first = rowAtY(std::max(0, top));
    const int last = rowAtY(std::min(bottom, totalHeight() - 1));
    return {first, last};
}

int RowTableLayout::centeringOrigin(int rowY, int rowHeight, int visibleHeight) {
    if (rowHeight <= 0)
        return std::max(0, rowY);
    // A view of 550 with rows of 55 shows 10 rows; 10 / 4 is 2, so the origin lies 110 above the
    // row.
    const int visibleRows = visibleHeight / rowHeight;
    return std::max(0, rowY - (visibleRows / 4) * rowHeight);
}

bool RowTableLayout::rowLeftView(const QRect& row, const QRect& visible) {
    // QRect's bottom() is inclusive; work with the exclusive edges.
    return visible.y() > row.y() || row.y() + row.height() > visible.y() + visible.height();
}
