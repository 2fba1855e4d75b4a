/*
 * Draws a device with its current page in small and accepts a whole page dropped on it. The view
 * controller supplies the device, decides whether a page is acceptable and applies it; this view
 * keeps just the highlight and drag state. Key positions are computed with y from the bottom and
 * flipped for Qt. Removal goes through retire(), which puts off the deletion while a drag is over
 * the view, so mDragInside and mRetired have to be kept in step by the drag handlers.
 */
#include "streamdeck/QTRStreamDeckDeviceView.h"

#include "streamdeck/QTRStreamDeckAction.h"
#include "streamdeck/QTRStreamDeckActionPage.h"
#include "streamdeck/QTRStreamDeckDevice.h"
#include "streamdeck/QTRStreamDeckDeviceEditingView.h"
#include "streamdeck/QTRStreamDeckDeviceViewController.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

QTRStreamDeckDeviceView::QTRStreamDeckDeviceView(QTRStreamDeckDeviceViewController* viewController,
                                                 QWidget* parent)
    : QWidget(parent), mViewController(viewController) {
    setFixedSize(viewWidth, viewHeight);
    setAcceptDrops(true);
}

// Row 0 is the top row and has the largest y. For key 7 in the default layout, column 2 gives x =
// 2 * 22.2 + 106.5 = 150.9 and row 1 gives y = 2 * 22.5 + 36.5 = 81.5, measured from the bottom.
QPointF QTRStreamDeckDeviceView::buttonOriginAtIndex(int i, int deviceType) {
    switch (deviceType) {
    case QTRStreamDeckDevice::Mini:
        return {(i % 3) * 22.2 + 129.2, (2 - i / 3) * 22.5 + 48};
    case QTRStreamDeckDevice::XL:
    case QTRStreamDeckDevice::Studio:
        return {(i % 8) * 22.2 + 73, (4 - i / 8) * 22.2 + 26.5};
    case QTRStreamDeckDevice::Neo:
        return {(i % 4) * 22.2 + 118, (3 - i / 4) * 22.5 + 41};
    default:
        return {(i % 5) * 22.2 + 106.5, (3 - i / 5) * 22.5 + 36.5};
    }
}

QRectF QTRStreamDeckDeviceView::buttonRectAtIndex(int index, int deviceType, double viewHeight) {
    const QPointF origin = buttonOriginAtIndex(index, deviceType);
    return {origin.x(), viewHeight - origin.y() - keySize, keySize, keySize};
}

std::shared_ptr<QTRStreamDeckActionPage>
QTRStreamDeckDeviceView::actionPageFromPasteboard(const QMimeData* data) {
    return QTRStreamDeckActionPage::fromMimeData(data);
}

// The result of reading the data goes to the controller unchecked, so canAcceptActionPage() also
// decides about data that holds no page.
bool QTRStreamDeckDeviceView::dragEnteredWithData(const QMimeData* data) {
    const bool accepted =
        mViewController && mViewController->canAcceptActionPage(actionPageFromPasteboard(data));
    mIsSelected = accepted;
    update();
    return accepted;
}

void QTRStreamDeckDeviceView::dragExited() {
    mIsSelected = false;
    update();
}

bool QTRStreamDeckDeviceView::performDropWithData(const QMimeData* data) {
    mIsSelected = false;
    update();
    const auto page = actionPageFromPasteboard(data);
    // Asks again instead of relying on the answer from the drag enter, because the controller may
    // have been dropped by retire() in between.
    if (!mViewController || !mViewController->canAcceptActionPage(page))
        return false;
    mViewController->setActionPage(page, true);
    return true;
}

