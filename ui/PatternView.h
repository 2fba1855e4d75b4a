// A background of the calibrated grey 0.96; a pattern image can be stored but is not drawn while
// yosemiteInterface is on, which nothing changes. Main thread.
#pragma once

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QWidget>

class PatternView : public QWidget {
    Q_OBJECT
public:
    explicit PatternView(QWidget* parent = nullptr);

    void setPaternImage(const QImage& image);
    QBrush customBackgroundColor() const { return mCustomBackgroundColor; }
    bool yosemiteInterface() const { return mYosemiteInterface; }
    void setYosemiteInterface(bool on) {
        mYosemiteInterface = on;
        update();
    }
    QLinearGradient gradient() const { return mGradient; }
    void setGradient(const QLinearGradient& gradient) { mGradient = gradient; }
    bool drawGradientBorder() const { return mDrawGradientBorder; }
    void setDrawGradientBorder(bool draw) { mDrawGradientBorder = draw; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QBrush mCustomBackgroundColor;
    QLinearGradient mGradient;
    bool mDrawGradientBorder = false;
    bool mYosemiteInterface = true;
};
