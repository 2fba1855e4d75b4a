// The assistant's incident page: the date of the incident, the extra files and the path's buttons; the
// progress sheet while the collector and the upload work; the next-steps page when done. Thin over
// IncidentInfoModel. Main thread only.
#pragma once

#include "support/assistant/IncidentInfoModel.h"
#include "support/assistant/SupportAssistantSettings.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class AdditionalFilesView;
class CustomButton;
class LogsSubmissionProgressView;
class NextStepsView;
class QCheckBox;
class QDateTimeEdit;
#include <QDialog>
class QStackedWidget;
class QToolButton;

class IncidentInfoView : public QWidget {
    Q_OBJECT
public:
    IncidentInfoView(IncidentInfoModel* model, SupportAssistantSettings settings,
                     SupportAssistantServices& services, std::function<void()> onBack,
                     QWidget* parent = nullptr);

    IncidentInfoModel& model() const { return *mModel; }
    QCheckBox* collectLogsSwitch() const { return mSwitch; }
    QWidget* dateGroup() const { return mDateGroup; }
    QToolButton* dateMenu() const { return mDateMenu; }
    QDateTimeEdit* datePicker() const { return mDatePicker; }
    AdditionalFilesView* additionalFilesView() const { return mFilesView; }
    CustomButton* backButton() const { return mBack; }
    CustomButton* collectButton() const { return mCollect; }
    CustomButton* updateTicketButton() const { return mUpdateTicket; }
    CustomButton* newTicketButton() const { return mNewTicket; }
    QDialog* progressSheet() const { return mSheet; }
    LogsSubmissionProgressView* progressView() const { return mProgressView; }
    NextStepsView* nextStepsView() const { return mNextSteps; }

private:
    void refresh();

    IncidentInfoModel* const mModel;
    const SupportAssistantSettings mSettings;
    SupportAssistantServices& mServices;
    QStackedWidget* mPages;
    QCheckBox* mSwitch = nullptr;
    QWidget* mDateGroup;
    QToolButton* mDateMenu;
    QDateTimeEdit* mDatePicker;
    AdditionalFilesView* mFilesView;
    CustomButton* mBack;
    CustomButton* mCollect = nullptr;
    CustomButton* mUpdateTicket = nullptr;
    CustomButton* mNewTicket = nullptr;
    QPointer<QDialog> mSheet;
    LogsSubmissionProgressView* mProgressView = nullptr;
    NextStepsView* mNextSteps = nullptr;
};
