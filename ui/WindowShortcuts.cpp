/*
 * Looks a key press up among the window's actions, then its menu bars, and replays the event to
 * the window around that search. The first replay is a ShortcutOverride; if the window accepts it,
 * the search is skipped. The original event type is sent last, when the key was claimed or no
 * action matched.
 */
#include "ui/WindowShortcuts.h"

#include "ui/TextFieldEditing.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QWidget>

namespace {

// Searches depth first in list order, so the first match wins. A disabled action is passed over
// together with its whole submenu.
QAction* matching(const QList<QAction*>& actions, const QKeySequence& key) {
    for (QAction* action : actions) {
        if (!action || !action->isEnabled())
            continue;
        // A Qt::WidgetShortcut applies only while its own widget has focus, so it cannot count for
        // the whole window.
        if (action->shortcutContext() != Qt::WidgetShortcut && action->shortcuts().contains(key))
            return action;
        if (QMenu* menu = action->menu())
            if (QAction* found = matching(menu->actions(), key))
                return found;
    }
    return nullptr;
}

} // namespace

QAction* WindowShortcuts::actionForKey(QWidget* window, const QKeyEvent& event) {
    if (!window || event.key() == 0 || event.key() == Qt::Key_unknown)
        return nullptr;
    // The keypad bit is no part of a shortcut.
    const QKeySequence key(QKeyCombination(event.modifiers() & ~Qt::KeypadModifier, Qt::Key(event.key())));
    if (QAction* own = matching(window->actions(), key))
        return own;
    for (const QMenuBar* bar : window->findChildren<QMenuBar*>())
        if (QAction* found = matching(bar->actions(), key))
            return found;
    return nullptr;
}

bool WindowShortcuts::routeFromPopup(QWidget* popup, QWidget* window, const QKeyEvent& event) {
    if (!window)
        return false;
    const auto copy = [&event](QEvent::Type type) {
        return QKeyEvent(type, event.key(), event.modifiers(), event.nativeScanCode(),
                         event.nativeVirtualKey(), event.nativeModifiers(), event.text(),
                         event.isAutoRepeat(), ushort(event.count()), event.device());
    };
    QKeyEvent claim = copy(QEvent::ShortcutOverride);
    // The flag must start clear, so that finding it set after sending means the window claimed the
    // key.
    claim.ignore();
    QCoreApplication::sendEvent(window, &claim);
    if (!claim.isAccepted()) {
        // The guarded pointer turns null if taking the text leads to the action's deletion.
        if (const QPointer<QAction> action = actionForKey(window, event)) {
            if (popup)
                TextFieldEditing::takeTypedText(qobject_cast<QLineEdit*>(popup->focusWidget()));
            // Taking the value may have changed what the action can do (a save that now has something to
            // save).
            if (action && action->isEnabled())
                action->trigger();
            // The key counts as taken even if the action is now disabled or gone, so it is not
            // sent again as a plain press.
            return true;
        }
    }
    QKeyEvent press = copy(event.type());
    QCoreApplication::sendEvent(window, &press);
    return press.isAccepted();
}
