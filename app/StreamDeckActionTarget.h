// What a playlist or preset window controller offers the Stream Deck keys: the actions it answers, keyed by
// their stored method names (colons included), and the push of every action's state. Main thread.
#pragma once

#include <QString>

#include <optional>

class QObject;

class StreamDeckActionTarget {
public:
    virtual ~StreamDeckActionTarget() = default;

    // False when this window does not answer that method name; the parameter is none when the action has
    // none.
    virtual bool performStreamDeckAction(const QString& selectorName,
                                         const std::optional<QString>& parameter) = 0;
    // Sends the framework the status of every application action this window drives.
    virtual void updateStreamDeckButtons() = 0;

    // Runs the action on the target: through this interface when the target has it, else through a
    // Q_INVOKABLE method of that name without its colons, taking the parameter as a QString or nothing, and
    // only when the target offers it in its Q_INVOKABLE QStringList streamDeckActionSelectorNames(): a key
    // must never reach any other method of a window. A refused action writes one technical-log line.
    static bool perform(QObject* target, const QString& selectorName,
                        const std::optional<QString>& parameter);
    // The technical-log line of an action the front window does not offer.
    static void logRefusedAction(const QString& selectorName);
    // updateStreamDeckButtons on the target, by either route; false when it has neither.
    static bool updateButtons(QObject* target);
};
