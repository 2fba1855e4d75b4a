// Draws the timeline slider of the Touch Bar strip: a track of fine vertical lines and a narrow white knob
// whose width the slider animates. Main thread.
#pragma once

#include <QRectF>

class QPainter;

class QTRCustomTouchSliderCell {
public:
    static constexpr double RestingKnobWidth = 6.0;

    bool isBeingTouched() const { return mIsBeingTouched; }
    void setIsBeingTouched(bool touched) { mIsBeingTouched = touched; }
    double knobWidth() const { return mKnobWidth; }
    void setKnobWidth(double width) { mKnobWidth = width; }

    // The knob for bounds b and a value within min...max, its origin on whole points.
    QRectF knobRectFlipped(const QRectF& bounds, double value, double minimum, double maximum) const;
    // The frame's width cut to a multiple of 3, inset by 3 on each side.
    static QRectF trackRect(const QRectF& frame);
    // x of the track's vertical lines.
    static QList<double> trackLineXs(const QRectF& frame);
    void drawWithFrame(QPainter& painter, const QRectF& frame, const QRectF& knobRect) const;

private:
    bool mIsBeingTouched = false;
    double mKnobWidth = RestingKnobWidth;
};
