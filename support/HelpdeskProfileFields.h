// The helpdesk request-form fields that describe the computer and the application: application name,
// version, machine and chip, operating system. Pure functions; any thread.
#pragma once

#include "support/HelpdeskFieldSettings.h"

#include <QMap>
#include <QString>
#include <QVariant>

#include <optional>

class HelpdeskProfileFields {
public:
    // Lower case, no decimal digits, blanks as "_", no "_" at either end.
    static QString applicationNameValue(const QString& applicationBundleName);
    // From the hardware profile (an array whose first dictionary holds "_items"); none without a machine
    // name.
    static std::optional<QString> machineAndChipValue(const QVariant& hardwareProfile);
    // "<prefix>_<major>.<minor>"; none when the version text does not start with two integers.
    static std::optional<QString> operatingSystemValue(const QString& systemVersionString,
                                                       const QString& prefix);

    static QMap<QString, QString> fields(const HelpdeskFieldSettings& settings,
                                         const QString& applicationBundleName,
                                         const QString& applicationBundleVersionString,
                                         const QVariant& hardwareProfile, const QString& systemVersionString);
};
