#include "support/QTRBackblazeSettings.h"

#include "platform/RegularFile.h"
#include "platform/StandardPaths.h"

#include <QDir>
#include <QFile>
#include <QSettings>

QString QTRBackblazeSettings::credentialsFilePath() {
    return QDir(platform::StandardPaths::configHome())
        .filePath(QStringLiteral("velmoria-ombrel/credentials.ini"));
}

QTRBackblazeSettings QTRBackblazeSettings::load() {
    return load(credentialsFilePath());
}

QTRBackblazeSettings QTRBackblazeSettings::load(const QString& credentialsFile) {
    QTRBackblazeSettings settings;
    // Keys live here in the clear: nobody but the user may read them.
    const QFileDevice::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    if (QFile::exists(credentialsFile) &&
        (QFile::permissions(credentialsFile) & ~(ownerOnly | QFile::ReadUser | QFile::WriteUser)))
        QFile::setPermissions(credentialsFile, ownerOnly);
    // A FIFO or a device there leaves the defaults rather than holding the program.
    const auto opened = platform::openIniSettings(credentialsFile);
    if (!opened)
        return settings;
    QSettings& file = *opened;
    file.beginGroup(QStringLiteral("SupportUpload"));
    settings.apiAddress = file.value(QStringLiteral("apiAddress"), settings.apiAddress).toString();
    settings.applicationKey =
        file.value(QStringLiteral("applicationKey"), settings.applicationKey).toString();
    settings.bucketID = file.value(QStringLiteral("bucketId"), settings.bucketID).toString();
    return settings;
}
