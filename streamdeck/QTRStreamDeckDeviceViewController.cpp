#include "streamdeck/QTRStreamDeckDeviceViewController.h"

#include "streamdeck/QTRStreamDeckActionPage.h"
#include "streamdeck/QTRStreamDeckController.h"
#include "streamdeck/QTRStreamDeckDevice.h"
#include "streamdeck/QTRStreamDeckDeviceView.h"
#include "streamdeck/QTRStreamDeckNotifications.h"
#include "streamdeck/QTRStreamDeckPageList.h"
#include "streamdeck/QTRStreamDeckUndoCommand.h"
#include "streamdeck/QTRStreamDeckWindowController.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QUndoStack>

#include <utility>

QTRStreamDeckDeviceViewController::QTRStreamDeckDeviceViewController(
    const std::shared_ptr<QTRStreamDeckDevice>& device, QTRStreamDeckWindowController* windowController,
    QObject* parent)
    : QObject(parent), mDevice(device), mWindowController(windowController),
      mView(new QTRStreamDeckDeviceView(this)) {
    // Below the model's picture, in the strip the picture leaves free.
    auto* flags = new QWidget(mView);
    flags->setObjectName(QStringLiteral("deviceFlags"));
    auto* row = new QHBoxLayout(flags);
    row->setContentsMargins(10, 0, 10, 0);
    mUseDevice = new QCheckBox(tr("Use this keypad"), flags);
    mUseDevice->setObjectName(QStringLiteral("useDeviceCheckBox"));
    mHoldOnToDevice = new QCheckBox(tr("Keep in background"), flags);
    mHoldOnToDevice->setObjectName(QStringLiteral("holdOnToDeviceCheckBox"));
    mHoldOnToDevice->setToolTip(tr("Keep the keypad lit and working while another program has the focus"));
    for (auto* box : {mUseDevice, mHoldOnToDevice}) {
        box->setStyleSheet(QStringLiteral("QCheckBox { color: white; }"));
        row->addWidget(box);
    }
    row->addStretch();
    flags->setGeometry(0, QTRStreamDeckDeviceView::viewHeight - 26, QTRStreamDeckDeviceView::viewWidth, 24);
    if (mDevice) {
        connect(mDevice.get(), &QTRStreamDeckDevice::actionPageChanged, mView.data(),
                qOverload<>(&QWidget::update));
        connect(mDevice.get(), &QTRStreamDeckDevice::flagsChanged, this,
                &QTRStreamDeckDeviceViewController::showDeviceFlags);
        // clicked, not toggled: only the user's changes go to the device, never the echo of its own.
        connect(mUseDevice, &QCheckBox::clicked, this,
                [this](bool use) { mDevice->setShouldUseDevice(use); });
        connect(mHoldOnToDevice, &QCheckBox::clicked, this,
                [this](bool hold) { mDevice->setShouldHoldOnToDevice(hold); });
    }
    showDeviceFlags();
}

void QTRStreamDeckDeviceViewController::showDeviceFlags() {
    const bool use = mDevice && mDevice->shouldUseDevice();
    mUseDevice->setEnabled(bool(mDevice));
    mUseDevice->setChecked(use);
    mHoldOnToDevice->setChecked(mDevice && mDevice->shouldHoldOnToDevice());
    mHoldOnToDevice->setEnabled(use);
}

QTRStreamDeckDeviceViewController::~QTRStreamDeckDeviceViewController() {
    if (mView) {
        mView->clearViewController();
        delete mView.data();
    }
}

bool QTRStreamDeckDeviceViewController::canAcceptActionPage(
    const std::shared_ptr<QTRStreamDeckActionPage>& page) const {
    // The Classic of the second generation uses the Classic pages.
    const int type =
        mDevice ? (mDevice->deviceType() == QTRStreamDeckDevice::ClassicV2 ? int(QTRStreamDeckDevice::Classic)
                                                                           : mDevice->deviceType())
                : 0;
    return page && mDevice && page->deviceType() == type;
}

void QTRStreamDeckDeviceViewController::setActionPage(const std::shared_ptr<QTRStreamDeckActionPage>& page,
                                                      bool useDevice) {
    if (!mDevice)
        return;
    const auto previousPage = mDevice->actionPage();
    const bool previousUse = mDevice->shouldUseDevice();
    const std::weak_ptr<QTRStreamDeckDevice> device = mDevice;
    QPointer<QTRStreamDeckDeviceViewController> self(this);
    // Undone or redone later, a kept page may have been replaced in the list meanwhile (a drop of the same
    // file brings another object of it), and renamed since: the listed object of that page is taken, so an
    // object that still has the name and path from before a rename never comes back to the keypad and
    // writes there. A page deleted since is not brought back, and the step then leaves the keypad as it is
    // rather than dark. The undo stack outlives this picture; the device may have gone by then too.
    const auto step = [self, device](const std::shared_ptr<QTRStreamDeckActionPage>& kept, bool use) {
        if (!self || !device.lock())
            return;
        const auto listed = self->listedPage(kept);
        if (kept && !listed)
            return;
        self->applyActionPage(listed, use);
    };
    auto redone = std::make_shared<bool>(false);
    auto* command = new QTRStreamDeckUndoCommand(
        tr("Set Action Page"),
        [self, device, step, page, useDevice, redone] {
            // The first time, at the drop, with the dropped object itself.
            if (std::exchange(*redone, true))
                step(page, useDevice);
            else if (self && device.lock())
                self->applyActionPage(page, useDevice);
        },
        [step, previousPage, previousUse] { step(previousPage, previousUse); });
    if (mWindowController)
        mWindowController->undoManager()->push(command);
    else {
        command->redo();
        delete command;
    }
}

std::shared_ptr<QTRStreamDeckActionPage>
QTRStreamDeckDeviceViewController::listedPage(const std::shared_ptr<QTRStreamDeckActionPage>& page) const {
    QTRStreamDeckController* controller =
        mWindowController ? mWindowController->streamDeckController() : nullptr;
    if (!page || !controller || controller->pages()->indexOf(page) >= 0)
        return page;
    if (const auto listed = controller->pages()->pageWithIdentity(page->identity()))
        return listed;
    // A deleted page is not brought back; its name and file may be another page's by now.
    return controller->pages()->wasRemoved(*page) ? nullptr : page;
}

void QTRStreamDeckDeviceViewController::applyActionPage(const std::shared_ptr<QTRStreamDeckActionPage>& page,
                                                        bool useDevice) {
    mDevice->setActionPage(page);
    if (page)
        emit QTRStreamDeckNotifications::instance()->actionPageDidChange(page);
    mDevice->setShouldUseDevice(useDevice);
    if (mView)
        mView->update();
}

void QTRStreamDeckDeviceViewController::doubleClick() {
    if (mDevice && mDevice->actionPage() && mWindowController)
        mWindowController->editPage(mDevice->actionPage());
}
