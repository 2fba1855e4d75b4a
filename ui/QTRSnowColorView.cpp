/*
 * Paints just the exposed rectangle, so a partial repaint fills no more than needed.
 */
#include "ui/QTRSnowColorView.h"

#include <QPaintEvent>
#include <QPainter>

void QTRSnowColorView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter(this).fillRect(event->rect(), mColor);
}
