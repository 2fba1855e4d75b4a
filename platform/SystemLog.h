// The system-log and standard-error lines: each goes to the journal under the program's identifier, with
// its priority, and as one timestamped line to stderr (where systemd does not already send stderr to the
// journal). A line the journal does not take is also kept in the line files of the data folder the
// program holds, for the support archive: bounded whatever stands at their places, with any number of
// programs writing them at once. Any thread. Never pass secrets.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

class SystemLog {
public:
    // priority: a syslog priority (platform::Journal::Priority); informational by default.
    static void write(const QString& line, int priority = 6);
    static void writeFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // The engine's status lines: "<what> Error: <status>", as errors.
    static void writeError(const char* what, int status);

    // The files that keep the lines the journal did not take, in a data folder: the older first. Each
    // holds up to LineFileBytes (and the line that filled it); the newer one moves to the older's place when
    // it is full.
    static constexpr qint64 LineFileBytes = 512 * 1024;
    static QStringList lineFiles(const QString& dataFolder);

    // Tests: every line (without its timestamp) also goes to the hook, which must not log; {} removes it.
    static void setHookForTesting(std::function<void(const QString& line)> hook);
};

} // namespace platform
