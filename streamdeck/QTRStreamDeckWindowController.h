// The page editor's window controller: made by the controller on first request and shown by the
// application. Main thread only.
#pragma once

#include "streamdeck/QTRStreamDeckExport.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QListWidget;
class QWidget;
class QTRStreamDeckDevice;

class QTRSTREAMDECK_EXPORT QTRStreamDeckWindowController : public QObject {
    Q_OBJECT
public:
    explicit QTRStreamDeckWindowController(QObject* parent = nullptr);
    ~QTRStreamDeckWindowController() override;

    // Makes the window on first use and brings it to the front.
    void showWindow();
    QWidget* window();

    // The controller keeps the window's list of devices in step with the connected devices.
    void newDeviceViewControllerWithDevice(const std::shared_ptr<QTRStreamDeckDevice>& device);
    void removeDeviceViewControllerWithDevice(const std::shared_ptr<QTRStreamDeckDevice>& device);
    int deviceViewCount() const { return int(mDevices.size()); }

private:
    void rebuildDeviceList();

    QPointer<QWidget> mWindow;
    QListWidget* mDeviceList = nullptr;
    QList<std::weak_ptr<QTRStreamDeckDevice>> mDevices;
};
