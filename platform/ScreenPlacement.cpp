#include "ScreenPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace platform {

namespace {

constexpr int kTitleBarRoom = 32;

QRect frameOnEdge(const QRect& anchor, const QSize& size, Qt::Edge edge) {
    const QPoint center = anchor.center();
    switch (edge) {
    case Qt::LeftEdge:
        return {QPoint(anchor.left() - size.width(), center.y() - size.height() / 2), size};
    case Qt::RightEdge:
        return {QPoint(anchor.left() + anchor.width(), center.y() - size.height() / 2), size};
    case Qt::TopEdge:
        return {QPoint(center.x() - size.width() / 2, anchor.top() - size.height()), size};
    case Qt::BottomEdge:
        break;
    }
    return {QPoint(center.x() - size.width() / 2, anchor.top() + anchor.height()), size};
}

Qt::Edge opposite(Qt::Edge edge) {
    switch (edge) {
    case Qt::LeftEdge:
        return Qt::RightEdge;
    case Qt::RightEdge:
        return Qt::LeftEdge;
    case Qt::TopEdge:
        return Qt::BottomEdge;
    case Qt::BottomEdge:
        break;
    }
    return Qt::TopEdge;
}

// How far the frame sticks out of the area across the edge's direction.
int overflow(const QRect& frame, const QRect& area, Qt::Edge edge) {
    if (edge == Qt::LeftEdge || edge == Qt::RightEdge)
        return qMax(0, area.left() - frame.left()) + qMax(0, frame.right() - area.right());
    return qMax(0, area.top() - frame.top()) + qMax(0, frame.bottom() - area.bottom());
}

} // namespace

QRect ScreenPlacement::keptInside(const QRect& frame, const QRect& area) {
    if (area.isEmpty())
        return frame;
    QRect kept = frame;
    kept.moveLeft(qMax(area.left(), qMin(frame.left(), area.left() + area.width() - frame.width())));
    kept.moveTop(qMax(area.top(), qMin(frame.top(), area.top() + area.height() - frame.height())));
    return kept;
}

QRect ScreenPlacement::beside(const QRect& anchor, const QSize& size, Qt::Edge edge, const QRect& area) {
    QRect frame = frameOnEdge(anchor, size, edge);
    if (!area.isEmpty() && overflow(frame, area, edge) > 0) {
        const QRect other = frameOnEdge(anchor, size, opposite(edge));
        if (overflow(other, area, edge) < overflow(frame, area, edge))
            frame = other;
    }
    return keptInside(frame, area);
}

QRect ScreenPlacement::availableArea(const QRect& globalRect, const QWidget* widget) {
    const QScreen* screen = QGuiApplication::screenAt(globalRect.center());
    if (!screen && widget)
        screen = widget->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QRect ScreenPlacement::besideRect(const QWidget* view, const QRect& rect, const QSize& size, Qt::Edge edge) {
    const QRect global = view ? QRect(view->mapToGlobal(rect.topLeft()), rect.size()) : rect;
    return beside(global, size, edge, availableArea(global, view));
}

QSize ScreenPlacement::roomOnScreen(const QWidget* window) {
    const QRect area = availableArea(window->frameGeometry(), window);
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    return area.size() - frame.expandedTo(QSize(0, kTitleBarRoom));
}

void ScreenPlacement::fitOnScreen(QWidget* window) {
    if (!window)
        return;
    const QRect area = availableArea(window->geometry(), window);
    if (area.isEmpty())
        return;
    // Room for the title bar that the window manager adds once it shows.
    const QRect room = area.adjusted(0, kTitleBarRoom, 0, 0);
    const QSize size = window->size().boundedTo(room.size()).expandedTo(window->minimumSize());
    if (size != window->size())
        window->resize(size);
    // An unplaced window is put by the window manager, which keeps it on the screen.
    if (window->testAttribute(Qt::WA_Moved))
        window->move(keptInside(QRect(window->pos(), size), room).topLeft());
}

} // namespace platform
