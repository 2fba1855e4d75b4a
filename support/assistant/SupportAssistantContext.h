// Everything the assistant's pages are made with: its addresses, the upload's credentials, how a
// collector is made, and the desktop services (none: the window's own). Copied into each window.
#pragma once

#include "support/ProfilerApplicationInfo.h"
#include "support/QTRBackblazeSettings.h"
#include "support/assistant/IncidentInfoModel.h"
#include "support/assistant/SupportAssistantServices.h"
#include "support/assistant/SupportAssistantSettings.h"

#include <memory>

struct SupportAssistantContext {
    SupportAssistantSettings settings;
    QTRBackblazeSettings uploadSettings;
    IncidentInfoModel::ProfilerFactory makeProfiler;
    std::shared_ptr<SupportAssistantServices> services;
    int uploadRetryDelayMilliseconds = -1; // the task's own unless set

    // The stored settings, and collectors for the running application.
    static SupportAssistantContext standard(const ProfilerApplicationInfo& application);
};
