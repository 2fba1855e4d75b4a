/*
 * Shows rows as child widgets of the viewport and keeps widgets only for the rows that meet the
 * visible band. Reloads, resizes and scroll bar moves all end in layoutRows(), which drops views
 * that left the band, gets missing ones from the data source and places them. Mouse and keys turn
 * into a new set of rows for setSelection(), which repaints the views and tells listeners. The
 * layout has to be rebuilt before rows are placed or checked against the row count, since both
 * read it.
 */
#include "RowTableView.h"

#include "platform/FieldDrops.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVariantAnimation>

#include <algorithm>

RowTableView::RowTableView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(20);
    // A row let go anywhere over another row, its fields too, is the table's drop.
    platform::FieldDrops::leaveToContainer(this);
    mScrollAnimation = new QVariantAnimation(this);
    mScrollAnimation->setDuration(kScrollAnimationMilliseconds);
    mScrollAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    // The animation only moves the scroll bar; the rows follow through scrollContentsBy(), as they
    // do for a scroll by hand.
    connect(mScrollAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { verticalScrollBar()->setValue(value.toInt()); });
    // An animation stopped before its end does not emit finished, so a scroll that is cut short
    // announces no end.
    connect(mScrollAnimation, &QVariantAnimation::finished, this, &RowTableView::scrollAnimationDidEnd);
}

RowTableView::~RowTableView() {
    mScrollAnimation->stop();
    // Views die with the viewport; nothing may ask the data source any more.
    mDataSource = nullptr;
}

// The table does not own the source. With nullptr the row count becomes 0 and the views go.
void RowTableView::setDataSource(DataSource* dataSource) {
    mDataSource = dataSource;
    reloadData();
}

// When row 1 of four is removed the map is {0, -1, 1, 2}: a selection of {1, 3} becomes {2}. Rows
// beyond the map count as gone.
void RowTableView::reloadData(const QList<int>& newRowOfOldRow) {
    const auto follow = [&newRowOfOldRow](int row) {
        return row >= 0 && row < newRowOfOldRow.size() ? newRowOfOldRow[row] : -1;
    };
    std::set<int> followed;
    for (int row : mSelection)
        if (const int moved = follow(row); moved >= 0)
            followed.insert(moved);
    mAnchorRow = follow(mAnchorRow);
    mCursorRow = follow(mCursorRow);
    mClickedRow = follow(mClickedRow);
    // Quietly: the rows are reloaded below, and the change is told once they are.
    const bool changed = followed != mSelection;
    mSelection = std::move(followed);
    reloadData();
    if (changed)
        emit selectionDidChange();
}

void RowTableView::reloadData() {
    for (auto& [row, view] : mViews) {
        // A view holding the focus may be in the middle of an edit: it is not given another row.
        if (view && !view->isAncestorOf(QApplication::focusWidget()))
            mSpareViews.push_back(view);
        else
            discardView(view);
    }
    mViews.clear();
    // Must come after mViews is emptied: the new scroll range can move the scroll bar, which lays
    // out rows at once and would otherwise keep views of the old rows.
    rebuildLayout();
    std::set<int> kept;
    for (int row : mSelection)
        if (row < mLayout.rowCount())
            kept.insert(row);
    if (kept != mSelection)
        setSelection(std::move(kept));
    // The anchor and the cursor may stay past the end here; the code that uses them checks them
    // first.
    if (mClickedRow >= mLayout.rowCount())
        mClickedRow = -1;
    layoutRows();
}

// The row count is asked again too, but the selection is not checked against it, so added or
// removed rows need reloadData().
void RowTableView::noteHeightOfRowsChanged() {
    rebuildLayout();
    layoutRows();
}

// The dropped views are not offered for reuse, so layoutRows() has to ask for new ones. Rows out
// of view have nothing to drop and get a view when they scroll in.
void RowTableView::reloadRows(const QList<int>& rows) {
    for (int row : rows)
        dropView(row);
    layoutRows();
}

