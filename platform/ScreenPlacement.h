// Where a window goes and how large it opens: a popover beside the rectangle it belongs to, on the side asked
// for or, when that side has no room, the opposite one; every window no larger than its screen's available
// area and wholly on it, at any scale, so that every one of its controls can be reached. The one rule every
// window keeps as it opens (fitEveryWindowAsItOpens). Main thread.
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
    // the widget's, else the primary screen. At a fractional scale it is what a window can take without
    // reaching a pixel past the screen: the screen's size in points is rounded, up as often as down.
    static QRect availableArea(const QRect& globalRect, const QWidget* widget = nullptr);
    // That area for a screen of that size in points at that scale.
    static QRect wholePixelArea(const QRect& area, qreal scale);
    // beside() for a rectangle in the view's coordinates (global ones without a view), on its screen.
    static QRect besideRect(const QWidget* view, const QRect& rect, const QSize& size, Qt::Edge edge);
    // The largest size the window's contents can take on its screen: the available area less its frame
    // (at least a title bar, which a window not yet shown has no frame for; a popup gets none).
    static QSize roomOnScreen(const QWidget* window);
    // A window made to fit wholly in the available area of its screen: no larger than the room there, its
    // least size too (the contents of a window that cannot fit scroll or lay out smaller), and, when it
    // was placed or is shown, moved into the area. For a window about to show, and for a frame set on
    // one (a saved or computed one).
    static void fitOnScreen(QWidget* window);
    // Every window of the application fitted as it opens, whoever opens it: the windows of the Stream
    // Deck library, dialogs and popovers alike.
    static void fitEveryWindowAsItOpens();
};

} // namespace platform
