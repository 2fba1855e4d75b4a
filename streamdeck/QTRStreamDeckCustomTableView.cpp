#include "streamdeck/QTRStreamDeckCustomTableView.h"

#include "streamdeck/QTRStreamDeckActionPageTableCellView.h"

#include "platform/DragSession.h"

#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>

QTRStreamDeckCustomTableView::QTRStreamDeckCustomTableView(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropOverwriteMode(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setContextMenuPolicy(Qt::CustomContextMenu);
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(false);
    setShowGrid(true);
}

int QTRStreamDeckCustomTableView::rowAtPoint(const QPoint& point) const {
    return indexAt(point).isValid() ? indexAt(point).row() : -1;
}

void QTRStreamDeckCustomTableView::startDrag(Qt::DropActions supportedActions) {
    const QModelIndexList indexes = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    if (indexes.size() != 1 || !model())
        return;
    QMimeData* data = model()->mimeData({indexes.first()});
    if (!data)
        return;
    const int row = indexes.first().row();
    QRect rowRect = visualRect(model()->index(row, 0));
    for (int column = 1; column < model()->columnCount(); ++column)
        rowRect = rowRect.united(visualRect(model()->index(row, column)));
    const QPixmap image = viewport()->grab(rowRect);
    // The drag's loop may outlive this table (an unplug or a quit handled inside it): nothing of it is
    // touched after.
    platform::DragSession::exec(this, data, supportedActions, defaultDropAction(), image);
}

void QTRStreamDeckCustomTableView::dropEvent(QDropEvent* event) {
    // The grid line at the foot of a row belongs to that row, but not to its cell's rectangle: Qt takes a
    // drop there as one below the last row, while its indicator shows it below this one. Dropped inside
    // the cell, it goes where the indicator shows.
    const QPoint position = event->position().toPoint();
    const QModelIndex index = indexAt(position);
    const QRect cell = index.isValid() ? visualRect(index) : QRect();
    if (cell.isEmpty() || cell.contains(position)) {
        QTableView::dropEvent(event);
        return;
    }
    const QPointF inside(qBound(cell.left(), position.x(), cell.right()),
                         qBound(cell.top(), position.y(), cell.bottom()));
    QDropEvent moved(inside, event->possibleActions(), event->mimeData(), event->buttons(),
                     event->modifiers());
    moved.setDropAction(event->dropAction());
    QTableView::dropEvent(&moved);
    event->setDropAction(moved.dropAction());
    event->setAccepted(moved.isAccepted());
}

void QTRStreamDeckCustomTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    const int row = rowAtPoint(event->position().toPoint());
    if (row >= 0)
        emit rowDoubleClicked(row);
    else
        QTableView::mouseDoubleClickEvent(event);
}
