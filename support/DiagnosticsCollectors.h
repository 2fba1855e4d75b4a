// The collection steps of the support archive: the system profile, the system journal of the incident
// window, the application's and the computer's support files, the application information and the
// user's extra files. Each step writes only inside the archive folder and ignores its own errors.
// Steps run on worker threads, several at once; the object holds no mutable state after construction.
#pragma once

#include "support/DiagnosticsEnvironment.h"
#include "support/ProfilerApplicationInfo.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

class DiagnosticsCollectors {
public:
    // cancelled: polled while a tool runs; the tool is stopped when it answers true.
    DiagnosticsCollectors(DiagnosticsEnvironment environment, ProfilerApplicationInfo application,
                          std::function<bool()> cancelled = {});

    void collectSystemProfile(const QString& folder) const;
    void collectUnifiedLog(const QString& folder, const QDateTime& occuredDate) const;
    void collectSupportFiles(const QString& folder, const QDateTime& occuredDate) const;
    void writeApplicationInfo(const QString& folder) const;
    // Answers one line for each file that could not be included, naming it and why.
    QStringList collectAdditionalFiles(const QString& folder, const QStringList& additionalFiles) const;

    // The support-file entries, in archive order.
    QStringList blackmagicDevicePreferenceFiles() const { return {}; } // no such settings file here
    QStringList ajaDevicePreferenceFiles() const { return {}; }
    QStringList applicationSupportFiles() const;
    QStringList applicationSpecificFiles(const QDateTime& occuredDate) const;
    QStringList streamingPresetFiles() const;
    QStringList streamDeckFiles() const;
    // The keypads' pages and images: the user's own folder, else the maker's shared one; empty when
    // neither is there.
    static QString streamDeckFolder(const DiagnosticsEnvironment& environment,
                                    const QString& sharedSearchPath);
    QStringList actionFiles() const;
    // scratchFolder receives the core-dump list when there is one.
    QStringList crashReportFiles(const QString& scratchFolder) const;
    QStringList systemLogFiles(const QDateTime& occuredDate) const;
    QStringList userPreferenceFiles() const;

    // A plain file's bytes and permissions; the reason when that failed, and then nothing is left there.
    static QString copyFile(const QString& source, const QString& destination);
    // One file or folder tree into the archive; false at the first listing or copy error, which problem
    // then names with its reason.
    static bool copySupportItem(const QString& source, const QString& target, QString* problem = nullptr);
    // No item: nothing; one: at the top level under its own name; more: in a folder named after the entry.
    // Answers the problems of the items that could not be copied whole.
    static QStringList placeItems(const QString& folder, const QString& entryName, const QStringList& items);

    // The start of the day before the incident and the start of the day after it.
    static std::pair<QDateTime, QDateTime> journalWindow(const QDateTime& occuredDate);
    static QStringList journalctlArguments(const QDateTime& since, const QDateTime& until);
    // The program and its arguments that read the journal of the window, through pkexec when elevated.
    std::pair<QString, QStringList> unifiedLogCommand(const QDateTime& occuredDate, bool elevated) const;
    static QString systemLogFileName(const QDateTime& occuredDate);
    static QStringList zipArguments(const QString& zipFilePath) { return {"-r", zipFilePath, "."}; }
    static bool canReadSystemJournal();
    // Made when missing; mode 0700 in any case.
    static bool makePrivateFolder(const QString& path);

    // Runs a tool with an argument list (never a shell); standard output to outputFile when given,
    // after what the file already holds when appendOutput is set.
    // Answers the exit status, or -1 when it could not start, crashed or was stopped. errorOutput, when
    // given, receives what the tool wrote to its standard error, and to its standard output when no
    // outputFile takes that. With ownerOnly, whatever the tool creates is the user's alone from the start.
    static int runTool(const QString& program, const QStringList& arguments, const QString& workingDirectory,
                       const QString& outputFile, const std::function<bool()>& cancelled,
                       bool appendOutput = false, QString* errorOutput = nullptr, bool ownerOnly = false);

    const DiagnosticsEnvironment& environment() const { return mEnvironment; }

private:
    QString sharedFolderItem(const QString& relativePath) const;

    const DiagnosticsEnvironment mEnvironment;
    const ProfilerApplicationInfo mApplication;
    const std::function<bool()> mCancelled;
};
