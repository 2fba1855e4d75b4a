#include "DraggableApplicationImageView.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

DraggableApplicationImageView::DraggableApplicationImageView(QWidget* parent) : QLabel(parent) {}

void DraggableApplicationImageView::mousePressEvent(QMouseEvent* event) {
    mPressPosition = event->position().toPoint();
    QLabel::mousePressEvent(event);
}

void DraggableApplicationImageView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - mPressPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QApplication::applicationFilePath())});
    drag->setMimeData(data);
    drag->setPixmap(pixmap());
    // Copy when it leaves the application, nothing inside it.
    drag->exec(Qt::CopyAction);
    emit draggingEnded();
}
