/*
 * Runs edit commands on line and text edits, and hands typed text to its owner when a line edit's
 * editing ends. For commands, perform asks canPerform first and then calls the widget's own
 * operation. For typed text, whenEditingFinished attaches an EditingEnd to the field, and its
 * take() is reached from the field's own signal, from takeTypedText, or from the committer
 * registered with platform::PendingEdits. These paths share the line edit's modified flag, which
 * tells typed text from text that was set, so the same typing is not handed over twice.
 */
#include "ui/TextFieldEditing.h"

#include "platform/PendingEdits.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextDocument>
#include <QTextEdit>

namespace {

// Rides on a field that calls back when its editing ends, so that a save or a close can end it first.
class EditingEnd : public QObject {
public:
    // The field is the parent, so this object is deleted with it and the plain pointer mField
    // needs no guard of its own. The context can go earlier, hence its QPointer.
    EditingEnd(QLineEdit* field, QObject* context, std::function<void()> finished,
               std::function<QString()> shown)
        : QObject(field), mField(field), mContext(context), mFinished(std::move(finished)),
          mShown(std::move(shown)) {
        // of() finds the object by this name, so the two strings must stay the same.
        setObjectName(QStringLiteral("editingEnd"));
    }

    static EditingEnd* of(QWidget* widget) {
        auto* field = qobject_cast<QLineEdit*>(widget);
        if (!field)
            return nullptr;
        // The class has no Q_OBJECT macro, so qobject_cast cannot be used here. A field without an
        // EditingEnd gives null.
        return dynamic_cast<EditingEnd*>(
            field->findChild<QObject*>(QStringLiteral("editingEnd"), Qt::FindDirectChildrenOnly));
    }
    // Only what the operator typed is taken, once: a field whose text was only set (shown for another
    // item as a popup opens on it, or taken already by a save) brings nothing when its editing ends.
    void take() {
        if (!mField->isModified())
            return;
        // Cleared before the callback runs: if the callback leads back here, for example through a
        // save, the second call finds nothing to take.
        mField->setModified(false);
        finish();
    }

private:
    void finish() {
        if (!mContext)
            return;
        // The callback may destroy the context, so it is checked again before mShown, which may
        // depend on it, is called.
        mFinished();
        if (mContext)
            mField->setText(mShown());
    }
    QLineEdit* mField;
    QPointer<QObject> mContext;
    std::function<void()> mFinished;
    std::function<QString()> mShown;
};

// Each window remembers its own focus widget, so a field left half edited in a background window
// is reached as well as the one in the active window.
void takeTypedTextOfFocusedFields() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (EditingEnd* end = EditingEnd::of(window->focusWidget()))
            end->take();
}

// QTextEdit and QPlainTextEdit share these calls but no base class that has them.
template <typename Edit>
bool canPerformOnTextEdit(const Edit& edit, TextFieldEditing::Command command) {
    const bool selection = edit.textCursor().hasSelection();
    switch (command) {
    case TextFieldEditing::Command::Undo:
        return !edit.isReadOnly() && edit.document()->isUndoAvailable();
    case TextFieldEditing::Command::Redo:
        return !edit.isReadOnly() && edit.document()->isRedoAvailable();
    case TextFieldEditing::Command::Cut:
    case TextFieldEditing::Command::Delete:
        return selection && !edit.isReadOnly();
    case TextFieldEditing::Command::Copy:
        return selection;
    case TextFieldEditing::Command::Paste:
        return !edit.isReadOnly() && edit.canPaste();
    case TextFieldEditing::Command::SelectAll:
        return !edit.document()->isEmpty();
    }
    return false;
}

// Makes no checks of its own; perform has already asked canPerform.
template <typename Edit>
void performOnTextEdit(Edit& edit, TextFieldEditing::Command command) {
    switch (command) {
    case TextFieldEditing::Command::Undo:
        edit.undo();
        break;
    case TextFieldEditing::Command::Redo:
        edit.redo();
        break;
    case TextFieldEditing::Command::Cut:
        edit.cut();
        break;
    case TextFieldEditing::Command::Copy:
        edit.copy();
        break;
    case TextFieldEditing::Command::Paste:
        edit.paste();
        break;
    case TextFieldEditing::Command::Delete: {
        // textCursor() returns a copy. Removing through it edits the document, but the widget's
        // own cursor is set by handing the copy back.
        QTextCursor cursor = edit.textCursor();
        cursor.removeSelectedText();
        edit.setTextCursor(cursor);
        break;
    }
    case TextFieldEditing::Command::SelectAll:
        edit.selectAll();
        break;
    }
}

} // namespace

