// The contextual click of the controls that hand it to their window: Ctrl with the left button, or the
// right button. Any thread (reads the event only).
#pragma once

class QMouseEvent;

class ControlClick {
public:
    static bool isControlClick(const QMouseEvent* event);
};
