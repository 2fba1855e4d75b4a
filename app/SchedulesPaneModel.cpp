#include "SchedulesPaneModel.h"

#include "app/AppDelegate.h"
#include "core/UserDefaults.h"
#include "schedule/ScheduleInfo.h"
#include "schedule/ScheduleWindowController.h"

#include <QFileInfo>

const QStringList& SchedulesPaneModel::columns() {
    static const QStringList list = {"activated", "configuredOutputName", "scheduleFile", "dateTimeFormat",
                                     "configuredOutputUniqueID"};
    return list;
}

SchedulesPaneModel::SchedulesPaneModel(QList<std::shared_ptr<ScheduleInfo>>& schedulesInfos, Hooks hooks)
    : mSchedules(schedulesInfos), mHooks(std::move(hooks)) {}

SchedulesPaneModel::Hooks SchedulesPaneModel::applicationHooks(AppDelegate& application) {
    Hooks hooks;
    hooks.configuredOutputs = [&application] {
        QList<Output> outputs;
        for (const QString& uniqueID : application.configuredOutputUniqueIDs())
            outputs.append(
                {uniqueID, application.configuredOutputNameWithUniqueID(uniqueID).value_or(QString())});
        return outputs;
    };
    hooks.addTab = [&application](const QString& uniqueID) {
        if (ScheduleWindowController* window = application.scheduleWindowController())
            window->addTabViewWithConfiguredOutputUniqueID(uniqueID);
    };
    hooks.removeTab = [&application](const QString& uniqueID) {
        if (ScheduleWindowController* window = application.scheduleWindowController())
            window->removeScheduleViewFromTabWithConfiguredOutputUniqueID(uniqueID);
    };
    hooks.enableTab = [&application](const QString& uniqueID) {
        if (ScheduleWindowController* window = application.scheduleWindowController())
            window->enableScheduleWithConfiguredOutputUniqueID(uniqueID);
    };
    return hooks;
}

std::optional<SchedulesPaneModel::Output>
SchedulesPaneModel::configuredOutput(const QString& uniqueID) const {
    if (mHooks.configuredOutputs)
        for (const Output& output : mHooks.configuredOutputs())
            if (output.uniqueID == uniqueID)
                return output;
    return std::nullopt;
}

QString SchedulesPaneModel::nameOfOutput(const QString& uniqueID) const {
    const std::optional<Output> output = configuredOutput(uniqueID);
    return output ? output->name : QString();
}

QVariant SchedulesPaneModel::valueAt(int row, const QString& column) const {
    if (row < 0 || row >= numberOfRows())
        return {};
    const ScheduleInfo& info = *mSchedules.at(row);
    if (column == QLatin1String("scheduleFile"))
        return info.scheduleFile();
    if (column == QLatin1String("dateTimeFormat"))
        return info.dateTimeFormat();
    if (column == QLatin1String("configuredOutputName"))
        return info.configuredOutputName().value_or(info.storedConfiguredOutputName());
    if (column == QLatin1String("configuredOutputUniqueID"))
        return info.configuredOutputUniqueID();
    if (column == QLatin1String("activated"))
        return info.activated();
    return {};
}

void SchedulesPaneModel::setValueAt(int row, const QString& column, const QVariant& value) {
    if (row >= 0 && row < numberOfRows()) {
        ScheduleInfo& info = *mSchedules[row];
        if (column == QLatin1String("scheduleFile"))
            info.setScheduleFile(value.toString());
        else if (column == QLatin1String("dateTimeFormat"))
            info.setDateTimeFormat(value.toString());
        else if (column == QLatin1String("configuredOutputUniqueID"))
            setConfiguredOutputUniqueID(row, value.toString());
        else if (column == QLatin1String("activated"))
            activateDeactivateScheduleInfo(row, value.toBool());
    }
    saveSchedulesInfosToPreferences();
}

void SchedulesPaneModel::addSchedulesInfosIfNeeded() {
    if (mHooks.configuredOutputs)
        for (const Output& output : mHooks.configuredOutputs()) {
            if (scheduleRowOfOutput(output.uniqueID) >= 0)
                continue;
            auto info =
                std::make_shared<ScheduleInfo>(ScheduleInfo::withConfiguredOutputUniqueID(output.uniqueID));
            info->setConfiguredOutputName(output.name);
            mSchedules << info;
        }
    saveSchedulesInfosToPreferences();
}

void SchedulesPaneModel::addScheduleInfoWithConfiguredOutputUniqueID(const QString& outputUniqueID) {
    if (scheduleRowOfOutput(outputUniqueID) >= 0) {
        saveSchedulesInfosToPreferences();
        return;
    }
    auto info = std::make_shared<ScheduleInfo>(ScheduleInfo::withConfiguredOutputUniqueID(outputUniqueID));
    info->setConfiguredOutputName(nameOfOutput(outputUniqueID));
    mSchedules << info;
    saveSchedulesInfosToPreferences();
}