QWidget* TextFieldEditing::textField(QWidget* widget) {
    if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QTextEdit*>(widget) ||
        qobject_cast<QPlainTextEdit*>(widget))
        return widget;
    return nullptr;
}

bool TextFieldEditing::canPerform(const QWidget* field, Command command) {
    if (const auto* line = qobject_cast<const QLineEdit*>(field)) {
        // A password field never gives its text away.
        const bool selection = line->hasSelectedText() && line->echoMode() == QLineEdit::Normal;
        switch (command) {
        case Command::Undo:
            return !line->isReadOnly() && line->isUndoAvailable();
        case Command::Redo:
            return !line->isReadOnly() && line->isRedoAvailable();
        case Command::Cut:
            return selection && !line->isReadOnly();
        case Command::Copy:
            return selection;
        case Command::Delete:
            // Asks for the plain selection, not the one limited to normal echo: deleting reveals
            // nothing, so a password field allows it while Cut and Copy stay off.
            return line->hasSelectedText() && !line->isReadOnly();
        case Command::Paste: {
            const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
            return !line->isReadOnly() && clipboard && clipboard->hasText();
        }
        case Command::SelectAll:
            return !line->text().isEmpty();
        }
        return false;
    }
    if (const auto* text = qobject_cast<const QTextEdit*>(field))
        return canPerformOnTextEdit(*text, command);
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(field))
        return canPerformOnTextEdit(*plain, command);
    // A null field or another kind of widget ends here, which also makes perform do nothing for
    // it.
    return false;
}

void TextFieldEditing::perform(QWidget* field, Command command) {
    // Checked again at the moment of use, because the selection or clipboard may have changed
    // since a caller last asked.
    if (!canPerform(field, command))
        return;
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        switch (command) {
        case Command::Undo:
            line->undo();
            break;
        case Command::Redo:
            line->redo();
            break;
        case Command::Cut:
            line->cut();
            break;
        case Command::Copy:
            line->copy();
            break;
        case Command::Paste:
            line->paste();
            break;
        case Command::Delete:
            // With no selection del() would remove the character after the cursor; canPerform has
            // made sure that there is one.
            line->del();
            break;
        case Command::SelectAll:
            line->selectAll();
            break;
        }
    } else if (auto* text = qobject_cast<QTextEdit*>(field)) {
        performOnTextEdit(*text, command);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) {
        performOnTextEdit(*plain, command);
    }
}

void TextFieldEditing::takeTypedText(QLineEdit* field) {
    if (EditingEnd* end = EditingEnd::of(field))
        end->take();
}

void TextFieldEditing::showValue(QLineEdit* field, const QString& text) {
    // Equal text is not set again, because setText moves the cursor to the end and drops the
    // selection and the undo history.
    if (field && !field->isModified() && field->text() != text)
        field->setText(text);
}

void TextFieldEditing::whenEditingFinished(QLineEdit* field, QObject* context, std::function<void()> finished,
                                           std::function<QString()> shown) {
    // A static initialiser runs once, so the committer is registered with the first field set up
    // and later calls skip it.
    static const bool committerSet = [] {
        platform::PendingEdits::setCommitter(&takeTypedTextOfFocusedFields);
        return true;
    }();
    (void)committerSet;
    auto* end = new EditingEnd(field, context, std::move(finished), std::move(shown));
    // With context as the receiver, the connection ends when the context is destroyed; it also
    // ends with the field, so the captured pointers are not used after that.
    QObject::connect(field, &QLineEdit::editingFinished, context, [field, end] {
        // A menu opening over the field leaves it alone; Return inside a popup's own field ends its editing.
        QWidget* popup = QApplication::activePopupWidget();
        // Returning here leaves the modified flag set, so the typed text is still taken when the
        // editing ends later.
        if (popup && popup != field->window() && field->hasFocus())
            return;
        end->take();
    });
}
