/*
 * Builds the widgets for one output's schedule and stands between them and the engine that does
 * the scheduling. Button, menu and double-click commands, timer ticks and playlist notifications
 * go into the engine; the engine answers through the delegate methods, which update the widgets,
 * the log, the alerts and the preferences. The engine also decides when the timer runs, and the
 * view merely starts or stops it on request. The engine and the playlist host must stay usable for
 * as long as observers, timer and progress panel can call into them, which sets the order of the
 * destructor.
 */
#include "ScheduleViewController.h"

#include "ScheduleApplicationServices.h"
#include "ScheduleEngine.h"
#include "ScheduleImages.h"
#include "ScheduleInfo.h"
#include "SchedulePlaylistHost.h"
#include "ScheduleTableModel.h"
#include "ScheduleWindowController.h"

#include "core/AsRunLog.h"
#include "core/UserDefaults.h"
#include "platform/AlertPresenter.h"
#include "platform/SystemLog.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Draws the row's mark image left of its text.
class ScheduleItemInfoDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The base class fills the option from the model first, and the mark is added on top of that.
    // The "empty" image counts as a mark too, so it keeps the same 12 by 12 space as a visible
    // one; only cells without an image name get no decoration.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QString image = index.data(ScheduleTableModel::ImageNameRole).toString();
        if (!image.isEmpty()) {
            option->features |= QStyleOptionViewItem::HasDecoration;
            option->icon = QIcon(ScheduleImages::imageNamed(image));
            option->decorationSize = QSize(12, 12);
        }
    }
};
} // namespace

ScheduleViewController::ScheduleViewController(std::shared_ptr<ScheduleInfo> info, SchedulePlaylistHost& host,
                                               QWidget* parent)
    : QWidget(parent), mScheduleInfo(std::move(info)), mHost(host) {
    // The engine comes before everything else, since the model keeps a reference to it and the
    // status label asks it for its text. It receives this view as its delegate while the widget
    // pointers are still null.
    mEngine = std::make_unique<ScheduleEngine>(mHost, *this, mScheduleInfo->configuredOutputUniqueID());
    mModel = new ScheduleTableModel(*mEngine, this);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    mScheduleErrorImageView = new QLabel(this);
    mScheduleErrorImageView->setPixmap(ScheduleImages::imageNamed(QStringLiteral("Caution")));
    mScheduleErrorImageView->hide();
    mSchedulePath = new QLabel(mScheduleInfo->scheduleFile(), this);
    mSchedulePath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(mScheduleErrorImageView);
    // The stretch factor gives the path all the width that the error image leaves.
    top->addWidget(mSchedulePath, 1);
    layout->addLayout(top);

    mPlaylistTableView = new QTableView(this);
    mPlaylistTableView->setModel(mModel);
    mPlaylistTableView->setItemDelegate(new ScheduleItemInfoDelegate(mPlaylistTableView));
    mPlaylistTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One row at a time: the selection is cleared on every update, so Select All would mean nothing.
    mPlaylistTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    mPlaylistTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mPlaylistTableView->verticalHeader()->hide();
    mPlaylistTableView->horizontalHeader()->setSectionResizeMode(ScheduleTableModel::PlaylistColumn,
                                                                 QHeaderView::Stretch);
    // Room for the whole date, its icon and margins.
    mPlaylistTableView->setColumnWidth(ScheduleTableModel::DateColumn,
                                       std::max(170, mPlaylistTableView->fontMetrics().horizontalAdvance(
                                                         QStringLiteral("0000-00-00 00:00:00 +0000")) +
                                                         24));
    mPlaylistTableView->setColumnWidth(ScheduleTableModel::TimeColumn, 40);
    mPlaylistTableView->setColumnWidth(ScheduleTableModel::LoopColumn, 40);
    connect(mPlaylistTableView, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { mEngine->doubleClick(index.row()); });
    layout->addWidget(mPlaylistTableView, 1);

    auto* bottom = new QHBoxLayout;
    mStatusLED = new QLabel(this);
    mScheduleStatusLabel = new QLabel(mEngine->statusText(), this);
    mEnableDisableButton = new QPushButton(tr("Enable"), this);
    auto* readButton = new QPushButton(tr("Read Schedule"), this);
    bottom->addWidget(mStatusLED);
    bottom->addWidget(mScheduleStatusLabel, 1);
    bottom->addWidget(readButton);
    bottom->addWidget(mEnableDisableButton);
    layout->addLayout(bottom);
    mEnableDisableMenuItem = new QAction(tr("Enable Schedule"), this);
    addAction(mEnableDisableMenuItem);
    connect(mEnableDisableButton, &QPushButton::clicked, this, [this] { enableDisableButtonPushed(); });
    connect(mEnableDisableMenuItem, &QAction::triggered, this, [this] { enableDisableButtonPushed(); });
    connect(readButton, &QPushButton::clicked, this, [this] { readSchedule(); });

    mSchedulerTimer = new QTimer(this);
    // Only the interval is set here. The timer first runs when the engine asks for it through
    // timerDidChange.
    mSchedulerTimer->setInterval(ScheduleEngine::TickMilliseconds);
    connect(mSchedulerTimer, &QTimer::timeout, this, [this] { mEngine->schedulerTimer(); });

    auto& center = platform::NotificationCenter::defaultCenter();
    mStartedObserver =
        center.addObserver(QStringLiteral("PlaylistDocumentStarted"), nullptr,
                           [this](const platform::Notification&) { mEngine->cuedItemHasStarted(); });
    // Unlike the start event, the end has to say which playlist it concerns, so the host turns the
    // notification into a path. That path is empty when the notification is about no playlist.
    mFinishedObserver = center.addObserver(QStringLiteral("PlaylistDocumentHasFinished"), nullptr,
                                           [this](const platform::Notification& notification) {
                                               mEngine->playlistDocumentHasFinished(
                                                   mHost.playlistPathOfNotification(notification));
                                           });
    // Last, because it writes to the button, the menu item, the LED and the status label, which
    // must all exist by now.
    stateDidChange();
}

