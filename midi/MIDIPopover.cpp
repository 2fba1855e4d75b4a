#include "MIDIPopover.h"

#include "platform/ScreenPlacement.h"
#include "ui/WindowShortcuts.h"

#include <QKeyEvent>

MIDIPopover::MIDIPopover(bool transient, QWidget* parent)
    : QFrame(parent, transient ? Qt::Popup : Qt::ToolTip | Qt::FramelessWindowHint) {
    setFrameShape(QFrame::StyledPanel);
    setAttribute(Qt::WA_ShowWithoutActivating, !transient);
}

QRect MIDIPopover::placement(QWidget* view, const QRect& rect) const {
    return platform::ScreenPlacement::besideRect(view, rect, size(), Qt::TopEdge);
}

void MIDIPopover::showRelativeToRect(QWidget* view, const QRect& rect) {
    mView = view;
    setGeometry(placement(view, rect));
    mClosing = false;
    show();
}

void MIDIPopover::closePopover() {
    mClosing = true;
    hide();
    mClosing = false;
}

void MIDIPopover::keyPressEvent(QKeyEvent* event) {
    // Escape cancels; the window's keys work as if the popover were not open.
    if (event->matches(QKeySequence::Cancel) ||
        !WindowShortcuts::routeFromPopup(this, mView ? mView->window() : nullptr, *event))
        QFrame::keyPressEvent(event);
    else
        event->accept();
}

void MIDIPopover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    if (!mClosing)
        emit closedByUser();
}
