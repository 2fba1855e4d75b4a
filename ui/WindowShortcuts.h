// The keyboard shortcuts of a window (its own actions and its menu bar's) as a popup open over it reaches
// them: Qt gives every key to the popup while it is open, so without this Ctrl+S, Ctrl+W or Ctrl+Q would do
// nothing until it closes. Main thread.
#pragma once

class QAction;
class QKeyEvent;
class QWidget;

class WindowShortcuts {
public:
    // The enabled action of the window whose shortcut is the key, or none.
    static QAction* actionForKey(QWidget* window, const QKeyEvent& event);
    // For a key the popup's own controls did not take: triggers the window's action of that key, after
    // what is typed in the popup's focused field has been taken, as leaving the field would. Answers
    // whether there was one.
    static bool triggerFromPopup(QWidget* popup, QWidget* window, const QKeyEvent& event);
};
