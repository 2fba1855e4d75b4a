#include "ui/KeyboardAwareWindow.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {
// A control that takes typed text for itself while it has the focus.
bool isTextEntry(const QWidget* widget) {
    if (const auto* line = qobject_cast<const QLineEdit*>(widget))
        return !line->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(widget))
        return !text->isReadOnly();
    if (const auto* text = qobject_cast<const QPlainTextEdit*>(widget))
        return !text->isReadOnly();
    if (const auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->isEditable();
    return qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}
} // namespace

KeyboardAwareWindow::~KeyboardAwareWindow() {
    if (mDelegateSeesKeysFirst)
        qApp->removeEventFilter(this);
}

void KeyboardAwareWindow::setDelegateSeesKeysFirst(bool first) {
    if (first == mDelegateSeesKeysFirst)
        return;
    mDelegateSeesKeysFirst = first;
    if (first)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool KeyboardAwareWindow::offerToDelegate(QKeyEvent* event) {
    if (!mDelegate)
        return false;
    const QMetaObject* meta = mDelegate->metaObject();
    const int index = meta->indexOfMethod("keyDown(QKeyEvent*)");
    if (index < 0)
        return false;
    const bool accepted = event->isAccepted();
    // The X connection tells a repeat by the press that follows its release at once; when the press
    // comes late the pair looks like a new press, but the two still carry the same time.
    const bool splitRepeat = !event->isAutoRepeat() && event->type() == QEvent::KeyPress &&
                             mReleaseTimestamp != 0 && event->key() == mReleasedKey &&
                             event->timestamp() == mReleaseTimestamp;
    QKeyEvent repeat(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
                     event->nativeVirtualKey(), event->nativeModifiers(), event->text(), true,
                     ushort(event->count()), event->device());
    QKeyEvent* offered = splitRepeat ? &repeat : event;
    offered->accept();
    meta->method(index).invoke(mDelegate, Qt::DirectConnection, Q_ARG(QKeyEvent*, offered));
    if (offered->isAccepted()) {
        event->accept();
        return true;
    }
    // Declined: the control gets the event as it would have come.
    event->setAccepted(accepted);
    return false;
}

void KeyboardAwareWindow::noteRelease(const QKeyEvent* event) {
    mReleasedKey = event->key();
    mReleaseTimestamp = event->timestamp();
}

void KeyboardAwareWindow::keyReleaseEvent(QKeyEvent* event) {
    if (!mDelegateSeesKeysFirst)
        noteRelease(event);
    QWidget::keyReleaseEvent(event);
}

void KeyboardAwareWindow::keyPressEvent(QKeyEvent* event) {
    // Seen first already, on its way in.
    if (!mDelegateSeesKeysFirst && offerToDelegate(event))
        return;
    QWidget::keyPressEvent(event);
}

bool KeyboardAwareWindow::eventFilter(QObject* watched, QEvent* event) {
    // Every control on the way the key takes is asked here: a key that a control ignored comes back for
    // its parent.
    if (event->type() == QEvent::KeyRelease && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this)
        noteRelease(static_cast<QKeyEvent*>(event));
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->window() == this && !isTextEntry(widget) &&
            offerToDelegate(static_cast<QKeyEvent*>(event)))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}
