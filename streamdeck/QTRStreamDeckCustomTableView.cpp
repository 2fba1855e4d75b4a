#include "streamdeck/QTRStreamDeckCustomTableView.h"

#include "streamdeck/QTRStreamDeckActionPageTableCellView.h"

#include <QDrag>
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
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const int row = indexes.first().row();
    QRect rowRect = visualRect(model()->index(row, 0));
    for (int column = 1; column < model()->columnCount(); ++column)
        rowRect = rowRect.united(visualRect(model()->index(row, column)));
    const QPixmap image = viewport()->grab(rowRect);
    if (!image.isNull())
        drag->setPixmap(image);
    drag->exec(supportedActions, defaultDropAction());
}

void QTRStreamDeckCustomTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    const int row = rowAtPoint(event->position().toPoint());
    if (row >= 0)
        emit rowDoubleClicked(row);
    else
        QTableView::mouseDoubleClickEvent(event);
}
