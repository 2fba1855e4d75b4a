#include "ui/ClickableImageView.h"

#include <QApplication>
#include <QContextMenuEvent>

QWidget* ClickableImageView::menuOwner() const {
    QWidget* owner = parentWidget();
    for (int level = 1; owner && level < 3; ++level)
        owner = owner->parentWidget();
    return owner;
}

void ClickableImageView::contextMenuEvent(QContextMenuEvent* event) {
    QWidget* owner = menuOwner();
    if (!owner) {
        event->ignore();
        return;
    }
    QContextMenuEvent forwarded(event->reason(), owner->mapFromGlobal(event->globalPos()), event->globalPos(),
                                event->modifiers());
    QApplication::sendEvent(owner, &forwarded);
    event->accept();
}
