// A vertical slider whose float value is read and written in decibels on the slider scale (position 1.0 =
// 0 dB); the base of VolumeSlider and VuMeter, which draw it through their cells. Main thread.
#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>

class QPropertyAnimation;

class DecibelSlider : public QWidget {
    Q_OBJECT
    // Animatable (QPropertyAnimation on "floatValue"), as every slider's float value may be.
    Q_PROPERTY(float floatValue READ floatValue WRITE setFloatValue)
public:
    explicit DecibelSlider(QWidget* parent = nullptr);

    // The range of positions; 0 to the position of +6 dB unless set.
    void setRange(double minimum, double maximum);
    double minValue() const { return mMinValue; }
    double maxValue() const { return mMaxValue; }
    // The position, kept within the range.
    double doubleValue() const { return mValue; }
    void setDoubleValue(double value);
    // The position in dB; minus infinity at position 0.
    float floatValue() const;
    void setFloatValue(float decibels);
    // Moves to the level over a quarter of a second.
    void animateFloatValue(float decibels, int milliseconds = 250);

    void setNumberOfTickMarks(int count);
    int numberOfTickMarks() const { return mNumberOfTickMarks; }

    // Height of the knob along the track.
    virtual double knobThickness() const = 0;
    // The knob where the position puts it, top-down along the whole height.
    QRectF baseKnobRect() const;
    virtual QRectF knobRect() const { return baseKnobRect(); }

    QSize sizeHint() const override { return {24, 160}; }

signals:
    // The user moved the slider (drag, click or wheel).
    void action();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    virtual void trackingDidContinue() {}

private:
    void setFromPointer(double y);

    double mMinValue = 0;
    double mMaxValue;
    double mValue = 0;
    int mNumberOfTickMarks = 0;
    QPointer<QPropertyAnimation> mAnimation;
};
