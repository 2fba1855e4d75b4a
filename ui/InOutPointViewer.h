// A bar that shows a clip's in-to-out range over its duration, with the in- and out-point marks.
// Main thread.
#pragma once

#include <QImage>
#include <QWidget>

class InOutPointViewer : public QWidget {
    Q_OBJECT
public:
    explicit InOutPointViewer(QWidget* parent = nullptr);

    void setInPointValue(double seconds);
    double inPointValue() const { return mInPointValue; }
    void setOutPointValue(double seconds);
    double outPointValue() const { return mOutPointValue; }
    void setDuration(double seconds) { mDurationValue = seconds; }
    double durationValue() const { return mDurationValue; }

    // The highlighted span for a width: from the in point (or 0) to the out point (or the end); the whole
    // width when neither point is set.
    QRectF rangeRect(const QRectF& bounds) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double xForValue(double value, double width) const;

    QImage mInPointImage;
    QImage mOutPointImage;
    double mInPointValue = 0;
    double mOutPointValue = 0;
    double mDurationValue = 0;
};
