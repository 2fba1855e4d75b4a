// Where the diagnostics collectors look and which tools they run. The defaults are the real system;
// tests point the folders at fixture trees and the tools at fakes.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

struct DiagnosticsEnvironment {
    QString homeFolder;             // default: the user's home
    QString userPreferencesFolder;  // default: $XDG_CONFIG_HOME
    QString userSupportFolder;      // the maker's per-user folder; default: $XDG_DATA_HOME/Quintar
    QStringList crashReportFolders; // default: /var/crash
    QString systemLogFolder;        // default: /var/log
    QString journalctlPath = QStringLiteral("/usr/bin/journalctl");
    QString pkexecPath; // default: pkexec on the PATH; none there: the journal is read as the user
    QString coredumpctlPath = QStringLiteral("/usr/bin/coredumpctl");
    QString zipPath = QStringLiteral("/usr/bin/zip");
    // The archive folder's parent when the user chose none: a private folder (mode 0700) of the user
    // and the data folder, since programs on other data folders clean up their own at launch.
    QString privateArchiveParent;
    QString dataFolder; // default: the program's data folder
    // Empty: the computer's pretty name, else its host name.
    QString computerName;
    // Whether the user may read the whole system journal; none: by the user's groups.
    std::function<bool()> systemJournalReadable;
    // The computer's profile; none: SystemProfile::profile().
    std::function<QVariantList()> systemProfile;
    std::function<QVariantList()> hardwareProfile;

    // The defaults with every empty folder filled in.
    DiagnosticsEnvironment resolved() const;
    // computerName, else the computer's own (Profiler::computerName).
    QString givenOrOwnComputerName() const;
};
