#include "ScreenPlacement.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <cmath>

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

// A window of the program's own that opens: the windows Qt places itself (menus, a combo box's list, a
// completer, tool tips) are left to it.
bool isFittedWindow(const QWidget* widget) {
    if (!widget->isWindow() || qobject_cast<const QMenu*>(widget))
        return false;
    switch (widget->windowType()) {
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop:
        return false;
    default:
        break;
    }
    return !widget->inherits("QComboBoxPrivateContainer") && !widget->inherits("QCalendarPopup") &&
           !widget->inherits("QAbstractItemView") && !widget->inherits("QRubberBand");
}

// Whether the window manager puts a title bar on the window.
bool hasTitleBar(const QWidget* window) {
    const Qt::WindowType type = window->windowType();
    return type != Qt::Popup && !window->windowFlags().testFlag(Qt::FramelessWindowHint);
}

class WindowsOpenOnScreen : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* window = static_cast<QWidget*>(watched);
            if (isFittedWindow(window)) {
                // What the window holds by now (a menu bar given as it shows) counts.
                if (QLayout* layout = window->layout())
                    layout->activate();
                ScreenPlacement::fitOnScreen(window);
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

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
    return screen ? wholePixelArea(screen->availableGeometry(), screen->devicePixelRatio()) : QRect();
}

QRect ScreenPlacement::wholePixelArea(const QRect& area, qreal scale) {
    // At a whole scale every point is whole pixels.
    if (scale <= 0 || std::abs(scale - std::round(scale)) < 1e-6)
        return area;
    const auto fitting = [scale](int points) {
        // The fewest pixels a side this long in points can have; a window's position and its size are each
        // rounded to pixels, which can add a pixel to where its far edge lands.
        const double pixels = std::ceil((points - 0.5) * scale);
        return qMax(0, int(std::floor((pixels - 1) / scale)));
    };
    return {area.topLeft(), QSize(fitting(area.width()), fitting(area.height()))};
}

QRect ScreenPlacement::besideRect(const QWidget* view, const QRect& rect, const QSize& size, Qt::Edge edge) {
    const QRect global = view ? QRect(view->mapToGlobal(rect.topLeft()), rect.size()) : rect;
    return beside(global, size, edge, availableArea(global, view));
}

QSize ScreenPlacement::roomOnScreen(const QWidget* window) {
    const QRect area = availableArea(window->frameGeometry(), window);
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    // Room for the title bar that the window manager adds once it shows.
    const QSize titleBar(0, hasTitleBar(window) ? kTitleBarRoom : 0);
    return (area.size() - frame.expandedTo(titleBar)).expandedTo(QSize(0, 0));
}

void ScreenPlacement::fitOnScreen(QWidget* window) {
    if (!window)
        return;
    const QRect area = availableArea(window->frameGeometry(), window);
    if (area.isEmpty())
        return;
    const QSize room = roomOnScreen(window);
    QSize wanted = window->size();
    // A least size past the room would hold the window past the screen's edge.
    QSize least = window->minimumSize();
    if (least.width() > room.width() || least.height() > room.height()) {
        // A window that scrolls its contents keeps room beside them for the scroll bar it shows now.
        if (qobject_cast<QAbstractScrollArea*>(window)) {
            const int bar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, window);
            const QSize beside(least.height() > room.height() ? bar : 0,
                               least.width() > room.width() ? bar : 0);
            least += beside;
            wanted += beside;
            window->setMaximumSize(
                (window->maximumSize() + beside).boundedTo(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)));
        }
        window->setMinimumSize(least.boundedTo(room));
    }
    const QSize size = wanted.boundedTo(room).expandedTo(window->minimumSize());
    if (size != window->size())
        window->resize(size);
    if (window->isVisible()) {
        // Moved by its frame, which the window manager has drawn by now.
        const QSize frame = window->frameGeometry().size() - window->geometry().size();
        const QRect kept = keptInside(QRect(window->frameGeometry().topLeft(), size + frame), area);
        if (kept.topLeft() != window->frameGeometry().topLeft())
            window->move(kept.topLeft());
        return;
    }
    // An unplaced window is put by the window manager, which keeps it on the screen.
    if (window->testAttribute(Qt::WA_Moved))
        window->move(
            keptInside(QRect(window->pos(), size), area.adjusted(0, area.height() - room.height(), 0, 0))
                .topLeft());
}

void ScreenPlacement::fitEveryWindowAsItOpens() {
    static QPointer<WindowsOpenOnScreen> installed;
    if (installed || !qApp)
        return;
    installed = new WindowsOpenOnScreen(qApp);
    qApp->installEventFilter(installed);
}

} // namespace platform
