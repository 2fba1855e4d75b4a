// A ring that fills clockwise from twelve o'clock with the upload's progress, the percentage inside it.
// Main thread only.
#pragma once

#include <QWidget>

class UploadProgressIndicator : public QWidget {
    Q_OBJECT
public:
    explicit UploadProgressIndicator(QWidget* parent = nullptr);

    double progress() const { return mProgress; }
    void setProgress(double progress);

    // "0%" to "100%", truncated; a ratio outside 0...1 (or not a number) is held to it.
    static double clampedProgress(double progress);
    static QString percentText(double progress);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double mProgress = 0.0;
};
