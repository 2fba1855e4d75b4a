#include "support/DiagnosticsEnvironment.h"

#include "support/DiagnosticsCollectors.h"
#include "support/Profiler.h"
#include "support/SystemProfile.h"

#include "platform/StandardPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

DiagnosticsEnvironment DiagnosticsEnvironment::resolved() const {
    DiagnosticsEnvironment environment = *this;
    if (environment.homeFolder.isEmpty())
        environment.homeFolder = platform::StandardPaths::home();
    if (environment.userPreferencesFolder.isEmpty())
        environment.userPreferencesFolder = platform::StandardPaths::configHome();
    if (environment.userSupportFolder.isEmpty())
        environment.userSupportFolder =
            QDir(platform::StandardPaths::dataHome()).filePath(QStringLiteral("Quintar"));
    if (environment.crashReportFolders.isEmpty())
        environment.crashReportFolders = {QStringLiteral("/var/crash")};
    if (environment.systemLogFolder.isEmpty())
        environment.systemLogFolder = QStringLiteral("/var/log");
    if (environment.dataFolder.isEmpty())
        environment.dataFolder = platform::StandardPaths::ombrelDataFolder();
    if (environment.privateArchiveParent.isEmpty()) {
        // Named by the data folder's path, which may hold anything a file name cannot.
        const QFileInfo data(environment.dataFolder);
        const QString path = data.exists() ? data.canonicalFilePath() : data.absoluteFilePath();
        const QByteArray key =
            QCryptographicHash::hash(QFile::encodeName(path), QCryptographicHash::Sha1).toHex().left(16);
        environment.privateArchiveParent =
            QDir(platform::StandardPaths::cacheHome())
                .filePath(QStringLiteral("Velmoria Ombrel Support/") + QString::fromLatin1(key));
    }
    if (environment.pkexecPath.isEmpty())
        environment.pkexecPath = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    if (!environment.systemJournalReadable)
        environment.systemJournalReadable = [] { return DiagnosticsCollectors::canReadSystemJournal(); };
    if (!environment.systemProfile)
        environment.systemProfile = [] { return SystemProfile::profile(); };
    if (!environment.hardwareProfile)
        environment.hardwareProfile = [] { return SystemProfile::hardwareDataType(); };
    return environment;
}

QString DiagnosticsEnvironment::givenOrOwnComputerName() const {
    return computerName.isEmpty() ? Profiler::computerName() : computerName;
}
