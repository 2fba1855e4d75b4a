// A decibel slider drawn as a lit meter with scale marks and no knob. Main thread.
#pragma once

#include "ui/DecibelSlider.h"
#include "ui/VuMeterCell.h"

class VuMeter : public DecibelSlider {
    Q_OBJECT
public:
    explicit VuMeter(QWidget* parent = nullptr) : DecibelSlider(parent), mCell(this) {}

    const VuMeterCell& cell() const { return mCell; }
    double knobThickness() const override { return 0; }
    QRectF knobRect() const override { return mCell.knobRectFlipped(true); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void trackingDidContinue() override { update(); }

private:
    VuMeterCell mCell;
};
