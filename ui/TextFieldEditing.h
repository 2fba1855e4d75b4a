// The Edit menu's commands on the text field that has the keyboard focus: line edits (also those inside
// spin and combo boxes) and text edits. Says what the field can do and does it. Main thread.
#pragma once

#include <QString>

#include <functional>

class QLineEdit;
class QObject;
class QWidget;

class TextFieldEditing {
public:
    enum class Command { Undo, Redo, Cut, Copy, Paste, Delete, SelectAll };

    // The widget when it is a text field, else none.
    static QWidget* textField(QWidget* widget);
    // Whether the command would change or copy anything in that field now.
    static bool canPerform(const QWidget* field, Command command);
    static void perform(QWidget* field, Command command);
    // Calls back when the field's editing is over (Return, or the focus gone) and the operator has typed in
    // it since its text was last set or taken; not when a menu opens over the field, which keeps the focus:
    // the menu's commands work on the field as it was, selection and all. A save, a close or a quit ends it
    // too when the field holds typed text (platform::PendingEdits). Once the typed text is taken (or
    // refused), the field shows the value it holds, as shown() writes it: "1e2" gives way to "100".
    static void whenEditingFinished(QLineEdit* field, QObject* context, std::function<void()> finished,
                                    std::function<QString()> shown);
    // Ends the editing of such a field now when it holds typed text, as leaving it would: before the
    // field is made to show another item, what was typed goes to the item it was typed for.
    static void takeTypedText(QLineEdit* field);
    // Shows the value of the field's own item unless the operator has typed in it since its text was last
    // set or taken: a refresh or another field's save never takes what is being typed, which the field's
    // edit takes when it ends (and shows the value then).
    static void showValue(QLineEdit* field, const QString& text);
};
