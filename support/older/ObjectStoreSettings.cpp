#include "support/older/ObjectStoreSettings.h"

#include "platform/RegularFile.h"
#include "support/QTRBackblazeSettings.h"

#include <QSettings>

ObjectStoreSettings ObjectStoreSettings::load() {
    // Loading the upload settings first keeps the file private.
    QTRBackblazeSettings::load();
    return load(QTRBackblazeSettings::credentialsFilePath());
}

ObjectStoreSettings ObjectStoreSettings::load(const QString& credentialsFile) {
    ObjectStoreSettings settings;
    // A FIFO or a device there leaves the defaults rather than holding the program.
    const auto opened = platform::openIniSettings(credentialsFile);
    if (!opened)
        return settings;
    QSettings& file = *opened;
    file.beginGroup(QStringLiteral("ObjectStore"));
    const auto read = [&](const char* key, QString& value) { value = file.value(key, value).toString(); };
    read("endpoint", settings.endpoint);
    read("accessKey", settings.accessKey);
    read("secretKey", settings.secretKey);
    read("bucketName", settings.bucketName);
    return settings;
}
