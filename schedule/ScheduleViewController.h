// The view of one output's schedule: its table, status label and LED, enable button and menu item, file
// path and error image, reading progress, and the 0.2 s timer that drives its ScheduleEngine. Binds the
// engine to the output's ScheduleInfo, the as-run log, the alerts and the playlist events. Main thread only.
#pragma once

#include "ScheduleEngine.h"
#include "ScheduleWindowController.h"

#include "platform/NotificationCenter.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QAction;
class QLabel;
class QProgressDialog;
class QPushButton;
class QTableView;
class QTimer;
class ScheduleInfo;
class SchedulePlaylistHost;
class ScheduleTableModel;

class ScheduleViewController : public QWidget, public ScheduleEngine::Delegate {
    Q_OBJECT
public:
    ScheduleViewController(std::shared_ptr<ScheduleInfo> info, SchedulePlaylistHost& host,
                           QWidget* parent = nullptr);
    ~ScheduleViewController() override;

    ScheduleEngine& engine() { return *mEngine; }
    std::shared_ptr<ScheduleInfo> scheduleInfo() const { return mScheduleInfo; }
    void setDelegate(ScheduleWindowController* delegate) { mWindowDelegate = delegate; }

    // The commands, as the button, the menu and the schedule window give them.
    void readSchedule() { mEngine->readSchedule(); }
    void enableDisableButtonPushed() { mEngine->enableDisableButtonPushed(); }
    void enableSchedule() { mEngine->enableSchedule(); }
    void disableSchedule() { mEngine->disableSchedule(); }
    void startSchedulerAction() { mEngine->startSchedulerAction(); }
    void stopScheduler() { mEngine->stopScheduler(); }
    int status() const { return mEngine->status(); }

    QPushButton* enableDisableButton() const { return mEnableDisableButton; }
    QAction* enableDisableMenuItem() const { return mEnableDisableMenuItem; }
    QLabel* scheduleStatusLabel() const { return mScheduleStatusLabel; }
    QLabel* scheduleErrorImageView() const { return mScheduleErrorImageView; }
    QTableView* playlistTableView() const { return mPlaylistTableView; }
    ScheduleTableModel* tableModel() const { return mModel; }
    QString statusLEDImageName() const { return mStatusLEDImageName; }

    // Writes every schedule's settings to the preference "schedulesInfos".
    static void saveSchedulesInfosToPreferences();

private:
    // ScheduleEngine::Delegate
    void writeStringToLog(const QString& line, bool isProblem) override;
    void writeToConsole(const QString& line) override;
    void showInformationalAlert(const QString& title, const QString& message) override;
    void showWarningAlert(const QString& title, const QString& message) override;
    void setEnabledAndSave(bool enabled) override;
    QString scheduleFile() const override;
    QString dateTimeFormat() const override;
    double playlistFadeDuration() const override;
    void stateDidChange() override;
    void updateTable(int row) override;
    void redrawTable() override;
    void raiseWindow() override;
    void timerDidChange(bool running) override;
    void setReadError(bool unreadable) override;
    void readingDidStart() override;
    void readProgressDidChange(double ratio) override;
    void readingDidFinish() override;

    std::shared_ptr<ScheduleInfo> mScheduleInfo;
    SchedulePlaylistHost& mHost;
    std::unique_ptr<ScheduleEngine> mEngine;
    QPointer<ScheduleWindowController> mWindowDelegate;
    ScheduleTableModel* mModel = nullptr;
    QTableView* mPlaylistTableView = nullptr;
    QLabel* mScheduleStatusLabel = nullptr;
    QLabel* mStatusLED = nullptr;
    QLabel* mScheduleErrorImageView = nullptr;
    QLabel* mSchedulePath = nullptr;
    QPushButton* mEnableDisableButton = nullptr;
    QAction* mEnableDisableMenuItem = nullptr;
    QPointer<QProgressDialog> mProgressPanel;
    QTimer* mSchedulerTimer = nullptr;
    QString mStatusLEDImageName = QStringLiteral("RedLED");
    platform::ObserverToken mStartedObserver;
    platform::ObserverToken mFinishedObserver;
};
