#include "support/assistant/IncidentInfoView.h"

#include "support/assistant/AdditionalFilesView.h"
#include "support/assistant/CustomButton.h"
#include "support/assistant/LogsSubmissionProgressView.h"
#include "support/assistant/NextStepsView.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

IncidentInfoView::IncidentInfoView(IncidentInfoModel* model, SupportAssistantSettings settings,
                                   SupportAssistantServices& services, std::function<void()> onBack,
                                   QWidget* parent)
    : QWidget(parent), mModel(model), mSettings(std::move(settings)), mServices(services),
      mPages(new QStackedWidget), mDateGroup(new QWidget), mDateMenu(new QToolButton),
      mDatePicker(new QDateTimeEdit) {
    mModel->setParent(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(mPages);
    auto* form = new QWidget;
    mPages->addWidget(form);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 10, 0, 20);

    auto* intro = new QLabel(QStringLiteral(
        "Please indicate the exact date and time of your issue so we can collect the appropriate logs, and "
        "include additional files that would help us understand the issue (screen record, sample file, …)"));
    intro->setWordWrap(true);
    intro->setMinimumHeight(50);
    intro->setForegroundRole(QPalette::PlaceholderText);
    intro->setContentsMargins(24, 0, 24, 0);
    column->addWidget(intro);
    column->addStretch();

    auto* fields = new QVBoxLayout;
    fields->setSpacing(30);
    fields->setContentsMargins(24, 0, 24, 0);
    if (mModel->showsCollectLogsSwitch()) {
        mSwitch = new QCheckBox(QStringLiteral("Collect and Upload Logs Automatically"));
        mSwitch->setChecked(mModel->collectLogs());
        connect(mSwitch, &QCheckBox::toggled, mModel, &IncidentInfoModel::setCollectLogs);
        fields->addWidget(mSwitch);
    }
    auto* dateColumn = new QVBoxLayout(mDateGroup);
    dateColumn->setContentsMargins(0, 0, 0, 0);
    dateColumn->setSpacing(5);
    mDateGroup->setMaximumWidth(400);
    auto* dateTitle = new QLabel(QStringLiteral("Incident Date"));
    dateTitle->setForegroundRole(QPalette::PlaceholderText);
    dateColumn->addWidget(dateTitle);
    auto* dateRow = new QHBoxLayout;
    auto* menu = new QMenu(mDateMenu);
    for (DateOption option : {DateOption::justNow, DateOption::specificDate})
        menu->addAction(IncidentInfoModel::dateOptionTitle(option), mModel,
                        [this, option] { mModel->chooseDateOption(option); });
    mDateMenu->setMenu(menu);
    mDateMenu->setPopupMode(QToolButton::InstantPopup);
    mDateMenu->setMinimumWidth(120);
    dateRow->addWidget(mDateMenu);
    mDatePicker->setCalendarPopup(true);
    connect(mDatePicker, &QDateTimeEdit::dateTimeChanged, mModel, &IncidentInfoModel::setSelectedDate);
    dateRow->addWidget(mDatePicker);
    dateRow->addStretch();
    dateColumn->addLayout(dateRow);
    fields->addWidget(mDateGroup);
    mFilesView = new AdditionalFilesView(mModel->additionalFilesModel(), mServices);
    fields->addWidget(mFilesView);
    column->addLayout(fields);
    column->addStretch();

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(24, 0, 24, 0);
    mBack = new CustomButton(QStringLiteral("arrow.left"), 14, QStringLiteral("Back"), {90, 35, false});
    connect(mBack, &CustomButton::clicked, this, [onBack] {
        if (onBack)
            onBack();
    });
    bar->addWidget(mBack);
    bar->addStretch();
    auto* actions = new QHBoxLayout;
    actions->setSpacing(5);
    if (mModel->supportOption() == SupportOption::collectLogs) {
        mCollect = new CustomButton(QStringLiteral("folder.badge.gearshape"), 14,
                                    QStringLiteral("Collect logs"), {140, 35, false});
        connect(mCollect, &CustomButton::clicked, mModel, &IncidentInfoModel::chooseDestinationFolder);
        actions->addWidget(mCollect);
    } else {
        mUpdateTicket = new CustomButton(QStringLiteral("doc.badge.plus"), 14,
                                         QStringLiteral("Update Ticket"), {145, 35, false});
        connect(mUpdateTicket, &CustomButton::clicked, mModel,
                [this] { mModel->chooseTicketAction(ContactSupportOption::updateTicket); });
        mNewTicket = new CustomButton(QStringLiteral("doc.text.magnifyingglass"), 14,
                                      QStringLiteral("New Ticket"), {135, 35, false});
        connect(mNewTicket, &CustomButton::clicked, mModel,
                [this] { mModel->chooseTicketAction(ContactSupportOption::newTicket); });
        actions->addWidget(mUpdateTicket);
        actions->addWidget(mNewTicket);
    }
    bar->addLayout(actions);
    column->addLayout(bar);

    connect(mModel, &IncidentInfoModel::changed, this, &IncidentInfoView::refresh);
    refresh();
}

