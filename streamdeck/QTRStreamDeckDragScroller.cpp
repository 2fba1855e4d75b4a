#include "streamdeck/QTRStreamDeckDragScroller.h"

#include <QCursor>
#include <QScrollArea>
#include <QScrollBar>

QTRStreamDeckDragScroller::QTRStreamDeckDragScroller(QScrollArea* area, QObject* parent)
    : QObject(parent), mArea(area) {
    mTimer.setInterval(stepIntervalMs);
    connect(&mTimer, &QTimer::timeout, this, &QTRStreamDeckDragScroller::step);
}

void QTRStreamDeckDragScroller::dragStarted() {
    // The drag runs its own loop: the timer goes on in it, the pointer read from the display at each step.
    if (mArea)
        mTimer.start();
}

void QTRStreamDeckDragScroller::dragEnded() {
    mTimer.stop();
}

void QTRStreamDeckDragScroller::step() {
    if (!mArea || !mArea->isVisible())
        return;
    QWidget* viewport = mArea->viewport();
    const QPoint pointer = viewport->mapFromGlobal(QCursor::pos());
    const QRect shown = viewport->rect();
    // Only inside the pane, near its own edge: elsewhere (the pages table beside it, where every page drag
    // starts) the pane stays put.
    if (!shown.contains(pointer))
        return;
    // Towards the edge the pointer is near, the faster the nearer it is to it, so that the operator can
    // slow down to stop on a key.
    const auto speed = [](int at, int low, int high) {
        const int intoLow = low + edgeMargin - at;
        const int intoHigh = at - (high - edgeMargin);
        const auto pixels = [](int depth) {
            return qMin(2 * stepPixels, 1 + depth * stepPixels / edgeMargin);
        };
        if (intoLow > 0)
            return -pixels(intoLow);
        if (intoHigh > 0)
            return pixels(intoHigh);
        return 0;
    };
    if (const int dx = speed(pointer.x(), shown.left(), shown.right()))
        mArea->horizontalScrollBar()->setValue(mArea->horizontalScrollBar()->value() + dx);
    if (const int dy = speed(pointer.y(), shown.top(), shown.bottom()))
        mArea->verticalScrollBar()->setValue(mArea->verticalScrollBar()->value() + dy);
}
