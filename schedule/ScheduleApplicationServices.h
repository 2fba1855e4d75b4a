// What schedules use of the application controller above them: its list of schedules, the names of its
// configured outputs and its log. The controller fills them in when it is made and empties them when it goes;
// schedules do without a missing one. Main thread, except writeStringToLog.
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ScheduleInfo;

struct ScheduleApplicationServices {
    std::function<QList<std::shared_ptr<ScheduleInfo>>()> schedulesInfos;
    // None for an output that is gone.
    std::function<std::optional<QString>(const QString& uniqueID)> configuredOutputNameWithUniqueID;
    std::function<void(const QString& line, bool isProblem)> writeStringToLog;

    static ScheduleApplicationServices& shared() {
        static ScheduleApplicationServices services;
        return services;
    }
};
