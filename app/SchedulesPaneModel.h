// The schedules pane of the preferences window: one schedule per configured output in the application
// controller's list, stored under "schedulesInfos", with at most eight activated at a time. Main thread.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class AppDelegate;
class ScheduleInfo;

class SchedulesPaneModel {
public:
    static constexpr int MaximumActivatedSchedules = 8;
    static const QStringList& columns();

    struct Output {
        QString uniqueID;
        QString name;
    };
    struct Hooks {
        // The configured outputs in order.
        std::function<QList<Output>()> configuredOutputs;
        // The schedule window's tabs; may be left empty.
        std::function<void(const QString& outputUniqueID)> addTab;
        std::function<void(const QString& outputUniqueID)> removeTab;
        // Starts the schedule of that output's tab.
        std::function<void(const QString& outputUniqueID)> enableTab;
        // The informational alert of a ninth activation.
        std::function<void(const QString& title, const QString& message)> informationalAlert;
    };

    explicit SchedulesPaneModel(QList<std::shared_ptr<ScheduleInfo>>& schedulesInfos, Hooks hooks);
    // Over the application controller: its schedules, its outputs and its schedule window.
    static Hooks applicationHooks(AppDelegate& application);

    int numberOfRows() const { return int(mSchedules.size()); }
    QVariant valueAt(int row, const QString& column) const;
    // Edits a cell and saves; "activated" goes through the eight-schedule rule.
    void setValueAt(int row, const QString& column, const QVariant& value);

    void addSchedulesInfosIfNeeded();
    void addScheduleInfoWithConfiguredOutputUniqueID(const QString& outputUniqueID);
    void removeScheduleInfoWithConfiguredOutputUniqueID(const QString& outputUniqueID);
    // False (and the alert) when eight are activated already; the schedule then stays off.
    bool activateDeactivateScheduleInfo(int row, bool activated);
    void setScheduleFile(int row, const QString& path);
    // Moves the schedule to another output, its tab and its running state with it. False (and the alert)
    // when no configured output has that ID, or when that output has a schedule already: tabs and engines
    // go by output, one schedule each.
    bool setConfiguredOutputUniqueID(int row, const QString& outputUniqueID);
    void saveSchedulesInfosToPreferences();

    // The schedule-file panel shows folders, files without extension and .txt or .rtf files.
    static bool panelShouldEnablePath(const QString& path, bool isFolder);

private:
    std::optional<Output> configuredOutput(const QString& uniqueID) const;
    QString nameOfOutput(const QString& uniqueID) const;
    int scheduleRowOfOutput(const QString& outputUniqueID, int exceptRow = -1) const;

    QList<std::shared_ptr<ScheduleInfo>>& mSchedules;
    Hooks mHooks;
};
