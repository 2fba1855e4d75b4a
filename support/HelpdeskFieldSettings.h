// The helpdesk request form's field identifiers and the operating-system prefix of its OS field.
// Settings of the support service (the service settings file); read on any thread.
#pragma once

#include <QString>

struct HelpdeskFieldSettings {
    QString applicationField = QStringLiteral("tf_246855");
    QString versionField = QStringLiteral("tf_246856");
    QString machineField = QStringLiteral("tf_263331");
    QString operatingSystemField = QStringLiteral("tf_254783");
    QString operatingSystemPrefix = QStringLiteral("linux");

    // The stored values over the defaults, from the group "Helpdesk" of the service settings file.
    static HelpdeskFieldSettings load();
    static HelpdeskFieldSettings load(const QString& settingsFile);
};
