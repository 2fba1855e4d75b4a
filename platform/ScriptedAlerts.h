// Test helper: answers alerts from a queue of button titles and records every alert asked. Main thread.
#pragma once

#include "platform/AlertPresenter.h"

#include <QList>
#include <QStringList>

namespace platform {

class ScriptedAlerts {
public:
    // Each answer is a button title; with the queue empty the first button is pressed.
    explicit ScriptedAlerts(QStringList answers = {});
    ~ScriptedAlerts();
    ScriptedAlerts(const ScriptedAlerts&) = delete;
    ScriptedAlerts& operator=(const ScriptedAlerts&) = delete;

    void answer(const QString& buttonTitle) { mAnswers << buttonTitle; }
    const QList<Alert>& asked() const { return mAsked; }

private:
    QStringList mAnswers;
    QList<Alert> mAsked;
    AlertPresenter::Script mPrevious;
};

} // namespace platform
