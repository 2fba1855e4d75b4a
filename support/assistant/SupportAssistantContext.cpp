#include "support/assistant/SupportAssistantContext.h"

SupportAssistantContext SupportAssistantContext::standard(const ProfilerApplicationInfo& application) {
    SupportAssistantContext context;
    context.settings = SupportAssistantSettings::load();
    context.uploadSettings = QTRBackblazeSettings::load();
    context.makeProfiler = [application](std::optional<QDateTime> date, QStringList files,
                                         std::optional<QString> destination) {
        return std::make_shared<Profiler>(date, files, destination, application);
    };
    return context;
}