void RowTableView::rebuildLayout() {
    // Without a source the count is 0, so the height function below is never called on a null
    // pointer.
    const int count = mDataSource ? std::max(0, mDataSource->numberOfRowsInTableView(this)) : 0;
    mLayout.reset(count, [this](int row) { return mDataSource->heightOfRow(this, row); });
    updateScrollRange();
}

void RowTableView::updateScrollRange() {
    const int visible = viewport()->height();
    verticalScrollBar()->setPageStep(visible);
    // Content of 1000 in a view of 400 scrolls from 0 to 600; content that fits gives a range of
    // 0. A value beyond the new maximum is pulled back, which calls scrollContentsBy() from here.
    verticalScrollBar()->setRange(0, std::max(0, mLayout.totalHeight() - visible));
}

void RowTableView::discardView(QWidget* view) {
    if (view) {
        view->hide();
        // Deletion waits for the event loop, because a row can be dropped while one of its own
        // handlers is still running; hiding it takes it off the screen now.
        view->deleteLater();
    }
}

void RowTableView::dropView(int row) {
    const auto it = mViews.find(row);
    if (it == mViews.end())
        return;
    discardView(it->second);
    mViews.erase(it);
}

void RowTableView::layoutRows() {
    // Making, showing or removing views can lead back here; a nested pass would change mViews
    // under the loops below.
    if (mLayingOut)
        return;
    mLayingOut = true;
    const int top = verticalScrollBar()->value();
    const int width = viewport()->width();
    const auto [first, last] = mLayout.rowsInBand(top, viewport()->height());
    for (auto it = mViews.begin(); it != mViews.end();) {
        const int row = it->first;
        // Step on before dropView() erases the entry, which makes its iterator invalid.
        ++it;
        if (row < first || row > last)
            dropView(row);
    }
    // With no row in the band the range is (0, -1): the loop above drops every view and this one
    // does not run.
    for (int row = first; row <= last; ++row) {
        auto it = mViews.find(row);
        if (it == mViews.end() || !it->second) {
            QWidget* view = nullptr;
            // Offers spares until one is accepted. A refused spare is discarded, not tried on
            // another row.
            while (!view && !mSpareViews.empty() && mDataSource) {
                QPointer<QWidget> spare = mSpareViews.back();
                mSpareViews.pop_back();
                if (spare && mDataSource->reuseViewForRow(this, row, spare))
                    view = spare;
                else
                    discardView(spare);
            }
            if (!view)
                view = mDataSource ? mDataSource->viewForRow(this, row) : nullptr;
            // The row stays empty and is asked for again on the next layout.
            if (!view)
                continue;
            view->setParent(viewport());
            // Assigns as well as inserts, since an entry can remain whose widget was destroyed
            // elsewhere.
            it = mViews.insert_or_assign(row, QPointer<QWidget>(view)).first;
        }
        // Table coordinates become viewport coordinates: with the band's top at 100, a row at 55
        // is placed at -45. The call to show() is needed because a change of parent hides a
        // widget.
        it->second->setGeometry(0, mLayout.rowY(row) - top, width, mLayout.rowHeight(row));
        it->second->show();
    }
    // Spares last for one layout only; those that no row took go now.
    for (const QPointer<QWidget>& spare : mSpareViews)
        discardView(spare);
    mSpareViews.clear();
    mLayingOut = false;
    viewport()->update();
}

QWidget* RowTableView::viewAtRow(int row) const {
    const auto it = mViews.find(row);
    return it == mViews.end() ? nullptr : it->second.data();
}

QList<int> RowTableView::rowsWithViews() const {
    QList<int> rows;
    for (const auto& [row, view] : mViews)
        if (view)
            rows.append(row);
    return rows;
}

int RowTableView::rowAtPoint(const QPoint& viewportPoint) const {
    if (viewportPoint.x() < 0 || viewportPoint.x() >= viewport()->width())
        return -1;
    // Adding the scroll value turns the viewport's y into the table's y.
    return mLayout.rowAtY(viewportPoint.y() + verticalScrollBar()->value());
}

QRect RowTableView::rectOfRow(int row) const {
    return mLayout.rowRect(row, viewport()->width());
}

