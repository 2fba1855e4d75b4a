// A volume slider read and written in decibels (position 1.0 = 0 dB), drawn from images; the output
// monitor strip uses its dark form. Main thread.
#pragma once

#include "ui/DecibelSlider.h"
#include "ui/VolumeSliderCell.h"

class VolumeSlider : public DecibelSlider {
    Q_OBJECT
public:
    explicit VolumeSlider(QWidget* parent = nullptr);

    VolumeSliderCell& cell() { return mCell; }
    double knobThickness() const override { return mCell.cursorImage().height(); }
    QRectF knobRect() const override { return mCell.knobRectFlipped(true); }

protected:
    void paintEvent(QPaintEvent* event) override;
    // One step is a hundredth of the range per line; each wheel event sends the action once.
    void wheelEvent(QWheelEvent* event) override;

private:
    VolumeSliderCell mCell;
};
