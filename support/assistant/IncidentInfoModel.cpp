#include "support/assistant/IncidentInfoModel.h"

#include "platform/AlertPresenter.h"

#include <QFileInfo>
#include <QPointer>

IncidentInfoModel::IncidentInfoModel(SupportOption supportOption, ProfilerFactory makeProfiler,
                                     BackblazeUploader* uploader, SupportAssistantServices& services,
                                     QObject* parent)
    : QObject(parent), mSupportOption(supportOption), mMakeProfiler(std::move(makeProfiler)),
      mUploader(uploader), mServices(services),
      mAdditionalFilesModel(mAdditionalFiles, MaxFileSize, MaxTotalFileSize) {
    mUploader->setParent(this);
    connect(&mAdditionalFilesModel, &AdditionalFilesModel::changed, this, &IncidentInfoModel::changed);
    connect(mUploader, &BackblazeUploader::activeTasksChanged, this, &IncidentInfoModel::changed);
}

// A collection still running when the page goes is let go, which ends it as cancelled.
IncidentInfoModel::~IncidentInfoModel() = default;

QString IncidentInfoModel::dateOptionTitle(DateOption option) {
    return option == DateOption::justNow ? QStringLiteral("Just Now") : QStringLiteral("Specific Date");
}

std::optional<DateOption> IncidentInfoModel::dateOptionFromTitle(const QString& title) {
    for (DateOption option : {DateOption::justNow, DateOption::specificDate})
        if (dateOptionTitle(option) == title)
            return option;
    return std::nullopt;
}

void IncidentInfoModel::setSelectedDate(const QDateTime& date) {
    // No incident lies in the future.
    const QDateTime taken = std::min(date, QDateTime::currentDateTime());
    if (taken == mSelectedDate)
        return;
    mSelectedDate = taken;
    emit changed();
}

void IncidentInfoModel::chooseDateOption(DateOption option) {
    mDateOption = option;
    if (option == DateOption::justNow)
        mSelectedDate = QDateTime::currentDateTime();
    emit changed();
}

QString IncidentInfoModel::dateMenuTitle() const {
    return mDateOption ? dateOptionTitle(*mDateOption) : QStringLiteral("Select...");
}

void IncidentInfoModel::setCollectLogs(bool collect) {
    if (collect == mCollectLogs)
        return;
    mCollectLogs = collect;
    emit changed();
}

QTRBackblazeUploadTaskWrapper* IncidentInfoModel::uploadTask() const {
    const auto& tasks = mUploader->activeTasks();
    return tasks.empty() ? nullptr : tasks.front().get();
}

QStringList IncidentInfoModel::additionalFilePaths() const {
    QStringList paths;
    for (const QUrl& url : mAdditionalFiles)
        paths << url.toLocalFile();
    return paths;
}

void IncidentInfoModel::chooseTicketAction(ContactSupportOption action) {
    mTicketAction = action;
    submitIncident();
}

void IncidentInfoModel::startProfiler(std::optional<QDateTime> date, std::optional<QString> destination,
                                      Profiler::Completion completion) {
    // A cancelled run may still answer after a new one has started: its answers are dropped.
    const quint64 run = ++mRun;
    mProfiler = mMakeProfiler(date, additionalFilePaths(), destination);
    QPointer<IncidentInfoModel> self(this);
    mProfiler->profile(
        [self, run] {
            if (!self || self->mRun != run)
                return;
            self->mIsZipping = true;
            emit self->changed();
        },
        [self, run, completion = std::move(completion)](
            std::optional<QString> archive, std::optional<Profiler::Fields> fields, bool cancelled) {
            if (self && self->mRun == run)
                completion(archive, fields, cancelled);
        });
}

void IncidentInfoModel::submitIncident() {
    const bool hasWork = mCollectLogs || !mAdditionalFiles.isEmpty();
    if (!hasWork && mTicketAction != ContactSupportOption::newTicket) {
        mShowNextSteps = true;
        emit changed();
        return;
    }
    mShowLogsSubmissionProgressView = hasWork;
    QPointer<IncidentInfoModel> self(this);
    startProfiler(mCollectLogs ? std::optional(mSelectedDate) : std::nullopt, std::nullopt,
                  [self, hasWork](std::optional<QString> archive, std::optional<Profiler::Fields> fields,
                                  bool cancelled) {
                      if (self)
                          self->handleCollectionCompletion(archive, fields, cancelled, hasWork);
                  });
    emit changed();
}

