#include "support/HelpdeskFieldSettings.h"

#include "platform/RegularFile.h"
#include "support/QTRBackblazeSettings.h"

#include <QSettings>

HelpdeskFieldSettings HelpdeskFieldSettings::load() {
    return load(QTRBackblazeSettings::credentialsFilePath());
}

HelpdeskFieldSettings HelpdeskFieldSettings::load(const QString& settingsFile) {
    HelpdeskFieldSettings settings;
    // A FIFO or a device there leaves the defaults rather than holding the program.
    const auto opened = platform::openIniSettings(settingsFile);
    if (!opened)
        return settings;
    QSettings& file = *opened;
    file.beginGroup(QStringLiteral("Helpdesk"));
    const auto read = [&](const char* key, QString& value) { value = file.value(key, value).toString(); };
    read("applicationField", settings.applicationField);
    read("versionField", settings.versionField);
    read("machineField", settings.machineField);
    read("operatingSystemField", settings.operatingSystemField);
    read("operatingSystemPrefix", settings.operatingSystemPrefix);
    return settings;
}
