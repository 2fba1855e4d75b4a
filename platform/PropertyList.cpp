#include "PropertyList.h"

#include "AtomicFile.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QTimeZone>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

#include <plist/plist.h>

#include <cmath>
#include <limits>
#include <memory>

namespace platform {

namespace {

// Guards the stack against absurdly deep (damaged) documents.
constexpr int kMaximumDepth = 512;

struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

bool fromNode(plist_t node, QVariant& out, int depth, QString& error, const std::atomic<bool>* cancelled) {
    if (depth > kMaximumDepth) {
        error = QStringLiteral("The property list is nested too deeply");
        return false;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        out = QVariant(value != 0);
        return true;
    }
    case PLIST_UINT: {
        // libplist keeps signed integers in two's complement.
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        out = QVariant(qint64(value));
        return true;
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        out = QVariant(value);
        return true;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        out = QVariant(text ? QString::fromUtf8(text, qsizetype(length)) : QString(""));
        return true;
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        out = QVariant(bytes ? QByteArray(bytes, qsizetype(length)) : QByteArray(""));
        return true;
    }
    case PLIST_DATE: {
        int32_t seconds = 0, microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        const qint64 msecs =
            PropertyList::ReferenceDateMSecsSinceEpoch + qint64(seconds) * 1000 + microseconds / 1000;
        out = QVariant(QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc()));
        return true;
    }
    case PLIST_UID: {
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        out = QVariant::fromValue(PropertyList::UID{value});
        return true;
    }
    case PLIST_ARRAY: {
        // Walked with an iterator: libplist finds an item by index from the array's head, which made
        // reading a large archive quadratic.
        QVariantList list;
        list.reserve(plist_array_get_size(node));
        plist_array_iter iter = nullptr;
        plist_array_new_iter(node, &iter);
        for (;;) {
            plist_t child = nullptr;
            plist_array_next_item(node, iter, &child);
            if (!child)
                break;
            if (cancelled && cancelled->load(std::memory_order_relaxed)) {
                error = QStringLiteral("The reading was cancelled");
                free(iter);
                return false;
            }
            QVariant item;
            if (!fromNode(child, item, depth + 1, error, cancelled)) {
                free(iter);
                return false;
            }
            list.append(std::move(item));
        }
        free(iter);
        out = QVariant(std::move(list));
        return true;
    }
    case PLIST_DICT: {
        // XML has no UID element: the macOS tools write a UID as a dictionary of one "CF$UID" integer.
        if (plist_dict_get_size(node) == 1) {
            plist_t uid = plist_dict_get_item(node, "CF$UID");
            if (uid && plist_get_node_type(uid) == PLIST_UINT) {
                uint64_t value = 0;
                plist_get_uint_val(uid, &value);
                out = QVariant::fromValue(PropertyList::UID{value});
                return true;
            }
        }
        QVariantMap map;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key, &value);
            if (!value) {
                free(key);
                break;
            }
            QVariant item;
            const QString name = QString::fromUtf8(key ? key : "");
            free(key);
            if (!fromNode(value, item, depth + 1, error, cancelled)) {
                free(iter);
                return false;
            }
            map.insert(name, item);
        }
        free(iter);
        out = QVariant(map);
        return true;
    }
    default:
        error = QStringLiteral("The property list holds a value of unknown kind");
        return false;
    }
}

