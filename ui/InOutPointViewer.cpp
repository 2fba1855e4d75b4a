/*
 * Draws a clip's duration as a translucent bar with a stronger span between the in and out points
 * and a small flag at each point that is set. A point of zero or less counts as not set. xForValue
 * turns seconds into pixels for both the span and the flags, so they stay aligned. The point
 * setters repaint, while setDuration only stores, so set the duration first.
 */
#include "ui/InOutPointViewer.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// "In Point 2" points right into the clip, "Out Point 2" left.
QImage pointImage(bool in) {
    QImage image(6, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath flag;
    if (in) {
        flag.moveTo(0, 0);
        flag.lineTo(6, 5);
        flag.lineTo(0, 10);
    } else {
        flag.moveTo(6, 0);
        flag.lineTo(0, 5);
        flag.lineTo(6, 10);
    }
    flag.closeSubpath();
    painter.fillPath(flag, in ? QColor(40, 160, 70) : QColor(210, 50, 40));
    return image;
}

} // namespace

InOutPointViewer::InOutPointViewer(QWidget* parent)
    : QWidget(parent), mInPointImage(pointImage(true)), mOutPointImage(pointImage(false)) {}

void InOutPointViewer::setInPointValue(double seconds) {
    mInPointValue = seconds;
    update();
}

void InOutPointViewer::setOutPointValue(double seconds) {
    mOutPointValue = seconds;
    update();
}

// 30 s of a 120 s clip on a bar 400 wide gives x = 100. Without a duration the result is 0, which
// avoids dividing by zero.
double InOutPointViewer::xForValue(double value, double width) const {
    return mDurationValue > 0 ? value / mDurationValue * width : 0.0;
}

QRectF InOutPointViewer::rangeRect(const QRectF& bounds) const {
    // Written as a negated comparison, so NaN counts as not set too.
    if (!(mInPointValue > 0) && !(mOutPointValue > 0))
        return bounds;
    const double start = mInPointValue > 0 ? xForValue(mInPointValue, bounds.width()) : 0.0;
    // With points at 30 s and 90 s of 120 s and a width of 400, the span starts at 100 and is 200
    // wide.
    const double end = mOutPointValue > 0 ? xForValue(mOutPointValue, bounds.width()) : bounds.width();
    return {bounds.x() + start, bounds.y(), end - start, bounds.height()};
}

void InOutPointViewer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QRectF bounds = rect();
    painter.fillRect(bounds, QColor::fromRgbF(0.5, 0.5, 0.5, 0.4));
    // This layer blends over the first one, so the span ends up 88 percent opaque: 1 - 0.6 * 0.2.
    painter.fillRect(rangeRect(bounds), QColor::fromRgbF(0.5, 0.5, 0.5, 0.8));
    const double imageY = (bounds.height() - mInPointImage.height()) / 2;
    if (mInPointValue > 0)
        painter.drawImage(QPointF(xForValue(mInPointValue, bounds.width()), imageY), mInPointImage);
    // The out flag is shifted left by its own width, so its right edge meets the out point and
    // both flags lie inside the span.
    if (mOutPointValue > 0)
        painter.drawImage(QPointF(xForValue(mOutPointValue, bounds.width()) - mOutPointImage.width(), imageY),
                          mOutPointImage);
}
