// A scrolling table whose rows are live widgets, made by its data source only for the rows in view,
// each row with its own height; extended selection, a double action, animated scrolling and a signal on
// every change of the visible band. Main thread only.
#pragma once

#include "RowTableLayout.h"

#include <QAbstractScrollArea>
#include <QList>
#include <QPointer>

#include <map>
#include <set>
#include <vector>

class QVariantAnimation;

class RowTableView : public QAbstractScrollArea {
    Q_OBJECT
public:
    class DataSource {
    public:
        virtual ~DataSource() = default;
        virtual int numberOfRowsInTableView(RowTableView* table) = 0;
        virtual int heightOfRow(RowTableView* table, int row) = 0;
        // A new widget for the row, owned by the table from then on; nullptr leaves the row empty.
        virtual QWidget* viewForRow(RowTableView* table, int row) = 0;
        // Sets up a view of a reloaded row to show this row instead; false when it cannot.
        virtual bool reuseViewForRow(RowTableView* table, int row, QWidget* view) {
            Q_UNUSED(table);
            Q_UNUSED(row);
            Q_UNUSED(view);
            return false;
        }
    };

    explicit RowTableView(QWidget* parent = nullptr);
    ~RowTableView() override;

    void setDataSource(DataSource* dataSource);
    DataSource* dataSource() const { return mDataSource; }

    // Base height that data sources build on.
    void setRowHeight(int height) { mRowHeight = height; }
    int rowHeight() const { return mRowHeight; }

    // Asks the data source again for every row; views of the rows in view are offered back to it for
    // reuse, so that a reload of a long list costs no more than one of a short list.
    void reloadData();
    // The same after rows were inserted, removed or moved: the selection, the clicked row and both ends
    // of the selection follow their rows to where they went (the new row of each old row, -1 for a row
    // that went), so that they stay on the same items.
    void reloadData(const QList<int>& newRowOfOldRow);
    // Heights changed; the views are kept and moved.
    void noteHeightOfRowsChanged();
    // Makes new views for these rows when they are in view.
    void reloadRows(const QList<int>& rows);

    int numberOfRows() const { return mLayout.rowCount(); }
    // The row's view when the row is in view, else nullptr.
    QWidget* viewAtRow(int row) const;
    // Rows that have a view now, in order.
    QList<int> rowsWithViews() const;
    // The row under a point of the viewport, -1 when none.
    int rowAtPoint(const QPoint& viewportPoint) const;
    // The row's rectangle in table coordinates (y counts from the first row).
    QRect rectOfRow(int row) const;
    // The visible band in table coordinates: the bounds of the clip view.
    QRect visibleRect() const;
    // Last row clicked or double-clicked, -1 when the click missed the rows.
    int clickedRow() const { return mClickedRow; }

    QList<int> selectedRows() const;
    int selectedRow() const; // first selected row, -1 when none
    int numberOfSelectedRows() const { return static_cast<int>(mSelection.size()); }
    bool isRowSelected(int row) const { return mSelection.count(row) != 0; }
    void selectRows(const QList<int>& rows, bool extendSelection);
    void deselectAll();
    void selectAll();

    // Moves the visible band's origin; animated moves take 0.3 s.
    void scrollToOrigin(int y, bool animate);
    bool isAnimatingScroll() const;
    void scrollRowToVisible(int row);
    static constexpr int kScrollAnimationMilliseconds = 300;

signals:
    void selectionDidChange();
    void doubleAction(int row);
    void rowClicked(int row);
    void boundsDidChange(const QRect& visible);
    void scrollAnimationDidEnd();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildLayout();
    void updateScrollRange();
    void layoutRows();
    void dropView(int row);
    static void discardView(QWidget* view);
    void setSelection(std::set<int> selection);
    void moveSelection(int row, bool extend);

    DataSource* mDataSource = nullptr;
    RowTableLayout mLayout;
    int mRowHeight = 55;
    std::map<int, QPointer<QWidget>> mViews;
    std::vector<QPointer<QWidget>> mSpareViews; // views of a reload, waiting to be reused
    std::set<int> mSelection;
    int mAnchorRow = -1; // the fixed end of a range selection
    int mCursorRow = -1; // the end that clicks and arrows move
    int mClickedRow = -1;
    bool mLayingOut = false;
    QVariantAnimation* mScrollAnimation = nullptr;
};
