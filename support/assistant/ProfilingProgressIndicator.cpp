#include "support/assistant/ProfilingProgressIndicator.h"

#include <QConicalGradient>
#include <QDateTime>
#include <QPainter>

#include <cmath>

ProfilingProgressIndicator::ProfilingProgressIndicator(QWidget* parent) : QWidget(parent) {
    setFixedSize(90, 90);
    mFrameTimer.setInterval(16);
    connect(&mFrameTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    mFrameTimer.start();
}

double ProfilingProgressIndicator::angleAt(double secondsSinceReferenceDate) {
    return 180.0 * std::fmod(secondsSinceReferenceDate, 2.0);
}

double ProfilingProgressIndicator::secondsSinceReferenceDate() {
    constexpr qint64 referenceDate = 978307200; // 2001-01-01T00:00:00Z in Unix time
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - double(referenceDate);
}

void ProfilingProgressIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintRing(painter, QRectF(rect()), angleAt(secondsSinceReferenceDate()),
              palette().color(QPalette::Highlight));
}

void ProfilingProgressIndicator::paintRing(QPainter& painter, const QRectF& bounds, double angle,
                                           const QColor& accent) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = bounds.adjusted(4, 4, -4, -4);
    painter.translate(ring.center());
    painter.rotate(angle);
    painter.translate(-ring.center());
    // The gradient runs clockwise-backwards from 350 degrees (ten before three o'clock) round to -10, so its
    // opaque end sits just ahead of the arc's leading end and its seam in the gap. Qt counts angles
    // counter-clockwise: 350 clockwise is 10.
    QConicalGradient gradient(ring.center(), 10);
    const double opacities[] = {1.0, 0.8, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1, 0.0};
    for (int stop = 0; stop < 9; ++stop) {
        QColor colour = accent;
        colour.setAlphaF(opacities[stop]);
        gradient.setColorAt(stop / 8.0, colour);
    }
    painter.setPen(QPen(QBrush(gradient), 8, Qt::SolidLine, Qt::RoundCap));
    // 80 % of the circle, clockwise from three o'clock.
    painter.drawArc(ring, 0, -288 * 16);
    painter.restore();
}
