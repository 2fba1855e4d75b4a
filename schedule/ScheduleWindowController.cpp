/*
 * Keeps one window with a tab for each activated schedule, and passes commands meant for one or
 * all schedules on to the views in those tabs. The tabs themselves are the only record of which
 * views exist: a view is found through its page's object name, which holds the unique ID of its
 * output. The settings come from the application's list of schedules, which is asked anew each
 * time. Commands that need the views call window() first, because the tabs are filled when the
 * window loads. When there is nothing to show, a text takes the place of the tabs.
 */
#include "ScheduleWindowController.h"

#include "PlaylistScheduleHost.h"
#include "ScheduleApplicationServices.h"
#include "ScheduleEngine.h"
#include "ScheduleImages.h"
#include "ScheduleInfo.h"
#include "SchedulePlaylistHost.h"
#include "ScheduleViewController.h"

#include "ui/TexturedTabBar.h"
#include "ui/TexturedTabWidget.h"

#include <QEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {
// Without an installed source this is an empty list, so callers can loop over it without a check.
QList<std::shared_ptr<ScheduleInfo>> schedules() {
    const auto& schedulesInfos = ScheduleApplicationServices::shared().schedulesInfos;
    return schedulesInfos ? schedulesInfos() : QList<std::shared_ptr<ScheduleInfo>>();
}

// The first schedule with that output wins; null when there is none.
std::shared_ptr<ScheduleInfo> scheduleOf(const QString& outputUniqueID) {
    for (const auto& info : schedules())
        if (info->configuredOutputUniqueID() == outputUniqueID)
            return info;
    return nullptr;
}

bool anyActivated() {
    for (const auto& info : schedules())
        if (info->activated())
            return true;
    return false;
}

// Not owned here: whoever installs a host keeps it alive for as long as any view uses it.
SchedulePlaylistHost* installedHost = nullptr;
} // namespace

ScheduleWindowController::ScheduleWindowController(QObject* parent) : platform::WindowController(parent) {}

ScheduleWindowController::~ScheduleWindowController() {
    // The schedules stop before the window (and the views in it) go.
    for (ScheduleViewController* controller : scheduleViewControllers())
        delete controller;
}

void ScheduleWindowController::endReadingAllSchedules() {
    for (ScheduleViewController* controller : scheduleViewControllers())
        controller->engine().endReading();
}

// Affects only views made afterwards, since each view keeps the reference it was given when its
// tab was added. Null brings back the host for the real documents.
void ScheduleWindowController::setPlaylistHost(SchedulePlaylistHost* host) {
    installedHost = host;
}

SchedulePlaylistHost& ScheduleWindowController::playlistHost() {
    // Built on the first call and kept until the program ends, even when another host is
    // installed.
    static PlaylistScheduleHost documents;
    return installedHost ? *installedHost : documents;
}

QString ScheduleWindowController::labelForSchedule(const ScheduleInfo& info) {
    // An output called "Main" gives " Main ", with a space on either side; one without a name
    // gives just the two spaces.
    return QStringLiteral(" %1 ").arg(info.configuredOutputName().value_or(QString()));
}

QWidget* ScheduleWindowController::makeWindow() {
    auto* window = new QWidget;
    window->setWindowTitle(tr("Schedules"));
    window->resize(720, 480);
    auto* layout = new QVBoxLayout(window);
    mSchedulesTabView = new TexturedTabWidget(window);
    mNoScheduleField = new QLabel(tr("No schedule is activated. Activate one in the preferences."), window);
    mNoScheduleField->setAlignment(Qt::AlignCenter);
    // Tabs and text share the layout, and updateInterface shows one of them at a time.
    layout->addWidget(mSchedulesTabView);
    layout->addWidget(mNoScheduleField);
    window->installEventFilter(this);
    return window;
}

void ScheduleWindowController::windowDidLoad() {
    // Taken before updateInterface, which resizes the window to this remembered size.
    mLastWindowSizeWithSchedules = window()->size();
    // Deleting a page also removes its tab, which is what lets this loop end. Working from the
    // last page leaves the indexes of the others unchanged.
    while (mSchedulesTabView->count() > 0)
        delete mSchedulesTabView->widget(mSchedulesTabView->count() - 1);
    for (const auto& info : schedules())
        if (info->activated())
            addTab(info);
    if (mSchedulesTabView->count() > 0)
        mSchedulesTabView->setCurrentIndex(0);
    updateInterface();
}

bool ScheduleWindowController::eventFilter(QObject* watched, QEvent* event) {
    // The size is remembered only while some schedule is activated, so resizing the window when it
    // shows just the text doesn't replace the size used with tabs. The event itself is still
    // passed on to the base class.
    if (watched == window() && event->type() == QEvent::Resize && anyActivated())
        mLastWindowSizeWithSchedules = static_cast<QResizeEvent*>(event)->size();
    return platform::WindowController::eventFilter(watched, event);
}

void ScheduleWindowController::addTab(const std::shared_ptr<ScheduleInfo>& info) {
    // Made with its tab, so that the commands for every schedule reach it before it is first shown.
    auto* controller = new ScheduleViewController(info, playlistHost());
    // This name is the key that tabIndex searches for. The label can't serve as one, since it
    // changes with the output's name and two outputs could share it.
    controller->setObjectName(info->configuredOutputUniqueID());
    controller->setDelegate(this);
    mSchedulesTabView->addTab(controller, labelForSchedule(*info));
}

