#include "PlaylistFile.h"

#include <cmath>
#include <limits>

namespace {

bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isReal(const QVariant& value) {
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

} // namespace

std::optional<bool> PlaylistFile::boolValue(const QVariant& value) {
    if (!isNumber(value))
        return std::nullopt;
    if (isReal(value))
        return value.toDouble() != 0.0;
    if (value.typeId() == QMetaType::ULongLong)
        return value.toULongLong() != 0;
    return value.toLongLong() != 0;
}

std::optional<qint64> PlaylistFile::integerValue(const QVariant& value) {
    if (!isNumber(value))
        return std::nullopt;
    if (isReal(value)) {
        const double real = value.toDouble();
        if (std::isnan(real))
            return 0;
        // Clamp instead of overflowing the conversion.
        if (real >= 9.2233720368547758e18)
            return std::numeric_limits<qint64>::max();
        if (real <= -9.2233720368547758e18)
            return std::numeric_limits<qint64>::min();
        return static_cast<qint64>(std::trunc(real));
    }
    if (value.typeId() == QMetaType::ULongLong) {
        const quint64 unsignedValue = value.toULongLong();
        return unsignedValue > quint64(std::numeric_limits<qint64>::max())
                   ? std::numeric_limits<qint64>::max()
                   : qint64(unsignedValue);
    }
    return value.toLongLong();
}

std::optional<double> PlaylistFile::realValue(const QVariant& value) {
    if (!isNumber(value))
        return std::nullopt;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? 1.0 : 0.0;
    return value.toDouble();
}

std::optional<QString> PlaylistFile::stringValue(const QVariant& value) {
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<QByteArray> PlaylistFile::dataValue(const QVariant& value) {
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return value.toByteArray();
}

std::optional<QDateTime> PlaylistFile::dateValue(const QVariant& value) {
    if (value.typeId() != QMetaType::QDateTime || !value.toDateTime().isValid())
        return std::nullopt;
    return value.toDateTime();
}

std::optional<PlaylistFile> PlaylistFile::fromPropertyList(const QVariant& root, QString* error) {
    if (root.typeId() != QMetaType::QVariantMap) {
        if (error)
            *error =
                QStringLiteral("The file is not a playlist: its property list does not hold a dictionary.");
        return std::nullopt;
    }
    const QVariantMap map = root.toMap();
    PlaylistFile file;
    file.loop = boolValue(map.value(QStringLiteral("loop")));
    file.chain = boolValue(map.value(QStringLiteral("chain")));
    file.autoChain = boolValue(map.value(QStringLiteral("autoChain")));
    file.fadeOtherDocuments = boolValue(map.value(QStringLiteral("fadeOtherDocuments")));
    file.configuredOutputUniqueID = stringValue(map.value(QStringLiteral("configuredOutputUniqueID")));
    file.configuredOutputBUniqueID = stringValue(map.value(QStringLiteral("configuredOutputBUniqueID")));
    file.volumeInDecibels = realValue(map.value(QStringLiteral("volumeInDecibels")));
    file.uniqueID = stringValue(map.value(QStringLiteral("uniqueID")));
    file.randomContentsFolderPath = stringValue(map.value(QStringLiteral("randomContentsFolderPath")));
    file.useRandomContents = boolValue(map.value(QStringLiteral("useRandomContents")));
    const QVariant clips = map.value(QStringLiteral("clips"));
    if (clips.typeId() == QMetaType::QVariantList) {
        const QVariantList list = clips.toList();
        file.clips.reserve(list.size());
        for (const QVariant& element : list) {
            if (element.typeId() == QMetaType::QVariantMap)
                file.clips.append(element.toMap());
            else
                ++file.skippedClipCount;
        }
    }
    return file;
}

QVariantMap PlaylistFile::toPropertyList() const {
    QVariantMap map;
    const auto put = [&map](const char* key, const auto& value) {
        if (value)
            map.insert(QString::fromLatin1(key), QVariant::fromValue(*value));
    };
    put("loop", loop);
    put("chain", chain);
    put("autoChain", autoChain);
    put("fadeOtherDocuments", fadeOtherDocuments);
    put("configuredOutputUniqueID", configuredOutputUniqueID);
    put("configuredOutputBUniqueID", configuredOutputBUniqueID);
    put("volumeInDecibels", volumeInDecibels);
    put("uniqueID", uniqueID);
    put("randomContentsFolderPath", randomContentsFolderPath);
    put("useRandomContents", useRandomContents);
    QVariantList list;
    list.reserve(clips.size());
    for (const QVariantMap& clip : clips)
        list.append(clip);
    map.insert(QStringLiteral("clips"), list);
    return map;
}
