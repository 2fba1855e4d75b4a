#include "ScheduleWindowController.h"

#include "app/AppDelegate.h"
#include "schedule/ScheduleInfo.h"

#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
QList<std::shared_ptr<ScheduleInfo>> schedules() {
    AppDelegate* delegate = AppDelegate::safeApplicationDelegate();
    return delegate ? delegate->schedulesInfos() : QList<std::shared_ptr<ScheduleInfo>>();
}

std::shared_ptr<ScheduleInfo> scheduleOf(const QString& outputUniqueID) {
    for (const auto& info : schedules())
        if (info->configuredOutputUniqueID() == outputUniqueID)
            return info;
    return nullptr;
}

const char* const statusName = "scheduleStatus";
} // namespace

ScheduleWindowController::ScheduleWindowController(QObject* parent) : platform::WindowController(parent) {}

QString ScheduleWindowController::labelForSchedule(const ScheduleInfo& info) {
    return QStringLiteral(" %1 ").arg(info.configuredOutputName().value_or(QString()));
}

QWidget* ScheduleWindowController::makeWindow() {
    auto* window = new QWidget;
    window->setWindowTitle(tr("Schedules"));
    window->resize(720, 480);
    auto* layout = new QVBoxLayout(window);
    mSchedulesTabView = new QTabWidget(window);
    mNoScheduleField = new QLabel(tr("No schedule is activated. Activate one in the preferences."), window);
    mNoScheduleField->setAlignment(Qt::AlignCenter);
    layout->addWidget(mSchedulesTabView);
    layout->addWidget(mNoScheduleField);
    return window;
}

void ScheduleWindowController::windowDidLoad() {
    mLastWindowSizeWithSchedules = window()->size();
    while (mSchedulesTabView->count() > 0)
        delete mSchedulesTabView->widget(mSchedulesTabView->count() - 1);
    for (const auto& info : schedules())
        if (info->activated())
            addTab(*info);
    if (mSchedulesTabView->count() > 0)
        mSchedulesTabView->setCurrentIndex(0);
    updateInterface();
}

void ScheduleWindowController::addTab(const ScheduleInfo& info) {
    auto* page = new QWidget;
    page->setObjectName(info.configuredOutputUniqueID());
    auto* layout = new QVBoxLayout(page);
    auto* status = new QLabel(page);
    status->setObjectName(QString::fromLatin1(statusName));
    layout->addWidget(status);
    layout->addStretch();
    mSchedulesTabView->addTab(page, labelForSchedule(info));
    setRunning(info.configuredOutputUniqueID(), mRunning.value(info.configuredOutputUniqueID()));
}

int ScheduleWindowController::tabIndex(const QString& outputUniqueID) const {
    if (!mSchedulesTabView)
        return -1;
    for (int i = 0; i < mSchedulesTabView->count(); ++i)
        if (mSchedulesTabView->widget(i)->objectName() == outputUniqueID)
            return i;
    return -1;
}

void ScheduleWindowController::setRunning(const QString& outputUniqueID, bool running) {
    mRunning.insert(outputUniqueID, running);
    const int index = tabIndex(outputUniqueID);
    if (index < 0)
        return;
    if (auto* status = mSchedulesTabView->widget(index)->findChild<QLabel*>(QString::fromLatin1(statusName)))
        status->setText(running ? tr("Schedule running") : tr("Schedule stopped"));
}

void ScheduleWindowController::updateInterface() {
    const bool any = mSchedulesTabView->count() > 0;
    mSchedulesTabView->setVisible(any);
    mNoScheduleField->setVisible(!any);
    if (mLastWindowSizeWithSchedules.isValid())
        window()->resize(mLastWindowSizeWithSchedules);
    if (any)
        mLastWindowSizeWithSchedules = window()->size();
}

void ScheduleWindowController::enableScheduleWithConfiguredOutputUniqueID(const QString& outputUniqueID) {
    window();
    for (const auto& info : schedules())
        if (info->configuredOutputUniqueID() == outputUniqueID && tabIndex(outputUniqueID) >= 0)
            setRunning(outputUniqueID, true);
}

void ScheduleWindowController::readScheduleAllSchedule() {
    window();
    // Each schedule reads its file when it is started; nothing runs between reads yet.
}

void ScheduleWindowController::disableAllSchedules() {
    for (const QString& identifier : tabIdentifiers())
        setRunning(identifier, false);
}

void ScheduleWindowController::enableButtonPushedForAllSchedule() {
    const QStringList identifiers = tabIdentifiers();
    bool allRunning = !identifiers.isEmpty();
    for (const QString& identifier : identifiers)
        allRunning = allRunning && mRunning.value(identifier);
    for (const QString& identifier : identifiers)
        setRunning(identifier, !allRunning);
}

void ScheduleWindowController::addTabViewWithConfiguredOutputUniqueID(const QString& outputUniqueID) {
    window();
    const auto info = scheduleOf(outputUniqueID);
    if (!info || tabIndex(outputUniqueID) >= 0)
        return;
    const int selected = mSchedulesTabView->currentIndex();
    addTab(*info);
    updateInterface();
    if (selected >= 0)
        mSchedulesTabView->setCurrentIndex(selected);
}

void ScheduleWindowController::removeScheduleViewFromTabWithConfiguredOutputUniqueID(
    const QString& outputUniqueID) {
    const int index = tabIndex(outputUniqueID);
    if (index < 0)
        return;
    setRunning(outputUniqueID, false);
    mRunning.remove(outputUniqueID);
    delete mSchedulesTabView->widget(index);
    updateInterface();
}

void ScheduleWindowController::updateTabViewLabelWithConfiguredOutputUniqueID(const QString& outputUniqueID) {
    const int index = tabIndex(outputUniqueID);
    const auto info = scheduleOf(outputUniqueID);
    if (index < 0 || !info)
        return;
    mSchedulesTabView->setTabText(index, labelForSchedule(*info));
}

QStringList ScheduleWindowController::tabIdentifiers() const {
    QStringList identifiers;
    if (mSchedulesTabView)
        for (int i = 0; i < mSchedulesTabView->count(); ++i)
            identifiers << mSchedulesTabView->widget(i)->objectName();
    return identifiers;
}

QString ScheduleWindowController::tabLabel(const QString& outputUniqueID) const {
    const int index = tabIndex(outputUniqueID);
    return index >= 0 ? mSchedulesTabView->tabText(index) : QString();
}
