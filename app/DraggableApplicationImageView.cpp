/*
 * Makes the icon label draggable as a link to the running executable. The press stores the point
 * where the button went down, the move handler measures from it and starts the drag, and the
 * signal goes out after the drag if the result still reports a live source.
 */
#include "DraggableApplicationImageView.h"

#include "platform/DragSession.h"

#include <QApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

DraggableApplicationImageView::DraggableApplicationImageView(QWidget* parent) : QLabel(parent) {}

void DraggableApplicationImageView::mousePressEvent(QMouseEvent* event) {
    mPressPosition = event->position().toPoint();
    QLabel::mousePressEvent(event);
}

void DraggableApplicationImageView::mouseMoveEvent(QMouseEvent* event) {
    // The Manhattan length adds both axes: with a start distance of 10, a move of 6 across and 4
    // down already starts the drag.
    if (!(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - mPressPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QApplication::applicationFilePath())});
    // Copy when it leaves the application, nothing inside it.
    if (platform::DragSession::exec(this, data, Qt::CopyAction, Qt::CopyAction, pixmap()).sourceLives)
        emit draggingEnded();
}
