#include "platform/PendingEdits.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QPointer>

#include <vector>

namespace platform {

namespace {

std::function<void()>& committer() {
    static std::function<void()> instance;
    return instance;
}

struct Taker {
    QPointer<QObject> owner;
    std::function<void()> take;
};

std::vector<Taker>& takers() {
    static std::vector<Taker> instance;
    return instance;
}

// Whether the view has a cell's editor open: an index widget (a row's own controls) is none, though the
// view files both alike.
struct EditingState : QAbstractItemView {
    static bool of(const QAbstractItemView* view) {
        return (view->*(&EditingState::state))() == QAbstractItemView::EditingState;
    }
};

// The open cell editor that holds the widget, with its view and cell.
struct CellEditor {
    QAbstractItemView* view = nullptr;
    QWidget* editor = nullptr;
    QModelIndex index;
};

CellEditor cellEditorHolding(QWidget* widget) {
    for (QWidget* editor = widget; editor && !editor->isWindow(); editor = editor->parentWidget()) {
        QWidget* viewport = editor->parentWidget();
        auto* view = viewport ? qobject_cast<QAbstractItemView*>(viewport->parentWidget()) : nullptr;
        if (!view || view->viewport() != viewport || !EditingState::of(view))
            continue;
        for (const QModelIndex& index : {view->currentIndex(), view->indexAt(editor->geometry().center())})
            if (index.isValid() && view->indexWidget(index) == editor)
                return {view, editor, index};
    }
    return {};
}

// Takes what the focused widget holds; answers whether it was a cell editor, which is closed with it.
bool takeFocused(QWidget* focus) {
    if (const CellEditor cell = cellEditorHolding(focus); cell.view) {
        // As the delegate does when its editor loses the focus.
        QAbstractItemDelegate* delegate = cell.view->itemDelegateForIndex(cell.index);
        if (!delegate)
            return false;
        emit delegate->commitData(cell.editor);
        emit delegate->closeEditor(cell.editor, QAbstractItemDelegate::NoHint);
        return true;
    }
    for (QWidget* widget = focus; widget && !widget->isWindow(); widget = widget->parentWidget())
        if (auto* spinBox = qobject_cast<QAbstractSpinBox*>(widget)) {
            spinBox->interpretText();
            break;
        }
    return false;
}

} // namespace

void PendingEdits::commit() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (QWidget* focus = window->focusWidget())
            takeFocused(focus);
    if (committer())
        committer()();
    auto& list = takers();
    std::erase_if(list, [](const Taker& taker) { return !taker.owner; });
    // A taker may add or end editors of its own.
    const std::vector<Taker> now = list;
    for (const Taker& taker : now)
        if (taker.owner)
            taker.take();
}

void PendingEdits::endEditingWithin(QWidget* widget) {
    if (!widget)
        return;
    QWidget* focus = widget->window() ? widget->window()->focusWidget() : nullptr;
    if (!focus || (focus != widget && !widget->isAncestorOf(focus)))
        return;
    // Leaving a field ends its editing; a cell editor is closed by its taking already.
    if (!takeFocused(focus))
        focus->clearFocus();
}

void PendingEdits::setCommitter(std::function<void()> newCommitter) {
    committer() = std::move(newCommitter);
}

void PendingEdits::addTaker(QObject* owner, std::function<void()> take) {
    takers().push_back({owner, std::move(take)});
}

} // namespace platform
