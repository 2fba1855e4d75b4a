/*
 * Computes the slider's geometry and paints it from a frame and a knob rectangle given by the
 * slider. The track's outline and its lines both derive from trackRect, so they stay aligned.
 */
#include "ui/QTRCustomTouchSliderCell.h"

#include <QList>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

QRectF QTRCustomTouchSliderCell::knobRectFlipped(const QRectF& b, double value, double minimum,
                                                 double maximum) const {
    const double span = maximum - minimum;
    const double fraction = span > 0 ? (value - minimum) / span : 0.0;
    // The knob travels the width less its own, so it stays inside: 300 wide with a knob of 6 gives
    // x 147 at half and 294 at the end.
    return {std::round((b.width() - mKnobWidth) * fraction), std::round(b.y()), mKnobWidth, b.height()};
}

QRectF QTRCustomTouchSliderCell::trackRect(const QRectF& frame) {
    const double whole = std::trunc(frame.width());
    QRectF r = frame;
    // A width of 301 becomes 300, and 294 after the inset.
    r.setWidth(frame.width() - std::fmod(whole, 3.0));
    return r.adjusted(3, 3, -3, -3);
}

QList<double> QTRCustomTouchSliderCell::trackLineXs(const QRectF& frame) {
    const QRectF inset = trackRect(frame);
    QList<double> xs;
    // For a frame at 0 and 301 wide, the lines run from 3 to 294; the right edge at 297 is left to
    // the outline.
    for (double x = std::trunc(frame.x() + 3); x < inset.right(); x += 3)
        xs << x;
    return xs;
}

void QTRCustomTouchSliderCell::drawWithFrame(QPainter& painter, const QRectF& frame,
                                             const QRectF& knobRect) const {
    painter.save();
    const QRectF inset = trackRect(frame);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(inset);
    for (double x : trackLineXs(frame))
        painter.drawLine(QPointF(x, inset.top()), QPointF(x, inset.bottom()));
    // Turned on after the track, so just the knob's round corners are smoothed.
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath knob;
    knob.addRoundedRect(knobRect, 2.5, 2.5);
    painter.fillPath(knob, Qt::white);
    painter.restore();
}
