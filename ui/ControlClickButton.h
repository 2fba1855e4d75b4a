// A button whose Control-click (Ctrl with the left button, or the right button) goes to controlMouseDown
// instead of clicking it, so the window can offer a contextual menu. Main thread.
#pragma once

#include <QPushButton>

class ControlClickButton : public QPushButton {
    Q_OBJECT
public:
    explicit ControlClickButton(QWidget* parent = nullptr);

signals:
    void controlMouseDown(QMouseEvent* event);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
