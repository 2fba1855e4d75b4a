// The schedule window: one tab per output whose schedule is activated, labelled with the output's name and
// holding that output's ScheduleViewController, and the application's schedule commands passed on to every
// schedule. Main thread only.
#pragma once

#include "platform/WindowController.h"

#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>

#include <memory>

class QLabel;
class TexturedTabWidget;
class ScheduleInfo;
class SchedulePlaylistHost;
class ScheduleViewController;

class ScheduleWindowController : public platform::WindowController {
    Q_OBJECT
public:
    explicit ScheduleWindowController(QObject* parent = nullptr);
    ~ScheduleWindowController() override;

    // What the schedules drive their playlists through: the open playlist documents, or a host installed
    // in its place (tests).
    static void setPlaylistHost(SchedulePlaylistHost* host);
    static SchedulePlaylistHost& playlistHost();

    // Every schedule of that output starts.
    virtual void enableScheduleWithConfiguredOutputUniqueID(const QString& outputUniqueID);
    // Every schedule reads its file again.
    virtual void readScheduleAllSchedule();
    // Every schedule is switched off.
    virtual void disableAllSchedules();
    // Every schedule is switched on.
    virtual void enableButtonPushedForAllSchedule();
    // At quit: every schedule's reading ends; nothing of it is logged once this returns.
    void endReadingAllSchedules();

    void addTabViewWithConfiguredOutputUniqueID(const QString& outputUniqueID);
    void removeScheduleViewFromTabWithConfiguredOutputUniqueID(const QString& outputUniqueID);
    void updateTabViewLabelWithConfiguredOutputUniqueID(const QString& outputUniqueID);
    void setWarningAssignment(bool warning, const QString& outputUniqueID);

    QList<ScheduleViewController*> scheduleViewControllers() const;
    ScheduleViewController* scheduleViewController(const QString& outputUniqueID) const;

    // Tab identifiers (output unique IDs) in order, and their labels.
    QStringList tabIdentifiers() const;
    QString tabLabel(const QString& outputUniqueID) const;
    bool tabHasWarning(const QString& outputUniqueID) const;
    // Whether that output's schedule is switched on.
    bool isScheduleRunning(const QString& outputUniqueID) const;
    TexturedTabWidget* schedulesTabView() const { return mSchedulesTabView; }
    QLabel* noScheduleField() const { return mNoScheduleField; }

    static QString labelForSchedule(const ScheduleInfo& info);

protected:
    QWidget* makeWindow() override;
    void windowDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int tabIndex(const QString& outputUniqueID) const;
    void addTab(const std::shared_ptr<ScheduleInfo>& info);
    void updateInterface();

    TexturedTabWidget* mSchedulesTabView = nullptr;
    QLabel* mNoScheduleField = nullptr;
    QSize mLastWindowSizeWithSchedules;
};
