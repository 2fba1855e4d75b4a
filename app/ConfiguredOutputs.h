// The configured outputs as the application controller's launch and quit see them. The outputs registry
// fills this in; until then there are no outputs. Main thread.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class ConfiguredOutputs {
public:
    virtual ~ConfiguredOutputs() = default;

    // Launch, after the data folders and the clip database: builds, prepares and starts every saved output
    // (on first launch with a device, the default output, saved), then the pre-listen output, then posts
    // "ConfiguredOutputChanged" when there is any output.
    virtual void initializeOutputsFromPreferences() {}
    // Quit, after the preferences were written: releases the outputs, each stopping its graph. The
    // preferences store and the as-run log still work here, for the players' stop lines.
    virtual void releaseOutputs() {}

    // The unique IDs of the outputs, in preferences order.
    virtual QStringList configuredOutputUniqueIDs() const { return {}; }
    // The name of the output with that unique ID; none when there is no such output.
    virtual std::optional<QString> nameOfOutputWithUniqueID(const QString& uniqueID) const {
        Q_UNUSED(uniqueID);
        return std::nullopt;
    }
};
