/*
 * Sends the window a WM_DELETE_WINDOW client message over a connection opened for this one call,
 * and reports whether the message was sent, not whether the window closed.
 */
#include "WindowCloseRequest.h"

#include <X11/Xlib.h>

bool requestWindowClose(const QString& displayName, const QString& windowId) {
    bool ok = false;
    // Read as decimal, so an id written as 0x... returns false.
    const Window window = windowId.toULong(&ok);
    if (!ok)
        return false;
    Display* display = XOpenDisplay(displayName.toLocal8Bit().constData());
    if (!display)
        return false;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return sent != 0;
}
