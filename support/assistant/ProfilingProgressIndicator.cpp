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
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = QRectF(rect()).adjusted(4, 4, -4, -4);
    painter.translate(ring.center());
    painter.rotate(angleAt(secondsSinceReferenceDate()));
    painter.translate(-ring.center());
    const QColor accent = palette().color(QPalette::Highlight);
    // Opaque at the head, clear at the tail of the 80 % arc.
    QConicalGradient gradient(ring.center(), 0);
    const double opacities[] = {1.0, 0.8, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1, 0.0};
    for (int stop = 0; stop < 9; ++stop) {
        QColor colour = accent;
        colour.setAlphaF(opacities[stop]);
        gradient.setColorAt(std::min(1.0, stop / 8.0 * 0.8 + 0.0), colour);
    }
    painter.setPen(QPen(QBrush(gradient), 8, Qt::SolidLine, Qt::RoundCap));
    // Clockwise from three o'clock over 288 degrees.
    painter.drawArc(ring, 0, -288 * 16);
}
