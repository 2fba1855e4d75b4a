// The timeline slider of the playlist and preset windows' Touch Bar strip: 0.0 to 1.0, its knob widening
// while the pointer is down on it; tells the window when scrubbing starts and stops. Main thread.
#pragma once

#include "ui/QTRCustomTouchSliderCell.h"
#include "ui/QTRViewAnimatorDataSource.h"

#include <QWidget>

class QTRViewAnimator;

class QTRCustomTouchSlider : public QWidget, public QTRViewAnimatorDataSource {
    Q_OBJECT
public:
    static constexpr double TouchedKnobWidth = 40.0;

    explicit QTRCustomTouchSlider(QWidget* parent = nullptr);

    double doubleValue() const { return mValue; }
    // Kept within 0...1.
    void setDoubleValue(double value);
    double minValue() const { return 0.0; }
    double maxValue() const { return 1.0; }

    QTRCustomTouchSliderCell& cell() { return mCell; }
    QTRViewAnimator* knobWidthAnimator() const { return mKnobWidthAnimator; }
    QRectF knobRect() const;

    double currentAnimationValueForAnimator(QTRViewAnimator* animator) override;
    void animatorChangedValueTo(QTRViewAnimator* animator, double value) override;

    QSize sizeHint() const override { return {300, 30}; }

signals:
    // The user moved the slider (the window's timelineSliderChanged).
    void action();
    void startedScrubbingTimelineAtPosition(double position, QTRCustomTouchSlider* sender);
    void stoppedScrubbingTimelineAtPosition(double position, QTRCustomTouchSlider* sender);

protected:
    void paintEvent(QPaintEvent* event) override;
    // A press stands for a touch beginning, the release for its end.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void touchesBegan(double x);
    void touchesEnded(double x);
    void trackTo(double x);

    QTRViewAnimator* mKnobWidthAnimator;
    QTRCustomTouchSliderCell mCell;
    double mValue = 0;
    bool mTouching = false;
};
