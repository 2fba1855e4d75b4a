#include "DragScroller.h"

#include "DragSession.h"

#include <QAbstractScrollArea>
#include <QCursor>
#include <QGuiApplication>
#include <QScrollBar>

namespace platform {

DragScroller::DragScroller(QAbstractScrollArea* area) : QObject(area), mArea(area) {
    mTimer.setInterval(stepIntervalMs);
    connect(&mTimer, &QTimer::timeout, this, &DragScroller::step);
    // The drag runs its own loop: the timer goes on in it, the pointer read from the display at each step.
    connect(DragSession::instance(), &DragSession::dragStarted, this, &DragScroller::update);
    connect(DragSession::instance(), &DragSession::dragEnded, this, &DragScroller::update);
    update();
}

void DragScroller::update() {
    if (mArea && DragSession::isHeld())
        mTimer.start();
    else
        mTimer.stop();
}

QAbstractScrollArea* DragScroller::innermostUnder(const QWidget* window, const QPoint& global) {
    // Within the window: the drag's picture under the pointer is a window of its own.
    QWidget* under = window->childAt(window->mapFromGlobal(global));
    for (QWidget* widget = under; widget; widget = widget->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(widget);
            area && area->findChild<DragScroller*>(QString(), Qt::FindDirectChildrenOnly))
            return area;
    return nullptr;
}

void DragScroller::step() {
    if (!mArea || !mArea->isVisible()) {
        return;
    }
    QWidget* viewport = mArea->viewport();
    // One look at the pointer per step: each is a round trip to the display.
    const QPoint global = QCursor::pos();
    const QPoint pointer = viewport->mapFromGlobal(global);
    const QRect shown = viewport->rect();
    // Only inside the area, near its own edge: elsewhere (the table beside it, where the drag started) the
    // area stays put.
    if (!shown.contains(pointer))
        return;
    // Scroll areas inside one another (a playlist's table in its window's scrolled contents): the innermost
    // one under the pointer scrolls, so that what the drag is over stays under it.
    if (innermostUnder(mArea->window(), global) != mArea)
        return;
    // Towards the edge the pointer is near, the faster the nearer it is to it, so that the operator can slow
    // down to stop on a row or a key. A short area (one row at twice the size) keeps a middle that scrolls
    // neither way.
    const auto speed = [](int at, int low, int high) {
        const int margin = qMax(1, qMin(edgeMargin, (high - low + 1) / 3));
        const int intoLow = low + margin - at;
        const int intoHigh = at - (high - margin);
        const auto pixels = [margin](int depth) {
            return qMin(2 * stepPixels, 1 + depth * stepPixels / margin);
        };
        if (intoLow > 0)
            return -pixels(intoLow);
        if (intoHigh > 0)
            return pixels(intoHigh);
        return 0;
    };
    bool moved = false;
    for (const auto& [bar, delta] :
         {std::pair{mArea->horizontalScrollBar(), speed(pointer.x(), shown.left(), shown.right())},
          std::pair{mArea->verticalScrollBar(), speed(pointer.y(), shown.top(), shown.bottom())}}) {
        if (!delta || !bar)
            continue;
        const int before = bar->value();
        bar->setValue(before + delta);
        moved = moved || bar->value() != before;
    }
    if (!moved)
        return;
    // What is under the still pointer has changed: the drop is to go there, and its place to show there.
    DragSession::retarget();
}

} // namespace platform
