// A typed rendering of property-list values for comparisons in tests, so that 1, 1.0 and true differ
// and a failure shows the values.
#pragma once

#include "platform/ArchivedObject.h"
#include "platform/PropertyList.h"

#include <QDateTime>
#include <QStringList>
#include <QVariant>

// Containers call this function again for their items, so a nested value keeps its kinds: a list
// of 1LL and true gives "[int:1, bool:true]".
inline QString describe(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return "nil";
    case QMetaType::Bool:
        return v.toBool() ? "bool:true" : "bool:false";
    // Matches qlonglong alone. A QVariant made from a plain int reaches the default case and gives
    // "other:int", so expected values need literals such as 1LL.
    case QMetaType::LongLong:
        return "int:" + QString::number(v.toLongLong());
    // 17 significant digits keep any two different doubles apart; 0.1 shows as
    // 0.10000000000000001.
    case QMetaType::Double:
        return "real:" + QString::number(v.toDouble(), 'g', 17);
    case QMetaType::QString:
        return "string:\"" + v.toString() + "\"";
    case QMetaType::QByteArray:
        return "data:" + QString::fromLatin1(v.toByteArray().toHex());
    case QMetaType::QDateTime:
        return "date:" + v.toDateTime().toUTC().toString(Qt::ISODateWithMs);
    case QMetaType::QVariantList: {
        QStringList items;
        for (const QVariant& item : v.toList())
            items << describe(item);
        return "[" + items.join(", ") + "]";
    }
    // QVariantMap iterates in key order, so the order of insertion does not affect the text.
    case QMetaType::QVariantMap: {
        QStringList items;
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            items << it.key() + "=" + describe(it.value());
        return "{" + items.join(", ") + "}";
    }
    default:
        // These types' ids are not fixed enum constants like the ones above, so they are compared
        // here instead of in case labels.
        if (v.typeId() == qMetaTypeId<platform::ArchivedObject>()) {
            const auto object = v.value<platform::ArchivedObject>();
            return object.className + describe(object.fields);
        }
        if (v.typeId() == qMetaTypeId<platform::PropertyList::UID>())
            return "uid:" + QString::number(v.value<platform::PropertyList::UID>().value);
        return QString("other:") + v.typeName();
    }
}
