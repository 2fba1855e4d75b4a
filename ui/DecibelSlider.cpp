#include "ui/DecibelSlider.h"

#include "ui/SliderDecibelScale.h"

#include <QMouseEvent>
#include <QPropertyAnimation>

#include <algorithm>

DecibelSlider::DecibelSlider(QWidget* parent)
    : QWidget(parent), mMaxValue(SliderDecibelScale::positionForDecibels(6)) {}

void DecibelSlider::setRange(double minimum, double maximum) {
    mMinValue = minimum;
    mMaxValue = std::max(minimum, maximum);
    setDoubleValue(mValue);
}

void DecibelSlider::setDoubleValue(double value) {
    mValue = std::clamp(value, mMinValue, mMaxValue);
    update();
}

float DecibelSlider::floatValue() const {
    return static_cast<float>(SliderDecibelScale::decibelsForPosition(mValue));
}

void DecibelSlider::setFloatValue(float decibels) {
    setDoubleValue(SliderDecibelScale::positionForDecibels(decibels));
}

void DecibelSlider::animateFloatValue(float decibels, int milliseconds) {
    if (mAnimation)
        mAnimation->stop();
    auto* animation = new QPropertyAnimation(this, "floatValue", this);
    // Minus infinity cannot be interpolated: start from the bottom of the scale instead.
    const float from = mValue > 0 ? floatValue() : -99.0f;
    animation->setStartValue(from);
    animation->setEndValue(decibels);
    animation->setDuration(milliseconds);
    mAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void DecibelSlider::setNumberOfTickMarks(int count) {
    mNumberOfTickMarks = std::max(0, count);
    update();
}

QRectF DecibelSlider::baseKnobRect() const {
    const double thickness = knobThickness();
    const double span = mMaxValue - mMinValue;
    const double fraction = span > 0 ? (mMaxValue - mValue) / span : 0.0;
    return {0, fraction * (height() - thickness), static_cast<double>(width()), thickness};
}

void DecibelSlider::setFromPointer(double y) {
    const double thickness = knobThickness();
    const double travel = height() - thickness;
    const double fraction = travel > 0 ? (y - thickness / 2) / travel : 0.0;
    setDoubleValue(mMaxValue - std::clamp(fraction, 0.0, 1.0) * (mMaxValue - mMinValue));
    trackingDidContinue();
    emit action();
}

void DecibelSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        setFromPointer(event->position().y());
}

void DecibelSlider::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton)
        setFromPointer(event->position().y());
}
