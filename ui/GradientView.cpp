#include "ui/GradientView.h"

#include <QPainter>

QLinearGradient GradientView::gradientForRect(const QRectF& bounds) {
    // An angle of 90 degrees: the first stop at the bottom.
    QLinearGradient gradient(bounds.bottomLeft(), bounds.topLeft());
    gradient.setColorAt(0.15, QColor(177, 177, 177));
    gradient.setColorAt(1.0, QColor(217, 217, 217));
    return gradient;
}

void GradientView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), gradientForRect(rect()));
}
