// The assistant's incident page: the incident date, the extra files and the switch, then one run of the
// collector, the progress sheet, the upload on the helpdesk path, and the next-steps page at the end.
// Main thread only: the collector and the upload call back here on the main thread.
#pragma once

#include "support/BackblazeUploader.h"
#include "support/Profiler.h"
#include "support/assistant/AdditionalFilesModel.h"
#include "support/assistant/SupportAssistantServices.h"
#include "support/assistant/SupportViewState.h"

#include <QDateTime>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

enum class DateOption { justNow = 0, specificDate = 1 };

class IncidentInfoModel : public QObject {
    Q_OBJECT
public:
    using ProfilerFactory = std::function<std::shared_ptr<Profiler>(std::optional<QDateTime> occuredDate,
                                                                    QStringList additionalFiles,
                                                                    std::optional<QString> destination)>;
    static constexpr qint64 MaxFileSize = 104857600;       // 100 MiB
    static constexpr qint64 MaxTotalFileSize = 1073741824; // 1 GiB

    IncidentInfoModel(SupportOption supportOption, ProfilerFactory makeProfiler, BackblazeUploader* uploader,
                      SupportAssistantServices& services, QObject* parent = nullptr);
    ~IncidentInfoModel() override;

    static QString dateOptionTitle(DateOption option);
    static std::optional<DateOption> dateOptionFromTitle(const QString& title);

    SupportOption supportOption() const { return mSupportOption; }
    BackblazeUploader& uploader() const { return *mUploader; }
    AdditionalFilesModel& additionalFilesModel() { return mAdditionalFilesModel; }
    const QList<QUrl>& additionalFiles() const { return mAdditionalFiles; }

    QDateTime selectedDate() const { return mSelectedDate; }
    void setSelectedDate(const QDateTime& date);
    std::optional<DateOption> dateOption() const { return mDateOption; }
    // "Just Now" also fixes the date at this moment.
    void chooseDateOption(DateOption option);
    QString dateMenuTitle() const;
    bool collectLogs() const { return mCollectLogs; }
    void setCollectLogs(bool collect);

    // What the form offers.
    bool showsCollectLogsSwitch() const { return mSupportOption == SupportOption::contactSupport; }
    bool isDateGroupEnabled() const { return mCollectLogs; }
    bool isDatePickerEnabled() const { return mDateOption == DateOption::specificDate; }
    bool isCollectButtonEnabled() const { return mDateOption.has_value(); }
    bool areTicketButtonsEnabled() const { return !(mCollectLogs && !mDateOption); }

    bool showLogsSubmissionProgressView() const { return mShowLogsSubmissionProgressView; }
    bool showNextSteps() const { return mShowNextSteps; }
    bool isZipping() const { return mIsZipping; }
    bool isProfiling() const { return mProfiler != nullptr; }
    std::optional<ContactSupportOption> ticketAction() const { return mTicketAction; }
    std::optional<QUrl> logsURL() const { return mLogsURL; }
    std::optional<Profiler::Fields> userZendeskProfile() const { return mUserZendeskProfile; }
    // The additional files that the collected archive lacks, each named with the reason.
    QStringList leftOutFiles() const { return mLeftOutFiles; }
    // The running upload the progress sheet shows, none before it starts.
    QTRBackblazeUploadTaskWrapper* uploadTask() const;

    // The buttons.
    void chooseTicketAction(ContactSupportOption action);
    void chooseDestinationFolder();
    void collectLogsLocally(const QString& folder);
    void cancelUpload();
    void cancelProfiling();

signals:
    void changed();

private:
    void submitIncident();
    void startProfiler(std::optional<QDateTime> date, std::optional<QString> destination,
                       Profiler::Completion completion);
    void handleCollectionCompletion(std::optional<QString> archive, std::optional<Profiler::Fields> fields,
                                    bool cancelled, bool hasWork);
    void handleUploadCompletion(bool success, std::optional<QUrl> link, std::optional<QTRTaskError> error,
                                std::optional<Profiler::Fields> fields);
    void handleLocalCollectionCompletion(std::optional<QString> archive, bool cancelled);
    void showUploadFailedAlert(const std::optional<QTRTaskError>& error);
    void showCollectionFailedAlert(const QString& reason);
    QStringList additionalFilePaths() const;

    const SupportOption mSupportOption;
    const ProfilerFactory mMakeProfiler;
    BackblazeUploader* const mUploader;
    SupportAssistantServices& mServices;
    std::shared_ptr<Profiler> mProfiler;
    QDateTime mSelectedDate = QDateTime::currentDateTime();
    std::optional<DateOption> mDateOption;
    bool mCollectLogs = true;
    QList<QUrl> mAdditionalFiles;
    AdditionalFilesModel mAdditionalFilesModel;
    bool mShowLogsSubmissionProgressView = false;
    bool mShowNextSteps = false;
    std::optional<ContactSupportOption> mTicketAction;
    std::optional<QUrl> mLogsURL;
    std::optional<Profiler::Fields> mUserZendeskProfile;
    QStringList mLeftOutFiles;
    bool mIsZipping = false;
    quint64 mRun = 0; // the collection whose answers count
};
