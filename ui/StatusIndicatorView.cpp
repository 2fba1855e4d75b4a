/*
 * Draws a round lamp in the colour of a status name and, while pulsing, a ring that grows and
 * fades around it. The setters store the status, the ring's colour and the window's opacity and
 * ask for a repaint; paintEvent combines them. A looping animation triggers the repaints, and its
 * current value gives the ring's size and opacity. The status must be set before the pulse starts,
 * because the ring takes its colour from it.
 */
#include "ui/StatusIndicatorView.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

StatusIndicatorView::StatusIndicatorView(QWidget* parent) : QWidget(parent) {
    mStatusColor = {
        {Idle, QColor::fromRgbF(1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0)},
        {Green, QColor::fromRgbF(0.0, 1.0, 0.0)},
        {Orange, QColor::fromRgbF(1.0, 0.5, 0.0)},
        {Red, QColor::fromRgbF(1.0, 0.0, 0.0)},
    };
    mStatus = Idle;
    mPulseAnimation = new QVariantAnimation(this);
    mPulseAnimation->setStartValue(0.0);
    mPulseAnimation->setEndValue(1.0);
    mPulseAnimation->setDuration(1000);
    mPulseAnimation->setLoopCount(-1);
    connect(mPulseAnimation, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    windowDidChangeKey();
}

// Both values change linearly: half way through, the ring is 3 times the lamp's size at opacity
// 0.5. Progress outside 0 to 1 is held at the nearer end.
StatusIndicatorView::PulseState StatusIndicatorView::pulseStateAtProgress(double progress) {
    progress = std::clamp(progress, 0.0, 1.0);
    return {1.0 + 4.0 * progress, 1.0 - progress};
}

// At 30 by 30 the inset is 1, which leaves a square of 28 and a lamp of 6.16 by 6.16 at (11.92,
// 11.92). The height is what remains after margins taken from the width, so a taller widget gets a
// taller oval.
QRectF StatusIndicatorView::lampRect(const QRectF& bounds) {
    const double inset = bounds.width() / 30;
    const QRectF r = bounds.adjusted(inset, inset, -inset, -inset);
    return {r.x() + 0.39 * r.width(), r.y() + 0.39 * r.height(), 0.22 * r.width(),
            r.height() - 0.78 * r.width()};
}

void StatusIndicatorView::setStatus(const QString& status) {
    mStatus = status;
    update();
}

void StatusIndicatorView::showOutputState(bool running, bool streaming) {
    // An earlier ring ends first, so an output that stopped running is left with a steady lamp.
    stopPulse();
    setStatus(!running ? Orange : streaming ? Red : Idle);
    setToolTip(!running    ? tr("The output is not running: it starts again when its device is back")
               : streaming ? tr("Streaming to the server")
                           : QString());
    setVisible(!running || streaming);
    if (running && streaming)
        startPulse();
}

void StatusIndicatorView::startPulse() {
    QColor color = colorForStatus(mStatus);
    if (window() && !window()->isActiveWindow())
        color.setAlphaF(0.3f);
    mPulseColor = color;
    mPulsing = true;
    // start() does nothing on a running animation, so it is stopped first to begin again at 0.
    mPulseAnimation->stop();
    mPulseAnimation->start();
    update();
}

void StatusIndicatorView::stopPulse() {
    mPulseAnimation->stop();
    mPulsing = false;
    update();
}

StatusIndicatorView::PulseState StatusIndicatorView::currentPulseState() const {
    if (!mPulsing)
        return {1.0, 0.0};
    return pulseStateAtProgress(mPulseAnimation->currentValue().toDouble());
}

void StatusIndicatorView::windowDidChangeKey() {
    const double opacity = window() && window()->isActiveWindow() ? 1.0 : 0.3;
    if (opacity != mViewOpacity) {
        mViewOpacity = opacity;
        update();
    }
}

bool StatusIndicatorView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // Children hear of their window's key state through these, not through ActivationChange.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate ||
        event->type() == QEvent::ActivationChange)
        windowDidChangeKey();
    return handled;
}

void StatusIndicatorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The widget may have moved to another window since it was built, so the opacity is worked out
    // again.
    windowDidChangeKey();
}

void StatusIndicatorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(mViewOpacity);
    const QRectF bounds = rect();
    const QRectF lamp = lampRect(bounds);
    const QColor color = colorForStatus(mStatus);
    if (color.isValid()) {
        painter.setBrush(color);
        painter.setPen(QPen(color, lineWidthForBounds(bounds)));
        painter.drawEllipse(lamp);
    }
    const PulseState ring = currentPulseState();
    if (mPulsing && ring.opacity > 0 && mPulseColor.isValid()) {
        const QPointF centre = lamp.center();
        const QRectF grown(centre.x() - lamp.width() * ring.scale / 2,
                           centre.y() - lamp.height() * ring.scale / 2, lamp.width() * ring.scale,
                           lamp.height() * ring.scale);
        // setOpacity replaces the earlier value, so the dimming is multiplied in again: half way
        // through in a background window, 0.3 * 0.5 = 0.15.
        painter.setOpacity(mViewOpacity * ring.opacity);
        painter.setBrush(Qt::NoBrush);
        // The ring is a scaled layer: its border grows with it.
        painter.setPen(QPen(mPulseColor, 1.5 * ring.scale));
        painter.drawEllipse(grown);
    }
}
