#include "ui/VolumeSlider.h"

#include <QPainter>
#include <QWheelEvent>

VolumeSlider::VolumeSlider(QWidget* parent) : DecibelSlider(parent), mCell(this) {}

void VolumeSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    mCell.drawBarInside(painter, rect());
    mCell.drawKnob(painter, knobRect());
}

void VolumeSlider::wheelEvent(QWheelEvent* event) {
    const double deltaY = event->angleDelta().y() / 120.0;
    setDoubleValue(doubleValue() + deltaY * (maxValue() - minValue()) / 100);
    emit action();
    event->accept();
}
