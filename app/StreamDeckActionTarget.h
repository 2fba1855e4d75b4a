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
    // Q_INVOKABLE method of that name without its colons, taking the parameter as a QString or nothing.
    static bool perform(QObject* target, const QString& selectorName,
                        const std::optional<QString>& parameter);
    // updateStreamDeckButtons on the target, by either route; false when it has neither.
    static bool updateButtons(QObject* target);
};