int ScheduleWindowController::tabIndex(const QString& outputUniqueID) const {
    // Null until the window has been made, so a lookup before that finds nothing instead of making
    // the window.
    if (!mSchedulesTabView)
        return -1;
    for (int i = 0; i < mSchedulesTabView->count(); ++i)
        if (mSchedulesTabView->widget(i)->objectName() == outputUniqueID)
            return i;
    return -1;
}

QList<ScheduleViewController*> ScheduleWindowController::scheduleViewControllers() const {
    // A list of its own, not a view of the tabs, so the destructor can delete the controllers
    // while it walks through it.
    QList<ScheduleViewController*> controllers;
    if (mSchedulesTabView)
        for (int i = 0; i < mSchedulesTabView->count(); ++i)
            if (auto* controller = qobject_cast<ScheduleViewController*>(mSchedulesTabView->widget(i)))
                controllers << controller;
    return controllers;
}

ScheduleViewController*
ScheduleWindowController::scheduleViewController(const QString& outputUniqueID) const {
    const int index = tabIndex(outputUniqueID);
    return index >= 0 ? qobject_cast<ScheduleViewController*>(mSchedulesTabView->widget(index)) : nullptr;
}

void ScheduleWindowController::updateInterface() {
    // Both are needed: a schedule may be activated before its tab has been added, and the text
    // stays until then.
    const bool any = anyActivated() && mSchedulesTabView->count() > 0;
    mSchedulesTabView->setVisible(any);
    mNoScheduleField->setVisible(!any);
    if (mLastWindowSizeWithSchedules.isValid())
        window()->resize(mLastWindowSizeWithSchedules);
    // Read back after the resize, because the window may not take exactly the size asked for, for
    // instance when its contents need more room.
    if (any)
        mLastWindowSizeWithSchedules = window()->size();
}

void ScheduleWindowController::enableScheduleWithConfiguredOutputUniqueID(const QString& outputUniqueID) {
    // Called for its effect: it makes sure that the window and its tabs exist, as otherwise there
    // would be no view to receive the command.
    window();
    for (ScheduleViewController* controller : scheduleViewControllers())
        if (controller->scheduleInfo()->configuredOutputUniqueID() == outputUniqueID)
            controller->startSchedulerAction();
}

void ScheduleWindowController::readScheduleAllSchedule() {
    window();
    for (ScheduleViewController* controller : scheduleViewControllers())
        controller->readSchedule();
}

void ScheduleWindowController::disableAllSchedules() {
    // The window isn't loaded for this, since without tabs there is no schedule to disable.
    for (ScheduleViewController* controller : scheduleViewControllers())
        controller->disableSchedule();
}

void ScheduleWindowController::enableButtonPushedForAllSchedule() {
    window();
    for (ScheduleViewController* controller : scheduleViewControllers())
        controller->enableSchedule();
}

void ScheduleWindowController::addTabViewWithConfiguredOutputUniqueID(const QString& outputUniqueID) {
    window();
    // Looked up after the window has loaded, since loading may already have added this very tab.
    // The check then prevents a second one for the same output.
    const auto info = scheduleOf(outputUniqueID);
    if (!info || tabIndex(outputUniqueID) >= 0)
        return;
    const int selected = mSchedulesTabView->currentIndex();
    addTab(info);
    updateInterface();
    // Keeps the operator's tab in front. An index of -1 means there was no tab before, and the new
    // one may stay selected.
    if (selected >= 0)
        mSchedulesTabView->setCurrentIndex(selected);
}

void ScheduleWindowController::removeScheduleViewFromTabWithConfiguredOutputUniqueID(
    const QString& outputUniqueID) {
    const int index = tabIndex(outputUniqueID);
    if (index < 0)
        return;
    // The scheduler is stopped while the view is still complete and in its tab; deleting the page
    // then takes the tab with it.
    if (ScheduleViewController* controller = scheduleViewController(outputUniqueID))
        controller->stopScheduler();
    delete mSchedulesTabView->widget(index);
    updateInterface();
}

void ScheduleWindowController::updateTabViewLabelWithConfiguredOutputUniqueID(const QString& outputUniqueID) {
    const int index = tabIndex(outputUniqueID);
    const auto info = scheduleOf(outputUniqueID);
    if (index < 0 || !info)
        return;
    // The name is read from the settings at this moment, so they must hold the new name before
    // this is called.
    mSchedulesTabView->setTabText(index, labelForSchedule(*info));
}

void ScheduleWindowController::setWarningAssignment(bool warning, const QString& outputUniqueID) {
    const int index = tabIndex(outputUniqueID);
    // A schedule without a tab has nowhere to show the mark, so the call is ignored.
    if (index < 0)
        return;
    mSchedulesTabView->texturedTabBar()->setWarningAssigned(index, warning);
}

bool ScheduleWindowController::tabHasWarning(const QString& outputUniqueID) const {
    const int index = tabIndex(outputUniqueID);
    return index >= 0 && mSchedulesTabView->texturedTabBar()->warningAssigned(index);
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

bool ScheduleWindowController::isScheduleRunning(const QString& outputUniqueID) const {
    const ScheduleViewController* controller = scheduleViewController(outputUniqueID);
    // Status 0 is the one that counts as running. An output without a tab is reported as not
    // running.
    return controller && controller->status() == 0;
}
