// The system-log and standard-error lines: each goes to the journal under the program's identifier, with
// its priority, and as one timestamped line to stderr (where systemd does not already send stderr to the
// journal). Without a journal, stderr alone. Any thread. Never pass secrets.
#pragma once

#include <QString>

#include <functional>

namespace platform {

class SystemLog {
public:
    // priority: a syslog priority (platform::Journal::Priority); informational by default.
    static void write(const QString& line, int priority = 6);
    static void writeFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // The engine's status lines: "<what> Error: <status>", as errors.
    static void writeError(const char* what, int status);

    // Tests: every line (without its timestamp) also goes to the hook, which must not log; {} removes it.
    static void setHookForTesting(std::function<void(const QString& line)> hook);
};

} // namespace platform