void QTRStreamDeckDeviceView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(background, QColor::fromRgbF(0.1, 0.1, 0.1));
    const auto device = mViewController ? mViewController->device() : nullptr;
    if (device) {
        const QImage picture = device->deviceImage();
        if (!picture.isNull() && picture.height() > 0) {
            const double pictureHeight = 140;
            // The height is fixed and the width follows the picture's proportions: 280 by 200
            // becomes 196 by 140. The height test above keeps this from dividing by zero.
            const double pictureWidth = picture.width() * pictureHeight / picture.height();
            // The y of the bottom-up layout, turned for a top-down widget.
            const double bottom = (height() - pictureHeight) / 2 + 9;
            // The 9 added to the bottom distance lifts the picture above the centre: in a view 180
            // high, bottom is 29 and the top edge lands at 180 - 29 - 140 = 11 instead of 20.
            const QRectF target((width() - pictureWidth) / 2, height() - bottom - pictureHeight, pictureWidth,
                                pictureHeight);
            painter.drawImage(target, picture);
        }
        // Drawn here rather than in the pictures, so each slot sits exactly under its key and the
        // neighbouring slots stand apart at any scale.
        const int type = device->actionPage() ? device->actionPage()->deviceType() : device->deviceType();
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(QTRStreamDeckDeviceEditingView::slotColour));
        for (int index = 0; index < QTRStreamDeckDevice::numberOfKeysOnDeviceType(type); ++index)
            painter.drawRoundedRect(buttonRectAtIndex(index, type, height())
                                        .adjusted(-slotMargin, -slotMargin, slotMargin, slotMargin),
                                    2, 2);
        painter.restore();
        // The images use the page's own device type, which also chose the slot layout above when
        // there is a page, so both line up even if the device reports another type.
        if (const auto page = device->actionPage()) {
            const auto& actions = page->actions();
            for (int index = 0; index < actions.size(); ++index) {
                if (!actions[index])
                    continue;
                const QImage image = actions[index]->pictureImage(page->deviceType());
                if (!image.isNull())
                    painter.drawImage(QTRStreamDeckAction::pictureImageRect(
                                          image, buttonRectAtIndex(index, page->deviceType(), height())),
                                      image);
            }
        }
    }
    if (mIsSelected) {
        QPainterPath ring;
        // Inset by 2 because the pen is 3 wide and centred on the path: the stroke covers 0.5 to
        // 3.5 pixels from the edge and is not cut off.
        ring.addRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 4, 4);
        painter.strokePath(ring, QPen(palette().color(QPalette::Highlight), 3));
    }
}

// Takes the view out of use for good. Clearing the controller first turns later paints, drops and
// double clicks into no-ops. While a drag is inside, Qt still delivers its events here, so the
// deletion is left to the leave or drop handler.
void QTRStreamDeckDeviceView::retire() {
    mViewController = nullptr;
    mRetired = true;
    mIsSelected = false;
    hide();
    if (!mDragInside)
        deleteLater();
}

void QTRStreamDeckDeviceView::dragEnterEvent(QDragEnterEvent* event) {
    // Only a drag this view took goes on dispatching to it (and tells it when it leaves).
    mDragInside = dragEnteredWithData(event->mimeData());
    if (mDragInside)
        event->acceptProposedAction();
    else
        event->ignore();
}

void QTRStreamDeckDeviceView::dragMoveEvent(QDragMoveEvent* event) {
    if (mIsSelected)
        event->acceptProposedAction();
    else
        event->ignore();
}

// The drag is over, so a view retired during it can now be deleted. deleteLater() waits for the
// event loop, which lets this handler finish first.
void QTRStreamDeckDeviceView::dragLeaveEvent(QDragLeaveEvent*) {
    mDragInside = false;
    dragExited();
    if (mRetired)
        deleteLater();
}

void QTRStreamDeckDeviceView::dropEvent(QDropEvent* event) {
    // Cleared before the drop is handled, so that a retire() called while the page is being set
    // schedules the deletion itself. The second deleteLater() below is then harmless, as Qt
    // deletes the object once.
    mDragInside = false;
    if (performDropWithData(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
    if (mRetired)
        deleteLater();
}

// Does nothing once retire() has cleared the controller.
void QTRStreamDeckDeviceView::mouseDoubleClickEvent(QMouseEvent*) {
    if (mViewController)
        mViewController->doubleClick();
}
