#include "support/assistant/UploadProgressIndicator.h"

#include <QPainter>

#include <cmath>

UploadProgressIndicator::UploadProgressIndicator(QWidget* parent) : QWidget(parent) {
    setFixedSize(90, 90);
}

double UploadProgressIndicator::clampedProgress(double progress) {
    if (!std::isfinite(progress))
        return 0.0;
    return std::clamp(progress, 0.0, 1.0);
}

QString UploadProgressIndicator::percentText(double progress) {
    return QString::number(int(std::trunc(clampedProgress(progress) * 100.0))) + QLatin1Char('%');
}

void UploadProgressIndicator::setProgress(double progress) {
    mProgress = progress;
    update();
}

void UploadProgressIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = QRectF(rect()).adjusted(4, 4, -4, -4);
    QColor track(Qt::gray);
    track.setAlphaF(0.3);
    painter.setPen(QPen(track, 8, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(ring);
    const QColor accent = palette().color(QPalette::Highlight);
    painter.setPen(QPen(accent, 8, Qt::SolidLine, Qt::RoundCap));
    // Qt counts sixteenths of a degree counter-clockwise from three o'clock.
    painter.drawArc(ring, 90 * 16, -int(std::lround(clampedProgress(mProgress) * 360.0 * 16)));
    QFont headline = font();
    headline.setWeight(QFont::Medium);
    painter.setFont(headline);
    painter.setPen(accent);
    painter.drawText(rect(), Qt::AlignCenter, percentText(mProgress));
}
