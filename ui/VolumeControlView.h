// The stereo level meter with a fader cursor (-99 to +6 dB) of the playlist, preset and output monitor
// windows. The owner feeds the meter levels from its timer and reads the fader back on volumeDidChange.
// Main thread; setCursorAtLevelInDB may be called from elsewhere only through a blocking call into it.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <cstdint>

class VolumeControlView : public QWidget {
    Q_OBJECT
public:
    // The geometry of one interface style, in bottom-up coordinates (y = 0 at the bottom edge).
    struct Layout {
        double vuMeterWidth = 0;
        double vuMeterHeight = 0;
        double vuMeterOriginY = 0;
        double vuMeterMaxOriginY = 0;
        double rightVuMeterOriginX = 0;
        double leftVuMeterOriginX = 0;
        double cursorOriginX = 0;
        double cursorWidth = 0;
        double cursorHeight = 0;
        double guideLineWidth = 0;
        std::uint64_t guideLineOriginX = 0;
    };

    static constexpr float MinimumDecibels = -99.0f;
    static constexpr float MaximumDecibels = 6.0f;

    explicit VolumeControlView(QWidget* parent = nullptr);

    // Style 0 (playlist and preset windows) or 1 (output monitor strips), for a frame of W by H.
    static Layout layoutForInterfaceStyle(int style, double width, double height);
    const Layout& layout() const { return mLayout; }

    // 0 or 1; lays out for the current size. Another style keeps the previous layout and draws the meters
    // only.
    void setInterfaceStyle(int style);
    int interfaceStyle() const { return mInterfaceStyle; }

    void setLeftVuMeterValueInDB(float decibels);
    void setRightVuMeterValueInDB(float decibels);
    void setLeftVuMeterValueInAmplitudeRatio(float ratio);
    void setRightVuMeterValueInAmplitudeRatio(float ratio);
    float leftVuMeterValueInDB() const { return mLeftVuMeterValueInDB; }
    float rightVuMeterValueInDB() const { return mRightVuMeterValueInDB; }

    // Clamped to -99...+6 dB; the redraw is queued, so ducking steps may drive it through the main thread.
    void setCursorAtLevelInDB(float decibels);
    // Above +6 dB stores +6 dB; no lower limit (tiny ratios give values below -99 dB).
    void setCursorAtLevelInAmplitudeRatio(float ratio);
    // Plain accessors: no conversion, no redraw.
    float cursorPositionInDB() const { return mCursorPositionInDB; }
    void setCursorPositionInDB(float decibels) { mCursorPositionInDB = decibels; }
    float cursorPositionAmplitudeRatio() const { return mCursorPositionAmplitudeRatio; }
    void setCursorPositionAmplitudeRatio(float ratio) { mCursorPositionAmplitudeRatio = ratio; }

    float maxSliderValue() const { return mMaxSliderValue; }
    void setMaxSliderValue(float value) { mMaxSliderValue = value; }
    qint64 tag() const { return mTag; }
    void setTag(qint64 tag) { mTag = tag; }
    bool hidesDBInfo() const { return mHideDBInfo; }

    // y of a level in bottom-up coordinates on the meter scale.
    double yForDecibels(double decibels) const;
    // The fader level for a pointer at that bottom-up y: the cursor's centre lands 4 points above it.
    float decibelsForPointerY(double y) const;
    // The cursor rectangle in bottom-up coordinates.
    QRectF cursorRect() const;

    QSize sizeHint() const override { return {40, 200}; }

signals:
    void volumeDidChange();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void initItemPositionWithInterfaceStyle(int style);
    void updateSliderLevelWithMouseEvent();
    void trackPointer(const QPointF& position);
    // A bottom-up rectangle in widget coordinates.
    QRectF toWidget(double x, double y, double width, double height) const;
    void drawVuMeter(QPainter& painter, double originX, float levelInDB) const;
    void drawGuideLine(QPainter& painter) const;
    void drawCursor(QPainter& painter) const;

    QPointF mMousePosition;
    float mMaxSliderValue = 2.0f;
    float mLeftVuMeterValueInDB = MinimumDecibels;
    float mRightVuMeterValueInDB = MinimumDecibels;
    float mCursorPositionInDB = 0.0f;
    float mCursorPositionAmplitudeRatio = 1.0f;
    Layout mLayout;
    qint64 mTag = 0;
    bool mHideDBInfo = true;
    bool mTracking = false;
    int mInterfaceStyle = 0;
};
