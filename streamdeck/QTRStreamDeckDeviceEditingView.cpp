/*
 * Lays out one child widget per shown key over a keypad picture and keeps the children in step
 * with the page being edited. createButtonViews() rebuilds the children when the page is replaced;
 * updateButtonAtIndex() and updateButtons() refresh existing ones from the page. Positions are
 * computed with y counted from the bottom and then flipped for Qt. The position of a child in
 * mDeviceButtonViews equals its key index, which the update methods rely on.
 */
#include "streamdeck/QTRStreamDeckDeviceEditingView.h"

#include "streamdeck/QTRStreamDeckActionPage.h"
#include "streamdeck/QTRStreamDeckDevice.h"
#include "streamdeck/QTRStreamDeckDeviceButtonView.h"
#include "streamdeck/QTRStreamDeckDeviceEditingViewController.h"

#include <QPainter>

QTRStreamDeckDeviceEditingView::QTRStreamDeckDeviceEditingView(
    QTRStreamDeckDeviceEditingViewController* viewController, QWidget* parent)
    : QWidget(parent), mViewController(viewController) {
    setFixedSize(viewWidth, viewHeight);
    setObjectName(QStringLiteral("deviceEditingView"));
}

// Row 0 is the top row and so gets the largest y. For key 7 in the default layout, column 2 gives
// x = 2 * 58 + 120 = 236 and row 1 gives y = 2 * 58 + 20 = 136.
QPoint QTRStreamDeckDeviceEditingView::buttonOriginAtIndex(int i, int deviceType) {
    switch (deviceType) {
    case QTRStreamDeckDevice::Mini:
        return {(i % 3) * 58 + 174, (2 - i / 3) * 58 + 60};
    case QTRStreamDeckDevice::XL:
    case QTRStreamDeckDevice::Studio:
        return {(i % 8) * 58 + 35, (4 - i / 8) * 58 - 16};
    case QTRStreamDeckDevice::Neo:
        return {(i % 4) * 58 + 140, (3 - i / 4) * 58 + 40};
    default:
        return {(i % 5) * 58 + 120, (3 - i / 5) * 58 + 20};
    }
}

QRect QTRStreamDeckDeviceEditingView::buttonRectAtIndex(int index, int deviceType) {
    const QPoint origin = buttonOriginAtIndex(index, deviceType);
    // Flips the y axis and steps up by the key's height to reach its top edge: an origin y of 136
    // becomes 300 - 136 - 46 = 118.
    return {origin.x(), viewHeight - origin.y() - keySize, keySize, keySize};
}

void QTRStreamDeckDeviceEditingView::createButtonViews() {
    qDeleteAll(mDeviceButtonViews);
    mDeviceButtonViews.clear();
    const auto page = mViewController ? mViewController->editedPage() : nullptr;
    if (page) {
        const auto& actions = page->actions();
        const int keys = QTRStreamDeckDevice::numberOfKeysOnDeviceType(page->deviceType());
        // A page holding more actions than its device has keys is cut to the key count. A count of
        // 0 or less sets no limit.
        const int shown = keys > 0 ? qMin(int(actions.size()), keys) : int(actions.size());
        for (int index = 0; index < shown; ++index) {
            auto* button = new QTRStreamDeckDeviceButtonView(mViewController, unsigned(index), this);
            button->setGeometry(buttonRectAtIndex(index, page->deviceType()));
            button->setAction(actions[index]);
            // Qt keeps a child hidden when it is added to a parent that is already visible, so it
            // has to be shown explicitly.
            button->show();
            mDeviceButtonViews.append(button);
        }
    }
    update();
}

void QTRStreamDeckDeviceEditingView::updateButtonAtIndex(int index, bool display) {
    const auto page = mViewController ? mViewController->editedPage() : nullptr;
    if (!page || index < 0 || index >= mDeviceButtonViews.size())
        return;
    mDeviceButtonViews[index]->setAction(page->actionAtIndex(index));
    // setAction() skips the repaint when the pointer is unchanged, so this forces one for an
    // action whose contents changed.
    if (display)
        mDeviceButtonViews[index]->update();
}

void QTRStreamDeckDeviceEditingView::updateButtons() {
    const auto page = mViewController ? mViewController->editedPage() : nullptr;
    if (!page || mDeviceButtonViews.size() < page->actions().size())
        return;
    for (int index = 0; index < page->actions().size(); ++index)
        updateButtonAtIndex(index, true);
}

void QTRStreamDeckDeviceEditingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QImage picture = QTRStreamDeckDevice::genericDeviceImage();
    if (!picture.isNull())
        painter.drawImage(QRectF(rect()), picture);
    // One picture serves every model, so the key slots are drawn here, each under its key.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(slotColour));
    // Children paint after their parent, so the keys land on top of these slots. With a pitch of
    // 58, keys of 46 and a margin of 3 on both sides, neighbouring slots stay 6 pixels apart.
    for (const auto* button : std::as_const(mDeviceButtonViews))
        painter.drawRoundedRect(
            QRectF(button->geometry()).adjusted(-slotMargin, -slotMargin, slotMargin, slotMargin), 6, 6);
}
