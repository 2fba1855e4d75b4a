/*
 * Fills the panel and frames it with colours from the widget's palette.
 */
#include "ui/NavigationContentView.h"

#include <QPainter>

void NavigationContentView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    // The half pixel inset keeps the frame inside the widget; at full size its right and bottom
    // lines would fall outside.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}
