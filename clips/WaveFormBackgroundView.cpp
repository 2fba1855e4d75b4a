/*
 * Paints a pointed panel in layers: a tiled pattern, optional shading from two sides and a thin
 * outline. paintEvent flips the painter so that y grows upwards, as outlineForSize lays out its
 * points, and one path then serves as fill, clip and stroke. Both shadings are copies of one
 * cached gradient, so turning them leaves the cached one unchanged.
 */
#include "WaveFormBackgroundView.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

WaveFormBackgroundView::WaveFormBackgroundView(QWidget* parent)
    : QWidget(parent), mPatternImage(defaultPatternImage()) {}

// Defined here, where QLinearGradient is a complete type, because the unique_ptr has to delete it.
WaveFormBackgroundView::~WaveFormBackgroundView() = default;

void WaveFormBackgroundView::setPaternImage(const QImage& image) {
    mPatternImage = image;
    update();
}

QPolygonF WaveFormBackgroundView::outlineForSize(double width, double height) {
    // The tip lies 4 below the frame's height and the body's edge 10 lower: at height 100 they are
    // at 96 and 86.
    const double top = height - 4;
    return QPolygonF({{0, 0},
                      {0, top - 10},
                      {kPointerTipX - 10, top - 10},
                      {kPointerTipX, top},
                      {kPointerTipX + 10, top - 10},
                      {width, top - 10},
                      {width, 0}});
}

const QLinearGradient& WaveFormBackgroundView::gradient() {
    if (!mGradient) {
        mGradient = std::make_unique<QLinearGradient>();
        mGradient->setCoordinateMode(QGradient::ObjectMode);
        mGradient->setColorAt(0.0, QColor::fromRgbF(0, 0, 0, 0.35f));
        mGradient->setColorAt(0.4, Qt::transparent);
        mGradient->setColorAt(1.0, QColor::fromRgbF(0, 0, 0, 0));
    }
    return *mGradient;
}

QImage WaveFormBackgroundView::defaultPatternImage() {
    // A fine diagonal hatch on dark grey.
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(QColor(46, 48, 52));
    for (int i = 0; i < 8; ++i)
        image.setPixelColor(i, 7 - i, QColor(58, 61, 66));
    return image;
}

void WaveFormBackgroundView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.translate(0, height());
    painter.scale(1, -1);
    QPainterPath outline;
    outline.addPolygon(outlineForSize(width(), height()));
    outline.closeSubpath();
    painter.save();
    painter.fillPath(outline, QBrush(mPatternImage));
    if (mDrawGradientBorder) {
        painter.setClipPath(outline);
        // Angle 90 shades from the bottom edge up, angle 270 from the top edge down.
        QLinearGradient up = gradient();
        up.setStart(0, 0);
        up.setFinalStop(0, 1);
        painter.fillPath(outline, up);
        QLinearGradient down = gradient();
        down.setStart(0, 1);
        down.setFinalStop(0, 0);
        painter.fillPath(outline, down);
    }
    // Drops any clip, which could cut the outer part of the outline, but keeps the flip made
    // before save().
    painter.restore();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.5f), 1.0));
    painter.drawPath(outline);
}
