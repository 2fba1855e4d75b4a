#include "MIDIPopover.h"

#include <QGuiApplication>
#include <QScreen>

MIDIPopover::MIDIPopover(bool transient, QWidget* parent)
    : QFrame(parent, transient ? Qt::Popup : Qt::ToolTip | Qt::FramelessWindowHint) {
    setFrameShape(QFrame::StyledPanel);
    setAttribute(Qt::WA_ShowWithoutActivating, !transient);
}

QRect MIDIPopover::placement(QWidget* view, const QRect& rect) const {
    const QRect global = view ? QRect(view->mapToGlobal(rect.topLeft()), rect.size()) : rect;
    const QSize size = this->size();
    QRect frame(QPoint(global.center().x() - size.width() / 2, global.top() - size.height()), size);
    const QScreen* screen = view && view->screen() ? view->screen() : QGuiApplication::primaryScreen();
    if (screen && frame.top() < screen->availableGeometry().top())
        frame.moveTop(global.bottom() + 1);
    return frame;
}

void MIDIPopover::showRelativeToRect(QWidget* view, const QRect& rect) {
    setGeometry(placement(view, rect));
    mClosing = false;
    show();
}

void MIDIPopover::closePopover() {
    mClosing = true;
    hide();
    mClosing = false;
}

void MIDIPopover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    if (!mClosing)
        emit closedByUser();
}
