// Geometry of a table of rows with their own heights: row offsets, the row at a point, the rows in a
// band, and where to scroll to bring a row into view. Pure; RowTableView keeps one on the main thread.
#pragma once

#include <QRect>

#include <functional>
#include <utility>
#include <vector>

class RowTableLayout {
public:
    // Rebuilds every offset from the rows' heights.
    void reset(int rowCount, const std::function<int(int row)>& heightOfRow);
    // One row changed its height: the rows after it move.
    void setHeightOfRow(int row, int height);

    int rowCount() const { return static_cast<int>(mHeights.size()); }
    int totalHeight() const { return mOffsets.empty() ? 0 : mOffsets.back(); }
    int rowY(int row) const;
    int rowHeight(int row) const;
    QRect rowRect(int row, int width) const;
    // The row under y, -1 outside the rows.
    int rowAtY(int y) const;
    // First and last row (inclusive) that meet the band [top, top + height); (0, -1) when none do.
    std::pair<int, int> rowsInBand(int top, int height) const;

    // The scroll origin that puts a row a quarter of the visible rows below the top edge: whole row
    // counts, never above the first row.
    static int centeringOrigin(int rowY, int rowHeight, int visibleHeight);
    // True when the row has left the visible band: it starts above the band's top or ends below its bottom.
    static bool rowLeftView(const QRect& row, const QRect& visible);

private:
    std::vector<int> mHeights;
    std::vector<int> mOffsets; // mOffsets[i] is the top of row i; one extra entry holds the total height
};
