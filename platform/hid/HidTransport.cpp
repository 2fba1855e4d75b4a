#include "platform/hid/HidTransport.h"

namespace platform {

HidTransport::~HidTransport() = default;

QString describeOpenError(HidTransport::OpenError error, const QString& path) {
    switch (error) {
    case HidTransport::OpenError::None:
        return {};
    case HidTransport::OpenError::PermissionDenied:
        return QStringLiteral("No permission to open %1: install the udev rule 60-velmoria-streamdeck.rules "
                              "(see README) and plug the keypad in again.")
            .arg(path);
    case HidTransport::OpenError::NotFound:
        return QStringLiteral("%1 is gone.").arg(path);
    case HidTransport::OpenError::Mismatch:
        return QStringLiteral("%1 is now another device.").arg(path);
    case HidTransport::OpenError::Busy:
    case HidTransport::OpenError::Other:
        break;
    }
    return QStringLiteral("Could not open %1.").arg(path);
}

} // namespace platform
