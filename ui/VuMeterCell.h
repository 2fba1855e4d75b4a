// Draws a VuMeter: the lit meter image masked above the level, with scale marks; no knob. Main thread.
#pragma once

#include <QColor>
#include <QRectF>

class DecibelSlider;
class QPainter;

class VuMeterCell {
public:
    // The positions and colours of the scale marks: about +5, 0, -5.6, -10.9 and -16.8 dB.
    struct Mark {
        double position;
        QColor color;
    };
    static const Mark* marks(int* count);

    explicit VuMeterCell(const DecibelSlider* controlView) : mControlView(controlView) {}

    void drawBarInside(QPainter& painter, const QRectF& rect) const;
    // y of a mark for a value within the slider's range.
    double strokeYForDoubleValue(double value, const QRectF& rect) const;
    void drawKnob(QPainter&, const QRectF&) const {}
    QRectF knobRectFlipped(bool flipped) const;

private:
    void drawStrokeAtDoubleValue(QPainter& painter, double value, const QRectF& rect,
                                 const QColor& color) const;

    const DecibelSlider* mControlView;
};