ScheduleViewController::~ScheduleViewController() {
    // The observers captured this view, so they go first: no playlist event may reach the engine
    // while it is being taken down. The scheduler is then stopped while the widgets that the
    // delegate methods use are still there.
    mStartedObserver.reset();
    mFinishedObserver.reset();
    mEngine->stopScheduler();
    // The panel's cancel signal calls the engine, so the panel is deleted before the engine member
    // is destroyed.
    delete mProgressPanel.data();
}

void ScheduleViewController::saveSchedulesInfosToPreferences() {
    // With no source of schedules the stored preference is left as it is. A source that returns an
    // empty list is different: it overwrites the preference with an empty array.
    const auto& schedulesInfos = ScheduleApplicationServices::shared().schedulesInfos;
    if (!schedulesInfos)
        return;
    QVariantList list;
    for (const auto& info : schedulesInfos())
        list << info->dictionary();
    UserDefaults& defaults = UserDefaults::sharedUserDefaults();
    defaults.setArray(list, QStringLiteral("schedulesInfos"));
    defaults.synchronize();
}

void ScheduleViewController::writeStringToLog(const QString& line, bool isProblem) {
    // An installed log function replaces the as-run log; a line never goes to both.
    if (const auto& log = ScheduleApplicationServices::shared().writeStringToLog)
        log(line, isProblem);
    else
        AsRunLog::shared().writeStringToLog(line, isProblem);
}

void ScheduleViewController::writeToConsole(const QString& line) {
    platform::SystemLog::write(line);
}

void ScheduleViewController::showInformationalAlert(const QString& title, const QString& message) {
    platform::AlertPresenter::runModal(
        {platform::Alert::Style::Informational, title, message, {QStringLiteral("OK")}});
}

void ScheduleViewController::showWarningAlert(const QString& title, const QString& message) {
    platform::AlertPresenter::runModal(
        {platform::Alert::Style::Warning, title, message, {QStringLiteral("OK")}});
}

void ScheduleViewController::setEnabledAndSave(bool enabled) {
    mScheduleInfo->setEnabled(enabled);
    // Saves the whole list of schedules, not just this one, since they share a single preference.
    saveSchedulesInfosToPreferences();
}

QString ScheduleViewController::scheduleFile() const {
    return mScheduleInfo->scheduleFile();
}

QString ScheduleViewController::dateTimeFormat() const {
    return mScheduleInfo->dateTimeFormatForDisplay();
}

