// Where a popover or tool window goes: beside the rectangle it belongs to, on the side asked for or, when
// that side has no room, the opposite one, and always wholly on the screen that shows the rectangle, so
// that every one of its controls can be reached. Main thread.
#pragma once

#include <QRect>

class QWidget;

namespace platform {

class ScreenPlacement {
public:
    // The frame moved into the area; one larger than the area keeps its top left corner in it.
    static QRect keptInside(const QRect& frame, const QRect& area);
    // A frame of that size beside the anchor (both in global coordinates) on the anchor's edge, centred
    // along it, kept inside the area.
    static QRect beside(const QRect& anchor, const QSize& size, Qt::Edge edge, const QRect& area);
    // The available area of the screen that shows the global rectangle: the screen under its centre, else
    // the widget's, else the primary screen.
    static QRect availableArea(const QRect& globalRect, const QWidget* widget = nullptr);
    // beside() for a rectangle in the view's coordinates (global ones without a view), on its screen.
    static QRect besideRect(const QWidget* view, const QRect& rect, const QSize& size, Qt::Edge edge);
    // The largest size the window's contents can take on its screen: the available area less its frame
    // (at least a title bar, which a window not yet shown has no frame for).
    static QSize roomOnScreen(const QWidget* window);
    // A window about to show made to fit wholly in the available area of its screen: no larger than the
    // area (nor smaller than its minimum size) and, when it was placed, moved into it.
    static void fitOnScreen(QWidget* window);
};

} // namespace platform
