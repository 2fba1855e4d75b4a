// A background gradient of greys, 177/255 at the bottom (from 15 %) to 217/255 at the top. Main thread.
#pragma once

#include <QLinearGradient>
#include <QWidget>

class GradientView : public QWidget {
    Q_OBJECT
public:
    explicit GradientView(QWidget* parent = nullptr) : QWidget(parent) {}

    static QLinearGradient gradientForRect(const QRectF& bounds);

protected:
    void paintEvent(QPaintEvent* event) override;
};
