/*
 * Installs a script that answers alerts while the object lives, then puts the previous one back.
 */
#include "ScriptedAlerts.h"

namespace platform {

ScriptedAlerts::ScriptedAlerts(QStringList answers) : mAnswers(std::move(answers)) {
    mPrevious = AlertPresenter::setScript([this](const Alert& alert) {
        mAsked << alert;
        if (mAnswers.isEmpty())
            return 0;
        const int index = int(alert.buttonTitles.indexOf(mAnswers.takeFirst()));
        // A title that matches no button gives -1 and presses button 0.
        return index >= 0 ? index : 0;
    });
}

ScriptedAlerts::~ScriptedAlerts() {
    AlertPresenter::setScript(std::move(mPrevious));
}

} // namespace platform
