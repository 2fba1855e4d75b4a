#include "ui/VuMeterCell.h"

#include "ui/DecibelSlider.h"
#include "ui/SliderImages.h"

#include <QPainter>

namespace {

constexpr double MeterWidth = 7;

QColor blackAt(double alpha) {
    return QColor::fromRgbF(0, 0, 0, alpha);
}

} // namespace

const VuMeterCell::Mark* VuMeterCell::marks(int* count) {
    static const Mark table[] = {
        {1.155, QColor(Qt::red)}, {1.0, blackAt(0.5)},  {0.724, blackAt(0.4)},
        {0.535, blackAt(0.4)},    {0.38, blackAt(0.4)},
    };
    *count = static_cast<int>(std::size(table));
    return table;
}

QRectF VuMeterCell::knobRectFlipped(bool flipped) const {
    QRectF knob = mControlView->baseKnobRect();
    if (mControlView->numberOfTickMarks() > 0)
        knob.translate(0, flipped ? 2 : -2);
    return knob;
}

void VuMeterCell::drawBarInside(QPainter& painter, const QRectF& r) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QRectF k = knobRectFlipped(true);
    const QImage image = SliderImages::imageNamed("meter_on");
    const double x = r.x() + r.width() / 2 - image.width() / 2.0;
    painter.drawImage(QRectF(x, r.y() + k.height() / 2, MeterWidth, r.height() - k.height()), image);
    painter.fillRect(QRectF(x, r.y() + k.height() / 2, MeterWidth, k.y()), blackAt(0.55));
    int count = 0;
    const Mark* table = marks(&count);
    for (int n = 0; n < count; ++n)
        drawStrokeAtDoubleValue(painter, table[n].position, r, table[n].color);
    painter.restore();
}

double VuMeterCell::strokeYForDoubleValue(double value, const QRectF& r) const {
    const double span = mControlView->maxValue() - mControlView->minValue();
    const QRectF k = knobRectFlipped(false);
    const float y =
        static_cast<float>(r.height()) -
        static_cast<float>((value - mControlView->minValue()) / span) * static_cast<float>(r.height()) +
        static_cast<float>(k.height()) * 0.25f;
    return y;
}

void VuMeterCell::drawStrokeAtDoubleValue(QPainter& painter, double value, const QRectF& r,
                                          const QColor& color) const {
    if (mControlView->maxValue() <= mControlView->minValue())
        return;
    const QImage image = SliderImages::imageNamed("meter_on");
    const double x = r.x() + r.width() / 2 - image.width() / 2.0;
    const double y = strokeYForDoubleValue(value, r);
    painter.setPen(QPen(color, 1));
    painter.drawLine(QPointF(x, y), QPointF(x + MeterWidth, y));
}
