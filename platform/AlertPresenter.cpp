#include "AlertPresenter.h"

#include "Journal.h"
#include "ScreenPlacement.h"
#include "SystemLog.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QLabel>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

#include <mutex>

namespace platform {

namespace {
std::mutex scriptMutex;
AlertPresenter::Script& currentScript() {
    static AlertPresenter::Script script;
    return script;
}
// Main thread only, as the boxes are.
QList<QPointer<QMessageBox>> openBoxes;
bool alertsEnded = false;
const char* const EndedProperty = "ombrelEndedWithoutChoice";

// An informative text taller than the screen has room for (a list of files, a long reason) scrolls within
// the box, whose buttons stay on the screen.
void scrollLongInformativeText(QMessageBox& box) {
    auto* text = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!text || !grid)
        return;
    const QSize room = ScreenPlacement::roomOnScreen(&box);
    // The box is at most half the screen wide, as the box lays itself out.
    const int width = qMin(room.width() / 2, 500);
    text->setWordWrap(true);
    const int height = text->heightForWidth(width);
    if (height <= room.height() / 2)
        return;
    auto* scroll = new QScrollArea(&box);
    scroll->setObjectName(QStringLiteral("informativeTextScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    delete grid->replaceWidget(text, scroll);
    scroll->setWidget(text);
    // The message, the buttons and the margins take the rest: a third of the room is plenty for them.
    scroll->setMaximumHeight(room.height() * 2 / 3);
    scroll->setMinimumWidth(width);
}
} // namespace

bool AlertPresenter::isRunningModal() {
    return !openBoxes.isEmpty();
}

void AlertPresenter::endOpenAlerts() {
    alertsEnded = true;
    for (const QPointer<QMessageBox>& box : std::as_const(openBoxes))
        if (box) {
            box->setProperty(EndedProperty, true);
            box->done(0);
        }
}

void AlertPresenter::resumeAlerts() {
    alertsEnded = false;
}

std::optional<int> AlertPresenter::escapeAnswer(const QStringList& buttonTitles) {
    const int cancel = int(buttonTitles.indexOf(QStringLiteral("Cancel")));
    if (cancel >= 0)
        return cancel;
    if (buttonTitles.size() == 1)
        return 0;
    return std::nullopt;
}

int AlertPresenter::cancellingAnswer(const QStringList& buttonTitles) {
    return escapeAnswer(buttonTitles).value_or(qMax(0, int(buttonTitles.size()) - 1));
}

AlertPresenter::Script AlertPresenter::setScript(Script script) {
    std::lock_guard lock(scriptMutex);
    Script previous = std::move(currentScript());
    currentScript() = std::move(script);
    return previous;
}

int AlertPresenter::runModal(const Alert& alert) {
    Alert shown = alert;
    if (shown.buttonTitles.isEmpty())
        shown.buttonTitles << QStringLiteral("OK");
    if (alertsEnded) {
        // Nobody answers (a shutdown): what the alert was about is left as it was, and said here.
        const int answer = cancellingAnswer(shown.buttonTitles);
        SystemLog::write(QStringLiteral("Alert not shown while quitting: \"%1\" %2 Answered \"%3\".")
                             .arg(shown.messageText, shown.informativeText, shown.buttonTitles.at(answer)),
                         Journal::Warning);
        return answer;
    }
    Script script;
    {
        std::lock_guard lock(scriptMutex);
        script = currentScript();
    }
    if (script) {
        const int answer = script(shown);
        return qBound(0, answer, int(shown.buttonTitles.size()) - 1);
    }
    return runMessageBox(shown);
}

int AlertPresenter::runMessageBox(const Alert& alert) {
    QMessageBox box;
    switch (alert.style) {
    case Alert::Style::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Alert::Style::Informational:
        box.setIcon(QMessageBox::Information);
        break;
    case Alert::Style::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    box.setText(alert.messageText);
    box.setInformativeText(alert.informativeText);
    scrollLongInformativeText(box);
    // Qt orders buttons by role, so the answer comes from the button itself, never from its position.
    // Only the escape answer has the reject role: with none, Qt ignores Escape and the box's close button,
    // so that a question such as "Stop Playback?" is never answered by a key pressed by mistake.
    const std::optional<int> escape = escapeAnswer(alert.buttonTitles);
    QList<QAbstractButton*> buttons;
    for (int i = 0; i < alert.buttonTitles.size(); ++i) {
        const QMessageBox::ButtonRole role =
            escape == i ? QMessageBox::RejectRole
                        : (i == 0 ? QMessageBox::AcceptRole : QMessageBox::ActionRole);
        buttons << box.addButton(alert.buttonTitles.at(i), role);
    }
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
    if (escape)
        box.setEscapeButton(buttons.at(*escape));
    openBoxes << &box;
    box.exec();
    openBoxes.removeAll(&box);
    if (box.property(EndedProperty).toBool())
        return cancellingAnswer(alert.buttonTitles);
    const int index = int(buttons.indexOf(box.clickedButton()));
    return index >= 0 ? index : cancellingAnswer(alert.buttonTitles);
}

} // namespace platform
