// The rounded background of the playlist window's counters, in the named colours of the current
// appearance. Main thread.
#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QString>
#include <QWidget>

class CountersBackgroundView : public QWidget {
    Q_OBJECT
public:
    explicit CountersBackgroundView(QWidget* parent = nullptr);

    void updateColors();
    QString currentAppearanceName() const { return mCurrentAppearanceName; }
    QColor gradientStartColor() const { return mGradientStartColor; }
    QColor gradientEndColor() const { return mGradientEndColor; }
    QColor bottomInnerColor() const { return mBottomInnerColor; }
    QColor topInnerColor() const { return mTopInnerColor; }
    QColor lightGrayColor() const { return mLightGrayColor; }
    QColor strokeColor() const { return mStrokeColor; }
    // The rounded rectangle drawn for the bounds.
    static QRectF backgroundRect(const QRectF& bounds);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor mGradientStartColor;
    QColor mGradientEndColor;
    QColor mBottomInnerColor;
    QColor mTopInnerColor;
    QColor mLightGrayColor;
    QColor mStrokeColor;
    QString mCurrentAppearanceName;
};
