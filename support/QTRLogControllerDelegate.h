// Display and file target of the technical log. Every operation is optional: the default
// implementations answer "not handled", and the log then falls back or leaves the step out.
// Called from any thread that logs and from the log's writer thread.
#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

class QTRLogControllerDelegate {
public:
    virtual ~QTRLogControllerDelegate() = default;

    // A shown message or the write-error report; false when this delegate does not take dictionaries.
    virtual bool displayLogWithInfoDict(const QVariantMap& infoDict) {
        Q_UNUSED(infoDict);
        return false;
    }
    // Used for shown messages when displayLogWithInfoDict is not handled; false when not handled either.
    virtual bool displayLogMessage(const QString& message, qint64 logLevel) {
        Q_UNUSED(message);
        Q_UNUSED(logLevel);
        return false;
    }
    // The first line of every new log file; none or empty means no such line.
    virtual std::optional<QString> initialLogMessage() { return std::nullopt; }
};
