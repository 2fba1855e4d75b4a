// Scrolls a scroll area while a drag is held inside it near one of its edges, so that what lies beyond (the
// keys of a page wider than the pane) can take the drop. Runs between the start and the end of a drag that
// the editor's tables or keys begin. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QScrollArea;

class QTRStreamDeckDragScroller : public QObject {
    Q_OBJECT
public:
    explicit QTRStreamDeckDragScroller(QScrollArea* area, QObject* parent = nullptr);

    void dragStarted();
    void dragEnded();
    bool isScrolling() const { return mTimer.isActive(); }

    // How far in from the area's edge a held drag scrolls it, by how much each step at the edge (less
    // further in), and how often.
    static constexpr int edgeMargin = 32;
    static constexpr int stepPixels = 16;
    static constexpr int stepIntervalMs = 20;

private:
    void step();

    QPointer<QScrollArea> mArea;
    QTimer mTimer;
};
