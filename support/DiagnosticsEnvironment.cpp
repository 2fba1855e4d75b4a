#include "support/DiagnosticsEnvironment.h"

#include "support/DiagnosticsCollectors.h"
#include "support/Profiler.h"
#include "support/SystemProfile.h"

#include "platform/StandardPaths.h"

#include <QDir>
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
    if (environment.privateArchiveParent.isEmpty())
        environment.privateArchiveParent =
            QDir(platform::StandardPaths::cacheHome()).filePath(QStringLiteral("Velmoria Ombrel Support"));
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
