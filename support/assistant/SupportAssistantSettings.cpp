#include "support/assistant/SupportAssistantSettings.h"

#include "platform/RegularFile.h"
#include "support/QTRBackblazeSettings.h"

#include <QSettings>

QString SupportAssistantSettings::baseDownloadURLString() const {
    return QStringLiteral("https://") + downloadHost + QStringLiteral("/file/quintar-logs/");
}

SupportAssistantSettings SupportAssistantSettings::load() {
    return load(QTRBackblazeSettings::credentialsFilePath());
}

SupportAssistantSettings SupportAssistantSettings::load(const QString& settingsFile) {
    SupportAssistantSettings settings;
    // A FIFO or a device there leaves the defaults rather than holding the program.
    const auto opened = platform::openIniSettings(settingsFile);
    if (!opened)
        return settings;
    QSettings& file = *opened;
    const auto read = [&](const char* key, QString& value) { value = file.value(key, value).toString(); };
    file.beginGroup(QStringLiteral("Helpdesk"));
    read("helpdeskAddress", settings.helpdeskAddress);
    read("userManualsAddress", settings.userManualsAddress);
    read("videoChannelAddress", settings.videoChannelAddress);
    read("makerAddress", settings.makerAddress);
    read("logsLinkField", settings.logsLinkField);
    file.endGroup();
    file.beginGroup(QStringLiteral("SupportUpload"));
    read("downloadHost", settings.downloadHost);
    return settings;
}
