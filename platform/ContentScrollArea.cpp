#include "ContentScrollArea.h"

#include "DragScroller.h"

namespace platform {

ContentScrollArea::ContentScrollArea(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // The keys stay with the window's controls; the scroll bars alone move the contents.
    setFocusPolicy(Qt::NoFocus);
    // Scrolled contents may hold drop targets out of view (a preset's buttons, the assistant's file zone).
    new DragScroller(this);
}

QSize ContentScrollArea::sizeHint() const {
    const QWidget* contents = widget();
    if (!contents)
        return QScrollArea::sizeHint();
    return contents->sizeHint().expandedTo(minimumSizeHint());
}

QSize ContentScrollArea::minimumSizeHint() const {
    const QWidget* contents = widget();
    if (!contents)
        return QScrollArea::minimumSizeHint();
    const int frame = 2 * frameWidth();
    return contents->minimumSizeHint().expandedTo(contents->minimumSize()) + QSize(frame, frame);
}

} // namespace platform
