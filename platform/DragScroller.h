// Scrolls a scroll area while a drag is held inside it near one of its edges, faster the nearer the edge, so
// that what lies beyond (the end of a long playlist, the keys of a page wider than the pane) can take the
// drop where the pointer is. It runs while a drag is held over the program (its own, or another program's);
// every view that takes drops in a scroll area has one. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QAbstractScrollArea;
class QPoint;
class QWidget;

namespace platform {

class DragScroller : public QObject {
    Q_OBJECT
public:
    // Owned by the area.
    explicit DragScroller(QAbstractScrollArea* area);

    bool isScrolling() const { return mTimer.isActive(); }

    // How far in from the area's edge a held drag scrolls it, by how much each step at the edge (less
    // further in), and how often.
    static constexpr int edgeMargin = 32;
    static constexpr int stepPixels = 16;
    static constexpr int stepIntervalMs = 20;

private:
    // The innermost scroll area with a drag scroller under the global point in the window, or none.
    static QAbstractScrollArea* innermostUnder(const QWidget* window, const QPoint& global);
    void update();
    void step();

    QPointer<QAbstractScrollArea> mArea;
    QTimer mTimer;
};

} // namespace platform