void IncidentInfoModel::handleCollectionCompletion(std::optional<QString> archive,
                                                   std::optional<Profiler::Fields> fields, bool cancelled,
                                                   bool hasWork) {
    mIsZipping = false;
    if (cancelled) {
        mProfiler.reset();
        emit changed();
        return;
    }
    mLeftOutFiles = mProfiler ? mProfiler->leftOutFiles() : QStringList();
    if (hasWork && archive) {
        if (!QFileInfo(*archive).isFile()) {
            // No archive: nothing to upload, and the collected folder must not stay behind.
            const QString reason = mProfiler->failureReason();
            handleUploadCompletion(
                false, std::nullopt,
                QTRTaskError{BackblazeUploader::FileErrorDomain,
                             0,
                             reason.isEmpty() ? QStringLiteral("The collected logs could not be compressed.")
                                              : reason,
                             {}},
                fields);
            return;
        }
        QPointer<IncidentInfoModel> self(this);
        const quint64 run = mRun;
        mUploader->upload(*archive,
                          [self, fields, run, profiler = mProfiler](bool success, std::optional<QUrl> link,
                                                                    std::optional<QTRTaskError> error) {
                              // Its archive goes even when a newer run has taken the page.
                              profiler->cleanup();
                              if (self && self->mRun == run)
                                  self->handleUploadCompletion(success, link, error, fields);
                          });
        emit changed();
        return;
    }
    mShowLogsSubmissionProgressView = false;
    mProfiler.reset();
    mShowNextSteps = true;
    mUserZendeskProfile = fields;
    emit changed();
}

void IncidentInfoModel::handleUploadCompletion(bool success, std::optional<QUrl> link,
                                               std::optional<QTRTaskError> error,
                                               std::optional<Profiler::Fields> fields) {
    mShowLogsSubmissionProgressView = false;
    // The local copy goes whatever the outcome: a new attempt collects afresh.
    if (mProfiler)
        mProfiler->cleanup();
    mProfiler.reset();
    if (success) {
        mShowNextSteps = true;
        mUserZendeskProfile = fields;
        mLogsURL = link;
        emit changed();
        return;
    }
    emit changed();
    // The user's own Cancel needs no alert.
    if (!QTRBackblazeUploadTask::isCancellation(error))
        showUploadFailedAlert(error);
}

void IncidentInfoModel::showUploadFailedAlert(const std::optional<QTRTaskError>& error) {
    if (!mServices.hasMainWindow())
        return;
    platform::Alert alert;
    alert.style = platform::Alert::Style::Critical;
    alert.messageText = QStringLiteral("Upload Failed");
    alert.informativeText =
        error ? error->localizedDescription : QStringLiteral("An error occurred while uploading logs.");
    alert.buttonTitles = {QStringLiteral("OK")};
    platform::AlertPresenter::runModal(alert);
}

void IncidentInfoModel::chooseDestinationFolder() {
    if (!mServices.hasMainWindow())
        return;
    const std::optional<QString> folder = mServices.chooseFolder(
        QStringLiteral("Select a destination folder for the logs"), QStringLiteral("Continue"));
    if (folder)
        collectLogsLocally(*folder);
}

void IncidentInfoModel::collectLogsLocally(const QString& folder) {
    mShowLogsSubmissionProgressView = true;
    QPointer<IncidentInfoModel> self(this);
    startProfiler(mSelectedDate, folder,
                  [self](std::optional<QString> archive, std::optional<Profiler::Fields>, bool cancelled) {
                      if (self)
                          self->handleLocalCollectionCompletion(archive, cancelled);
                  });
    emit changed();
}

void IncidentInfoModel::handleLocalCollectionCompletion(std::optional<QString> archive, bool cancelled) {
    mIsZipping = false;
    mShowLogsSubmissionProgressView = false;
    const std::shared_ptr<Profiler> profiler = std::move(mProfiler);
    if (cancelled) {
        emit changed();
        return;
    }
    if (archive && QFileInfo(*archive).isFile()) {
        mLeftOutFiles = profiler ? profiler->leftOutFiles() : QStringList();
        mShowNextSteps = true;
        mLogsURL = QUrl::fromLocalFile(*archive);
        emit changed();
        return;
    }
    // Nothing half-made stays in the chosen folder, and the form stays for another try.
    QString reason = profiler ? profiler->failureReason() : QString();
    if (profiler)
        profiler->cleanup();
    if (reason.isEmpty())
        reason = QStringLiteral("The logs could not be saved.");
    emit changed();
    showCollectionFailedAlert(reason);
}

void IncidentInfoModel::showCollectionFailedAlert(const QString& reason) {
    if (!mServices.hasMainWindow())
        return;
    platform::Alert alert;
    alert.style = platform::Alert::Style::Critical;
    alert.messageText = QStringLiteral("Logs Not Collected");
    alert.informativeText = reason;
    alert.buttonTitles = {QStringLiteral("OK")};
    platform::AlertPresenter::runModal(alert);
}

void IncidentInfoModel::cancelUpload() {
    mShowLogsSubmissionProgressView = false;
    // Aborted now, even when the store has stopped answering; the archive goes when the upload ends.
    if (QTRBackblazeUploadTaskWrapper* wrapper = uploadTask())
        wrapper->task()->cancel();
    emit changed();
}

void IncidentInfoModel::cancelProfiling() {
    mShowLogsSubmissionProgressView = false;
    if (mProfiler)
        mProfiler->cancel();
    emit changed();
}
