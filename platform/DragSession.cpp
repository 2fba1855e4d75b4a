#include "DragSession.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDrag>
#include <QDragMoveEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace platform {

DragSession* DragSession::instance() {
    static DragSession* session = new DragSession;
    // Before every widget's own handling, which may take the drag's events for itself.
    if (!session->mWatching && qApp) {
        qApp->installEventFilter(session);
        session->mWatching = true;
    }
    return session;
}

bool DragSession::isRunning() {
    return instance()->mRunning > 0;
}

bool DragSession::isHeld() {
    return isRunning() || instance()->mOutsideTarget;
}

bool DragSession::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::DragLeave &&
         type != QEvent::Drop) ||
        mSendingMove || mRunning > 0 || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (type == QEvent::DragEnter || type == QEvent::DragMove) {
        const auto* drag = static_cast<QDragMoveEvent*>(event);
        const bool entered = !mOutsideTarget;
        mOutsideTarget = widget;
        mOutsideData = drag->mimeData();
        mOutsideActions = drag->possibleActions();
        if (entered)
            emit dragStarted();
    } else if (widget == mOutsideTarget) {
        mOutsideTarget = nullptr;
        mOutsideData = nullptr;
        emit dragEnded();
    }
    return false;
}

DragSession::Result DragSession::exec(QWidget* source, QMimeData* data, Qt::DropActions actions,
                                      Qt::DropAction defaultAction, const QPixmap& pixmap,
                                      const QPoint& hotSpot) {
    Result result;
    if (!source || !data || !qApp) {
        delete data;
        result.sourceLives = source != nullptr;
        return result;
    }
    // The source stays the drag's source (views tell a drop on themselves by it), but the QDrag is the
    // application's: one deleted inside its own loop (its window closed by a hand-over) kills the program.
    // Qt deletes it later, once its loop has ended.
    auto* drag = new QDrag(source);
    drag->setParent(qApp);
    drag->setMimeData(data);
    if (!pixmap.isNull()) {
        drag->setPixmap(pixmap);
        drag->setHotSpot(hotSpot);
    }
    const QPointer<QWidget> watched(source);
    DragSession* session = instance();
    ++session->mRunning;
    emit session->dragStarted();
    result.action = drag->exec(actions, defaultAction);
    --session->mRunning;
    emit session->dragEnded();
    result.sourceLives = !watched.isNull();
    return result;
}

void DragSession::retarget() {
    DragSession* session = instance();
    if (!qApp)
        return;
    if (session->mRunning == 0) {
        // Another program's drag tells where it is only as it moves: its target is shown the still pointer
        // again, so that what it shows follows what has moved under it.
        QWidget* target = session->mOutsideTarget;
        if (!target || !session->mOutsideData)
            return;
        QDragMoveEvent again(target->mapFromGlobal(QCursor::pos()), session->mOutsideActions,
                             session->mOutsideData.data(), QGuiApplication::mouseButtons(),
                             QGuiApplication::queryKeyboardModifiers());
        session->mSendingMove = true;
        QCoreApplication::sendEvent(target, &again);
        session->mSendingMove = false;
        return;
    }
    // Qt's drag takes the pointer's moves from the application's events and skips a move to the point it
    // last answered: one a pixel off first, then the pointer's own, so that the second is looked at too.
    const QPoint pointer = QCursor::pos();
    const Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
    const Qt::KeyboardModifiers modifiers = QGuiApplication::queryKeyboardModifiers();
    for (const QPoint& at : {pointer + QPoint(0, 1), pointer}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(at), QPointF(at), Qt::NoButton, buttons,
                         modifiers);
        QCoreApplication::sendEvent(qApp, &move);
    }
}

} // namespace platform
