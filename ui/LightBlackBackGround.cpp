/*
 * Blends three-quarters black over just the area being repainted.
 */
#include "ui/LightBlackBackGround.h"

#include <QPaintEvent>
#include <QPainter>

void LightBlackBackGround::paintEvent(QPaintEvent* event) {
    QPainter(this).fillRect(event->rect(), QColor::fromRgbF(0, 0, 0, 0.75));
}
