// Builds one support archive: a uniquely named folder filled by the diagnostics steps in parallel, then
// zipped beside itself, with the helpdesk form fields. Made, started and cancelled on the main thread;
// steps and the zip run on threads of their own; the completion comes once, on the main thread.
// Hold it in a shared_ptr: a Profiler let go during a run ends the run as cancelled.
#pragma once

#include "support/DiagnosticsEnvironment.h"
#include "support/HelpdeskFieldSettings.h"
#include "support/ProfilerApplicationInfo.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class Profiler : public std::enable_shared_from_this<Profiler> {
public:
    using Fields = QMap<QString, QString>;
    // The zip's path (none without work or after a cancel; no file there when the archive could not be
    // made, failureReason() then says why), the form fields, cancelled.
    using Completion =
        std::function<void(std::optional<QString> archivePath, std::optional<Fields> fields, bool cancelled)>;
    // Info-ZIP's status when some files could not be read: the archive is still valid.
    static constexpr int ZipSomeFilesUnreadable = 18;

    Profiler(std::optional<QDateTime> occuredDate, QStringList additionalFiles,
             std::optional<QString> destinationFolder, ProfilerApplicationInfo application,
             DiagnosticsEnvironment environment = {},
             HelpdeskFieldSettings fieldSettings = HelpdeskFieldSettings::load());
    ~Profiler();

    // Starts a run and returns at once.
    void profile(std::function<void()> onZipStart, Completion completion);
    // Returns at once; stops the run in the background, then removes the folder and the zip.
    void cancel();
    // Removes the archive folder, then the zip.
    void cleanup();
    // At launch: archives that an earlier run of this data folder left in its private folder (a quit or
    // a crash during an upload) go, with everything else there but what a running program still uses.
    static void removeLeftovers(const DiagnosticsEnvironment& environment = {});

    QString destinationFolderPath() const { return mDestinationFolderPath; }
    // The whole folder name followed by ".zip": a dot in the computer's name stays part of the name.
    QString zipFilePath() const { return mDestinationFolderPath + QStringLiteral(".zip"); }
    bool profilingCancelled() const { return mProfilingCancelled; }
    // Why the last run made no archive; empty when it made one or was cancelled.
    QString failureReason() const;
    // The additional files that the last run's archive lacks, each named with the reason.
    QStringList leftOutFiles() const;

    // "yyMMdd-HHmm_<computer>_<application>_<10 to 15 letters and digits>", blanks removed, the names
    // made safe for a file name.
    // No path separators, control characters or leading dots.
    static QString safeFileNamePart(const QString& text);
    static QString archiveFolderName(const QDateTime& now, const QString& computerName,
                                     const QString& applicationName);
    static QString randomPart();
    // The pretty name of the computer, else its host name without ".local".
    static QString computerName();

private:
    struct Run;
    // Only the form fields when the archive folder could not be made.
    void startSteps(const std::shared_ptr<Run>& run, bool folderMade);
    void addCollectionSteps(std::vector<std::function<void(Profiler&)>>& steps);
    static void runStep(const std::weak_ptr<Profiler>& weak, const std::function<void(Profiler&)>& step);
    static void stepEnded(const std::shared_ptr<Run>& run, const std::weak_ptr<Profiler>& profiler);
    static void finishRun(const std::shared_ptr<Run>& run, const std::weak_ptr<Profiler>& profiler);
    Fields helpdeskProfileFields() const;
    // False, with the reason, when the folder could not be made.
    bool prepareArchiveFolder();
    // The zip's path; no file is there when zip failed, and the archive folder is then left in place.
    QString zipArchiveFolder();
    // Where zip writes the archive and its own temporary file until the archive is whole.
    QString zipStagingFolderPath() const;
    void setFailureReason(const QString& reason);
    QString inUseLockPath() const;
    void takeInUseLock();
    void releaseInUseLock();

    const std::optional<QDateTime> mOccuredDate;
    const QStringList mAdditionalFiles;
    const ProfilerApplicationInfo mApplication;
    const DiagnosticsEnvironment mEnvironment;
    const HelpdeskFieldSettings mFieldSettings;
    const bool mChoseDestination;
    QString mDestinationFolderPath;
    std::atomic<bool> mProfilingCancelled{false};
    mutable std::mutex mRunMutex;
    std::shared_ptr<Run> mRun;
    QString mFailureReason;    // under mRunMutex
    QStringList mLeftOutFiles; // under mRunMutex
    int mInUseLock = -1;       // under mRunMutex
};
