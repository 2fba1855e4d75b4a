/*
 * Fills the widget with a grey chosen from the window's active state, which paintEvent reads
 * afresh, so event() needs only to request a repaint when activation changes.
 */
#include "ui/GreyView.h"

#include <QPaintEvent>
#include <QPainter>

QColor GreyView::fillColor(bool mainWindow) {
    const int grey = mainWindow ? 208 : 220;
    return QColor(grey, grey, grey);
}

void GreyView::paintEvent(QPaintEvent* event) {
    QPainter(this).fillRect(event->rect(), fillColor(window() && window()->isActiveWindow()));
}

bool GreyView::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        update();
    return QWidget::event(event);
}
