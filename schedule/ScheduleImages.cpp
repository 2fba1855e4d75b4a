#include "ScheduleImages.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace {
QPixmap draw(const QString& name) {
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (name == QLatin1String("Caution") || name == QLatin1String("warning")) {
        QPainterPath triangle;
        triangle.moveTo(6, 0.5);
        triangle.lineTo(11.5, 11.5);
        triangle.lineTo(0.5, 11.5);
        triangle.closeSubpath();
        painter.fillPath(triangle, QColor(240, 170, 0));
        painter.setPen(QPen(Qt::black, 1.5));
        painter.drawLine(QPointF(6, 4), QPointF(6, 8));
        painter.drawPoint(QPointF(6, 10));
    } else if (name == QLatin1String("BlackCheckmark")) {
        painter.setPen(QPen(Qt::black, 2));
        painter.drawPolyline(QPolygonF({QPointF(1.5, 6.5), QPointF(4.5, 9.5), QPointF(10.5, 2.5)}));
    } else if (name == QLatin1String("GreenLED") || name == QLatin1String("RedLED")) {
        painter.setBrush(name == QLatin1String("GreenLED") ? QColor(40, 200, 60) : QColor(220, 40, 40));
        painter.setPen(QPen(QColor(60, 60, 60), 1));
        painter.drawEllipse(QRectF(1, 1, 10, 10));
    }
    return pixmap;
}
} // namespace

QPixmap ScheduleImages::imageNamed(const QString& name) {
    static QHash<QString, QPixmap> images;
    auto found = images.find(name);
    if (found == images.end())
        found = images.insert(name, draw(name));
    return *found;
}