void SchedulesPaneModel::removeScheduleInfoWithConfiguredOutputUniqueID(const QString& outputUniqueID) {
    for (int i = 0; i < mSchedules.size(); ++i)
        if (mSchedules[i]->configuredOutputUniqueID() == outputUniqueID) {
            if (mHooks.removeTab)
                mHooks.removeTab(outputUniqueID);
            mSchedules.removeAt(i);
            break;
        }
    saveSchedulesInfosToPreferences();
}

bool SchedulesPaneModel::activateDeactivateScheduleInfo(int row, bool activated) {
    if (row < 0 || row >= numberOfRows())
        return false;
    int count = 0;
    for (const auto& info : std::as_const(mSchedules))
        count += info->activated() ? 1 : 0;
    ScheduleInfo& info = *mSchedules[row];
    if (activated && !info.activated() && count >= MaximumActivatedSchedules) {
        if (mHooks.informationalAlert)
            mHooks.informationalAlert(QStringLiteral("Warning!"), QStringLiteral("8 max"));
        info.setActivated(false);
        return false;
    }
    info.setActivated(activated);
    if (activated && mHooks.addTab)
        mHooks.addTab(info.configuredOutputUniqueID());
    else if (!activated && mHooks.removeTab)
        mHooks.removeTab(info.configuredOutputUniqueID());
    return true;
}

int SchedulesPaneModel::scheduleRowOfOutput(const QString& outputUniqueID, int exceptRow) const {
    for (int i = 0; i < mSchedules.size(); ++i)
        if (i != exceptRow && mSchedules[i]->configuredOutputUniqueID() == outputUniqueID)
            return i;
    return -1;
}

bool SchedulesPaneModel::setConfiguredOutputUniqueID(int row, const QString& outputUniqueID) {
    if (row < 0 || row >= numberOfRows())
        return false;
    ScheduleInfo& info = *mSchedules[row];
    const QString old = info.configuredOutputUniqueID();
    if (outputUniqueID == old)
        return true;
    // A schedule plays on a configured output only: under any other ID its items would go to whichever
    // output a playlist falls back to.
    if (!configuredOutput(outputUniqueID)) {
        if (mHooks.informationalAlert)
            mHooks.informationalAlert(
                QStringLiteral("Warning!"),
                QStringLiteral("No configured output has the ID \"%1\".").arg(outputUniqueID));
        return false;
    }
    if (scheduleRowOfOutput(outputUniqueID, row) >= 0) {
        if (mHooks.informationalAlert) {
            const QString name = nameOfOutput(outputUniqueID);
            mHooks.informationalAlert(QStringLiteral("Warning!"),
                                      QStringLiteral("The output \"%1\" has a schedule already.")
                                          .arg(name.isEmpty() ? outputUniqueID : name));
        }
        return false;
    }
    // The tab and its engine belong to the old output: the schedule leaves it, and runs on the new one
    // if it ran.
    const bool moveTab = info.activated();
    const bool running = info.enabled();
    if (moveTab && mHooks.removeTab)
        mHooks.removeTab(old);
    info.setConfiguredOutputUniqueID(outputUniqueID);
    info.setConfiguredOutputName(nameOfOutput(outputUniqueID));
    if (moveTab && mHooks.addTab)
        mHooks.addTab(outputUniqueID);
    if (moveTab && running && mHooks.enableTab)
        mHooks.enableTab(outputUniqueID);
    return true;
}

void SchedulesPaneModel::setScheduleFile(int row, const QString& path) {
    if (row >= 0 && row < numberOfRows() && !path.isEmpty())
        mSchedules[row]->setScheduleFile(path);
    saveSchedulesInfosToPreferences();
}

void SchedulesPaneModel::saveSchedulesInfosToPreferences() {
    QVariantList list;
    for (const auto& info : std::as_const(mSchedules))
        list << info->dictionary();
    UserDefaults& defaults = UserDefaults::sharedUserDefaults();
    defaults.setArray(list, QStringLiteral("schedulesInfos"));
    defaults.synchronize();
}

bool SchedulesPaneModel::panelShouldEnablePath(const QString& path, bool isFolder) {
    if (isFolder)
        return true;
    const QString suffix = QFileInfo(path).suffix();
    return suffix.isEmpty() || suffix.compare(QLatin1String("txt"), Qt::CaseInsensitive) == 0 ||
           suffix.compare(QLatin1String("rtf"), Qt::CaseInsensitive) == 0;
}