QRect RowTableView::visibleRect() const {
    return QRect(0, verticalScrollBar()->value(), viewport()->width(), viewport()->height());
}

QList<int> RowTableView::selectedRows() const {
    return QList<int>(mSelection.begin(), mSelection.end());
}

int RowTableView::selectedRow() const {
    return mSelection.empty() ? -1 : *mSelection.begin();
}

// Expects rows already checked against the row count. An equal set returns early, so listeners
// hear only of real changes.
void RowTableView::setSelection(std::set<int> selection) {
    if (selection == mSelection)
        return;
    mSelection = std::move(selection);
    for (const auto& [row, view] : mViews)
        if (view)
            view->update();
    emit selectionDidChange();
}

void RowTableView::selectRows(const QList<int>& rows, bool extendSelection) {
    std::set<int> selection = extendSelection ? mSelection : std::set<int>();
    for (int row : rows)
        if (row >= 0 && row < mLayout.rowCount())
            selection.insert(row);
    // Both ends take the last row as given, even one skipped above. An empty list leaves them
    // alone, but still clears the selection unless it extends.
    if (!rows.isEmpty())
        mAnchorRow = mCursorRow = rows.last();
    setSelection(std::move(selection));
}

// The anchor stays, so a later Shift click still selects from it.
void RowTableView::deselectAll() {
    setSelection({});
}

void RowTableView::selectAll() {
    std::set<int> selection;
    for (int row = 0; row < mLayout.rowCount(); ++row)
        selection.insert(selection.end(), row);
    setSelection(std::move(selection));
}

void RowTableView::scrollToOrigin(int y, bool animate) {
    // The maximum is never below 0, as updateScrollRange() sets it, so the clamp's bounds are in
    // order.
    const int target = std::clamp(y, 0, verticalScrollBar()->maximum());
    mScrollAnimation->stop();
    if (!animate || target == verticalScrollBar()->value()) {
        verticalScrollBar()->setValue(target);
        // No animation runs when the band is already there, so the end is announced at once for
        // callers that wait for it.
        if (animate)
            emit scrollAnimationDidEnd();
        return;
    }
    mScrollAnimation->setStartValue(verticalScrollBar()->value());
    mScrollAnimation->setEndValue(target);
    mScrollAnimation->start();
}

bool RowTableView::isAnimatingScroll() const {
    return mScrollAnimation->state() == QAbstractAnimation::Running;
}

// Moves no further than needed: with a band from 100 to 300, a row from 280 to 330 sets the origin
// to 130. A row already in view moves nothing.
void RowTableView::scrollRowToVisible(int row) {
    if (row < 0 || row >= mLayout.rowCount())
        return;
    const QRect rect = rectOfRow(row);
    const QRect visible = visibleRect();
    if (rect.top() < visible.top())
        scrollToOrigin(rect.top(), false);
    else if (rect.top() + rect.height() > visible.top() + visible.height())
        scrollToOrigin(rect.top() + rect.height() - visible.height(), false);
}

void RowTableView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The range comes first, so that the rows are placed from a scroll value valid for the new
    // height.
    updateScrollRange();
    layoutRows();
    emit boundsDidChange(visibleRect());
}

// The deltas are not used: each view is placed afresh from the scroll bar's value.
void RowTableView::scrollContentsBy(int, int) {
    layoutRows();
    emit boundsDidChange(visibleRect());
}