void IncidentInfoView::refresh() {
    if (mModel->showNextSteps() && !mNextSteps) {
        auto nextSteps = std::make_unique<NextStepsModel>(mModel->supportOption(), mModel->ticketAction(),
                                                          mModel->userZendeskProfile(), mModel->logsURL(),
                                                          mSettings, mServices);
        nextSteps->setLeftOutFiles(mModel->leftOutFiles());
        mNextSteps = new NextStepsView(std::move(nextSteps), mServices);
        mPages->addWidget(mNextSteps);
        mPages->setCurrentWidget(mNextSteps);
    }
    if (mSwitch)
        mSwitch->setChecked(mModel->collectLogs());
    mDateGroup->setEnabled(mModel->isDateGroupEnabled());
    mDateMenu->setText(mModel->dateMenuTitle());
    {
        const QSignalBlocker blocker(mDatePicker);
        mDatePicker->setMaximumDateTime(QDateTime::currentDateTime());
        mDatePicker->setDateTime(mModel->selectedDate());
    }
    mDatePicker->setEnabled(mModel->isDatePickerEnabled());
    if (mCollect)
        mCollect->setEnabled(mModel->isCollectButtonEnabled());
    for (CustomButton* button : {mUpdateTicket, mNewTicket})
        if (button)
            button->setEnabled(mModel->areTicketButtonsEnabled());

    if (mModel->showLogsSubmissionProgressView()) {
        if (!mSheet) {
            mSheet = new QDialog(window());
            mSheet->setWindowModality(Qt::WindowModal);
            mSheet->setWindowTitle(QStringLiteral("Contact Quintar Support"));
            auto* layout = new QVBoxLayout(mSheet);
            mProgressView = new LogsSubmissionProgressView;
            layout->addWidget(mProgressView);
            connect(mProgressView, &LogsSubmissionProgressView::uploadCancelRequested, mModel,
                    &IncidentInfoModel::cancelUpload);
            connect(mProgressView, &LogsSubmissionProgressView::profilingCancelRequested, mModel,
                    &IncidentInfoModel::cancelProfiling);
            // Closing the sheet otherwise (Escape) cancels what it shows.
            connect(mSheet, &QDialog::rejected, mModel, [this] {
                if (!mModel->showLogsSubmissionProgressView())
                    return;
                if (mModel->uploadTask())
                    mModel->cancelUpload();
                else
                    mModel->cancelProfiling();
            });
            mSheet->show();
        }
        mProgressView->setState(mModel->uploadTask(), mModel->isZipping());
    } else if (mSheet) {
        QDialog* sheet = mSheet;
        mSheet = nullptr;
        mProgressView = nullptr;
        sheet->hide();
        sheet->deleteLater();
    }
}
