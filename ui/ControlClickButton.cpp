#include "ui/ControlClickButton.h"

#include "ui/ControlClick.h"

#include <QMouseEvent>

ControlClickButton::ControlClickButton(QWidget* parent) : QPushButton(parent) {
    setMouseTracking(true);
}

void ControlClickButton::mousePressEvent(QMouseEvent* event) {
    if (ControlClick::isControlClick(event)) {
        emit controlMouseDown(event);
        event->accept();
        return;
    }
    QPushButton::mousePressEvent(event);
}

void ControlClickButton::mouseReleaseEvent(QMouseEvent* event) {
    // The release of a Control-click must not click the button either.
    if (!isDown()) {
        event->accept();
        return;
    }
    QPushButton::mouseReleaseEvent(event);
}
