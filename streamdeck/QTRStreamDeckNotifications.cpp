#include "streamdeck/QTRStreamDeckNotifications.h"

QTRStreamDeckNotifications* QTRStreamDeckNotifications::instance() {
    // Leaked like the controller: devices may still be disconnecting at exit.
    static auto* notifications = new QTRStreamDeckNotifications;
    return notifications;
}
