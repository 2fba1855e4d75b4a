// The schedule window: one tab per output whose schedule is activated, labelled with the output's name,
// and the application's schedule commands passed on to every schedule. Main thread only.
#pragma once

#include "platform/WindowController.h"

#include <QHash>
#include <QSize>
#include <QString>

#include <memory>

class QLabel;
class QTabWidget;
class ScheduleInfo;

class ScheduleWindowController : public platform::WindowController {
    Q_OBJECT
public:
    explicit ScheduleWindowController(QObject* parent = nullptr);

    // Starts every schedule of that output.
    virtual void enableScheduleWithConfiguredOutputUniqueID(const QString& outputUniqueID);
    // Every schedule reads its file again.
    virtual void readScheduleAllSchedule();
    // Every schedule stops.
    virtual void disableAllSchedules();
    // Every schedule is switched on or off together: on unless all of them already run.
    virtual void enableButtonPushedForAllSchedule();

    void addTabViewWithConfiguredOutputUniqueID(const QString& outputUniqueID);
    void removeScheduleViewFromTabWithConfiguredOutputUniqueID(const QString& outputUniqueID);
    void updateTabViewLabelWithConfiguredOutputUniqueID(const QString& outputUniqueID);

    // Tab identifiers (output unique IDs) in order, and their labels.
    QStringList tabIdentifiers() const;
    QString tabLabel(const QString& outputUniqueID) const;
    bool isScheduleRunning(const QString& outputUniqueID) const { return mRunning.value(outputUniqueID); }

    static QString labelForSchedule(const ScheduleInfo& info);

protected:
    QWidget* makeWindow() override;
    void windowDidLoad() override;

private:
    int tabIndex(const QString& outputUniqueID) const;
    void addTab(const ScheduleInfo& info);
    void setRunning(const QString& outputUniqueID, bool running);
    void updateInterface();

    QTabWidget* mSchedulesTabView = nullptr;
    QLabel* mNoScheduleField = nullptr;
    QSize mLastWindowSizeWithSchedules;
    QHash<QString, bool> mRunning;
};
