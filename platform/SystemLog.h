// The system-log and standard-error lines: one timestamped line to stderr per call. Any thread.
// Never pass secrets.
#pragma once

#include <QString>

#include <functional>

namespace platform {

class SystemLog {
public:
    static void write(const QString& line);
    static void writeFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // The engine's status lines: "<what> Error: <status>".
    static void writeError(const char* what, int status);

    // Tests: every line (without its timestamp) also goes to the hook, which must not log; {} removes it.
    static void setHookForTesting(std::function<void(const QString& line)> hook);
};

} // namespace platform
