/*
 * Draws the slider and meter pictures in code and hands them out by name. The first request for a
 * known name paints the picture and stores it; later ones get the stored image.
 */
#include "ui/SliderImages.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

QImage blank(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before anything is painted on it.
    image.fill(Qt::transparent);
    return image;
}

QImage cursor(bool black) {
    QImage image = blank(22, 12);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, 12);
    gradient.setColorAt(0, black ? QColor(90, 90, 90) : QColor(250, 250, 250));
    gradient.setColorAt(0.5, black ? QColor(50, 50, 50) : QColor(200, 200, 200));
    gradient.setColorAt(1, black ? QColor(80, 80, 80) : QColor(240, 240, 240));
    QPainterPath body;
    // The half-pixel offset centres the 1-wide outline on whole pixels: the left edge at 0.5
    // covers 0 to 1, the right one at 21.5 covers 21 to 22.
    body.addRoundedRect(QRectF(0.5, 0.5, 21, 11), 2, 2);
    painter.fillPath(body, gradient);
    painter.setPen(QPen(black ? QColor(20, 20, 20) : QColor(110, 110, 110), 1));
    painter.drawPath(body);
    painter.setPen(QPen(black ? Qt::white : Qt::black, 1));
    // The centre mark leaves 4 pixels free at each end of the 22-pixel width.
    painter.drawLine(QPointF(4, 6), QPointF(18, 6));
    return image;
}

QImage path() {
    QImage image = blank(4, 100);
    QPainter painter(&image);
    // Runs across the 4-pixel width, dark on the left and lighter on the right, and is the same in
    // each row.
    QLinearGradient gradient(0, 0, 4, 0);
    gradient.setColorAt(0, QColor(20, 20, 20));
    gradient.setColorAt(1, QColor(90, 90, 90));
    painter.fillRect(image.rect(), gradient);
    return image;
}

QImage border() {
    QImage image = blank(6, 2);
    image.fill(QColor(120, 120, 120));
    return image;
}

QImage meterOn() {
    // The lit meter: red at the top through yellow to green at the bottom.
    QImage image = blank(7, 100);
    QPainter painter(&image);
    // Stops are shares of the 100 rows: 0.1 lies at row 10 and 0.35 at row 35, so the lower 65
    // rows shade between the two greens.
    QLinearGradient gradient(0, 0, 0, 100);
    gradient.setColorAt(0.0, QColor(247, 23, 26));
    gradient.setColorAt(0.1, QColor(250, 120, 41));
    gradient.setColorAt(0.2, QColor(252, 217, 56));
    gradient.setColorAt(0.35, QColor(148, 207, 64));
    gradient.setColorAt(1.0, QColor(41, 194, 74));
    painter.fillRect(image.rect(), gradient);
    return image;
}

} // namespace

QImage SliderImages::imageNamed(const QString& name) {
    // Shared by all calls and without a lock, so calls must come from one thread.
    static QHash<QString, QImage> cache;
    const auto it = cache.constFind(name);
    if (it != cache.constEnd())
        return *it;
    QImage image;
    if (name == QLatin1String("Volume_Slider_Cursor"))
        image = cursor(false);
    else if (name == QLatin1String("Volume_Slider_Cursor_Black"))
        image = cursor(true);
    else if (name == QLatin1String("Volume_Slider_Path"))
        image = path();
    else if (name == QLatin1String("Volume_Slider_MinBorder") ||
             name == QLatin1String("Volume_Slider_MaxBorder"))
        image = border();
    else if (name == QLatin1String("meter_on"))
        image = meterOn();
    else
        return {};
    // An unknown name has already returned a null image, so the cache holds at most the six names
    // above. The two borders look alike but are stored separately.
    cache.insert(name, image);
    return image;
}