plist_t toNode(const QVariant& value, int depth, QString& error) {
    if (depth > kMaximumDepth) {
        error = QStringLiteral("The value is nested too deeply");
        return nullptr;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: {
        const qulonglong v = value.toULongLong();
        if (v > qulonglong(std::numeric_limits<qint64>::max())) {
            error = QStringLiteral("The integer %1 is too large for a property list").arg(v);
            return nullptr;
        }
        return plist_new_uint(uint64_t(v));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid()) {
            error = QStringLiteral("An invalid date cannot be written");
            return nullptr;
        }
        const qint64 msecs = date.toMSecsSinceEpoch() - PropertyList::ReferenceDateMSecsSinceEpoch;
        // Floor division keeps the microseconds non-negative before the reference date.
        qint64 seconds = msecs / 1000, rest = msecs % 1000;
        if (rest < 0) {
            seconds -= 1;
            rest += 1000;
        }
        if (seconds < std::numeric_limits<int32_t>::min() || seconds > std::numeric_limits<int32_t>::max()) {
            error = QStringLiteral("The date %1 is out of range").arg(date.toString(Qt::ISODate));
            return nullptr;
        }
        return plist_new_date(int32_t(seconds), int32_t(rest * 1000));
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        PlistPtr array(plist_new_array());
        for (const QVariant& item : value.toList()) {
            plist_t node = toNode(item, depth + 1, error);
            if (!node)
                return nullptr;
            plist_array_append_item(array.get(), node);
        }
        return array.release();
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        PlistPtr dict(plist_new_dict());
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_t node = toNode(it.value(), depth + 1, error);
            if (!node) {
                error = QStringLiteral("%1 (key \"%2\")").arg(error, it.key());
                return nullptr;
            }
            plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), node);
        }
        return dict.release();
    }
    default:
        if (value.canConvert<PropertyList::UID>() && value.typeId() == qMetaTypeId<PropertyList::UID>())
            return plist_new_uid(value.value<PropertyList::UID>().value);
        error = value.isValid() ? QStringLiteral("A value of type %1 has no property-list form")
                                      .arg(QString::fromLatin1(value.typeName()))
                                : QStringLiteral("An empty value has no property-list form");
        return nullptr;
    }
}

} // namespace

QVariant PropertyList::read(const QByteArray& data, QString* error, Format* format,
                            const std::atomic<bool>* cancelled) {
    QString reason;
    const auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return QVariant();
    };
    if (data.isEmpty())
        return fail(QStringLiteral("The property list is empty"));
    if (data.size() > std::numeric_limits<int32_t>::max())
        return fail(QStringLiteral("The property list is too large"));
    const bool binary = plist_is_binary(data.constData(), uint32_t(data.size()));
    plist_t root = nullptr;
    if (binary)
        plist_from_bin(data.constData(), uint32_t(data.size()), &root);
    else
        plist_from_xml(data.constData(), uint32_t(data.size()), &root);
    PlistPtr owner(root);
    if (!root)
        return fail(binary ? QStringLiteral("The binary property list is damaged")
                           : QStringLiteral("The data is not a readable XML property list"));
    QVariant value;
    if (!fromNode(root, value, 0, reason, cancelled))
        return fail(reason);
    if (format)
        *format = binary ? Format::Binary : Format::XML;
    return value;
}

QByteArray PropertyList::write(const QVariant& value, Format format, QString* error) {
    QString reason;
    PlistPtr root(toNode(value, 0, reason));
    if (!root) {
        if (error)
            *error = reason;
        return {};
    }
    char* bytes = nullptr;
    uint32_t length = 0;
    QByteArray out;
    if (format == Format::Binary) {
        plist_to_bin(root.get(), &bytes, &length);
        out = QByteArray(bytes, qsizetype(length));
        plist_to_bin_free(bytes);
    } else {
        plist_to_xml(root.get(), &bytes, &length);
        out = QByteArray(bytes, qsizetype(length));
        plist_to_xml_free(bytes);
    }
    if (out.isEmpty() && error)
        *error = QStringLiteral("The property list could not be encoded");
    return out;
}

QVariant PropertyList::readFile(const QString& path, QString* error, Format* format) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot open %1: %2").arg(path, file.errorString());
        return {};
    }
    const QByteArray data = file.readAll();
    QString reason;
    QVariant value = read(data, &reason, format);
    if (!value.isValid() && error)
        *error = QStringLiteral("%1: %2").arg(path, reason);
    return value;
}

bool PropertyList::writeFile(const QString& path, const QVariant& value, Format format, QString* error) {
    const QByteArray data = write(value, format, error);
    if (data.isEmpty())
        return false;
    return writeFileAtomically(path, data, error);
}

} // namespace platform
