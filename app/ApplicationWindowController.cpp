#include "ApplicationWindowController.h"

#include "platform/AlertPresenter.h"
#include "platform/DocumentController.h"
#include "schedule/ScheduleInfo.h"

#include <QCloseEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

ApplicationWindowController::ApplicationWindowController(Host host, QObject* parent)
    : QObject(parent), mHost(std::move(host)) {
    mWindow = new QWidget;
    mWindow->setObjectName(QStringLiteral("applicationWindow"));
    mWindow->setWindowTitle(QStringLiteral("Velmoria Ombrel"));
    mWindow->setMinimumSize(540, 150);
    auto* layout = new QVBoxLayout(mWindow);
    auto* message = new QLabel(tr("No document is open. Use the File menu to create or open one."), mWindow);
    message->setWordWrap(true);
    mSchedulesField = new QLabel(mWindow);
    mSchedulesField->setObjectName(QStringLiteral("schedulesState"));
    layout->addWidget(message);
    layout->addWidget(mSchedulesField);
    layout->addStretch();
    mWindow->installEventFilter(this);
    // The schedules change on their own (the scheduler, the preferences): shown fresh while visible.
    mRefreshTimer = new QTimer(this);
    mRefreshTimer->setInterval(1000);
    connect(mRefreshTimer, &QTimer::timeout, this, &ApplicationWindowController::refreshSchedules);
}

ApplicationWindowController::~ApplicationWindowController() {
    delete mWindow;
}

void ApplicationWindowController::followDocuments(platform::DocumentController* controller) {
    if (mDocuments)
        disconnect(mDocuments, nullptr, this, nullptr);
    mDocuments = controller;
    if (controller)
        // Queued: a document's window shows after it is added, and a quit closes several at once.
        connect(controller, &platform::DocumentController::documentsChanged, this,
                &ApplicationWindowController::update, Qt::QueuedConnection);
    // After what launching queued (the new document of the start-up action) has run.
    QTimer::singleShot(0, this, &ApplicationWindowController::update);
}

void ApplicationWindowController::update() {
    const bool terminating = mHost.isTerminating && mHost.isTerminating();
    const bool show = !terminating && (!mDocuments || mDocuments->documents().isEmpty());
    if (show) {
        refreshSchedules();
        mWindow->show();
        mWindow->raise();
        mWindow->activateWindow();
        mRefreshTimer->start();
    } else {
        mRefreshTimer->stop();
        mWindow->hide();
    }
}

void ApplicationWindowController::refreshSchedules() {
    mSchedulesField->setText(
        schedulesStateText(mHost.schedules ? mHost.schedules() : QList<std::shared_ptr<ScheduleInfo>>()));
}

QString
ApplicationWindowController::schedulesStateText(const QList<std::shared_ptr<ScheduleInfo>>& schedules) {
    QStringList lines;
    for (const auto& info : schedules) {
        if (!info || !info->activated())
            continue;
        const QString output = info->configuredOutputName().value_or(QString()).trimmed();
        lines << tr("Schedule %1: %2")
                     .arg(output.isEmpty() ? tr("(no output)") : output,
                          info->enabled() ? tr("enabled") : tr("disabled"));
    }
    return lines.isEmpty() ? tr("No schedule is activated.") : lines.join(QLatin1Char('\n'));
}

bool ApplicationWindowController::schedulesWait(const QList<std::shared_ptr<ScheduleInfo>>& schedules) {
    for (const auto& info : schedules)
        if (info && info->activated() && info->enabled())
            return true;
    return false;
}

bool ApplicationWindowController::mayQuitWithWaitingSchedules() {
    // The window stands in for a menu bar, whose closing quits nothing elsewhere: an operator may close it
    // without meaning to stop the schedules.
    if (!mHost.schedules || !schedulesWait(mHost.schedules()))
        return true;
    platform::Alert alert;
    alert.messageText = tr("Quit Velmoria Ombrel?");
    alert.informativeText =
        tr("One or more enabled schedules are waiting to play. Quitting stops them: their playlists will not "
           "play.");
    alert.buttonTitles = {tr("Quit"), tr("Cancel")};
    return platform::AlertPresenter::runModal(alert) == 0;
}

bool ApplicationWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mWindow && event->type() == QEvent::Close) {
        // The window stays until the quit goes through; a cancelled quit keeps it.
        event->ignore();
        // Only its own close button quits: the Close command (Ctrl+W) is for documents, and a Ctrl+W that
        // closed the last one must not go on to quit the program.
        if (!event->spontaneous())
            return true;
        if (mHost.quit)
            QTimer::singleShot(0, this, [this] {
                if (mayQuitWithWaitingSchedules())
                    mHost.quit();
            });
        return true;
    }
    return QObject::eventFilter(watched, event);
}