void RowTableView::mousePressEvent(QMouseEvent* event) {
    // Mouse events reach here in viewport coordinates (the scroll area forwards viewport events).
    const int clicked = rowAtPoint(event->position().toPoint());
    mClickedRow = clicked;
    // A field being edited in a row loses the focus before the selection changes.
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton) {
        const Qt::KeyboardModifiers modifiers = event->modifiers();
        if (clicked < 0) {
            if (!(modifiers & (Qt::ShiftModifier | Qt::ControlModifier)))
                deselectAll();
        } else if (modifiers & Qt::ShiftModifier) {
            // The anchor stays put: with anchor 5, a Shift click on 2 selects 2 to 5, and one on 7
            // then selects 5 to 7. Control adds the range to the selection instead of replacing
            // it.
            const int anchor = mAnchorRow >= 0 && mAnchorRow < mLayout.rowCount() ? mAnchorRow : clicked;
            std::set<int> selection = (modifiers & Qt::ControlModifier) ? mSelection : std::set<int>();
            for (int row = std::min(anchor, clicked); row <= std::max(anchor, clicked); ++row)
                selection.insert(row);
            mCursorRow = clicked;
            setSelection(std::move(selection));
        } else if (modifiers & Qt::ControlModifier) {
            std::set<int> selection = mSelection;
            // erase() returns 0 when the row was not selected, and the row is then added. The
            // anchor moves here even if the click deselected the row.
            if (!selection.erase(clicked))
                selection.insert(clicked);
            mAnchorRow = mCursorRow = clicked;
            setSelection(std::move(selection));
        } else {
            mAnchorRow = mCursorRow = clicked;
            setSelection({clicked});
        }
    } else if (event->button() == Qt::RightButton && clicked >= 0 && !isRowSelected(clicked)) {
        mAnchorRow = mCursorRow = clicked;
        setSelection({clicked});
    }
    // Sent for every button, after the selection is settled, and with -1 when the click missed the
    // rows.
    emit rowClicked(clicked);
    event->accept();
}

void RowTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The first press of the double click has already set the selection, so only the clicked row
    // is renewed.
    mClickedRow = rowAtPoint(event->position().toPoint());
    emit doubleAction(mClickedRow);
    event->accept();
}

void RowTableView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

// Needs at least one row, or the clamp's bounds would cross; keyPressEvent() returns early on an
// empty table. Extending replaces the selection with the range from the anchor: anchor 4 and
// cursor 6 moved up gives 4 to 5.
void RowTableView::moveSelection(int row, bool extend) {
    row = std::clamp(row, 0, mLayout.rowCount() - 1);
    if (extend && mAnchorRow >= 0 && mAnchorRow < mLayout.rowCount()) {
        std::set<int> selection;
        for (int r = std::min(mAnchorRow, row); r <= std::max(mAnchorRow, row); ++r)
            selection.insert(r);
        setSelection(std::move(selection));
    } else {
        mAnchorRow = row;
        setSelection({row});
    }
    mCursorRow = row;
    mClickedRow = row;
    scrollRowToVisible(row);
}

void RowTableView::keyPressEvent(QKeyEvent* event) {
    const int count = mLayout.rowCount();
    if (count == 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    // The moving end of the selection; none when nothing is selected.
    const int current =
        mSelection.empty() ? -1 : (isRowSelected(mCursorRow) ? mCursorRow : *mSelection.begin());
    // A page is counted in base heights, not the rows' own: 550 / 55 is 10 rows. The inner max()
    // prevents division by zero, the outer one makes a page move at least one row.
    const int pageRows = std::max(1, viewport()->height() / std::max(1, mRowHeight));
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->key() == Qt::Key_Down) {
        // With nothing selected, Down starts at the first row and Up at the last. Steps past
        // either end are clamped in moveSelection().
        moveSelection(current < 0 ? 0 : current + 1, extend);
    } else if (event->key() == Qt::Key_Up) {
        moveSelection(current < 0 ? count - 1 : current - 1, extend);
    } else if (event->key() == Qt::Key_Home) {
        moveSelection(0, extend);
    } else if (event->key() == Qt::Key_End) {
        moveSelection(count - 1, extend);
    } else if (event->key() == Qt::Key_PageDown) {
        moveSelection(std::max(0, current) + pageRows, extend);
    } else if (event->key() == Qt::Key_PageUp) {
        moveSelection(std::max(0, current) - pageRows, extend);
    } else {
        // Other keys are left to the scroll area, which decides whether to accept them.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void RowTableView::paintEvent(QPaintEvent*) {
    // Rows paint themselves; the table only fills what lies beyond the last row.
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().base());
}
