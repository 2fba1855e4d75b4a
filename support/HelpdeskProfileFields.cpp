#include "support/HelpdeskProfileFields.h"

#include <QVariantList>
#include <QVariantMap>

QString HelpdeskProfileFields::applicationNameValue(const QString& applicationBundleName) {
    QString value;
    for (const QChar character : applicationBundleName.toLower())
        if (!character.isDigit())
            value.append(character);
    value.replace(' ', '_');
    qsizetype start = 0;
    qsizetype end = value.size();
    while (start < end && value[start] == '_')
        ++start;
    while (end > start && value[end - 1] == '_')
        --end;
    return value.mid(start, end - start);
}

std::optional<QString> HelpdeskProfileFields::machineAndChipValue(const QVariant& hardwareProfile) {
    if (hardwareProfile.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList profile = hardwareProfile.toList();
    if (profile.isEmpty() || profile.first().typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant items = profile.first().toMap().value(QStringLiteral("_items"));
    if (items.typeId() != QMetaType::QVariantList || items.toList().isEmpty() ||
        items.toList().first().typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap hardware = items.toList().first().toMap();
    const QVariant machineName = hardware.value(QStringLiteral("machine_name"));
    if (machineName.typeId() != QMetaType::QString)
        return std::nullopt;
    QString value = machineName.toString().toLower().replace(' ', '_');

    const QVariant chipType = hardware.value(QStringLiteral("chip_type"));
    if (chipType.typeId() == QMetaType::QString) {
        const QString chip = chipType.toString();
        if (chip.toLower().startsWith(QStringLiteral("apple")))
            value += '_' + chip.mid(5).trimmed().toLower().replace(' ', '_');
        else if (chip.toLower().contains(QStringLiteral("intel")))
            value += QStringLiteral("_intel");
    }
    return value;
}

std::optional<QString> HelpdeskProfileFields::operatingSystemValue(const QString& systemVersionString,
                                                                   const QString& prefix) {
    const QStringList pieces = systemVersionString.split('.', Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return std::nullopt;
    bool majorIsNumber = false;
    bool minorIsNumber = false;
    pieces[0].toLongLong(&majorIsNumber);
    pieces[1].toLongLong(&minorIsNumber);
    if (!majorIsNumber || !minorIsNumber)
        return std::nullopt;
    return prefix + '_' + pieces[0] + '.' + pieces[1];
}

QMap<QString, QString> HelpdeskProfileFields::fields(const HelpdeskFieldSettings& settings,
                                                     const QString& applicationBundleName,
                                                     const QString& applicationBundleVersionString,
                                                     const QVariant& hardwareProfile,
                                                     const QString& systemVersionString) {
    QMap<QString, QString> fields;
    fields.insert(settings.applicationField, applicationNameValue(applicationBundleName));
    fields.insert(settings.versionField, applicationBundleVersionString);
    if (const auto machine = machineAndChipValue(hardwareProfile))
        fields.insert(settings.machineField, *machine);
    if (const auto system = operatingSystemValue(systemVersionString, settings.operatingSystemPrefix))
        fields.insert(settings.operatingSystemField, *system);
    return fields;
}
