#include "support/older/ZendeskSettings.h"

#include "platform/RegularFile.h"
#include "support/QTRBackblazeSettings.h"

#include <QSettings>

ZendeskSettings ZendeskSettings::load() {
    // Loading the upload settings first keeps the file private.
    QTRBackblazeSettings::load();
    return load(QTRBackblazeSettings::credentialsFilePath());
}

ZendeskSettings ZendeskSettings::load(const QString& credentialsFile) {
    ZendeskSettings settings;
    // A FIFO or a device there leaves the defaults rather than holding the program.
    const auto opened = platform::openIniSettings(credentialsFile);
    if (!opened)
        return settings;
    QSettings& file = *opened;
    file.beginGroup(QStringLiteral("HelpdeskAPI"));
    const auto read = [&](const char* key, QString& value) { value = file.value(key, value).toString(); };
    read("baseAddress", settings.baseAddress);
    read("agentEmail", settings.agentEmail);
    read("apiToken", settings.apiToken);
    read("applicationField", settings.applicationField);
    settings.applicationFieldNumber =
        file.value("applicationFieldNumber", settings.applicationFieldNumber).toLongLong();
    read("operatingSystemField", settings.operatingSystemField);
    read("deviceModelField", settings.deviceModelField);
    read("versionField", settings.versionField);
    read("requesterTypeField", settings.requesterTypeField);
    read("videoDeviceField", settings.videoDeviceField);
    read("salesChannelField", settings.salesChannelField);
    read("endUserCompanyField", settings.endUserCompanyField);
    read("companyField", settings.companyField);
    return settings;
}
