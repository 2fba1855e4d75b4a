#include "MIDIPopover.h"

#include "platform/ScreenPlacement.h"

MIDIPopover::MIDIPopover(bool transient, QWidget* parent)
    : QFrame(parent, transient ? Qt::Popup : Qt::ToolTip | Qt::FramelessWindowHint) {
    setFrameShape(QFrame::StyledPanel);
    setAttribute(Qt::WA_ShowWithoutActivating, !transient);
}

QRect MIDIPopover::placement(QWidget* view, const QRect& rect) const {
    return platform::ScreenPlacement::besideRect(view, rect, size(), Qt::TopEdge);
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
