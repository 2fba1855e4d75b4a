// Runs every drag that starts in one of the program's widgets, and follows those that come from other
// programs (files from a file manager). The drag's own event loop runs timers, hand-overs, later launches,
// device events and quits, which may close the window the drag started in: its QDrag belongs to the
// application, never to that window, and the caller learns whether its source is still there before it
// touches it again. While a drag is held, what lies under a still pointer can move (a scroll): retarget()
// makes the drag look again, so that the drop goes where the pointer is. Main thread only.
#pragma once

#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointer>

class QMimeData;
class QWidget;

namespace platform {

class DragSession : public QObject {
    Q_OBJECT
public:
    struct Result {
        Qt::DropAction action = Qt::IgnoreAction;
        // False when the source widget went during the drag: the caller returns without touching it.
        bool sourceLives = false;
    };

    // Drags the data (which the drag takes) from the source with the given operations; returns once the drag
    // has ended, however it ended.
    static Result exec(QWidget* source, QMimeData* data, Qt::DropActions actions,
                       Qt::DropAction defaultAction, const QPixmap& pixmap = QPixmap(),
                       const QPoint& hotSpot = QPoint());

    // Whether a drag of this process runs now.
    static bool isRunning();
    // Whether a drag, this process's or another program's over one of its widgets, is held now.
    static bool isHeld();
    // The held drag takes what is under the pointer now as if the pointer had moved there.
    static void retarget();

    // Tells of the start and end of every drag held over the program: this process's drags, and another
    // program's as it comes over a widget and leaves it (or is let go).
    static DragSession* instance();

signals:
    void dragStarted();
    void dragEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DragSession() = default;
    bool mWatching = false;
    int mRunning = 0;
    // Another program's drag: the widget it is over, what it carries and offers.
    QPointer<QWidget> mOutsideTarget;
    QPointer<const QMimeData> mOutsideData;
    Qt::DropActions mOutsideActions;
    bool mSendingMove = false;
};

} // namespace platform
