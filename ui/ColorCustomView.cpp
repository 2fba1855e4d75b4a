#include "ui/ColorCustomView.h"

#include <QPaintEvent>
#include <QPainter>

QColor ColorCustomView::fillColor() {
    const float grey = 216.0f / 255.0f;
    return QColor::fromRgbF(grey, grey, grey);
}

void ColorCustomView::paintEvent(QPaintEvent* event) {
    QPainter(this).fillRect(event->rect(), fillColor());
}
