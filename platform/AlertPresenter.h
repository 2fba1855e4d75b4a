// Modal alerts with buttons answered by their index. Every confirmation of the application goes through here
// so that tests can script the answers. Main thread only.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace platform {

struct Alert {
    enum class Style { Warning = 0, Informational = 1, Critical = 2 };
    Style style = Style::Warning;
    QString messageText;
    QString informativeText;
    QStringList buttonTitles; // in the order the caller means them; the first is the default
};

class AlertPresenter {
public:
    // Answers the index of the pressed button (0 for the first title). An alert without titles gets one "OK".
    static int runModal(const Alert& alert);

    // A script answers instead of a dialog; the previous script is returned so that it can be put back.
    using Script = std::function<int(const Alert&)>;
    static Script setScript(Script script);

    // Whether an alert's box is on screen, its modal loop running.
    static bool isRunningModal();
    // A termination came during a question: the open boxes end with their cancelling answer, and alerts
    // asked until resumeAlerts get that answer without being shown.
    static void endOpenAlerts();
    static void resumeAlerts();
    // What Escape and closing the box answer: the button titled "Cancel", else the only button; none for
    // any other box, which then waits for a choice.
    static std::optional<int> escapeAnswer(const QStringList& buttonTitles);
    // The answer that stands for no choice when one must be given: the escape answer, else the last button.
    static int cancellingAnswer(const QStringList& buttonTitles);

private:
    static int runMessageBox(const Alert& alert);
};

} // namespace platform
