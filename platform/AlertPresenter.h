// Modal alerts with buttons answered by their index. Every confirmation of the application goes through here
// so that tests can script the answers. Main thread only.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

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

private:
    static int runMessageBox(const Alert& alert);
};

} // namespace platform
