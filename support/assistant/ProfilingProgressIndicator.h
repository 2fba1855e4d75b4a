// An open ring with a fading tail that turns clockwise once every two seconds, whatever the frame rate.
// Main thread only.
#pragma once

#include <QColor>
#include <QRectF>
#include <QTimer>
#include <QWidget>

class QPainter;

class ProfilingProgressIndicator : public QWidget {
    Q_OBJECT
public:
    explicit ProfilingProgressIndicator(QWidget* parent = nullptr);

    // Degrees at t seconds after the reference date (1 January 2001).
    static double angleAt(double secondsSinceReferenceDate);
    static double secondsSinceReferenceDate();
    // One frame: the open ring in bounds (90 x 90), turned clockwise by angle degrees.
    static void paintRing(QPainter& painter, const QRectF& bounds, double angle, const QColor& accent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer mFrameTimer;
};
