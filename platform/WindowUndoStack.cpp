#include "platform/WindowUndoStack.h"

#include <QUndoStack>
#include <QVariant>
#include <QWidget>

namespace platform {

namespace {
// Kept on the window itself, so it goes with the window.
const char* const kProperty = "platform.WindowUndoStack";
} // namespace

void WindowUndoStack::set(QWidget* window, QUndoStack* stack) {
    if (!window)
        return;
    window->setProperty(kProperty, QVariant::fromValue(static_cast<QObject*>(stack)));
    if (stack)
        QObject::connect(stack, &QObject::destroyed, window, [window, stack] {
            if (window->property(kProperty).value<QObject*>() == stack)
                window->setProperty(kProperty, QVariant());
        });
}

QUndoStack* WindowUndoStack::of(const QWidget* window) {
    return window ? qobject_cast<QUndoStack*>(window->property(kProperty).value<QObject*>()) : nullptr;
}

} // namespace platform
