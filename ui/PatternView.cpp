/*
 * Paints a background that is either a flat light grey or a tiled image, chosen at each repaint by
 * mYosemiteInterface. The constructor stores a default tile, so the brush is ready whenever that
 * flag is turned off.
 */
#include "ui/PatternView.h"

#include <QPaintEvent>
#include <QPainter>

namespace {

// The playlist background pattern: fine diagonal lines.
QImage playlistBackGround() {
    QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(240, 240, 240));
    QPainter painter(&image);
    painter.setPen(QColor(228, 228, 228));
    // The line runs from corner to corner, so neighbouring tiles join into unbroken diagonals.
    painter.drawLine(0, 7, 7, 0);
    return image;
}

} // namespace

PatternView::PatternView(QWidget* parent) : QWidget(parent) {
    setPaternImage(playlistBackGround());
}

void PatternView::setPaternImage(const QImage& image) {
    // A brush made from an image repeats it over the filled area, so a small tile is enough.
    mCustomBackgroundColor = QBrush(image);
    update();
}

void PatternView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (!mYosemiteInterface) {
        painter.fillRect(event->rect(), mCustomBackgroundColor);
        return;
    }
    painter.fillRect(event->rect(), QColor::fromRgbF(0.96, 0.96, 0.96));
}
