// The undo stack of a window that keeps one of its own, for the application's Edit menu to reach: the menu
// bar belongs to the application, the stack to the window. Main thread.
#pragma once

class QUndoStack;
class QWidget;

namespace platform {

class WindowUndoStack {
public:
    // Until the window or the stack goes; none forgets the window's.
    static void set(QWidget* window, QUndoStack* stack);
    static QUndoStack* of(const QWidget* window);
};

} // namespace platform
