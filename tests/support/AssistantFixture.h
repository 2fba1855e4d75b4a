// What the assistant's tests run it with: collectors over a fixture home (with a stand-in journal and
// hardware profile), the upload to a B2 stand-in, and recorded desktop services.
#pragma once

#include "B2StandIn.h"
#include "FakeAssistantServices.h"
#include "FixtureFiles.h"

#include "support/assistant/SupportAssistantContext.h"

#include <memory>

// One call of the profiler factory: the arguments it was given and the profiler it returned.
struct ProfilerCall {
    std::optional<QDateTime> date;
    QStringList files;
    std::optional<QString> destination;
    // Weak, so that the record does not keep the profiler alive; lock() gives null once its last
    // owner has let go.
    std::weak_ptr<Profiler> profiler;
};

// Starts from the fixture environment and puts fixed tools, names and profiles in place of the
// machine's own, so that the collectors find the same data on every run.
inline DiagnosticsEnvironment assistantEnvironment(const TestHome& home) {
    DiagnosticsEnvironment environment = fixtureEnvironment(home);
    environment.journalctlPath = writeFixtureTool(home, "journalctl", "echo journal lines\n");
    // A test may write a failing zip over this one.
    environment.zipPath = writeFixtureTool(home, "zip", "exec /usr/bin/zip \"$@\"\n");
    environment.computerName = "Studio 1";
    environment.systemProfile = [] { return QVariantList{QVariantMap{{"_dataType", "SPSoftwareDataType"}}}; };
    environment.hardwareProfile = [] {
        return QVariantList{QVariantMap{{"_items", QVariantList{QVariantMap{{"machine_name", "Mac Pro"}}}}}};
    };
    return environment;
}

// The factory holds its own copy of the environment but only a reference to calls, so the vector
// must outlive the factory and every context that carries it.
inline IncidentInfoModel::ProfilerFactory recordingProfilerFactory(const TestHome& home,
                                                                   std::vector<ProfilerCall>& calls) {
    const DiagnosticsEnvironment environment = assistantEnvironment(home);
    return [environment, &calls](std::optional<QDateTime> date, QStringList files,
                                 std::optional<QString> destination) {
        ProfilerApplicationInfo application;
        application.applicationBundleName = "Velmoria Ombrel";
        application.applicationBundleVersionString = "1.0.0";
        application.systemVersionString = "12.5";
        auto profiler = std::make_shared<Profiler>(date, files, destination, application, environment,
                                                   HelpdeskFieldSettings());
        calls.push_back({date, files, destination, profiler});
        return profiler;
    };
}

// The server's address is read here, once: a publicBaseURL set after this call does not reach
// uploadSettings. The context's factory refers to calls, which therefore has to outlive the
// context.
inline SupportAssistantContext assistantContext(const TestHome& home, const B2StandIn& server,
                                                std::vector<ProfilerCall>& calls,
                                                std::shared_ptr<FakeAssistantServices> services) {
    SupportAssistantContext context;
    context.settings.helpdeskAddress = "help.example";
    context.settings.downloadHost = "downloads.example";
    context.uploadSettings = {server.baseURL(), QString(B2StandIn::ApplicationKey),
                              QString(B2StandIn::BucketID)};
    context.makeProfiler = recordingProfilerFactory(home, calls);
    context.services = std::move(services);
    // A short wait keeps tests that provoke retries quick.
    context.uploadRetryDelayMilliseconds = 10;
    return context;
}
