// Writes a value graph as a keyed archive ("$archiver", "$version", "$top", "$objects", UIDs and class
// records) in a property list. Any thread; no shared state.
// Strings, numbers, Booleans and data become archive values; QVariantMap -> NSDictionary, QVariantList and
// QStringList -> NSArray, QDateTime -> NSDate, ArchivedObject -> its own class. A container or string held
// twice (the same shared QVariantMap/QVariantList, or equal scalars) is written once and referenced twice.
#pragma once

#include "PropertyList.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace platform {

class KeyedArchiver {
public:
    // The archive's top-level object under "root"; binary as the platform's archiver writes it.
    static QByteArray archivedDataWithRootObject(const QVariant& root,
                                                 PropertyList::Format format = PropertyList::Format::Binary,
                                                 QString* error = nullptr);
    // The archive as a property-list value, before encoding.
    static QVariant archiveWithRootObject(const QVariant& root, QString* error = nullptr);
};

} // namespace platform
