#include "ui/VolumeSliderCell.h"

#include "ui/DecibelSlider.h"
#include "ui/SliderImages.h"

#include <QPainter>

VolumeSliderCell::VolumeSliderCell(const DecibelSlider* controlView)
    : mControlView(controlView), mMinBorderImage(SliderImages::imageNamed("Volume_Slider_MinBorder")),
      mMaxBorderImage(SliderImages::imageNamed("Volume_Slider_MaxBorder")),
      mPathImage(SliderImages::imageNamed("Volume_Slider_Path")),
      mCursorImage(SliderImages::imageNamed("Volume_Slider_Cursor")) {}

void VolumeSliderCell::drawBarInside(QPainter& painter, const QRectF& r) {
    mCursorImage = SliderImages::imageNamed("Volume_Slider_Cursor");
    if (!mBlackInterface)
        return;
    mCursorImage = SliderImages::imageNamed("Volume_Slider_Cursor_Black");
    const double pathWidth = mPathImage.width();
    painter.drawImage(QRectF(r.x() + r.width() / 2 - pathWidth / 2, r.y() + 10, pathWidth, r.height() - 10),
                      mPathImage);
}

void VolumeSliderCell::drawKnob(QPainter& painter, const QRectF& k) const {
    if (mCursorImage.isNull())
        return;
    painter.drawImage(QPointF(k.x() + (k.width() - mCursorImage.width()) / 2,
                              k.y() + k.height() + 2 - mCursorImage.height()),
                      mCursorImage);
}

QRectF VolumeSliderCell::knobRectFlipped(bool flipped) const {
    QRectF knob = mControlView->baseKnobRect();
    if (mControlView->numberOfTickMarks() > 0)
        knob.translate(0, flipped ? 2 : -2);
    return knob;
}
