// An object of the application's own class inside a keyed archive (a clip, ...): its class name and its
// keyed fields. Fields encoded without a key are named "$0", "$1", ... in order. A plain value.
#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace platform {

struct ArchivedObject {
    QString className;
    // The class chain below className, up to its root ("NSObject" when empty).
    QStringList superclasses;
    QVariantMap fields;

    bool operator==(const ArchivedObject& other) const {
        return className == other.className && fields == other.fields;
    }
};

} // namespace platform

Q_DECLARE_METATYPE(platform::ArchivedObject)