double ScheduleViewController::playlistFadeDuration() const {
    // Read from the preferences on every call, so a changed duration counts from the next time the
    // engine asks.
    return UserDefaults::sharedUserDefaults().doubleForKey(QStringLiteral("playlistFadeDuration"));
}

void ScheduleViewController::stateDidChange() {
    // Button, menu item and LED all follow this one answer from the engine, so they can't disagree
    // with each other.
    const bool enabled = mEngine->showsEnabledState();
    mEnableDisableButton->setText(enabled ? tr("Disable") : tr("Enable"));
    mEnableDisableMenuItem->setText(enabled ? tr("Disable Schedule") : tr("Enable Schedule"));
    mStatusLEDImageName = enabled ? QStringLiteral("GreenLED") : QStringLiteral("RedLED");
    mStatusLED->setPixmap(ScheduleImages::imageNamed(mStatusLEDImageName));
    mScheduleStatusLabel->setText(mEngine->statusText());
}

void ScheduleViewController::updateTable(int row) {
    mPlaylistTableView->clearSelection();
    // A row outside the table, such as -1, scrolls back to the top, and an empty table isn't
    // scrolled at all. The tint is refreshed in each of these cases.
    if (row >= 0 && row < mModel->rowCount())
        mPlaylistTableView->scrollTo(mModel->index(row, 0), QAbstractItemView::PositionAtCenter);
    else if (mModel->rowCount() > 0)
        mPlaylistTableView->scrollToTop();
    mModel->refreshTint();
}

void ScheduleViewController::redrawTable() {
    if (int(mEngine->scheduleItems().size()) != mModel->rowCount())
        mModel->reload();
    else
        mModel->refreshTint();
}

void ScheduleViewController::raiseWindow() {
    if (QWidget* top = window()) {
        top->raise();
        top->activateWindow();
    }
}

void ScheduleViewController::timerDidChange(bool running) {
    // Starting a QTimer that already runs restarts its interval, so the next tick then comes a
    // full interval later.
    if (running)
        mSchedulerTimer->start();
    else
        mSchedulerTimer->stop();
}

void ScheduleViewController::setReadError(bool unreadable) {
    mScheduleErrorImageView->setVisible(unreadable);
    mScheduleErrorImageView->setToolTip(unreadable ? ScheduleEngine::UnreadableFileMessage : QString());
    // The same error also marks this schedule's tab. The delegate is a guarded pointer, null until
    // setDelegate is called and again once the window controller is gone.
    if (mWindowDelegate)
        mWindowDelegate->setWarningAssignment(unreadable, mScheduleInfo->configuredOutputUniqueID());
}

void ScheduleViewController::readingDidStart() {
    // The panel is made at the first reading and reused afterwards, so its cancel signal is
    // connected just once. Cancelling goes to the engine, which stops the reading.
    if (!mProgressPanel) {
        mProgressPanel = new QProgressDialog(this);
        mProgressPanel->setWindowTitle(tr("Operation in Progress"));
        mProgressPanel->setRange(0, 1000);
        // Qt otherwise holds a progress dialog back for operations it expects to be short.
        mProgressPanel->setMinimumDuration(0);
        connect(mProgressPanel, &QProgressDialog::canceled, this, [this] { mEngine->stopReadingSchedule(); });
    }
    mProgressPanel->setLabelText(tr("Reading Schedule File..."));
    mProgressPanel->setValue(0);
    mProgressPanel->show();
    mProgressPanel->raise();
}

void ScheduleViewController::readProgressDidChange(double ratio) {
    // The ratio runs over the panel's range of 0 to 1000, with fractions cut off: 0.2567 becomes
    // 256. Progress that arrives before any panel was made is ignored.
    if (mProgressPanel)
        mProgressPanel->setValue(int(ratio * 1000.0));
}

void ScheduleViewController::readingDidFinish() {
    // The engine's items have been replaced, so the views must drop their old rows; a refresh of
    // the tint would not be enough.
    mModel->reload();
    if (mProgressPanel)
        mProgressPanel->hide();
    // The path is taken again from the schedule's settings, as the label otherwise keeps the one
    // from construction.
    mSchedulePath->setText(mScheduleInfo->scheduleFile());
}
