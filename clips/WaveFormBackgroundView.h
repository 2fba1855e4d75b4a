// The patterned panel behind an expanded row's waveforms, with a small pointer on its top edge and shaded
// borders. Main thread only.
#pragma once

#include <QImage>
#include <QPolygonF>
#include <QWidget>

#include <memory>

class QLinearGradient;

class WaveFormBackgroundView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kPointerTipX = 102.0;

    explicit WaveFormBackgroundView(QWidget* parent = nullptr);
    ~WaveFormBackgroundView() override;

    // The fill pattern; "WaveformBackground" until another is set.
    void setPaternImage(const QImage& image);
    QImage paternImage() const { return mPatternImage; }
    bool drawGradientBorder() const { return mDrawGradientBorder; }
    void setDrawGradientBorder(bool draw) { mDrawGradientBorder = draw; }
    // The body with its 10-point pointer, in y-up coordinates for a frame of that size.
    static QPolygonF outlineForSize(double width, double height);
    // The border shading, made on first use: black at alpha 0.35 fading out by 0.4.
    const QLinearGradient& gradient();
    // The application's "WaveformBackground" image.
    static QImage defaultPatternImage();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage mPatternImage;
    std::unique_ptr<QLinearGradient> mGradient;
    bool mDrawGradientBorder = true;
};
