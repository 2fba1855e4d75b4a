#include "ui/ControlClick.h"

#include <QMouseEvent>

bool ControlClick::isControlClick(const QMouseEvent* event) {
    return event->button() == Qt::RightButton ||
           (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier));
}
