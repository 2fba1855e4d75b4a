// Draws a VolumeSlider: the knob from its cursor image and, in the dark form only, the track from the path
// image. Main thread.
#pragma once

#include <QImage>
#include <QRectF>

class DecibelSlider;
class QPainter;

class VolumeSliderCell {
public:
    explicit VolumeSliderCell(const DecibelSlider* controlView);

    // The output monitor strip's dark form.
    void setBlackInterface(bool black) { mBlackInterface = black; }
    bool blackInterface() const { return mBlackInterface; }

    void drawBarInside(QPainter& painter, const QRectF& rect);
    void drawKnob(QPainter& painter, const QRectF& knobRect) const;
    // The slider's knob, 2 points lower when it has tick marks.
    QRectF knobRectFlipped(bool flipped) const;

    QImage minBorderImage() const { return mMinBorderImage; }
    QImage maxBorderImage() const { return mMaxBorderImage; }
    QImage pathImage() const { return mPathImage; }
    QImage cursorImage() const { return mCursorImage; }
    void setCursorImage(const QImage& image) { mCursorImage = image; }

private:
    const DecibelSlider* mControlView;
    QImage mMinBorderImage;
    QImage mMaxBorderImage;
    QImage mPathImage;
    QImage mCursorImage;
    bool mBlackInterface = false;
};
