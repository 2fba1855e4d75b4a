/*
 * Turns the pointer's x into a value from 0 to 1 while an animator widens or narrows the knob. The
 * animator reads and writes the knob width held by the cell through the two data source methods,
 * and each write repaints. mTouching pairs a left press with its release, so moves and releases
 * outside such a pair do nothing.
 */
#include "ui/QTRCustomTouchSlider.h"

#include "ui/QTRViewAnimator.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

QTRCustomTouchSlider::QTRCustomTouchSlider(QWidget* parent)
    : QWidget(parent), mKnobWidthAnimator(new QTRViewAnimator(100, this)) {
    mKnobWidthAnimator->setDelegateView(this);
}

void QTRCustomTouchSlider::setDoubleValue(double value) {
    mValue = std::clamp(value, 0.0, 1.0);
    update();
}

QRectF QTRCustomTouchSlider::knobRect() const {
    return mCell.knobRectFlipped(rect(), mValue, minValue(), maxValue());
}

double QTRCustomTouchSlider::currentAnimationValueForAnimator(QTRViewAnimator*) {
    return mCell.knobWidth();
}

void QTRCustomTouchSlider::animatorChangedValueTo(QTRViewAnimator*, double value) {
    mCell.setKnobWidth(value);
    update();
}

void QTRCustomTouchSlider::trackTo(double x) {
    if (width() <= 0)
        return;
    // At width 300, x 150 gives 0.5; x 330 gives 1.1, which setDoubleValue cuts to 1.0.
    setDoubleValue(x / width());
    // Emitted here and not in setDoubleValue, so a value set by code does not report itself as a
    // user's move.
    emit action();
}

void QTRCustomTouchSlider::touchesBegan(double x) {
    mKnobWidthAnimator->setToValue(TouchedKnobWidth);
    mKnobWidthAnimator->startAnimation();
    mCell.setIsBeingTouched(true);
    trackTo(x);
    emit startedScrubbingTimelineAtPosition(mValue, this);
}

void QTRCustomTouchSlider::touchesEnded(double x) {
    mKnobWidthAnimator->stopAnimation();
    mKnobWidthAnimator->setToValue(QTRCustomTouchSliderCell::RestingKnobWidth);
    // The start value is the knob's current width, so a release before the knob is fully wide
    // shrinks it from there without a jump.
    mKnobWidthAnimator->startAnimation();
    mCell.setIsBeingTouched(false);
    // Tracks the release point first, so the stop signal carries the final value.
    trackTo(x);
    emit stoppedScrubbingTimelineAtPosition(mValue, this);
}

void QTRCustomTouchSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || mTouching)
        return;
    mTouching = true;
    touchesBegan(event->position().x());
}

void QTRCustomTouchSlider::mouseMoveEvent(QMouseEvent* event) {
    if (mTouching)
        trackTo(event->position().x());
}

void QTRCustomTouchSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !mTouching)
        return;
    mTouching = false;
    touchesEnded(event->position().x());
}

void QTRCustomTouchSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    mCell.drawWithFrame(painter, rect(), knobRect());
}
