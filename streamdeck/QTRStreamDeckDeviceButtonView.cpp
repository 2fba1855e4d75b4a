/*
 * Paints one key and turns mouse and drag events into calls on the view controller, without
 * changing the page itself. The drag event handlers delegate to plain methods that take the mime
 * data or the resulting operation. A drop passes the action, this key's index and the origin index
 * found in the data to the controller, which edits the page and has the new action come back
 * through setAction(). mIsSelected holds the verdict of the drag enter for the moves that follow
 * and also switches on the highlight ring.
 */
#include "streamdeck/QTRStreamDeckDeviceButtonView.h"

#include "platform/DragSession.h"
#include "platform/PropertyList.h"
#include "streamdeck/QTRStreamDeckAction.h"
#include "streamdeck/QTRStreamDeckActionPage.h"
#include "streamdeck/QTRStreamDeckDeviceEditingViewController.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

const QString QTRStreamDeckDeviceButtonView::originButtonIndexPasteboardType =
    QStringLiteral("com.quintarmedia.StreamDeck.originButtonIndex");

namespace {
const QString kOriginButtonIndex = QStringLiteral("originButtonIndex");
}

QString QTRStreamDeckDeviceButtonView::originButtonIndexMimeType() {
    return QStringLiteral("application/x-") + originButtonIndexPasteboardType;
}

QTRStreamDeckDeviceButtonView::QTRStreamDeckDeviceButtonView(
    QTRStreamDeckDeviceEditingViewController* viewController, unsigned index, QWidget* parent)
    : QWidget(parent), mViewController(viewController), mIndex(index) {
    setAcceptDrops(true);
}

// Compares pointers, not contents: setting the same object again does not repaint, so after a
// change inside the action the caller has to call update() itself.
void QTRStreamDeckDeviceButtonView::setAction(const std::shared_ptr<QTRStreamDeckAction>& action) {
    if (action == mAction)
        return;
    mAction = action;
    update();
}

std::shared_ptr<QTRStreamDeckAction>
QTRStreamDeckDeviceButtonView::actionFromPasteboard(const QMimeData* data) {
    return QTRStreamDeckAction::fromMimeData(data);
}

// Gives nullopt when the drag did not start on a key or its index cannot be read. Key 0 is a valid
// origin, so absence needs the optional. There is no upper bound here; the controller compares the
// index with its key count.
std::optional<unsigned>
QTRStreamDeckDeviceButtonView::originButtonIndexFromPasteboard(const QMimeData* data) {
    if (!data || !data->hasFormat(originButtonIndexMimeType()))
        return std::nullopt;
    const QVariantMap origin = platform::PropertyList::read(data->data(originButtonIndexMimeType())).toMap();
    bool ok = false;
    const qlonglong index = origin.value(kOriginButtonIndex).toLongLong(&ok);
    // Unreadable data ends here too: it yields an empty map, the lookup an invalid variant, and
    // the conversion sets ok to false.
    if (!ok || index < 0)
        return std::nullopt;
    return unsigned(index);
}

// The result has no parent, so ownership passes to the caller. The index is written even when the
// key has no action.
QMimeData* QTRStreamDeckDeviceButtonView::draggedData() const {
    auto* data = new QMimeData;
    if (mAction)
        mAction->writeToMimeData(data);
    data->setData(originButtonIndexMimeType(),
                  platform::PropertyList::write(QVariantMap{{kOriginButtonIndex, qint64(mIndex)}},
                                                platform::PropertyList::Format::XML));
    return data;
}

bool QTRStreamDeckDeviceButtonView::dragEnteredWithData(const QMimeData* data) {
    mIsSelected = actionFromPasteboard(data) != nullptr;
    update();
    return mIsSelected;
}

void QTRStreamDeckDeviceButtonView::dragExited() {
    mIsSelected = false;
    update();
}

// Returns true even for a drop on the key the drag came from: the controller ignores that case,
// and accepting it keeps it apart from a drag that nobody took.
bool QTRStreamDeckDeviceButtonView::performDropWithData(const QMimeData* data,
                                                        Qt::DropActions allowedActions) {
    const auto action = actionFromPasteboard(data);
    const auto origin = originButtonIndexFromPasteboard(data);
    mIsSelected = false;
    update();
    if (!action || !mViewController)
        return false;
    // The drop counts as a copy when the source does not offer a move. Drags from a key offer
    // MoveAction alone, so between keys this is false and the origin gets cleared.
    const bool copy = !(allowedActions & Qt::MoveAction);
    mViewController->buttonAtIndexDidReceiveAction(mIndex, action, origin, copy);
    return true;
}

// Acts just on IgnoreAction. After a move to another key, the drop has already had the controller
// clear the origin.
void QTRStreamDeckDeviceButtonView::draggingSessionEndedWithOperation(Qt::DropAction operation) {
    if (operation == Qt::IgnoreAction && mViewController)
        mViewController->buttonHasBeenRemovedAtIndex(mIndex);
}

void QTRStreamDeckDeviceButtonView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(shape, Qt::black);
    // Without a page to name the device type, the picture is requested for type 1.
    const auto page = mViewController ? mViewController->editedPage() : nullptr;
    if (mAction) {
        const QImage image = mAction->pictureImage(page ? page->deviceType() : 1);
        if (!image.isNull()) {
            painter.save();
            painter.setClipPath(shape);
            painter.drawImage(QTRStreamDeckAction::pictureImageRect(image, QRectF(rect())), image);
            painter.restore();
        }
    }
    if (mIsSelected) {
        QPainterPath ring;
        ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        painter.strokePath(ring, QPen(palette().color(QPalette::Highlight), 3));
    }
}

void QTRStreamDeckDeviceButtonView::mousePressEvent(QMouseEvent* event) {
    mPressPosition = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void QTRStreamDeckDeviceButtonView::mouseMoveEvent(QMouseEvent* event) {
    // The distance is the sum of both axes: with a start distance of 10, moving by (6, 3) gives 9
    // and does nothing, while (6, 4) starts the drag.
    if (!(event->buttons() & Qt::LeftButton) || !mAction ||
        (event->position().toPoint() - mPressPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    const QImage image = mAction->enabledImage();
    const QPixmap pixmap =
        image.isNull()
            ? QPixmap()
            : QPixmap::fromImage(image.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // The drag runs its own loop, in which the editor may go (an unplug, a quit): a key whose window went
    // meanwhile clears nothing.
    const auto ended = platform::DragSession::exec(this, draggedData(), Qt::MoveAction, Qt::MoveAction,
                                                   pixmap, mPressPosition);
    // sourceLives has to be tested first, because isVisible() already reads this object.
    if (ended.sourceLives && isVisible())
        draggingSessionEndedWithOperation(ended.action);
}

void QTRStreamDeckDeviceButtonView::dragEnterEvent(QDragEnterEvent* event) {
    if (dragEnteredWithData(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void QTRStreamDeckDeviceButtonView::dragMoveEvent(QDragMoveEvent* event) {
    // Reuses the verdict of the drag enter, so the mime data is not parsed again on each mouse
    // move.
    if (mIsSelected)
        event->acceptProposedAction();
    else
        event->ignore();
}

void QTRStreamDeckDeviceButtonView::dragLeaveEvent(QDragLeaveEvent*) {
    dragExited();
}

void QTRStreamDeckDeviceButtonView::dropEvent(QDropEvent* event) {
    if (performDropWithData(event->mimeData(), event->possibleActions()))
        event->acceptProposedAction();
    else
        event->ignore();
}
