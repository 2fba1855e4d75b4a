#include "streamdeck/QTRStreamDeckWindowController.h"

#include "streamdeck/QTRStreamDeckDevice.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>
#include <QWidget>

QTRStreamDeckWindowController::QTRStreamDeckWindowController(QObject* parent) : QObject(parent) {}

QTRStreamDeckWindowController::~QTRStreamDeckWindowController() {
    delete mWindow;
}

QWidget* QTRStreamDeckWindowController::window() {
    if (!mWindow) {
        mWindow = new QWidget;
        mWindow->setWindowTitle(tr("Stream Deck"));
        auto* layout = new QVBoxLayout(mWindow);
        layout->addWidget(new QLabel(tr("Connected keypads:"), mWindow));
        mDeviceList = new QListWidget(mWindow);
        layout->addWidget(mDeviceList);
        rebuildDeviceList();
    }
    return mWindow;
}

void QTRStreamDeckWindowController::showWindow() {
    QWidget* shown = window();
    shown->show();
    shown->raise();
    shown->activateWindow();
}

void QTRStreamDeckWindowController::newDeviceViewControllerWithDevice(
    const std::shared_ptr<QTRStreamDeckDevice>& device) {
    if (!device)
        return;
    mDevices.append(device);
    rebuildDeviceList();
}

void QTRStreamDeckWindowController::removeDeviceViewControllerWithDevice(
    const std::shared_ptr<QTRStreamDeckDevice>& device) {
    mDevices.removeIf([&](const std::weak_ptr<QTRStreamDeckDevice>& held) {
        const auto locked = held.lock();
        return !locked || locked == device;
    });
    rebuildDeviceList();
}

void QTRStreamDeckWindowController::rebuildDeviceList() {
    if (!mDeviceList)
        return;
    mDeviceList->clear();
    for (const auto& held : mDevices)
        if (const auto device = held.lock())
            mDeviceList->addItem(device->description());
}
