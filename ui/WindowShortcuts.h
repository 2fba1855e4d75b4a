// The keys of a window (its own keys, its actions and its menu bar's shortcuts) as a popup open over it
// reaches them: Qt gives every key to the popup while it is open, so without this Ctrl+S, Ctrl+W or Ctrl+Q
// (or a preset window's F1 to F12) would do nothing until it closes. Main thread.
#pragma once

class QAction;
class QKeyEvent;
class QWidget;

class WindowShortcuts {
public:
    // The enabled action of the window whose shortcut is the key, or none.
    static QAction* actionForKey(QWidget* window, const QKeyEvent& event);
    // For a key the popup's own controls did not take, in the order the window itself takes it: first the
    // keys the window claims before any shortcut (its ShortcutOverride, as a preset window claims its bank
    // and button keys over the menus' F3 or Ctrl+letter), then the window's action of that key (after what
    // is typed in the popup's focused field has been taken, as leaving the field would), then the window's
    // other keys. Answers whether the window took it.
    static bool routeFromPopup(QWidget* popup, QWidget* window, const QKeyEvent& event);
};
