#include "AlertPresenter.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <mutex>

namespace platform {

namespace {
std::mutex scriptMutex;
AlertPresenter::Script& currentScript() {
    static AlertPresenter::Script script;
    return script;
}
} // namespace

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
    // Qt orders buttons by role, so the answer comes from the button itself, never from its position.
    QList<QAbstractButton*> buttons;
    for (int i = 0; i < alert.buttonTitles.size(); ++i) {
        const QMessageBox::ButtonRole role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        buttons << box.addButton(alert.buttonTitles.at(i), role);
    }
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
    box.exec();
    const int index = buttons.indexOf(box.clickedButton());
    // Closing the box without a button counts as the last one, which is the cancelling choice by convention.
    return index >= 0 ? index : int(buttons.size()) - 1;
}

} // namespace platform
