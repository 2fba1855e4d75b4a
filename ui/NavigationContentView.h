// A panel filled with the control background colour and framed with the separator colour. Main thread.
#pragma once

#include <QWidget>

class NavigationContentView : public QWidget {
    Q_OBJECT
public:
    explicit NavigationContentView(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};
