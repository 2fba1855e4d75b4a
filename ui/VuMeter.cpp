#include "ui/VuMeter.h"

#include <QPainter>

void VuMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    mCell.drawBarInside(painter, rect());
}
