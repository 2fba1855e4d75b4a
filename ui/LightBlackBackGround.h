// A background of black at alpha 0.75. Main thread.
#pragma once

#include <QWidget>

class LightBlackBackGround : public QWidget {
    Q_OBJECT
public:
    explicit LightBlackBackGround(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};
